/*
 * Checks that TSignature::GerarXML writes an XML-DSig Signature element around its URI,
 * DigestValue, SignatureValue and X509Certificate fields, comparing Gerador.ArquivoFormatoXML with
 * the compact template built by Esqueleto. The tests cover empty fields, raw values, an oversized
 * certificate and its alert, repeated calls, indented output, Assign and Clear. The last test
 * reads a real signed event with TLeitor, feeds the four values it extracts back into TSignature,
 * and expects the element it read.
 */
#include "tessalSignature.h"

#include "tessalLeitor.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The expected unindented output, with fixed algorithms and the four values put at %1 to %4 in one
// pass of QString::arg, so a '%' inside a value is not taken as a placeholder.
QString Esqueleto(const QString& uri, const QString& digest, const QString& assinatura, const QString& certificado)
{
    return QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                          "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                          "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
                          "<Reference URI=\"%1\"><Transforms>"
                          "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                          "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                          "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
                          "<DigestValue>%2</DigestValue></Reference></SignedInfo>"
                          "<SignatureValue>%3</SignatureValue><KeyInfo><X509Data>"
                          "<X509Certificate>%4</X509Certificate></X509Data></KeyInfo></Signature>")
        .arg(uri, digest, assinatura, certificado);
}

}  // namespace

TEST(tessalSignatureTest, EsqueletoVazio)
{
    TSignature s;
    EXPECT_TRUE(s.GerarXML());
    // Every element is written even when all four values are empty, and no alert is raised.
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, Esqueleto("", "", "", ""));
    EXPECT_TRUE(s.Gerador.ListaDeAlertas.isEmpty());
}

TEST(tessalSignatureTest, ValoresEscritosSemTratamentoESoUmaVez)
{
    TSignature s;
    s.URI = QStringLiteral("#NFe35200114200166000187550010000000071000000076");
    s.DigestValue = QStringLiteral("abc+/=");
    // The '&' is expected raw, not as "&amp;", and "+/=" is kept as given.
    s.SignatureValue = QStringLiteral("x&y");
    s.X509Certificate = QStringLiteral("MIIC");
    EXPECT_TRUE(s.GerarXML());
    EXPECT_TRUE(s.GerarXML());  // the output is cleared first
    // Each value appears exactly once, which shows the second call did not append to the first
    // output.
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, Esqueleto(s.URI, "abc+/=", "x&y", "MIIC"));
}

TEST(tessalSignatureTest, CertificadoLongoAlertaMasSaiInteiro)
{
    TSignature s;
    // 1200 characters trips the length alert; GerarXML returns false, yet the whole certificate is
    // still written.
    s.X509Certificate = QString(1200, u'A');
    EXPECT_FALSE(s.GerarXML());
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, Esqueleto("", "", "", s.X509Certificate));
    ASSERT_EQ(s.Gerador.ListaDeAlertas.size(), 1);
    // The alert carries the XS21 id and the start of the offending value.
    EXPECT_TRUE(s.Gerador.ListaDeAlertas.at(0).contains(
        QStringLiteral("ID:XS21/X509Certificate(X509 Certificate) - Tamanho maior que o máximo permitido [AAAA")));
    // The alert list is not cleared between calls.
    s.X509Certificate.clear();
    // False even with an empty certificate, as long as the earlier alert is still in the list.
    EXPECT_FALSE(s.GerarXML());
    EXPECT_EQ(s.Gerador.ListaDeAlertas.size(), 1);
}

TEST(tessalSignatureTest, ChamadasRepetidasNaoAcumulamNiveisAbertos)
{
    TSignature s;
    s.GerarXML();
    // Fifty more calls must leave the tag level and the indentation depth (0) as the first call
    // left them, so each call closes every level it opens.
    const QString nivel = s.Gerador.FTagNivel;
    for (int i = 0; i < 50; ++i)
        s.GerarXML();
    EXPECT_EQ(s.Gerador.FTagNivel, nivel);
    EXPECT_EQ(s.Gerador.Opcoes.FNivelIdentacao, 0);
}

