/*
 * Checks the helpers for fiscal electronic documents: building a 44-character key with its check
 * digit, drawing the 8-digit numeric code, printing a key in blocks, validating item numbers,
 * assembling XML signature templates, pulling an Id or a namespaced element out of XML, and a
 * SHA-1 digest. Each test calls the helpers directly and compares their output with hand-built
 * strings or with DigitoModulo11, which serves as the reference for the other check-digit
 * routines. Item-number dates are taken relative to today, so the cases keep their meaning as
 * years pass. The last test runs the process-wide municipality lookup against a scripted local
 * HTTP server and a temporary cache folder.
 */
#include "KerboDFeUtil.h"

#include "KerboDFeException.h"
#include "KerboUtil.h"
#include "KerboValidador.h"
#include "tessalAuxiliar.h"

#include <QDate>
#include <gtest/gtest.h>

#include <set>

namespace {
// Returns the two-digit year of today's year shifted by deslocamento, left-padded with zeros, so a
// year ending in 5 gives "05". Relative years keep the accepted and rejected cases true in any
// year.
QString AnoDoisDigitos(int deslocamento)
{
    return QString::number((QDate::currentDate().year() + deslocamento) % 100).rightJustified(2, u'0');
}
}  // namespace

TEST(KerboDFeUtilTest, MontarChaveAcesso)
{
    // The expected 43 characters lay out the arguments in this order: 35, year and month 2103, the
    // CNPJ with its punctuation dropped, model 55 (passed last but placed after the CNPJ), series
    // 001, number 000000123, then 1 and 12345678. The field widths add up as 2+4+14+2+3+9+1+8 =
    // 43.
    const QString chave = MontarChaveAcesso(35, QStringLiteral("11.222.333/0001-81"), 1, EncodeDate(2021, 3, 15),
                                            123, 1, 12345678, 55);
    const QString semDigito = QStringLiteral("3521031122233300018155001000000123112345678");
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(chave.left(43), semDigito);
    // The 44th character must be the modulo-11 digit of the first 43, computed with the range 2 to
    // 9.
    EXPECT_EQ(chave.right(1), DigitoModulo11(semDigito, 2, 9));
    int digito = -1;
    // CalcularDigitoChave reports success through its return value and the digit through the
    // reference. The test checks that both routes to the digit agree.
    ASSERT_TRUE(CalcularDigitoChave(digito, chave.left(43)));
    EXPECT_EQ(QString::number(digito), chave.right(1));

    // -2 keeps a read code of zero; 0 and -1 draw a fresh acceptable code.
    EXPECT_EQ(MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1, EncodeDate(2021, 3, 15), 123, 1, -2).mid(35, 8),
              QStringLiteral("00000000"));
    // Characters 35 to 42 hold the 8-digit code. A drawn code is random, so it is only checked for
    // acceptance against number 123.
    for (int codigo : {0, -1}) {
        const QString k = MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1, EncodeDate(2021, 3, 15), 123, 1, codigo);
        const int sorteado = k.mid(35, 8).toInt();
        EXPECT_TRUE(CodigoNumericoAceito(sorteado, 123)) << sorteado;
    }
    // Over-long fields are reported instead of cut into a wrong key.
    EXPECT_THROW(MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1000, EncodeDate(2021, 3, 15), 1, 1, 1),
                 EKerboDFeException);
    // A 16-digit CNPJ cannot fit the 14 characters of its field. This matches the series of 1000
    // above, which needs four digits where three are allotted.
    EXPECT_THROW(MontarChaveAcesso(35, QStringLiteral("1234567890123456"), 1, EncodeDate(2021, 3, 15), 1, 1, 1),
                 EKerboDFeException);
    // 1000000000 has ten digits, one more than the nine-digit number field.
    EXPECT_THROW(MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1, EncodeDate(2021, 3, 15), 1000000000, 1, 1),
                 EKerboDFeException);
}

TEST(KerboDFeUtilTest, CodigoNumericoIsSpreadAndAccepted)
{
    std::set<int> vistos;
    // Two hundred draws are made. Each must lie in 0..99999998 and be accepted for number
    // 12345678.
    for (int i = 0; i < 200; ++i) {
        const int c = GerarCodigoNumerico(12345678);
        EXPECT_GE(c, 0);
        EXPECT_LT(c, 99999999);
        EXPECT_TRUE(CodigoNumericoAceito(c, 12345678));
        vistos.insert(c);
    }
    // More than 190 distinct values out of 200 shows the draws are spread rather than repeated.
    EXPECT_GT(vistos.size(), 190u);
}

