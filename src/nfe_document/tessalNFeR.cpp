/*
 * Reads the text of one NF-e or nfeProc into a TNFe. LerXml drives the read: it refuses a text
 * with more than one infNFe or NFe, reads the Id and versao attributes, calls one reader per
 * top-level group in layout order, and at the end checks that every det element became an item.
 * Most leaf elements go through constant field tables, which LerCampos walks after Achou or
 * rExtrai has picked the group. Rows outside the document's version are skipped, and each value is
 * stored through the row's function. Items are cut from the text one at a time and each is read on
 * its own, so equal tags in two items cannot mix.
 */
#include "tessalNFeR.h"

#include "Exception.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Field tables: one row per leaf element of a group, read in row order from the
// current group. A row knows its tag, its field type, the layout versions it belongs
// to and how the value reaches the model member.

enum TFaixaVersao { fvTodas, fvAntes3, fvDesde3, fvDesde4 };

// Versions are compared as numbers, so 3.10 counts as "from 3" and 2.00 as "before 3". fvTodas
// falls through to true.
bool NaFaixa(TFaixaVersao faixa, double versao)
{
    switch (faixa) {
    case fvAntes3: return versao < 3;
    case fvDesde3: return versao >= 3;
    case fvDesde4: return versao >= 4;
    case fvTodas: break;
    }
    return true;
}

// Pseudo tag of the rows read through rCampoCNPJCPF (CNPJ, or CPF when it is empty).
constexpr QStringView TagCNPJCPF = u"CNPJCPF";

// One table row. Atribuir is a plain function pointer, which lets whole tables be constexpr
// arrays.
template <typename G>
struct TCampoXml {
    QStringView Tag;
    TtessalTipoCampo Tipo;
    void (*Atribuir)(G&, const QVariant&);
    TFaixaVersao Faixa;
};

template <typename T>
struct TMembro;
// Splits a pointer-to-member type into its class and its member type, so one template argument
// names both the group and the value type.
template <typename G, typename V>
struct TMembro<V G::*> {
    using Grupo = G;
    using Valor = V;
};
// The class that the member pointer M belongs to, so Campo and Codigo need only the member as
// argument.
template <auto M>
using GrupoDe = typename TMembro<decltype(M)>::Grupo;

// The value rCampo answers, stored in the member's own type: decimals are rounded to
// four places, floating members keep the number whole, a text member takes the value's
// text (an integer read into a text member gives "4" for "04").
// QVariant::toDouble, with the two kinds rCampo gives for a decimal field (a double, or
// the int 0 of an absent one) taken without the general conversion.
double Decimal(const QVariant& v)
{
    // Any other kind, a string for example, goes through QVariant's own conversion.
    switch (v.metaType().id()) {
    case QMetaType::Double:
        return *static_cast<const double*>(v.constData());
    case QMetaType::Int:
        return double(*static_cast<const int*>(v.constData()));
    default:
        return v.toDouble();
    }
}

template <auto M>
void AtribuirValor(GrupoDe<M>& g, const QVariant& v)
{
    using V = typename TMembro<decltype(M)>::Valor;
    // The branch is chosen at compile time from the member's type. A type not listed stops the
    // build at the static_assert.
    if constexpr (std::is_same_v<V, QString>)
        g.*M = v.toString();
    else if constexpr (std::is_same_v<V, int>)
        g.*M = v.toInt();
    else if constexpr (std::is_same_v<V, Currency>)
        g.*M = Currency(Decimal(v));
    else if constexpr (std::is_same_v<V, double>)
        g.*M = Decimal(v);
    else if constexpr (std::is_same_v<V, TDateTime>)
        g.*M = TDateTime(v.toDouble());
    else
        static_assert(!sizeof(V), "tipo de membro sem leitura");
}

// A coded field: the converter gets the value's text (a number read as tcInt or tcDe2
// gives its plain text, "0" when absent); its ok flag is not looked at.
template <auto M, auto Conversor>
void AtribuirCodigo(GrupoDe<M>& g, const QVariant& v)
{
    bool ok = false;
    // The converter's answer is stored even when the text is not a known code.
    g.*M = Conversor(ok, v.toString());
}

// The row's group type is deduced from the member, so a row for another group's member cannot be
// placed in a table.
template <auto M>
constexpr TCampoXml<GrupoDe<M>> Campo(QStringView tag, TtessalTipoCampo tipo, TFaixaVersao faixa = fvTodas)
{
    return {tag, tipo, &AtribuirValor<M>, faixa};
}

// tcStr is the usual kind for a code, so the converter gets the element's text as written.
template <auto M, auto Conversor>
constexpr TCampoXml<GrupoDe<M>> Codigo(QStringView tag, TtessalTipoCampo tipo = tcStr, TFaixaVersao faixa = fvTodas)
{
    return {tag, tipo, &AtribuirCodigo<M, Conversor>, faixa};
}

// Wraps the view's characters without copying. This works here because every tag in the tables is
// a string literal that lives as long as the program.
QString Texto(QStringView s)
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(s.utf16()), s.size());
}

// type_identity_t makes G come from the table alone, so a derived group such as TenderEmit or
// TEntrega binds to its base's table.
template <typename G, std::size_t N>
void LerCampos(TLeitor& leitor, double versao, std::type_identity_t<G>& grupo, const TCampoXml<G> (&tabela)[N])
{
    for (const TCampoXml<G>& c : tabela) {
        // A row outside the range leaves its member untouched, so older texts keep defaults for
        // the newer fields.
        if (!NaFaixa(c.Faixa, versao))
            continue;
        // The pseudo tag is matched by content. Rows that carry it ask the reader for the
        // identifier instead of an element.
        const QVariant valor = c.Tag == TagCNPJCPF ? QVariant(leitor.rCampoCNPJCPF())
                                                   : leitor.rCampo(c.Tipo, Texto(c.Tag));
        // Every row in range assigns, present or not, so an absent element resets its member to
        // the empty or zero value that rCampo gives.
        c.Atribuir(grupo, valor);
    }
}

// ---------------------------------------------------------------------------
// Frame and document groups

constexpr TCampoXml<TIde> CamposIde[] = {
    Campo<&TIde::cUF>(u"cUF", tcInt),
    Campo<&TIde::cNF>(u"cNF", tcInt),
    Campo<&TIde::natOp>(u"natOp", tcStr),
    Codigo<&TIde::indPag, TextoParaIndicadorPagamento>(u"indPag"),
    Campo<&TIde::modelo>(u"mod", tcInt),
    Campo<&TIde::serie>(u"serie", tcInt),
    Campo<&TIde::nNF>(u"nNF", tcInt),
    Campo<&TIde::dEmi>(u"dEmi", tcDat, fvAntes3),
    Campo<&TIde::dhEmiTexto>(u"dEmi", tcStr, fvAntes3),
    Campo<&TIde::dSaiEnt>(u"dSaiEnt", tcDat, fvAntes3),
    Campo<&TIde::hSaiEnt>(u"hSaiEnt", tcHor, fvAntes3),
    Campo<&TIde::dEmi>(u"dhEmi", tcDatHor, fvDesde3),
    Campo<&TIde::dhEmiTexto>(u"dhEmi", tcStr, fvDesde3),
    Campo<&TIde::dSaiEnt>(u"dhSaiEnt", tcDatHor, fvDesde3),
    Codigo<&TIde::tpNF, TextoParaTipoNFe>(u"tpNF"),
    Codigo<&TIde::idDest, TextoParaDestinoOperacao>(u"idDest", tcStr, fvDesde3),
    Campo<&TIde::cMunFG>(u"cMunFG", tcInt),
    Codigo<&TIde::tpImp, TextoParaTipoImpressao>(u"tpImp"),
    Codigo<&TIde::tpEmis, TextoParaTipoEmissao>(u"tpEmis"),
    Campo<&TIde::cDV>(u"cDV", tcInt),
    Codigo<&TIde::tpAmb, TextoParaTipoAmbiente>(u"tpAmb"),
    Codigo<&TIde::finNFe, TextoParaFinalidadeNFe>(u"finNFe"),
    Codigo<&TIde::indFinal, TextoParaConsumidorFinal>(u"indFinal", tcStr, fvDesde3),
    Codigo<&TIde::indPres, TextoParaPresencaComprador>(u"indPres", tcStr, fvDesde3),
    Codigo<&TIde::indIntermed, TextoParaIndIntermed>(u"indIntermed", tcStr, fvDesde4),
    Codigo<&TIde::procEmi, TextoParaProcessoEmissao>(u"procEmi"),
    Campo<&TIde::verProc>(u"verProc", tcStr),
    Campo<&TIde::dhCont>(u"dhCont", tcDatHor),
    Campo<&TIde::xJust>(u"xJust", tcStr),
};

// Read by LerIde only when the refNF element has content that is not blank.
constexpr TCampoXml<TRefNF> CamposRefNF[] = {
    Campo<&TRefNF::cUF>(u"cUF", tcInt),
    Campo<&TRefNF::AAMM>(u"AAMM", tcEsp),
    Campo<&TRefNF::CNPJ>(u"CNPJ", tcEsp),
    Campo<&TRefNF::modelo>(u"mod", tcInt),
    Campo<&TRefNF::serie>(u"serie", tcInt),
    Campo<&TRefNF::nNF>(u"nNF", tcInt),
};

// Read by LerIde only when the refNFP element has content that is not blank.
constexpr TCampoXml<TRefNFP> CamposRefNFP[] = {
    Campo<&TRefNFP::cUF>(u"cUF", tcInt),
    Campo<&TRefNFP::AAMM>(u"AAMM", tcEsp),
    Campo<&TRefNFP::CNPJCPF>(TagCNPJCPF, tcStr),
    Campo<&TRefNFP::IE>(u"IE", tcEsp),
    Campo<&TRefNFP::modelo>(u"mod", tcInt),
    Campo<&TRefNFP::serie>(u"serie", tcInt),
    Campo<&TRefNFP::nNF>(u"nNF", tcInt),
};

// Read by LerIde for every NFref entry, whether a refECF element is there or not.
constexpr TCampoXml<TRefECF> CamposRefECF[] = {
    Codigo<&TRefECF::modelo, TextoParaECFModRef>(u"mod"),
    Campo<&TRefECF::nECF>(u"nECF", tcStr),
    Campo<&TRefECF::nCOO>(u"nCOO", tcStr),
};

constexpr TCampoXml<TEmit> CamposEmit[] = {
    Campo<&TEmit::CNPJCPF>(TagCNPJCPF, tcStr),
    Campo<&TEmit::xNome>(u"xNome", tcStr),
    Campo<&TEmit::xFant>(u"xFant", tcStr),
    Campo<&TEmit::IE>(u"IE", tcStr),
    Campo<&TEmit::IEST>(u"IEST", tcStr),
    Campo<&TEmit::IM>(u"IM", tcStr),
    Campo<&TEmit::CNAE>(u"CNAE", tcStr),
    Codigo<&TEmit::CRT, TextoParaCRT>(u"CRT"),
};

