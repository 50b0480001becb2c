// Schema validation of the XML-signature back-ends against the official NF-e schemas.

#include "IcpPki.h"
#include "KerboDFeException.h"
#include "KerboDFeSSL.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsShared.h"
#include "KerboUtil.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::Fixture;
using testsupport::ReadFixture;

namespace {

// Checks the official NF-e schemas through TDFeSSL::Validar under each XML-signature back-end:
// every TEST_P runs once per entry of kSignatarios, with a fresh TDFeSSL set up by the fixture.
// PastaSchemas finds the schema folder, and REQUIRE_SCHEMAS skips a test when it is empty. The
// tests show that real documents pass, that a bad field fails with a message in each back-end's
// form, and that a document signed here passes the sending schema. They also show how each
// back-end reports an unreadable schema and a malformed document, and that MSXML throws when the
// facade namespace differs from the schema's.
const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Schemas/NFe beside the test program (the build copies it there), else the folder the
// set-up script fills.
QString PastaSchemas()
{
    // /proc/self/exe names the running program, and canonicalPath gives its folder with links
    // resolved; nfe_v4.00.xsd serves as the mark of a filled folder.
    const QString aoLado = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe");
    if (QFileInfo::exists(aoLado + QStringLiteral("/nfe_v4.00.xsd")))
        return aoLado;
    const QString instalada = QStringLiteral(TRATAXML_SOURCE_DIR) + QStringLiteral("/third_party_data/Schemas/NFe");
    // The empty string returned when neither folder holds the mark file is what REQUIRE_SCHEMAS
    // tests to skip.
    return QFileInfo::exists(instalada + QStringLiteral("/nfe_v4.00.xsd")) ? instalada : QString();
}

// The do/while(0) makes the macro one statement; GTEST_SKIP returns from the enclosing function,
// so the macro works only in the test body itself.
#define REQUIRE_SCHEMAS()                                                             \
    do {                                                                              \
        if (PastaSchemas().isEmpty())                                                 \
            GTEST_SKIP() << "official NF-e schemas absent: run scripts/install-deps"; \
    } while (0)

QString Schema(const QString& nome)
{
    // Performs no existence check, so callers first pass REQUIRE_SCHEMAS, which keeps the folder
    // part non-empty.
    return PastaSchemas() + u'/' + nome;
}

const TSSLXmlSignLib kSignatarios[] = {xsMsXml, xsLibXml2};

QString NomeSignatario(TSSLXmlSignLib lib)
{
    // Any value other than xsMsXml is named LibXml2; these names become the test-name suffixes, so
    // they must differ.
    return lib == xsMsXml ? QStringLiteral("MsXml") : QStringLiteral("LibXml2");
}

class XmlSignSchema : public ::testing::TestWithParam<TSSLXmlSignLib> {
protected:
    void SetUp() override
    {
        // Each test starts from this NF-e namespace; DocumentoMalFormado clears it for its
        // namespace-less schema.
        ssl.SetNameSpaceURI(kNamespaceNFe);
        ssl.SetSSLXmlSignLib(GetParam());
    }
    TDFeSSL ssl;
};

}  // namespace

TEST_P(XmlSignSchema, DocumentosDaDistribuicaoValidam)
{
    REQUIRE_FIXTURES();
    REQUIRE_SCHEMAS();
    const QDir pasta(Fixture(QStringLiteral("sped-nfe/distdfe_decoded")));
    const QStringList arquivos = pasta.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // An exact count stops the loop from passing with no files or with part of them missing.
    ASSERT_EQ(arquivos.size(), 50);
    // Named <NSU>_<schema>.xml.
    for (const QString& arquivo : arquivos) {
        // Everything after the first underscore is the schema name, e.g.
        // 000000000006776_procEventoNFe_v1.00.xml gives procEventoNFe_v1.00.xsd.
        const QString schema = arquivo.section(u'_', 1).replace(QStringLiteral(".xml"), QStringLiteral(".xsd"));
        QString msg;
        EXPECT_TRUE(ssl.Validar(UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/distdfe_decoded/") + arquivo)),
                                Schema(schema), msg))
            << arquivo.toStdString() << ": " << msg.toStdString();
        // A pass must also leave the message empty, not only return true.
        EXPECT_TRUE(msg.isEmpty());
    }
    QString msg;
    EXPECT_TRUE(ssl.Validar(UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/nfe_layout4_com_prot.xml"))),
                            Schema(QStringLiteral("procNFe_v4.00.xsd")), msg))
        << msg.toStdString();
}