TEST(KerboDFeUtilTest, ChaveEmBlocos)
{
    const QString chave = QStringLiteral("35210311222333000181550010000001231123456780");
    // Forty-four digits give eleven groups of four, separated by single spaces.
    EXPECT_EQ(ChaveEmBlocos(chave), QStringLiteral("3521 0311 2223 3300 0181 5500 1000 0001 2311 2345 6780"));
    // Non-digits are dropped before grouping, and a short last group is kept as is: "12.345"
    // becomes "1234" and "5".
    EXPECT_EQ(ChaveEmBlocos(QStringLiteral("12.345")), QStringLiteral("1234 5"));
    // Empty input gives empty output rather than a stray space.
    EXPECT_EQ(ChaveEmBlocos(QString()), QString());
}

TEST(KerboDFeUtilTest, ItemNumberChecks)
{
    // An RE number here is twelve characters: a two-digit year followed by ten more digits.
    const QString re = AnoDoisDigitos(0) + QStringLiteral("1234567001");
    const QString reAntigo = AnoDoisDigitos(-3) + QStringLiteral("1234567001");
    struct {
        QString texto;
        bool esperado;
    } casosRE[] = {
        {QString(), true},
        {QStringLiteral("000000000000"), true},
        {re, true},
        {AnoDoisDigitos(1) + QStringLiteral("1234567999"), true},
        {reAntigo, false},
        {re.left(11), false},
        {AnoDoisDigitos(0) + QStringLiteral("1234567000"), false},
        {AnoDoisDigitos(0) + QStringLiteral("12345670a1"), false},
    };
    // The table sets out the rules. Empty and all zeros pass, as do this year and next year. Three
    // years ago fails, eleven characters fail, a final 000 fails while 001 and 999 pass, and any
    // letter fails.
    for (const auto& c : casosRE)
        EXPECT_EQ(NumeroREEhValido(c.texto), c.esperado) << c.texto.toStdString();

    const QString base = AnoDoisDigitos(0) + QStringLiteral("123456");
    // A drawback number is the year, six digits and their modulo-11 digit, nine characters in all.
    const QString drawback = base + DigitoModulo11(base, 2, 9);
    EXPECT_TRUE(NumeroDrawbackEhValido(drawback));
    EXPECT_TRUE(NumeroDrawbackEhValido(QStringLiteral("20") + drawback));  // 11 digits drop the first two
    // Adding one to the right digit, modulo 10, always yields a different digit, so this check
    // must fail.
    const QString errado = base + QString::number((DigitoModulo11(base, 2, 9).toInt() + 1) % 10);
    EXPECT_FALSE(NumeroDrawbackEhValido(errado));
    const QString velho = AnoDoisDigitos(-3) + QStringLiteral("123456");
    // A correct check digit does not save a number dated three years back.
    EXPECT_FALSE(NumeroDrawbackEhValido(velho + DigitoModulo11(velho, 2, 9)));

    QString recopi = QStringLiteral("201301011234567890");
    // RECOPI carries two check digits. The first covers the 18 leading characters with range 1 to
    // 18, the second covers those 19 characters with range 1 to 19.
    recopi += DigitoModulo11(recopi, 1, 18);
    recopi += DigitoModulo11(recopi, 1, 19);
    EXPECT_TRUE(NumeroRECOPIEhValido(recopi));
    // Changing only the final digit must fail, and so must dropping it, which leaves 19
    // characters.
    EXPECT_FALSE(NumeroRECOPIEhValido(recopi.left(19) + QString::number((recopi.right(1).toInt() + 1) % 10)));
    EXPECT_FALSE(NumeroRECOPIEhValido(recopi.left(19)));

    // An NVE code passes only as exactly two letters followed by four digits. One letter, three
    // letters, three digits or five digits all fail.
    for (const auto& [nve, ok] : std::initializer_list<std::pair<const char*, bool>>{
             {"AB1234", true}, {"A12345", false}, {"AB123", false}, {"ABC123", false}, {"AB12345", false}})
        EXPECT_EQ(CodigoNVEEhValido(QString::fromLatin1(nve)), ok) << nve;
}

