/*
 * Checks TLeitor end to end. rExtrai cuts elements into a stack of levels: level 1 is searched in
 * the document and each deeper level inside the one above. Each cut is stored in Grupo, from which
 * rCampo converts field content by type and rAtributo reads attributes. Cuts can also start from a
 * stretch of the document, and levels outside 1 to NivelMaximo throw. Further tests cover PosLast,
 * loading by encoding, a real distribution response and decimal fields, with the type cases run
 * under both the Brazilian and invariant regional formats.
 */
#include "tessalLeitor.h"

#include "DateTime.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "KerboUtilNumero.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Three repeated det items with codes A, B and C, inside an infNFe opening with attributes and
// followed by a total.
const QString kTresItens = QStringLiteral(
    "<NFe><infNFe versao=\"4.00\" Id=\"NFe1\">"
    "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>"
    "<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>"
    "<det nItem=\"3\"><prod><cProd>C</cProd></prod></det>"
    "<total><vNF>10.00</vNF></total></infNFe></NFe>");

// A reader with only Grupo set, which is enough for rCampo and rAtributo because both read Grupo
// and not the document.
TLeitor ComGrupo(const QString& grupo)
{
    TLeitor l;
    l.Grupo = grupo;
    return l;
}

}  // namespace

TEST(tessalLeitorTest, ExtraiItensDeUmGrupoRepetido)
{
    TLeitor l;
    l.Arquivo = kTresItens;
    // Level 1 is searched in the whole document, and only the start of the long cut is compared.
    EXPECT_EQ(l.rExtrai(1, "infNFe").left(40), QStringLiteral("<infNFe versao=\"4.00\" Id=\"NFe1\"><det nIt"));
    const QString segundo = l.rExtrai(2, "det", "", 2);
    EXPECT_EQ(segundo, QStringLiteral("<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>"));
    // A cut becomes both the new Grupo and the stored level that deeper levels search in.
    EXPECT_EQ(l.Grupo, segundo);
    EXPECT_EQ(l.Nivel(2), segundo);
    EXPECT_EQ(l.rExtrai(3, "prod"), QStringLiteral("<prod><cProd>B</cProd></prod>"));
    EXPECT_EQ(l.rCampo(tcStr, "cProd").toString(), QStringLiteral("B"));

    // Readers walk the items until the cut comes back empty.
    QStringList codigos;
    // Each pass re-cuts level 2 at item i, then level 3 inside it, so the field reads the current
    // item.
    for (int i = 1; !l.rExtrai(2, "det", "", i).isEmpty(); ++i) {
        l.rExtrai(3, "prod");
        codigos << l.rCampo(tcStr, "cProd").toString();
    }
    EXPECT_EQ(codigos, (QStringList{"A", "B", "C"}));

    // A failed cut empties Grupo but the level keeps the element cut before.
    l.rExtrai(2, "det", "", 3);
    EXPECT_TRUE(l.rExtrai(2, "det", "", 4).isEmpty());
    EXPECT_TRUE(l.Grupo.isEmpty());
    EXPECT_EQ(l.Nivel(2), QStringLiteral("<det nItem=\"3\"><prod><cProd>C</cProd></prod></det>"));
}

TEST(tessalLeitorTest, ExtraiDeUmTrechoDoDocumento)
{
    TLeitor l;
    l.Arquivo = kTresItens;
    const QString doc = l.Documento();
    // Positions are taken in Documento(), the text the stretch indexes. fim adds the six
    // characters of "</det>", so the stretch ends right after the closing.
    const qsizetype ini = doc.indexOf(QStringLiteral("<det nItem=\"2\""));
    const qsizetype fim = doc.indexOf(QStringLiteral("</det>"), ini) + 6;
    // The stretch stands as the enclosing level: only what lies inside it is found,
    // and item numbers count from its start.
    EXPECT_EQ(l.rExtraiDoDocumento(1, ini, fim, "det"), QStringLiteral("<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>"));
    EXPECT_EQ(l.rExtrai(2, "prod"), QStringLiteral("<prod><cProd>B</cProd></prod>"));
    EXPECT_EQ(l.rCampo(tcStr, "cProd").toString(), QStringLiteral("B"));
    // Item numbers count from ini, so item 2 would be the third det, which lies past fim; total
    // also lies outside the stretch.
    EXPECT_TRUE(l.rExtraiDoDocumento(1, ini, fim, "det", "", 2).isEmpty());
    EXPECT_TRUE(l.rExtraiDoDocumento(1, ini, fim, "total").isEmpty());
    // An element cut short by the stretch's end is no element; a stretch past the end is clamped.
    EXPECT_TRUE(l.rExtraiDoDocumento(1, ini, fim - 1, "det").isEmpty());
    // With the end clamped to the document, item 2 counted from the second det's start is the
    // third det.
    EXPECT_EQ(l.rExtraiDoDocumento(1, ini, doc.size() + 100, "det", "", 2).left(17), QStringLiteral("<det nItem=\"3\"><p"));
    EXPECT_THROW(l.rExtraiDoDocumento(0, ini, fim, "det"), EArgumentOutOfRangeException);
}

