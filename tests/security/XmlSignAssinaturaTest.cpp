// Signing and signature checks of the XML-signature back-ends, against real signed
// documents of other projects and against certificates made at test time.

#include "Ansi.h"
#include "IcpPki.h"
#include "KerboDFeCapicom.h"
#include "KerboDFeException.h"
#include "KerboDFeSSL.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsMsXmlCapicom.h"
#include "KerboDFeXsShared.h"
#include "KerboUtil.h"
#include "NomeCaso.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using testsupport::Fixture;
using testsupport::ReadFixture;

namespace {

const QString kSenhaFixture = QStringLiteral("nfephp");
const QString kSenhaTeste = QStringLiteral("senha-de-teste");

std::unique_ptr<TDFeSSL> Fachada(TSSLXmlSignLib lib, const QByteArray& pfx, const QString& senha)
{
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(senha);
    ssl->SetSSLXmlSignLib(lib);
    return ssl;
}

// A facade with the test company's certificate (made at run time).
std::unique_ptr<TDFeSSL> FachadaTeste(TSSLXmlSignLib lib)
{
    static const QByteArray pfx = testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaTeste);
    return Fachada(lib, pfx, kSenhaTeste);
}

QString Valor(const QString& xml, const QString& tag)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(tag));
    return re.match(xml).captured(1);
}

int Ocorrencias(const QString& xml, const QString& texto)
{
    return int(xml.count(texto));
}

const TSSLXmlSignLib kSignatarios[] = {xsMsXml, xsLibXml2};

QString NomeSignatario(TSSLXmlSignLib lib)
{
    return lib == xsMsXml ? QStringLiteral("MsXml") : QStringLiteral("LibXml2");
}

// The line a refusal gives: the MSXML-style back-end puts its own words in front of the cause.
QString Recusa(TSSLXmlSignLib lib, const QString& motivo)
{
    return lib == xsMsXml ? QStringLiteral("Erro ao verificar assinatura do arquivo: ") + motivo : motivo;
}

// The first Reference of a signed text, whole.
QString PrimeiraReferencia(const QString& assinado)
{
    return QRegularExpression(QStringLiteral("<Reference .*?</Reference>")).match(assinado).captured(0);
}

// A small invoice as the invoice list signs it: UTF-8 bytes one per character, with
// accented text so the encoding is part of what is digested.
QString NotaSemAssinatura()
{
    const QString texto = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<infNFe Id=\"NFe35240311222333000181550010000001231123456780\" versao=\"4.00\">"
        "<ide><cUF>35</cUF><natOp>Venda de mercadoria à vista – ção</natOp><nNF>123</nNF></ide>"
        "<emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA TESTE &amp; CIA</xNome></emit>"
        "<infAdic><infCpl>linha 1&#10;linha 2\r\nlinha 3</infCpl></infAdic>"
        "</infNFe></NFe>");
    return DecodificarAnsi(CodificarUTF8(texto));
}

}  // namespace

// --- Golden vectors: the same key and the same element give the same bytes ---

class XmlSignGolden : public ::testing::TestWithParam<std::tuple<TSSLXmlSignLib, const char*>> {};

TEST_P(XmlSignGolden, ReassinarInfEventoReproduzDigestEAssinatura)
{
    REQUIRE_FIXTURES();
    const auto [lib, arquivo] = GetParam();
    const QString original = QString::fromUtf8(ReadFixture(QStringLiteral("sped-nfe/") + QLatin1String(arquivo)));
    const QByteArray pfx = ReadFixture(QStringLiteral("sped-nfe/certs/test_certificate.pfx"));
    ASSERT_FALSE(original.isEmpty());
    ASSERT_FALSE(pfx.isEmpty());

    auto ssl = Fachada(lib, pfx, kSenhaFixture);
    // Signing a copy whose values were wiped: nothing may come from the old signature.
    QString limpo = original;
    limpo.replace(Valor(original, QStringLiteral("DigestValue")), QString());
    limpo.replace(Valor(original, QStringLiteral("SignatureValue")), QString());
    const QString assinado = ssl->Assinar(limpo, QStringLiteral("evento"), QStringLiteral("infEvento"));

    EXPECT_EQ(Valor(assinado, QStringLiteral("DigestValue")), Valor(original, QStringLiteral("DigestValue")));
    EXPECT_EQ(Valor(assinado, QStringLiteral("SignatureValue")), Valor(original, QStringLiteral("SignatureValue")));
    EXPECT_EQ(Valor(assinado, QStringLiteral("X509Certificate")), Valor(original, QStringLiteral("X509Certificate")));
    EXPECT_EQ(Ocorrencias(assinado, QStringLiteral("<Signature ")), 1);

    QString msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infEvento"))) << msg.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Eventos, XmlSignGolden,
                         ::testing::Combine(::testing::ValuesIn(kSignatarios),
                                            ::testing::Values("exemplo_xml_request_sefazManifesta.xml",
                                                              "exemplo_xml_sefazCancela.xml",
                                                              "exemplo_xml_request_sefazEPP.xml")),
                         [](const auto& info) {
                             // "MsXml_exemplo_xml_sefazCancela"
                             return testsupport::NomeCaso(
                                 NomeSignatario(std::get<0>(info.param)),
                                 QString::fromLatin1(std::get<1>(info.param)).remove(QStringLiteral(".xml")));
                         });

