/*
 * Tests TGerador, the writer that builds an XML text field by field. It collects alerts for values
 * that break size or content rules and tracks the path of open groups for those alerts. It can
 * also fill a TXT form from layout templates and save either text to a file. Each test builds a
 * fresh TGerador and sets Opcoes first. It then calls wGrupo and wCampo in document order and
 * reads ArquivoFormatoXML, ArquivoFormatoTXT, ListaDeAlertas, FTagNivel or the indent level. The
 * decimal tests repeat under pt-BR and invariant regional settings and expect the same output.
 */
#include "tessalGerador.h"

#include "Currency.h"
#include "DateTime.h"
#include "Exception.h"
#include "FalhaGravacao.h"
#include "FormatSettings.h"
#include "KerboUtilNumero.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The alert messages the writer produces. Size alerts append " [value]", with the value as given
// rather than as written.
const QString kNenhum = QStringLiteral("Nenhum valor informado");
const QString kMaior = QStringLiteral("Tamanho maior que o máximo permitido");
const QString kMenor = QStringLiteral("Tamanho menor que o mínimo permitido");
const QString kInvalido = QStringLiteral("Conteúdo inválido");

// Alert formats reduced to the message, so the tables read easily.
void SoMensagem(TGerador& g)
{
    // Reducing the alert format to %MSG% drops the id, tag, description and group path from each
    // alert. The expected lists then hold only the message.
    g.Opcoes.FormatoAlerta = QStringLiteral("%MSG%");
}

// One wCampo call and its exact results. The last three members have defaults, so most rows give
// only the first seven.
struct CasoCampo {
    const char* nome;
    TtessalTipoCampo tipo;
    int min, max, ocorrencias;
    TValorCampo valor;
    QString xml;                 // exact output
    QStringList alertas;         // exact alert messages
    // Applied after SoMensagem, so it can change any option before the field is written.
    std::function<void(TGerador&)> ajuste = nullptr;
    // Passed as wCampo's parse argument. The false rows show text kept with its markup characters
    // and blanks.
    bool parse = true;
    // Passed verbatim. The rows with blanks around the attribute show they are trimmed in the
    // output.
    QString atributo = QString();
};

// A date at midnight. Its zero time counts as no time: optional tcHor writes nothing, and required
// tcHorCFe writes an empty element with kNenhum.
const TDateTime kData = EncodeDate(2020, 1, 31);
const TDateTime kDataHora = EncodeDateTime(2020, 1, 31, 10, 20, 30, 0);

}  // namespace

