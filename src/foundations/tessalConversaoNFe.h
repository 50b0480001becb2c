/*
 * Declares the NF-e enumerations, the constexpr tables that pair each value with its XML code and,
 * where one exists, a printout text, and the functions built on those tables. The macro lines near
 * the end generate the plain text-and-value converters from the tables. The hand-written functions
 * in the source file cover the remaining cases: schema lookups, version numbers, event codes and
 * descriptions keyed by number. The schema enum and its name table both expand one X-macro list,
 * so their order cannot drift apart.
 */
#pragma once
// Code texts of the NF-e alone: layout enumerations, service layouts and their
// request schemas, schema file stems, printout descriptions of vehicles, weapons
// and freight, and the parser of NF-e event codes.

#include "tessalConversao.h"

// ---------------------------------------------------------------------------
// Enumerations

enum TtessalFinalidadeNFe { fnNormal, fnComplementar, fnAjuste, fnDevolucao };

// Each value needs a row in TabelaLayOut, otherwise LayOutParaSchema returns schErro for it.
enum TLayOut {
    LayNfeRecepcao, LayNfeRetRecepcao, LayNfeCancelamento, LayNfeInutilizacao, LayNfeConsulta,
    LayNfeStatusServico, LayNfeCadastro, LayNFeCCe, LayNFeEvento, LayNFeEventoAN,
    LayNFeConsNFeDest, LayNFeDownloadNFe, LayNfeAutorizacao, LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe, LayDistDFeInt, LayNFCeEPEC
};

// SchemaNFeParaTexto gives a value's name without "sch": one list makes both.
#define TESSAL_SCHEMAS_NFE(X)                                                                   \
    X(schErro) X(schNfe) X(schcancNFe) X(schInutNFe) X(schEnvCCe) X(schEnvEventoCancNFe)        \
    X(schEnvConfRecebto) X(schEnvEPEC) X(schconsReciNFe) X(schconsSitNFe) X(schconsStatServ)    \
    X(schconsCad) X(schenvEvento) X(schconsNFeDest) X(schdownloadNFe) X(schretEnviNFe)          \
    X(schadmCscNFCe) X(schdistDFeInt) X(scheventoEPEC) X(schCancSubst) X(schPedProrrog1)        \
    X(schPedProrrog2) X(schCanPedProrrog1) X(schCanPedProrrog2) X(schManifDestConfirmacao)      \
    X(schManifDestCiencia) X(schManifDestDesconhecimento) X(schManifDestOperNaoRealizada)       \
    X(schCompEntrega) X(schCancCompEntrega) X(schAtorInteressadoNFe)

// Expands each listed name followed by a comma. It is undefined right away so that the name stays
// free for other uses.
#define TESSAL_X_VALOR(v) v,
// schErro is listed first, so it has the value 0.
enum TSchemaNFe { TESSAL_SCHEMAS_NFE(TESSAL_X_VALOR) };
#undef TESSAL_X_VALOR

enum TStatusKerboNFe {
    stIdle, stNFeStatusServico, stNFeRecepcao, stNFeRetRecepcao, stNFeConsulta, stNFeCancelamento,
    stNFeInutilizacao, stNFeRecibo, stNFeCadastro, stNFeEmail, stNFeCCe, stNFeEvento, stConsNFeDest,
    stDownloadNFe, stAdmCSCNFCe, stDistDFeInt, stEnvioWebService
};