// --- Real signed documents ---

class XmlSignVerificacao : public ::testing::TestWithParam<TSSLXmlSignLib> {};

TEST_P(XmlSignVerificacao, EventosReaisDaDistribuicaoConferem)
{
    REQUIRE_FIXTURES();
    const QStringList arquivos = QDir(Fixture(QStringLiteral("sped-nfe/distdfe_decoded")))
                                     .entryList({QStringLiteral("*_procEventoNFe_*.xml")}, QDir::Files, QDir::Name);
    ASSERT_EQ(arquivos.size(), 11);
    // Each event carries its signer's certificate, which is not the facade's: that is
    // no reason to refuse it (the tax authority signs some documents itself).
    auto ssl = FachadaTeste(GetParam());
    for (const QString& arquivo : arquivos) {
        const QString xml = UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/distdfe_decoded/") + arquivo));
        QString msg;
        EXPECT_TRUE(ssl->VerificarAssinatura(xml, msg, QStringLiteral("infEvento")))
            << arquivo.toStdString() << ": " << msg.toStdString();
        EXPECT_TRUE(msg.isEmpty());
    }
}

TEST_P(XmlSignVerificacao, NotaReindentadaDepoisDeAssinadaNaoConfere)
{
    REQUIRE_FIXTURES();
    const QString xml = UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/nfe_layout4_com_prot.xml")));
    ASSERT_FALSE(xml.isEmpty());
    auto ssl = Fachada(GetParam(), QByteArray(), QString());
    QString msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(xml, msg, QStringLiteral("infNFe")));
    EXPECT_TRUE(msg.contains(QStringLiteral("DigestValue não confere. Conteúdo de \"infNFe\" foi alterado")))
        << msg.toStdString();
}

TEST_P(XmlSignVerificacao, EventoAlteradoDaMensagemDoDigest)
{
    REQUIRE_FIXTURES();
    QString xml =
        UTF8ParaXml(ReadFixture(QStringLiteral("sped-nfe/distdfe_decoded/000000000006776_procEventoNFe_v1.00.xml")));
    ASSERT_TRUE(xml.contains(QStringLiteral("<nSeqEvento>1</nSeqEvento>")));
    xml.replace(QStringLiteral("<nSeqEvento>1</nSeqEvento>"), QStringLiteral("<nSeqEvento>2</nSeqEvento>"));
    auto ssl = Fachada(GetParam(), QByteArray(), QString());
    QString msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(xml, msg, QStringLiteral("infEvento")));
    EXPECT_EQ(msg,
              Recusa(GetParam(), QStringLiteral("DigestValue não confere. Conteúdo de \"infEvento\" foi alterado")));
}

TEST_P(XmlSignVerificacao, ReferenciaQueNaoApontaParaOElementoConferidoEhRecusada)
{
    // A valid signature over one element proves nothing about another element the
    // reader takes as the document: the reference must name the element checked.
    auto ssl = FachadaTeste(GetParam());
    const QString xml =
        QStringLiteral("<lote><doc><infA Id=\"A1\"><v>1</v></infA><infB Id=\"B1\"><v>2</v></infB></doc></lote>");
    const QString assinado = ssl->Assinar(xml, QStringLiteral("doc"), QStringLiteral("infA"));
    QString msg;
    ASSERT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infA"))) << msg.toStdString();
    EXPECT_FALSE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infB")));
    EXPECT_TRUE(msg.contains(QStringLiteral("não corresponde ao elemento"))) << msg.toStdString();

    // The reference renamed to the other element's Id no longer matches the digest.
    QString trocado = assinado;
    trocado.replace(QStringLiteral("URI=\"#A1\""), QStringLiteral("URI=\"#B1\""));
    EXPECT_FALSE(ssl->VerificarAssinatura(trocado, msg, QStringLiteral("infB")));
}