// Shared by enderEmit and enderDest through their TEnderecoNFe base, and read after the address
// group is selected.
constexpr TCampoXml<TEnderecoNFe> CamposEndereco[] = {
    Campo<&TEnderecoNFe::xLgr>(u"xLgr", tcStr),
    Campo<&TEnderecoNFe::nro>(u"nro", tcStr),
    Campo<&TEnderecoNFe::xCpl>(u"xCpl", tcStr),
    Campo<&TEnderecoNFe::xBairro>(u"xBairro", tcStr),
    Campo<&TEnderecoNFe::cMun>(u"cMun", tcInt),
    Campo<&TEnderecoNFe::xMun>(u"xMun", tcStr),
    Campo<&TEnderecoNFe::UF>(u"UF", tcStr),
    Campo<&TEnderecoNFe::CEP>(u"CEP", tcInt),
    Campo<&TEnderecoNFe::cPais>(u"cPais", tcInt),
    Campo<&TEnderecoNFe::xPais>(u"xPais", tcStr),
    Campo<&TEnderecoNFe::fone>(u"fone", tcStr),
};

// Read only when avulsa exists. Its dates are plain dates (tcDat).
constexpr TCampoXml<TAvulsa> CamposAvulsa[] = {
    Campo<&TAvulsa::CNPJ>(u"CNPJ", tcStr),
    Campo<&TAvulsa::xOrgao>(u"xOrgao", tcStr),
    Campo<&TAvulsa::matr>(u"matr", tcStr),
    Campo<&TAvulsa::xAgente>(u"xAgente", tcStr),
    Campo<&TAvulsa::fone>(u"fone", tcStr),
    Campo<&TAvulsa::UF>(u"UF", tcStr),
    Campo<&TAvulsa::nDAR>(u"nDAR", tcStr),
    Campo<&TAvulsa::dEmi>(u"dEmi", tcDat),
    Campo<&TAvulsa::vDAR>(u"vDAR", tcDe2),
    Campo<&TAvulsa::repEmi>(u"repEmi", tcStr),
    Campo<&TAvulsa::dPag>(u"dPag", tcDat),
};

// idEstrangeiro, indIEDest and IM are read only from layout 3 on. The address is read separately
// from enderDest.
constexpr TCampoXml<TDest> CamposDest[] = {
    Campo<&TDest::CNPJCPF>(TagCNPJCPF, tcStr),
    Campo<&TDest::idEstrangeiro>(u"idEstrangeiro", tcStr, fvDesde3),
    Campo<&TDest::xNome>(u"xNome", tcStr),
    Codigo<&TDest::indIEDest, TextoParaIndIEDest>(u"indIEDest", tcStr, fvDesde3),
    Campo<&TDest::IE>(u"IE", tcStr),
    Campo<&TDest::ISUF>(u"ISUF", tcStr),
    Campo<&TDest::IM>(u"IM", tcStr, fvDesde3),
    Campo<&TDest::Email>(u"email", tcStr),
};

// One table for retirada and entrega, through their TLocalNFe base.
constexpr TCampoXml<TLocalNFe> CamposLocal[] = {
    Campo<&TLocalNFe::CNPJCPF>(TagCNPJCPF, tcStr),
    Campo<&TLocalNFe::xNome>(u"xNome", tcStr),
    Campo<&TLocalNFe::xLgr>(u"xLgr", tcStr),
    Campo<&TLocalNFe::nro>(u"nro", tcStr),
    Campo<&TLocalNFe::xCpl>(u"xCpl", tcStr),
    Campo<&TLocalNFe::xBairro>(u"xBairro", tcStr),
    Campo<&TLocalNFe::cMun>(u"cMun", tcInt),
    Campo<&TLocalNFe::xMun>(u"xMun", tcStr),
    Campo<&TLocalNFe::UF>(u"UF", tcStr),
    Campo<&TLocalNFe::CEP>(u"CEP", tcInt),
    Campo<&TLocalNFe::cPais>(u"cPais", tcInt),
    Campo<&TLocalNFe::xPais>(u"xPais", tcStr),
    Campo<&TLocalNFe::fone>(u"fone", tcStr),
    Campo<&TLocalNFe::Email>(u"email", tcStr),
    Campo<&TLocalNFe::IE>(u"IE", tcStr),
};

// One row per autXML entry, read through the CNPJ-or-CPF lookup.
constexpr TCampoXml<TautXMLCollectionItem> CamposAutXML[] = {
    Campo<&TautXMLCollectionItem::CNPJCPF>(TagCNPJCPF, tcStr),
};

// No row here has a version limit. Elements a text does not have read as zero.
constexpr TCampoXml<TICMSTot> CamposICMSTot[] = {
    Campo<&TICMSTot::vBC>(u"vBC", tcDe2),
    Campo<&TICMSTot::vICMS>(u"vICMS", tcDe2),
    Campo<&TICMSTot::vICMSDeson>(u"vICMSDeson", tcDe2),
    Campo<&TICMSTot::vFCPUFDest>(u"vFCPUFDest", tcDe2),
    Campo<&TICMSTot::vICMSUFDest>(u"vICMSUFDest", tcDe2),
    Campo<&TICMSTot::vICMSUFRemet>(u"vICMSUFRemet", tcDe2),
    Campo<&TICMSTot::vFCP>(u"vFCP", tcDe2),
    Campo<&TICMSTot::vBCST>(u"vBCST", tcDe2),
    Campo<&TICMSTot::vST>(u"vST", tcDe2),
    Campo<&TICMSTot::vFCPST>(u"vFCPST", tcDe2),
    Campo<&TICMSTot::vFCPSTRet>(u"vFCPSTRet", tcDe2),
    Campo<&TICMSTot::vProd>(u"vProd", tcDe2),
    Campo<&TICMSTot::vFrete>(u"vFrete", tcDe2),
    Campo<&TICMSTot::vSeg>(u"vSeg", tcDe2),
    Campo<&TICMSTot::vDesc>(u"vDesc", tcDe2),
    Campo<&TICMSTot::vII>(u"vII", tcDe2),
    Campo<&TICMSTot::vIPI>(u"vIPI", tcDe2),
    Campo<&TICMSTot::vIPIDevol>(u"vIPIDevol", tcDe2),
    Campo<&TICMSTot::vPIS>(u"vPIS", tcDe2),
    Campo<&TICMSTot::vCOFINS>(u"vCOFINS", tcDe2),
    Campo<&TICMSTot::vOutro>(u"vOutro", tcDe2),
    Campo<&TICMSTot::vNF>(u"vNF", tcDe2),
    Campo<&TICMSTot::vTotTrib>(u"vTotTrib", tcDe2),
};

// From dCompet on, the rows are read only from layout 3 on.
constexpr TCampoXml<TISSQNtot> CamposISSQNtot[] = {
    Campo<&TISSQNtot::vServ>(u"vServ", tcDe2),
    Campo<&TISSQNtot::vBC>(u"vBC", tcDe2),
    Campo<&TISSQNtot::vISS>(u"vISS", tcDe2),
    Campo<&TISSQNtot::vPIS>(u"vPIS", tcDe2),
    Campo<&TISSQNtot::vCOFINS>(u"vCOFINS", tcDe2),
    Campo<&TISSQNtot::dCompet>(u"dCompet", tcDat, fvDesde3),
    Campo<&TISSQNtot::vDeducao>(u"vDeducao", tcDe2, fvDesde3),
    Campo<&TISSQNtot::vOutro>(u"vOutro", tcDe2, fvDesde3),
    Campo<&TISSQNtot::vDescIncond>(u"vDescIncond", tcDe2, fvDesde3),
    Campo<&TISSQNtot::vDescCond>(u"vDescCond", tcDe2, fvDesde3),
    Campo<&TISSQNtot::vISSRet>(u"vISSRet", tcDe2, fvDesde3),
    Codigo<&TISSQNtot::cRegTrib, TextoParaRegTribISSQN>(u"cRegTrib", tcStr, fvDesde3),
};

// Read only when total has a retTrib subgroup.
constexpr TCampoXml<TretTrib> CamposRetTrib[] = {
    Campo<&TretTrib::vRetPIS>(u"vRetPIS", tcDe2),
    Campo<&TretTrib::vRetCOFINS>(u"vRetCOFINS", tcDe2),
    Campo<&TretTrib::vRetCSLL>(u"vRetCSLL", tcDe2),
    Campo<&TretTrib::vBCIRRF>(u"vBCIRRF", tcDe2),
    Campo<&TretTrib::vIRRF>(u"vIRRF", tcDe2),
    Campo<&TretTrib::vBCRetPrev>(u"vBCRetPrev", tcDe2),
    Campo<&TretTrib::vRetPrev>(u"vRetPrev", tcDe2),
};

// Read at the transp level, before any subgroup is selected.
constexpr TCampoXml<TTransp> CamposTransp[] = {
    Codigo<&TTransp::modFrete, TextoParaModalidadeFrete>(u"modFrete"),
    Campo<&TTransp::vagao>(u"vagao", tcStr),
    Campo<&TTransp::balsa>(u"balsa", tcStr),
};

// Read only when transp has a transporta subgroup.
constexpr TCampoXml<TTransporta> CamposTransporta[] = {
    Campo<&TTransporta::CNPJCPF>(TagCNPJCPF, tcStr),
    Campo<&TTransporta::xNome>(u"xNome", tcStr),
    Campo<&TTransporta::IE>(u"IE", tcStr),
    Campo<&TTransporta::xEnder>(u"xEnder", tcStr),
    Campo<&TTransporta::xMun>(u"xMun", tcStr),
    Campo<&TTransporta::UF>(u"UF", tcStr),
};

// cMunFG is not in this table; LerTransporte reads it with strict integer parsing.
constexpr TCampoXml<TretTransp> CamposRetTransp[] = {
    Campo<&TretTransp::vServ>(u"vServ", tcDe2),
    Campo<&TretTransp::vBCRet>(u"vBCRet", tcDe2),
    Campo<&TretTransp::pICMSRet>(u"pICMSRet", tcDe2),
    Campo<&TretTransp::vICMSRet>(u"vICMSRet", tcDe2),
    Campo<&TretTransp::CFOP>(u"CFOP", tcEsp),
};

// Read only when transp has a veicTransp subgroup.
constexpr TCampoXml<TveicTransp> CamposVeicTransp[] = {
    Campo<&TveicTransp::placa>(u"placa", tcStr),
    Campo<&TveicTransp::UF>(u"UF", tcStr),
    Campo<&TveicTransp::RNTC>(u"RNTC", tcStr),
};

