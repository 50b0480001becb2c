/*
 * Checks the conversions between enumerators and their code texts. A generic lookup over
 * TCodigoTexto tables comes first, then every fiscal-layout converter pair, the ICMS group ids,
 * print descriptions, state codes, event codes and names, the distribution-schema name reader, and
 * the registry of named event-code parsers. Conversores holds one entry per pair, built by Par,
 * which wraps each typed function into int-based std::function objects. VerificarConversor can
 * then walk every pair by enumerator index with one body of checks. The registry tests never
 * remove a registration, so each uses TesteReg names of its own.
 */
#include "tessalConversao.h"
#include "tessalConversaoNFe.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Generic lookups over a small table with every odd shape a table may take.

enum TAmostra { amA, amB, amC, amD };

// First row is not the first value; amB listed twice; amD absent; an empty text.
constexpr TCodigoTexto<TAmostra> TabelaAmostra[] = {
    {amC, u"x"}, {amA, u"1"}, {amB, u"2"}, {amB, u"22"}, {amA, u""}, {amC, u"K"}, {amC, u"2"},
};

// A text found in several rows reads as the later row, and letter case folds only for ASCII. Any
// text that matches no row gives amC, the value in the table's first row, with ok false. For
// example, "2" sits in {amB, "2"} and {amC, "2"}, and the result is amC.
TEST(tessalConversaoGenerico, TextoParaEnumeradoUltimaOcorrenciaEPrimeiraLinha)
{
    struct {
        QString texto;
        TAmostra esperado;
        bool ok;
    } const casos[] = {
        {"1", amA, true},
        {"2", amC, true},     // two rows hold "2": the later one wins
        {"22", amB, true},
        {"", amA, true},      // the empty entry recognises the empty text
        {"X", amC, true},     // letter case ignored
        {"k", amC, true},
        {" 1", amC, false},   // nothing trimmed: unknown gives the FIRST row's value
        {"1 ", amC, false},
        {"01", amC, false},
        {"3", amC, false},
        {QString(QChar(0x212A)), amC, false},  // Kelvin sign is not a "K": only ASCII folds
        {"ı", amC, false},
    };
    for (const auto& c : casos) {
        // Labels every failure with the input text, since all cases run in one test.
        SCOPED_TRACE(c.texto.toStdString());
        // ok starts as the opposite of the expected flag, so the later check proves the function
        // wrote ok instead of leaving it.
        bool ok = !c.ok;
        EXPECT_EQ(TextoParaEnumerado(ok, c.texto, TabelaAmostra), c.esperado);
        EXPECT_EQ(ok, c.ok);
    }
}

// Writing returns the last row holding the value. For example, amB has "2" and "22" and gives
// "22", and amA's later row {amA, u""} gives the empty text. amD has no row and also gives the
// empty text.
TEST(tessalConversaoGenerico, EnumeradoParaTextoUltimaOcorrenciaEAusente)
{
    EXPECT_EQ(EnumeradoParaTexto(amB, TabelaAmostra), "22");
    EXPECT_EQ(EnumeradoParaTexto(amA, TabelaAmostra), "");  // its later row holds ""
    EXPECT_EQ(EnumeradoParaTexto(amC, TabelaAmostra), "2");
    EXPECT_EQ(EnumeradoParaTexto(amD, TabelaAmostra), "");
    EXPECT_TRUE(EnumeradoParaTexto(amD, TabelaAmostra).isEmpty());
}

// The enumerator is used as a row position and the codes are never compared. Every row holds amA,
// yet amB, at position 1, gives the second row's "b". amD, at position 3, lies past the three rows
// and gives the empty text.
TEST(tessalConversaoGenerico, PorIndiceNaoProcura)
{
    constexpr TCodigoTexto<TAmostra> porOrdem[] = {{amA, u"a"}, {amA, u"b"}, {amA, u"c"}};
    EXPECT_EQ(EnumeradoParaTextoPorIndice(amB, porOrdem), "b");
    EXPECT_EQ(EnumeradoParaTextoPorIndice(amD, porOrdem), "");  // past the table's end
}

// ---------------------------------------------------------------------------
// Every converter pair, checked against the code texts of the fiscal layout.

struct Conversor {
    // Put into SCOPED_TRACE so a failure names the converter.
    const char* nome;
    int valores;                           // enumerators, in declaration order
    std::function<QString(int)> paraTexto;  // empty when there is no such direction
    std::function<int(bool&, const QString&)> textoPara;
    QString escrita;  // code text of each value, declaration order, joined by "|"
    QString leitura;  // text that reads as each value ("?" = none); empty: same as escrita
    int primeira;     // value an unknown text gives (the table's first row)
    int vazio;        // value the empty text reads as when no value is written so (-1: none)
};