TEST(tessalLeitorTest, ExtraiPorNomeExatoESemBalancear)
{
    TLeitor l;
    l.Arquivo = QStringLiteral("<r><A>x</A><a><a>y</a></a>  \r\n</r>");
    // Names match by exact case, so "A" finds only the upper-case element, and the blanks around "
    // a " are dropped.
    EXPECT_TRUE(l.rExtrai(1, "Nada").isEmpty());
    EXPECT_EQ(l.rExtrai(1, "A"), QStringLiteral("<A>x</A>"));
    // Nested elements of one name run from the outer opening to the first closing tag.
    EXPECT_EQ(l.rExtrai(1, " a "), QStringLiteral("<a><a>y</a>"));
    // A different closing name.
    l.Arquivo = QStringLiteral("<r><ini>z</fim>\r\n</r>");
    EXPECT_EQ(l.rExtrai(1, "ini", "fim"), QStringLiteral("<ini>z</fim>"));
    // A closing tag followed by ":" counts too.
    l.Arquivo = QStringLiteral("<r><x>1</x:b></r>");
    EXPECT_EQ(l.rExtrai(1, "x"), QStringLiteral("<x>1</x:"));
}

TEST(tessalLeitorTest, NivelForaDaPilhaLevantaErroClaro)
{
    TLeitor l;
    l.Arquivo = kTresItens;
    // Each of these lies outside 1 to NivelMaximo, and the message names the group stack.
    for (int nivel : {0, -1, TLeitor::NivelMaximo + 1, 50}) {
        SCOPED_TRACE(nivel);
        try {
            l.rExtrai(nivel, "det");
            ADD_FAILURE() << "sem erro";
        } catch (const EArgumentOutOfRangeException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("fora da pilha de grupos"))) << e.what();
        }
    }
    // The deepest level works.
    l.Grupo.clear();
    QString s = l.rExtrai(1, "NFe");
    // Each level cuts NFe from the level above, which is the whole document again, so the deepest
    // level still returns it unchanged.
    for (int n = 2; n <= TLeitor::NivelMaximo; ++n)
        s = l.rExtrai(n, "NFe");
    EXPECT_EQ(s, kTresItens);
}