// Each row fixes a field type, size limits, occurrence and value, and expects the exact XML and
// alert list.
TEST(tessalGeradorTest, CampoPorTipoSaiExatoComSeusAlertas)
{
    // The lambdas change one option each: the decimal separator, dropping zero decimals, and
    // writing empty elements as an open and close pair.
    auto virgula = [](TGerador& g) { g.Opcoes.DecimalChar = u','; };
    auto suprimir = [](TGerador& g) { g.Opcoes.SuprimirDecimais = true; };
    auto formatoLongo = [](TGerador& g) { g.Opcoes.TagVaziaNoFormatoResumido = false; };

    // Text is trimmed, inner blanks collapse, accents and line breaks are removed, and the limits
    // are counted after that. For example, "ção€" with max 4 becomes "cao" without an alert. An
    // empty value with occurrence 0 writes nothing. With occurrence 1 it writes an empty element,
    // plus kNenhum unless min is 0. tcInt writes 0 for text that is not an integer and for 12.5.
    // Currency::FromRaw(12345678) stands for 1234.5678, which tcDe2 rounds to 1234.57.
    const std::vector<CasoCampo> casos = {
        // text
        {"str", tcStr, 1, 10, 1, "  abc  ", "<t>abc</t>", {}},
        {"str opcional vazio", tcStr, 1, 10, 0, "", "", {}},
        {"str obrigatorio vazio", tcStr, 1, 10, 1, "", "<t/>", {kNenhum}},
        {"str obrigatorio vazio formato longo", tcStr, 1, 10, 1, "   ", "<t></t>", {kNenhum}, formatoLongo},
        {"str obrigatorio vazio min 0", tcStr, 0, 10, 1, "", "<t/>", {}},
        {"str longo", tcStr, 1, 3, 1, "abcdef", "<t>abcdef</t>", {kMaior + " [abcdef]"}},
        {"str curto", tcStr, 3, 5, 1, " ab", "<t>ab</t>", {kMenor + " [ ab]"}},
        {"str escapado", tcStr, 1, 60, 1, "A & B <c> \"d\" 'e'",
         "<t>A &amp; B &lt;c&gt; &quot;d&quot; &#39;e&#39;</t>", {}},
        {"str sem tratamento", tcStr, 1, 60, 1, "A & B <c>", "<t>A & B <c></t>", {}, nullptr, false},
        {"str acento e quebra", tcStr, 1, 60, 1, QStringLiteral("Ação\r\nfinal  de   linha"),
         "<t>Acaofinal de linha</t>", {}},
        {"str conta caracteres", tcStr, 1, 4, 1, QStringLiteral("ção€"), "<t>cao</t>", {}},
        {"str atributo", tcStr, 1, 5, 1, "x", "<t a=\"1\">x</t>", {}, nullptr, true, " a=\"1\" "},
        {"str atributo vazio", tcStr, 0, 5, 1, "", "<t a=\"1\"/>", {}, nullptr, true, "a=\"1\""},
        {"str data com fuso", tcStr, 25, 25, 1, "2020-01-31T10:20:30-03:00", "<t>2020-01-31T10:20:30-03:00</t>", {}},
        {"strorig", tcStrOrig, 1, 10, 1, "  x  ", "<t>  x  </t>", {}, nullptr, false},
        {"numstr", tcNumStr, 4, 4, 1, " 12 ", "<t>0012</t>", {}},
        {"numstr vazio", tcNumStr, 4, 4, 1, "", "<t/>", {kNenhum}},
        {"numstr opcional vazio", tcNumStr, 4, 4, 0, "", "", {}},
        {"esp", tcEsp, 1, 5, 1, "123", "<t>123</t>", {}},
        {"esp letra", tcEsp, 1, 5, 1, "12a", "<t>12a</t>", {kInvalido}},
        {"esp opcional vazio", tcEsp, 1, 5, 0, "", "", {kInvalido}},
        // integers
        {"int", tcInt, 3, 5, 1, 5, "<t>005</t>", {}},
        {"int texto", tcInt, 1, 5, 1, "42", "<t>42</t>", {}},
        {"int negativo", tcInt, 1, 5, 1, -5, "<t>-5</t>", {}},
        {"int zero opcional", tcInt, 1, 5, 0, 0, "", {}},
        {"int zero obrigatorio", tcInt, 1, 5, 1, 0, "<t>0</t>", {}},
        {"int invalido", tcInt, 1, 5, 1, "abc", "<t>0</t>", {}},
        {"int fracionario", tcInt, 1, 5, 1, 12.5, "<t>0</t>", {}},
        {"int longo", tcInt, 1, 2, 1, 123, "<t>123</t>", {kMaior + " [123]"}},
        // decimals
        {"de2", tcDe2, 1, 15, 1, 1234.5, "<t>1234.50</t>", {}},
        {"de2 virgula", tcDe2, 1, 15, 1, 1234.5, "<t>1234,50</t>", {}, virgula},
        {"de2 zero opcional", tcDe2, 1, 15, 0, 0.0, "", {}},
        {"de2 zero obrigatorio", tcDe2, 1, 15, 1, 0.0, "<t>0.00</t>", {}},
        {"de2 zero obrigatorio virgula", tcDe2, 1, 15, 1, 0, "<t>0,00</t>", {}, virgula},
        {"de2 nao numero", tcDe2, 1, 15, 1, "abc", "<t>0.00</t>", {}, virgula},
        {"de2 arredonda", tcDe2, 1, 15, 1, 1.239, "<t>1.24</t>", {}},
        {"de2 negativo", tcDe2, 1, 15, 1, -3.5, "<t>-3.50</t>", {}},
        {"de2 separador conta", tcDe2, 1, 15, 1, 9999999999999.0, "<t>9999999999999.00</t>", {}},
        {"de2 passa do maximo", tcDe2, 1, 15, 1, 99999999999999.0, "<t>99999999999999.00</t>",
         {kMaior + " [99999999999999]"}},
        {"de2 preenche minimo", tcDe2, 6, 15, 1, 1.0, "<t>0001.00</t>", {}},
        {"de2 suprimido inteiro", tcDe2, 1, 15, 1, 10.0, "<t>10</t>", {}, suprimir},
        {"de2 suprimido fracao", tcDe2, 1, 15, 1, 10.5, "<t>10.50</t>", {}, suprimir},
        {"de2 suprimido sem folga", tcDe2, 1, 5, 1, 123.45, "<t>123.45</t>", {kMaior + " [123,45]"}, suprimir},
        {"de2 com folga", tcDe2, 1, 5, 1, 123.45, "<t>123.45</t>", {}},
        {"de3", tcDe3, 1, 15, 1, 1.5, "<t>1.500</t>", {}},
        {"de4 currency", tcDe4, 1, 15, 1, Currency::FromRaw(12345678), "<t>1234.5678</t>", {}},
        {"de2 currency", tcDe2, 1, 15, 1, Currency::FromRaw(12345678), "<t>1234.57</t>", {}},
        {"de6", tcDe6, 1, 15, 1, 1.5, "<t>1.500000</t>", {}},
        {"de8", tcDe8, 1, 15, 1, 1.5, "<t>1.50000000</t>", {}},
        {"de10", tcDe10, 1, 15, 1, 1.5, "<t>1.5000000000</t>", {}},
        {"de10 texto", tcDe10, 1, 15, 1, "0,25", "<t>0.2500000000</t>", {}},
        // dates and times
        {"dat", tcDat, 10, 10, 1, kDataHora, "<t>2020-01-31</t>", {}},
        {"dat texto", tcDat, 10, 10, 1, "31/01/2020", "<t>2020-01-31</t>", {}},
        {"dat variant", tcDat, 10, 10, 1, QVariant::fromValue(kDataHora), "<t>2020-01-31</t>", {}},
        {"dat zero opcional", tcDat, 10, 10, 0, TDateTime(), "", {}},
        {"dat zero obrigatorio", tcDat, 10, 10, 1, TDateTime(0.5), "<t/>", {kNenhum}},
        {"dathor sem fuso", tcDatHor, 19, 19, 1, kDataHora, "<t>2020-01-31T10:20:30</t>", {}},
        {"dathor meia-noite", tcDatHor, 19, 19, 1, kData, "<t>2020-01-31T00:00:00</t>", {}},
        {"dathor zero", tcDatHor, 19, 19, 0, TDateTime(0.25), "", {}},
        {"hor", tcHor, 8, 8, 1, kDataHora, "<t>10:20:30</t>", {}},
        {"hor zero opcional", tcHor, 8, 8, 0, kData, "", {}},
        {"datcfe", tcDatCFe, 8, 8, 1, kDataHora, "<t>20200131</t>", {}},
        {"horcfe", tcHorCFe, 6, 6, 1, kDataHora, "<t>102030</t>", {}},
        {"horcfe zero obrigatorio", tcHorCFe, 6, 6, 1, kData, "<t/>", {kNenhum}},
        {"datvcto", tcDatVcto, 10, 10, 1, kDataHora, "<t>31/01/2020</t>", {}},
        {"dathorcfe nunca vazio", tcDatHorCFe, 0, 14, 0, kDataHora, "<t></t>", {}},
        // Booleans
        {"bool verdadeiro", tcBoolStr, 4, 5, 1, true, "<t>true</t>", {}},
        {"bool falso opcional", tcBoolStr, 4, 5, 0, false, "<t>false</t>", {}},
        {"bool texto", tcBoolStr, 4, 5, 0, "False", "<t>false</t>", {}},
    };

    // The pt-BR settings stay in force until brasil goes out of scope, which covers every row.
    // That is why the SuprimirDecimais size alert quotes "123,45" with a comma.
    ScopedFormatSettings brasil(TFormatSettings::PtBR());
    for (const CasoCampo& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh writer per row, so output and alerts never carry over between cases.
        TGerador g;
        SoMensagem(g);
        if (c.ajuste)
            c.ajuste(g);
        // Every row writes under id Z01, tag t and description desc, so the rows differ only in
        // their own columns.
        g.wCampo(c.tipo, QStringLiteral("Z01"), QStringLiteral("t"), c.min, c.max, c.ocorrencias, c.valor,
                 QStringLiteral("desc"), c.parse, c.atributo);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
        EXPECT_EQ(g.ListaDeAlertas, c.alertas);
    }
}