// Either function pointer may be null, and the matching std::function then stays empty, so
// VerificarConversor skips that direction. The lambdas cast between int and E, so the checks
// assume the enumerators run from 0 to valores-1 in declaration order. A null pointer cannot
// deduce E, so such rows name the type explicitly, as Par<TSituacaoDFe> does.
template <typename E>
Conversor Par(const char* nome, int valores, QString (*paraTexto)(E), E (*textoPara)(bool&, const QString&),
              const char* escrita, const char* leitura = "", int primeira = 0, int vazio = -1)
{
    // The literals are plain UTF-8 char arrays. QString::fromUtf8 keeps texts such as "2.00" or
    // "SN" exact.
    Conversor c{nome, valores, {}, {}, QString::fromUtf8(escrita), QString::fromUtf8(leitura), primeira, vazio};
    if (paraTexto)
        c.paraTexto = [paraTexto](int v) { return paraTexto(E(v)); };
    if (textoPara)
        c.textoPara = [textoPara](bool& ok, const QString& s) { return int(textoPara(ok, s)); };
    // An empty leitura means each value reads back from the text it writes. So only tables whose
    // read texts differ need a second string.
    if (c.leitura.isEmpty())
        c.leitura = c.escrita;
    return c;
}

// Built on the first call and kept in a function-local static. An empty segment between bars
// stands for a value written or read as the empty text. For example, IndicadorPagamento's "0|1|2|"
// has four texts, and its fourth value writes "". Some tables pass primeira or vazio.
// IndicadorTotal and RegTribISSQN fall back to a value that is not their first, and CRT also reads
// the empty text as crtRegimeNormal.
const std::vector<Conversor>& Conversores()
{
    // CSTIcms writes 10, 90, 41 and 60 for more than one value. Its leitura gives each of those
    // values the text that reads back as it, such as "10part", "41rep" or "60rep", and the value
    // written as a second "90" reads from "91". CSOSNIcms writes its first value as "0" but reads
    // it from the empty text. LayOut writes RecepcaoEvento three times, so those three rows are
    // skipped on reading.
    static const std::vector<Conversor> lista = {
        Par("TipoNFe", 2, TipoNFeParaTexto, TextoParaTipoNFe, "0|1"),
        Par("IndicadorPagamento", 4, IndicadorPagamentoParaTexto, TextoParaIndicadorPagamento, "0|1|2|"),
        Par("DestinoOperacao", 3, DestinoOperacaoParaTexto, TextoParaDestinoOperacao, "1|2|3"),
        Par("TipoImpressao", 6, TipoImpressaoParaTexto, TextoParaTipoImpressao, "0|1|2|3|4|5"),
        Par("TipoEmissao", 9, TipoEmissaoParaTexto, TextoParaTipoEmissao, "1|2|3|4|5|6|7|8|9"),
        Par("TipoAmbiente", 2, TipoAmbienteParaTexto, TextoParaTipoAmbiente, "1|2"),
        Par("ConsumidorFinal", 2, ConsumidorFinalParaTexto, TextoParaConsumidorFinal, "0|1"),
        Par("PresencaComprador", 7, PresencaCompradorParaTexto, TextoParaPresencaComprador, "0|1|2|3|4|5|9"),
        Par("ProcessoEmissao", 4, ProcessoEmissaoParaTexto, TextoParaProcessoEmissao, "0|1|2|3"),
        Par("ECFModRef", 4, ECFModRefParaTexto, TextoParaECFModRef, "|2B|2C|2D"),
        Par("CRT", 3, CRTParaTexto, TextoParaCRT, "1|2|3", "", crtRegimeNormal, crtRegimeNormal),
        Par("IndIEDest", 3, IndIEDestParaTexto, TextoParaIndIEDest, "1|2|9"),
        Par("IndicadorTotal", 2, IndicadorTotalParaTexto, TextoParaIndicadorTotal, "1|0", "", itNaoSomaTotalNFe),
        Par("TipoViaTransp", 12, TipoViaTranspParaTexto, TextoParaTipoViaTransp, "1|2|3|4|5|6|7|8|9|10|11|12"),
        Par("TipoIntermedio", 3, TipoIntermedioParaTexto, TextoParaTipoIntermedio, "1|2|3"),
        Par("IndicadorProcesso", 5, IndicadorProcessoParaTexto, TextoParaIndicadorProcesso, "0|1|2|3|9"),
        Par("TipoAutor", 6, TipoAutorParaTexto, TextoParaTipoAutor, "1|2|3|5|6|9"),
        Par("IndOperacao", 3, IndOperacaoParaTexto, TextoParaIndOperacao, "1|2|3"),
        Par("OrigemMercadoria", 9, OrigemMercadoriaParaTexto, TextoParaOrigemMercadoria, "0|1|2|3|4|5|6|7|8"),
        Par("CSTIcms", 21, CSTIcmsParaTexto, TextoParaCSTIcms,
            "00|10|20|30|40|41|45|50|51|60|70|80|81|90|10|90|41||90|SN|60",
            "00|10|20|30|40|41|45|50|51|60|70|80|81|90|10part|90part|41rep||91|SN|60rep", cstVazio),
        Par("CSOSNIcms", 11, CSOSNIcmsParaTexto, TextoParaCSOSNIcms,
            "0|101|102|103|201|202|203|300|400|500|900", "|101|102|103|201|202|203|300|400|500|900"),
        Par("DeterminacaoBaseIcms", 5, DeterminacaoBaseIcmsParaTexto, TextoParaDeterminacaoBaseIcms, "0|1|2|3|"),
        Par("DeterminacaoBaseIcmsST", 7, DeterminacaoBaseIcmsSTParaTexto, TextoParaDeterminacaoBaseIcmsST,
            "0|1|2|3|4|5|6"),
        Par("MotivoDesoneracaoICMS", 14, MotivoDesoneracaoICMSParaTexto, TextoParaMotivoDesoneracaoICMS,
            "1|2|3|4|5|6|7|8|9|10|11|12|16|90"),
        Par("CstIpi", 14, CstIpiParaTexto, TextoParaCstIpi, "00|49|50|99|01|02|03|04|05|51|52|53|54|55"),
        Par("CstPis", 33, CstPisParaTexto, TextoParaCstPis,
            "01|02|03|04|05|06|07|08|09|49|50|51|52|53|54|55|56|60|61|62|63|64|65|66|67|70|71|72|73|74|75|98|99"),
        Par("CstCofins", 33, CstCofinsParaTexto, TextoParaCstCofins,
            "01|02|03|04|05|06|07|08|09|49|50|51|52|53|54|55|56|60|61|62|63|64|65|66|67|70|71|72|73|74|75|98|99"),
        Par("ISSQNcSitTrib", 5, ISSQNcSitTribParaTexto, TextoParaISSQNcSitTrib, "|N|R|S|I"),
        Par("IndISS", 7, IndISSParaTexto, TextoParaIndISS, "1|2|3|4|5|6|7"),
        Par("IndIncentivo", 2, IndIncentivoParaTexto, TextoParaIndIncentivo, "1|2"),
        Par("RegTribISSQN", 7, RegTribISSQNParaTexto, TextoParaRegTribISSQN, "1|2|3|4|5|6|0", "", RTISSNenhum),
        Par("FormaPagamento", 18, FormaPagamentoParaTexto, TextoParaFormaPagamento,
            "01|02|03|04|05|10|11|12|13|14|15|16|17|18|19|90|98|99"),
        Par("BandeiraCartao", 28, BandeiraCartaoParaTexto, TextoParaBandeiraCartao,
            "01|02|03|04|05|06|07|08|09|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|99"),
        Par("TpIntegra", 3, TpIntegraParaTexto, TextoParaTpIntegra, "|1|2"),
        Par<TSituacaoDFe>("SituacaoDFe", 4, nullptr, TextoParaSituacaoDFe, "1|2|3|4"),
        Par<TtessalteModal>("ModalCTe", 6, nullptr, TextoParaModalCTe, "01|02|03|04|05|06"),
        // NF-e layout
        Par("FinalidadeNFe", 4, FinalidadeNFeParaTexto, TextoParaFinalidadeNFe, "1|2|3|4"),
        Par("ModeloDF", 2, ModeloDFParaTexto, TextoParaModeloDF, "55|65"),
        Par<TtessalVersaoDF>("VersaoDF", 4, VersaoDFParaTexto, nullptr, "2.00|3.00|3.10|4.00"),
        Par<TtessalVersaoQrCode>("VersaoQrCode", 3, VersaoQrCodeParaTexto, nullptr, "0|1|2"),
        Par("TipoOperacao", 4, TipoOperacaoParaTexto, TextoParaTipoOperacao, "1|2|3|0"),
        Par("CondicaoVeiculo", 3, CondicaoVeiculoParaTexto, TextoParaCondicaoVeiculo, "1|2|3"),
        Par("TipoArma", 2, TipoArmaParaTexto, TextoParaTipoArma, "0|1"),
        Par("IndEscala", 3, IndEscalaParaTexto, TextoParaIndEscala, "S|N|"),
        Par("ModalidadeFrete", 6, ModalidadeFreteParaTexto, TextoParaModalidadeFrete, "0|1|2|3|4|9"),
        Par("Autorizacao", 2, AutorizacaoParaTexto, TextoParaAutorizacao, "0|1"),
        Par("IndIntermed", 3, IndIntermedParaTexto, TextoParaIndIntermed, "|0|1"),
        Par("LayOut", 17, LayOutParaTexto, TextoParaLayOut,
            "NfeRecepcao|NfeRetRecepcao|NfeCancelamento|NfeInutilizacao|NfeConsultaProtocolo|NfeStatusServico|"
            "NfeConsultaCadastro|RecepcaoEvento|RecepcaoEvento|RecepcaoEvento|NfeConsultaDest|NfeDownloadNF|"
            "NfeAutorizacao|NfeRetAutorizacao|AdministrarCSCNFCe|NFeDistribuicaoDFe|EventoEPEC"),
    };
    return lista;
}

