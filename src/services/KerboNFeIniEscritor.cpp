/*
 * Turns a TNFe into INI text. GerarNFeIni checks the access key, fills a TContexto with the number
 * format and the note's layout version, and TEscritor::Gerar writes sections in a fixed order into
 * one TMemIniFile: infNFe, identification, references, parties, items, totals, transport, billing
 * and closing. Field tables such as TabelaProduto give each section its keys, which EscreverCampos
 * writes through Campos. Lists become numbered sections, with suffixes from NumeroEscrito, and
 * nested lists append their own suffix after the parent's. Optional groups are written only when
 * some field shows they are in use.
 */
#include "KerboNFeIniEscritor.h"

#include "IniFiles.h"
#include "KerboDFeException.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"

namespace KerboNFeIni {

namespace {

// Three digits per number: a group with more entries would overwrite its own sections.
QString NumeroEscrito(int n)
{
    // Numbers start at 1, so only the 1000th written entry of a group throws. The text built so
    // far is then never returned.
    if (n > 999)
        throw EKerboNFeException(QStringLiteral("Grupo com mais de 999 ocorrências não cabe no formato INI."));
    return Numero(n);
}

bool Positivo(const Currency& v)
{
    // Strictly above zero, so a negative value counts as absent as well.
    return v > Currency(0);
}

// Writes one entry per element that passes the test, numbered by the entries written: an
// entry the reader would take for the end of the list is left out instead of cutting it short.
template <typename T, typename Teste, typename Escrever>
void EscreverLista(const TColecaoNFe<T>& lista, Teste teste, Escrever escrever)
{
    // n counts written entries, so skipped elements leave no gaps. For example, of elements 1, 2
    // and 3 with only 2 passing, a single section numbered 1 is written.
    int n = 0;
    for (const T* item : lista)
        if (teste(*item))
            escrever(*item, NumeroEscrito(++n));
}

// Holds references to the note and the context, so it must not outlive the GerarNFeIni call. FIni
// collects every section before Gerar turns it into text.
class TEscritor {
public:
    TEscritor(const TNFe& nfe, const TContexto& ctx) : FNFe(nfe), FCtx(ctx) {}

    QString Gerar();

private:
    template <typename T>
    void Campos(const QString& secao, const TTabela<T>& tabela, const T& origem)
    {
        EscreverCampos(FIni, secao, tabela, origem, FCtx);
    }

    void Item(const TDetCollectionItem& det, const QString& nnn);
    void Impostos(const TImposto& imposto, const QString& nnn);
    void Transporte();
    void Cobranca();
    void Fechamento();

