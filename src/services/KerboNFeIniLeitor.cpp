/*
 * Fills a TNFe from an INI object by visiting the document's sections in a fixed order: version,
 * identification, references, parties, items with their sub-groups and taxes, then totals,
 * transport, billing and the closing sections. Repeated groups are named by a prefix and
 * three-digit numbers, and nested groups add one number per level: the second addition of item 1's
 * first import is "LADI001001002". Each loop stops at the first number whose presence test fails,
 * so a gap ends the group. Optional single groups are read only when a chosen key has a value, and
 * field conversion is left to LerCampos with the row tables.
 */
#include "KerboNFeIniLeitor.h"

#include "Exception.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"


namespace KerboNFeIni {

namespace {

// Every group number has three digits: no loop reads past entry 999.
constexpr int kMaximo = 999;

// A missing key and a key with an empty value both give an empty string, so presence tests built
// on this cannot tell the two apart.
QString Texto(const TMemIniFile& ini, const QString& secao, const QString& chave)
{
    return ini.ReadString(secao, chave, QString());
}

// The first name when a section of that name exists, else the second.
QString SecaoOu(const TMemIniFile& ini, const QString& primeira, const QString& segunda)
{
    return ini.SectionExists(primeira) ? primeira : segunda;
}

// --- Referenced documents ---

void LerNFRef(const TMemIniFile& ini, TNFe& nfe, const TContexto& ctx)
{
    // A section whose Tipo is missing or empty gets its kind from the keys it carries. A section
    // with no kind at all ends the whole reference list, not just this entry.
    for (int k = 1; k <= kMaximo; ++k) {
        const QString secao = QStringLiteral("NFref") + Numero(k);
        // tipoOuFim separates a missing Tipo, which comes back as the end marker, from a present
        // one. tipo holds the value uppercased, so "nfe" and "NFE" match alike.
        const QString tipoOuFim = LerTexto(ini, secao, {QStringLiteral("Tipo")}, kFim);
        QString tipo = LerTexto(ini, secao, {QStringLiteral("Tipo")}, QStringLiteral("NFE")).toUpper();
        if (tipoOuFim == kFim || tipoOuFim.isEmpty()) {
            // Keys are tried in this order and the first non-empty one decides. A section with
            // both IE and CNPJ becomes a producer reference (NFP), not an NF one, and any section
            // with refNFe becomes NFE.
            static const std::pair<const char*, const char*> kInferencia[] = {
                {"refNFe", "NFE"}, {"refCTe", "CTE"}, {"nECF", "ECF"}, {"IE", "NFP"}, {"CNPJ", "NF"}};
            tipo.clear();
            for (const auto& [chave, tipoInferido] : kInferencia)
                if (!Texto(ini, secao, QString::fromLatin1(chave)).isEmpty()) {
                    tipo = QString::fromLatin1(tipoInferido);
                    break;
                }
            if (tipo.isEmpty())
                return;
        }
        // The entry is appended before its kind is matched, so every section that reaches this
        // line adds an entry.
        TNFrefCollectionItem& ref = *nfe.Ide.NFref.New();
        // A kind outside these leaves the entry empty, and reading goes on.
        if (tipo == u"NFE")
            LerCampos(ini, secao, TabelaNFRefNFe(), ref, ctx);
        else if (tipo == u"NF")
            LerCampos(ini, secao, TabelaNFRefNF(), ref, ctx);
        else if (tipo == u"NFP")
            LerCampos(ini, secao, TabelaNFRefNFP(), ref, ctx);
        else if (tipo == u"CTE")
            LerCampos(ini, secao, TabelaNFRefCTe(), ref, ctx);
        else if (tipo == u"ECF")
            LerCampos(ini, secao, TabelaNFRefECF(), ref, ctx);
    }
}

void LerAutXML(const TMemIniFile& ini, TNFe& nfe)
{
    // These are the names of TabelaAutXML's only row: CNPJ, then CPF, then CNPJCPF. The first of
    // them that is present decides, even when its value is empty.
    const QStringList nomes = TabelaAutXML().front().Leitura;
    for (int k = 1; k <= kMaximo; ++k) {
        // Only digits are kept, so "12.345/6-7" is stored as "1234567". The two-digit section
        // ("autXML01") is tried only when the three-digit one gives no digits. A value with no
        // digits at all also ends the list.
        QString digitos = ApenasDigitos(LerTexto(ini, QStringLiteral("autXML") + Numero(k), nomes));
        if (digitos.isEmpty())
            digitos = ApenasDigitos(LerTexto(ini, QStringLiteral("autXML") + InteiroComZeros(k, 2), nomes));
        if (digitos.isEmpty())
            return;
        nfe.autXML.New()->CNPJCPF = digitos;
    }
}

// --- Items ---

void LerCombustivel(const TMemIniFile& ini, const QString& nnn, TComb& comb, const TContexto& ctx)
{
    // "Combustivel" plus the item number is preferred over "comb". Without a cProdANP value, none
    // of the fuel, CIDE, encerrante or fuel ICMS sections is read.
    const QString secao = SecaoOu(ini, QStringLiteral("Combustivel") + nnn, QStringLiteral("comb") + nnn);
    if (Texto(ini, secao, QStringLiteral("cProdANP")).isEmpty())
        return;
    LerCampos(ini, secao, TabelaCombustivel(), comb, ctx);
    // CIDE, encerrante and ICMSComb go to LerCampos with no presence test of their own. ICMSInter
    // and ICMSCons below each need their base key.
    LerCampos(ini, QStringLiteral("CIDE") + nnn, TabelaCIDE(), comb.CIDE, ctx);
    LerCampos(ini, QStringLiteral("encerrante") + nnn, TabelaEncerrante(), comb.encerrante, ctx);
    LerCampos(ini, QStringLiteral("ICMSComb") + nnn, TabelaICMSComb(), comb.ICMS, ctx);
    const QString inter = QStringLiteral("ICMSInter") + nnn;
    if (!Texto(ini, inter, QStringLiteral("vBCICMSSTDest")).isEmpty())
        LerCampos(ini, inter, TabelaICMSInter(), comb.ICMSInter, ctx);
    const QString cons = QStringLiteral("ICMSCons") + nnn;
    if (!Texto(ini, cons, QStringLiteral("vBCICMSSTCons")).isEmpty())
        LerCampos(ini, cons, TabelaICMSCons(), comb.ICMSCons, ctx);
}

// IPI, PIS and COFINS: the CST decides, and only a known CST lets the other keys be read.
template <typename T, typename Conversor>
void LerComCST(const TMemIniFile& ini, const QString& secao, const TTabela<T>& tabela, T& grupo,
               Conversor converter, const TContexto& ctx)
{
    // An empty or missing CST leaves the whole group as it was.
    const QString cst = Texto(ini, secao, QStringLiteral("CST"));
    if (cst.isEmpty())
        return;
    bool ok = false;
    // The converted CST is assigned even when ok is false. Only the reading of the other keys
    // depends on ok.
    grupo.CST = converter(ok, cst);
    if (ok)
        LerCampos(ini, secao, tabela, grupo, ctx, 1);
}

// PIS-ST and COFINS-ST: the joined text of base and quantity, the older names first.
bool TemContribuicaoST(const TMemIniFile& ini, const QString& secao)
{
    // Each missing key contributes its default, "F" or "IM". The newer vBC and qBCProd are tried
    // only when the older pair joins to exactly kFim, so a section with just one older key never
    // looks at the newer names. For example, ValorBase=10 alone joins to "10IM", which counts as a
    // contribution.
    QString junto = ini.ReadString(secao, QStringLiteral("ValorBase"), QStringLiteral("F")) +
                    ini.ReadString(secao, QStringLiteral("Quantidade"), QStringLiteral("IM"));
    if (junto == kFim)
        junto = ini.ReadString(secao, QStringLiteral("vBC"), QStringLiteral("F")) +
                ini.ReadString(secao, QStringLiteral("qBCProd"), QStringLiteral("IM"));
    // An empty join, where both keys are present but blank, counts as no contribution.
    return junto != kFim && !junto.isEmpty();
}

void LerImpostos(const TMemIniFile& ini, const QString& nnn, TImposto& imposto, const TContexto& ctx)
{
    QString secao = QStringLiteral("ICMS") + nnn;
    // The ICMS group is read when either CST or CSOSN has a value.
    if (!Texto(ini, secao, QStringLiteral("CST")).isEmpty() || !Texto(ini, secao, QStringLiteral("CSOSN")).isEmpty())
        LerCampos(ini, secao, TabelaICMS(), imposto.ICMS, ctx);

    secao = QStringLiteral("ICMSUFDest") + nnn;
    if (!Texto(ini, secao, QStringLiteral("vBCUFDest")).isEmpty())
        LerCampos(ini, secao, TabelaICMSUFDest(), imposto.ICMSUFDest, ctx);

    LerComCST(ini, QStringLiteral("IPI") + nnn, TabelaIPI(), imposto.IPI, &TextoParaCstIpi, ctx);

    secao = QStringLiteral("II") + nnn;
    // The II test uses its table's first row: vBC, then ValorBase. The first of these that is
    // present decides.
    if (!LerTexto(ini, secao, TabelaII().front().Leitura).isEmpty())
        LerCampos(ini, secao, TabelaII(), imposto.II, ctx);

    LerComCST(ini, QStringLiteral("PIS") + nnn, TabelaPIS(), imposto.PIS, &TextoParaCstPis, ctx);
    secao = QStringLiteral("PISST") + nnn;
    if (TemContribuicaoST(ini, secao))
        LerCampos(ini, secao, TabelaPISST(), imposto.PISST, ctx);

    LerComCST(ini, QStringLiteral("COFINS") + nnn, TabelaCOFINS(), imposto.COFINS, &TextoParaCstCofins, ctx);
    secao = QStringLiteral("COFINSST") + nnn;
    if (TemContribuicaoST(ini, secao))
        LerCampos(ini, secao, TabelaCOFINSST(), imposto.COFINSST, ctx);

    secao = QStringLiteral("ISSQN") + nnn;
    const QString base = LerTexto(ini, secao, TabelaISSQN().front().Leitura);
    // The base must be above zero. With ValorBase=0 the group stays unread even when its other
    // keys are set. The first-row names here are ValorBase, then vBC.
    if (!base.isEmpty() && TextoParaNumeroDef(base, 0) > 0)
        LerCampos(ini, secao, TabelaISSQN(), imposto.ISSQN, ctx);
}

// Reads one item's section, then every sub-group keyed by the item's number nnn, appending list
// entries in file order. The second number restarts at 001 for each item.
void LerItem(const TMemIniFile& ini, const QString& secao, const QString& nnn, TDetCollectionItem& det,
             const TContexto& ctx)
{
    TProd& prod = det.Prod;
    // The product section comes first. The impostoDevol section, when present, is read later into
    // the same det and overrides the pDevol and vIPIDevol taken from here.
    LerCampos(ini, secao, TabelaProduto(), det, ctx);

    for (int m = 1; m <= kMaximo; ++m) {
        // For item 2, the first NVE section is "NVE002001".
        const QString s = QStringLiteral("NVE") + nnn + Numero(m);
        if (Texto(ini, s, QStringLiteral("NVE")).isEmpty())
            break;
        LerCampos(ini, s, TabelaNVE(), *prod.NVE.New(), ctx);
    }
    for (int m = 1; m <= kMaximo; ++m) {
        const QString s = QStringLiteral("rastro") + nnn + Numero(m);
        if (Texto(ini, s, QStringLiteral("nLote")).isEmpty())
            break;
        LerCampos(ini, s, TabelaRastro(), *prod.rastro.New(), ctx);
    }
    for (int m = 1; m <= kMaximo; ++m) {
        const QString s = QStringLiteral("DI") + nnn + Numero(m);
        if (LerTexto(ini, s, TabelaDI().front().Leitura).isEmpty())
            break;
        TDICollectionItem& di = *prod.DI.New();
        LerCampos(ini, s, TabelaDI(), di, ctx);
        for (int a = 1; a <= kMaximo; ++a) {
            const QString numeros = nnn + Numero(m) + Numero(a);
            // Additions are numbered inside their import, and "LADI" is preferred over "adi".
            const QString sa = SecaoOu(ini, QStringLiteral("LADI") + numeros, QStringLiteral("adi") + numeros);
            // LerTextoOuFim turns a missing key into an empty string, so both a missing and an
            // empty nAdicao end the additions.
            if (LerTextoOuFim(ini, sa, TabelaLADI().front().Leitura).isEmpty())
                break;
            TAdiCollectionItem& adi = *di.adi.New();
            // Set before LerCampos so that the nSeqAdi row's default, which is taken from the
            // object, is the addition's position a.
            adi.nSeqAdi = a;
            LerCampos(ini, sa, TabelaLADI(), adi, ctx);
        }
    }
    for (int m = 1; m <= kMaximo; ++m) {
        const QString s = QStringLiteral("detExport") + nnn + Numero(m);
        // An export entry counts when any of nRE, chNFe or nDraw has a value. The loop ends only
        // when all three are empty.
        if (Texto(ini, s, QStringLiteral("nRE")).isEmpty() && Texto(ini, s, QStringLiteral("chNFe")).isEmpty() &&
            Texto(ini, s, QStringLiteral("nDraw")).isEmpty())
            break;
        LerCampos(ini, s, TabelaDetExport(), *prod.detExport.New(), ctx);
    }

    const QString devol = QStringLiteral("impostoDevol") + nnn;
    if (!Texto(ini, devol, QStringLiteral("pDevol")).isEmpty())
        LerCampos(ini, devol, TabelaImpostoDevol(), det, ctx);

    const QString veiculo = SecaoOu(ini, QStringLiteral("Veiculo") + nnn, QStringLiteral("veicProd") + nnn);
    if (!Texto(ini, veiculo, QStringLiteral("Chassi")).isEmpty())
        LerCampos(ini, veiculo, TabelaVeiculo(), prod.veicProd, ctx);

    // Medicines of the layouts before 4.00 carry their batch instead of the ANVISA code.
    for (int m = 1; m <= kMaximo; ++m) {
        const QString numeros = nnn + Numero(m);
        const QString s = SecaoOu(ini, QStringLiteral("Medicamento") + numeros, QStringLiteral("med") + numeros);
        // Either the newer cProdANVISA or the older nLote keeps the loop going.
        if (Texto(ini, s, QStringLiteral("cProdANVISA")).isEmpty() && Texto(ini, s, QStringLiteral("nLote")).isEmpty())
            break;
        LerCampos(ini, s, TabelaMedicamento(), *prod.med.New(), ctx);
    }
    for (int m = 1; m <= kMaximo; ++m) {
        const QString s = QStringLiteral("Arma") + nnn + Numero(m);
        if (Texto(ini, s, QStringLiteral("nSerie")).isEmpty())
            break;
        LerCampos(ini, s, TabelaArma(), *prod.arma.New(), ctx);
    }
    // Fuel and taxes come after all the product lists.
    LerCombustivel(ini, nnn, prod.comb, ctx);
    LerImpostos(ini, nnn, det.Imposto, ctx);
}

void LerItens(const TMemIniFile& ini, TNFe& nfe, const TContexto& ctx)
{
    for (int i = 1; i <= kMaximo; ++i) {
        const QString nnn = Numero(i);
        const QString secao = SecaoOu(ini, QStringLiteral("Produto") + nnn, QStringLiteral("det") + nnn);
        // The end marker comes back only when neither Codigo nor cProd exists, so an item whose
        // code key is present but blank is still read.
        if (LerTexto(ini, secao, {QStringLiteral("Codigo"), QStringLiteral("cProd")}, kFim) == kFim)
            return;
        TDetCollectionItem& det = *nfe.Det.New();
        // nItem is the section's number and is set before the item's tables are applied.
        det.Prod.nItem = i;
        LerItem(ini, secao, nnn, det, ctx);
    }
}

// --- Totals, transport, billing and closing sections ---

void LerTransporte(const TMemIniFile& ini, TTransp& transp, const TContexto& ctx)
{
    // "Transportador" is preferred over "transp", and that section is read with no presence test.
    LerCampos(ini, SecaoOu(ini, QStringLiteral("Transportador"), QStringLiteral("transp")), TabelaTransportador(),
              transp, ctx);
    for (int k = 1; k <= kMaximo; ++k) {
        const QString s = QStringLiteral("Reboque") + Numero(k);
        if (Texto(ini, s, QStringLiteral("placa")).isEmpty())
            break;
        LerCampos(ini, s, TabelaReboque(), *transp.Reboque.New(), ctx);
    }
    for (int k = 1; k <= kMaximo; ++k) {
        const QString nnn = Numero(k);
        const QString s = SecaoOu(ini, QStringLiteral("Volume") + nnn, QStringLiteral("vol") + nnn);
        // A volume counts when any row of TabelaVolume finds a value under its names. The loop
        // ends at the first volume where every lookup comes back empty.
        bool vazio = true;
        for (const TCampo<TVolCollectionItem>& c : TabelaVolume())
            vazio = vazio && LerTexto(ini, s, c.Leitura).isEmpty();
        if (vazio)
            break;
        TVolCollectionItem& vol = *transp.Vol.New();
        LerCampos(ini, s, TabelaVolume(), vol, ctx);
        for (int m = 1; m <= kMaximo; ++m) {
            const QString numeros = nnn + Numero(m);
            // Seals are numbered inside their volume, with "lacres" preferred over "Lacre". The
            // second seal of volume 1 is "lacres001002".
            const QString sl = SecaoOu(ini, QStringLiteral("lacres") + numeros, QStringLiteral("Lacre") + numeros);
            if (Texto(ini, sl, QStringLiteral("nLacre")).isEmpty())
                break;
            LerCampos(ini, sl, TabelaLacre(), *vol.Lacres.New(), ctx);
        }
    }
}

void LerCobranca(const TMemIniFile& ini, TNFe& nfe, const TContexto& ctx)
{
    LerCampos(ini, SecaoOu(ini, QStringLiteral("Fatura"), QStringLiteral("fat")), TabelaFatura(), nfe.Cobr.Fat, ctx);
    for (int k = 1; k <= kMaximo; ++k) {
        const QString nnn = Numero(k);
        const QString s = SecaoOu(ini, QStringLiteral("Duplicata") + nnn, QStringLiteral("dup") + nnn);
        // Duplicates stop at the first section whose nDup, or failing that Numero, is empty or
        // missing.
        if (LerTexto(ini, s, TabelaDuplicata().front().Leitura).isEmpty())
            break;
        LerCampos(ini, s, TabelaDuplicata(), *nfe.Cobr.Dup.New(), ctx);
    }
    for (int k = 1; k <= kMaximo; ++k) {
        const QString s = QStringLiteral("pag") + Numero(k);
        // The key tested is "tpag", the same name TabelaPag reads tPag from.
        if (Texto(ini, s, QStringLiteral("tpag")).isEmpty())
            break;
        LerCampos(ini, s, TabelaPag(), *nfe.pag.New(), ctx);
        // Only a change above zero replaces the one read before.
        const double troco = TextoParaNumeroDef(Texto(ini, s, QStringLiteral("vTroco")), 0);
        // vTroco=5 in pag001 and 0 in pag002 leaves 5. A later positive value, say 3 in pag003,
        // replaces it.
        if (troco > 0)
            nfe.pag.vTroco = Currency(troco);
    }
}

// Reads numbered sections until the first one whose first table row finds no value. With
// alternativo empty, only prefix plus number is looked up. Otherwise that name is preferred and
// alternativo plus number is the fallback, e.g. "obsCont001" before "InfAdic001".
template <typename T>
void LerObservacoes(const TMemIniFile& ini, const QString& prefixo, const QString& alternativo,
                    TColecaoNFe<T>& lista, const TTabela<T>& tabela, const TContexto& ctx)
{
    for (int k = 1; k <= kMaximo; ++k) {
        const QString nnn = Numero(k);
        const QString s = alternativo.isEmpty() ? prefixo + nnn : SecaoOu(ini, prefixo + nnn, alternativo + nnn);
        if (LerTexto(ini, s, tabela.front().Leitura).isEmpty())
            break;
        LerCampos(ini, s, tabela, *lista.New(), ctx);
    }
}

void LerFechamento(const TMemIniFile& ini, TNFe& nfe, const TContexto& ctx)
{
    LerCampos(ini, QStringLiteral("infIntermed"), TabelaInfIntermed(), nfe.infIntermed, ctx);
    LerCampos(ini, SecaoOu(ini, QStringLiteral("DadosAdicionais"), QStringLiteral("infAdic")), TabelaDadosAdicionais(),
              nfe.InfAdic, ctx);
    LerObservacoes(ini, QStringLiteral("obsCont"), QStringLiteral("InfAdic"), nfe.InfAdic.obsCont, TabelaObsCont(), ctx);
    LerObservacoes(ini, QStringLiteral("obsFisco"), QString(), nfe.InfAdic.obsFisco, TabelaObsFisco(), ctx);
    LerObservacoes(ini, QStringLiteral("procRef"), QString(), nfe.InfAdic.procRef, TabelaProcRef(), ctx);

    const QString exporta = QStringLiteral("exporta");
    // exporta is read when UFembarq, or failing that UFSaidaPais, has a value. The first of the
    // two that is present decides.
    if (!LerTexto(ini, exporta, {QStringLiteral("UFembarq"), QStringLiteral("UFSaidaPais")}).isEmpty())
        LerCampos(ini, exporta, TabelaExporta(), nfe.exporta, ctx);

    const QString compra = QStringLiteral("compra");
    bool algumaCompra = false;
    // compra is read when any row of its table finds a value.
    for (const TCampo<TCompra>& c : TabelaCompra())
        algumaCompra = algumaCompra || !LerTexto(ini, compra, c.Leitura).isEmpty();
    if (algumaCompra)
        LerCampos(ini, compra, TabelaCompra(), nfe.compra, ctx);

    // cana is read with no test. Its daily supplies and deductions follow as numbered lists.
    LerCampos(ini, QStringLiteral("cana"), TabelaCana(), nfe.cana, ctx);
    LerObservacoes(ini, QStringLiteral("forDia"), QString(), nfe.cana.fordia, TabelaForDia(), ctx);
    LerObservacoes(ini, QStringLiteral("deduc"), QString(), nfe.cana.deduc, TabelaDeduc(), ctx);

    // infRespTec is tested by whether the section exists, not by a key.
    if (ini.SectionExists(QStringLiteral("infRespTec")))
        LerCampos(ini, QStringLiteral("infRespTec"), TabelaInfRespTec(), nfe.infRespTec, ctx);
}

}  // namespace

void LerNFeIni(const TMemIniFile& AIni, TNFe& ANFe, const TContexto& ACtx)
{
    const TMemIniFile& ini = AIni;
    TNFe& nfe = ANFe;

    double versao = 0;
    // With soSeNaoVazio false, a missing or empty versao still assigns ACtx.PadraoVersao, so every
    // call sets the version before any table runs.
    LerValor(ini, QStringLiteral("infNFe"), {QStringLiteral("versao")}, TForma::Real, &versao, ACtx.PadraoVersao,
             false, ACtx);
    nfe.infNFe.SetVersao(versao);

    // The identification is read before Emitente because the Emitente table's cUF and cMunFG rows
    // write Ide.cUF and Ide.cMunFG. Reading them afterwards leaves the emitter's values in place.
    LerCampos(ini, SecaoOu(ini, QStringLiteral("Identificacao"), QStringLiteral("ide")), TabelaIdentificacao(), nfe,
              ACtx);
    LerNFRef(ini, nfe, ACtx);
    LerCampos(ini, SecaoOu(ini, QStringLiteral("Emitente"), QStringLiteral("emit")), TabelaEmitente(), nfe, ACtx);
    // Avulsa is read only when its CNPJ has a value.
    if (!Texto(ini, QStringLiteral("Avulsa"), QStringLiteral("CNPJ")).isEmpty())
        LerCampos(ini, QStringLiteral("Avulsa"), TabelaAvulsa(), nfe.Avulsa, ACtx);
    LerCampos(ini, SecaoOu(ini, QStringLiteral("Destinatario"), QStringLiteral("dest")), TabelaDestinatario(),
              nfe.Dest, ACtx);
    // Retirada and Entrega share TabelaLocal. Each is read only when the first present of CNPJ,
    // CPF or CNPJCPF has a value, and both are filled through their TLocalNFe part.
    const QStringList identificador = TabelaLocal().front().Leitura;
    if (!LerTexto(ini, QStringLiteral("Retirada"), identificador).isEmpty())
        LerCampos(ini, QStringLiteral("Retirada"), TabelaLocal(), static_cast<TLocalNFe&>(nfe.Retirada), ACtx);
    if (!LerTexto(ini, QStringLiteral("Entrega"), identificador).isEmpty())
        LerCampos(ini, QStringLiteral("Entrega"), TabelaLocal(), static_cast<TLocalNFe&>(nfe.Entrega), ACtx);
    LerAutXML(ini, nfe);

    LerItens(ini, nfe, ACtx);

    // Totals, ISSQN totals and withholdings are read with no presence test.
    LerCampos(ini, QStringLiteral("Total"), TabelaTotal(), nfe.Total.ICMSTot, ACtx);
    LerCampos(ini, QStringLiteral("ISSQNtot"), TabelaISSQNtot(), nfe.Total.ISSQNtot, ACtx);
    LerCampos(ini, QStringLiteral("retTrib"), TabelaRetTrib(), nfe.Total.retTrib, ACtx);
    LerTransporte(ini, nfe.Transp, ACtx);
    LerCobranca(ini, nfe, ACtx);
    LerFechamento(ini, nfe, ACtx);
}

}  // namespace KerboNFeIni
