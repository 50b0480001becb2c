// Schema validation through the component's facade keeps libxml2's messages in its own
// error text and prints nothing.

#include "ErroPadrao.h"
#include "KerboDFe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using testsupport::CapturarErroPadrao;

namespace {

// A failed ASSERT_TRUE inside this void helper ends only the helper, so the calling test goes on
// with a missing or empty file.
void Gravar(const QString& arquivo, const QByteArray& bytes)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ValidacaoSchemaSilenciosa, SchemaIlegivelDizPorqueSemImprimir)
{
    // The directory and the schema written into it are removed when the test ends.
    QTemporaryDir dir;
    // Declared UTF-8, holding a Latin-1 byte (the fault of one file of the official package).
    const QString xsd = dir.filePath(QStringLiteral("latin1.xsd"));
    Gravar(xsd, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                           "<!-- Confirma\xe7\xe3o -->\n"
                           "<xs:element name=\"a\" type=\"xs:string\"/>\n</xs:schema>\n"));
    TKerboDFe dfe;
    // Selects the libxml2 backend, whose messages this test expects to find in msg.
    dfe.SSL()->SetSSLXmlSignLib(xsLibXml2);
    QString msg;
    bool ok = true;
    // The bytes captured around the call must be empty: the reason goes only into msg, and ok must
    // turn false.
    const QByteArray impresso = CapturarErroPadrao([&] { ok = dfe.SSL()->Validar(QStringLiteral("<a>x</a>"), xsd, msg); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(impresso.isEmpty()) << impresso.constData();
    // The fixed prefix and CRLF come first, and libxml2's own text follows, which names the
    // declared encoding.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro: Schema inválido\r\n"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("UTF-8"))) << msg.toStdString();
}

TEST(ValidacaoSchemaSilenciosa, DocumentoInvalidoDizPorqueSemImprimir)
{
    QTemporaryDir dir;
    const QString xsd = dir.filePath(QStringLiteral("a.xsd"));
    // The schema is well formed, but it types a as xs:int, so "x" fails validation and the message
    // must name element 'a'.
    Gravar(xsd, QByteArray("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                           "<xs:element name=\"a\" type=\"xs:int\"/></xs:schema>"));
    TKerboDFe dfe;
    dfe.SSL()->SetSSLXmlSignLib(xsLibXml2);
    QString msg;
    bool ok = true;
    const QByteArray impresso = CapturarErroPadrao([&] { ok = dfe.SSL()->Validar(QStringLiteral("<a>x</a>"), xsd, msg); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(impresso.isEmpty()) << impresso.constData();
    EXPECT_TRUE(msg.contains(QStringLiteral("'a'"))) << msg.toStdString();
}
