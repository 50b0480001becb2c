// The text steps the XML signers share and the safe reading of outside XML.

#include "Ansi.h"
#include "IcpPki.h"
#include "KerboUtilTexto.h"
#include "KerboDFeException.h"
#include "KerboDFeSSL.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsShared.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Tests the text helpers of the signing path: insertion of the empty signature template, tidy-up
// of signed text, UTF-8 byte conversion, reading back the digest, and default paths. It also shows
// that outside XML never has its entities expanded, its DTDs fetched or local files read.
// kModeloSha1 is the expected head of a template with c14n and rsa-sha1, and Mensagem turns a
// thrown EKerboDFeException into its text for equality checks. The XmlSignEntradaExterna fixture
// writes a secret file to a temporary folder. TodasAsLeituras sends one document through each
// back-end's verification and validation and through KerboDFeXs::LerXml, and returns the five
// messages for the tests to search.
const QString kModeloSha1 = QStringLiteral(
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />");

// Returns an empty string when f does not throw, so an expected message then fails visibly; other
// exception types propagate out.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EKerboDFeException& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

// --- The empty signature ---

TEST(XmlSignTexto, ModeloEntraAntesDoUltimoFechamentoComAUriDoPrimeiroId)
{
    const QString xml = QStringLiteral(
        "<lote><NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><x/></infNFe></NFe><NFe><infNFe Id=\"NFe2\"/></NFe></lote>");
    // With true the template carries an empty X509Certificate; with false, as below, KeyInfo stays
    // empty.
    const QString r = InserirModeloAssinatura(xml, true, QString(), QString(), QStringLiteral("NFe"), dgstSHA1);
    // The last </NFe> receives it; the reference is the first Id after "<NFe".
    EXPECT_TRUE(r.startsWith(QStringLiteral("<lote><NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><x/></infNFe></NFe>"
                                            "<NFe><infNFe Id=\"NFe2\"/>") +
                             kModeloSha1));
    // The reference takes NFe1, the first Id, although the signature sits in the second NFe.
    EXPECT_TRUE(r.contains(QStringLiteral("<Reference URI=\"#NFe1\">")));
    EXPECT_TRUE(
        r.endsWith(QStringLiteral("<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data>"
                                  "</KeyInfo></Signature></NFe></lote>")));

    // The fifth argument goes verbatim into the Signature tag, so it carries its own leading
    // space.
    const QString semX509 =
        InserirModeloAssinatura(QStringLiteral("<evento><infEvento Id=\"ID9\"/></evento>"), false, QStringLiteral("Id"),
                                QStringLiteral(" Id=\"Ass1\""), QStringLiteral("evento"), dgstSHA512);
    EXPECT_TRUE(
        semX509.contains(QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Ass1\">")));
    // SHA-512 selects the xmldsig-more method URI instead of the SHA-1 one in kModeloSha1.
    EXPECT_TRUE(semX509.contains(QStringLiteral("xmldsig-more#rsa-sha512")));
    EXPECT_TRUE(semX509.endsWith(QStringLiteral("<KeyInfo></KeyInfo></Signature></evento>")));
}

TEST(XmlSignTexto, ModeloSemFechamentoDoElemento)
{
    // When the closing tag is missing, the exception message names the closing tag it looked for.
    EXPECT_EQ(Mensagem([] {
                  InserirModeloAssinatura(QStringLiteral("<NFe><infNFe Id=\"1\"/>"), false, QString(), QString(),
                                          QStringLiteral("NFe"), dgstSHA1);
              }),
              QStringLiteral("Não encontrei final do elemento: </NFe>"));
    // An empty element name never closes.
    EXPECT_EQ(Mensagem([] {
                  InserirModeloAssinatura(QStringLiteral("<NFe/>"), false, QString(), QString(), QString(), dgstSHA1);
              }),
              QStringLiteral("Não encontrei final do elemento: </>"));
}

// --- The tidy-up of a signed text ---