// One item per reboque found at level 2.
constexpr TCampoXml<TreboqueCollectionItem> CamposReboque[] = {
    Campo<&TreboqueCollectionItem::placa>(u"placa", tcStr),
    Campo<&TreboqueCollectionItem::UF>(u"UF", tcStr),
    Campo<&TreboqueCollectionItem::RNTC>(u"RNTC", tcStr),
};

// The weights take three decimals (tcDe3) into a four-place Currency.
constexpr TCampoXml<TVolCollectionItem> CamposVol[] = {
    Campo<&TVolCollectionItem::qVol>(u"qVol", tcInt),
    Campo<&TVolCollectionItem::esp>(u"esp", tcStr),
    Campo<&TVolCollectionItem::marca>(u"marca", tcStr),
    Campo<&TVolCollectionItem::nVol>(u"nVol", tcStr),
    Campo<&TVolCollectionItem::pesoL>(u"pesoL", tcDe3),
    Campo<&TVolCollectionItem::pesoB>(u"pesoB", tcDe3),
};

// One item per lacres element of the current vol.
constexpr TCampoXml<TLacresCollectionItem> CamposLacres[] = {
    Campo<&TLacresCollectionItem::nLacre>(u"nLacre", tcStr),
};

// LerCobranca reads it only when a cobr group exists.
constexpr TCampoXml<TFat> CamposFat[] = {
    Campo<&TFat::nFat>(u"nFat", tcStr),
    Campo<&TFat::vOrig>(u"vOrig", tcDe2),
    Campo<&TFat::vDesc>(u"vDesc", tcDe2),
    Campo<&TFat::vLiq>(u"vLiq", tcDe2),
};

// One item per dup found, in document order.
constexpr TCampoXml<TDupCollectionItem> CamposDup[] = {
    Campo<&TDupCollectionItem::nDup>(u"nDup", tcStr),
    Campo<&TDupCollectionItem::dVenc>(u"dVenc", tcDat),
    Campo<&TDupCollectionItem::vDup>(u"vDup", tcDe2),
};

// Read for each payment item, selected as pag up to layout 3 and as detPag from layout 4 on.
constexpr TCampoXml<TpagCollectionItem> CamposPag[] = {
    Codigo<&TpagCollectionItem::indPag, TextoParaIndicadorPagamento>(u"indPag"),
    Codigo<&TpagCollectionItem::tPag, TextoParaFormaPagamento>(u"tPag"),
    Campo<&TpagCollectionItem::xPag>(u"xPag", tcStr),
    Campo<&TpagCollectionItem::vPag>(u"vPag", tcDe2),
};

// Fills the same payment item as CamposPag, from its card subgroup.
constexpr TCampoXml<TpagCollectionItem> CamposCartao[] = {
    Codigo<&TpagCollectionItem::tpIntegra, TextoParaTpIntegra>(u"tpIntegra"),
    Campo<&TpagCollectionItem::CNPJ>(u"CNPJ", tcStr),
    Codigo<&TpagCollectionItem::tBand, TextoParaBandeiraCartao>(u"tBand"),
    Campo<&TpagCollectionItem::cAut>(u"cAut", tcStr),
};

// Read only when infIntermed exists.
constexpr TCampoXml<TinfIntermed> CamposInfIntermed[] = {
    Campo<&TinfIntermed::CNPJ>(u"CNPJ", tcStr),
    Campo<&TinfIntermed::idCadIntTran>(u"idCadIntTran", tcStr),
};

// Only the two plain texts are here. obsCont and obsFisco carry their xCampo as an attribute and
// are read in LerInfAdic.
constexpr TCampoXml<TInfAdic> CamposInfAdic[] = {
    Campo<&TInfAdic::infAdFisco>(u"infAdFisco", tcStr),
    Campo<&TInfAdic::infCpl>(u"infCpl", tcStr),
};

// One item per procRef found inside infAdic.
constexpr TCampoXml<TprocRefCollectionItem> CamposProcRef[] = {
    Campo<&TprocRefCollectionItem::nProc>(u"nProc", tcStr),
    Codigo<&TprocRefCollectionItem::indProc, TextoParaIndicadorProcesso>(u"indProc"),
};

// The member UFembarq is filled from the element UFEmbarq.
constexpr TCampoXml<TExporta> CamposExporta[] = {
    Campo<&TExporta::UFembarq>(u"UFEmbarq", tcStr),
    Campo<&TExporta::xLocEmbarq>(u"xLocEmbarq", tcStr),
    Campo<&TExporta::UFSaidaPais>(u"UFSaidaPais", tcStr),
    Campo<&TExporta::xLocExporta>(u"xLocExporta", tcStr),
    Campo<&TExporta::xLocDespacho>(u"xLocDespacho", tcStr),
};

// Read only when compra exists.
constexpr TCampoXml<TCompra> CamposCompra[] = {
    Campo<&TCompra::xNEmp>(u"xNEmp", tcStr),
    Campo<&TCompra::xPed>(u"xPed", tcStr),
    Campo<&TCompra::xCont>(u"xCont", tcStr),
};

// The totals take up to ten decimals into doubles. forDia and deduc are the repeated groups
// LerCana reads after this table.
constexpr TCampoXml<TCana> CamposCana[] = {
    Campo<&TCana::safra>(u"safra", tcStr),
    Campo<&TCana::ref>(u"ref", tcStr),
    Campo<&TCana::qTotMes>(u"qTotMes", tcDe10),
    Campo<&TCana::qTotAnt>(u"qTotAnt", tcDe10),
    Campo<&TCana::qTotGer>(u"qTotGer", tcDe10),
    Campo<&TCana::vFor>(u"vFor", tcDe2),
    Campo<&TCana::vTotDed>(u"vTotDed", tcDe2),
    Campo<&TCana::vLiqFor>(u"vLiqFor", tcDe2),
};

// One item per deduc found inside cana.
constexpr TCampoXml<TDeducCollectionItem> CamposDeduc[] = {
    Campo<&TDeducCollectionItem::xDed>(u"xDed", tcStr),
    Campo<&TDeducCollectionItem::vDed>(u"vDed", tcDe2),
};

// Read only when infRespTec exists.
constexpr TCampoXml<TinfRespTec> CamposInfRespTec[] = {
    Campo<&TinfRespTec::CNPJ>(u"CNPJ", tcStr),
    Campo<&TinfRespTec::xContato>(u"xContato", tcStr),
    Campo<&TinfRespTec::email>(u"email", tcStr),
    Campo<&TinfRespTec::fone>(u"fone", tcStr),
    Campo<&TinfRespTec::idCSRT>(u"idCSRT", tcInt),
    Campo<&TinfRespTec::hashCSRT>(u"hashCSRT", tcStr),
};

// Read from infProt, which LerProtocolo selects inside protNFe.
constexpr TCampoXml<TProcNFe> CamposProtNFe[] = {
    Codigo<&TProcNFe::tpAmb, TextoParaTipoAmbiente>(u"tpAmb"),
    Campo<&TProcNFe::verAplic>(u"verAplic", tcStr),
    Campo<&TProcNFe::chNFe>(u"chNFe", tcStr),
    Campo<&TProcNFe::dhRecbto>(u"dhRecbto", tcDatHor),
    Campo<&TProcNFe::nProt>(u"nProt", tcStr),
    Campo<&TProcNFe::digVal>(u"digVal", tcStr),
    Campo<&TProcNFe::cStat>(u"cStat", tcInt),
    Campo<&TProcNFe::xMotivo>(u"xMotivo", tcStr),
    Campo<&TProcNFe::cMsg>(u"cMsg", tcInt),
    Campo<&TProcNFe::xMsg>(u"xMsg", tcStr),
};

// ---------------------------------------------------------------------------
// Items and product details

constexpr TCampoXml<TProd> CamposProd[] = {
    Campo<&TProd::cProd>(u"cProd", tcStr),
    Campo<&TProd::cEAN>(u"cEAN", tcStr),
    Campo<&TProd::xProd>(u"xProd", tcStr),
    Campo<&TProd::NCM>(u"NCM", tcStr),
    Campo<&TProd::CEST>(u"CEST", tcStr),
    Codigo<&TProd::indEscala, TextoParaIndEscala>(u"indEscala", tcStr, fvDesde4),
    Campo<&TProd::CNPJFab>(u"CNPJFab", tcStr, fvDesde4),
    Campo<&TProd::cBenef>(u"cBenef", tcStr, fvDesde4),
    Campo<&TProd::EXTIPI>(u"EXTIPI", tcStr),
    Campo<&TProd::CFOP>(u"CFOP", tcEsp),
    Campo<&TProd::uCom>(u"uCom", tcStr),
    Campo<&TProd::qCom>(u"qCom", tcDe4),
    Campo<&TProd::vUnCom>(u"vUnCom", tcDe10),
    Campo<&TProd::vProd>(u"vProd", tcDe2),
    Campo<&TProd::cEANTrib>(u"cEANTrib", tcStr),
    Campo<&TProd::uTrib>(u"uTrib", tcStr),
    Campo<&TProd::qTrib>(u"qTrib", tcDe4),
    Campo<&TProd::vUnTrib>(u"vUnTrib", tcDe10),
    Campo<&TProd::vFrete>(u"vFrete", tcDe2),
    Campo<&TProd::vSeg>(u"vSeg", tcDe2),
    Campo<&TProd::vDesc>(u"vDesc", tcDe2),
    Campo<&TProd::vOutro>(u"vOutro", tcDe2),
    Codigo<&TProd::IndTot, TextoParaIndicadorTotal>(u"indTot", tcDe2),
    Campo<&TProd::xPed>(u"xPed", tcStr),
    Campo<&TProd::nItemPed>(u"nItemPed", tcStr),
    Campo<&TProd::nRECOPI>(u"nRECOPI", tcStr),
    Campo<&TProd::nFCI>(u"nFCI", tcStr),
};

// One item per NVE element at the product level.
constexpr TCampoXml<TNVECollectionItem> CamposNVE[] = {
    Campo<&TNVECollectionItem::NVE>(u"NVE", tcStr),
};

// Read for each DI. Its CNPJ row goes through the CNPJ-or-CPF lookup, and both codes are read as
// integers before conversion.
constexpr TCampoXml<TDICollectionItem> CamposDI[] = {
    Campo<&TDICollectionItem::nDi>(u"nDI", tcStr),
    Campo<&TDICollectionItem::dDi>(u"dDI", tcDat),
    Campo<&TDICollectionItem::xLocDesemb>(u"xLocDesemb", tcStr),
    Campo<&TDICollectionItem::UFDesemb>(u"UFDesemb", tcStr),
    Campo<&TDICollectionItem::dDesemb>(u"dDesemb", tcDat),
    Codigo<&TDICollectionItem::tpViaTransp, TextoParaTipoViaTransp>(u"tpViaTransp", tcInt),
    Campo<&TDICollectionItem::vAFRMM>(u"vAFRMM", tcDe2),
    Codigo<&TDICollectionItem::tpIntermedio, TextoParaTipoIntermedio>(u"tpIntermedio", tcInt),
    Campo<&TDICollectionItem::CNPJ>(TagCNPJCPF, tcStr),
    Campo<&TDICollectionItem::UFTerceiro>(u"UFTerceiro", tcStr),
    Campo<&TDICollectionItem::cExportador>(u"cExportador", tcStr),
};