// A negative occurrence count writes and alerts nothing, even for a tcEsp value with letters or a
// required empty text.
TEST(tessalGeradorTest, OcorrenciaNegativaNaoFazNada)
{
    TGerador g;
    g.wCampo(tcEsp, "Z01", "t", 5, 5, -1, "abc");
    g.wCampo(tcStr, "Z01", "t", 5, 5, -1, "");
    EXPECT_TRUE(g.ArquivoFormatoXML.isEmpty());
    EXPECT_TRUE(g.ListaDeAlertas.isEmpty());
}

// A date text that cannot be converted, or a bool given to tcHor, raises EConvertError instead of
// producing an alert.
TEST(tessalGeradorTest, DataQueNaoSeConverteLevantaErro)
{
    TGerador g;
    EXPECT_THROW(g.wCampo(tcDat, "Z01", "t", 10, 10, 1, "ontem"), EConvertError);
    EXPECT_THROW(g.wCampo(tcHor, "Z01", "t", 8, 8, 1, true), EConvertError);
}

// The default format yields "TAG:<group> ID:id/tag(description) - message.", with the id and
// description trimmed. The open group ide supplies the TAG part. A message made only of blanks
// adds no alert.
TEST(tessalGeradorTest, AlertaNoFormatoPadrao)
{
    TGerador g;
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, " B03 ", "cNF", 8, 8, 1, "");
    g.wCampo(tcStr, "B04", "natOp", 1, 3, 1, "VENDA", QStringLiteral("  Natureza da Operação "));
    g.wAlerta("B05", "x", "y", "   ");  // a blank message adds nothing
    const QStringList esperado = {
        QStringLiteral("TAG:<ide> ID:B03/cNF() - Nenhum valor informado."),
        QStringLiteral("TAG:<ide> ID:B04/natOp(Natureza da Operação) - Tamanho maior que o máximo permitido [VENDA]."),
    };
    EXPECT_EQ(g.ListaDeAlertas, esperado);
}