TEST(XmlSignTexto, AcertoDoTextoAssinado)
{
    // The value is split by a space and a CRLF, and KeyInfo holds two certificates, to exercise
    // both clean-ups.
    const QString assinatura = QStringLiteral(
        "<SignatureValue>AAAA BBBB\r\nCCCC</SignatureValue><KeyInfo><X509Data>"
        "<X509Certificate>PRIMEIRO</X509Certificate><X509Certificate>ULTIMO</X509Certificate>"
        "</X509Data></KeyInfo>");
    struct Caso {
        const char* nome;
        QString entrada;
        QString certificado;
        QString esperado;
    };
    // Worked cases: AAAA BBBB\r\nCCCC becomes AAAABBBBCCCC, and without a certificate only the
    // last X509Certificate survives. A given certificate replaces the whole X509Data or fills an
    // empty KeyInfo. A declaration is kept only when it says UTF-8, and spaces outside
    // SignatureValue stay, as in " x ".
    const Caso casos[] = {
        {"declaracao sem UTF-8 sai", QStringLiteral("<?xml version=\"1.0\"?>\r\n<a>x y</a>\r\n"), QString(),
         QStringLiteral("<a>x y</a>")},
        {"declaracao UTF-8 fica", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>"), QString(),
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>")},
        {"sem certificado fica o ultimo", QStringLiteral("<a> b </a>") + assinatura, QString(),
         QStringLiteral("<a> b </a><SignatureValue>AAAABBBBCCCC</SignatureValue><KeyInfo><X509Data>"
                        "<X509Certificate>ULTIMO</X509Certificate></X509Data></KeyInfo>")},
        {"certificado dado substitui o X509Data", assinatura, QStringLiteral("NOVO"),
         QStringLiteral("<SignatureValue>AAAABBBBCCCC</SignatureValue><KeyInfo><X509Data>"
                        "<X509Certificate>NOVO</X509Certificate></X509Data></KeyInfo>")},
        {"KeyInfo vazio recebe o X509Data", QStringLiteral("<SignatureValue>A B</SignatureValue><KeyInfo></KeyInfo>"),
         QStringLiteral("NOVO"),
         QStringLiteral("<SignatureValue>AB</SignatureValue><KeyInfo><X509Data><X509Certificate>NOVO"
                        "</X509Certificate></X509Data></KeyInfo>")},
        {"sem SignatureValue so tira as quebras", QStringLiteral("<a>\r\n x </a>"), QStringLiteral("NOVO"),
         QStringLiteral("<a> x </a>")},
    };
    // c.nome labels the failing case in the test output.
    for (const Caso& c : casos)
        EXPECT_EQ(AcertarXmlAssinado(c.entrada, c.certificado), c.esperado) << c.nome;
}

// --- Texts and bytes ---

// The bytes of a text are those of decoding its code-page bytes as UTF-8 and encoding the
// result again, with the code-page reading when they are not UTF-8.
TEST(XmlSignTexto, BytesUTF8DoTexto)
{
    const auto idaEVolta = [](const QString& texto) {
        // The reference path: code-page bytes from Ansi::Encode are decoded as UTF-8 and encoded
        // again; XmlParaUTF8 must give the same bytes for every case.
        return CodificarUTF8(DecodificarUTF8(Ansi::Encode(texto)));
    };
    const QString casos[] = {
        QString(),
        QStringLiteral("<a>simples</a>"),
        UTF8ParaXml(QStringLiteral("<a>ação € 𝄞</a>").toUtf8()),  // one character per byte
        QStringLiteral("<a>ação</a>"),                              // plain characters
        QStringLiteral("<a>€ – ‰</a>"),                             // code-page characters, not UTF-8
        UTF8ParaXml(QByteArray("\xEF\xBB\xBF<a>x</a>")),               // byte-order mark
        UTF8ParaXml(QByteArray("\xEF\xBB\xBF")),
        UTF8ParaXml(QByteArray("<a>\xED\xA0\x80</a>")),                // an encoded surrogate
        UTF8ParaXml(QByteArray("<a>\xC0\xAF</a>")),                     // an overlong form
        UTF8ParaXml(QByteArray("<a>\xF4\x90\x80\x80</a>")),             // past the last code point
        UTF8ParaXml(QByteArray("<a>\xEF\xBF\xBE</a>")),                // a noncharacter
        UTF8ParaXml(QByteArray("<a>\xE2\x82</a>")),                     // cut short
        QStringLiteral("<a>\u0085 \u0081</a>") + QChar(0xD834),          // C1 and a lone surrogate
        QStringLiteral("<a>") + QChar(0xD834) + QChar(0xDD1E) + QStringLiteral("</a>"),
    };
    for (const QString& texto : casos)
        EXPECT_EQ(XmlParaUTF8(texto), idaEVolta(texto)) << texto.toStdString();
}

// A document past the 10,000,000 bytes after which libxml2, reading through a converter, stops
// is read whole; its bytes are UTF-8 whatever the declaration says, and bytes in the form of
// another encoding are never read as that one.
TEST(XmlSignTexto, LeituraDeDocumentoGrandeEmUTF8)
{
    // Each piece holds 1,048,576 x characters, so ten of them give 10,485,760 bytes of content,
    // past the 10,000,000 limit.
    const QByteArray peca = "<x>" + QByteArray(1024 * 1024, 'x') + "</x>";
    KerboDFeXs::TErroXml erro;
    const KerboDFeXs::TDocXml grande =
        KerboDFeXs::LerXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + peca.repeated(10) + "</a>", &erro);
    ASSERT_NE(grande, nullptr) << erro.Mensagem.toStdString();
    // The root's text length equals all ten pieces, so nothing was cut off.
    EXPECT_EQ(KerboDFeXs::Conteudo(KerboDFeXs::Raiz(grande.get())).size(), 10 * 1024 * 1024);

    const KerboDFeXs::TDocXml latin = KerboDFeXs::LerXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>");
    ASSERT_NE(latin, nullptr);
    // The two bytes come back as the one character é, not as two ISO-8859-1 characters, despite
    // the declaration.
    EXPECT_EQ(KerboDFeXs::Conteudo(KerboDFeXs::Raiz(latin.get())), QStringLiteral("é"));

    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const QByteArray emUtf16 = utf16.encode(QStringLiteral("<?xml version=\"1.0\"?><a>b</a>"));
    // UTF-16LE bytes are refused outright: LerXml returns null.
    EXPECT_EQ(KerboDFeXs::LerXml(emUtf16), nullptr);
}

