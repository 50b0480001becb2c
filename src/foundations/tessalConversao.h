#pragma once
// Code texts of the common fiscal vocabulary.
//
// Every coded XML field is an enumeration converted to and from a short code
// text through one constant table. A table is a plain array of rows, each row
// holding an enumeration value and its code text (some tables carry more
// columns: printout texts, group ids). Two generic lookups serve every table:
//   EnumeradoParaTexto  - the text of the LAST row holding the value, or "";
//   TextoParaEnumerado  - the value of the LAST row whose text equals the given
//                         one (whole text, ASCII letter case ignored); when no
//                         row matches, the value of the FIRST row, with ok false.
// The named converters (CRTParaTexto / TextoParaCRT ...) are one-line wrappers
// generated from their tables by the TESSAL_* macros below. Row order is part of
// the contract: the first row is the answer for an unknown text and a later row
// wins over an earlier one.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <type_traits>

// ---------------------------------------------------------------------------
// Table rows and generic lookups

template <typename E>
struct TCodigoTexto {
    E Valor;
    QStringView Texto;
};

// A row that also carries a printout text (or a name).
template <typename E>
struct TCodigoTextoDescricao {
    E Valor;
    QStringView Texto;
    QStringView Descricao;
};

namespace tessalConversao {

// Whole-text comparison that folds only the ASCII letters: code texts are ASCII,
// and an accented or other non-ASCII letter never stands for an ASCII one.
constexpr bool IgualSemCaixaAscii(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Table texts are string literals: hand them out without copying.
inline QString TextoConstante(QStringView v)
{
    if (v.isEmpty())
        return QString();
    return QString::fromRawData(reinterpret_cast<const QChar*>(v.utf16()), v.size());
}

// The last row of the table that holds the value, or nullptr.
template <typename Linha, std::size_t N>
constexpr const Linha* UltimaLinhaDoValor(decltype(Linha::Valor) valor, const Linha (&tabela)[N]) noexcept
{
    const Linha* achada = nullptr;
    for (const Linha& l : tabela)
        if (l.Valor == valor)
            achada = &l;
    return achada;
}

}  // namespace tessalConversao

// Value to text: the text column of the last row holding the value; "" when the
// table lacks the value. `coluna` picks another text column (names, printout texts).
template <typename Linha, std::size_t N>
QString EnumeradoParaTexto(decltype(Linha::Valor) valor, const Linha (&tabela)[N],
                           QStringView Linha::*coluna = &Linha::Texto)
{
    const Linha* l = tessalConversao::UltimaLinhaDoValor(valor, tabela);
    return l ? tessalConversao::TextoConstante(l->*coluna) : QString();
}

// Text to value: the value of the last row whose text equals `s` (ASCII case
// ignored, nothing trimmed); ok tells whether any row matched. No match gives
// the value of the table's first row, which is not always the enum's first value.
template <typename Linha, std::size_t N>
auto TextoParaEnumerado(bool& ok, QStringView s, const Linha (&tabela)[N],
                        QStringView Linha::*coluna = &Linha::Texto) -> decltype(Linha::Valor)
{
    const Linha* achada = nullptr;
    for (const Linha& l : tabela)
        if (tessalConversao::IgualSemCaixaAscii(s, l.*coluna))
            achada = &l;
    ok = achada != nullptr;
    return achada ? achada->Valor : tabela[0].Valor;
}

// Direct lookup by ordinal, for tables holding exactly one row per value in
// declaration order. An ordinal outside the table gives "".
template <typename Linha, std::size_t N>
QString EnumeradoParaTextoPorIndice(decltype(Linha::Valor) valor, const Linha (&tabela)[N],
                                    QStringView Linha::*coluna = &Linha::Texto)
{
    const auto i = static_cast<std::size_t>(valor);
    return i < N ? tessalConversao::TextoConstante(tabela[i].*coluna) : QString();
}

// Converter generators. The enumeration type is taken from the table.
#define TESSAL_PARA_TEXTO(Nome, Tabela)                                   \
    inline QString Nome##ParaTexto(decltype(Tabela[0].Valor) valor)      \
    {                                                                     \
        return EnumeradoParaTexto(valor, Tabela);                         \
    }
#define TESSAL_TEXTO_PARA(Nome, Tabela)                                                \
    inline decltype(Tabela[0].Valor) TextoPara##Nome(bool& ok, const QString& s)      \
    {                                                                                  \
        return TextoParaEnumerado(ok, s, Tabela);                                      \
    }
#define TESSAL_CONVERSOR(Nome, Tabela) TESSAL_PARA_TEXTO(Nome, Tabela) TESSAL_TEXTO_PARA(Nome, Tabela)
// Tables whose two directions differ: one table is written, the other read.
#define TESSAL_CONVERSOR_ASSIMETRICO(Nome, TabelaEscrita, TabelaLeitura) \
    TESSAL_PARA_TEXTO(Nome, TabelaEscrita) TESSAL_TEXTO_PARA(Nome, TabelaLeitura)
// Value to one of the extra text columns of a table.
#define TESSAL_PARA_COLUNA(Funcao, Tabela, Coluna)                        \
    inline QString Funcao(decltype(Tabela[0].Valor) valor)               \
    {                                                                     \
        return EnumeradoParaTexto(valor, Tabela, &std::remove_cvref_t<decltype(Tabela[0])>::Coluna); \
    }

// ---------------------------------------------------------------------------
// Enumerations without code texts

enum TDetFormato { tdetInteger, tdetMascara };

enum TtessalTipoCampo {
    tcStr, tcInt, tcDat, tcDatHor, tcEsp, tcDe2, tcDe3, tcDe4, tcDe6, tcDe8, tcDe10,
    tcHor, tcDatCFe, tcHorCFe, tcDatVcto, tcDatHorCFe, tcBoolStr, tcStrOrig, tcNumStr
};

enum TtessalFormatoGravacao { fgXML, fgTXT };

enum TtessalTagAssinatura { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };

enum TtessalPercentualTributos { ptValorProdutos, ptValorNF, ptPersonalizado };

enum TPosRecibo { prCabecalho, prRodape, prEsquerda };

enum TPosReciboLayout { prlPadrao, prlBarra };

enum TtessalImprimeDescAcrescItem { idaiSempre, idaiNunca, idaiComValor };

enum TtessalindISSRet { iirSim, iirNao };

enum TImprimirUnidQtdeValor { iuComercial, iuTributavel, iuComercialETributavel };

enum TForcarGeracaoTag { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

// ---------------------------------------------------------------------------
// DF-e distribution and events

// The value names are the lookup keys of TextoParaSchemaDFe: one list makes both.
#define TESSAL_SCHEMAS_DFE(X)                                                              \
    X(schresNFe) X(schresEvento) X(schprocNFe) X(schprocEventoNFe) X(schresCTe)            \
    X(schprocCTe) X(schprocCTeOS) X(schprocEventoCTe) X(schresMDFe) X(schprocMDFe)         \
    X(schprocEventoMDFe) X(schresBPe) X(schprocBPe) X(schprocEventoBPe)

#define TESSAL_X_VALOR(v) v,
enum TSchemaDFe { TESSAL_SCHEMAS_DFE(TESSAL_X_VALOR) };
#undef TESSAL_X_VALOR

enum TSituacaoDFe { snAutorizado, snDenegado, snCancelado, snEncerrado };

enum TtessalteModal { mdRodoviario, mdAereo, mdAquaviario, mdFerroviario, mdDutoviario, mdMultimodal };

// Event types: value, event code, name. Several values share a code, so a code
// alone does not identify a value; each document kind reads codes through its
// own parser in the registry below.
#define TESSAL_TPEVENTOS(X)                                                    \
    X(teNaoMapeado, "-99999", "NaoMapeado")                                    \
    X(teCCe, "110110", "CCe")                                                  \
    X(teCancelamento, "110111", "Cancelamento")                                \
    X(teManifDestConfirmacao, "210200", "ManifDestConfirmacao")                \
    X(teManifDestCiencia, "210210", "ManifDestCiencia")                        \
    X(teManifDestDesconhecimento, "210220", "ManifDestDesconhecimento")        \
    X(teManifDestOperNaoRealizada, "210240", "ManifDestOperNaoRealizada")      \
    X(teEncerramento, "110112", "Encerramento")                                \
    X(teEPEC, "110113", "EPEC")                                                \
    X(teInclusaoCondutor, "110114", "InclusaoCondutor")                        \
    X(teMultiModal, "110160", "MultiModal")                                    \
    X(teRegistroPassagem, "310620", "RegistroPassagem")                        \
    X(teRegistroPassagemBRId, "510620", "RegistroPassagemBRId")                \
    X(teEPECNFe, "110140", "EPECNFe")                                          \
    X(teRegistroCTe, "610600", "RegistroCTe")                                  \
    X(teRegistroPassagemNFeCancelado, "610501", "RegistroPassagemNFeCancelado") \
    X(teRegistroPassagemNFeRFID, "610550", "RegistroPassagemNFeRFID")          \
    X(teCTeCancelado, "610601", "CTeCancelado")                                \
    X(teMDFeCancelado, "610611", "MDFeCancelado")                              \
    X(teVistoriaSuframa, "990900", "VistoriaSuframa")                          \
    X(tePedProrrog1, "111500", "PedProrrog1")                                  \
    X(tePedProrrog2, "111501", "PedProrrog2")                                  \
    X(teCanPedProrrog1, "111502", "CanPedProrrog1")                            \
    X(teCanPedProrrog2, "111503", "CanPedProrrog2")                            \
    X(teEventoFiscoPP1, "411500", "EventoFiscoPP1")                            \
    X(teEventoFiscoPP2, "411501", "EventoFiscoPP2")                            \
    X(teEventoFiscoCPP1, "411502", "EventoFiscoCPP1")                          \
    X(teEventoFiscoCPP2, "411503", "EventoFiscoCPP2")                          \
    X(teRegistroPassagemNFe, "610500", "RegistroPassagemNFe")                  \
    X(teConfInternalizacao, "990910", "ConfInternalizacao")                    \
    X(teCTeAutorizado, "000000", "CTeAutorizado")                              \
    X(teMDFeAutorizado, "610610", "MDFeAutorizado")                            \
    X(tePrestDesacordo, "610110", "PrestDesacordo")                            \
    X(teGTV, "110170", "GTV")                                                  \
    X(teMDFeAutorizado2, "310610", "MDFeAutorizado2")                          \
    X(teNaoEmbarque, "110115", "NaoEmbarque")                                  \
    X(teMDFeCancelado2, "310611", "MDFeCancelado2")                            \
    X(teMDFeAutorizadoComCTe, "610614", "MDFeAutorizadoComCTe")                \
    X(teRegPasNfeProMDFe, "610510", "RegPasNfeProMDFe")                        \
    X(teRegPasNfeProMDFeCte, "610514", "RegPasNfeProMDFeCte")                  \
    X(teRegPasAutMDFeComCte, "610554", "RegPasAutMDFeComCte")                  \
    X(teCancelamentoMDFeAutComCTe, "610615", "CancelamentoMDFeAutComCTe")      \
    X(teAverbacaoExportacao, "790700", "AverbacaoExportacao")                  \
    X(teAutCteComplementar, "240130", "AutCteComplementar")                    \
    X(teCancCteComplementar, "240131", "CancCteComplementar")                  \
    X(teCTeSubstituicao, "240140", "CTeSubstituicao")                          \
    X(teCTeAnulacao, "240150", "CTeAnulacao")                                  \
    X(teLiberacaoEPEC, "240160", "LiberacaoEPEC")                              \
    X(teLiberacaoPrazoCanc, "240170", "LiberacaoPrazoCanc")                    \
    X(teAutorizadoRedespacho, "440130", "AutorizadoRedespacho")                \
    X(teautorizadoRedespIntermed, "440140", "AutorizadoRedespIntermed")        \
    X(teAutorizadoSubcontratacao, "440150", "AutorizadoSubcontratacao")        \
    X(teautorizadoServMultimodal, "440160", "AutorizadoServMultimodal")        \
    X(teCancSubst, "110112", "CancelamentoPorSubstituicao")                    \
    X(teAlteracaoPoltrona, "110116", "AlteracaoPoltrona")                      \
    X(teComprEntrega, "110180", "")                                            \
    X(teCancComprEntrega, "110181", "")                                        \
    X(teInclusaoDFe, "110115", "")                                             \
    X(teAutorizadoSubstituicao, "240140", "")                                  \
    X(teAutorizadoAjuste, "240150", "")                                        \
    X(teLiberacaoPrazoCancelado, "240170", "")                                 \
    X(tePagamentoOperacao, "110116", "")                                       \
    X(teExcessoBagagem, "110117", "ExcessoBagagem")                            \
    X(teEncerramentoFisco, "310112", "EncerramentoFisco")                      \
    X(teComprEntregaNFe, "110130", "teComprEntregaNFe")                        \
    X(teCancComprEntregaNFe, "110131", "CancComprEntregaNFe")                  \
    X(teAtorInteressadoNFe, "110150", "AtorInteressadoNFe")                    \
    X(teComprEntregaCTe, "610130", "teComprEntregaCTe")                        \
    X(teCancComprEntregaCTe, "610131", "CancComprEntregaCTe")

#define TESSAL_X_VALOR(v, codigo, nome) v,
enum TtessalTpEvento { TESSAL_TPEVENTOS(TESSAL_X_VALOR) };
#undef TESSAL_X_VALOR

// A parser of event codes of one document kind; sets ok to whether it knew the code.
using TStrToTpEvento = TtessalTpEvento (*)(bool& ok, const QString& s);

struct TStrToTpEventoDFe {
    TStrToTpEvento StrToTpEventoMethod = nullptr;
    QString NomeDFe;  // upper-cased (ASCII)
};

// ---------------------------------------------------------------------------
// Tables of this unit

namespace tessalConversao {

struct TCodigoUF {
    int Codigo;
    QStringView Sigla;
};

// The 27 states: statistics-institute code and acronym.
inline constexpr TCodigoUF TabelaUF[] = {
    {12, u"AC"}, {27, u"AL"}, {16, u"AP"}, {13, u"AM"}, {29, u"BA"}, {23, u"CE"}, {53, u"DF"},
    {32, u"ES"}, {52, u"GO"}, {21, u"MA"}, {51, u"MT"}, {50, u"MS"}, {31, u"MG"}, {15, u"PA"},
    {25, u"PB"}, {41, u"PR"}, {26, u"PE"}, {22, u"PI"}, {33, u"RJ"}, {24, u"RN"}, {43, u"RS"},
    {11, u"RO"}, {14, u"RR"}, {42, u"SC"}, {35, u"SP"}, {28, u"SE"}, {17, u"TO"},
};

struct TTpEventoLinha {
    TtessalTpEvento Valor;
    QStringView Texto;  // event code
    QStringView Nome;
};

#define TESSAL_X_LINHA(v, codigo, nome) {v, u"" codigo, u"" nome},
// One row per value, in declaration order (looked up by ordinal).
inline constexpr TTpEventoLinha TabelaTpEvento[] = {TESSAL_TPEVENTOS(TESSAL_X_LINHA)};
#undef TESSAL_X_LINHA

#define TESSAL_X_LINHA(v) {v, u"" #v},
inline constexpr TCodigoTexto<TSchemaDFe> TabelaSchemaDFe[] = {TESSAL_SCHEMAS_DFE(TESSAL_X_LINHA)};
#undef TESSAL_X_LINHA

inline constexpr TCodigoTexto<TSituacaoDFe> TabelaSituacaoDFe[] = {
    {snAutorizado, u"1"}, {snDenegado, u"2"}, {snCancelado, u"3"}, {snEncerrado, u"4"},
};

inline constexpr TCodigoTexto<TtessalteModal> TabelaModalCTe[] = {
    {mdRodoviario, u"01"}, {mdAereo, u"02"}, {mdAquaviario, u"03"},
    {mdFerroviario, u"04"}, {mdDutoviario, u"05"}, {mdMultimodal, u"06"},
};

}  // namespace tessalConversao

// ---------------------------------------------------------------------------
// Conversions of the common vocabulary

// The acronym of one of the 27 state codes; "" for any other code.
QString CodigoUFParaSigla(int codigo);

QString TpEventoParaTexto(TtessalTpEvento tpEvento);
QString TpEventoParaNome(TtessalTpEvento tpEvento);

TESSAL_TEXTO_PARA(SituacaoDFe, tessalConversao::TabelaSituacaoDFe)
TESSAL_TEXTO_PARA(ModalCTe, tessalConversao::TabelaModalCTe)

// The schema kind of a docZip "schema" attribute (resNFe_v1.01.xsd gives schresNFe).
// Raises Exception for a name that is no TSchemaDFe value name.
TSchemaDFe TextoParaSchemaDFe(const QString& s);
// The same reading without raising: false (schema untouched) for an unknown
// name, so one new document type does not stop a whole distribution answer.
bool TentarTextoParaSchemaDFe(const QString& s, TSchemaDFe& schema);

// Registry of event-code parsers per document kind (names matched ignoring
// ASCII case; the first registration under a name stays). Safe to use from
// several threads.
void RegistrarTpEventoDFe(TStrToTpEvento parser, const QString& nomeDFe);
// The event type of a code through the parser registered for the document kind;
// teNaoMapeado with ok false when no parser is registered under that name.
TtessalTpEvento TextoParaTpEventoDFe(bool& ok, const QString& s, const QString& nomeDFe);

// ---------------------------------------------------------------------------
// Identification group, parties, items and messages

enum TtessalTipoNFe { tnEntrada, tnSaida };
enum TtessalIndicadorPagamento { ipVista, ipPrazo, ipOutras, ipNenhum };
enum TtessalDestinoOperacao { doInterna, doInterestadual, doExterior };
enum TtessalTipoImpressao { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica };
enum TtessalTipoEmissao { teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine };
enum TtessalTipoAmbiente { taProducao, taHomologacao };
enum TtessalConsumidorFinal { cfNao, cfConsumidorFinal };
enum TtessalPresencaComprador {
    pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio,
    pcPresencialForaEstabelecimento, pcOutros
};
enum TtessalProcessoEmissao {
    peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco
};
enum TtessalECFModRef { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum TtessalCRT { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
enum TtessalindIEDest { inContribuinte, inIsento, inNaoContribuinte };
enum TtessalIndicadorTotal { itSomaTotalNFe, itNaoSomaTotalNFe };
enum TtessalTipoViaTransp {
    tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria,
    tvConduto, tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvHandcarry
};
enum TtessalTipoIntermedio { tiContaPropria, tiContaOrdem, tiEncomenda };
enum TtessalIndicadorProcesso { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros };
enum TtessalTipoAutor { taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros };
enum TtessalIndOperacao { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };

namespace tessalConversao {

inline constexpr TCodigoTexto<TtessalTipoNFe> TabelaTipoNFe[] = {{tnEntrada, u"0"}, {tnSaida, u"1"}};

inline constexpr TCodigoTexto<TtessalIndicadorPagamento> TabelaIndicadorPagamento[] = {
    {ipVista, u"0"}, {ipPrazo, u"1"}, {ipOutras, u"2"}, {ipNenhum, u""},
};

inline constexpr TCodigoTexto<TtessalDestinoOperacao> TabelaDestinoOperacao[] = {
    {doInterna, u"1"}, {doInterestadual, u"2"}, {doExterior, u"3"},
};

inline constexpr TCodigoTexto<TtessalTipoImpressao> TabelaTipoImpressao[] = {
    {tiSemGeracao, u"0"}, {tiRetrato, u"1"}, {tiPaisagem, u"2"},
    {tiSimplificado, u"3"}, {tiNFCe, u"4"}, {tiMsgEletronica, u"5"},
};

inline constexpr TCodigoTexto<TtessalTipoEmissao> TabelaTipoEmissao[] = {
    {teNormal, u"1"}, {teContingencia, u"2"}, {teSCAN, u"3"}, {teDPEC, u"4"}, {teFSDA, u"5"},
    {teSVCAN, u"6"}, {teSVCRS, u"7"}, {teSVCSP, u"8"}, {teOffLine, u"9"},
};

inline constexpr TCodigoTexto<TtessalTipoAmbiente> TabelaTipoAmbiente[] = {
    {taProducao, u"1"}, {taHomologacao, u"2"},
};

inline constexpr TCodigoTexto<TtessalConsumidorFinal> TabelaConsumidorFinal[] = {
    {cfNao, u"0"}, {cfConsumidorFinal, u"1"},
};

inline constexpr TCodigoTexto<TtessalPresencaComprador> TabelaPresencaComprador[] = {
    {pcNao, u"0"}, {pcPresencial, u"1"}, {pcInternet, u"2"}, {pcTeleatendimento, u"3"},
    {pcEntregaDomicilio, u"4"}, {pcPresencialForaEstabelecimento, u"5"}, {pcOutros, u"9"},
};

inline constexpr TCodigoTexto<TtessalProcessoEmissao> TabelaProcessoEmissao[] = {
    {peAplicativoContribuinte, u"0"}, {peAvulsaFisco, u"1"},
    {peAvulsaContribuinte, u"2"}, {peContribuinteAplicativoFisco, u"3"},
};

inline constexpr TCodigoTexto<TtessalECFModRef> TabelaECFModRef[] = {
    {ECFModRefVazio, u""}, {ECFModRef2B, u"2B"}, {ECFModRef2C, u"2C"}, {ECFModRef2D, u"2D"},
};

// crtRegimeNormal twice: an empty CRT reads as the normal regime, which is written "3".
inline constexpr TCodigoTexto<TtessalCRT> TabelaCRT[] = {
    {crtRegimeNormal, u""}, {crtSimplesNacional, u"1"},
    {crtSimplesExcessoReceita, u"2"}, {crtRegimeNormal, u"3"},
};

inline constexpr TCodigoTexto<TtessalindIEDest> TabelaIndIEDest[] = {
    {inContribuinte, u"1"}, {inIsento, u"2"}, {inNaoContribuinte, u"9"},
};

// Not in declaration order: an unknown indTot reads as "does not add up".
inline constexpr TCodigoTexto<TtessalIndicadorTotal> TabelaIndicadorTotal[] = {
    {itNaoSomaTotalNFe, u"0"}, {itSomaTotalNFe, u"1"},
};

inline constexpr TCodigoTexto<TtessalTipoViaTransp> TabelaTipoViaTransp[] = {
    {tvMaritima, u"1"}, {tvFluvial, u"2"}, {tvLacustre, u"3"}, {tvAerea, u"4"},
    {tvPostal, u"5"}, {tvFerroviaria, u"6"}, {tvRodoviaria, u"7"}, {tvConduto, u"8"},
    {tvMeiosProprios, u"9"}, {tvEntradaSaidaFicta, u"10"}, {tvCourier, u"11"}, {tvHandcarry, u"12"},
};

inline constexpr TCodigoTexto<TtessalTipoIntermedio> TabelaTipoIntermedio[] = {
    {tiContaPropria, u"1"}, {tiContaOrdem, u"2"}, {tiEncomenda, u"3"},
};

inline constexpr TCodigoTextoDescricao<TtessalIndicadorProcesso> TabelaIndicadorProcesso[] = {
    {ipSEFAZ, u"0", u"SEFAZ"},
    {ipJusticaFederal, u"1", u"JUSTIÇA FEDERAL"},
    {ipJusticaEstadual, u"2", u"JUSTIÇA ESTADUAL"},
    {ipSecexRFB, u"3", u"SECEX / RFB"},
    {ipOutros, u"9", u"OUTROS"},
};

inline constexpr TCodigoTexto<TtessalTipoAutor> TabelaTipoAutor[] = {
    {taEmpresaEmitente, u"1"}, {taEmpresaDestinataria, u"2"}, {taEmpresa, u"3"},
    {taFisco, u"5"}, {taRFB, u"6"}, {taOutros, u"9"},
};

inline constexpr TCodigoTexto<TtessalIndOperacao> TabelaIndOperacao[] = {
    {ioConsultaCSC, u"1"}, {ioNovoCSC, u"2"}, {ioRevogaCSC, u"3"},
};

}  // namespace tessalConversao

TESSAL_CONVERSOR(TipoNFe, tessalConversao::TabelaTipoNFe)
TESSAL_CONVERSOR(IndicadorPagamento, tessalConversao::TabelaIndicadorPagamento)
TESSAL_CONVERSOR(DestinoOperacao, tessalConversao::TabelaDestinoOperacao)
TESSAL_CONVERSOR(TipoImpressao, tessalConversao::TabelaTipoImpressao)
TESSAL_CONVERSOR(TipoEmissao, tessalConversao::TabelaTipoEmissao)
TESSAL_CONVERSOR(TipoAmbiente, tessalConversao::TabelaTipoAmbiente)
TESSAL_CONVERSOR(ConsumidorFinal, tessalConversao::TabelaConsumidorFinal)
TESSAL_CONVERSOR(PresencaComprador, tessalConversao::TabelaPresencaComprador)
TESSAL_CONVERSOR(ProcessoEmissao, tessalConversao::TabelaProcessoEmissao)
TESSAL_CONVERSOR(ECFModRef, tessalConversao::TabelaECFModRef)
TESSAL_CONVERSOR(CRT, tessalConversao::TabelaCRT)
TESSAL_CONVERSOR(IndIEDest, tessalConversao::TabelaIndIEDest)
TESSAL_CONVERSOR(IndicadorTotal, tessalConversao::TabelaIndicadorTotal)
TESSAL_CONVERSOR(TipoViaTransp, tessalConversao::TabelaTipoViaTransp)
TESSAL_CONVERSOR(TipoIntermedio, tessalConversao::TabelaTipoIntermedio)
TESSAL_CONVERSOR(IndicadorProcesso, tessalConversao::TabelaIndicadorProcesso)
TESSAL_PARA_COLUNA(IndicadorProcessoParaDescricao, tessalConversao::TabelaIndicadorProcesso, Descricao)
TESSAL_CONVERSOR(TipoAutor, tessalConversao::TabelaTipoAutor)
TESSAL_CONVERSOR(IndOperacao, tessalConversao::TabelaIndOperacao)

// ---------------------------------------------------------------------------
// Taxes and payment

enum TtessalOrigemMercadoria {
    oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40, oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70
};
enum TtessalCSTIcms {
    cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
    cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN, cstRep60
};
enum TtessalCSOSNIcms {
    csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203,
    csosn300, csosn400, csosn500, csosn900
};
enum TtessalDeterminacaoBaseIcms {
    dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao, dbiNenhum
};
enum TtessalDeterminacaoBaseIcmsST {
    dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra,
    dbisMargemValorAgregado, dbisPauta, dbisValordaOperacao
};
enum TtessalMotivoDesoneracaoICMS {
    mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora,
    mdiDiplomaticoConsular, mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos,
    mdiOutros, mdiDeficienteCondutor, mdiDeficienteNaoCondutor, mdiOrgaoFomento,
    mdiOlimpiadaRio2016, mdiSolicitadoFisco
};
enum TtessalCstIpi {
    ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};

// PIS and COFINS share their 33 codes; each value is written as the digits of its name.
#define TESSAL_CST_PIS_COFINS(X)                                                            \
    X(01) X(02) X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(49) X(50) X(51) X(52) X(53)     \
    X(54) X(55) X(56) X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(70) X(71) X(72)     \
    X(73) X(74) X(75) X(98) X(99)

#define TESSAL_X_VALOR(d) pis##d,
enum TtessalCstPis { TESSAL_CST_PIS_COFINS(TESSAL_X_VALOR) };
#undef TESSAL_X_VALOR
#define TESSAL_X_VALOR(d) cof##d,
enum TtessalCstCofins { TESSAL_CST_PIS_COFINS(TESSAL_X_VALOR) };
#undef TESSAL_X_VALOR

enum TtessalISSQNcSitTrib {
    ISSQNcSitTribVazio, ISSQNcSitTribNORMAL, ISSQNcSitTribRETIDA, ISSQNcSitTribSUBSTITUTA, ISSQNcSitTribISENTA
};
enum TtessalindISS {
    iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade,
    iiExigSuspDecisaoJudicial, iiExigSuspProcessoAdm
};
enum TtessalindIncentivo { iiSim, iiNao };
enum TtessalRegTribISSQN {
    RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa,
    RTISSMEI, RTISSMEEPP, RTISSNenhum
};
enum TtessalFormaPagamento {
    fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao,
    fpValeRefeicao, fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpBoletoBancario,
    fpDepositoBancario, fpPagamentoInstantaneo, fpTransfBancario, fpProgramaFidelidade,
    fpSemPagamento, fpRegimeEspecial, fpOutro
};
enum TtessalBandeiraCartao {
    bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura,
    bcCabal, bcAlelo, bcBanesCard, bcCalCard, bcCredz, bcDiscover, bcGoodCard, bcGrenCard, bcHiper,
    bcJcB, bcMais, bcMaxVan, bcPolicard, bcRedeCompras, bcSodexo, bcValeCard, bcVerocheque, bcVR,
    bcTicket, bcOutros
};
enum TtpIntegra { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };

namespace tessalConversao {

inline constexpr TCodigoTexto<TtessalOrigemMercadoria> TabelaOrigemMercadoria[] = {
    {oeNacional, u"0"}, {oeEstrangeiraImportacaoDireta, u"1"}, {oeEstrangeiraAdquiridaBrasil, u"2"},
    {oeNacionalConteudoImportacaoSuperior40, u"3"}, {oeNacionalProcessosBasicos, u"4"},
    {oeNacionalConteudoImportacaoInferiorIgual40, u"5"}, {oeEstrangeiraImportacaoDiretaSemSimilar, u"6"},
    {oeEstrangeiraAdquiridaBrasilSemSimilar, u"7"}, {oeNacionalConteudoImportacaoSuperior70, u"8"},
};

// The partition, repasse and other-state kinds are written with the plain
// situation code and read back only from their own code texts.
inline constexpr TCodigoTexto<TtessalCSTIcms> TabelaCSTIcmsEscrita[] = {
    {cstVazio, u""}, {cst00, u"00"}, {cst10, u"10"}, {cst20, u"20"}, {cst30, u"30"},
    {cst40, u"40"}, {cst41, u"41"}, {cst45, u"45"}, {cst50, u"50"}, {cst51, u"51"},
    {cst60, u"60"}, {cst70, u"70"}, {cst80, u"80"}, {cst81, u"81"}, {cst90, u"90"},
    {cstICMSOutraUF, u"90"}, {cstICMSSN, u"SN"}, {cstPart10, u"10"}, {cstPart90, u"90"},
    {cstRep41, u"41"}, {cstRep60, u"60"},
};
inline constexpr TCodigoTexto<TtessalCSTIcms> TabelaCSTIcmsLeitura[] = {
    {cstVazio, u""}, {cst00, u"00"}, {cst10, u"10"}, {cst20, u"20"}, {cst30, u"30"},
    {cst40, u"40"}, {cst41, u"41"}, {cst45, u"45"}, {cst50, u"50"}, {cst51, u"51"},
    {cst60, u"60"}, {cst70, u"70"}, {cst80, u"80"}, {cst81, u"81"}, {cst90, u"90"},
    {cstICMSOutraUF, u"91"}, {cstICMSSN, u"SN"}, {cstPart10, u"10part"}, {cstPart90, u"90part"},
    {cstRep41, u"41rep"}, {cstRep60, u"60rep"},
};

// Suffix of the writer's field ids of each ICMS group ("N" goes in front).
inline constexpr TCodigoTexto<TtessalCSTIcms> TabelaCSTIcmsIdGrupo[] = {
    {cst00, u"02"}, {cst10, u"03"}, {cst20, u"04"}, {cst30, u"05"}, {cst40, u"06"},
    {cst41, u"06"}, {cst50, u"06"}, {cst51, u"07"}, {cst60, u"08"}, {cst70, u"09"},
    {cst80, u"10"}, {cst81, u"11"}, {cst90, u"12"}, {cstPart10, u"10a"}, {cstPart90, u"10a"},
    {cstRep41, u"10b"}, {cstRep60, u"10b"},
};

// An empty CSOSN is written "0" but read only from the empty text.
inline constexpr TCodigoTexto<TtessalCSOSNIcms> TabelaCSOSNIcmsEscrita[] = {
    {csosnVazio, u"0"}, {csosn101, u"101"}, {csosn102, u"102"}, {csosn103, u"103"},
    {csosn201, u"201"}, {csosn202, u"202"}, {csosn203, u"203"}, {csosn300, u"300"},
    {csosn400, u"400"}, {csosn500, u"500"}, {csosn900, u"900"},
};
inline constexpr TCodigoTexto<TtessalCSOSNIcms> TabelaCSOSNIcmsLeitura[] = {
    {csosnVazio, u""}, {csosn101, u"101"}, {csosn102, u"102"}, {csosn103, u"103"},
    {csosn201, u"201"}, {csosn202, u"202"}, {csosn203, u"203"}, {csosn300, u"300"},
    {csosn400, u"400"}, {csosn500, u"500"}, {csosn900, u"900"},
};

// The ICMSSN group that carries each CSOSN: name suffix and field-id suffix.
struct TCSOSNGrupoLinha {
    TtessalCSOSNIcms Valor;
    QStringView Sufixo;
    QStringView IdGrupo;
};
inline constexpr TCSOSNGrupoLinha TabelaCSOSNIcmsGrupo[] = {
    {csosnVazio, u"", u""},
    {csosn101, u"101", u"10c"},
    {csosn102, u"102", u"10d"}, {csosn103, u"102", u"10d"},
    {csosn300, u"102", u"10d"}, {csosn400, u"102", u"10d"},
    {csosn201, u"201", u"10e"},
    {csosn202, u"202", u"10f"}, {csosn203, u"202", u"10f"},
    {csosn500, u"500", u"10g"},
    {csosn900, u"900", u"10h"},
};

inline constexpr TCodigoTexto<TtessalDeterminacaoBaseIcms> TabelaDeterminacaoBaseIcms[] = {
    {dbiMargemValorAgregado, u"0"}, {dbiPauta, u"1"}, {dbiPrecoTabelado, u"2"},
    {dbiValorOperacao, u"3"}, {dbiNenhum, u""},
};

inline constexpr TCodigoTexto<TtessalDeterminacaoBaseIcmsST> TabelaDeterminacaoBaseIcmsST[] = {
    {dbisPrecoTabelado, u"0"}, {dbisListaNegativa, u"1"}, {dbisListaPositiva, u"2"},
    {dbisListaNeutra, u"3"}, {dbisMargemValorAgregado, u"4"}, {dbisPauta, u"5"},
    {dbisValordaOperacao, u"6"},
};

inline constexpr TCodigoTexto<TtessalMotivoDesoneracaoICMS> TabelaMotivoDesoneracaoICMS[] = {
    {mdiTaxi, u"1"}, {mdiDeficienteFisico, u"2"}, {mdiProdutorAgropecuario, u"3"},
    {mdiFrotistaLocadora, u"4"}, {mdiDiplomaticoConsular, u"5"}, {mdiAmazoniaLivreComercio, u"6"},
    {mdiSuframa, u"7"}, {mdiVendaOrgaosPublicos, u"8"}, {mdiOutros, u"9"},
    {mdiDeficienteCondutor, u"10"}, {mdiDeficienteNaoCondutor, u"11"}, {mdiOrgaoFomento, u"12"},
    {mdiOlimpiadaRio2016, u"16"}, {mdiSolicitadoFisco, u"90"},
};

inline constexpr TCodigoTexto<TtessalCstIpi> TabelaCstIpi[] = {
    {ipi00, u"00"}, {ipi49, u"49"}, {ipi50, u"50"}, {ipi99, u"99"}, {ipi01, u"01"},
    {ipi02, u"02"}, {ipi03, u"03"}, {ipi04, u"04"}, {ipi05, u"05"}, {ipi51, u"51"},
    {ipi52, u"52"}, {ipi53, u"53"}, {ipi54, u"54"}, {ipi55, u"55"},
};

#define TESSAL_X_LINHA(d) {pis##d, u"" #d},
inline constexpr TCodigoTexto<TtessalCstPis> TabelaCstPis[] = {TESSAL_CST_PIS_COFINS(TESSAL_X_LINHA)};
#undef TESSAL_X_LINHA
#define TESSAL_X_LINHA(d) {cof##d, u"" #d},
inline constexpr TCodigoTexto<TtessalCstCofins> TabelaCstCofins[] = {TESSAL_CST_PIS_COFINS(TESSAL_X_LINHA)};
#undef TESSAL_X_LINHA

inline constexpr TCodigoTexto<TtessalISSQNcSitTrib> TabelaISSQNcSitTrib[] = {
    {ISSQNcSitTribVazio, u""}, {ISSQNcSitTribNORMAL, u"N"}, {ISSQNcSitTribRETIDA, u"R"},
    {ISSQNcSitTribSUBSTITUTA, u"S"}, {ISSQNcSitTribISENTA, u"I"},
};

inline constexpr TCodigoTexto<TtessalindISS> TabelaIndISS[] = {
    {iiExigivel, u"1"}, {iiNaoIncidencia, u"2"}, {iiIsencao, u"3"}, {iiExportacao, u"4"},
    {iiImunidade, u"5"}, {iiExigSuspDecisaoJudicial, u"6"}, {iiExigSuspProcessoAdm, u"7"},
};

inline constexpr TCodigoTexto<TtessalindIncentivo> TabelaIndIncentivo[] = {{iiSim, u"1"}, {iiNao, u"2"}};

// Not in declaration order: an unknown cRegTrib reads as "no special regime".
inline constexpr TCodigoTexto<TtessalRegTribISSQN> TabelaRegTribISSQN[] = {
    {RTISSNenhum, u"0"}, {RTISSMicroempresaMunicipal, u"1"}, {RTISSEstimativa, u"2"},
    {RTISSSociedadeProfissionais, u"3"}, {RTISSCooperativa, u"4"}, {RTISSMEI, u"5"},
    {RTISSMEEPP, u"6"},
};

inline constexpr TCodigoTextoDescricao<TtessalFormaPagamento> TabelaFormaPagamento[] = {
    {fpDinheiro, u"01", u"Dinheiro"},
    {fpCheque, u"02", u"Cheque"},
    {fpCartaoCredito, u"03", u"Cartão de Crédito"},
    {fpCartaoDebito, u"04", u"Cartão de Débito"},
    {fpCreditoLoja, u"05", u"Crédito Loja"},
    {fpValeAlimentacao, u"10", u"Vale Alimentação"},
    {fpValeRefeicao, u"11", u"Vale Refeição"},
    {fpValePresente, u"12", u"Vale Presente"},
    {fpValeCombustivel, u"13", u"Vale Combustível"},
    {fpDuplicataMercantil, u"14", u"Duplicata Mercantil"},
    {fpBoletoBancario, u"15", u"Boleto Bancário"},
    {fpDepositoBancario, u"16", u"Deposito Bancário"},
    {fpPagamentoInstantaneo, u"17", u"Pagamento Instantâneo (PIX)"},
    {fpTransfBancario, u"18", u"Transferência Bancária"},
    {fpProgramaFidelidade, u"19", u"Programa Fidelidade"},
    {fpSemPagamento, u"90", u"Sem Pagamento"},
    {fpRegimeEspecial, u"98", u"Regime Especial NFF"},
    {fpOutro, u"99", u"Outro"},
};

inline constexpr TCodigoTexto<TtessalBandeiraCartao> TabelaBandeiraCartao[] = {
    {bcVisa, u"01"}, {bcMasterCard, u"02"}, {bcAmericanExpress, u"03"}, {bcSorocred, u"04"},
    {bcDinersClub, u"05"}, {bcElo, u"06"}, {bcHipercard, u"07"}, {bcAura, u"08"},
    {bcCabal, u"09"}, {bcAlelo, u"10"}, {bcBanesCard, u"11"}, {bcCalCard, u"12"},
    {bcCredz, u"13"}, {bcDiscover, u"14"}, {bcGoodCard, u"15"}, {bcGrenCard, u"16"},
    {bcHiper, u"17"}, {bcJcB, u"18"}, {bcMais, u"19"}, {bcMaxVan, u"20"},
    {bcPolicard, u"21"}, {bcRedeCompras, u"22"}, {bcSodexo, u"23"}, {bcValeCard, u"24"},
    {bcVerocheque, u"25"}, {bcVR, u"26"}, {bcTicket, u"27"}, {bcOutros, u"99"},
};

inline constexpr TCodigoTexto<TtpIntegra> TabelaTpIntegra[] = {
    {tiNaoInformado, u""}, {tiPagIntegrado, u"1"}, {tiPagNaoIntegrado, u"2"},
};

}  // namespace tessalConversao

TESSAL_CONVERSOR(OrigemMercadoria, tessalConversao::TabelaOrigemMercadoria)
TESSAL_CONVERSOR_ASSIMETRICO(CSTIcms, tessalConversao::TabelaCSTIcmsEscrita, tessalConversao::TabelaCSTIcmsLeitura)
TESSAL_PARA_COLUNA(CSTIcmsParaIdGrupo, tessalConversao::TabelaCSTIcmsIdGrupo, Texto)
TESSAL_CONVERSOR_ASSIMETRICO(CSOSNIcms, tessalConversao::TabelaCSOSNIcmsEscrita, tessalConversao::TabelaCSOSNIcmsLeitura)
TESSAL_PARA_COLUNA(CSOSNIcmsParaSufixoGrupo, tessalConversao::TabelaCSOSNIcmsGrupo, Sufixo)
TESSAL_PARA_COLUNA(CSOSNIcmsParaIdGrupo, tessalConversao::TabelaCSOSNIcmsGrupo, IdGrupo)
TESSAL_CONVERSOR(DeterminacaoBaseIcms, tessalConversao::TabelaDeterminacaoBaseIcms)
TESSAL_CONVERSOR(DeterminacaoBaseIcmsST, tessalConversao::TabelaDeterminacaoBaseIcmsST)
TESSAL_CONVERSOR(MotivoDesoneracaoICMS, tessalConversao::TabelaMotivoDesoneracaoICMS)
TESSAL_CONVERSOR(CstIpi, tessalConversao::TabelaCstIpi)
TESSAL_CONVERSOR(CstPis, tessalConversao::TabelaCstPis)
TESSAL_CONVERSOR(CstCofins, tessalConversao::TabelaCstCofins)
TESSAL_CONVERSOR(ISSQNcSitTrib, tessalConversao::TabelaISSQNcSitTrib)
TESSAL_CONVERSOR(IndISS, tessalConversao::TabelaIndISS)
TESSAL_CONVERSOR(IndIncentivo, tessalConversao::TabelaIndIncentivo)
TESSAL_CONVERSOR(RegTribISSQN, tessalConversao::TabelaRegTribISSQN)
TESSAL_CONVERSOR(FormaPagamento, tessalConversao::TabelaFormaPagamento)
TESSAL_PARA_COLUNA(FormaPagamentoParaDescricao, tessalConversao::TabelaFormaPagamento, Descricao)
TESSAL_CONVERSOR(BandeiraCartao, tessalConversao::TabelaBandeiraCartao)
TESSAL_CONVERSOR(TpIntegra, tessalConversao::TabelaTpIntegra)