// The member nSeqAdi is filled from the element nSeqAdic.
constexpr TCampoXml<TAdiCollectionItem> CamposAdi[] = {
    Campo<&TAdiCollectionItem::nAdicao>(u"nAdicao", tcInt),
    Campo<&TAdiCollectionItem::nSeqAdi>(u"nSeqAdic", tcInt),
    Campo<&TAdiCollectionItem::cFabricante>(u"cFabricante", tcStr),
    Campo<&TAdiCollectionItem::vDescDI>(u"vDescDI", tcDe2),
    Campo<&TAdiCollectionItem::nDraw>(u"nDraw", tcStr),
};

// detExport's own nDraw. CamposExportInd then adds the exportInd fields to the same item.
constexpr TCampoXml<TdetExportCollectionItem> CamposDetExport[] = {
    Campo<&TdetExportCollectionItem::nDraw>(u"nDraw", tcStr),
};

// Read after LerProduto selects exportInd inside the current detExport.
constexpr TCampoXml<TdetExportCollectionItem> CamposExportInd[] = {
    Campo<&TdetExportCollectionItem::nRE>(u"nRE", tcStr),
    Campo<&TdetExportCollectionItem::chNFe>(u"chNFe", tcStr),
    Campo<&TdetExportCollectionItem::qExport>(u"qExport", tcDe4),
};

// One item per rastro. The batch quantity takes three decimals.
constexpr TCampoXml<TRastroCollectionItem> CamposRastro[] = {
    Campo<&TRastroCollectionItem::nLote>(u"nLote", tcStr),
    Campo<&TRastroCollectionItem::qLote>(u"qLote", tcDe3),
    Campo<&TRastroCollectionItem::dFab>(u"dFab", tcDat),
    Campo<&TRastroCollectionItem::dVal>(u"dVal", tcDat),
    Campo<&TRastroCollectionItem::cAgreg>(u"cAgreg", tcStr),
};

// The tags tpOp and cilin differ in case from the members tpOP and Cilin.
constexpr TCampoXml<TveicProd> CamposVeicProd[] = {
    Codigo<&TveicProd::tpOP, TextoParaTipoOperacao>(u"tpOp"),
    Campo<&TveicProd::chassi>(u"chassi", tcStr),
    Campo<&TveicProd::cCor>(u"cCor", tcStr),
    Campo<&TveicProd::xCor>(u"xCor", tcStr),
    Campo<&TveicProd::pot>(u"pot", tcStr),
    Campo<&TveicProd::Cilin>(u"cilin", tcStr),
    Campo<&TveicProd::pesoL>(u"pesoL", tcStr),
    Campo<&TveicProd::pesoB>(u"pesoB", tcStr),
    Campo<&TveicProd::nSerie>(u"nSerie", tcStr),
    Campo<&TveicProd::tpComb>(u"tpComb", tcStr),
    Campo<&TveicProd::nMotor>(u"nMotor", tcStr),
    Campo<&TveicProd::CMT>(u"CMT", tcStr),
    Campo<&TveicProd::dist>(u"dist", tcStr),
    Campo<&TveicProd::anoMod>(u"anoMod", tcInt),
    Campo<&TveicProd::anoFab>(u"anoFab", tcInt),
    Campo<&TveicProd::tpPint>(u"tpPint", tcStr),
    Campo<&TveicProd::tpVeic>(u"tpVeic", tcInt),
    Campo<&TveicProd::espVeic>(u"espVeic", tcInt),
    Campo<&TveicProd::VIN>(u"VIN", tcStr),
    Codigo<&TveicProd::condVeic, TextoParaCondicaoVeiculo>(u"condVeic"),
    Campo<&TveicProd::cMod>(u"cMod", tcStr),
    Campo<&TveicProd::cCorDENATRAN>(u"cCorDENATRAN", tcStr),
    Campo<&TveicProd::lota>(u"lota", tcInt),
    Campo<&TveicProd::tpRest>(u"tpRest", tcInt),
};

// One item per med found at the product level.
constexpr TCampoXml<TmedCollectionItem> CamposMed[] = {
    Campo<&TmedCollectionItem::cProdANVISA>(u"cProdANVISA", tcStr),
    Campo<&TmedCollectionItem::xMotivoIsencao>(u"xMotivoIsencao", tcStr),
    Campo<&TmedCollectionItem::nLote>(u"nLote", tcStr),
    Campo<&TmedCollectionItem::qLote>(u"qLote", tcDe3),
    Campo<&TmedCollectionItem::dFab>(u"dFab", tcDat),
    Campo<&TmedCollectionItem::dVal>(u"dVal", tcDat),
    Campo<&TmedCollectionItem::vPMC>(u"vPMC", tcDe2),
};

// One item per arma found at the product level.
constexpr TCampoXml<TarmaCollectionItem> CamposArma[] = {
    Codigo<&TarmaCollectionItem::tpArma, TextoParaTipoArma>(u"tpArma"),
    Campo<&TarmaCollectionItem::nSerie>(u"nSerie", tcStr),
    Campo<&TarmaCollectionItem::nCano>(u"nCano", tcStr),
    Campo<&TarmaCollectionItem::descr>(u"descr", tcStr),
};

// Read at the comb level. LerProduto then selects each subgroup in turn.
constexpr TCampoXml<TComb> CamposComb[] = {
    Campo<&TComb::cProdANP>(u"cProdANP", tcInt),
    Campo<&TComb::pMixGN>(u"pMixGN", tcDe4),
    Campo<&TComb::descANP>(u"descANP", tcStr),
    Campo<&TComb::pGLP>(u"pGLP", tcDe4),
    Campo<&TComb::pGNn>(u"pGNn", tcDe4),
    Campo<&TComb::pGNi>(u"pGNi", tcDe4),
    Campo<&TComb::vPart>(u"vPart", tcDe2),
    Campo<&TComb::CODIF>(u"CODIF", tcEsp),
    Campo<&TComb::qTemp>(u"qTemp", tcDe4),
    Campo<&TComb::UFcons>(u"UFCons", tcStr),
};

// Read only when comb has a CIDE subgroup.
constexpr TCampoXml<TCIDE> CamposCIDE[] = {
    Campo<&TCIDE::qBCProd>(u"qBCProd", tcDe4),
    Campo<&TCIDE::vAliqProd>(u"vAliqProd", tcDe4),
    Campo<&TCIDE::vCIDE>(u"vCIDE", tcDe2),
};

// Read only when comb has an encerrante subgroup.
constexpr TCampoXml<Tencerrante> CamposEncerrante[] = {
    Campo<&Tencerrante::nBico>(u"nBico", tcInt),
    Campo<&Tencerrante::nBomba>(u"nBomba", tcInt),
    Campo<&Tencerrante::nTanque>(u"nTanque", tcInt),
    Campo<&Tencerrante::vEncIni>(u"vEncIni", tcDe3),
    Campo<&Tencerrante::vEncFin>(u"vEncFin", tcDe3),
};

// Read only when comb has an ICMSComb subgroup.
constexpr TCampoXml<TICMSComb> CamposICMSComb[] = {
    Campo<&TICMSComb::vBCICMS>(u"vBCICMS", tcDe2),
    Campo<&TICMSComb::vICMS>(u"vICMS", tcDe2),
    Campo<&TICMSComb::vBCICMSST>(u"vBCICMSST", tcDe2),
    Campo<&TICMSComb::vICMSST>(u"vICMSST", tcDe2),
};

// Read only when comb has an ICMSInter subgroup.
constexpr TCampoXml<TICMSInter> CamposICMSInter[] = {
    Campo<&TICMSInter::vBCICMSSTDest>(u"vBCICMSSTDest", tcDe2),
    Campo<&TICMSInter::vICMSSTDest>(u"vICMSSTDest", tcDe2),
};

// Read only when comb has an ICMSCons subgroup.
constexpr TCampoXml<TICMSCons> CamposICMSCons[] = {
    Campo<&TICMSCons::vBCICMSSTCons>(u"vBCICMSSTCons", tcDe2),
    Campo<&TICMSCons::vICMSSTCons>(u"vICMSSTCons", tcDe2),
    Campo<&TICMSCons::UFcons>(u"UFCons", tcStr),
};

// ---------------------------------------------------------------------------
// Item taxes

constexpr TCampoXml<TICMS> CamposICMS[] = {
    Codigo<&TICMS::orig, TextoParaOrigemMercadoria>(u"orig"),
    Codigo<&TICMS::CST, TextoParaCSTIcms>(u"CST"),
    Codigo<&TICMS::CSOSN, TextoParaCSOSNIcms>(u"CSOSN", tcInt),
    Codigo<&TICMS::modBC, TextoParaDeterminacaoBaseIcms>(u"modBC"),
    Campo<&TICMS::pRedBC>(u"pRedBC", tcDe2),
    Campo<&TICMS::vBC>(u"vBC", tcDe2),
    Campo<&TICMS::pICMS>(u"pICMS", tcDe2),
    Campo<&TICMS::vICMSOp>(u"vICMSOp", tcDe2),
    Campo<&TICMS::pDif>(u"pDif", tcDe4),
    Campo<&TICMS::vICMSDif>(u"vICMSDif", tcDe2),
    Campo<&TICMS::vICMS>(u"vICMS", tcDe2),
    Campo<&TICMS::vBCFCP>(u"vBCFCP", tcDe2),
    Campo<&TICMS::pFCP>(u"pFCP", tcDe4),
    Campo<&TICMS::vFCP>(u"vFCP", tcDe2),
    Codigo<&TICMS::modBCST, TextoParaDeterminacaoBaseIcmsST>(u"modBCST"),
    Campo<&TICMS::pMVAST>(u"pMVAST", tcDe2),
    Campo<&TICMS::pRedBCST>(u"pRedBCST", tcDe2),
    Campo<&TICMS::vBCST>(u"vBCST", tcDe2),
    Campo<&TICMS::pICMSST>(u"pICMSST", tcDe2),
    Campo<&TICMS::vICMSST>(u"vICMSST", tcDe2),
    Campo<&TICMS::vBCFCPST>(u"vBCFCPST", tcDe2),
    Campo<&TICMS::pFCPST>(u"pFCPST", tcDe4),
    Campo<&TICMS::vFCPST>(u"vFCPST", tcDe2),
    Campo<&TICMS::UFST>(u"UFST", tcStr),
    Campo<&TICMS::pBCOp>(u"pBCOp", tcDe2),
    Campo<&TICMS::vBCSTRet>(u"vBCSTRet", tcDe2),
    Campo<&TICMS::vICMSSTRet>(u"vICMSSTRet", tcDe2),
    Campo<&TICMS::vICMSDeson>(u"vICMSDeson", tcDe2),
    Campo<&TICMS::vBCFCPSTRet>(u"vBCFCPSTRet", tcDe2),
    Campo<&TICMS::pFCPSTRet>(u"pFCPSTRet", tcDe4),
    Campo<&TICMS::vFCPSTRet>(u"vFCPSTRet", tcDe2),
    Campo<&TICMS::pST>(u"pST", tcDe4),
    Codigo<&TICMS::motDesICMS, TextoParaMotivoDesoneracaoICMS>(u"motDesICMS"),
    Campo<&TICMS::pCredSN>(u"pCredSN", tcDe2),
    Campo<&TICMS::vCredICMSSN>(u"vCredICMSSN", tcDe2),
    Campo<&TICMS::vBCSTDest>(u"vBCSTDest", tcDe2),
    Campo<&TICMS::vICMSSTDest>(u"vICMSSTDest", tcDe2),
    Campo<&TICMS::pRedBCEfet>(u"pRedBCEfet", tcDe4),
    Campo<&TICMS::vBCEfet>(u"vBCEfet", tcDe2),
    Campo<&TICMS::pICMSEfet>(u"pICMSEfet", tcDe4),
    Campo<&TICMS::vICMSEfet>(u"vICMSEfet", tcDe2),
    Campo<&TICMS::vICMSSubstituto>(u"vICMSSubstituto", tcDe2),
};