// Every occurrence of each token is replaced. The match is case-sensitive, so %tag% stays as it
// is. %TAG% includes the prefix, and %TAGNIVEL% is FTagNivel as set.
TEST(tessalGeradorTest, AlertaSubstituiTodasAsOcorrenciasDosTokens)
{
    TGerador g;
    g.Prefixo = QStringLiteral("ns:");
    g.FTagNivel = QStringLiteral("<a><b>");
    g.Opcoes.FormatoAlerta = QStringLiteral("%ID%|%ID%|%TAG%|%TAGNIVEL%|%DESCRICAO%|%MSG%|%tag%");
    g.wCampo(tcStr, "C02", "xNome", 2, 60, 1, "", " Nome ");
    EXPECT_EQ(g.ListaDeAlertas,
              QStringList{QStringLiteral("C02|C02|ns:xNome|<a><b>|Nome|Nenhum valor informado|%tag%")});
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<ns:xNome/>"));
}

// With SomenteValidar the fields are checked but neither text changes. The empty cUF gives the
// only alert, and the valid "35" gives none.
TEST(tessalGeradorTest, SomenteValidarAlertaSemEscrever)
{
    TGerador g;
    g.Opcoes.SomenteValidar = true;
    // A template for B01 shows that the TXT form is also left untouched.
    g.LayoutArquivoTXT = {QStringLiteral("<B01>B|CUF¨")};
    g.wGrupo("ide", "B01");
    const QString antes = g.ArquivoFormatoXML;
    const QString txtAntes = g.ArquivoFormatoTXT;
    g.wCampo(tcStr, "B02", "cUF", 2, 2, 1, "");
    g.wCampo(tcStr, "B02", "cUF", 2, 2, 1, "35");
    EXPECT_EQ(g.ArquivoFormatoXML, antes);
    EXPECT_EQ(g.ArquivoFormatoTXT, txtAntes);
    EXPECT_EQ(g.ListaDeAlertas.size(), 1);
}

