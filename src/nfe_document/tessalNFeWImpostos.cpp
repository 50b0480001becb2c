// Taxes of one item in the NF-e writer: the imposto dispatcher, ICMS in its CST and
// Simples Nacional forms, IPI, II, PIS, PISST, COFINS, COFINSST, ISSQN, ICMSUFDest and
// impostoDevol.

#include "tessalNFeW.h"

#include "tessalAuxiliar.h"

using namespace Qt::StringLiterals;

namespace {

bool Positivo(const Currency& v)
{
    return v.Raw() > 0;
}

const QString kConteudoInvalido = u"Conteúdo inválido"_s;
const QString kDescCST = u"Código da situação tributária"_s;
const QString kDescVBC = u"Valor da BC do ICMS"_s;
const QString kDescQBCProd = u"BC da CIDE"_s;
const QString kDescVAliqProd = u"Valor da alíquota (em reais)"_s;

}  // namespace

// ---------------------------------------------------------------------------
// Field kinds shared by every tax group

void TNFeW::CampoValor(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                       int Ocorrencias)
{
    // Every monetary amount is written with two decimals and the limits 1 and 15 in every layout;
    // only rates change precision between layouts.
    FGerador->wCampo(tcDe2, ID, TAG, 1, 15, Ocorrencias, Valor, Descricao);
}

// From 3.10 rates carry four decimals; the older layouts keep two.
void TNFeW::CampoAliquota(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                          int Ocorrencias)
{
    // This reads the FUsar_tcDe4 flag, not infNFe.Versao, so it relies on GerarXml having set the
    // flag for the current document before any tax group is written. The four-decimal form gets
    // the limit 7 and the two-decimal form the limit 5.
    if (FUsar_tcDe4)
        FGerador->wCampo(tcDe4, ID, TAG, 1, 7, Ocorrencias, Valor, Descricao);
    else
        FGerador->wCampo(tcDe2, ID, TAG, 1, 5, Ocorrencias, Valor, Descricao);
}

// This is used for the rates that stay at two decimals even from 3.10: pDevol, the partilha pRedBC
// of CST 10, the pMVAST of CST 90 and pICMSInter.
void TNFeW::CampoAliquota2(const QString& ID, const QString& TAG, const Currency& Valor, const QString& Descricao,
                           int Ocorrencias)
{
    FGerador->wCampo(tcDe2, ID, TAG, 1, 5, Ocorrencias, Valor, Descricao);
}

// ---------------------------------------------------------------------------
// imposto and impostoDevol

void TNFeW::GerarGrupoImposto(int Index)
{
    // Index is the item's position in NFe.Det. The version is read once here and drives both the
    // choice of path and the IPI gate below.
    const TImposto& imposto = FNFe->Det.GetItem(Index)->Imposto;
    const double versao = FNFe->infNFe.Versao();

    FGerador->wGrupo(u"imposto"_s, u"M01"_s);
    // vTotTrib is passed with an occurrence count of 0, where most fields pass 1.
    CampoValor(u"M02"_s, u"vTotTrib"_s, imposto.vTotTrib, u"Valor Aproximado Total de Tributos"_s, 0);

    // An item counts as a service when its ISSQN cSitTrib is set, or, strictly after 3.00, when
    // cListServ is filled. For example, a 3.10 item with cListServ "14.01" and an empty cSitTrib
    // takes the service path, while at exactly 3.00 only cSitTrib counts.
    const bool servico = imposto.ISSQN.cSitTrib != ISSQNcSitTribVazio ||
                         (versao > 3.00 && !imposto.ISSQN.cListServ.isEmpty());
    if (servico) {
        // Service items never get ICMS or II. They get IPI only from 3.00, so a 2.00 service item
        // carries ISSQN alone.
        if (versao >= 3.00)
            GerarGrupoIPI(Index);
        GerarGrupoISSQN(Index);
    } else {
        // The call order is the element order in the output, so ICMS, IPI and II must stay in this
        // sequence.
        GerarGrupoICMS(Index);
        GerarGrupoIPI(Index);
        GerarGrupoII(Index);
    }
    // PIS, PISST, COFINS and COFINSST follow on both paths. Each of them decides for itself
    // whether anything is written.
    GerarGrupoPIS(Index);
    GerarGrupoPISST(Index);
    GerarGrupoCOFINS(Index);
    GerarGrupoCOFINSST(Index);
    // The whole ICMSUFDest group hangs on pICMSInterPart alone. With a zero or negative partition
    // percentage, the other ICMSUFDest values are not written even when they are filled.
    if (Positivo(imposto.ICMSUFDest.pICMSInterPart))
        GerarGrupoICMSUFDest(Index);
    FGerador->wGrupo(u"/imposto"_s);
}

// No presence test is made here: pDevol and the nested IPI group with vIPIDevol are always
// written, so the caller decides whether the item has impostoDevol.
void TNFeW::GerarGrupoImpostoDevol(int Index)
{
    const TDetCollectionItem& det = *FNFe->Det.GetItem(Index);
    FGerador->wGrupo(u"impostoDevol"_s, u"U50"_s);
    CampoAliquota2(u"U51"_s, u"pDevol"_s, det.pDevol, u"Percentual da Mercadoria Devolvida"_s);
    FGerador->wGrupo(u"IPI"_s, u"U60"_s);
    CampoValor(u"U61"_s, u"vIPIDevol"_s, det.vIPIDevol, u"Valor do IPI Devolvido"_s);
    FGerador->wGrupo(u"/IPI"_s);
    FGerador->wGrupo(u"/impostoDevol"_s);
}

// ---------------------------------------------------------------------------
// ICMS

// Whether the fields that the tax authority's rejection 938 demands are forced in.
bool TNFeW::ForcarTag938() const
{
    // Compares the option against the document's environment in Ide.tpAmb, so the same option can
    // force the fields in one environment and not in the other.
    switch (FOpcoes->ForcarGerarTagRejeicao938) {
    case fgtSempre: return true;
    case fgtSomenteProducao: return FNFe->Ide.tpAmb == taProducao;
    case fgtSomenteHomologacao: return FNFe->Ide.tpAmb == taHomologacao;
    case fgtNunca: break;
    }
    // fgtNunca, and any value outside the four listed cases, means the fields are not forced.
    return false;
}

QString TNFeW::SufixoTagCST(TtessalCSTIcms CST) const
{
    switch (CST) {
    case cst00: return u"00"_s;
    case cst10: return u"10"_s;
    case cst20: return u"20"_s;
    case cst30: return u"30"_s;
    case cst40:
    case cst41:
    case cst50: return u"40"_s;
    case cst51: return u"51"_s;
    case cst60: return u"60"_s;
    case cst70: return u"70"_s;
    case cst80: return u"80"_s;
    case cst81: return u"81"_s;
    case cst90: return u"90"_s;
    case cstPart10:
    case cstPart90: return u"Part"_s;
    case cstRep41: return u"ST"_s;
    case cstRep60: return FNFe->infNFe.Versao() < 4.00 ? u"60"_s : u"ST"_s;
    case cst45:
    case cstVazio:
    case cstICMSOutraUF:
    case cstICMSSN: break;
    }
    return QString();
}