// Written texts in declaration order; each text that names one value only reads
// back as it in any letter case, and not with a blank around it; unknown texts
// (the empty one included, unless the table holds it) give the table's first row.
void VerificarConversor(const Conversor& c)
{
    SCOPED_TRACE(c.nome);
    // QString::split keeps empty segments, so "|N|R|S|I" yields five texts, the first one empty.
    const QStringList escrita = c.escrita.split(u'|');
    const QStringList leitura = c.leitura.split(u'|');
    ASSERT_EQ(escrita.size(), c.valores);
    ASSERT_EQ(leitura.size(), c.valores);

    // Writes each value from 0 up and compares the joined result with escrita. One comparison thus
    // checks order, count and every empty text.
    if (c.paraTexto) {
        QStringList escrito;
        for (int v = 0; v < c.valores; ++v)
            escrito << c.paraTexto(v);
        EXPECT_EQ(escrito.join(u'|').toStdString(), c.escrita.toStdString());
    }
    if (!c.textoPara)
        return;

    // "#?" is in no table, so it must give primeira. ok starts true to show that the reader clears
    // it.
    bool ok = true;
    EXPECT_EQ(c.textoPara(ok, "#?"), c.primeira);
    EXPECT_FALSE(ok);

    // Records whether any value reads from the empty text. Only when none does is the empty input
    // checked separately at the end.
    bool temVazio = false;
    for (int v = 0; v < c.valores; ++v) {
        const QString& t = leitura[v];
        temVazio = temVazio || t.isEmpty();
        // "?" marks a value with no reading text. A text shared by several values cannot read back
        // as each of them, so both kinds are skipped.
        if (t == u"?" || leitura.count(t) > 1)
            continue;
        SCOPED_TRACE(t.toStdString());
        // Each text must read in its own, lower and upper case. For the empty text the three forms
        // are the same.
        for (const QString& forma : {t, t.toLower(), t.toUpper()}) {
            ok = false;
            EXPECT_EQ(c.textoPara(ok, forma), v);
            EXPECT_TRUE(ok);
        }
        // Blanks are never trimmed, so " 1" and "1 " fall back to primeira with ok false. The
        // empty text is left out, since both of its forms would be a lone blank.
        if (!t.isEmpty()) {
            for (const QString& comBranco : {u' ' + t, t + u' '}) {
                ok = true;
                EXPECT_EQ(c.textoPara(ok, comBranco), c.primeira);
                EXPECT_FALSE(ok);
            }
        }
    }
    // With no value written as "", the empty input gives primeira with ok false. If vazio names a
    // value, it gives that value with ok true, as CRT does with crtRegimeNormal. ok starts as the
    // opposite of what is expected.
    if (!temVazio) {
        ok = c.vazio < 0;
        EXPECT_EQ(c.textoPara(ok, QString()), c.vazio < 0 ? c.primeira : c.vazio);
        EXPECT_EQ(ok, c.vazio >= 0);
    }
}

}  // namespace