// The value is checked with the key of each certificate KeyInfo lists: copies of one count
// once, up to 8 different ones are read (the signer among them), more are refused.
TEST_P(XmlSignVerificacao, CertificadosDemaisNoKeyInfoRecusados)
{
    auto ssl = FachadaTeste(GetParam());
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString certificado = Valor(assinado, QStringLiteral("X509Certificate"));
    ASSERT_FALSE(certificado.isEmpty());
    const auto outros = [&](int quantos) {
        return Ansi::Decode(testsupport::icp::ComCertificadosAMais(Ansi::Encode(assinado), quantos));
    };
    const auto comKeyInfo = [&](const QString& antes) {
        return QString(assinado).replace(QStringLiteral("<X509Data>"), QStringLiteral("<X509Data>") + antes);
    };
    const QString copia = QStringLiteral("<X509Certificate>") + certificado + QStringLiteral("</X509Certificate>");
    const struct {
        QString xml;
        bool confere;
    } casos[] = {
        {comKeyInfo(copia.repeated(5000)), true},
        {outros(7), true},
        {outros(8), false},
        {outros(5000), false},
    };
    for (const auto& caso : casos) {
        QString msg;
        EXPECT_EQ(ssl->VerificarAssinatura(caso.xml, msg, QStringLiteral("infNFe")), caso.confere) << msg.toStdString();
        if (!caso.confere) {
            EXPECT_TRUE(msg.endsWith(
                QStringLiteral("a assinatura traz mais de 8 certificados, mais do que qualquer documento fiscal")))
                << msg.toStdString();
        }
    }
}

// Every certificate KeyInfo lists is read, in every X509Data, wherever the signer stands: one
// that is no strict base64 (blanks between lines only) or no whole certificate fails the
// signature, named by its place, as a standard verifier fails it; one wrapped in lines reads.
TEST_P(XmlSignVerificacao, CadaCertificadoDoKeyInfoLidoInteiroOuRecusado)
{
    auto ssl = FachadaTeste(GetParam());
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString certificado = Valor(assinado, QStringLiteral("X509Certificate"));
    ASSERT_FALSE(certificado.isEmpty());
    const QString elemento = QStringLiteral("<X509Certificate>%1</X509Certificate>");
    const QString doAssinante = elemento.arg(certificado);
    // Another certificate put after the signer's, or before it.
    const auto depois = [&](const QString& outro) {
        return QString(assinado).replace(doAssinante, doAssinante + elemento.arg(outro));
    };
    const auto antes = [&](const QString& outro) {
        return QString(assinado).replace(doAssinante, elemento.arg(outro) + doAssinante);
    };
    QString emLinhas;
    for (qsizetype i = 0; i < certificado.size(); i += 64)
        emLinhas += QStringLiteral("\r\n\t  ") + certificado.mid(i, 64) + QStringLiteral(" \t");
    const QString autoridade = QString::fromLatin1(testsupport::TestPki::Shared().Ca().CertPem())
                                   .remove(QRegularExpression(QStringLiteral("-----[A-Z ]+-----|\\s")));
    const struct {
        const char* caso;
        QString xml;
        QString motivo;  // empty: it verifies
    } casos[] = {
        {"autoridade depois do assinante", depois(autoridade), QString()},
        {"assinante em linhas de 64 com brancos em volta", QString(assinado).replace(certificado, emLinhas), QString()},
        {"segundo que não é base64", depois(QStringLiteral("MIIB!x")),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) não está em base64 (U+0021 na linha 1)")},
        {"primeiro que não é base64, o assinante depois", antes(QStringLiteral("@@@@")),
         QStringLiteral("o certificado 1 da assinatura (KeyInfo) não está em base64 (U+0040 na linha 1)")},
        {"segundo com um branco no meio da linha 2", depois(autoridade.left(64) + u'\n' + autoridade.mid(64, 10) +
                                                             u' ' + autoridade.mid(74)),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) tem um branco no meio da linha 2 do base64")},
        {"segundo vazio", depois(QStringLiteral(" \n ")), QStringLiteral("o certificado 2 da assinatura (KeyInfo) está vazio")},
        {"segundo sem o preenchimento", depois(QStringLiteral("QUJDRA")),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) não está em base64 (tamanho, \"=\" ou bits finais fora "
                        "da regra)")},
        {"segundo com bits a mais no fim", depois(QStringLiteral("QUJDRB==")),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) não está em base64 (tamanho, \"=\" ou bits finais fora "
                        "da regra)")},
        {"segundo em base64 que não é certificado", depois(QStringLiteral("QUJD")),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) não é um certificado X.509 que se possa ler")},
        {"num segundo X509Data, que não é base64",
         QString(assinado).replace(QStringLiteral("</X509Data>"),
                                   QStringLiteral("</X509Data><X509Data>") + elemento.arg(QStringLiteral("*")) +
                                       QStringLiteral("</X509Data>")),
         QStringLiteral("o certificado 2 da assinatura (KeyInfo) não está em base64 (U+002A na linha 1)")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        auto verificador = FachadaTeste(GetParam());
        QString msg;
        EXPECT_EQ(verificador->VerificarAssinatura(c.xml, msg, QStringLiteral("infNFe")), c.motivo.isEmpty())
            << msg.toStdString();
        if (c.motivo.isEmpty()) {
            EXPECT_EQ(verificador->CertificadoVerificado(), QByteArray::fromBase64(certificado.toLatin1()));
        } else {
            EXPECT_EQ(msg, Recusa(GetParam(), c.motivo));
            EXPECT_TRUE(verificador->CertificadoVerificado().isEmpty());
        }
    }
}