enum TtessalModeloDF { moNFe, moNFCe };
// ModalidadeFreteParaDescricao compares against ve400 directly, and NumeroParaVersaoDF has the
// thresholds hard-coded. A new version therefore needs changes in both places, not just a new
// table row.
enum TtessalVersaoDF { ve200, ve300, ve310, ve400 };
// Each value's text is the same number that VersaoQrCodeParaNumero returns: "0", "1" and "2".
enum TtessalVersaoQrCode { veqr000, veqr100, veqr200 };
enum TtessalTipoOperacao { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
enum TtessalCondicaoVeiculo { cvAcabado, cvInacabado, cvSemiAcabado };
enum TtessalTipoArma { taUsoPermitido, taUsoRestrito };
enum TtessalIndEscala { ieRelevante, ieNaoRelevante, ieNenhum };
enum TtessalModalidadeFrete {
    mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente,
    mfProprioDestinatario, mfSemFrete
};
enum TtessalInformacoesDePagamento { eipNunca, eipAdicionais, eipQuadro };
enum TAutorizacao { taNaoPermite, taPermite };
enum TindIntermed { iiSemOperacao, iiOperacaoSemIntermediador, iiOperacaoComIntermediador };

// ---------------------------------------------------------------------------
// Tables

namespace tessalConversaoNFe {

// The enum starts at 0 but the codes start at "1", so each code is the value plus one.
inline constexpr TCodigoTexto<TtessalFinalidadeNFe> TabelaFinalidadeNFe[] = {
    {fnNormal, u"1"}, {fnComplementar, u"2"}, {fnAjuste, u"3"}, {fnDevolucao, u"4"},
};

// ModeloDFParaSigla does not read this table; its "NFe"/"NFCe" abbreviation is written into the
// function itself.
inline constexpr TCodigoTexto<TtessalModeloDF> TabelaModeloDF[] = {{moNFe, u"55"}, {moNFCe, u"65"}};

struct TVersaoDFLinha {
    // The value this row converts.
    TtessalVersaoDF Valor;
    // The version as it is written in the XML, with two decimals.
    QStringView Texto;
    // The value VersaoDFParaNumero returns. NumeroParaVersaoDF does not read this column, so its
    // thresholds have to agree with these numbers.
    double Numero;
};
inline constexpr TVersaoDFLinha TabelaVersaoDF[] = {
    {ve200, u"2.00", 2.0}, {ve300, u"3.00", 3.0}, {ve310, u"3.10", 3.1}, {ve400, u"4.00", 4.0},
};

inline constexpr TCodigoTexto<TtessalVersaoQrCode> TabelaVersaoQrCode[] = {
    {veqr000, u"0"}, {veqr100, u"1"}, {veqr200, u"2"},
};

// Descricao: the product detail line of the printouts.
inline constexpr TCodigoTextoDescricao<TtessalTipoOperacao> TabelaTipoOperacao[] = {
    {toVendaConcessionaria, u"1", u"1-VENDA CONCESSIONÁRIA"},
    {toFaturamentoDireto, u"2", u"2-FAT. DIRETO CONS. FINAL"},
    {toVendaDireta, u"3", u"3-VENDA DIRETA"},
    {toOutros, u"0", u"0-OUTROS"},
};

inline constexpr TCodigoTextoDescricao<TtessalCondicaoVeiculo> TabelaCondicaoVeiculo[] = {
    {cvAcabado, u"1", u"1-ACABADO"},
    {cvInacabado, u"2", u"2-INACABADO"},
    {cvSemiAcabado, u"3", u"3-SEMI-ACABADO"},
};

// The codes start at "0", unlike TabelaCondicaoVeiculo, which starts at "1".
inline constexpr TCodigoTextoDescricao<TtessalTipoArma> TabelaTipoArma[] = {
    {taUsoPermitido, u"0", u"0-USO PERMITIDO"},
    {taUsoRestrito, u"1", u"1-USO RESTRITO"},
};

inline constexpr TCodigoTexto<TtessalIndEscala> TabelaIndEscala[] = {
    {ieRelevante, u"S"}, {ieNaoRelevante, u"N"}, {ieNenhum, u""},
};

// The printout texts of the first two modalities changed in layout 4.00.
struct TModalidadeFreteLinha {
    // Both description columns start with the code, for example "0 - ".
    TtessalModalidadeFrete Valor;
    // The XML code. It is not the enum index: mfSemFrete, the sixth value, has the code "9".
    QStringView Texto;
    QStringView Descricao;     // layouts 2.00 to 3.10
    QStringView Descricao400;  // layout 4.00
};
// Only the rows for codes 0 and 1 differ between the two description columns.
inline constexpr TModalidadeFreteLinha TabelaModalidadeFrete[] = {
    {mfContaEmitente, u"0", u"0 - EMITENTE", u"0 - REMETENTE"},
    {mfContaDestinatario, u"1", u"1 - DEST/REM", u"1 - DESTINATARIO"},
    {mfContaTerceiros, u"2", u"2 - TERCEIROS", u"2 - TERCEIROS"},
    {mfProprioRemetente, u"3", u"3 - PROP/REMT", u"3 - PROP/REMT"},
    {mfProprioDestinatario, u"4", u"4 - PROP/DEST", u"4 - PROP/DEST"},
    {mfSemFrete, u"9", u"9 - SEM FRETE", u"9 - SEM FRETE"},
};

inline constexpr TCodigoTexto<TAutorizacao> TabelaAutorizacao[] = {{taNaoPermite, u"0"}, {taPermite, u"1"}};

// The codes are shifted from the enum: iiSemOperacao has empty text, and the next two values have
// "0" and "1".
inline constexpr TCodigoTexto<TindIntermed> TabelaIndIntermed[] = {
    {iiSemOperacao, u""}, {iiOperacaoSemIntermediador, u"0"}, {iiOperacaoComIntermediador, u"1"},
};

// Service name (the key of the services table) and request schema of each layout.
// Three layouts share "RecepcaoEvento": reading it gives the last, LayNFeEventoAN.
struct TLayOutLinha {
    // The layout this row describes.
    TLayOut Valor;
    // The service name.
    QStringView Texto;
    // The schema of the request sent to this service.
    TSchemaNFe Schema;
};
// The rows follow the enum order. LayNfeRecepcao and LayNfeAutorizacao share the request schema
// schNfe.
inline constexpr TLayOutLinha TabelaLayOut[] = {
    {LayNfeRecepcao, u"NfeRecepcao", schNfe},
    {LayNfeRetRecepcao, u"NfeRetRecepcao", schconsReciNFe},
    {LayNfeCancelamento, u"NfeCancelamento", schcancNFe},
    {LayNfeInutilizacao, u"NfeInutilizacao", schInutNFe},
    {LayNfeConsulta, u"NfeConsultaProtocolo", schconsSitNFe},
    {LayNfeStatusServico, u"NfeStatusServico", schconsStatServ},
    {LayNfeCadastro, u"NfeConsultaCadastro", schconsCad},
    {LayNFeCCe, u"RecepcaoEvento", schenvEvento},
    {LayNFeEvento, u"RecepcaoEvento", schenvEvento},
    {LayNFeEventoAN, u"RecepcaoEvento", schenvEvento},
    {LayNFeConsNFeDest, u"NfeConsultaDest", schconsNFeDest},
    {LayNFeDownloadNFe, u"NfeDownloadNF", schdownloadNFe},
    {LayNfeAutorizacao, u"NfeAutorizacao", schNfe},
    {LayNfeRetAutorizacao, u"NfeRetAutorizacao", schretEnviNFe},
    {LayAdministrarCSCNFCe, u"AdministrarCSCNFCe", schadmCscNFCe},
    {LayDistDFeInt, u"NFeDistribuicaoDFe", schdistDFeInt},
    {LayNFCeEPEC, u"EventoEPEC", scheventoEPEC},
};

// Turns a name into a row of the value and its own name: u"" #v joins a UTF-16 prefix to the
// stringized name, so schNfe gives {schNfe, u"schNfe"}.
#define TESSAL_X_LINHA(v) {v, u"" #v},
// Expanding the same list as the enum puts the rows in enum order, so row i holds the value i.
inline constexpr TCodigoTexto<TSchemaNFe> TabelaNomeSchemaNFe[] = {TESSAL_SCHEMAS_NFE(TESSAL_X_LINHA)};
#undef TESSAL_X_LINHA

// Schema file stem of each event detail.
inline constexpr TCodigoTexto<TSchemaNFe> TabelaPrefixoEvento[] = {
    {schEnvCCe, u"e110110"}, {schcancNFe, u"e110111"}, {schCancSubst, u"e110112"},
    {schEnvEPEC, u"e110140"}, {schPedProrrog1, u"e111500"}, {schPedProrrog2, u"e111501"},
    {schCanPedProrrog1, u"e111502"}, {schCanPedProrrog2, u"e111503"},
    {schManifDestConfirmacao, u"e210200"}, {schManifDestCiencia, u"e210210"},
    {schManifDestDesconhecimento, u"e210220"}, {schManifDestOperNaoRealizada, u"e210240"},
    {schCompEntrega, u"e110130"}, {schCancCompEntrega, u"e110131"},
    {schAtorInteressadoNFe, u"e110150"},
};

// The event codes an NF-e distribution or event answer carries.
inline constexpr TCodigoTexto<TtessalTpEvento> TabelaTpEventoNFe[] = {
    {teNaoMapeado, u"-99999"}, {teCCe, u"110110"}, {teCancelamento, u"110111"},
    {teCancSubst, u"110112"}, {teEPECNFe, u"110140"}, {tePedProrrog1, u"111500"},
    {tePedProrrog2, u"111501"}, {teCanPedProrrog1, u"111502"}, {teCanPedProrrog2, u"111503"},
    {teManifDestConfirmacao, u"210200"}, {teManifDestCiencia, u"210210"},
    {teManifDestDesconhecimento, u"210220"}, {teManifDestOperNaoRealizada, u"210240"},
    {teRegistroCTe, u"610600"}, {teMDFeAutorizadoComCTe, u"610614"},
    {teAverbacaoExportacao, u"790700"}, {teVistoriaSuframa, u"990900"},
    {teConfInternalizacao, u"990910"}, {teComprEntrega, u"110180"},
    {teRegPasAutMDFeComCte, u"610554"}, {teRegPasNfeProMDFe, u"610510"},
    {teCancelamentoMDFeAutComCTe, u"610615"}, {teMDFeAutorizado, u"610610"},
    {teComprEntregaNFe, u"110130"}, {teCancComprEntregaNFe, u"110131"},
    {teAtorInteressadoNFe, u"110150"}, {teComprEntregaCTe, u"610130"},
    {teCancComprEntregaCTe, u"610131"}, {teCTeCancelado, u"610601"},
};

// Printout descriptions keyed by a numeric code.
struct TCodigoDescricao {
    // The numeric code, the only thing LinhaDoCodigo compares against.
    int Codigo;
    // The printed text, beginning with the code itself; tables with two-digit codes pad that code
    // to two digits.
    QStringView Descricao;
};

// Codes 5 to 8 have no row, so TpRestParaDescricao(5) gives "5NÃO DEFINIDO".
inline constexpr TCodigoDescricao TabelaTpRest[] = {
    {0, u"0-NÃO HÁ"}, {1, u"1-ALIENAÇÃO FIDUCIÁRIA"}, {2, u"2-RESERVA DE DOMICÍLIO"},
    {3, u"3-RESERVA DE DOMÍNIO"}, {4, u"4-PENHOR DE VEÍCULOS"}, {9, u"9-OUTRAS"},
};

// Codes 1 to 16. The text "07" reads as 7 and gives "07-GRENÁ", while "17" gives "17NÃO DEFINIDA".
inline constexpr TCodigoDescricao TabelaCorDENATRAN[] = {
    {1, u"01-AMARELO"}, {2, u"02-AZUL"}, {3, u"03-BEGE"}, {4, u"04-BRANCA"},
    {5, u"05-CINZA"}, {6, u"06-DOURADA"}, {7, u"07-GRENÁ"}, {8, u"08-LARANJA"},
    {9, u"09-MARROM"}, {10, u"10-PRATA"}, {11, u"11-PRETA"}, {12, u"12-ROSA"},
    {13, u"13-ROXA"}, {14, u"14-VERDE"}, {15, u"15-VERMELHA"}, {16, u"16-FANTASIA"},
};

// Codes 1 to 7. Any other code gets the feminine fallback, so 8 gives "8NÃO DEFINIDA".
inline constexpr TCodigoDescricao TabelaEspVeic[] = {
    {1, u"01-PASSAGEIRO"}, {2, u"02-CARGA"}, {3, u"03-MISTO"}, {4, u"04-CORRIDA"},
    {5, u"05-TRAÇÃO"}, {6, u"06-ESPECIAL"}, {7, u"07-COLEÇÃO"},
};

// Codes 1 to 26, with the masculine fallback.
inline constexpr TCodigoDescricao TabelaTpVeic[] = {
    {1, u"01-BICICLETA"}, {2, u"02-CICLOMOTOR"}, {3, u"03-MOTONETA"}, {4, u"04-MOTOCICLETA"},
    {5, u"05-TRICICLO"}, {6, u"06-AUTOMÓVEL"}, {7, u"07-MICROONIBUS"}, {8, u"08-ONIBUS"},
    {9, u"09-BONDE"}, {10, u"10-REBOQUE"}, {11, u"11-SEMI-REBOQUE"}, {12, u"12-CHARRETE"},
    {13, u"13-CAMIONETA"}, {14, u"14-CAMINHÃO"}, {15, u"15-CARROÇA"}, {16, u"16-CARRO DE MÃO"},
    {17, u"17-CAMINHÃO TRATOR"}, {18, u"18-TRATOR DE RODAS"}, {19, u"19-TRATOR DE ESTEIRAS"},
    {20, u"20-TRATOR MISTO"}, {21, u"21-QUADRICICLO"}, {22, u"22-CHASSI/PLATAFORMA"},
    {23, u"23-CAMINHONETE"}, {24, u"24-SIDE-CAR"}, {25, u"25-UTILITÁRIO"}, {26, u"26-MOTOR-CASA"},
};

// Codes 1 to 18. Because the code text is read as a number, "3" and "03" both give "03-DIESEL".
inline constexpr TCodigoDescricao TabelaTpComb[] = {
    {1, u"01-ÁLCOOL"}, {2, u"02-GASOLINA"}, {3, u"03-DIESEL"}, {4, u"04-GASOGÊNIO"},
    {5, u"05-GÁS METANO"}, {6, u"06-ELETRICO/F INTERNA"}, {7, u"07-ELETRICO/F EXTERNA"},
    {8, u"08-GASOLINA/GNC"}, {9, u"09-ÁLCOOL/GNC"}, {10, u"10-DIESEL / GNC"},
    {11, u"11-VIDE CAMPO OBSERVAÇÃO"}, {12, u"12-ÁLCOOL/GNV"}, {13, u"13-GASOLINA/GNV"},
    {14, u"14-DIESEL/GNV"}, {15, u"15-GÁS NATURAL VEICULAR"}, {16, u"16-ÁLCOOL/GASOLINA"},
    {17, u"17-GASOLINA/ÁLCOOL/GNV"}, {18, u"18-GASOLINA/ELÉTRICO"},
};

}  // namespace tessalConversaoNFe

// ---------------------------------------------------------------------------
// Converters

TESSAL_CONVERSOR(FinalidadeNFe, tessalConversaoNFe::TabelaFinalidadeNFe)
TESSAL_CONVERSOR(ModeloDF, tessalConversaoNFe::TabelaModeloDF)
TESSAL_PARA_TEXTO(VersaoDF, tessalConversaoNFe::TabelaVersaoDF)
TESSAL_PARA_TEXTO(VersaoQrCode, tessalConversaoNFe::TabelaVersaoQrCode)
TESSAL_CONVERSOR(TipoOperacao, tessalConversaoNFe::TabelaTipoOperacao)
TESSAL_PARA_COLUNA(TipoOperacaoParaDescricao, tessalConversaoNFe::TabelaTipoOperacao, Descricao)
TESSAL_CONVERSOR(CondicaoVeiculo, tessalConversaoNFe::TabelaCondicaoVeiculo)
TESSAL_PARA_COLUNA(CondicaoVeiculoParaDescricao, tessalConversaoNFe::TabelaCondicaoVeiculo, Descricao)
TESSAL_CONVERSOR(TipoArma, tessalConversaoNFe::TabelaTipoArma)
TESSAL_PARA_COLUNA(TipoArmaParaDescricao, tessalConversaoNFe::TabelaTipoArma, Descricao)
TESSAL_CONVERSOR(IndEscala, tessalConversaoNFe::TabelaIndEscala)
TESSAL_CONVERSOR(ModalidadeFrete, tessalConversaoNFe::TabelaModalidadeFrete)
TESSAL_CONVERSOR(Autorizacao, tessalConversaoNFe::TabelaAutorizacao)
TESSAL_CONVERSOR(IndIntermed, tessalConversaoNFe::TabelaIndIntermed)
TESSAL_CONVERSOR(LayOut, tessalConversaoNFe::TabelaLayOut)

// The request schema of a layout; schErro for a value the table lacks.
TSchemaNFe LayOutParaSchema(TLayOut layOut);
// The value's name without "sch" (schconsReciNFe gives "consReciNFe").
QString SchemaNFeParaTexto(TSchemaNFe schema);
// The schema-file stem of an event detail ("e110111"); "" for other schemas.
QString SchemaNFeParaPrefixoEvento(TSchemaNFe schema);

// veqr100 gives 1, veqr200 gives 2, and veqr000 gives 0.
double VersaoQrCodeParaNumero(TtessalVersaoQrCode versao);
// "NFCe" for moNFCe, "NFe" otherwise.
QString ModeloDFParaSigla(TtessalModeloDF modelo);
// The Numero column of TabelaVersaoDF, or 0 when the value has no row.
double VersaoDFParaNumero(TtessalVersaoDF versao);
// Layout version by ranges (below 3, 3.1 and 4); a NaN gives ve310 with ok false.
TtessalVersaoDF NumeroParaVersaoDF(bool& ok, double numero);

// NF-e event code to event type; an unknown code gives teNaoMapeado, ok false.
TtessalTpEvento TextoParaTpEventoNFe(bool& ok, const QString& s);
// Registers TextoParaTpEventoNFe under "NFe" in the event-type registry. The
// program and the tests call it once at start; calling it again changes nothing.
void RegistrarConversaoNFe();

// Printout descriptions. Codes given as text are read as whole numbers (a text
// that is no number counts as 0); unknown codes fall back to the code followed,
// with no separator, by "NÃO DEFINIDO" / "NÃO DEFINIDA".
QString TpRestParaDescricao(int tpRest);
// The feminine fallback; the text keeps the caller's spelling in front of it.
QString CorDENATRANParaDescricao(const QString& cor);
// Accepts only "R" or "N", matched exactly. Anything else gives the fallback word alone, with no
// code in front.
QString VINParaDescricao(const QString& vin);
// The feminine fallback, preceded by the number written in decimal.
QString EspVeicParaDescricao(int espVeic);
// The masculine fallback, preceded by the number written in decimal.
QString TpVeicParaDescricao(int tpVeic);
// The masculine fallback; the text keeps the caller's spelling in front of it.
QString TpCombParaDescricao(const QString& tpComb);
// Version ve400 picks the 4.00 column, and every other version picks the earlier one.
QString ModalidadeFreteParaDescricao(TtessalModalidadeFrete modalidade, TtessalVersaoDF versao);