    const TNFe& FNFe;
    const TContexto& FCtx;
    TMemIniFile FIni;
};

QString TEscritor::Gerar()
{
    FIni.WriteString(QStringLiteral("infNFe"), QStringLiteral("ID"), FNFe.infNFe.ID);
    FIni.WriteString(QStringLiteral("infNFe"), QStringLiteral("Versao"), FloatParaTexto(FNFe.infNFe.Versao(), FCtx.Formato));
    Campos(QStringLiteral("Identificacao"), TabelaIdentificacao(), FNFe);

    // A reference without a kind has nothing to write and takes no number.
    int n = 0;
    // Kinds are tried in the order NFe, NF, NFP, CTe, ECF. A reference with several kinds filled
    // is written only as the first one found.
    for (const TNFrefCollectionItem* r : FNFe.Ide.NFref) {
        const TTabela<TNFrefCollectionItem>* tabela = nullptr;
        QString tipo;
        if (!Trim(r->refNFe).isEmpty()) {
            tipo = QStringLiteral("NFe");
            tabela = &TabelaNFRefNFe();
        } else if (!Trim(r->RefNF.CNPJ).isEmpty()) {
            tipo = QStringLiteral("NF");
            tabela = &TabelaNFRefNF();
        } else if (!Trim(r->RefNFP.CNPJCPF).isEmpty()) {
            tipo = QStringLiteral("NFP");
            tabela = &TabelaNFRefNFP();
        } else if (!Trim(r->refCTe).isEmpty()) {
            tipo = QStringLiteral("CTe");
            tabela = &TabelaNFRefCTe();
        } else if (!Trim(r->RefECF.nCOO).isEmpty()) {
            tipo = QStringLiteral("ECF");
            tabela = &TabelaNFRefECF();
        } else {
            continue;
        }
        const QString secao = QStringLiteral("NFRef") + NumeroEscrito(++n);
        FIni.WriteString(secao, QStringLiteral("Tipo"), tipo);
        Campos(secao, *tabela, *r);
    }

    Campos(QStringLiteral("Emitente"), TabelaEmitente(), FNFe);
    if (!FNFe.Avulsa.CNPJ.isEmpty())
        Campos(QStringLiteral("Avulsa"), TabelaAvulsa(), FNFe.Avulsa);
    Campos(QStringLiteral("Destinatario"), TabelaDestinatario(), FNFe.Dest);
    // Retirada and Entrega are cast to TLocalNFe so both can share TabelaLocal; each is written
    // only with a CNPJ or CPF.
    if (!FNFe.Retirada.CNPJCPF.isEmpty())
        Campos(QStringLiteral("Retirada"), TabelaLocal(), static_cast<const TLocalNFe&>(FNFe.Retirada));
    if (!FNFe.Entrega.CNPJCPF.isEmpty())
        Campos(QStringLiteral("Entrega"), TabelaLocal(), static_cast<const TLocalNFe&>(FNFe.Entrega));
    EscreverLista(
        FNFe.autXML, [](const TautXMLCollectionItem& a) { return !ApenasDigitos(a.CNPJCPF).isEmpty(); },
        [this](const TautXMLCollectionItem& a, const QString& nnn) {
            Campos(QStringLiteral("autXML") + nnn, TabelaAutXML(), a);
        });

    // Items are numbered by position, and every item is written, unlike the filtered lists.
    int i = 0;
    for (const TDetCollectionItem* det : FNFe.Det)
        Item(*det, NumeroEscrito(++i));

    // Totals, transport, billing and closing sections are written even when all their values are
    // zero.
    Campos(QStringLiteral("Total"), TabelaTotal(), FNFe.Total.ICMSTot);
    Campos(QStringLiteral("ISSQNtot"), TabelaISSQNtot(), FNFe.Total.ISSQNtot);
    Campos(QStringLiteral("retTrib"), TabelaRetTrib(), FNFe.Total.retTrib);
    Transporte();
    Cobranca();
    Fechamento();

    // Each section is followed by an empty line; one pass takes those out.
    const QStringList linhas = FIni.GetStrings();
    QString texto;
    for (const QString& linha : linhas)
        texto += linha + QStringLiteral("\r\n");
    // Lines are joined with CRLF and each double CRLF is collapsed once. For example,
    // "[A]\r\nx=1\r\n\r\n[B]" becomes "[A]\r\nx=1\r\n[B]".
    return texto.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
}

void TEscritor::Item(const TDetCollectionItem& det, const QString& nnn)
{
    const TProd& prod = det.Prod;
    const QString secao = QStringLiteral("Produto") + nnn;
    Campos(secao, TabelaProduto(), det);
    // The reader numbers an item by its section: "nItem" says the same, so what is read back
    // writes the same text.
    FIni.WriteString(secao, QStringLiteral("nItem"), QString::number(nnn.toInt()));

    // Each sub-list of the item is named by its group, then the item's suffix, then its own
    // suffix.
    EscreverLista(
        prod.NVE, [](const TNVECollectionItem& v) { return !v.NVE.isEmpty(); },
        [&](const TNVECollectionItem& v, const QString& mmm) { Campos(QStringLiteral("NVE") + nnn + mmm, TabelaNVE(), v); });
    EscreverLista(
        prod.rastro, [](const TRastroCollectionItem& r) { return !r.nLote.isEmpty(); },
        [&](const TRastroCollectionItem& r, const QString& mmm) {
            Campos(QStringLiteral("Rastro") + nnn + mmm, TabelaRastro(), r);
        });
    EscreverLista(
        prod.DI, [](const TDICollectionItem& d) { return !d.nDi.isEmpty(); },
        [&](const TDICollectionItem& d, const QString& mmm) {
            Campos(QStringLiteral("DI") + nnn + mmm, TabelaDI(), d);
            // Additions are numbered inside their DI and all of them are written, so each LADI
            // section carries three suffixes.
            int a = 0;
            for (const TAdiCollectionItem* adi : d.adi)
                Campos(QStringLiteral("LADI") + nnn + mmm + NumeroEscrito(++a), TabelaLADI(), *adi);
        });
    EscreverLista(
        prod.detExport,
        [](const TdetExportCollectionItem& e) { return !e.nDraw.isEmpty() || !e.nRE.isEmpty() || !e.chNFe.isEmpty(); },
        [&](const TdetExportCollectionItem& e, const QString& mmm) {
            Campos(QStringLiteral("detExport") + nnn + mmm, TabelaDetExport(), e);
        });
    // The returned-goods group is written only for a positive pDevol.
    if (Positivo(det.pDevol))
        Campos(QStringLiteral("impostoDevol") + nnn, TabelaImpostoDevol(), det);
    if (!prod.veicProd.chassi.isEmpty())
        Campos(QStringLiteral("Veiculo") + nnn, TabelaVeiculo(), prod.veicProd);
    const bool de400 = FCtx.Versao >= 4.0;
    // The medicine test follows the layout version: from 4.0 an entry needs cProdANVISA, and
    // before 4.0 it needs nLote.
    EscreverLista(
        prod.med, [de400](const TmedCollectionItem& m) { return !(de400 ? m.cProdANVISA : m.nLote).isEmpty(); },
        [&](const TmedCollectionItem& m, const QString& mmm) {
            Campos(QStringLiteral("Medicamento") + nnn + mmm, TabelaMedicamento(), m);
        });
    EscreverLista(
        prod.arma, [](const TarmaCollectionItem& a) { return !a.nSerie.isEmpty(); },
        [&](const TarmaCollectionItem& a, const QString& mmm) {
            Campos(QStringLiteral("Arma") + nnn + mmm, TabelaArma(), a);
        });
    // The fuel groups are written together when cProdANP is positive. The interstate and
    // consumption ICMS groups also need a positive base.
    if (prod.comb.cProdANP > 0) {
        Campos(QStringLiteral("Combustivel") + nnn, TabelaCombustivel(), prod.comb);
        Campos(QStringLiteral("CIDE") + nnn, TabelaCIDE(), prod.comb.CIDE);
        Campos(QStringLiteral("encerrante") + nnn, TabelaEncerrante(), prod.comb.encerrante);
        Campos(QStringLiteral("ICMSComb") + nnn, TabelaICMSComb(), prod.comb.ICMS);
        if (Positivo(prod.comb.ICMSInter.vBCICMSSTDest))
            Campos(QStringLiteral("ICMSInter") + nnn, TabelaICMSInter(), prod.comb.ICMSInter);
        if (Positivo(prod.comb.ICMSCons.vBCICMSSTCons))
            Campos(QStringLiteral("ICMSCons") + nnn, TabelaICMSCons(), prod.comb.ICMSCons);
    }
    Impostos(det.Imposto, nnn);
}

void TEscritor::Impostos(const TImposto& imposto, const QString& nnn)
{
    // ICMS and ICMSUFDEST are written for every item.
    Campos(QStringLiteral("ICMS") + nnn, TabelaICMS(), imposto.ICMS);
    Campos(QStringLiteral("ICMSUFDEST") + nnn, TabelaICMSUFDest(), imposto.ICMSUFDest);

    // Any group that differs from an untouched one is written, so none is lost on reading.
    const TIPI& ipi = imposto.IPI;
    // A CST other than ipi00 counts as in use even when every value is zero.
    if (Positivo(ipi.vBC) || Positivo(ipi.qUnid) || Positivo(ipi.vIPI) || !ipi.cEnq.isEmpty() || ipi.CST != ipi00 ||
        Positivo(ipi.vUnid) || Positivo(ipi.pIPI))
        Campos(QStringLiteral("IPI") + nnn, TabelaIPI(), ipi);
    const TII& ii = imposto.II;
    if (Positivo(ii.vBc) || Positivo(ii.vDespAdu) || Positivo(ii.vII) || Positivo(ii.vIOF))
        Campos(QStringLiteral("II") + nnn, TabelaII(), ii);

    // PIS and COFINS are always written; their ST groups are written only when some value is
    // positive.
    Campos(QStringLiteral("PIS") + nnn, TabelaPIS(), imposto.PIS);
    const TPISST& pisst = imposto.PISST;
    if (Positivo(pisst.vBc) || Positivo(pisst.pPis) || Positivo(pisst.qBCProd) || Positivo(pisst.vAliqProd) ||
        Positivo(pisst.vPIS))
        Campos(QStringLiteral("PISST") + nnn, TabelaPISST(), pisst);
    Campos(QStringLiteral("COFINS") + nnn, TabelaCOFINS(), imposto.COFINS);
    const TCOFINSST& cofinsst = imposto.COFINSST;
    if (Positivo(cofinsst.vBC) || Positivo(cofinsst.pCOFINS) || Positivo(cofinsst.qBCProd) ||
        Positivo(cofinsst.vAliqProd) || Positivo(cofinsst.vCOFINS))
        Campos(QStringLiteral("COFINSST") + nnn, TabelaCOFINSST(), cofinsst);
    // ISSQN is written only with a positive base.
    if (Positivo(imposto.ISSQN.vBC))
        Campos(QStringLiteral("ISSQN") + nnn, TabelaISSQN(), imposto.ISSQN);
}

void TEscritor::Transporte()
{
    const TTransp& transp = FNFe.Transp;
    Campos(QStringLiteral("Transportador"), TabelaTransportador(), transp);
    EscreverLista(
        transp.Reboque, [](const TreboqueCollectionItem& r) { return !r.placa.isEmpty(); },
        [&](const TreboqueCollectionItem& r, const QString& nnn) {
            Campos(QStringLiteral("Reboque") + nnn, TabelaReboque(), r);
        });
    // Every volume is written, and its seals are numbered inside it, so each Lacre section carries
    // the volume's suffix and then its own.
    EscreverLista(
        transp.Vol, [](const TVolCollectionItem&) { return true; },
        [&](const TVolCollectionItem& v, const QString& nnn) {
            Campos(QStringLiteral("Volume") + nnn, TabelaVolume(), v);
            EscreverLista(
                v.Lacres, [](const TLacresCollectionItem& l) { return !l.nLacre.isEmpty(); },
                [&](const TLacresCollectionItem& l, const QString& mmm) {
                    Campos(QStringLiteral("Lacre") + nnn + mmm, TabelaLacre(), l);
                });
        });
}

void TEscritor::Cobranca()
{
    Campos(QStringLiteral("Fatura"), TabelaFatura(), FNFe.Cobr.Fat);
    EscreverLista(
        FNFe.Cobr.Dup, [](const TDupCollectionItem& d) { return !d.nDup.isEmpty(); },
        [&](const TDupCollectionItem& d, const QString& nnn) {
            Campos(QStringLiteral("Duplicata") + nnn, TabelaDuplicata(), d);
        });
    // ultima ends as the section of the last payment written, and only that section receives
    // vTroco. With no payment written, no change entry appears.
    QString ultima;
    EscreverLista(
        FNFe.pag, [](const TpagCollectionItem& p) { return !FormaPagamentoParaTexto(p.tPag).isEmpty(); },
        [&](const TpagCollectionItem& p, const QString& nnn) {
            ultima = QStringLiteral("pag") + nnn;
            Campos(ultima, TabelaPag(), p);
        });
    if (!ultima.isEmpty())
        FIni.WriteString(ultima, QStringLiteral("vTroco"), FloatParaTexto(FNFe.pag.vTroco.ToDouble(), FCtx.Formato));
}

void TEscritor::Fechamento()
{
    Campos(QStringLiteral("infIntermed"), TabelaInfIntermed(), FNFe.infIntermed);
    const TInfAdic& adic = FNFe.InfAdic;
    Campos(QStringLiteral("DadosAdicionais"), TabelaDadosAdicionais(), adic);
    EscreverLista(
        adic.obsCont, [](const TobsContCollectionItem& o) { return !o.xCampo.isEmpty(); },
        [&](const TobsContCollectionItem& o, const QString& nnn) {
            Campos(QStringLiteral("InfAdic") + nnn, TabelaObsCont(), o);
        });
    EscreverLista(
        adic.obsFisco, [](const TobsFiscoCollectionItem& o) { return !o.xCampo.isEmpty(); },
        [&](const TobsFiscoCollectionItem& o, const QString& nnn) {
            Campos(QStringLiteral("ObsFisco") + nnn, TabelaObsFisco(), o);
        });
    EscreverLista(
        adic.procRef, [](const TprocRefCollectionItem& p) { return !p.nProc.isEmpty(); },
        [&](const TprocRefCollectionItem& p, const QString& nnn) {
            Campos(QStringLiteral("procRef") + nnn, TabelaProcRef(), p);
        });
    if (!FNFe.exporta.UFembarq.isEmpty() || !FNFe.exporta.UFSaidaPais.isEmpty())
        Campos(QStringLiteral("Exporta"), TabelaExporta(), FNFe.exporta);
    const TCompra& compra = FNFe.compra;
    if (!compra.xNEmp.isEmpty() || !compra.xPed.isEmpty() || !compra.xCont.isEmpty())
        Campos(QStringLiteral("Compra"), TabelaCompra(), compra);
    // The cana group and every forDia entry are written unconditionally; deductions need a
    // description.
    Campos(QStringLiteral("cana"), TabelaCana(), FNFe.cana);
    EscreverLista(
        FNFe.cana.fordia, [](const TForDiaCollectionItem&) { return true; },
        [&](const TForDiaCollectionItem& f, const QString& nnn) {
            Campos(QStringLiteral("forDia") + nnn, TabelaForDia(), f);
        });
    EscreverLista(
        FNFe.cana.deduc, [](const TDeducCollectionItem& d) { return !d.xDed.isEmpty(); },
        [&](const TDeducCollectionItem& d, const QString& nnn) {
            Campos(QStringLiteral("deduc") + nnn, TabelaDeduc(), d);
        });
    Campos(QStringLiteral("infRespTec"), TabelaInfRespTec(), FNFe.infRespTec);
    Campos(QStringLiteral("procNFe"), TabelaProcNFe(), FNFe.procNFe);
}

}  // namespace

QString GerarNFeIni(const TNFe& ANFe, const QString& ASiglaModelo, const TFormatSettings& AFormato)
{
    // The key is checked before anything is built, and on failure the exception message starts
    // with ASiglaModelo.
    if (!ConferirChaveAcesso(ANFe.infNFe.ID))
        throw EKerboNFeException(ASiglaModelo + QStringLiteral(" Inconsistente para gerar INI. Chave Inválida."));
    TContexto ctx;
    ctx.Formato = AFormato;
    // The layout version chooses the medicine test in Item.
    ctx.Versao = ANFe.infNFe.Versao();
    return TEscritor(ANFe, ctx).Gerar();
}

}  // namespace KerboNFeIni