// Read only when the item's imposto has ICMSUFDest.
constexpr TCampoXml<TICMSUFDest> CamposICMSUFDest[] = {
    Campo<&TICMSUFDest::vBCUFDest>(u"vBCUFDest", tcDe2),
    Campo<&TICMSUFDest::vBCFCPUFDest>(u"vBCFCPUFDest", tcDe2),
    Campo<&TICMSUFDest::pFCPUFDest>(u"pFCPUFDest", tcDe2),
    Campo<&TICMSUFDest::pICMSUFDest>(u"pICMSUFDest", tcDe2),
    Campo<&TICMSUFDest::pICMSInter>(u"pICMSInter", tcDe2),
    Campo<&TICMSUFDest::pICMSInterPart>(u"pICMSInterPart", tcDe2),
    Campo<&TICMSUFDest::vFCPUFDest>(u"vFCPUFDest", tcDe2),
    Campo<&TICMSUFDest::vICMSUFDest>(u"vICMSUFDest", tcDe2),
    Campo<&TICMSUFDest::vICMSUFRemet>(u"vICMSUFRemet", tcDe2),
};

// The IPI group's own elements. CST comes from IPITrib or IPINT.
constexpr TCampoXml<TIPI> CamposIPI[] = {
    Campo<&TIPI::clEnq>(u"clEnq", tcStr),
    Campo<&TIPI::CNPJProd>(u"CNPJProd", tcStr),
    Campo<&TIPI::cSelo>(u"cSelo", tcStr),
    Campo<&TIPI::qSelo>(u"qSelo", tcInt),
    Campo<&TIPI::cEnq>(u"cEnq", tcStr),
};

// Read only when IPITrib exists, and it overwrites the CST that LerImpostos set from tpNF.
constexpr TCampoXml<TIPI> CamposIPITrib[] = {
    Codigo<&TIPI::CST, TextoParaCstIpi>(u"CST"),
    Campo<&TIPI::vBC>(u"vBC", tcDe2),
    Campo<&TIPI::qUnid>(u"qUnid", tcDe4),
    Campo<&TIPI::vUnid>(u"vUnid", tcDe4),
    Campo<&TIPI::pIPI>(u"pIPI", tcDe2),
    Campo<&TIPI::vIPI>(u"vIPI", tcDe2),
};

// IPINT carries only the situation code.
constexpr TCampoXml<TIPI> CamposIPINT[] = {
    Codigo<&TIPI::CST, TextoParaCstIpi>(u"CST"),
};

// The member vBc is filled from the element vBC.
constexpr TCampoXml<TII> CamposII[] = {
    Campo<&TII::vBc>(u"vBC", tcDe2),
    Campo<&TII::vDespAdu>(u"vDespAdu", tcDe2),
    Campo<&TII::vII>(u"vII", tcDe2),
    Campo<&TII::vIOF>(u"vIOF", tcDe2),
};

// Read only when the item has a PIS group.
constexpr TCampoXml<TPIS> CamposPIS[] = {
    Codigo<&TPIS::CST, TextoParaCstPis>(u"CST"),
    Campo<&TPIS::vBC>(u"vBC", tcDe2),
    Campo<&TPIS::pPIS>(u"pPIS", tcDe2),
    Campo<&TPIS::vPIS>(u"vPIS", tcDe2),
    Campo<&TPIS::qBCProd>(u"qBCProd", tcDe4),
    Campo<&TPIS::vAliqProd>(u"vAliqProd", tcDe4),
};

// Read only when the item has a PISST group.
constexpr TCampoXml<TPISST> CamposPISST[] = {
    Campo<&TPISST::vBc>(u"vBC", tcDe2),
    Campo<&TPISST::pPis>(u"pPIS", tcDe2),
    Campo<&TPISST::qBCProd>(u"qBCProd", tcDe4),
    Campo<&TPISST::vAliqProd>(u"vAliqProd", tcDe4),
    Campo<&TPISST::vPIS>(u"vPIS", tcDe2),
};

// Read only when the item has a COFINS group.
constexpr TCampoXml<TCOFINS> CamposCOFINS[] = {
    Codigo<&TCOFINS::CST, TextoParaCstCofins>(u"CST"),
    Campo<&TCOFINS::vBC>(u"vBC", tcDe2),
    Campo<&TCOFINS::pCOFINS>(u"pCOFINS", tcDe2),
    Campo<&TCOFINS::qBCProd>(u"qBCProd", tcDe4),
    Campo<&TCOFINS::vAliqProd>(u"vAliqProd", tcDe4),
    Campo<&TCOFINS::vCOFINS>(u"vCOFINS", tcDe2),
};

// Read only when the item has a COFINSST group.
constexpr TCampoXml<TCOFINSST> CamposCOFINSST[] = {
    Campo<&TCOFINSST::vBC>(u"vBC", tcDe2),
    Campo<&TCOFINSST::pCOFINS>(u"pCOFINS", tcDe2),
    Campo<&TCOFINSST::qBCProd>(u"qBCProd", tcDe4),
    Campo<&TCOFINSST::vAliqProd>(u"vAliqProd", tcDe4),
    Campo<&TCOFINSST::vCOFINS>(u"vCOFINS", tcDe2),
};

// Read only when the item has an ISSQN group.
constexpr TCampoXml<TISSQN> CamposISSQN[] = {
    Campo<&TISSQN::vBC>(u"vBC", tcDe2),
    Campo<&TISSQN::vAliq>(u"vAliq", tcDe2),
    Campo<&TISSQN::vISSQN>(u"vISSQN", tcDe2),
    Campo<&TISSQN::cMunFG>(u"cMunFG", tcInt),
    Campo<&TISSQN::cListServ>(u"cListServ", tcStr),
    Codigo<&TISSQN::cSitTrib, TextoParaISSQNcSitTrib>(u"cSitTrib"),
    Campo<&TISSQN::vDeducao>(u"vDeducao", tcDe2),
    Campo<&TISSQN::vOutro>(u"vOutro", tcDe2),
    Campo<&TISSQN::vDescIncond>(u"vDescIncond", tcDe2),
    Campo<&TISSQN::vDescCond>(u"vDescCond", tcDe2),
    Campo<&TISSQN::vISSRet>(u"vISSRet", tcDe2),
    Codigo<&TISSQN::indISS, TextoParaIndISS>(u"indISS"),
    Campo<&TISSQN::cServico>(u"cServico", tcStr),
    Campo<&TISSQN::cMun>(u"cMun", tcInt),
    Campo<&TISSQN::cPais>(u"cPais", tcInt),
    Campo<&TISSQN::nProcesso>(u"nProcesso", tcStr),
    Codigo<&TISSQN::indIncentivo, TextoParaIndIncentivo>(u"indIncentivo"),
};

// ---------------------------------------------------------------------------

const QString MarcaItem = QStringLiteral("<det nItem=");

// A whole number as the platform's strict conversion reads it (leading blanks, an
// optional sign, digits); anything else raises.
int InteiroEstrito(const QString& texto)
{
    qsizetype i = 0;
    // Only spaces are skipped before the number, not tabs or line breaks.
    while (i < texto.size() && texto[i] == u' ')
        ++i;
    // The position where digits must begin, after an optional sign.
    const qsizetype digitos = i < texto.size() && (texto[i] == u'-' || texto[i] == u'+') ? i + 1 : i;
    // At least one character must follow the sign, so "", "  " and "-" all raise, as does "12 "
    // with a trailing space.
    bool ok = digitos < texto.size();
    for (qsizetype k = digitos; ok && k < texto.size(); ++k)
        ok = texto[k] >= u'0' && texto[k] <= u'9';
    // mid(i) keeps the sign: " -12" reads as -12. toInt also sets ok to false for values outside
    // int's range, so "99999999999" raises too.
    const int valor = ok ? texto.mid(i).toInt(&ok, 10) : 0;
    if (!ok)
        throw EConvertError(TextoParaNativo(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto)));
    return valor;
}

// Every carriage-return and line-feed pair removed, in one pass.
void RemoverCRLF(QString& texto)
{
    // The early return leaves a text without pairs untouched.
    const qsizetype primeiro = texto.indexOf(QStringLiteral("\r\n"));
    if (primeiro < 0)
        return;
    // data() gives this string a buffer of its own before the characters are moved.
    QChar* d = texto.data();
    const qsizetype n = texto.size();
    qsizetype o = primeiro;
    // Compacts in place, with o trailing i. A lone '\r' or '\n' stays, so "a\r\nb\rc" becomes
    // "ab\rc".
    for (qsizetype i = primeiro; i < n; ++i) {
        if (d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n') {
            ++i;
            continue;
        }
        d[o++] = d[i];
    }
    texto.truncate(o);
}

// The ">" that ends the tag whose "<" is at inicio, quoted attribute values skipped whole;
// the text's size when there is none.
qsizetype FimDaMarca(QStringView texto, qsizetype inicio)
{
    // While this holds a quote character, a '>' does not end the tag: <det a="x>y"> ends at its
    // last '>'.
    char16_t aspas = 0;
    for (qsizetype j = inicio + 1; j < texto.size(); ++j) {
        const char16_t c = texto[j].unicode();
        if (aspas) {
            if (c == aspas)
                aspas = 0;
        } else if (c == u'"' || c == u'\'') {
            aspas = c;
        } else if (c == u'>') {
            return j;
        }
    }
    // A tag with no '>' answers the size, which callers take as the end of the text.
    return texto.size();
}