// Runs the table-driven checks over every pair. Each failure is labelled by the converter's name.
TEST(tessalConversaoTabelas, TodosOsConversores)
{
    for (const Conversor& c : Conversores())
        VerificarConversor(c);
}

// The asymmetries the tables are built for, one row each.
TEST(tessalConversaoTabelas, Assimetrias)
{
    // One reader bound to one input, with its expected value and flag. int erases the enum types
    // so different converters fit in one array.
    struct Caso {
        const char* descricao;
        std::function<int(bool&)> ler;
        int esperado;
        bool ok;
    };
// #Funcao and #texto build a label such as TextoParaCRT("4"). QStringLiteral needs texto to be a
// string literal.
#define LER(Funcao, texto, esperado, ok) \
    Caso{#Funcao "(" #texto ")", [](bool& k) { return int(Funcao(k, QStringLiteral(texto))); }, esperado, ok}
    // Each row pins one fallback or reading that the generic check does not state outright.
    // TipoEmissao writes no value as "", so "" gives teNormal with ok false. CSOSNIcms writes "0"
    // but only "" reads as csosnVazio. TipoViaTransp reads "1" but not "01". "RecepcaoEvento", in
    // any case, reads as LayNFeEventoAN. Unknown codes such as "99", "57" or "5" give each table's
    // first-row value.
    const Caso casos[] = {
        LER(TextoParaCRT, "", crtRegimeNormal, true),
        LER(TextoParaCRT, "3", crtRegimeNormal, true),
        LER(TextoParaCRT, "4", crtRegimeNormal, false),
        LER(TextoParaIndicadorTotal, "2", itNaoSomaTotalNFe, false),
        LER(TextoParaTipoAutor, "4", taEmpresaEmitente, false),
        LER(TextoParaTipoEmissao, "0", teNormal, false),
        LER(TextoParaTipoEmissao, "", teNormal, false),
        LER(TextoParaIndicadorPagamento, "", ipNenhum, true),
        LER(TextoParaECFModRef, "2d", ECFModRef2D, true),
        LER(TextoParaTipoViaTransp, "01", tvMaritima, false),
        LER(TextoParaCSTIcms, "90", cst90, true),
        LER(TextoParaCSTIcms, "91", cstICMSOutraUF, true),
        LER(TextoParaCSTIcms, "90PART", cstPart90, true),
        LER(TextoParaCSTIcms, "41Rep", cstRep41, true),
        LER(TextoParaCSTIcms, "", cstVazio, true),
        LER(TextoParaCSTIcms, "99", cstVazio, false),
        LER(TextoParaCSOSNIcms, "0", csosnVazio, false),
        LER(TextoParaCSOSNIcms, "", csosnVazio, true),
        LER(TextoParaRegTribISSQN, "0", RTISSNenhum, true),
        LER(TextoParaRegTribISSQN, "7", RTISSNenhum, false),
        LER(TextoParaDeterminacaoBaseIcms, "", dbiNenhum, true),
        LER(TextoParaCstIpi, "0", ipi00, false),
        LER(TextoParaISSQNcSitTrib, "r", ISSQNcSitTribRETIDA, true),
        LER(TextoParaSituacaoDFe, "5", snAutorizado, false),
        LER(TextoParaModalCTe, "1", mdRodoviario, false),
        LER(TextoParaLayOut, "RecepcaoEvento", LayNFeEventoAN, true),
        LER(TextoParaLayOut, "recepcaoevento", LayNFeEventoAN, true),
        LER(TextoParaModeloDF, "57", moNFe, false),
        LER(TextoParaIndIntermed, "", iiSemOperacao, true),
    };
#undef LER
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.descricao);
        // ok starts inverted so that both outcomes of the flag are checked.
        bool ok = !c.ok;
        EXPECT_EQ(c.ler(ok), c.esperado);
        EXPECT_EQ(ok, c.ok);
    }
}