// The emitter's CRT alone picks the Simples Nacional form (CSOSN) or the CST form. The item's CST
// is ignored for Simples Nacional emitters, and the item's CSOSN is ignored for all other
// emitters.
void TNFeW::GerarGrupoICMS(int Index)
{
    const TICMS& icms = FNFe->Det.GetItem(Index)->Imposto.ICMS;
    FGerador->wGrupo(u"ICMS"_s, u"N01"_s);
    if (FNFe->Emit.CRT == crtSimplesNacional)
        GerarICMSSimplesNacional(icms);
    else
        GerarICMSPorCST(icms);
    FGerador->wGrupo(u"/ICMS"_s);
}

// Looks the tag up in a table to decide whether the field is a rate (via CampoAliquota, so its
// precision follows FUsar_tcDe4) or a value (two decimals), and to pick its description. The ID
// and the occurrence count still come from the caller.
void TNFeW::CampoICMS(const QString& ID, const QString& TAG, const Currency& Valor, int Ocorrencias)
{
    // Value or rate, and the description, by the field's tag.
    struct TCampoICMS {
        QStringView Tag;
        bool Aliquota;
        QStringView Descricao;
    };
    // The QStringView entries point at string literals, so the table lives for the whole program
    // and can be static constexpr. Only the description is turned into a QString when a field is
    // written.
    static constexpr TCampoICMS kCampos[] = {
        {u"pRedBC", true, u"Percentual da Redução de BC"},
        {u"vBC", false, u"Valor da BC do ICMS"},
        {u"pICMS", true, u"Alíquota do imposto"},
        {u"vICMSOp", false, u"Valor do ICMS"},
        {u"pDif", true, u"Alíquota do imposto"},
        {u"vICMSDif", false, u"Valor do ICMS"},
        {u"vICMS", false, u"Valor do ICMS"},
        {u"vBCFCP", false, u"Valor da Base de Cálculo do FCP"},
        {u"pFCP", true, u"Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
        {u"vFCP", false, u"Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
        {u"pMVAST", true, u"Percentual da margem de valor Adicionado do ICMS ST"},
        {u"pRedBCST", true, u"Percentual da Redução de BC do ICMS ST"},
        {u"vBCST", false, u"Valor da BC do ICMS ST"},
        {u"pICMSST", true, u"Alíquota do imposto do ICMS ST"},
        {u"vICMSST", false, u"Valor do ICMS Substituição Tributaria"},
        {u"vBCFCPST", false, u"Valor da Base de Cálculo do FCP por Substituição Tributária"},
        {u"pFCPST", true, u"Percentual do FCP retido por Substituição Tributária"},
        {u"vFCPST", false, u"Valor do FCP retido por Substituição Tributária"},
        {u"pBCOp", true, u"Percentual da BC operação própria"},
        {u"vICMSDeson", false, u"Valor do ICMS Desoneração"},
        {u"vBCSTRet", false, u"Valor da BC do ICMS ST Retido"},
        {u"pST", true, u"Alíquota suportada pelo Consumidor Final"},
        {u"vICMSSubstituto", false, u"Valor do ICMS Substituto"},
        {u"vICMSSTRet", false, u"Valor do ICMS Substituição Tributaria Retido"},
        {u"vBCFCPSTRet", false, u"Valor da Base de Cálculo do FCP por Substituição Tributária"},
        {u"pFCPSTRet", true, u"Percentual do FCP retido anteriormente por Substituição Tributária"},
        {u"vFCPSTRet", false, u"Valor do FCP retido por Substituição Tributária"},
        {u"vBCSTDest", false, u"BC do ICMS ST da UF de destino"},
        {u"vICMSSTDest", false, u"Valor do ICMS ST da UF de destino"},
        {u"pRedBCEfet", true, u"Percentual de redução da base de cálculo efetiva"},
        {u"vBCEfet", false, u"Valor da base de cálculo efetiva"},
        {u"pICMSEfet", true, u"Alíquota do ICMS efetiva"},
        {u"vICMSEfet", false, u"Valor do ICMS efetivo"},
        {u"pCredSN", true, u"Alíquota aplicável de cálculo do crédito (Simples Nacional)."},
        {u"vCredICMSSN", false,
         u"Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples Nacional)"},
    };
    for (const TCampoICMS& c : kCampos) {
        // The match is exact and case-sensitive. The first entry whose tag equals TAG wins.
        if (c.Tag != TAG)
            continue;
        if (c.Aliquota)
            CampoAliquota(ID, TAG, Valor, c.Descricao.toString(), Ocorrencias);
        else
            CampoValor(ID, TAG, Valor, c.Descricao.toString(), Ocorrencias);
        return;
    }
    // Reached only for a tag missing from the table. Q_ASSERT_X stops debug builds; in release
    // builds the field is silently not written.
    Q_ASSERT_X(false, "CampoICMS", "campo de ICMS sem descrição");
}

void TNFeW::CampoOrig(const TICMS& icms)
{
    // orig is always written as exactly one character taken from the item's origin enumeration.
    FGerador->wCampo(tcStr, u"N11"_s, u"orig"_s, 1, 1, 1, OrigemMercadoriaParaTexto(icms.orig),
                    u"Origem da mercadoria"_s);
}

void TNFeW::CampoModBC(const TICMS& icms)
{
    FGerador->wCampo(tcStr, u"N13"_s, u"modBC"_s, 1, 1, 1, DeterminacaoBaseIcmsParaTexto(icms.modBC),
                    u"Modalidade de determinação da BC do ICMS"_s);
}

// Every caller passes 2 as the upper size limit. The pre-3.10 motDesICMS of CST 40/41/50 is
// written directly with a limit of 1 instead.
void TNFeW::CampoMotDesICMS(const TICMS& icms, const QString& ID, int max)
{
    FGerador->wCampo(tcStr, ID, u"motDesICMS"_s, 1, max, 1, MotivoDesoneracaoICMSParaTexto(icms.motDesICMS),
                    u"Motivo da desoneração do ICMS"_s);
}

// FCP block: from 4.00, when any of its values is positive.
void TNFeW::BlocoFCP(const TICMS& icms, int Ocorrencias)
{
    if (FNFe->infNFe.Versao() < 4.00)
        return;
    // The three fields go out together or not at all. For example, with pFCP 2 and vBCFCP and vFCP
    // both 0, all three are written, the two zeros included.
    if (!Positivo(icms.vBCFCP) && !Positivo(icms.pFCP) && !Positivo(icms.vFCP))
        return;
    CampoICMS(u"N17a"_s, u"vBCFCP"_s, icms.vBCFCP, Ocorrencias);
    CampoICMS(u"N17b"_s, u"pFCP"_s, icms.pFCP, Ocorrencias);
    CampoICMS(u"N17c"_s, u"vFCP"_s, icms.vFCP, Ocorrencias);
}

// modBCST is written unconditionally, and pMVAST and pRedBCST use occurrence count 0 while the ST
// base, rate and value use 1. pMVASTDuasCasas is set only by the CST 90 path.
void TNFeW::BlocoST(const TICMS& icms, bool pMVASTDuasCasas)
{
    FGerador->wCampo(tcStr, u"N18"_s, u"modBCST"_s, 1, 1, 1, DeterminacaoBaseIcmsSTParaTexto(icms.modBCST),
                    u"Modalidade de determinação da BC do ICMS ST"_s);
    if (pMVASTDuasCasas)
        CampoAliquota2(u"N19"_s, u"pMVAST"_s, icms.pMVAST, u"Percentual da margem de valor Adicionado do ICMS ST"_s,
                       0);
    else
        CampoICMS(u"N19"_s, u"pMVAST"_s, icms.pMVAST, 0);
    CampoICMS(u"N20"_s, u"pRedBCST"_s, icms.pRedBCST, 0);
    CampoICMS(u"N21"_s, u"vBCST"_s, icms.vBCST);
    CampoICMS(u"N22"_s, u"pICMSST"_s, icms.pICMSST);
    CampoICMS(u"N23"_s, u"vICMSST"_s, icms.vICMSST);
}

// FCPST block: from 4.00, when any of its values is positive.
void TNFeW::BlocoFCPST(const TICMS& icms, int Ocorrencias)
{
    if (FNFe->infNFe.Versao() < 4.00)
        return;
    // The same all-or-nothing rule as BlocoFCP applies. Note that the value ID here is N23d.
    if (!Positivo(icms.vBCFCPST) && !Positivo(icms.pFCPST) && !Positivo(icms.vFCPST))
        return;
    CampoICMS(u"N23a"_s, u"vBCFCPST"_s, icms.vBCFCPST, Ocorrencias);
    CampoICMS(u"N23b"_s, u"pFCPST"_s, icms.pFCPST, Ocorrencias);
    CampoICMS(u"N23d"_s, u"vFCPST"_s, icms.vFCPST, Ocorrencias);
}

void TNFeW::BlocoDesoneracao(const TICMS& icms, double VersaoMinima)
{
    // The minimum version differs by caller: 3.10 for CST 20, 30 and 90, but 3.00 for CST 70. The
    // motive is written only alongside a positive vICMSDeson.
    if (FNFe->infNFe.Versao() >= VersaoMinima && Positivo(icms.vICMSDeson)) {
        CampoICMS(u"N27a"_s, u"vICMSDeson"_s, icms.vICMSDeson);
        CampoMotDesICMS(icms, u"N28"_s, 2);
    }
}

// The ST retained earlier (ICMS60 and ICMSSN500), the FCP on it and the effective ICMS.
void TNFeW::BlocoRetidoAnteriormente(const TICMS& icms, const QString& IDpST)
{
    // IDpST lets ICMS60 (N26a) and ICMSSN500 (N26.1) share this block with their own pST IDs.
    const bool desde4 = FNFe->infNFe.Versao() >= 4.00;
    const bool forcar938 = ForcarTag938();
    // Forcing for rejection 938 writes the retained-ST fields even when all four are zero or
    // negative. vICMSSubstituto gets occurrence 1 only when forced.
    if (Positivo(icms.vBCSTRet) || Positivo(icms.pST) || Positivo(icms.vICMSSubstituto) ||
        Positivo(icms.vICMSSTRet) || forcar938) {
        CampoICMS(u"N26"_s, u"vBCSTRet"_s, icms.vBCSTRet);
        if (desde4) {
            CampoICMS(IDpST, u"pST"_s, icms.pST);
            CampoICMS(u"N26b"_s, u"vICMSSubstituto"_s, icms.vICMSSubstituto, forcar938 ? 1 : 0);
        }
        CampoICMS(u"N27"_s, u"vICMSSTRet"_s, icms.vICMSSTRet);
    }
    // Before 4.00 only the base and value of the retained ST are possible, so the retained FCP and
    // effective ICMS blocks are skipped entirely.
    if (!desde4)
        return;
    if (Positivo(icms.vBCFCPSTRet) || Positivo(icms.pFCPSTRet) || Positivo(icms.vFCPSTRet)) {
        CampoICMS(u"N27a"_s, u"vBCFCPSTRet"_s, icms.vBCFCPSTRet);
        CampoICMS(u"N27b"_s, u"pFCPSTRet"_s, icms.pFCPSTRet);
        CampoICMS(u"N27d"_s, u"vFCPSTRet"_s, icms.vFCPSTRet);
    }
    // The effective ICMS block follows the retained FCP in the element order and has its own
    // all-or-nothing test.
    BlocoEfetivo(icms);
}

void TNFeW::BlocoEfetivo(const TICMS& icms)
{
    // Any one of the four positive writes all four, zeros included.
    if (Positivo(icms.pRedBCEfet) || Positivo(icms.vBCEfet) || Positivo(icms.pICMSEfet) ||
        Positivo(icms.vICMSEfet)) {
        CampoICMS(u"N34"_s, u"pRedBCEfet"_s, icms.pRedBCEfet);
        CampoICMS(u"N35"_s, u"vBCEfet"_s, icms.vBCEfet);
        CampoICMS(u"N36"_s, u"pICMSEfet"_s, icms.pICMSEfet);
        CampoICMS(u"N37"_s, u"vICMSEfet"_s, icms.vICMSEfet);
    }
}

void TNFeW::GerarICMSPorCST(const TICMS& icms)
{
    const double versao = FNFe->infNFe.Versao();
    const QString sufixo = SufixoTagCST(icms.CST);
    // The group ID comes from CSTIcmsParaIdGrupo, independently of the suffix. The closing element
    // reuses the same suffix string, so the opening and closing tags always match.
    FGerador->wGrupo(u"ICMS"_s + sufixo, u"N"_s + CSTIcmsParaIdGrupo(icms.CST));
    CampoOrig(icms);
    FGerador->wCampo(tcStr, u"N12"_s, u"CST"_s, 2, 2, 1, CSTIcmsParaTexto(icms.CST), kDescCST);

    switch (icms.CST) {
    case cst00:
        CampoModBC(icms);
        CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
        CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
        CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        // Unlike BlocoFCP, CST 00 writes only pFCP and vFCP and no vBCFCP, and leaves them out
        // when neither is positive.
        if (versao >= 4.00 && (Positivo(icms.pFCP) || Positivo(icms.vFCP))) {
            CampoICMS(u"N17b"_s, u"pFCP"_s, icms.pFCP);
            CampoICMS(u"N17c"_s, u"vFCP"_s, icms.vFCP);
        }
        break;

    case cst10:
    case cstPart10: {
        // The partilha form is chosen by a filled UFST, by any non-zero pBCOp (negative included,
        // since IsZero is used rather than Positivo), or by the partilha CST itself. A plain CST
        // 10 with UFST therefore keeps the ICMS10 element name but adds the partilha fields.
        const bool partilha = !icms.UFST.isEmpty() || !icms.pBCOp.IsZero() || icms.CST == cstPart10;
        CampoModBC(icms);
        CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
        if (partilha)
            CampoAliquota2(u"N14"_s, u"pRedBC"_s, icms.pRedBC, u"Percentual da Redução de BC"_s, 0);
        CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
        CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        BlocoFCP(icms);
        BlocoST(icms);
        BlocoFCPST(icms);
        // pBCOp and UFST close the element, after the ST and FCPST fields.
        if (partilha)
            BlocoPartilha(icms);
        break;
    }

    case cst20:
        CampoModBC(icms);
        CampoICMS(u"N14"_s, u"pRedBC"_s, icms.pRedBC);
        CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
        CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
        CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        BlocoFCP(icms);
        BlocoDesoneracao(icms, 3.10);
        break;

    case cst30:
        // CST 30 has no own-operation ICMS fields, only the ST block, FCPST and the exemption.
        BlocoST(icms);
        BlocoFCPST(icms);
        BlocoDesoneracao(icms, 3.10);
        break;

    case cst40:
    case cst41:
    case cst50:
        // From 3.10 the exempted value and motive go under N13a/N13b when positive. Older layouts
        // instead write vICMS with occurrence 0, and a one-character motive only when vICMS is
        // positive.
        if (versao >= 3.10) {
            if (Positivo(icms.vICMSDeson)) {
                CampoICMS(u"N13a"_s, u"vICMSDeson"_s, icms.vICMSDeson);
                CampoMotDesICMS(icms, u"N13b"_s, 2);
            }
        } else {
            CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS, 0);
            if (Positivo(icms.vICMS))
                FGerador->wCampo(tcStr, u"N28"_s, u"motDesICMS"_s, 1, 1, 0,
                                MotivoDesoneracaoICMSParaTexto(icms.motDesICMS), u"Motivo da desoneração do ICMS"_s);
        }
        break;

    case cst51:
        // CST 51 is the only case where modBC may be left out, by setting it to dbiNenhum.
        if (icms.modBC != dbiNenhum)
            CampoModBC(icms);
        CampoICMS(u"N14"_s, u"pRedBC"_s, icms.pRedBC);
        CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
        CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
        // The operation value, the deferral percentage and the deferred value sit between pICMS
        // and the final vICMS.
        CampoICMS(u"N16a"_s, u"vICMSOp"_s, icms.vICMSOp);
        CampoICMS(u"N16b"_s, u"pDif"_s, icms.pDif);
        CampoICMS(u"N16c"_s, u"vICMSDif"_s, icms.vICMSDif);
        CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        BlocoFCP(icms);
        break;

    case cst60:
        // Layouts before 2.00 report CST 60 through vBCST/vICMSST. From 2.00 the retained-ST block
        // is used, with pST under ID N26a.
        if (versao < 2.00) {
            CampoICMS(u"N21"_s, u"vBCST"_s, icms.vBCST);
            CampoICMS(u"N23"_s, u"vICMSST"_s, icms.vICMSST);
        } else {
            BlocoRetidoAnteriormente(icms, u"N26a"_s);
        }
        break;

    case cst70:
        CampoModBC(icms);
        CampoICMS(u"N14"_s, u"pRedBC"_s, icms.pRedBC);
        CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
        CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
        CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        BlocoFCP(icms);
        BlocoST(icms);
        BlocoFCPST(icms);
        // For CST 70 the exemption is already accepted from 3.00, unlike CST 20, 30 and 90.
        BlocoDesoneracao(icms, 3.00);
        break;

    case cst90:
    case cstPart90: {
        const bool partilha = !icms.UFST.isEmpty() || !icms.pBCOp.IsZero() || icms.CST == cstPart90;
        // The own-operation fields of CST 90 are optional as a set: they appear only when vBC or
        // vICMS is positive, and pRedBC is placed after vBC with occurrence 0.
        if (Positivo(icms.vBC) || Positivo(icms.vICMS)) {
            CampoModBC(icms);
            CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
            CampoICMS(u"N14"_s, u"pRedBC"_s, icms.pRedBC, 0);
            CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
            CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        }
        // The FCP block is passed occurrence 0 here, while CST 10, 20, 51 and 70 use 1.
        BlocoFCP(icms, 0);
        // ST fields appear only with a positive vBCST or vICMSST, and pMVAST is kept at two
        // decimals in this case only.
        if (Positivo(icms.vBCST) || Positivo(icms.vICMSST))
            BlocoST(icms, true);
        BlocoFCPST(icms, 0);
        // Exemption is written for plain CST 90 only, never for the partilha variant.
        if (icms.CST == cst90)
            BlocoDesoneracao(icms, 3.10);
        if (partilha)
            BlocoPartilha(icms);
        break;
    }

    case cstRep41:
    case cstRep60:
        GerarICMSST(icms);
        break;

    // These codes get only orig and CST inside their element.
    case cst45:
    case cst80:
    case cst81:
    case cstVazio:
    case cstICMSOutraUF:
    case cstICMSSN:
        break;
    }

    FGerador->wGrupo(u"/ICMS"_s + sufixo);
}

void TNFeW::BlocoPartilha(const TICMS& icms)
{
    CampoICMS(u"N25"_s, u"pBCOp"_s, icms.pBCOp);
    // UFST is written as a mandatory exactly-two-character field whenever the partilha form was
    // chosen.
    FGerador->wCampo(tcStr, u"N24"_s, u"UFST"_s, 2, 2, 1, icms.UFST, u"UF para qual é devido o ICMS ST"_s);
}

// The ST retained and due to the destination state (repasse, CST 41 and 60).
void TNFeW::GerarICMSST(const TICMS& icms)
{
    // Repasse always writes vBCSTRet, vICMSSTRet, vBCSTDest and vICMSSTDest. pST and
    // vICMSSubstituto are written only from 4.00, with occurrence 1 only when rejection 938
    // forcing applies.
    const bool forcar938 = ForcarTag938();
    CampoValor(u"N26"_s, u"vBCSTRet"_s, icms.vBCSTRet, u"BC do ICMS ST retido"_s);
    if (FNFe->infNFe.Versao() >= 4.00) {
        CampoICMS(u"N26a"_s, u"pST"_s, icms.pST, forcar938 ? 1 : 0);
        CampoICMS(u"N26b"_s, u"vICMSSubstituto"_s, icms.vICMSSubstituto, forcar938 ? 1 : 0);
    }
    CampoICMS(u"N27"_s, u"vICMSSTRet"_s, icms.vICMSSTRet);
    // The retained FCP fields are gated by their values, not by the version, and use ID N27c for
    // the value, where BlocoRetidoAnteriormente uses N27d.
    if (Positivo(icms.vBCFCPSTRet) || Positivo(icms.pFCPSTRet) || Positivo(icms.vFCPSTRet)) {
        CampoValor(u"N27a"_s, u"vBCFCPSTRet"_s, icms.vBCFCPSTRet, u"Valor da Base de Cálculo do FCP"_s, 0);
        CampoAliquota(u"N27b"_s, u"pFCPSTRet"_s, icms.pFCPSTRet,
                      u"Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"_s, 0);
        CampoValor(u"N27c"_s, u"vFCPSTRet"_s, icms.vFCPSTRet,
                   u"Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"_s, 0);
    }
    CampoICMS(u"N31"_s, u"vBCSTDest"_s, icms.vBCSTDest);
    CampoICMS(u"N32"_s, u"vICMSSTDest"_s, icms.vICMSSTDest);
    // The effective ICMS block is the last part of the repasse element.
    BlocoEfetivo(icms);
}

void TNFeW::GerarICMSSimplesNacional(const TICMS& icms)
{
    // The element suffix and the group ID both come from the CSOSN, and the same suffix closes the
    // element.
    const QString sufixo = CSOSNIcmsParaSufixoGrupo(icms.CSOSN);
    FGerador->wGrupo(u"ICMSSN"_s + sufixo, u"N"_s + CSOSNIcmsParaIdGrupo(icms.CSOSN));
    CampoOrig(icms);
    FGerador->wCampo(tcStr, u"N12a"_s, u"CSOSN"_s, 3, 3, 1, CSOSNIcmsParaTexto(icms.CSOSN),
                    u"Código de Situação da Operação – Simples Nacional"_s);

    // The credit pair is reused by CSOSN 101, 201 and, when pCredSN is positive, 900.
    auto credito = [&] {
        CampoICMS(u"N29"_s, u"pCredSN"_s, icms.pCredSN);
        CampoICMS(u"N30"_s, u"vCredICMSSN"_s, icms.vCredICMSSN);
    };

    switch (icms.CSOSN) {
    case csosn101:
        credito();
        break;
    case csosn201:
        // CSOSN 201 passes FCPST occurrence 0 and adds the credit. 202 and 203 use occurrence 1
        // and have no credit.
        BlocoST(icms);
        BlocoFCPST(icms, 0);
        credito();
        break;
    case csosn202:
    case csosn203:
        BlocoST(icms);
        BlocoFCPST(icms);
        break;
    case csosn500:
        // CSOSN 500 reuses the CST 60 retained-ST block but with the pST ID N26.1.
        BlocoRetidoAnteriormente(icms, u"N26.1"_s);
        break;
    case csosn900:
        // CSOSN 900 mirrors CST 90: own fields only with a positive vBC or vICMS, and ST only with
        // a positive vBCST or vICMSST. pMVAST here follows FUsar_tcDe4.
        if (Positivo(icms.vBC) || Positivo(icms.vICMS)) {
            CampoModBC(icms);
            CampoICMS(u"N15"_s, u"vBC"_s, icms.vBC);
            CampoICMS(u"N14"_s, u"pRedBC"_s, icms.pRedBC, 0);
            CampoICMS(u"N16"_s, u"pICMS"_s, icms.pICMS);
            CampoICMS(u"N17"_s, u"vICMS"_s, icms.vICMS);
        }
        if (Positivo(icms.vBCST) || Positivo(icms.vICMSST))
            BlocoST(icms);
        BlocoFCPST(icms);
        if (Positivo(icms.pCredSN))
            credito();
        break;
    // These CSOSNs write only orig and CSOSN.
    case csosnVazio:
    case csosn102:
    case csosn103:
    case csosn300:
    case csosn400:
        break;
    }

    FGerador->wGrupo(u"/ICMSSN"_s + sufixo);
}

// ---------------------------------------------------------------------------
// IPI and II

void TNFeW::GerarGrupoIPI(int Index)
{
    // IPI is written only for model 55. An NFC-e never carries it, whatever the item holds.
    if (FNFe->Ide.modelo != 55)
        return;
    TIPI& ipi = FNFe->Det.GetItem(Index)->Imposto.IPI;
    // CSTs 00, 49, 50 and 99 use IPITrib. Every other code goes to IPINT with the CST alone.
    const bool tributado = ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
    if (!FOpcoes->GerarTagIPIparaNaoTributado && !tributado)
        return;
    // A CST 00 item with no cEnq and all five amounts zero is treated as having no IPI, and
    // nothing is written.
    if (ipi.cEnq.isEmpty() && ipi.CST == ipi00 && ipi.vBC.IsZero() && ipi.qUnid.IsZero() && ipi.vUnid.IsZero() &&
        ipi.pIPI.IsZero() && ipi.vIPI.IsZero())
        return;

    FGerador->wGrupo(u"IPI"_s, u"O01"_s);
    // clEnq exists only before 4.00.
    if (FNFe->infNFe.Versao() < 4.00)
        FGerador->wCampo(tcStr, u"O02"_s, u"clEnq"_s, 1, 5, 0, ipi.clEnq,
                        u"Classe de enquadramento do IPI para Cigarros e Bebidas"_s);
    FGerador->wCampo(tcStr, u"O03"_s, u"CNPJProd"_s, 14, 14, 0, ipi.CNPJProd,
                    u"CNPJ do produtor da mercadoria, quando diferente do emitente"_s);
    FGerador->wCampo(tcStr, u"O04"_s, u"cSelo"_s, 1, 60, 0, ipi.cSelo, u"Código do selo"_s);
    FGerador->wCampo(tcInt, u"O05"_s, u"qSelo"_s, 1, 12, 0, ipi.qSelo, u"Quantidade de selo de controle"_s);
    // The default is written back into the item (ipi is a non-const reference), so it stays in the
    // model after GerarXml.
    if (ipi.cEnq.isEmpty())
        ipi.cEnq = u"999"_s;
    FGerador->wCampo(tcStr, u"O06"_s, u"cEnq"_s, 3, 3, 1, ipi.cEnq, u"Código de Enquadramento Legal do IPI"_s);

    auto campoCST = [&] {
        FGerador->wCampo(tcStr, u"O09"_s, u"CST"_s, 2, 2, 1, CstIpiParaTexto(ipi.CST), kDescCST);
    };
    if (!tributado) {
        FGerador->wGrupo(u"IPINT"_s, u"O08"_s);
        campoCST();
        FGerador->wGrupo(u"/IPINT"_s);
    } else {
        // The choice uses the sum. For example, qUnid 10 with vUnid 0 selects the unit form, and
        // then vBC and pIPI are dropped after the alert. qUnid 5 with vUnid -5 sums to 0 and falls
        // to the rate form.
        const bool porUnidade = Positivo(ipi.qUnid + ipi.vUnid);
        if (Positivo(ipi.vBC + ipi.pIPI) && porUnidade)
            FGerador->wAlerta(u"O07"_s, u"IPITrib"_s, u"IPI Tributável"_s,
                             u"As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>"_s);
        FGerador->wGrupo(u"IPITrib"_s, u"O07"_s);
        campoCST();
        if (porUnidade) {
            // Unit quantity and unit value use four decimals in every layout, independent of
            // FUsar_tcDe4.
            FGerador->wCampo(tcDe4, u"O11"_s, u"qUnid"_s, 1, 16, 1, ipi.qUnid,
                            u"Quantidade total na unidade padrão para tributação (somente para os produtos tributados por unidade)"_s);
            FGerador->wCampo(tcDe4, u"O12"_s, u"vUnid"_s, 1, 15, 1, ipi.vUnid, u"Valor por Unidade Tributável"_s);
        } else {
            CampoValor(u"O10"_s, u"vBC"_s, ipi.vBC, kDescVBC);
            CampoAliquota(u"O13"_s, u"pIPI"_s, ipi.pIPI, u"Alíquota do IPI"_s);
        }
        // vIPI is mandatory in both forms.
        CampoValor(u"O14"_s, u"vIPI"_s, ipi.vIPI, u"Valor do Imposto sobre Produtos Industrializados"_s);
        FGerador->wGrupo(u"/IPITrib"_s);
    }
    FGerador->wGrupo(u"/IPI"_s);
}

void TNFeW::GerarGrupoII(int Index)
{
    const TDetCollectionItem& det = *FNFe->Det.GetItem(Index);
    const TII& ii = det.Imposto.II;
    // II is written when any amount is positive, or when the item's CFOP starts with '3' even with
    // all amounts zero. An empty CFOP does not match.
    if (!Positivo(ii.vBc) && !Positivo(ii.vDespAdu) && !Positivo(ii.vII) && !Positivo(ii.vIOF) &&
        !det.Prod.CFOP.startsWith(u'3'))
        return;
    FGerador->wGrupo(u"II"_s, u"P01"_s);
    CampoValor(u"P02"_s, u"vBC"_s, ii.vBc, kDescVBC);
    CampoValor(u"P03"_s, u"vDespAdu"_s, ii.vDespAdu, u"Valor das despesas aduaneiras"_s);
    CampoValor(u"P04"_s, u"vII"_s, ii.vII, u"Valor do Imposto de Importação"_s);
    CampoValor(u"P05"_s, u"vIOF"_s, ii.vIOF, u"Valor do Imposto sobre operações Financeiras"_s);
    FGerador->wGrupo(u"/II"_s);
}

// ---------------------------------------------------------------------------
// PIS and COFINS: one algorithm over two sets of names

struct TNFeW::TNomesContribuicao {
    // GerarGrupoPIS and GerarGrupoCOFINS fill these members positionally by brace initialisation,
    // so reordering the members here silently swaps IDs and descriptions.
    QString Grupo, IdGrupo;  // PIS, Q01
    QString IdAliq, IdQtde, IdNT, IdOutr;
    QString IdCST, IdVBC, TagAliquota, IdAliquota, DescAliquota;
    QString IdQBCProd, IdVAliqProd, TagValor, IdValor, DescValor;
    QString DescOutr, AlertaOutr;
};

// This struct is filled positionally too, by GerarGrupoPISST and GerarGrupoCOFINSST.
struct TNFeW::TNomesContribuicaoST {
    QString Grupo, IdGrupo, DescGrupo, Alerta;
    QString IdVBC, TagAliquota, IdAliquota, DescAliquota;
    QString IdQBCProd, IdVAliqProd, TagValor, IdValor, DescValor;
};

namespace {

// Forms by position of the CST in the shared 33-code enumeration.
enum TFormaContribuicao { fcAliq, fcQtde, fcNT, fcOutr };

// Relies on the enumeration order: codes up to pis02 use the rate form, pis03 the quantity form,
// pis04 to pis09 the non-taxed form, and the rest the other-operations form. COFINS CSTs arrive as
// int and are tested against the same pis constants.
TFormaContribuicao FormaPorCST(int cst)
{
    if (cst <= pis02)
        return fcAliq;
    if (cst == pis03)
        return fcQtde;
    if (cst <= pis09)
        return fcNT;
    return fcOutr;
}

// The codes that keep an all-zero group in an NFC-e.
bool MantidoNaNFCe(int cst)
{
    // In an NFC-e, an all-zero group is still written for the non-taxed codes 04 to 09 and for 49
    // and 99, so their CST appears.
    return (cst >= pis04 && cst <= pis09) || cst == pis49 || cst == pis99;
}

}  // namespace

void TNFeW::GerarContribuicao(const TNomesContribuicao& n, int CST, const QString& TextoCST, const Currency& vBC,
                              const Currency& aliquota, const Currency& valor, const Currency& qBCProd,
                              const Currency& vAliqProd)
{
    // In any model other than 55, an item with all five amounts zero and a CST outside
    // MantidoNaNFCe gets no group at all. For example, CST 01 with zeros is omitted, while CST 07
    // with zeros writes the NT element with its CST.
    if (FNFe->Ide.modelo != 55 && vBC.IsZero() && aliquota.IsZero() && valor.IsZero() && qBCProd.IsZero() &&
        vAliqProd.IsZero() && !MantidoNaNFCe(CST))
        return;

    auto campoCST = [&] { FGerador->wCampo(tcStr, n.IdCST, u"CST"_s, 2, 2, 1, TextoCST, kDescCST); };
    auto formaAliquota = [&] {
        CampoValor(n.IdVBC, u"vBC"_s, vBC, kDescVBC);
        CampoAliquota(n.IdAliquota, n.TagAliquota, aliquota, n.DescAliquota);
    };
    auto formaQuantidade = [&] {
        FGerador->wCampo(tcDe4, n.IdQBCProd, u"qBCProd"_s, 1, 16, 1, qBCProd, kDescQBCProd);
        FGerador->wCampo(tcDe4, n.IdVAliqProd, u"vAliqProd"_s, 1, 15, 1, vAliqProd, kDescVAliqProd);
    };
    auto campoValor = [&] { CampoValor(n.IdValor, n.TagValor, valor, n.DescValor); };

    // FormaPorCST returns one of the four forms, so elemento is always set before the closing tags
    // below.
    QString elemento;
    FGerador->wGrupo(n.Grupo, n.IdGrupo);
    switch (FormaPorCST(CST)) {
    case fcAliq:
        elemento = n.Grupo + u"Aliq"_s;
        FGerador->wGrupo(elemento, n.IdAliq);
        campoCST();
        formaAliquota();
        campoValor();
        break;
    case fcQtde:
        elemento = n.Grupo + u"Qtde"_s;
        FGerador->wGrupo(elemento, n.IdQtde);
        campoCST();
        formaQuantidade();
        campoValor();
        break;
    case fcNT:
        elemento = n.Grupo + u"NT"_s;
        FGerador->wGrupo(elemento, n.IdNT);
        campoCST();
        break;
    case fcOutr: {
        elemento = n.Grupo + u"Outr"_s;
        // In the other-operations form a positive quantity sum selects the quantity fields, and an
        // alert is raised when the rate sum is positive too. Only one of the two forms is written.
        const bool porQuantidade = Positivo(qBCProd + vAliqProd);
        if (Positivo(vBC + aliquota) && porQuantidade)
            FGerador->wAlerta(n.IdOutr, elemento, n.DescOutr, n.AlertaOutr);
        FGerador->wGrupo(elemento, n.IdOutr);
        campoCST();
        if (porQuantidade)
            formaQuantidade();
        else
            formaAliquota();
        campoValor();
        break;
    }
    }
    // The inner element is closed before the outer group, matching the opening order.
    FGerador->wGrupo(u"/"_s + elemento);
    FGerador->wGrupo(u"/"_s + n.Grupo);
}

void TNFeW::GerarGrupoPIS(int Index)
{
    // The static names are built on the first call and reused for every item.
    static const TNomesContribuicao n{
        u"PIS"_s, u"Q01"_s, u"Q02"_s, u"Q03"_s, u"Q04"_s, u"Q05"_s,
        u"Q06"_s, u"Q07"_s, u"pPIS"_s, u"Q08"_s, u"Alíquota do PIS (em percentual)"_s,
        u"Q10"_s, u"Q11"_s, u"vPIS"_s, u"Q09"_s, u"Valor do PIS"_s,
        u"Grupo PIS outras operações"_s,
        u"As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"_s};
    const TPIS& pis = FNFe->Det.GetItem(Index)->Imposto.PIS;
    GerarContribuicao(n, pis.CST, CstPisParaTexto(pis.CST), pis.vBC, pis.pPIS, pis.vPIS, pis.qBCProd,
                      pis.vAliqProd);
}

void TNFeW::GerarGrupoCOFINS(int Index)
{
    static const TNomesContribuicao n{
        u"COFINS"_s, u"S01"_s, u"S02"_s, u"S03"_s, u"S04"_s, u"S05"_s,
        u"S06"_s, u"S07"_s, u"pCOFINS"_s, u"S08"_s, u"Alíquota da COFINS (em percentual)"_s,
        u"S09"_s, u"S10"_s, u"vCOFINS"_s, u"S11"_s, u"Valor do COFINS"_s,
        u"Grupo COFINS outras operações"_s,
        u"As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"_s};
    const TCOFINS& cofins = FNFe->Det.GetItem(Index)->Imposto.COFINS;
    GerarContribuicao(n, cofins.CST, CstCofinsParaTexto(cofins.CST), cofins.vBC, cofins.pCOFINS,
                      cofins.vCOFINS, cofins.qBCProd, cofins.vAliqProd);
}

// PISST and COFINSST: the rate form and the unit form are tested apart, so both can
// come out one after the other (with an alert).
void TNFeW::GerarContribuicaoST(const TNomesContribuicaoST& n, const Currency& vBC, const Currency& aliquota,
                                const Currency& qBCProd, const Currency& vAliqProd, const Currency& valor)
{
    // No group is written when every amount is zero or negative.
    if (!Positivo(vBC) && !Positivo(aliquota) && !Positivo(qBCProd) && !Positivo(vAliqProd) && !Positivo(valor))
        return;
    const bool porAliquota = Positivo(vBC + aliquota);
    const bool porQuantidade = Positivo(qBCProd + vAliqProd);
    // Both forms can be written, one after the other, as two separate groups of the same name,
    // each carrying the valor field.
    if (porAliquota && porQuantidade)
        FGerador->wAlerta(n.IdGrupo, n.Grupo, n.DescGrupo, n.Alerta);
    if (porAliquota) {
        FGerador->wGrupo(n.Grupo, n.IdGrupo);
        CampoValor(n.IdVBC, u"vBC"_s, vBC, kDescVBC);
        CampoAliquota(n.IdAliquota, n.TagAliquota, aliquota, n.DescAliquota);
        CampoValor(n.IdValor, n.TagValor, valor, n.DescValor);
        FGerador->wGrupo(u"/"_s + n.Grupo);
    }
    if (porQuantidade) {
        FGerador->wGrupo(n.Grupo, n.IdGrupo);
        FGerador->wCampo(tcDe4, n.IdQBCProd, u"qBCProd"_s, 1, 16, 1, qBCProd, kDescQBCProd);
        FGerador->wCampo(tcDe4, n.IdVAliqProd, u"vAliqProd"_s, 1, 15, 1, vAliqProd, kDescVAliqProd);
        CampoValor(n.IdValor, n.TagValor, valor, n.DescValor);
        FGerador->wGrupo(u"/"_s + n.Grupo);
    }
}

void TNFeW::GerarGrupoPISST(int Index)
{
    static const TNomesContribuicaoST n{
        u"PISST"_s, u"R01"_s, u"Grupo PIS Substituição Tributária"_s,
        u"As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"_s,
        u"R02"_s, u"pPIS"_s, u"R03"_s, u"Alíquota do PIS (em percentual)"_s,
        u"R04"_s, u"R05"_s, u"vPIS"_s, u"R06"_s, u"Valor do PIS"_s};
    const TPISST& st = FNFe->Det.GetItem(Index)->Imposto.PISST;
    GerarContribuicaoST(n, st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS);
}

void TNFeW::GerarGrupoCOFINSST(int Index)
{
    static const TNomesContribuicaoST n{
        u"COFINSST"_s, u"T01"_s, u"Grupo de COFINS Substituição Tributária"_s,
        u"As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"_s,
        u"T02"_s, u"pCOFINS"_s, u"T03"_s, u"Alíquota da COFINS (em percentual)"_s,
        u"T04"_s, u"T05"_s, u"vCOFINS"_s, u"T06"_s, u"Valor do COFINS"_s};
    const TCOFINSST& st = FNFe->Det.GetItem(Index)->Imposto.COFINSST;
    GerarContribuicaoST(n, st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS);
}

// ---------------------------------------------------------------------------
// ISSQN and ICMSUFDest

void TNFeW::GerarGrupoISSQN(int Index)
{
    const TISSQN& iss = FNFe->Det.GetItem(Index)->Imposto.ISSQN;
    // ISSQN is skipped only when the amounts are not positive, cMunFG is zero or negative, and
    // cListServ is empty.
    if (!Positivo(iss.vBC) && !Positivo(iss.vAliq) && !Positivo(iss.vISSQN) && iss.cMunFG <= 0 &&
        iss.cListServ.isEmpty())
        return;
    const double versao = FNFe->infNFe.Versao();

    FGerador->wGrupo(u"ISSQN"_s, u"U01"_s);
    CampoValor(u"U02"_s, u"vBC"_s, iss.vBC, u"Valor da Base de Cálculo do ISSQN"_s);
    CampoAliquota(u"U03"_s, u"vAliq"_s, iss.vAliq, u"Alíquota"_s);
    CampoValor(u"U04"_s, u"vISSQN"_s, iss.vISSQN, u"Valor do Imposto sobre Serviço de Qualquer Natureza"_s);
    FGerador->wCampo(tcInt, u"U05"_s, u"cMunFG"_s, 7, 7, 1, iss.cMunFG, u"Código do Município FG"_s);
    // The code is written first and checked after, so an invalid code still appears in the output
    // with an alert.
    if (!CodigoMunicipioEhValido(iss.cMunFG))
        FGerador->wAlerta(u"U05"_s, u"cMunFG"_s, u"Código do Município FG"_s, kConteudoInvalido);

    const QString descLista = u"Lista Prestação de Serviços"_s;
    QString codigoItem;
    // From 3.10 cListServ has five characters and the item code skips the separator. For example,
    // "14.01" gives "14" + "01" = "1401", which is 1401. Older layouts use the 3-4 character text
    // as it is.
    if (versao >= 3.10) {
        FGerador->wCampo(tcStr, u"U06"_s, u"cListServ"_s, 5, 5, 1, iss.cListServ, descLista);
        codigoItem = iss.cListServ.left(2) + iss.cListServ.mid(3, 2);
    } else {
        FGerador->wCampo(tcStr, u"U06"_s, u"cListServ"_s, 3, 4, 1, iss.cListServ, descLista);
        codigoItem = iss.cListServ;
    }
    // Validation runs only with ValidarListaServicos on and a filled code. Text that does not
    // parse is checked as 0.
    if (FOpcoes->ValidarListaServicos && !iss.cListServ.isEmpty()) {
        bool ok = false;
        int codigo = codigoItem.toInt(&ok);
        if (!ok)
            codigo = 0;
        if (!ItemListaServicoValido(codigo))
            FGerador->wAlerta(u"U06"_s, u"cListServ"_s, descLista, kConteudoInvalido);
    }

    // cSitTrib is written only for versions from 2.00 up to but not including 3.00.
    if (versao >= 2.00 && versao < 3.00)
        FGerador->wCampo(tcStr, u"U07"_s, u"cSitTrib"_s, 1, 1, 1, ISSQNcSitTribParaTexto(iss.cSitTrib),
                        u"Código de Tributação do ISSQN"_s);

    if (versao >= 3.10) {
        // From 3.10 U07 is reused as the ID of vDeducao. The deductions, discounts and retention
        // are passed occurrence 0, while indISS and indIncentivo pass 1.
        CampoValor(u"U07"_s, u"vDeducao"_s, iss.vDeducao, u"Valor da Dedução"_s, 0);
        CampoValor(u"U08"_s, u"vOutro"_s, iss.vOutro, u"Valor Outras Deduções"_s, 0);
        CampoValor(u"U09"_s, u"vDescIncond"_s, iss.vDescIncond, u"Valor Desconto Incondicionado"_s, 0);
        CampoValor(u"U10"_s, u"vDescCond"_s, iss.vDescCond, u"Valor Desconto Condicionado"_s, 0);
        CampoValor(u"U12"_s, u"vISSRet"_s, iss.vISSRet, u"Valor Retenção ISS"_s, 0);
        FGerador->wCampo(tcStr, u"U13"_s, u"indISS"_s, 1, 1, 1, IndISSParaTexto(iss.indISS),
                        u"Indicador da Exigibilidade do ISS"_s);
        FGerador->wCampo(tcStr, u"U14"_s, u"cServico"_s, 1, 20, 0, iss.cServico, u"Código do Serviço"_s);
        FGerador->wCampo(tcInt, u"U15"_s, u"cMun"_s, 1, 7, 0, iss.cMun, u"Código do Município"_s);
        FGerador->wCampo(tcInt, u"U16"_s, u"cPais"_s, 1, 4, 0, iss.cPais, u"Código do País"_s);
        FGerador->wCampo(tcStr, u"U17"_s, u"nProcesso"_s, 1, 30, 0, iss.nProcesso, u"Número do Processo"_s);
        FGerador->wCampo(tcStr, u"U18"_s, u"indIncentivo"_s, 1, 1, 1, IndIncentivoParaTexto(iss.indIncentivo),
                        u"Indicador de Incentivo Fiscal"_s);
    }
    FGerador->wGrupo(u"/ISSQN"_s);
}

void TNFeW::GerarGrupoICMSUFDest(int Index)
{
    const TICMSUFDest& uf = FNFe->Det.GetItem(Index)->Imposto.ICMSUFDest;
    FGerador->wGrupo(u"ICMSUFDest"_s, u"NA01"_s);
    CampoValor(u"NA03"_s, u"vBCUFDest"_s, uf.vBCUFDest, u"Valor da BC do ICMS na UF do destinatário"_s);
    // vBCFCPUFDest exists only from 4.00.
    if (FNFe->infNFe.Versao() >= 4.00)
        CampoValor(u"NA04"_s, u"vBCFCPUFDest"_s, uf.vBCFCPUFDest, u"Valor da BC do ICMS na UF do destinatário"_s);
    CampoAliquota(u"NA05"_s, u"pFCPUFDest"_s, uf.pFCPUFDest,
                  u"Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza"_s);
    CampoAliquota(u"NA07"_s, u"pICMSUFDest"_s, uf.pICMSUFDest, u"Alíquota interna da UF do destinatário"_s);
    // The interstate rate keeps two decimals in every layout, while the other rates of this group
    // follow FUsar_tcDe4.
    CampoAliquota2(u"NA09"_s, u"pICMSInter"_s, uf.pICMSInter, u"Alíquota interestadual das UF envolvidas"_s);
    CampoAliquota(u"NA11"_s, u"pICMSInterPart"_s, uf.pICMSInterPart,
                  u"Percentual provisório de partilha entre os Estados"_s);
    CampoValor(u"NA13"_s, u"vFCPUFDest"_s, uf.vFCPUFDest, u"Valor do ICMS realtivo ao Fundo de Combate à Pobreza"_s);
    CampoValor(u"NA15"_s, u"vICMSUFDest"_s, uf.vICMSUFDest, u"Valor do ICMS de partilha para a UF do destinatário"_s);
    CampoValor(u"NA17"_s, u"vICMSUFRemet"_s, uf.vICMSUFRemet, u"Valor do ICMS de partilha para a UF do remetente"_s);
    FGerador->wGrupo(u"/ICMSUFDest"_s);
}