// A half-open range [Inicio, Fim) of one item, in block positions.
struct TTrechoItem {
    qsizetype Inicio;
    qsizetype Fim;
};

// The items where the layout puts them: the "<det nItem=" elements that are children of the
// element whose content the block is (infNFe), each from its start tag through the end tag
// that closes it. A det inside any other element is no item of the invoice: it is passed
// over with the element that holds it, however many there are.
std::vector<TTrechoItem> ItensDoBloco(QStringView bloco)
{
    std::vector<TTrechoItem> itens;
    // Depth relative to the block: 0 means the next tag is a direct child of infNFe.
    int profundidade = 0;
    // Start of the item opened at depth 0, or -1 when no item is open.
    qsizetype aberto = -1;
    // Only '<' positions are visited. Text between tags is passed over.
    for (qsizetype i = ProximoCaractere(bloco, u'<', 0); i >= 0; i = ProximoCaractere(bloco, u'<', i + 1)) {
        const QStringView resto = bloco.sliced(i);
        if (resto.startsWith(u"<![CDATA[")) {
            // A CDATA section may hold '<' and is jumped over whole. i + 9 starts the search past
            // the 9 characters of "<![CDATA[".
            const qsizetype f = ProximoTexto(bloco, u"]]>", i + 9);
            // An unterminated CDATA ends the scan, keeping the items already found.
            if (f < 0)
                break;
            // Lands on the closing '>', so the next search starts just after it.
            i = f + 2;
        } else if (resto.startsWith(u"<!") || resto.startsWith(u"<?")) {
            // Comments, declarations and processing instructions change no depth.
            i = FimDaMarca(bloco, i);
        } else if (resto.startsWith(u"</")) {
            i = FimDaMarca(bloco, i);
            // Each end tag closes one level. Going below zero means the block's own parent has
            // closed.
            if (--profundidade < 0)
                break;  // the end of infNFe
            // An item opened at depth 0 ends when depth comes back to 0. Its range runs through
            // the closing '>' (i + 1), capped at the block's size.
            if (profundidade == 0 && aberto >= 0) {
                itens.push_back({aberto, std::min(i + 1, bloco.size())});
                aberto = -1;
            }
        } else {
            const qsizetype fim = FimDaMarca(bloco, i);
            // A self-closing tag adds no depth. fim < size guards the check for a tag with no '>'.
            const bool vazio = fim < bloco.size() && bloco[fim - 1] == u'/';
            // The start must match "<det nItem=" exactly, so a det with another attribute first,
            // or with spaces around '=', is not taken as an item here.
            if (profundidade == 0 && resto.startsWith(MarcaItem)) {
                // A self-closing item is complete at once, up to and including its '>'.
                if (vazio)
                    itens.push_back({i, fim + 1});
                else
                    aberto = i;
            }
            if (!vazio)
                ++profundidade;
            // Continues from the tag's '>', so text inside attribute values is never scanned for
            // '<'.
            i = fim;
        }
    }
    return itens;
}

// The daily cane quantity kept exactly at the model's four places. The layout allows ten
// decimals; a value that four places cannot hold is refused rather than rounded
// silently. A text that is no plain decimal number reads as 0, as every decimal field.
Currency QuantidadeDiaria(const QString& texto, int dia)
{
    const QString t = Trim(texto);
    // An empty or all-blank quantity is zero.
    if (t.isEmpty())
        return Currency();
    qsizetype i = 0;
    bool negativo = false;
    // The sign is noted and applied at the end to the raw value.
    if (t[0] == u'-' || t[0] == u'+') {
        negativo = t[0] == u'-';
        ++i;
    }
    // The last "," or "." is the decimal mark, earlier ones group thousands.
    const qsizetype marca = std::max(t.lastIndexOf(u','), t.lastIndexOf(u'.'));
    QString inteiros;
    QString decimais;
    for (qsizetype k = i; k < t.size(); ++k) {
        const QChar c = t[k];
        // Only ASCII digits count, and digits after the last mark are decimals: "1.234,5678" gives
        // integers "1234" and decimals "5678".
        if (c.isDigit() && c.unicode() < 128)
            (marca >= 0 && k > marca ? decimais : inteiros).append(c);
        else if ((c == u',' || c == u'.') && k <= marca)
            continue;
        else
            return Currency(TextoParaNumeroDef(t, 0));
    }
    // A text of only a sign or separators, like "-" or ",", takes the same fallback.
    if (inteiros.isEmpty() && decimais.isEmpty())
        return Currency(TextoParaNumeroDef(t, 0));
    // Leading zeros are dropped so the limit counts significant digits: "000123" becomes "123".
    while (inteiros.size() > 1 && inteiros.startsWith(u'0'))
        inteiros.remove(0, 1);
    // Every digit past the fourth decimal must be zero: "1,23450" passes, while "1,23451" raises.
    const bool casasDemais = std::any_of(decimais.cbegin() + std::min<qsizetype>(4, decimais.size()), decimais.cend(),
                                         [](QChar c) { return c != u'0'; });
    // More than 14 integer digits also raises, which keeps the raw value at four places within 64
    // bits.
    if (casasDemais || inteiros.size() > 14)
        throw EConvertError(TextoParaNativo(
            QStringLiteral("Quantidade do dia %1 de fornecimento de cana (forDia/qtde) não cabe em 4 casas decimais: %2")
                .arg(dia)
                .arg(t)));
    // Pads the decimals to exactly four digits: "2,5" gives 2 * Scale + 5000, which is 2.5000.
    decimais = decimais.left(4).leftJustified(4, u'0');
    const int64_t raw = (inteiros.isEmpty() ? 0 : inteiros.toLongLong()) * Currency::Scale + decimais.toLongLong();
    // "-0" gives 0, since the negated raw is still zero.
    return Currency::FromRaw(negativo ? -raw : raw);
}

}  // namespace

// ---------------------------------------------------------------------------

bool TNFeR::Achou(int nivel, const QString& tag, int item)
{
    // An empty extraction means the occurrence is absent. Loops call this with item 1, 2 and so on
    // until it answers false, so repeated groups are read in document order.
    return !Leitor.rExtrai(nivel, tag, QString(), item).isEmpty();
}

bool TNFeR::LerXml()
{
    // The text as a parser reads it (no comments or processing instructions): the one
    // document a signature check covers. A text holding two invoices is refused, since
    // the fields of one could otherwise be read as those of the other.
    const QString documento = Leitor.Documento();
    if (Leitor.ContarElementos(QStringLiteral("infNFe")) > 1)
        throw Exception(TextoParaNativo(
            QStringLiteral("O XML contém mais de um grupo infNFe: somente uma NF-e pode ser lida por vez")));
    if (Leitor.ContarElementos(QStringLiteral("NFe")) > 1)
        throw Exception(TextoParaNativo(
            QStringLiteral("O XML contém mais de um elemento NFe: somente uma NF-e pode ser lida por vez")));

    // Counted before the items are read; checked once the rest has been read.
    const qsizetype elementosDet = Leitor.ContarElementos(QStringLiteral("det"), true);

    // The current group is reset to the whole text before the attributes of infNFe are read.
    Leitor.Grupo = Leitor.Arquivo;
    // The document's quote kind is taken from how versao is written. NumeroDoItem and the det
    // selectors are built with it.
    FAspas = documento.contains(QStringLiteral("versao=\"")) ? QChar(u'"') : QChar(u'\'');

    NFe->infNFe.ID = Leitor.rAtributo(QStringLiteral("Id="), QStringLiteral("infNFe"));
    // An absent Id, or one without any digit, raises.
    if (ApenasDigitos(NFe->infNFe.ID).isEmpty())
        throw Exception(TextoParaNativo(QStringLiteral("Não encontrei o atributo: Id")));

    const QString versao = Leitor.rAtributo(QStringLiteral("versao="), QStringLiteral("infNFe"));
    // -1 as the default marks a versao that is not a number, so a versao of "-1" is refused the
    // same way.
    if (TextoParaNumeroDef(versao, -1) == -1)
        throw Exception(TextoParaNativo(QStringLiteral("Não encontrei o atributo: versao")));
    NFe->infNFe.SetVersao(TextoParaNumero(versao));
    // The version every field row's range is checked against. A stored 0 comes back as 2 here.
    FVersao = NFe->infNFe.Versao();

    LerIde();
    LerEmitente();
    if (Achou(1, QStringLiteral("avulsa")))
        LerCampos(Leitor, FVersao, NFe->Avulsa, CamposAvulsa);
    LerDestinatario();
    if (Achou(1, QStringLiteral("retirada")))
        LerCampos(Leitor, FVersao, NFe->Retirada, CamposLocal);
    if (Achou(1, QStringLiteral("entrega")))
        LerCampos(Leitor, FVersao, NFe->Entrega, CamposLocal);

    // Emptied first, so reading into a used document does not append to it.
    NFe->autXML.Clear();
    for (int k = 1; Achou(1, QStringLiteral("autXML"), k); ++k)
        LerCampos(Leitor, FVersao, *NFe->autXML.New(), CamposAutXML);

    // Items are read before the totals. LerItens puts the whole text back in Leitor.Arquivo when
    // it is done.
    LerItens();

    LerTotal();
    LerTransporte();
    LerCobranca();
    LerPagamentos();
    if (Achou(1, QStringLiteral("infIntermed")))
        LerCampos(Leitor, FVersao, NFe->infIntermed, CamposInfIntermed);
    LerInfAdic();
    if (Achou(1, QStringLiteral("exporta")))
        LerCampos(Leitor, FVersao, NFe->exporta, CamposExporta);
    if (Achou(1, QStringLiteral("compra")))
        LerCampos(Leitor, FVersao, NFe->compra, CamposCompra);
    LerCana();
    if (Achou(1, QStringLiteral("infRespTec")))
        LerCampos(Leitor, FVersao, NFe->infRespTec, CamposInfRespTec);
    // Also resets the current group to the whole text for the groups that follow.
    LerAssinatura();
    if (Achou(1, QStringLiteral("infNFeSupl"))) {
        QString qrCode = Leitor.rCampo(tcStr, QStringLiteral("qrCode")).toString();
        // Only the first opener and the first closer are cut: "<![CDATA[x]]>" gives "x".
        const qsizetype abre = qrCode.indexOf(QStringLiteral("<![CDATA["));
        if (abre >= 0)
            qrCode.remove(abre, 9);
        const qsizetype fecha = qrCode.indexOf(QStringLiteral("]]>"));
        if (fecha >= 0)
            qrCode.remove(fecha, 3);
        NFe->infNFeSupl.qrCode = qrCode;
        NFe->infNFeSupl.urlChave = Leitor.rCampo(tcStr, QStringLiteral("urlChave")).toString();
    }
    LerProtocolo();

    // An invoice whose items were not read must never pass for an invoice without items.
    if (NFe->Det.Count() < elementosDet)
        throw Exception(TextoParaNativo(
            QStringLiteral("Itens do documento não lidos: %1 elemento(s) det e %2 item(ns) lido(s)")
                .arg(elementosDet)
                .arg(NFe->Det.Count())));
    // Every failure raises, so true is the only answer.
    return true;
}