TEST(tessalGeradorTest, GruposEmLinhaEIdentados)
{
    // Shared by both writers, so the only difference between the two expected texts is the
    // indentation. cNF, required with min 0, writes <cNF/> without an alert, and natOp with
    // occurrence 0 writes nothing.
    auto escrever = [](TGerador& g) {
        g.wGrupo("NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
        g.wGrupo("ide", "B01");
        g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
        g.wCampo(tcStr, "B03", "cNF", 0, 8, 1, "");
        g.wCampo(tcStr, "B04", "natOp", 0, 8, 0, "");
        g.wGrupo("/ide");
        g.wGrupo("/NFe");
    };
    TGerador linha;
    escrever(linha);
    EXPECT_EQ(linha.ArquivoFormatoXML,
              QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><ide><cUF>35</cUF><cNF/></ide></NFe>"));

    TGerador identado;
    identado.Opcoes.IdentarXML = true;
    // The false argument writes the declaration at the current level without opening one.
    // Indentation then starts at zero for NFe, and the balanced groups bring the level back to 0.
    identado.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);  // keeps the level
    escrever(identado);
    EXPECT_EQ(identado.ArquivoFormatoXML,
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\r\n"
                             "   <ide>\r\n"
                             "      <cUF>35</cUF>\r\n"
                             "      <cNF/>\r\n"
                             "   </ide>\r\n"
                             "</NFe>\r\n"));
    // Balanced opening and closing groups leave the indent level where it began.
    EXPECT_EQ(identado.Opcoes.FNivelIdentacao, 0);

    // An indented empty element loses its attribute; a filled one keeps it.
    TGerador atributo;
    atributo.Opcoes.IdentarXML = true;
    // Two spaces per level instead of the three of the default run above.
    atributo.Opcoes.TamanhoIdentacao = 2;
    atributo.wGrupo("a");
    atributo.wCampo(tcStr, "A1", "v", 0, 5, 1, "", "", true, "x=\"1\"");
    atributo.wCampo(tcStr, "A1", "v", 0, 5, 1, "ok", "", true, "x=\"1\"");
    atributo.wGrupo("/a");
    EXPECT_EQ(atributo.ArquivoFormatoXML, QStringLiteral("<a>\r\n  <v/>\r\n  <v x=\"1\">ok</v>\r\n</a>\r\n"));
}

// The prefix goes on both groups and fields, and the blanks around " cUF " are trimmed. Closing
// ide empties the path again.
TEST(tessalGeradorTest, PrefixoEmGruposECampos)
{
    TGerador g;
    g.Prefixo = QStringLiteral("ns:");
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, "B02", " cUF ", 2, 2, 1, "35");
    g.wGrupo("/ide");
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<ns:ide><ns:cUF>35</ns:cUF></ns:ide>"));
    EXPECT_TRUE(g.FTagNivel.isEmpty());
}

// FTagNivel is the chain of open group tags, attributes included, that alerts quote.
TEST(tessalGeradorTest, CaminhoDosGruposNosAlertas)
{
    TGerador g;
    g.wGrupo("NFe");
    g.wGrupo("infNFe Id=\"NFe1\" versao=\"4.00\"");
    EXPECT_EQ(g.FTagNivel, QStringLiteral("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\">"));
    g.wGrupo("det nItem=\"1\"");
    g.wGrupo("prod");
    EXPECT_EQ(g.FTagNivel, QStringLiteral("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"1\"><prod>"));
    g.wGrupo("/prod");
    g.wGrupo("imposto");
    // The item's closing tag cuts the path at the item's opening tag, whatever follows it.
    g.wGrupo("/det");
    EXPECT_EQ(g.FTagNivel, QStringLiteral("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\">"));
    // A closing tag only matches an opening tag without attributes.
    g.wGrupo("/infNFe");
    EXPECT_EQ(g.FTagNivel, QStringLiteral("<NFe><infNFe Id=\"NFe1\" versao=\"4.00\">"));
    // "/NFe" removes its own plain opening tag from the path. Only the attribute-bearing infNFe
    // tag, which no closing tag matched, is left.
    g.wGrupo("/NFe");
    EXPECT_EQ(g.FTagNivel, QStringLiteral("<infNFe Id=\"NFe1\" versao=\"4.00\">"));

    TGerador ignora;
    // A list of names between bars. Groups named in it, opening or closing, never enter the path,
    // so only NFe and ide appear.
    ignora.FIgnorarTagNivel = QStringLiteral("|infNFe|/infNFe|");
    ignora.wGrupo("NFe");
    ignora.wGrupo("infNFe Id=\"NFe1\"");
    ignora.wGrupo("ide");
    EXPECT_EQ(ignora.FTagNivel, QStringLiteral("<NFe><ide>"));
    ignora.wGrupo("/ide");
    ignora.wGrupo("/infNFe");
    ignora.wGrupo("/NFe");
    EXPECT_TRUE(ignora.FTagNivel.isEmpty());
}