TEST_P(XmlSignSchema, CampoForaDoPadraoDaMensagemDoSchema)
{
    REQUIRE_FIXTURES();
    REQUIRE_SCHEMAS();
    QString xml =
        UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/distdfe_decoded/000000000006776_procEventoNFe_v1.00.xml")));
    // The value 9X is not numeric, and the same file passes in the test above, so the failure
    // comes from this field alone.
    xml.replace(QStringLiteral("<cOrgao>91</cOrgao>"), QStringLiteral("<cOrgao>9X</cOrgao>"));
    QString msg;
    EXPECT_FALSE(ssl.Validar(xml, Schema(QStringLiteral("procEventoNFe_v1.00.xsd")), msg));
    // libxml2: "<code> - <message>" of its last error; MSXML: the reason of the first.
    const QString elemento = QStringLiteral("Element '{http://www.portalfiscal.inf.br/nfe}cOrgao'");
    // libxml2 puts a numeric code and " - " first; the element text is escaped because its braces
    // and dots are regex syntax.
    if (GetParam() == xsLibXml2)
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d+ - ") + QRegularExpression::escape(elemento)).match(msg).hasMatch())
            << msg.toStdString();
    else
        EXPECT_TRUE(msg.startsWith(elemento)) << msg.toStdString();
    // Both back-ends quote the offending value.
    EXPECT_TRUE(msg.contains(QStringLiteral("'9X'"))) << msg.toStdString();
}

TEST_P(XmlSignSchema, EventoAssinadoAquiValidaNoSchemaDoEnvio)
{
    // Needs no fixtures: the certificate comes from testsupport::icp and the event is written
    // inline.
    REQUIRE_SCHEMAS();
    const QString senha = QStringLiteral("s");
    // Crypto library, PFX data and password are set before Assinar, which signs with them.
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), senha));
    ssl.SetSenha(senha);
    const QString evento = QStringLiteral(
        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
        "<evento versao=\"1.00\"><infEvento Id=\"ID2102103524030573092800014565001000000142107140047801\">"
        "<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
        "<chNFe>35240305730928000145650010000001421071400478</chNFe><dhEvento>2024-02-01T14:07:05-03:00</dhEvento>"
        "<tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
        "<detEvento versao=\"1.00\"><descEvento>Ciencia da Operacao</descEvento></detEvento>"
        "</infEvento></evento></envEvento>");
    const QString assinado = ssl.Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento"));
    QString msg;
    // Passing the sending schema shows where the signature was placed and how it is shaped.
    EXPECT_TRUE(ssl.Validar(assinado, Schema(QStringLiteral("envConfRecebto_v1.00.xsd")), msg)) << msg.toStdString();
}

TEST_P(XmlSignSchema, SchemaQueNaoSeLe)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("ruim.xsd"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The xs:element has no name, so the schema itself cannot be used.
    f.write("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>");
    f.close();
    QString msg;
    // libxml2 reports a bad schema by returning false with a message; MSXML reports it by
    // throwing.
    if (GetParam() == xsLibXml2) {
        EXPECT_FALSE(ssl.Validar(QStringLiteral("<a/>"), arquivo, msg));
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro: Schema inválido\r\n"))) << msg.toStdString();
    } else {
        // The schema cache refuses it: a failure of the call, not a verdict on the document.
        EXPECT_THROW(ssl.Validar(QStringLiteral("<a/>"), arquivo, msg), EKerboDFeException);
    }
}

TEST_P(XmlSignSchema, DocumentoMalFormado)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("a.xsd"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/></xs:schema>");
    f.close();
    // The test schema has no target namespace, so the namespace is cleared for both back-ends to
    // accept a namespace-less <a/>.
    ssl.SetNameSpaceURI(QString());
    QString msg;
    // A well-formed document passes first, so the later failure can only come from parsing.
    EXPECT_TRUE(ssl.Validar(QStringLiteral("<a/>"), arquivo, msg)) << msg.toStdString();
    EXPECT_FALSE(ssl.Validar(QStringLiteral("<a>\n<b></a>"), arquivo, msg));
    if (GetParam() == xsLibXml2)
        EXPECT_EQ(msg, QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    else
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Não foi possível carregar o arquivo\\.\r\nErr: \\d+, Lin: 2, "
                                                      "Pos: \\d+ - .+"))
                        .match(msg)
                        .hasMatch())
            << msg.toStdString();
}

// The name generator makes the instances read Signatarios/XmlSignSchema.Test/MsXml and
// .../LibXml2.
INSTANTIATE_TEST_SUITE_P(Signatarios, XmlSignSchema, ::testing::ValuesIn(kSignatarios),
                         [](const auto& info) { return NomeSignatario(info.param).toStdString(); });

TEST(XmlSignSchemaMsXml, NamespaceDaFachadaDiferenteDoSchema)
{
    REQUIRE_SCHEMAS();
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsMsXml);
    ssl.SetNameSpaceURI(QStringLiteral("urn:outro"));
    QString msg;
    // urn:outro is not the schema's namespace, and MSXML throws instead of returning a verdict.
    EXPECT_THROW(ssl.Validar(QStringLiteral("<a/>"), Schema(QStringLiteral("procNFe_v4.00.xsd")), msg),
                 EKerboDFeException);
}