void TNFeR::LerIde()
{
    // Without ide, Ide keeps what it held.
    if (!Achou(1, QStringLiteral("ide")))
        return;
    TIde& ide = NFe->Ide;
    LerCampos(Leitor, FVersao, ide, CamposIde);
    // -2 marks a numeric code that really is zero, so the key builder keeps it.
    if (ide.cNF == 0)
        ide.cNF = -2;

    // Emptied before reading, so entries from an earlier read are not kept.
    ide.NFref.Clear();
    for (int k = 1; Achou(2, QStringLiteral("NFref"), k); ++k) {
        TNFrefCollectionItem& ref = *ide.NFref.New();
        ref.refNFe = Leitor.rCampo(tcEsp, QStringLiteral("refNFe")).toString();
        // refNF is read only when its element has content that is not blank; refNFP follows the
        // same rule.
        if (!Trim(Leitor.rCampo(tcEsp, QStringLiteral("refNF")).toString()).isEmpty())
            LerCampos(Leitor, FVersao, ref.RefNF, CamposRefNF);
        if (!Trim(Leitor.rCampo(tcEsp, QStringLiteral("refNFP")).toString()).isEmpty())
            LerCampos(Leitor, FVersao, ref.RefNFP, CamposRefNFP);
        ref.refCTe = Leitor.rCampo(tcEsp, QStringLiteral("refCTe")).toString();
        // Read for every entry, with no presence check.
        LerCampos(Leitor, FVersao, ref.RefECF, CamposRefECF);
    }
}

void TNFeR::LerEmitente()
{
    if (Achou(1, QStringLiteral("emit")))
        LerCampos(Leitor, FVersao, NFe->Emit, CamposEmit);
    // emit is selected again before enderEmit is sought inside it, since LerCampos may have left
    // another group selected.
    if (Achou(1, QStringLiteral("emit")) && Achou(2, QStringLiteral("enderEmit"))) {
        TenderEmit& ender = NFe->Emit.EnderEmit;
        LerCampos(Leitor, FVersao, ender, CamposEndereco);
        // A zero or absent country becomes 1058 / "BRASIL", the same values TNFe's constructor
        // sets.
        if (ender.cPais == 0)
            ender.cPais = 1058;
        if (ender.xPais.isEmpty())
            ender.xPais = QStringLiteral("BRASIL");
    }
}

void TNFeR::LerDestinatario()
{
    if (!Achou(1, QStringLiteral("dest"))) {
        // Only indIEDest changes when dest is absent. The other Dest members keep their values.
        NFe->Dest.indIEDest = inNaoContribuinte;
        return;
    }
    LerCampos(Leitor, FVersao, NFe->Dest, CamposDest);
    if (Achou(1, QStringLiteral("dest")) && Achou(2, QStringLiteral("enderDest"))) {
        TenderDest& ender = NFe->Dest.EnderDest;
        LerCampos(Leitor, FVersao, ender, CamposEndereco);
        if (ender.cPais == 0)
            ender.cPais = 1058;
        if (ender.xPais.isEmpty())
            ender.xPais = QStringLiteral("BRASIL");
    }
}

int TNFeR::NumeroDoItem(QStringView item) const
{
    // Past `nItem=` and its quote, as many characters as the first quote of the
    // document's kind stands from the item's start, up to that quote.
    const qsizetype inicio = item.indexOf(u"nItem=") + 7;
    const qsizetype tamanho = item.indexOf(FAspas) + 1;
    // For <det nItem="3"> the start is 12 and the length 12, so the text taken is 3"><prod>... and
    // is cut at the quote below.
    QString numero = inicio <= item.size() ? item.mid(inicio, tamanho).toString() : QString();
    const qsizetype aspas = numero.indexOf(FAspas);
    // With no quote in that span, the number is empty, and InteiroEstrito refuses it.
    numero = aspas >= 0 ? numero.left(aspas) : QString();
    return InteiroEstrito(numero);
}

void TNFeR::LerItens()
{
    // Saved so the whole text is back in Arquivo once every item has been read.
    const QString original = Leitor.Arquivo;
    const QString documento = Leitor.Documento();

    // The items are the det children of infNFe before its "<total"; each is read on its own,
    // so equal field names of two items never mix.
    const qsizetype infNFe = ProximoTexto(documento, u"<infNFe", 0);
    // The content starts just after the '>' of the infNFe start tag.
    const qsizetype conteudo = infNFe < 0 ? -1 : FimDaMarca(documento, infNFe) + 1;
    const qsizetype total = conteudo < 0 ? -1 : ProximoTexto(documento, u"<total", conteudo);
    // With no infNFe, or no total after it, the block is empty and no item is read, so LerXml's
    // count check raises if the text has det elements.
    QStringView bloco = total >= 0 ? QStringView(documento).sliced(conteudo, total - conteudo) : QStringView();

    // Line breaks inside items are dropped before they are read: such a block is copied
    // without them and each item read as a small document of its own. A block without
    // them is read in place, out of the document's own index.
    QString semCRLF;
    // A block without CRLF pairs is read in place, with no copy.
    const bool emLugar = ProximoTexto(bloco, u"\r\n", 0) < 0;
    if (!emLugar) {
        // The copy needs its own storage, since the block view then points into semCRLF.
        semCRLF = bloco.toString();
        RemoverCRLF(semCRLF);
        bloco = semCRLF;
    }

    // Emptied first, so a reused document does not keep earlier items.
    NFe->Det.Clear();
    for (const TTrechoItem& trecho : ItensDoBloco(bloco)) {
        const QStringView item = bloco.sliced(trecho.Inicio, trecho.Fim - trecho.Inicio);
        const int nItem = NumeroDoItem(item);
        // The selector is rebuilt with the document's quote: item 3 gives det nItem="3".
        const QString det = QStringLiteral("det nItem=") + FAspas + QString::number(nItem) + FAspas;
        if (emLugar) {
            // The block is a slice that starts at conteudo, so adding conteudo turns the item's
            // range back into document positions.
            Leitor.rExtraiDoDocumento(1, conteudo + trecho.Inicio, conteudo + trecho.Fim, det, QStringLiteral("det"));
        } else {
            // The item alone becomes the text read, so rExtrai cannot reach another item's det.
            Leitor.Arquivo = QStringLiteral("Item ") + item.toString();
            Leitor.rExtrai(1, det, QStringLiteral("det"), 1);
        }

        TDetCollectionItem& det_ = *NFe->Det.New();
        // The number comes from the attribute, so items keep their own numbers even when they are
        // out of order.
        det_.Prod.nItem = nItem;
        // Read at the det level, before prod and imposto are selected.
        det_.infAdProd = Leitor.rCampo(tcStr, QStringLiteral("infAdProd")).toString();
        LerProduto(det_.Prod);
        LerImpostos(det_);
    }
    Leitor.Arquivo = original;
}

void TNFeR::LerProduto(TProd& prod)
{
    // prod is selected with no presence check.
    Leitor.rExtrai(2, QStringLiteral("prod"));
    LerCampos(Leitor, FVersao, prod, CamposProd);

    prod.NVE.Clear();
    // NVE entries are sought at level 3, inside prod.
    for (int k = 1; Achou(3, QStringLiteral("NVE"), k); ++k)
        LerCampos(Leitor, FVersao, *prod.NVE.New(), CamposNVE);

    prod.DI.Clear();
    for (int k = 1; Achou(3, QStringLiteral("DI"), k); ++k) {
        TDICollectionItem& di = *prod.DI.New();
        LerCampos(Leitor, FVersao, di, CamposDI);
        di.adi.Clear();
        // adi entries are sought at level 4, inside the current DI.
        for (int a = 1; Achou(4, QStringLiteral("adi"), a); ++a)
            LerCampos(Leitor, FVersao, *di.adi.New(), CamposAdi);
    }

    prod.detExport.Clear();
    for (int k = 1; Achou(3, QStringLiteral("detExport"), k); ++k) {
        TdetExportCollectionItem& exp = *prod.detExport.New();
        LerCampos(Leitor, FVersao, exp, CamposDetExport);
        // exportInd is selected inside the current detExport before its fields are read into the
        // same item.
        Leitor.rExtrai(4, QStringLiteral("exportInd"));
        LerCampos(Leitor, FVersao, exp, CamposExportInd);
    }

    prod.rastro.Clear();
    for (int k = 1; Achou(3, QStringLiteral("rastro"), k); ++k)
        LerCampos(Leitor, FVersao, *prod.rastro.New(), CamposRastro);

    if (Achou(3, QStringLiteral("veicProd")))
        LerCampos(Leitor, FVersao, prod.veicProd, CamposVeicProd);

    prod.med.Clear();
    for (int k = 1; Achou(3, QStringLiteral("med"), k); ++k)
        LerCampos(Leitor, FVersao, *prod.med.New(), CamposMed);

    prod.arma.Clear();
    for (int k = 1; Achou(3, QStringLiteral("arma"), k); ++k)
        LerCampos(Leitor, FVersao, *prod.arma.New(), CamposArma);

    if (Achou(3, QStringLiteral("comb"))) {
        TComb& comb = prod.comb;
        LerCampos(Leitor, FVersao, comb, CamposComb);
        // Element names match without regard to case: this is UFCons again.
        comb.ICMSCons.UFcons = Leitor.rCampo(tcStr, QStringLiteral("UFcons")).toString();
        // Each comb subgroup is read only when present. An absent one keeps its earlier values.
        if (Achou(4, QStringLiteral("CIDE")))
            LerCampos(Leitor, FVersao, comb.CIDE, CamposCIDE);
        if (Achou(4, QStringLiteral("encerrante")))
            LerCampos(Leitor, FVersao, comb.encerrante, CamposEncerrante);
        if (Achou(4, QStringLiteral("ICMSComb")))
            LerCampos(Leitor, FVersao, comb.ICMS, CamposICMSComb);
        if (Achou(4, QStringLiteral("ICMSInter")))
            LerCampos(Leitor, FVersao, comb.ICMSInter, CamposICMSInter);
        if (Achou(4, QStringLiteral("ICMSCons")))
            LerCampos(Leitor, FVersao, comb.ICMSCons, CamposICMSCons);
    }
}