TEST(tessalGeradorTest, ListaDeIdentacaoTiraUmNivel)
{
    TGerador g;
    g.Opcoes.IdentarXML = true;
    g.Opcoes.TamanhoIdentacao = 1;
    // A list between bars, as FIgnorarTagNivel is, naming the groups whose indentation is reduced.
    g.FIgnorarTagIdentacao = QStringLiteral("|b|/b|");
    g.wGrupo("a");
    g.wGrupo("b");
    g.wGrupo("c");
    g.wGrupo("/c");
    g.wGrupo("/b");
    g.wGrupo("/a");
    // "b" and its children are written one level out; its closing tag steps out twice, so
    // the writer ends below where it began (the signature's list is built around this).
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<a>\r\n<b>\r\n <c>\r\n </c>\r\n</b>\r\n</a>\r\n"));
    EXPECT_EQ(g.Opcoes.FNivelIdentacao, -2);
}

// Punctuation is removed and the digit count picks the element: up to 11 digits is a CPF, 12 or
// more a CNPJ. With preencher, short numbers are padded with zeros, for example 9 digits to
// "00123456797". Without it they are written as given with two alerts, one on the field's own id
// and one combined CNPJ-CPF alert. Fifteen digits are cut to fourteen and alerted. An empty
// required number without preencher writes <CNPJ/> silently.
TEST(tessalGeradorTest, CampoCNPJouCPFPeloNumeroDeDigitos)
{
    const QString cpfInvalido = QStringLiteral("Conteúdo inválido");
    struct Caso {
        const char* nome;
        QString numero;
        bool obrigatorio, preencher;
        QString xml;
        QStringList alertas;
    };
    const std::vector<Caso> casos = {
        {"cpf formatado", "123.456.789-09", true, true, "<CPF>12345678909</CPF>", {}},
        {"cpf de 9 digitos", "123456797", true, true, "<CPF>00123456797</CPF>", {}},
        {"cpf de 9 sem preencher", "123456797", true, false, "<CPF>123456797</CPF>",
         {"E03:CPF:" + cpfInvalido, "E02-E03:CNPJ-CPF:" + cpfInvalido}},
        {"cpf errado", "12345678900", true, true, "<CPF>12345678900</CPF>", {"E03:CPF:" + cpfInvalido}},
        {"cnpj", "11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        {"cnpj de 12 digitos", "123456000149", true, true, "<CNPJ>00123456000149</CNPJ>", {}},
        {"cnpj de 15 digitos", "123456789012345", true, true, "<CNPJ>12345678901234</CNPJ>",
         {"E02:CNPJ:" + cpfInvalido}},
        {"cnpj de 13 sem preencher", "1234567890123", false, false, "<CNPJ>1234567890123</CNPJ>",
         {"E02:CNPJ:" + cpfInvalido, "E02-E03:CNPJ-CPF:" + cpfInvalido}},
        {"vazio opcional", "", false, true, "", {}},
        {"vazio obrigatorio sem preencher", "", true, false, "<CNPJ/>", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TGerador g;
        g.Opcoes.FormatoAlerta = QStringLiteral("%ID%:%TAG%:%MSG%");
        g.wCampoCNPJCPF("E02", "E03", c.numero, c.obrigatorio, c.preencher);
        EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
        EXPECT_EQ(g.ListaDeAlertas, c.alertas);
    }
}

TEST(tessalGeradorTest, CampoCNPJeCPFPorPais)
{
    TGerador g;
    g.Opcoes.FormatoAlerta = QStringLiteral("%ID%:%TAG%(%DESCRICAO%):%MSG%");
    // With 1058 the numbers are checked, and both valid ones are written without punctuation. The
    // CNPJ alert's description reads "CNPJ(MF)".
    g.wCampoCNPJ("C02", "11.222.333/0001-81", 1058, true);
    g.wCampoCPF("C02a", "123.456.789-09", 1058, true);
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<CNPJ>11222333000181</CNPJ><CPF>12345678909</CPF>"));
    EXPECT_TRUE(g.ListaDeAlertas.isEmpty());

    // Only the XML is cleared. The alert list carries over, and the expected list holds just this
    // batch because the first one added none.
    g.ArquivoFormatoXML.clear();
    g.wCampoCNPJ("C02", "11222333000180", 1058, true);
    // Not required, yet a four-digit CPF still gets both a size alert and a content alert.
    g.wCampoCPF("C02a", "1234", 1058, false);
    g.wCampoCNPJ("E02", "123", 2496, true);  // abroad: an empty required element
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<CNPJ>11222333000180</CNPJ><CPF>1234</CPF><CNPJ/>"));
    const QString inv = QStringLiteral("Conteúdo inválido");
    EXPECT_EQ(g.ListaDeAlertas,
              (QStringList{"C02:CNPJ(CNPJ(MF)):" + inv,
                           "C02a:CPF(CPF):Tamanho menor que o mínimo permitido [1234]", "C02a:CPF(CPF):" + inv}));
}

// The XML file is saved as UTF-8 with one line break appended. Overwriting leaves only the new
// text, and a failed write keeps the previous file.
TEST(tessalGeradorTest, SalvarArquivoEmUTF8ComQuebraFinal)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    TGerador g;
    g.wGrupo("a");
    g.wCampo(tcStr, "A1", "b", 0, 20, 1, QStringLiteral("çã €"), "", false);
    g.wGrupo("/a");
    g.ArquivoFormatoTXT = QStringLiteral("A|ção\rB|2");

    const QString xml = pasta.filePath("nota.xml");
    EXPECT_TRUE(g.SalvarArquivo(xml));
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected bytes are the UTF-8 forms of ç, ã and €, followed by the appended CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("<a><b>\xC3\xA7\xC3\xA3 \xE2\x82\xAC</b></a>\r\n"));
    f.close();

    // Overwriting leaves the new text only.
    g.ArquivoFormatoXML = QStringLiteral("<x/>");
    g.SalvarArquivo(xml, fgXML);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<x/>\r\n"));
    f.close();

    // On a full disk the old file stays as it was.
    {
        // While cheio lives, writes to nota.xml fail. SalvarArquivo then raises EInOutError, and
        // the file read next must still hold the earlier "<x/>".
        const testsupport::FalhaDeGravacao cheio(QStringLiteral("nota.xml"));
        g.ArquivoFormatoXML = QStringLiteral("<y/>");
        EXPECT_THROW(g.SalvarArquivo(xml), EInOutError);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<x/>\r\n"));
    f.close();

    const QString txt = pasta.filePath("nota.txt");
    EXPECT_TRUE(g.SalvarArquivo(txt, fgTXT));
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // The TXT file is not UTF-8: ç and ã take one byte each. Its lone \r becomes \r\n, and a final
    // \r\n is appended.
    EXPECT_EQ(t.readAll(), QByteArray("A|\xE7\xE3o\r\nB|2\r\n"));

    // A missing folder raises EInOutError and creates no file.
    EXPECT_THROW(g.SalvarArquivo(pasta.filePath("falta/nota.xml")), EInOutError);
    EXPECT_FALSE(QFile::exists(pasta.filePath("falta/nota.xml")));
}

// Each template starts with a group id in angle brackets, followed by the record name and its
// fields. Fields end in ¨, and ^ID^ stands for the id passed to gtAjustarRegistros. wGrupo's
// second argument links a group to its template, matched ignoring case, as "b01" shows. Records
// come out in the order their groups were opened, so Z01's "NOTA FISCAL|1" leads.
TEST(tessalGeradorTest, FormularioTXTPreenchidoPelosModelos)
{
    TGerador g;
    g.LayoutArquivoTXT = {
        QStringLiteral("<A01>   A|VERSAO¨|^ID^"),
        QStringLiteral("<B01>   B|CUF¨|CNF¨|NATOP¨"),
        QStringLiteral("<B01>   B13|REFNFE¨"),
        QStringLiteral("<C01>   EMIT|XNOME¨"),
        QStringLiteral("<X01>   TRANSP|MODFRETE¨"),
        QStringLiteral("<Z01>   NOTA FISCAL|1"),
    };
    g.wGrupo("NFe", "Z01");
    g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe35\"", "A01");
    g.wGrupo("ide", "b01");
    g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
    g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, QStringLiteral("VENDA À VISTA"));
    g.wGrupo("/ide");
    g.wGrupo("emit", "C01");
    g.wCampo(tcStr, "C03", "xNome", 1, 60, 1, "Loja");
    g.wGrupo("/emit");
    g.wGrupo("transp", "X01");
    g.wGrupo("/transp");
    // All groups are closed, so no group id is current.
    EXPECT_EQ(g.IDNivel, QString());
    g.gtAjustarRegistros("NFe35");

    // Unfilled records go, unfilled fields are left empty, the Id takes its place, a record
    // name whose last character is a letter ends in lower case, and fields take the value
    // before XML treatment.
    EXPECT_EQ(g.ArquivoFormatoTXT, QStringLiteral("NOTA FISCAL|1\r\n"
                                                  "A|4.00|NFe35\r\n"
                                                  "B|35||VENDA À VISTA\r\n"
                                                  "EMIt|Loja\r\n"));
}