// The loop assumes cst00 through cstRep60 are contiguous. Values sharing a group id share an id
// string: cst40, cst41 and cst50 give "06", cstPart10 and cstPart90 give "10a", and cstRep41 and
// cstRep60 give "10b". cst45, cstVazio, cstICMSOutraUF and cstICMSSN give the empty id.
TEST(tessalConversaoTabelas, GruposDoIcms)
{
    QStringList idCst;
    for (int v = cst00; v <= cstRep60; ++v)
        idCst << CSTIcmsParaIdGrupo(TtessalCSTIcms(v));
    // cst00 .. cst90, cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN, cstRep60
    EXPECT_EQ(idCst.join(u'|').toStdString(), "02|03|04|05|06|06||06|07|08|09|10|11|12|10a|10a|10b||||10b");

    // csosnVazio gives an empty suffix and id. 103, 300 and 400 fall into 102's group ("102",
    // "10d"), and 203 into 202's group ("202", "10f").
    QStringList sufixo, id;
    for (int v = csosnVazio; v <= csosn900; ++v) {
        sufixo << CSOSNIcmsParaSufixoGrupo(TtessalCSOSNIcms(v));
        id << CSOSNIcmsParaIdGrupo(TtessalCSOSNIcms(v));
    }
    EXPECT_EQ(sufixo.join(u'|').toStdString(), "|101|102|102|201|202|202|102|102|500|900");
    EXPECT_EQ(id.join(u'|').toStdString(), "|10c|10d|10d|10e|10f|10f|10d|10d|10g|10h");
}