TEST(tessalSignatureTest, IdentadoMantemOsNiveisDaAssinatura)
{
    TSignature s;
    s.Gerador.Opcoes.IdentarXML = true;
    // One space per level, and each line ends in CRLF, as the expected text shows.
    s.Gerador.Opcoes.TamanhoIdentacao = 1;
    s.GerarXML();
    // Every element sits at its depth, the two Transform elements side by side under
    // Transforms and SignatureValue and KeyInfo beside SignedInfo; only DigestValue comes one
    // level deeper (DigestMethod, self-closing, counts as an opening).
    const QString esperado = QStringLiteral(
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n"
        " <SignedInfo>\r\n"
        "  <CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
        "  <SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\r\n"
        "  <Reference URI=\"\">\r\n"
        "   <Transforms>\r\n"
        "    <Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\r\n"
        "    <Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
        "   </Transforms>\r\n"
        "   <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\r\n"
        "    <DigestValue></DigestValue>\r\n"
        "  </Reference>\r\n"
        " </SignedInfo>\r\n"
        " <SignatureValue></SignatureValue>\r\n"
        " <KeyInfo>\r\n"
        "  <X509Data>\r\n"
        "   <X509Certificate></X509Certificate>\r\n"
        "  </X509Data>\r\n"
        " </KeyInfo>\r\n"
        "</Signature>\r\n");
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, esperado);
    EXPECT_EQ(s.Gerador.Opcoes.FNivelIdentacao, 0);
}

TEST(tessalSignatureTest, ClearEAssign)
{
    TSignature a;
    a.URI = "#1";
    a.DigestValue = "d";
    a.SignatureValue = "s";
    a.X509Certificate = "c";
    a.Gerador.Opcoes.IdentarXML = true;
    TSignature b;
    // Assign copies the four values but not the writer's options.
    b.Assign(a);
    EXPECT_EQ(b.URI, "#1");
    EXPECT_EQ(b.DigestValue, "d");
    EXPECT_EQ(b.SignatureValue, "s");
    EXPECT_EQ(b.X509Certificate, "c");
    EXPECT_FALSE(b.Gerador.Opcoes.IdentarXML);  // the writer is not copied
    a.Clear();
    EXPECT_TRUE(a.URI.isEmpty() && a.DigestValue.isEmpty() && a.SignatureValue.isEmpty() && a.X509Certificate.isEmpty());
    // Clearing a leaves b's own copy untouched.
    EXPECT_EQ(b.URI, "#1");
}

TEST(tessalSignatureTest, AssinaturaLidaDeUmEventoRealVoltaComOsMesmosValores)
{
    REQUIRE_FIXTURES();
    const QDir pasta(testsupport::Fixture("sped-nfe/distdfe_decoded"));
    // The first event file in name order, so each run uses the same fixture.
    const QStringList eventos = pasta.entryList({"*_procEventoNFe_*.xml"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(eventos.isEmpty());
    TLeitor l;
    ASSERT_TRUE(l.CarregarArquivo(pasta.filePath(eventos.first())));
    ASSERT_FALSE(l.rExtrai(1, "evento").isEmpty());
    const QString id = l.rAtributo("Id", "infEvento");
    // The level-2 cut leaves the whole Signature element in l.Grupo, which is compared at the end.
    ASSERT_FALSE(l.rExtrai(2, "Signature").isEmpty());
    TSignature s;
    s.URI = l.rAtributo("URI", "Reference");
    s.DigestValue = l.rCampo(tcStr, "DigestValue").toString();
    s.SignatureValue = l.rCampo(tcStr, "SignatureValue").toString();
    s.X509Certificate = l.rCampo(tcStr, "X509Certificate").toString();
    // The Reference points at the infEvento Id read above.
    EXPECT_EQ(s.URI, "#" + id);
    s.GerarXML();

    // Same element but for the blank the signer left before "/>".
    QString original = l.Grupo;
    original.replace(QStringLiteral(" />"), QStringLiteral("/>"));
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, original);
}