TEST(KerboDFeUtilTest, SignatureTemplatePerDigest)
{
    const QString sha1 = QStringLiteral(
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
        "<Reference URI=\"#NFe1\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
        "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");
    EXPECT_EQ(MontarSignatureTemplate(QStringLiteral("NFe1"), true, QString(), dgstSHA1), sha1);
    // MD5 gets no template of its own: it yields the very same SHA-1 text.
    EXPECT_EQ(MontarSignatureTemplate(QStringLiteral("NFe1"), true, QString(), dgstMD5), sha1);

    // SHA-256 and SHA-512 change both the signature and digest algorithm URIs. Only the parts that
    // differ are checked.
    const QString sha256 = MontarSignatureTemplate(QStringLiteral("NFe1"), true, QString(), dgstSHA256);
    EXPECT_TRUE(sha256.contains(QLatin1String("Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\" />")));
    EXPECT_TRUE(sha256.contains(QLatin1String("Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\" />")));
    const QString sha512 = MontarSignatureTemplate(QStringLiteral("NFe1"), true, QString(), dgstSHA512);
    EXPECT_TRUE(sha512.contains(QLatin1String("xmldsig-more#rsa-sha512")));
    EXPECT_TRUE(sha512.contains(QLatin1String("xmlenc#sha512")));

    // With no id, the Reference URI is empty and the third argument is inserted verbatim into the
    // opening tag. Passing false leaves KeyInfo without an X509Data child.
    const QString semId = MontarSignatureTemplate(QString(), false, QStringLiteral(" Id=\"Ass1\""));
    EXPECT_TRUE(semId.startsWith(QLatin1String("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Ass1\">")));
    EXPECT_TRUE(semId.contains(QLatin1String("<Reference URI=\"\">")));
    EXPECT_TRUE(semId.endsWith(QLatin1String("<KeyInfo></KeyInfo></Signature>")));
    // The element is found in upper case too, while a differently named element is not.
    EXPECT_TRUE(TemElementoAssinatura(QStringLiteral("<a><SIGNATURE/></a>")));
    EXPECT_FALSE(TemElementoAssinatura(QStringLiteral("<a><sig/></a>")));
}

TEST(KerboDFeUtilTest, ExtrairURIDoId)
{
    const QString id = QStringLiteral("NFe35210311222333000181550010000001231123456780");
    const QString xml = QStringLiteral("<NFe><infNFe versao=\"4.00\" Id=\"%1\"><ide/></infNFe></NFe>").arg(id);
    // The value comes back without its quotes. Omitting the element name gives the same result for
    // this document.
    EXPECT_EQ(ExtrairURIDoId(xml, QStringLiteral("infNFe")), id);
    EXPECT_EQ(ExtrairURIDoId(xml), id);
    // An absent element yields an empty string, not an exception.
    EXPECT_EQ(ExtrairURIDoId(xml, QStringLiteral("infEvento")), QString());
    // The attribute name is matched whole, and either quote serves.
    EXPECT_EQ(ExtrairURIDoId(QStringLiteral("<infEvento xId=\"no\" Id='ID1101'>"), QStringLiteral("infEvento")),
              QStringLiteral("ID1101"));
    // IdLote starts with Id but is a different attribute, so nothing is returned.
    EXPECT_EQ(ExtrairURIDoId(QStringLiteral("<e IdLote=\"1\">"), QStringLiteral("e")), QString());
    // An unquoted value and an unclosed quote each raise with their own message. FAIL is reached
    // only if nothing is thrown.
    try {
        ExtrairURIDoId(QStringLiteral("<infNFe Id=NFe1>"), QStringLiteral("infNFe"));
        FAIL();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
    }
    try {
        ExtrairURIDoId(QStringLiteral("<infNFe Id=\"NFe1>"), QStringLiteral("infNFe"));
        FAIL();
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não encontrei inicio do URI: aspas final"));
    }
}