// Without templates gtAjustarRegistros builds no TXT text. IDNivel still holds B01, because ide
// was never closed.
TEST(tessalGeradorTest, SemModelosNaoHaFormularioTXT)
{
    TGerador g;
    g.wGrupo("ide", "B01");
    g.wCampo(tcStr, "B02", "cUF", 2, 2, 1, "35");
    g.gtAjustarRegistros("x");
    EXPECT_TRUE(g.ArquivoFormatoTXT.isEmpty());
    EXPECT_EQ(g.IDNivel, QStringLiteral("B01"));
}

TEST(tessalGeradorTest, DecimaisIguaisComVirgulaOuPontoRegional)
{
    // The same fields must come out identically under pt-BR and invariant settings. The text
    // "1.234,5" reads as 1234.5 under both.
    for (const TFormatSettings& fs : {TFormatSettings::PtBR(), TFormatSettings::Invariant()}) {
        ScopedFormatSettings regional(fs);
        TGerador g;
        g.wCampo(tcDe2, "W16", "vNF", 1, 15, 1, 1234567.891);
        g.wCampo(tcDe4, "I10", "vUnCom", 1, 21, 1, "1.234,5");
        // Changing DecimalChar affects only fields written afterwards. Currency::FromRaw(185000)
        // is 18.5, and tcDe3 writes it as "18,500".
        g.Opcoes.DecimalChar = u',';
        g.wCampo(tcDe3, "N16", "pICMS", 1, 5, 1, Currency::FromRaw(185000));
        EXPECT_EQ(g.ArquivoFormatoXML,
                  QStringLiteral("<vNF>1234567.89</vNF><vUnCom>1234.5000</vUnCom><pICMS>18,500</pICMS>"));
        EXPECT_TRUE(g.ListaDeAlertas.isEmpty());
    }
}