// Both loops assume the enumerators from the first to the last named one are contiguous. The
// expected strings hold non-ASCII letters, and the comparison runs on UTF-8 std::strings.
TEST(tessalConversaoTabelas, TextosDeImpressao)
{
    QStringList processo;
    for (int v = ipSEFAZ; v <= ipOutros; ++v)
        processo << IndicadorProcessoParaDescricao(TtessalIndicadorProcesso(v));
    EXPECT_EQ(processo.join(u'|').toStdString(), "SEFAZ|JUSTIÇA FEDERAL|JUSTIÇA ESTADUAL|SECEX / RFB|OUTROS");

    QStringList pagamento;
    for (int v = fpDinheiro; v <= fpOutro; ++v)
        pagamento << FormaPagamentoParaDescricao(TtessalFormaPagamento(v));
    EXPECT_EQ(pagamento.join(u'|').toStdString(),
              "Dinheiro|Cheque|Cartão de Crédito|Cartão de Débito|Crédito Loja|Vale Alimentação|"
              "Vale Refeição|Vale Presente|Vale Combustível|Duplicata Mercantil|Boleto Bancário|"
              "Deposito Bancário|Pagamento Instantâneo (PIX)|Transferência Bancária|Programa Fidelidade|"
              "Sem Pagamento|Regime Especial NFF|Outro");
}

// ---------------------------------------------------------------------------
// States and event types

TEST(tessalConversaoTabelas, CodigoUFParaSigla)
{
    // The codes are listed in the order of the expected abbreviations, so the joined text lines up
    // one to one.
    const int codigos[] = {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15,
                           25, 41, 26, 22, 33, 24, 43, 11, 14, 42, 35, 28, 17};
    QStringList siglas;
    for (int c : codigos)
        siglas << CodigoUFParaSigla(c);
    EXPECT_EQ(siglas.join(u' ').toStdString(), "AC AL AP AM BA CE DF ES GO MA MT MS MG PA PB PR PE PI RJ RN RS RO RR SC SP SE TO");
    // Zero, a negative number and codes absent from the table all give the empty text.
    for (int c : {0, 99, 90, 91, -35})
        EXPECT_EQ(CodigoUFParaSigla(c), "") << c;
}