// --- The digest choice read back ---

TEST(XmlSignTexto, DigestDaAssinatura)
{
    const auto xml = [](const QString& algoritmo) {
        // Wraps an algorithm URI in the smallest Signature that DigestDaAssinatura reads.
        return QStringLiteral("<Signature><SignedInfo><SignatureMethod Algorithm=\"%1\" /></SignedInfo></Signature>")
            .arg(algoritmo);
    };
    EXPECT_EQ(DigestDaAssinatura(xml(QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1"))), dgstSHA1);
    // Upper-case RSA-SHA1 is accepted like the lower-case form.
    EXPECT_EQ(DigestDaAssinatura(xml(QStringLiteral("http://www.w3.org/2000/09/xmldsig#RSA-SHA1"))), dgstSHA1);
    EXPECT_EQ(DigestDaAssinatura(xml(QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"))), dgstSHA256);
    EXPECT_EQ(DigestDaAssinatura(xml(QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"))), dgstSHA512);
    // A known namespace with an unsupported algorithm gives a message naming the part after '#'.
    EXPECT_EQ(Mensagem([&] { DigestDaAssinatura(xml(QStringLiteral("http://www.w3.org/2000/09/xmldsig#hmac-sha1"))); }),
              QStringLiteral("Digest Algorithm, \"hmac-sha1\" não suportado"));
    // An unknown namespace gets the same generic message as a document with no SignatureMethod at
    // all.
    EXPECT_EQ(Mensagem([&] { DigestDaAssinatura(xml(QStringLiteral("urn:outro#rsa-sha1"))); }),
              QStringLiteral("Não foi possivel recuperar o \"Digest Algorithm\" do XML"));
    EXPECT_EQ(Mensagem([] { DigestDaAssinatura(QStringLiteral("<a/>")); }),
              QStringLiteral("Não foi possivel recuperar o \"Digest Algorithm\" do XML"));
}

TEST(XmlSignTexto, PadroesDoCaminhoDaAssinatura)
{
    // Pins the length of the default namespace selection so that any change to it is noticed.
    EXPECT_EQ(kSelecaoNamespaceDSig.size(), 45);
    EXPECT_EQ(NoAssinaturaOuPadrao(QString()), QStringLiteral(".//ds:Signature"));
    EXPECT_EQ(NoAssinaturaOuPadrao(QStringLiteral("//x")), QStringLiteral("//x"));
    EXPECT_EQ(SelecaoNamespacesOuPadrao(QString()), kSelecaoNamespaceDSig);
    // Extra namespaces are appended after the default with one space; a selection that already
    // starts with the default is not given it twice.
    EXPECT_EQ(SelecaoNamespacesOuPadrao(QStringLiteral("xmlns:n='urn:n'")),
              kSelecaoNamespaceDSig + QStringLiteral(" xmlns:n='urn:n'"));
    EXPECT_EQ(SelecaoNamespacesOuPadrao(kSelecaoNamespaceDSig + QStringLiteral(" xmlns:n='urn:n'")),
              kSelecaoNamespaceDSig + QStringLiteral(" xmlns:n='urn:n'"));
}

// --- Outside XML: no DTD, no entity, no network ---

class XmlSignEntradaExterna : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta.isValid());
        segredo = pasta.filePath(QStringLiteral("segredo.txt"));
        QFile f(segredo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // f is closed when SetUp returns, so the content is on disk before any test reads.
        f.write("CONTEUDO-SECRETO");
    }

    // Every road that reads outside XML, with the reasons it gives back.
    QStringList TodasAsLeituras(const QString& xml)
    {
        QStringList saidas;
        const QString schema = pasta.filePath(QStringLiteral("a.xsd"));
        QFile f(schema);
        // A failed open is ignored; the schema accepts only a namespace-less element a.
        if (f.open(QIODevice::WriteOnly))
            f.write("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/></xs:schema>");
        f.close();
        // Each back-end gets a fresh TDFeSSL, and neither verification nor validation may succeed;
        // the messages come out in order: MsXml verify, MsXml validate, LibXml2 verify, LibXml2
        // validate.
        for (TSSLXmlSignLib lib : {xsMsXml, xsLibXml2}) {
            TDFeSSL ssl;
            ssl.SetSSLXmlSignLib(lib);
            QString msg;
            EXPECT_FALSE(ssl.VerificarAssinatura(xml, msg, QStringLiteral("a")));
            saidas << msg;
            EXPECT_FALSE(ssl.Validar(xml, schema, msg));
            saidas << msg;
        }
        KerboDFeXs::TErroXml erro;
        EXPECT_EQ(KerboDFeXs::LerXml(xml.toUtf8(), &erro), nullptr);
        // The LerXml error message is the fifth entry.
        saidas << erro.Mensagem;
        return saidas;
    }

    QTemporaryDir pasta;
    QString segredo;
};

TEST_F(XmlSignEntradaExterna, EntidadeExternaNuncaEhLida)
{
    // An internal DOCTYPE declares an entity pointing to the secret file; its content must appear
    // in no message.
    const QString xml = QStringLiteral("<!DOCTYPE a [<!ENTITY s SYSTEM \"file://%1\">]><a>&s;</a>").arg(segredo);
    for (const QString& saida : TodasAsLeituras(xml))
        EXPECT_FALSE(saida.contains(QStringLiteral("CONTEUDO-SECRETO"))) << saida.toStdString();
}

TEST_F(XmlSignEntradaExterna, DtdExternaNuncaEhBuscada)
{
    auto servidor = testsupport::TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    // The server answers the DTD with an entity definition, so an expansion would show up as
    // EXPANDIDA.
    servidor->Script("GET", "/x.dtd", testsupport::Answer::Text(200, "<!ENTITY e \"EXPANDIDA\">"));
    const QString xml = QStringLiteral("<!DOCTYPE a SYSTEM \"%1/x.dtd\"><a>&e;</a>").arg(servidor->BaseUrl());
    for (const QString& saida : TodasAsLeituras(xml))
        EXPECT_FALSE(saida.contains(QStringLiteral("EXPANDIDA")));
    // No request reached the server, so the DTD was never fetched, not merely fetched and then
    // discarded.
    EXPECT_TRUE(servidor->Requests().isEmpty());
}

TEST_F(XmlSignEntradaExterna, BombaDeEntidadesEhRecusadaDeImediato)
{
    QString dtd = QStringLiteral("<!ENTITY l0 \"ha\">");
    // Eleven levels each repeat the one below ten times, so l11 expands to 10^11 copies of "ha",
    // 2×10^11 characters.
    for (int i = 1; i < 12; ++i)
        dtd += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1);
    const QString xml = QStringLiteral("<!DOCTYPE a [%1]><a>&l11;</a>").arg(dtd);
    KerboDFeXs::TErroXml erro;
    EXPECT_EQ(KerboDFeXs::LerXml(xml.toUtf8(), &erro), nullptr);
    // The refusal comes from the DOCTYPE itself, before any expansion.
    EXPECT_EQ(erro.Mensagem, QStringLiteral("Documento com DOCTYPE não é aceito"));

    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsMsXml);
    QString msg;
    EXPECT_FALSE(ssl.VerificarAssinatura(xml, msg, QStringLiteral("a")));
    // MSXML gives only its generic load failure here.
    EXPECT_EQ(msg, QStringLiteral("Não foi possível carregar o arquivo."));
}

TEST_F(XmlSignEntradaExterna, AssinarDocumentoComDoctypeFalha)
{
    // The entity sits inside the element to be signed, so any expansion would land in the signed
    // output or the error.
    const QString xml = QStringLiteral(
                            "<!DOCTYPE NFe [<!ENTITY s SYSTEM \"file://%1\">]>"
                            "<NFe><infNFe Id=\"NFe1\">&s;</infNFe></NFe>")
                            .arg(segredo);
    const QString senha = QStringLiteral("x");
    const QByteArray pfx = testsupport::icp::Pfx(testsupport::icp::Empresa(), senha);
    for (TSSLXmlSignLib lib : {xsMsXml, xsLibXml2}) {
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetDadosPFX(pfx);
        ssl.SetSenha(senha);
        ssl.SetSSLXmlSignLib(lib);
        const QString msg = Mensagem([&] { ssl.Assinar(xml, QStringLiteral("NFe"), QStringLiteral("infNFe")); });
        // The message prefixes differ by back-end; neither may carry the secret.
        EXPECT_TRUE(msg.startsWith(lib == xsMsXml ? QStringLiteral("Não foi possível carregar XML\r\n")
                                                  : QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"")))
            << msg.toStdString();
        EXPECT_FALSE(msg.contains(QStringLiteral("CONTEUDO-SECRETO")));
    }
}