void TNFeR::LerImpostos(TDetCollectionItem& det)
{
    TImposto& imposto = det.Imposto;
    Leitor.rExtrai(2, QStringLiteral("imposto"));
    // Read straight from imposto, outside the field tables.
    imposto.vTotTrib = Currency(Leitor.rCampo(tcDe2, QStringLiteral("vTotTrib")).toDouble());

    if (Achou(3, QStringLiteral("ICMS"))) {
        TICMS& icms = imposto.ICMS;
        // One table holds the elements of every ICMS variant, so it reads whichever ICMS group the
        // item has.
        LerCampos(Leitor, FVersao, icms, CamposICMS);
        // The partition and repasse groups carry the plain situation code.
        if (Achou(4, QStringLiteral("ICMSPart"))) {
            // For example, ICMSPart with CST 10 becomes cstPart10, and with CST 90 becomes
            // cstPart90.
            if (icms.CST == cst10)
                icms.CST = cstPart10;
            else if (icms.CST == cst90)
                icms.CST = cstPart90;
        } else if (Achou(4, QStringLiteral("ICMSST"))) {
            // ICMSST with CST 41 becomes cstRep41, and with CST 60 becomes cstRep60.
            if (icms.CST == cst41)
                icms.CST = cstRep41;
            else if (icms.CST == cst60)
                icms.CST = cstRep60;
        }
    }

    if (Achou(3, QStringLiteral("ICMSUFDest")))
        LerCampos(Leitor, FVersao, imposto.ICMSUFDest, CamposICMSUFDest);

    if (Achou(3, QStringLiteral("IPI"))) {
        TIPI& ipi = imposto.IPI;
        LerCampos(Leitor, FVersao, ipi, CamposIPI);
        // The default comes before the subgroups: entry invoices get ipi53 and all others ipi03.
        // IPITrib or IPINT then overwrite it when present.
        ipi.CST = NFe->Ide.tpNF == tnEntrada ? ipi53 : ipi03;
        if (Achou(3, QStringLiteral("IPITrib")))
            LerCampos(Leitor, FVersao, ipi, CamposIPITrib);
        if (Achou(3, QStringLiteral("IPINT")))
            LerCampos(Leitor, FVersao, ipi, CamposIPINT);
    }

    if (Achou(3, QStringLiteral("II")))
        LerCampos(Leitor, FVersao, imposto.II, CamposII);
    if (Achou(3, QStringLiteral("PIS")))
        LerCampos(Leitor, FVersao, imposto.PIS, CamposPIS);
    if (Achou(3, QStringLiteral("PISST")))
        LerCampos(Leitor, FVersao, imposto.PISST, CamposPISST);
    if (Achou(3, QStringLiteral("COFINS")))
        LerCampos(Leitor, FVersao, imposto.COFINS, CamposCOFINS);
    if (Achou(3, QStringLiteral("COFINSST")))
        LerCampos(Leitor, FVersao, imposto.COFINSST, CamposCOFINSST);
    if (Achou(3, QStringLiteral("ISSQN")))
        LerCampos(Leitor, FVersao, imposto.ISSQN, CamposISSQN);

    // impostoDevol is a sibling of imposto at level 2. Its IPI subgroup holds vIPIDevol.
    if (Achou(2, QStringLiteral("impostoDevol"))) {
        det.pDevol = Currency(Leitor.rCampo(tcDe2, QStringLiteral("pDevol")).toDouble());
        if (Achou(3, QStringLiteral("IPI")))
            det.vIPIDevol = Currency(Leitor.rCampo(tcDe2, QStringLiteral("vIPIDevol")).toDouble());
    }
}

void TNFeR::LerTotal()
{
    // Without total, all three total groups keep their values.
    if (!Achou(1, QStringLiteral("total")))
        return;
    if (Achou(2, QStringLiteral("ICMSTot")))
        LerCampos(Leitor, FVersao, NFe->Total.ICMSTot, CamposICMSTot);
    if (Achou(2, QStringLiteral("ISSQNtot")))
        LerCampos(Leitor, FVersao, NFe->Total.ISSQNtot, CamposISSQNtot);
    if (Achou(2, QStringLiteral("retTrib")))
        LerCampos(Leitor, FVersao, NFe->Total.retTrib, CamposRetTrib);
}

void TNFeR::LerTransporte()
{
    if (!Achou(1, QStringLiteral("transp")))
        return;
    TTransp& transp = NFe->Transp;
    // Read at the transp level before any subgroup is selected.
    LerCampos(Leitor, FVersao, transp, CamposTransp);
    if (Achou(2, QStringLiteral("transporta")))
        LerCampos(Leitor, FVersao, transp.Transporta, CamposTransporta);
    if (Achou(2, QStringLiteral("retTransp"))) {
        LerCampos(Leitor, FVersao, transp.retTransp, CamposRetTransp);
        // Strict parsing: an absent or non-numeric cMunFG raises instead of reading as 0.
        transp.retTransp.cMunFG = InteiroEstrito(Leitor.rCampo(tcStr, QStringLiteral("cMunFG")).toString());
    }
    if (Achou(2, QStringLiteral("veicTransp")))
        LerCampos(Leitor, FVersao, transp.veicTransp, CamposVeicTransp);

    transp.Reboque.Clear();
    // Emptied first, then one item for each reboque found.
    for (int k = 1; Achou(2, QStringLiteral("reboque"), k); ++k)
        LerCampos(Leitor, FVersao, *transp.Reboque.New(), CamposReboque);

    transp.Vol.Clear();
    for (int k = 1; Achou(2, QStringLiteral("vol"), k); ++k) {
        TVolCollectionItem& vol = *transp.Vol.New();
        LerCampos(Leitor, FVersao, vol, CamposVol);
        vol.Lacres.Clear();
        // lacres are sought at level 3, inside the current vol.
        for (int l = 1; Achou(3, QStringLiteral("lacres"), l); ++l)
            LerCampos(Leitor, FVersao, *vol.Lacres.New(), CamposLacres);
    }
}

void TNFeR::LerCobranca()
{
    if (!Achou(1, QStringLiteral("cobr")))
        return;
    // fat and dup are sought in the whole text, not only inside cobr.
    if (Achou(1, QStringLiteral("fat")))
        LerCampos(Leitor, FVersao, NFe->Cobr.Fat, CamposFat);
    // Emptied before reading, so duplicates from an earlier read are not kept.
    NFe->Cobr.Dup.Clear();
    for (int k = 1; Achou(1, QStringLiteral("dup"), k); ++k)
        LerCampos(Leitor, FVersao, *NFe->Cobr.Dup.New(), CamposDup);
}

void TNFeR::LerPagamentos()
{
    // Layouts before 3 have no payment group, so pag is left as it was.
    if (FVersao < 3)
        return;
    NFe->pag.Clear();
    // Layout 3 repeats pag itself as the item. From layout 4 on, pag wraps the detPag items and
    // carries vTroco.
    QString tagPagamento = QStringLiteral("pag");
    if (FVersao >= 4) {
        if (Achou(1, QStringLiteral("pag")))
            NFe->pag.vTroco = Currency(Leitor.rCampo(tcDe2, QStringLiteral("vTroco")).toDouble());
        tagPagamento = QStringLiteral("detPag");
    }
    for (int k = 1; Achou(1, tagPagamento, k); ++k) {
        TpagCollectionItem& pag = *NFe->pag.New();
        LerCampos(Leitor, FVersao, pag, CamposPag);
        // card is sought inside the current payment item and fills that same item.
        if (Achou(2, QStringLiteral("card")))
            LerCampos(Leitor, FVersao, pag, CamposCartao);
    }
}

void TNFeR::LerInfAdic()
{
    if (!Achou(1, QStringLiteral("infAdic")))
        return;
    TInfAdic& info = NFe->InfAdic;
    LerCampos(Leitor, FVersao, info, CamposInfAdic);

    info.obsCont.Clear();
    for (int k = 1; Achou(2, QStringLiteral("obsCont"), k); ++k) {
        TobsContCollectionItem& obs = *info.obsCont.New();
        // xCampo is an attribute of the current obsCont, not an element.
        obs.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"), QString());
        obs.xTexto = Leitor.rCampo(tcStr, QStringLiteral("xTexto")).toString();
    }
    info.obsFisco.Clear();
    for (int k = 1; Achou(2, QStringLiteral("obsFisco"), k); ++k) {
        TobsFiscoCollectionItem& obs = *info.obsFisco.New();
        obs.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"), QString());
        obs.xTexto = Leitor.rCampo(tcStr, QStringLiteral("xTexto")).toString();
    }
    info.procRef.Clear();
    for (int k = 1; Achou(2, QStringLiteral("procRef"), k); ++k)
        LerCampos(Leitor, FVersao, *info.procRef.New(), CamposProcRef);
}

void TNFeR::LerCana()
{
    if (!Achou(1, QStringLiteral("cana")))
        return;
    TCana& cana = NFe->cana;
    LerCampos(Leitor, FVersao, cana, CamposCana);

    cana.fordia.Clear();
    for (int k = 1; Achou(2, QStringLiteral("forDia"), k); ++k) {
        TForDiaCollectionItem& dia = *cana.fordia.New();
        // The dia attribute is parsed strictly, so a missing or non-numeric day raises.
        dia.dia = InteiroEstrito(Leitor.rAtributo(QStringLiteral("dia"), QStringLiteral("forDia")));
        // qtde goes through the exact four-place reading, not through the tables' rounding.
        dia.qtde = QuantidadeDiaria(Leitor.rCampo(tcEsp, QStringLiteral("qtde")).toString(), dia.dia);
    }
    cana.deduc.Clear();
    for (int k = 1; Achou(2, QStringLiteral("deduc"), k); ++k)
        LerCampos(Leitor, FVersao, *cana.deduc.New(), CamposDeduc);
}

void TNFeR::LerAssinatura()
{
    // The signature elements are sought from the whole text, not from the last group selected.
    Leitor.Grupo = Leitor.Arquivo;
    TSignature& assinatura = NFe->signature;
    assinatura.URI = Leitor.rAtributo(QStringLiteral("Reference URI="), QString());
    assinatura.DigestValue = Leitor.rCampo(tcStr, QStringLiteral("DigestValue")).toString();
    assinatura.SignatureValue = Leitor.rCampo(tcStr, QStringLiteral("SignatureValue")).toString();
    assinatura.X509Certificate = Leitor.rCampo(tcStr, QStringLiteral("X509Certificate")).toString();
}

// A text without protNFe, or with a protNFe that has no infProt, leaves procNFe untouched.
void TNFeR::LerProtocolo()
{
    // The protocol's fields are infProt's: anything else in protNFe is no word of the authority.
    if (Achou(1, QStringLiteral("protNFe")) && Achou(2, QStringLiteral("infProt")))
        LerCampos(Leitor, FVersao, NFe->procNFe, CamposProtNFe);
}