// Checks the code and name of each of the 69 enumerators in declaration order. Some codes repeat:
// 110112 is shared by Encerramento and CancelamentoPorSubstituicao, and 110115, 110116, 240140,
// 240150 and 240170 each appear twice. Several later entries have an empty name.
TEST(tessalConversaoTabelas, TpEventoCodigosENomes)
{
    const char* const esperado[][2] = {
        {"-99999", "NaoMapeado"}, {"110110", "CCe"}, {"110111", "Cancelamento"},
        {"210200", "ManifDestConfirmacao"}, {"210210", "ManifDestCiencia"},
        {"210220", "ManifDestDesconhecimento"}, {"210240", "ManifDestOperNaoRealizada"},
        {"110112", "Encerramento"}, {"110113", "EPEC"}, {"110114", "InclusaoCondutor"},
        {"110160", "MultiModal"}, {"310620", "RegistroPassagem"}, {"510620", "RegistroPassagemBRId"},
        {"110140", "EPECNFe"}, {"610600", "RegistroCTe"}, {"610501", "RegistroPassagemNFeCancelado"},
        {"610550", "RegistroPassagemNFeRFID"}, {"610601", "CTeCancelado"}, {"610611", "MDFeCancelado"},
        {"990900", "VistoriaSuframa"}, {"111500", "PedProrrog1"}, {"111501", "PedProrrog2"},
        {"111502", "CanPedProrrog1"}, {"111503", "CanPedProrrog2"}, {"411500", "EventoFiscoPP1"},
        {"411501", "EventoFiscoPP2"}, {"411502", "EventoFiscoCPP1"}, {"411503", "EventoFiscoCPP2"},
        {"610500", "RegistroPassagemNFe"}, {"990910", "ConfInternalizacao"}, {"000000", "CTeAutorizado"},
        {"610610", "MDFeAutorizado"}, {"610110", "PrestDesacordo"}, {"110170", "GTV"},
        {"310610", "MDFeAutorizado2"}, {"110115", "NaoEmbarque"}, {"310611", "MDFeCancelado2"},
        {"610614", "MDFeAutorizadoComCTe"}, {"610510", "RegPasNfeProMDFe"}, {"610514", "RegPasNfeProMDFeCte"},
        {"610554", "RegPasAutMDFeComCte"}, {"610615", "CancelamentoMDFeAutComCTe"},
        {"790700", "AverbacaoExportacao"}, {"240130", "AutCteComplementar"}, {"240131", "CancCteComplementar"},
        {"240140", "CTeSubstituicao"}, {"240150", "CTeAnulacao"}, {"240160", "LiberacaoEPEC"},
        {"240170", "LiberacaoPrazoCanc"}, {"440130", "AutorizadoRedespacho"},
        {"440140", "AutorizadoRedespIntermed"}, {"440150", "AutorizadoSubcontratacao"},
        {"440160", "AutorizadoServMultimodal"}, {"110112", "CancelamentoPorSubstituicao"},
        {"110116", "AlteracaoPoltrona"}, {"110180", ""}, {"110181", ""}, {"110115", ""}, {"240140", ""},
        {"240150", ""}, {"240170", ""}, {"110116", ""}, {"110117", "ExcessoBagagem"},
        {"310112", "EncerramentoFisco"}, {"110130", "teComprEntregaNFe"}, {"110131", "CancComprEntregaNFe"},
        {"110150", "AtorInteressadoNFe"}, {"610130", "teComprEntregaCTe"}, {"610131", "CancComprEntregaCTe"},
    };
    // The static_assert keeps the table and the loop bound at 69 together. The ASSERT ties that
    // count to teCancComprEntregaCTe being the last enumerator, at 68.
    static_assert(std::size(esperado) == 69);
    ASSERT_EQ(int(teCancComprEntregaCTe), 68);
    for (int v = 0; v < 69; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(TpEventoParaTexto(TtessalTpEvento(v)).toStdString(), esperado[v][0]);
        EXPECT_EQ(TpEventoParaNome(TtessalTpEvento(v)).toStdString(), esperado[v][1]);
    }
    // teCancSubst and teEncerramento write one code, and teComprEntrega has no name.
    EXPECT_EQ(TpEventoParaTexto(teCancSubst), TpEventoParaTexto(teEncerramento));
    EXPECT_EQ(TpEventoParaNome(teComprEntrega), "");
}

// ---------------------------------------------------------------------------
// Schema kinds of the distribution answer

TEST(tessalConversaoSchemaDFe, NomesReconhecidos)
{
    // The texts are read after the cut where "_" begins, with "sch" put in front unless already
    // present. The rest matches ignoring case: "RESNFE_v1.01.xsd" becomes "schRESNFE" and reads as
    // schresNFe.
    const struct {
        const char* texto;
        TSchemaDFe esperado;
    } casos[] = {
        {"procEventoNFe_v1.00.xsd", schprocEventoNFe},
        {"RESNFE_v1.01.xsd", schresNFe},
        {"resNFe", schresNFe},
        {"schresNFe", schresNFe},
        {"resEvento_v1.01.xsd", schresEvento},
        {"procNFe_v4.00.xsd", schprocNFe},
        {"procCTeOS_v3.00.xsd", schprocCTeOS},
        {"procEventoBPe_v1.00.xsd", schprocEventoBPe},
        {"schprocMDFe_", schprocMDFe},
    };
    // The throwing reader and TentarTextoParaSchemaDFe must agree. The second returns true and
    // writes the value into r.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(TextoParaSchemaDFe(c.texto), c.esperado);
        TSchemaDFe r = schprocEventoBPe;
        EXPECT_TRUE(TentarTextoParaSchemaDFe(c.texto, r));
        EXPECT_EQ(r, c.esperado);
    }
}

// The message quotes the name as rebuilt before matching. For example, "resNFCom_v1.00.xsd" is cut
// to "resNFCom" and prefixed to "schresNFCom". The blank in " resNFe_v1.01.xsd" is kept, which
// gives "sch resNFe".
TEST(tessalConversaoSchemaDFe, NomeDesconhecidoLevantaOuInforma)
{
    const struct {
        const char* texto;
        const char* mensagem;
    } casos[] = {
        {"", "\"sch\" não é um valor TSchemaDFe válido."},
        {"SCHresNFe", "\"schSCHresNFe\" não é um valor TSchemaDFe válido."},  // the "sch" test is case-sensitive
        {"resNFe.xsd", "\"schresNFe.xsd\" não é um valor TSchemaDFe válido."},
        {"resNFCom_v1.00.xsd", "\"schresNFCom\" não é um valor TSchemaDFe válido."},
        {" resNFe_v1.01.xsd", "\"sch resNFe\" não é um valor TSchemaDFe válido."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // No exception marks a failure through ADD_FAILURE. Any exception type other than
        // Exception escapes the try and fails the test.
        try {
            TextoParaSchemaDFe(QString::fromUtf8(c.texto));
            ADD_FAILURE() << "sem exceção";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), c.mensagem);
        }
        // r starts at schprocBPe, which none of these inputs would give. The check after the call
        // proves that a failed read leaves the out parameter as it was.
        TSchemaDFe r = schprocBPe;
        EXPECT_FALSE(TentarTextoParaSchemaDFe(QString::fromUtf8(c.texto), r));
        EXPECT_EQ(r, schprocBPe);  // left untouched
    }
}