TEST(tessalLeitorTest, CampoPorTipo)
{
    struct Caso {
        const char* nome;
        TtessalTipoCampo tipo;
        QString conteudo;
        QVariant esperado;
    };
    // Dates and times are compared as the double Value of the encoded date, so a date with a time
    // equals the date plus the time of day.
    const double data = EncodeDate(2020, 1, 31).Value;
    const double dataHora = EncodeDateTime(2020, 1, 31, 10, 20, 30, 0).Value;
    const double hora = EncodeTime(10, 20, 30, 0).Value;
    // tcStr trims and decodes entities but returns CDATA content as written, while tcEsp keeps
    // entities. Empty or overflowing integers read as 0, a time-zone offset is dropped and missing
    // seconds read as zero. Decimals accept both "1.234,56" and "12.5"; an empty decimal reads as
    // the int 0, while invalid text reads as the double 0.0.
    const std::vector<Caso> casos = {
        {"str", tcStr, "  A &amp; B &lt;x&gt; ", "A & B <x>"},
        {"str cdata", tcStr, "<![CDATA[a&amp;b]]>", "a&amp;b"},
        {"str vazio", tcStr, "", ""},
        {"esp", tcEsp, "A &amp; B", "A &amp; B"},
        {"int", tcInt, "0042", 42},
        {"int negativo", tcInt, "-5", -5},
        {"int vazio", tcInt, "", 0},
        {"int fora do limite", tcInt, "99999999999", 0},
        {"dat", tcDat, "2020-01-31", data},
        {"dat vazio", tcDat, "", 0},
        {"dathor com fuso", tcDatHor, "2020-01-31T10:20:30-03:00", dataHora},
        {"dathor sem fuso", tcDatHor, "2020-01-31T10:20:30", dataHora},
        {"dathor sem segundos", tcDatHor, "2020-01-31T10:20", data + EncodeTime(10, 20, 0, 0).Value},
        {"dathor com barras", tcDatHor, "31/01/202010:20:30", dataHora},
        {"hor", tcHor, "10:20:30", hora},
        {"datcfe", tcDatCFe, "20200131", data},
        {"horcfe", tcHorCFe, "102030", hora},
        {"datvcto", tcDatVcto, "31/01/2020", data},
        {"dathorcfe", tcDatHorCFe, "20200131102030", dataHora},
        {"de2 brasileiro", tcDe2, "1.234,56", 1234.56},
        {"de2 ponto", tcDe2, "12.5", 12.5},
        {"de4 invalido", tcDe4, "abc", 0.0},
        {"de10 vazio", tcDe10, "", 0},
    };
    // Each case runs under both regional formats, so no result may depend on the current format
    // settings.
    for (const TFormatSettings& fs : {TFormatSettings::PtBR(), TFormatSettings::Invariant()}) {
        ScopedFormatSettings regional(fs);
        for (const Caso& c : casos) {
            SCOPED_TRACE(c.nome);
            TLeitor l = ComGrupo("<g><t>" + c.conteudo + "</t></g>");
            const QVariant v = l.rCampo(c.tipo, "t");
            // The type is checked apart from the value, so an int 0 and a double 0.0 are told
            // apart.
            EXPECT_EQ(v.metaType(), c.esperado.metaType());
            EXPECT_EQ(v, c.esperado);
        }
    }
}

TEST(tessalLeitorTest, CampoBuscaSemCaixaEAntesDaParada)
{
    TLeitor l = ComGrupo(QStringLiteral("<emit><CNPJ>123</CNPJ><xNome>Ação</xNome><ender><xNome>Rua</xNome></ender></emit>"));
    // Field names match regardless of case or surrounding blanks, and rCampoCNPJCPF reads CNPJ
    // here.
    EXPECT_EQ(l.rCampo(tcStr, "XNOME").toString(), QStringLiteral("Ação"));
    EXPECT_EQ(l.rCampo(tcStr, " cnpj ").toString(), QStringLiteral("123"));
    EXPECT_EQ(l.rCampoCNPJCPF(), QStringLiteral("123"));
    // Before the stop element it is read; standing only after it, it reads as empty.
    EXPECT_EQ(l.rCampo(tcStr, "xNome", "ender").toString(), QStringLiteral("Ação"));
    l.Grupo = QStringLiteral("<dest><ender><xLgr>Rua</xLgr></ender><CPF>12345678909</CPF></dest>");
    // CPF follows ender, so with ender as the stop it reads empty, while rCampoCNPJCPF, which has
    // no stop, finds it.
    EXPECT_EQ(l.rCampo(tcStr, "CPF", "ender").toString(), QString());
    EXPECT_EQ(l.rCampoCNPJCPF(), QStringLiteral("12345678909"));
    EXPECT_EQ(l.rCampo(tcStr, "ausente").toString(), QString());
    // A missing integer field reads as the int 0.
    EXPECT_EQ(l.rCampo(tcInt, "ausente"), QVariant(0));
    // An element with attributes is read from the last ">" before its closing tag.
    l.Grupo = QStringLiteral("<g><vBC moeda=\"BRL\">10.50</vBC></g>");
    EXPECT_EQ(l.rCampo(tcDe2, "vBC").toDouble(), 10.5);
}

TEST(tessalLeitorTest, CampoDeDataInvalidaOuTipoNaoLidoLevantaErro)
{
    // A blank between date and time moves the minutes onto the colon.
    EXPECT_THROW(ComGrupo("<t>31/01/2020 10:20:30</t>").rCampo(tcDatHor, "t"), EConvertError);
    EXPECT_THROW(ComGrupo("<t>2020-13-01</t>").rCampo(tcDat, "t"), EConvertError);
    EXPECT_THROW(ComGrupo("<t>25:00:00</t>").rCampo(tcHor, "t"), EConvertError);
    EXPECT_THROW(ComGrupo("<t>2020-01-xx</t>").rCampo(tcDat, "t"), EConvertError);
    for (TtessalTipoCampo tipo : {tcBoolStr, tcStrOrig, tcNumStr}) {
        try {
            // These types are not read at all. The error is a general Exception rather than a
            // conversion error, and its message shows the tag in upper case followed by the
            // content.
            ComGrupo("<g><t>true</t></g>").rCampo(tipo, "t");
            ADD_FAILURE() << "sem erro";
        } catch (const EConvertError&) {
            // EConvertError is caught first, so a conversion error fails the test before the
            // general handler sees it.
            ADD_FAILURE() << "erro de conversão";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Tag <T> com conteúdo inválido. true"));
        }
    }
    // The error comes even when the field is missing and its content is empty.
    EXPECT_THROW(ComGrupo("").rCampo(tcBoolStr, "ausente"), Exception);
}