TEST(KerboDFeUtilTest, DigestAndElementWithNamespace)
{
    // SHA-1 of "abc" (FIPS 180 vector), over the ANSI bytes of a + b.
    EXPECT_EQ(DigestoSHA1EmBase64(QStringLiteral("a"), QStringLiteral("bc")), QStringLiteral("qZk+NkcGgWq6PiVxeFDCbJzQ2J0="));

    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QString comNs = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>");
    // The NFe element is lifted out of its wrapper with the XML declaration kept in front. An
    // xmlns it already carries is left unchanged instead of being replaced by the one passed.
    EXPECT_EQ(ExtrairElementoComXmlns(decl + QStringLiteral("<nfeProc>") + comNs + QStringLiteral("</nfeProc>"),
                                      QStringLiteral("NFe"), QStringLiteral("x")),
              decl + comNs);
    // When the element has no xmlns, the given namespace is written into its opening tag.
    EXPECT_EQ(ExtrairElementoComXmlns(QStringLiteral("<a><NFe><infNFe/></NFe></a>"), QStringLiteral("NFe"),
                                      QStringLiteral("http://www.portalfiscal.inf.br/nfe")),
              QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>"));
    // A missing element yields an empty string.
    EXPECT_EQ(ExtrairElementoComXmlns(QStringLiteral("<a/>"), QStringLiteral("NFe"), QStringLiteral("x")), QString());
}

#include "KerboIBGE.h"
#include "TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

TEST(KerboDFeUtilTest, ProcessWideMunicipalityLookup)
{
    auto server = testsupport::TestServer::Http();
    REQUIRE_TEST_SERVER(server);
    // The state object is reused inside each municipality, nested under microrregiao and
    // mesorregiao, which is the shape the loader reads.
    const QJsonObject sp{{"id", 35}, {"sigla", "SP"}, {"nome", "São Paulo"},
                         {"regiao", QJsonObject{{"id", 3}, {"sigla", "SE"}, {"nome", "Sudeste"}}}};
    const QByteArray json = "application/json;charset=UTF-8";
    server->Script("GET", "/api/v1/localidades/estados/",
                   testsupport::Answer::Text(200, QJsonDocument(QJsonArray{sp}).toJson(), json));
    QJsonArray cidades;
    for (const auto& [cod, nome] : {std::pair{3509502, "Campinas"}, std::pair{3550308, "São Paulo"}})
        cidades.append(QJsonObject{{"id", cod}, {"nome", QString::fromUtf8(nome)},
                                   {"microrregiao", QJsonObject{{"id", 1}, {"mesorregiao", QJsonObject{{"id", 2}, {"UF", sp}}}}}});
    const QByteArray corpo = QJsonDocument(cidades).toJson();
    // Both the per-state list and the full list are scripted, so whichever route a lookup takes
    // gets an answer.
    server->Script("GET", "/api/v1/localidades/estados/35/municipios", testsupport::Answer::Text(200, corpo, json));
    server->Script("GET", "/api/v1/localidades/municipios", testsupport::Answer::Text(200, corpo, json));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKerboIBGE* ibge = ObterIBGEGlobal(dir.path());
    // This must come before every lookup so that requests reach the scripted server.
    ibge->SetURLBase(server->BaseUrl());
    // The global instance is kept per folder: asking again with the same path returns the same
    // pointer.
    EXPECT_EQ(ibge, ObterIBGEGlobal(dir.path()));
    EXPECT_EQ(ibge->CacheArquivo(), QDir(dir.path()).filePath(QStringLiteral("KerboIBGE.txt")));

    // A code is found even when the state passed is a different one.
    EXPECT_EQ(NomeMunicipioPorCodigo(QStringLiteral("RJ"), 3550308, dir.path()), QStringLiteral("São Paulo"));
    // An unknown code yields an empty name.
    EXPECT_EQ(NomeMunicipioPorCodigo(QStringLiteral("SP"), 3599999, dir.path()), QString());
    // A name prefix is enough: "Camp" finds Campinas.
    EXPECT_EQ(CodigoMunicipioPorNome(QStringLiteral("Camp"), QStringLiteral("SP"), dir.path()), 3509502);
    // An unknown name would sit just before "São Paulo": it must not be taken for it.
    EXPECT_EQ(CodigoMunicipioPorNome(QStringLiteral("Lugar Nenhum"), QStringLiteral("SP"), dir.path()), 0);
}