// ---------------------------------------------------------------------------
// Registry of event-code parsers

namespace {

// Accepts only "1" and otherwise reports failure through ok. The test can thus tell which
// registered parser handled a call.
TtessalTpEvento ParserCCe(bool& ok, const QString& s)
{
    ok = s == u"1";
    return ok ? teCCe : teNaoMapeado;
}

// Accepts any text, so a lookup that reaches it always gives teGTV with ok true.
TtessalTpEvento ParserGTV(bool& ok, const QString&)
{
    ok = true;
    return teGTV;
}

}  // namespace

// Registrations are looked up by name ignoring ASCII case, and the first registration of a name is
// kept. A null parser is not registered at all. Reading "2" clears ok, which only ParserCCe does,
// so the name still leads to the first parser.
TEST(tessalConversaoRegistro, PrimeiroRegistroFicaENomeSemCaixa)
{
    RegistrarTpEventoDFe(ParserCCe, "TesteRegA");
    RegistrarTpEventoDFe(ParserGTV, "TESTEREGa");  // same name in other case: ignored
    RegistrarTpEventoDFe(nullptr, "TesteRegNulo");  // nothing to call: not registered

    bool ok = false;
    EXPECT_EQ(TextoParaTpEventoDFe(ok, "1", "testerega"), teCCe);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TextoParaTpEventoDFe(ok, "2", "TESTEREGA"), teNaoMapeado);
    EXPECT_FALSE(ok);

    // No parser under the name: teNaoMapeado and ok false, whatever ok held before.
    for (const char* nome : {"TesteRegNenhum", "TesteRegNulo", ""}) {
        SCOPED_TRACE(nome);
        ok = true;
        EXPECT_EQ(TextoParaTpEventoDFe(ok, "1", nome), teNaoMapeado);
        EXPECT_FALSE(ok);
    }
    // Only ASCII letters are folded: a dotted capital is another name.
    ok = true;
    EXPECT_EQ(TextoParaTpEventoDFe(ok, "1", "TESTEREGÀ"), teNaoMapeado);
    EXPECT_FALSE(ok);
}

// Late registrations while other threads dispatch: readers never see a
// half-moved registry, and every registered parser is found afterwards.
TEST(tessalConversaoRegistro, LeiturasConcorrentes)
{
    // Registered before any reader starts, so every lookup the readers make must find it.
    RegistrarTpEventoDFe(ParserGTV, "TesteRegConcorrente");
    std::atomic<bool> parar{false};
    std::atomic<int> erros{0};
    std::vector<std::thread> leitores;
    // Four readers loop until parar is set. Each wrong result increments erros, which is atomic
    // because the threads share it.
    for (int t = 0; t < 4; ++t)
        leitores.emplace_back([&] {
            // Each pass looks up a different case of the name with a text that ParserGTV accepts.
            while (!parar) {
                bool ok = false;
                if (TextoParaTpEventoDFe(ok, "x", "testeregconcorrente") != teGTV || !ok)
                    ++erros;
            }
        });
    // 200 new names are added while the readers run, so the registry grows under their lookups.
    for (int i = 0; i < 200; ++i)
        RegistrarTpEventoDFe(ParserCCe, QStringLiteral("TesteRegLote%1").arg(i));
    // parar is set only after all registrations. The joins finish every reader before erros is
    // read.
    parar = true;
    for (std::thread& t : leitores)
        t.join();
    EXPECT_EQ(erros, 0);
    // Each batch name, looked up in lower case, must reach ParserCCe, which accepts "1".
    for (int i = 0; i < 200; ++i) {
        bool ok = false;
        EXPECT_EQ(TextoParaTpEventoDFe(ok, "1", QStringLiteral("testereglote%1").arg(i)), teCCe);
        EXPECT_TRUE(ok);
    }
}