TEST(tessalLeitorTest, Atributos)
{
    TLeitor l = ComGrupo(QStringLiteral("<NFe versao=\"9\"><infNFe Id=\"NFe1\" versao=\"4.00\">x</infNFe></NFe>"));
    // The attribute after the named tag wins over an earlier one.
    EXPECT_EQ(l.rAtributo("versao", "infNFe"), QStringLiteral("4.00"));
    // A trailing "=" on the name is accepted, and with no tag name the first attribute in the
    // group is read.
    EXPECT_EQ(l.rAtributo("versao=", "infNFe"), QStringLiteral("4.00"));
    EXPECT_EQ(l.rAtributo("versao", ""), QStringLiteral("9"));
    EXPECT_EQ(l.rAtributo("Id", "infNFe"), QStringLiteral("NFe1"));
    EXPECT_EQ(l.rAtributo("id", "infNFe"), QString());  // exact case
    EXPECT_EQ(l.rAtributo("", "infNFe"), QString());
    EXPECT_EQ(l.rAtributo("nItem", "infNFe"), QString());

    // Single quotes work as double quotes do.
    l.Grupo = QStringLiteral("<infNFe versao='3.10' Id=\"NFe2\">");
    EXPECT_EQ(l.rAtributo("versao", "infNFe"), QStringLiteral("3.10"));
    // Blanks around "=" and inside the quotes are dropped and entities are decoded; an empty value
    // and an unquoted value both read as empty.
    l.Grupo = QStringLiteral("<a x = \" A&amp;B \" y=\"\" z=1>");
    EXPECT_EQ(l.rAtributo("x", "a"), QStringLiteral("A&B"));
    EXPECT_EQ(l.rAtributo("y", "a"), QString());
    l.Grupo = QStringLiteral("<a z=1>");
    EXPECT_EQ(l.rAtributo("z", "a"), QString());
}

TEST(tessalLeitorTest, UltimaPosicao)
{
    struct Caso {
        QString sub, texto;
        int pos;
    };
    // PosLast gives the 1-based start of the last occurrence, or 0 when sub is absent or empty.
    // The last "aa" in "aaaa" starts at index 2, so the result is 3.
    const std::vector<Caso> casos = {
        {">", "<a/><b/>", 8}, {">", "", 0}, {"aa", "aaaa", 3}, {"x", "abc", 0}, {"", "abc", 0}, {"abc", "abc", 1},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TLeitor::PosLast(c.sub, c.texto), c.pos) << c.sub.toStdString() << " em " << c.texto.toStdString();
}

TEST(tessalLeitorTest, CarregarArquivoPorCodificacao)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    struct Caso {
        const char* nome;
        QByteArray bytes;
        QString texto;
    };
    // Every encoding must load to the same text: LF, CR and CRLF endings become CRLF, and a final
    // line break is added when the file lacks one.
    const QString esperado = QStringLiteral("<a>Ação €</a>\r\n<b/>\r\n");
    // The UTF-16 case writes the literal's 19 code units in native byte order, 38 bytes without
    // the terminator, after a little-endian byte-order mark.
    const std::vector<Caso> casos = {
        {"utf-8 sem marca", QByteArray("<a>A\xC3\xA7\xC3\xA3o \xE2\x82\xAC</a>\n<b/>"), esperado},
        {"utf-8 com marca", QByteArray("\xEF\xBB\xBF<a>A\xC3\xA7\xC3\xA3o \xE2\x82\xAC</a>\r\n<b/>\r\n"), esperado},
        {"windows-1252", QByteArray("<a>A\xE7\xE3o \x80</a>\r<b/>"), esperado},
        {"utf-16 com marca", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"<a>Ação €</a>\n<b/>\n"), 38),
         esperado},
        {"vazio", QByteArray(), QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString caminho = pasta.filePath(QString::fromLatin1(c.nome) + ".xml");
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        TLeitor l;
        // An empty file still loads, as empty text.
        EXPECT_TRUE(l.CarregarArquivo(caminho));
        EXPECT_EQ(l.Arquivo, c.texto);
    }
    TLeitor l;
    // A missing file throws instead of returning false.
    EXPECT_THROW(l.CarregarArquivo(pasta.filePath("nao-existe.xml")), EInOutError);

    QString fonte = QStringLiteral("<a>x</a>\n");
    QTextStream fluxo(&fonte);
    // Text read from a stream is kept as given, without the line-end change.
    EXPECT_TRUE(l.CarregarArquivo(fluxo));
    EXPECT_EQ(l.Arquivo, fonte);
}