// A decimal field holds the value as the mask conversion writes it ("0." and one zero per
// place), with the writer's separator, under either regional format.
TEST(tessalGeradorTest, CampoDecimalComoAConversaoPorMascara)
{
    // Covers halves near rounding, negative zero, tiny and huge magnitudes, and values that binary
    // doubles cannot hold exactly.
    const double valores[] = {0.0,        -0.0,   0.005,   -0.004,  0.015,    1.005,     2.675,     999.995,
                              -999.995,   10.0,   123456.789, 0.1 + 0.2, 1e15 + 0.5, 9.9999999, 1e20, -1e-12,
                              12345678901234.5, 0.00049999, 5e-11, 99999999.999, 1.23456789012345678};
    const struct {
        TtessalTipoCampo tipo;
        int casas;
    } tipos[] = {{tcDe2, 2}, {tcDe3, 3}, {tcDe4, 4}, {tcDe6, 6}, {tcDe8, 8}, {tcDe10, 10}};
    for (const TFormatSettings& fs : {TFormatSettings::PtBR(), TFormatSettings::Invariant()}) {
        ScopedFormatSettings regional(fs);
        for (const QChar separador : {QChar(u'.'), QChar(u',')}) {
            for (const auto& t : tipos) {
                for (const double v : valores) {
                    TGerador g;
                    g.Opcoes.DecimalChar = separador;
                    // Max 40 leaves room for 1e20 with ten places. Alerts are not checked here.
                    g.wCampo(t.tipo, QStringLiteral("X01"), QStringLiteral("v"), 1, 40, 1, v);
                    // The mask has one zero per place, for example "0.00" for tcDe2. The mask's
                    // "." is always written, and the separator argument supplies the character the
                    // output uses.
                    const QString esperado =
                        NumeroParaTextoComSeparador(v, separador, QStringLiteral("0.") + QString(t.casas, u'0'));
                    const QString xml = g.ArquivoFormatoXML;
                    // Strips "<v>" and "</v>": 7 characters in all. For "<v>1.50</v>", 11
                    // characters long, mid(3, 4) gives "1.50". Any output without the opening tag
                    // compares as an empty text.
                    const QString escrito = xml.startsWith(QStringLiteral("<v>"))
                                                ? xml.mid(3, xml.size() - 7)
                                                : QString();
                    EXPECT_EQ(escrito, esperado) << v << " casas " << t.casas << " " << xml.toStdString();
                }
            }
        }
    }
}