// Without any key a forger gives every reference its right digest, and an exclusive canonical
// form any list of prefixes, each of which costs a canonical form or a look-up per element.
// Up to the bounds all is checked (so only the value over the changed SignedInfo fails); past
// them the signature is refused with its line.
TEST_P(XmlSignVerificacao, ReferenciasEPrefixosAlemDosLimitesRecusados)
{
    auto ssl = FachadaTeste(GetParam());
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString referencia = PrimeiraReferencia(assinado);
    ASSERT_FALSE(referencia.isEmpty());
    const QString inclusiva =
        QStringLiteral("<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"");
    ASSERT_EQ(Ocorrencias(referencia, inclusiva), 1);
    // The back-ends write an empty element each their own way.
    const QString transform =
        QRegularExpression(QRegularExpression::escape(inclusiva) + QStringLiteral("[^<]*(</Transform>)?"))
            .match(referencia)
            .captured(0);
    const auto exclusiva = [&](const QString& prefixos) {
        return QString(assinado).replace(
            transform,
            QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"><InclusiveNamespaces "
                           "xmlns=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"") +
                prefixos + QStringLiteral("\"/></Transform>"));
    };
    QStringList distintos;
    for (int k = 1; k <= 17; ++k)
        distintos << QStringLiteral("p%1").arg(k);
    const struct {
        QString xml;
        QString motivo;
    } casos[] = {
        {QString(assinado).replace(referencia, referencia.repeated(4)), QStringLiteral("SignatureValue não confere")},
        {QString(assinado).replace(referencia, referencia.repeated(5)),
         QStringLiteral("a assinatura tem 5 referências (Reference), mais do que as 4 que se conferem")},
        {QString(assinado).replace(referencia, referencia.repeated(5000)),
         QStringLiteral("a assinatura tem 5000 referências (Reference), mais do que as 4 que se conferem")},
        {exclusiva(QStringLiteral("#default ").repeated(5000)), QStringLiteral("SignatureValue não confere")},
        {exclusiva((distintos.mid(0, 16).join(u' ') + u' ').repeated(2)),
         QStringLiteral("SignatureValue não confere")},
        {exclusiva(distintos.join(u' ')),
         QStringLiteral("a forma canônica exclusiva pede mais de 16 prefixos de namespace, mais do que qualquer "
                        "documento fiscal")},
    };
    for (const auto& caso : casos) {
        QString msg;
        EXPECT_FALSE(ssl->VerificarAssinatura(caso.xml, msg, QStringLiteral("infNFe")));
        EXPECT_EQ(msg.toStdString(), Recusa(GetParam(), caso.motivo).toStdString());
    }
}

// Every Reference of SignedInfo must hold, not only the one that covers the element checked;
// a Reference anywhere else in the signature signs nothing.
TEST_P(XmlSignVerificacao, CadaReferenciaDoSignedInfoConfere)
{
    const TSSLXmlSignLib lib = GetParam();
    // Only the MSXML-style signer fills in every Reference a signature holds: it makes the
    // signature of two that both back-ends check.
    auto signatario = FachadaTeste(xsMsXml);
    QString nota = NotaSemAssinatura();
    nota.replace(QStringLiteral("</NFe>"),
                 QStringLiteral("<infNFeSupl Id=\"Supl1\"><qrCode>a</qrCode></infNFeSupl></NFe>"));
    const QString uma = signatario->Assinar(nota, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString referencia = PrimeiraReferencia(uma);
    ASSERT_FALSE(referencia.isEmpty());
    const QString segunda = QString(referencia).replace(QRegularExpression(QStringLiteral("URI=\"[^\"]*\"")),
                                                        QStringLiteral("URI=\"#Supl1\""));
    const QString duas = signatario->Assinar(QString(uma).replace(referencia, referencia + segunda),
                                             QStringLiteral("NFe"), QStringLiteral("infNFe"));
    ASSERT_EQ(Ocorrencias(duas, QStringLiteral("<Reference ")), 2);

    // infNFe changed, and a reference with its new digest put in an Object before SignedInfo.
    const QString nNF = QStringLiteral("<nNF>123</nNF>");
    const QString alterada = QString(uma).replace(nNF, QStringLiteral("<nNF>124</nNF>"));
    const QString forjada = PrimeiraReferencia(
        signatario->Assinar(QString(nota).replace(nNF, QStringLiteral("<nNF>124</nNF>")), QStringLiteral("NFe"),
                            QStringLiteral("infNFe")));
    ASSERT_NE(Valor(forjada, QStringLiteral("DigestValue")), Valor(referencia, QStringLiteral("DigestValue")));

    const QString alteradoNaNota = QStringLiteral("DigestValue não confere. Conteúdo de \"infNFe\" foi alterado");
    const struct {
        QString xml;
        QString msg;
    } casos[] = {
        {duas, QString()},
        {QString(duas).replace(QStringLiteral("<qrCode>a</qrCode>"), QStringLiteral("<qrCode>b</qrCode>")),
         Recusa(lib, QStringLiteral("DigestValue não confere. Conteúdo de \"infNFeSupl\" foi alterado"))},
        {alterada, Recusa(lib, alteradoNaNota)},
        {QString(alterada).replace(QStringLiteral("<SignedInfo>"),
                                   QStringLiteral("<Object>") + forjada + QStringLiteral("</Object><SignedInfo>")),
         Recusa(lib, alteradoNaNota)},
    };
    auto verificador = FachadaTeste(lib);
    for (const auto& caso : casos) {
        QString msg;
        EXPECT_EQ(verificador->VerificarAssinatura(caso.xml, msg, QStringLiteral("infNFe")), caso.msg.isEmpty());
        EXPECT_EQ(msg.toStdString(), caso.msg.toStdString());
    }
}

TEST_P(XmlSignVerificacao, DocumentoSemAssinaturaOuMalFormado)
{
    auto ssl = FachadaTeste(GetParam());
    QString msg;
    EXPECT_FALSE(
        ssl->VerificarAssinatura(QStringLiteral("<NFe><infNFe Id=\"x\"/></NFe>"), msg, QStringLiteral("infNFe")));
    EXPECT_EQ(msg, GetParam() == xsMsXml ? QStringLiteral("Não foi possível ler o nó de Assinatura (.//ds:Signature)")
                                         : QStringLiteral("Erro: Falha ao localizar o nó de Assinatura"));
    EXPECT_FALSE(ssl->VerificarAssinatura(QStringLiteral("<NFe><infNFe></NFe>"), msg, QStringLiteral("infNFe")));
    EXPECT_EQ(msg, GetParam() == xsMsXml ? QStringLiteral("Não foi possível carregar o arquivo.")
                                         : QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
}

INSTANTIATE_TEST_SUITE_P(Signatarios, XmlSignVerificacao, ::testing::ValuesIn(kSignatarios),
                         [](const auto& info) { return NomeSignatario(info.param).toStdString(); });

// --- Signing a document that has no signature yet ---

class XmlSignNota : public ::testing::TestWithParam<TSSLXmlSignLib> {};

TEST_P(XmlSignNota, AssinaturaViraUltimoFilhoDeNFeComUmCertificado)
{
    auto ssl = FachadaTeste(GetParam());
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));

    // The caller's UTF-8 declaration stays and the text keeps the one-byte form.
    EXPECT_TRUE(assinado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe")))
        << assinado.left(80).toStdString();
    EXPECT_TRUE(DecodificarUTF8(Ansi::Encode(assinado)).contains(QStringLiteral("à vista – ção")));
    EXPECT_TRUE(assinado.contains(QStringLiteral("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")));
    EXPECT_TRUE(assinado.endsWith(QStringLiteral("</Signature></NFe>")));
    EXPECT_TRUE(
        assinado.contains(QStringLiteral("<Reference URI=\"#NFe35240311222333000181550010000001231123456780\">")));
    EXPECT_EQ(Ocorrencias(assinado, QStringLiteral("<X509Certificate>")), 1);
    EXPECT_EQ(Valor(assinado, QStringLiteral("X509Certificate")), ssl->DadosCertificado()->DERBase64());
    for (const QString& quebra : {QStringLiteral("\r"), QStringLiteral("\n")})
        EXPECT_FALSE(assinado.contains(quebra));
    EXPECT_FALSE(Valor(assinado, QStringLiteral("SignatureValue")).contains(u' '));
    EXPECT_EQ(Valor(assinado, QStringLiteral("SignatureValue")).size(), 344);  // RSA-2048 in base64

    // The line breaks of infCpl went before the digest: the text handed back verifies.
    EXPECT_TRUE(assinado.contains(QStringLiteral("<infCpl>linha 1linha 2linha 3</infCpl>")));
    QString msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe"))) << msg.toStdString();
    // The other back-end reads it the same way.
    auto outro = FachadaTeste(GetParam() == xsMsXml ? xsLibXml2 : xsMsXml);
    EXPECT_TRUE(outro->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe"))) << msg.toStdString();
}

TEST_P(XmlSignNota, AssinarDeNovoSubstituiAAssinaturaExistente)
{
    auto ssl = FachadaTeste(GetParam());
    const QString primeira = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString segunda = ssl->Assinar(primeira, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    EXPECT_EQ(Ocorrencias(segunda, QStringLiteral("<Signature ")), 1);
    // RSA PKCS#1 v1.5 is deterministic: the same element signs to the same text.
    EXPECT_EQ(segunda, primeira);
}

TEST_P(XmlSignNota, Sha256NoMetodoENoDigestELidoDeVolta)
{
    auto ssl = FachadaTeste(GetParam());
    ssl->SetSSLDgst(dgstSHA256);
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    EXPECT_TRUE(assinado.contains(
        QStringLiteral("<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"")));
    EXPECT_TRUE(
        assinado.contains(QStringLiteral("<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"")));
    EXPECT_EQ(DigestDaAssinatura(assinado), dgstSHA256);
    EXPECT_EQ(QByteArray::fromBase64(Valor(assinado, QStringLiteral("DigestValue")).toLatin1()).size(), 32);
    QString msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe"))) << msg.toStdString();
}

// The certificate whose key verified is told to the caller, who decides whether to trust
// it; a failed check tells none.
TEST_P(XmlSignNota, CertificadoQueConferiuFicaComAFachada)
{
    auto pessoa = Fachada(GetParam(), testsupport::icp::Pfx(testsupport::icp::Pessoa(), kSenhaTeste), kSenhaTeste);
    const QString dePessoa = pessoa->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    auto verificador = FachadaTeste(GetParam());
    QString msg;
    ASSERT_TRUE(verificador->VerificarAssinatura(dePessoa, msg, QStringLiteral("infNFe"))) << msg.toStdString();
    EXPECT_EQ(verificador->CertificadoVerificado(),
              QByteArray::fromBase64(Valor(dePessoa, QStringLiteral("X509Certificate")).toLatin1()));
    QString alterado = dePessoa;
    alterado.replace(QStringLiteral("<nNF>123</nNF>"), QStringLiteral("<nNF>124</nNF>"));
    EXPECT_FALSE(verificador->VerificarAssinatura(alterado, msg, QStringLiteral("infNFe")));
    EXPECT_TRUE(verificador->CertificadoVerificado().isEmpty());
}

// A KeyInfo that lists the issuing authority before the signer: the signer is the one whose
// key the value matches, wherever it stands; a refusal stays on one line.
TEST_P(XmlSignNota, AutoridadeAntesDoAssinanteNoKeyInfo)
{
    auto pessoa = Fachada(GetParam(), testsupport::icp::Pfx(testsupport::icp::Pessoa(), kSenhaTeste), kSenhaTeste);
    const QString assinado = pessoa->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString doAssinante = Valor(assinado, QStringLiteral("X509Certificate"));
    const QString daAutoridade = QString::fromLatin1(testsupport::TestPki::Shared().Ca().CertPem())
                                     .remove(QRegularExpression(QStringLiteral("-----[A-Z ]+-----|\\s")));
    const QString certificado = QStringLiteral("<X509Certificate>%1</X509Certificate>");
    QString comCadeia = assinado;
    comCadeia.replace(certificado.arg(doAssinante), certificado.arg(daAutoridade) + certificado.arg(doAssinante));
    ASSERT_EQ(Ocorrencias(comCadeia, QStringLiteral("<X509Certificate>")), 2);

    auto verificador = FachadaTeste(GetParam());
    QString msg;
    EXPECT_TRUE(verificador->VerificarAssinatura(comCadeia, msg, QStringLiteral("infNFe"))) << msg.toStdString();
    EXPECT_EQ(verificador->CertificadoVerificado(), QByteArray::fromBase64(doAssinante.toLatin1()));

    // Only the authority: no key matches.
    QString soAutoridade = assinado;
    soAutoridade.replace(certificado.arg(doAssinante), certificado.arg(daAutoridade));
    EXPECT_FALSE(verificador->VerificarAssinatura(soAutoridade, msg, QStringLiteral("infNFe")));
    EXPECT_TRUE(msg.endsWith(QStringLiteral("SignatureValue não confere"))) << msg.toStdString();
    EXPECT_FALSE(msg.contains(u'\n') || msg.contains(u'\r')) << msg.toStdString();
    EXPECT_TRUE(verificador->CertificadoVerificado().isEmpty());
}

// Every SignatureMethod taken is RSA: a value made with an EC key under rsa-sha1 verifies as
// ECDSA, but the method does not fit the key, so no back-end takes it, and no signer is told.
TEST_P(XmlSignNota, ChaveQueNaoEDoTipoDoMetodoNaoAssina)
{
    testsupport::CertRequest pedido = testsupport::icp::PedidoEmpresa();
    pedido.keyType = "EC";
    const testsupport::TestCert ec = testsupport::TestPki::Shared().Issue(pedido);
    auto assinante = Fachada(GetParam(), testsupport::icp::Pfx(ec, kSenhaTeste), kSenhaTeste);
    const QString assinado = assinante->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    ASSERT_TRUE(assinado.contains(QStringLiteral("<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"")));
    for (const TSSLXmlSignLib lib : kSignatarios) {
        SCOPED_TRACE(NomeSignatario(lib).toStdString());
        auto verificador = FachadaTeste(lib);
        QString msg;
        EXPECT_FALSE(verificador->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe")));
        EXPECT_TRUE(msg.endsWith(QStringLiteral("o SignatureMethod é RSA e a chave do certificado é EC")))
            << msg.toStdString();
        EXPECT_TRUE(verificador->CertificadoVerificado().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Signatarios, XmlSignNota, ::testing::ValuesIn(kSignatarios),
                         [](const auto& info) { return NomeSignatario(info.param).toStdString(); });

// --- What differs between the back-ends ---

TEST(XmlSignMsXml, SemDeclaracaoUTF8VoltaSemDeclaracaoEmBytesUTF8)
{
    auto ssl = FachadaTeste(xsMsXml);
    // Plain characters in, UTF-8 bytes (one per character) out.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\"?><evento><infEvento Id=\"ID1\"><x>ação</x></infEvento></evento>");
    const QString assinado = ssl->Assinar(xml, QStringLiteral("evento"), QStringLiteral("infEvento"));
    EXPECT_TRUE(assinado.startsWith(QStringLiteral("<evento><infEvento Id=\"ID1\">")))
        << assinado.left(60).toStdString();
    EXPECT_TRUE(assinado.contains(DecodificarAnsi(CodificarUTF8(QStringLiteral("<x>ação</x>")))));
}

TEST(XmlSignMsXml, FechamentoDoDocElementAusente)
{
    auto ssl = FachadaTeste(xsMsXml);
    try {
        ssl->Assinar(QStringLiteral("<NFe><infNFe Id=\"NFe1\"/></NFe>"), QStringLiteral("NFe2"),
                     QStringLiteral("infNFe"));
        FAIL() << "sem exceção";
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não encontrei final do elemento: </NFe2>"));
    }
}

TEST(XmlSignMsXml, CaminhoDeAssinaturaProprioInsereUmaSegunda)
{
    auto ssl = FachadaTeste(xsMsXml);
    const QString uma = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    // Another path means "insert a new empty signature": the selected one is the first.
    const QString duas =
        ssl->Assinar(uma, QStringLiteral("NFe"), QStringLiteral("infNFe"), QStringLiteral("(.//ds:Signature)[last()]"));
    EXPECT_EQ(Ocorrencias(duas, QStringLiteral("<Signature ")), 2);
    EXPECT_THROW(
        ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"), QStringLiteral(".//x:Nada")),
        EKerboDFeException);
    try {
        ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"), QStringLiteral(".//x:Nada"));
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao encontrar nó para Assinatura"));
    }
}

TEST(XmlSignMsXml, VerificacaoNaoMexeNoCertificadoDaFachada)
{
    auto ssl = FachadaTeste(xsMsXml);
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    ASSERT_TRUE(ssl->CertificadoLido());
    QString msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe")));
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->CertCNPJ(), testsupport::icp::kCNPJ);
}

// One verifier checks documents one after another (the import keeps one per thread): the
// key read for one certificate never serves a document that carries another.
TEST(XmlSignMsXml, VerificadorReusadoConfereCadaDocumentoComOSeuCertificado)
{
    auto empresa = FachadaTeste(xsMsXml);
    auto pessoa = Fachada(xsMsXml, testsupport::icp::Pfx(testsupport::icp::Pessoa(), kSenhaTeste), kSenhaTeste);
    const QString deEmpresa = empresa->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    const QString dePessoa = pessoa->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    // The person's signature presented with the company's certificate.
    QString trocado = dePessoa;
    trocado.replace(Valor(dePessoa, QStringLiteral("X509Certificate")), Valor(deEmpresa, QStringLiteral("X509Certificate")));

    auto verificador = FachadaTeste(xsMsXml);
    const struct {
        const QString& xml;
        bool confere;
    } sequencia[] = {{deEmpresa, true}, {trocado, false}, {dePessoa, true}, {deEmpresa, true}, {trocado, false}};
    for (const auto& passo : sequencia) {
        QString msg;
        EXPECT_EQ(verificador->VerificarAssinatura(passo.xml, msg, QStringLiteral("infNFe")), passo.confere)
            << msg.toStdString();
    }
}

TEST(XmlSignMsXml, Base64ComQuebrasEBrancosNaAssinaturaRecebidaEhAceito)
{
    auto ssl = FachadaTeste(xsMsXml);
    QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    // Both values lie outside SignedInfo, so wrapping them changes nothing signed.
    for (const QString& tag : {QStringLiteral("SignatureValue"), QStringLiteral("X509Certificate")}) {
        const QString valor = Valor(assinado, tag);
        QString quebrado;
        for (qsizetype i = 0; i < valor.size(); i += 76)
            quebrado += valor.mid(i, 76) + QStringLiteral("\r\n ");
        assinado.replace(valor, quebrado);
    }
    for (TSSLXmlSignLib lib : kSignatarios) {
        auto verificador = FachadaTeste(lib);
        QString msg;
        EXPECT_TRUE(verificador->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe")))
            << NomeSignatario(lib).toStdString() << ": " << msg.toStdString();
    }
}

TEST(XmlSignLibXml2, VerificacaoNaoMexeNoCertificadoDaFachada)
{
    // The certificate comes from a file, so every load of it reads the file: once the file
    // is gone, signing after a check works only if the check kept the certificate loaded.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString arquivo = pasta.filePath(QStringLiteral("empresa.pfx"));
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaTeste));
    }
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetArquivoPFX(arquivo);
    ssl->SetSenha(kSenhaTeste);
    ssl->SetSSLXmlSignLib(xsLibXml2);
    const QString assinado = ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    ASSERT_TRUE(QFile::remove(arquivo));

    // A document signed by someone else is checked with the certificate it carries.
    const QString dePessoa = Fachada(xsLibXml2, testsupport::icp::Pfx(testsupport::icp::Pessoa(), kSenhaTeste), kSenhaTeste)
                                 ->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    QString msg;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe"))) << msg.toStdString();
        EXPECT_TRUE(ssl->VerificarAssinatura(dePessoa, msg, QStringLiteral("infNFe"))) << msg.toStdString();
        EXPECT_TRUE(ssl->CertificadoLido());
        EXPECT_EQ(ssl->CertCNPJ(), testsupport::icp::kCNPJ);
        EXPECT_EQ(ssl->Assinar(assinado, QStringLiteral("NFe"), QStringLiteral("infNFe")), assinado);
    }
}

TEST(XmlSignLibXml2, SemDeclaracaoUTF8VoltaSemDeclaracao)
{
    auto ssl = FachadaTeste(xsLibXml2);
    const QString assinado = ssl->Assinar(QStringLiteral("<evento><infEvento Id=\"ID1\"><x/></infEvento></evento>"),
                                          QStringLiteral("evento"), QStringLiteral("infEvento"));
    EXPECT_TRUE(assinado.startsWith(QStringLiteral("<evento>"))) << assinado.left(40).toStdString();
    // Empty elements are written with a start and an end tag.
    EXPECT_TRUE(assinado.contains(QStringLiteral("<x></x>")));
    EXPECT_TRUE(assinado.contains(
        QStringLiteral("<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>")));
}

TEST(XmlSignFachada, EscolhaDoSignatario)
{
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsMsXml);
    EXPECT_NE(dynamic_cast<TDFeSSLXmlSignMsXml*>(ssl.SSLXmlSignClass()), nullptr);
    ssl.SetSSLXmlSignLib(xsMsXmlCapicom);
    EXPECT_NE(dynamic_cast<TDFeSSLXmlSignMsXmlCapicom*>(ssl.SSLXmlSignClass()), nullptr);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    EXPECT_NE(dynamic_cast<TDFeSSLXmlSignLibXml2*>(ssl.SSLXmlSignClass()), nullptr);
    try {
        ssl.SetSSLXmlSignLib(xsXmlSec);
        FAIL() << "sem exceção";
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE "
                                              "DFE_SEM_OPENSSL} ou {$DEFINE DFE_SEM_XMLSEC}"));
    }
    // The facade stays usable.
    EXPECT_NE(ssl.SSLXmlSignClass(), nullptr);
}

TEST(XmlSignFachada, CapicomExigeOBackEndDoRepositorio)
{
    auto ssl = FachadaTeste(xsMsXmlCapicom);
    try {
        ssl->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
        FAIL() << "sem exceção";
    } catch (const EKerboDFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro de configuração. SSLCryptClass não é TDFeCapicom"));
    }
}

TEST(XmlSignFachada, CapicomAssinaComOCertificadoDoRepositorio)
{
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryCapicom);
    ASSERT_NE(dynamic_cast<TDFeCapicom*>(ssl.SSLCryptClass()), nullptr);
    ssl.SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaTeste));
    ssl.SetSenha(kSenhaTeste);
    ssl.SetSSLXmlSignLib(xsMsXmlCapicom);
    const QString assinado = ssl.Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe"));

    // The same key signs the same text as the plain signer does.
    auto referencia = FachadaTeste(xsMsXml);
    EXPECT_EQ(assinado, referencia->Assinar(NotaSemAssinatura(), QStringLiteral("NFe"), QStringLiteral("infNFe")));
    EXPECT_EQ(Ocorrencias(assinado, QStringLiteral("<X509Certificate>")), 1);
    EXPECT_FALSE(Valor(assinado, QStringLiteral("X509Certificate")).isEmpty());
    QString msg;
    EXPECT_TRUE(referencia->VerificarAssinatura(assinado, msg, QStringLiteral("infNFe"))) << msg.toStdString();
}