TEST(tessalLeitorTest, RespostaRealDaDistribuicao)
{
    REQUIRE_FIXTURES();
    TLeitor l;
    ASSERT_TRUE(l.CarregarArquivo(testsupport::Fixture("sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml")));
    // Fields are read from the Grupo of the last cut, here the whole response element.
    ASSERT_FALSE(l.rExtrai(1, "retDistDFeInt").isEmpty());
    EXPECT_EQ(l.rCampo(tcInt, "cStat").toInt(), 138);
    EXPECT_EQ(l.rCampo(tcStr, "ultNSU").toString(), QStringLiteral("000000000006811"));
    EXPECT_EQ(l.rCampo(tcStr, "maxNSU").toString(), QStringLiteral("000000000006991"));
    EXPECT_EQ(l.rCampo(tcDatHor, "dhResp").toDouble(), EncodeDateTime(2017, 4, 9, 18, 39, 56, 0).Value);
    ASSERT_FALSE(l.rExtrai(2, "loteDistDFeInt").isEmpty());

    int documentos = 0, eventos = 0;
    // Level 3 is searched inside loteDistDFeInt, and each docZip cut becomes Grupo. Its attributes
    // and its own content are read from that Grupo, the content starting after the last ">" of its
    // attributed opening tag.
    for (int i = 1; !l.rExtrai(3, "docZip", "", i).isEmpty(); ++i) {
        ++documentos;
        EXPECT_EQ(l.rAtributo("NSU", "docZip").size(), 15);
        if (l.rAtributo("schema", "docZip").startsWith(QStringLiteral("procEventoNFe")))
            ++eventos;
        EXPECT_TRUE(l.rCampo(tcStr, "docZip").toString().startsWith(QStringLiteral("H4sI")));
    }
    // The fixture holds 50 documents, 11 of them events.
    EXPECT_EQ(documentos, 50);
    EXPECT_EQ(eventos, 11);
}

// A decimal field reads as the general number conversion reads its trimmed content, under
// either regional format.
TEST(tessalLeitorTest, CampoDecimalComoAConversaoGeral)
{
    // The contents cover signs, negative zero, leading and trailing dots, both decimal separators,
    // exponents, malformed numbers, overflow and more digits than a double holds.
    const char* conteudos[] = {"10.00", "-0", "-0.50", "0", "007.250", "5.", ".5", "-.5", "1,5", "1.234,56",
                               "1,234.56", "+3", "1e3", "1E-2", "--1", "1.2.3", "abc", "12a", " 4.20 ",
                               "99999999999999999999.5", "1e400", "-", ".", "0.1000000000000000055511151231257827"};
    for (const TFormatSettings& fs : {TFormatSettings::PtBR(), TFormatSettings::Invariant()}) {
        ScopedFormatSettings regional(fs);
        for (const char* c : conteudos) {
            TLeitor l = ComGrupo(QStringLiteral("<g><v>%1</v></g>").arg(QLatin1String(c)));
            const QVariant v = l.rCampo(tcDe2, QStringLiteral("v"));
            const QString aparado = QString::fromLatin1(c).trimmed();
            if (aparado.isEmpty()) {
                EXPECT_EQ(v, QVariant(0)) << c;
                continue;
            }
            // Any non-empty content reads as a double, even when the conversion fails and gives
            // the default 0.
            EXPECT_EQ(v.metaType().id(), QMetaType::Double) << c;
            const double esperado = TextoParaNumeroDef(aparado, 0);
            // The sign bit is compared separately because -0.0 equals 0.0, so the sign of a zero
            // result must match the general conversion's.
            EXPECT_EQ(std::signbit(v.toDouble()), std::signbit(esperado)) << c;
            EXPECT_EQ(v.toDouble(), esperado) << c;
        }
    }
}
