// Signing one event and checking the signature of one invoice, with each signer.

#include "KerboDFeSSL.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsShared.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#ifdef TRATAXML_COM_XMLSEC
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#endif

#include <memory>

namespace {

QByteArray LerFixture(const QString& relativo)
{
    QFile f(QDir(QStringLiteral(TRATAXML_FIXTURES_DIR)).filePath(relativo));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Argument 0 picks the MSXML-named signer. Any other value picks libxml2, so the arguments 0 and 1
// given at registration cover both.
TSSLXmlSignLib Signatario(const benchmark::State& state)
{
    return state.range(0) == 0 ? xsMsXml : xsLibXml2;
}

// The test certificate of the fixtures (RSA-4096), so the figures hold for a real key size.
std::unique_ptr<TDFeSSL> Fachada(TSSLXmlSignLib lib)
{
    // nullptr here makes the callers skip with an error instead of running without a certificate.
    const QByteArray pfx = LerFixture(QStringLiteral("sped-nfe/certs/test_certificate.pfx"));
    if (pfx.isEmpty())
        return nullptr;
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(QStringLiteral("nfephp"));
    ssl->SetSSLXmlSignLib(lib);
    // Keep the signer classes linked in: the facade finds them through their registration.
    benchmark::DoNotOptimize(dynamic_cast<TDFeSSLXmlSignMsXml*>(ssl->SSLXmlSignClass()));
    benchmark::DoNotOptimize(dynamic_cast<TDFeSSLXmlSignLibXml2*>(ssl->SSLXmlSignClass()));
    return ssl;
}

void BM_AssinarEvento(benchmark::State& state)
{
    auto ssl = Fachada(Signatario(state));
    const QString evento = UTF8ParaXml(LerFixture(QStringLiteral("sped-nfe/exemplo_xml_request_sefazManifesta.xml")));
    if (!ssl || evento.isEmpty()) {
        state.SkipWithError("fixtures absent");
        return;
    }
    // The certificate is loaded before the loop, so its cost stays out of the timed signing.
    ssl->CarregarCertificado();
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl->Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento")));
}
BENCHMARK(BM_AssinarEvento)->Arg(0)->Arg(1)->ArgName("libxml2")->Unit(benchmark::kMillisecond);

void BM_VerificarNota(benchmark::State& state)
{
    auto ssl = Fachada(Signatario(state));
    const QString nota = UTF8ParaXml(LerFixture(QStringLiteral("sped-nfe/nfe_layout4.xml")));
    if (!ssl || nota.isEmpty()) {
        state.SkipWithError("fixtures absent");
        return;
    }
    // The invoice is signed and checked once before the loop. Only a signature that verifies is
    // timed, and msg is reused on every call.
    const QString assinada = ssl->Assinar(nota, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    QString msg;
    if (!ssl->VerificarAssinatura(assinada, msg, QStringLiteral("infNFe"))) {
        state.SkipWithError("signed invoice does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl->VerificarAssinatura(assinada, msg, QStringLiteral("infNFe")));
}
BENCHMARK(BM_VerificarNota)->Arg(0)->Arg(1)->ArgName("libxml2")->Unit(benchmark::kMicrosecond);

// The largest NF-e fixture (58 KB, 29 items), signed once with the test certificate.
const QString& NotaGrandeAssinada()
{
    // The lambda runs once per process. If a fixture is missing, the cached empty string makes
    // every later caller skip.
    static const QString assinada = [] {
        auto ssl = Fachada(xsLibXml2);
        const QString nota = UTF8ParaXml(LerFixture(QStringLiteral("danfe/nfe_multi_page_products.xml")));
        if (!ssl || nota.isEmpty())
            return QString();
        return ssl->Assinar(nota, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    }();
    return assinada;
}

// The libxml2 signer checking the large invoice; its peer is BM_XmlsecVerificarNotaGrande.
void BM_VerificarNotaGrande(benchmark::State& state)
{
    // This facade is separate from the one that signed the invoice, so it verifies with no state
    // left from signing.
    auto ssl = Fachada(xsLibXml2);
    const QString& assinada = NotaGrandeAssinada();
    QString msg;
    if (!ssl || assinada.isEmpty() || !ssl->VerificarAssinatura(assinada, msg, QStringLiteral("infNFe"))) {
        state.SkipWithError("fixtures absent or the signed invoice does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl->VerificarAssinatura(assinada, msg, QStringLiteral("infNFe")));
    // The size is in QString characters of the signed text.
    state.SetBytesProcessed(state.iterations() * int64_t(assinada.size()));
}
BENCHMARK(BM_VerificarNotaGrande)->Unit(benchmark::kMicrosecond);

#ifdef TRATAXML_COM_XMLSEC
// Peer: xmlsec parsing the same bytes and checking the same signature. Arg 0: with the key
// of the certificate the signature carries (its chain is not checked, as the libxml2 signer
// does not either); arg 1: with the key of that certificate loaded once, before the run.
void BM_XmlsecVerificarNotaGrande(benchmark::State& state)
{
    const QByteArray bytes = NotaGrandeAssinada().toLatin1();  // one character per UTF-8 byte
    if (bytes.isEmpty()) {
        state.SkipWithError("fixtures absent");
        return;
    }
    // Static, so the xmlsec set-up runs once per process. If it fails, every later run skips too.
    static const bool iniciado = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
                                 xmlSecCryptoInit() >= 0;
    xmlSecKeysMngrPtr gerente = iniciado ? xmlSecKeysMngrCreate() : nullptr;
    if (!gerente || xmlSecCryptoAppDefaultKeysMngrInit(gerente) < 0) {
        xmlSecKeysMngrDestroy(gerente);
        state.SkipWithError("xmlsec could not be set up");
        return;
    }
    xmlSecKeyPtr chave = nullptr;
    if (state.range(0) == 1) {
        // 17 is the length of "<X509Certificate>", so a points to the first base64 character of
        // the certificate the signature carries.
        const qsizetype a = bytes.indexOf("<X509Certificate>") + 17;
        const qsizetype b = bytes.indexOf("</X509Certificate>");
        const QByteArray der = QByteArray::fromBase64(bytes.mid(a, b - a));
        // The key is loaded once, before the loop. If it is null, each verification takes its key
        // from the signature's KeyInfo, as with argument 0.
        chave = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.constData()),
                                             static_cast<xmlSecSize>(der.size()), xmlSecKeyDataFormatCertDer, nullptr, nullptr,
                                             nullptr);
    }
    // Each call parses the bytes afresh, registers the Id attributes, finds the Signature and
    // verifies it. It returns 1 if valid, 0 if invalid and -1 if any step fails, so the timed loop
    // pays for parsing as the libxml2 signer does.
    const auto verificar = [&]() {
        int status = -1;
        xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
        // Registering "Id" as an ID attribute lets the reference URI "#..." resolve to infNFe. The
        // list ends with nullptr.
        static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
        if (raiz)
            xmlSecAddIDs(doc, raiz, ids);
        xmlNodePtr assinatura = raiz ? xmlSecFindNode(raiz, xmlSecNodeSignature, xmlSecDSigNs) : nullptr;
        xmlSecDSigCtxPtr ctx = assinatura ? xmlSecDSigCtxCreate(gerente) : nullptr;
        if (ctx) {
            // Skips the check of the certificate chain, matching the libxml2 signer.
            ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
            if (chave)
                ctx->signKey = xmlSecKeyDuplicate(chave);
            if (xmlSecDSigCtxVerify(ctx, assinatura) >= 0)
                status = ctx->status == xmlSecDSigStatusSucceeded ? 1 : 0;
            xmlSecDSigCtxDestroy(ctx);
        }
        xmlFreeDoc(doc);
        return status;
    };
    // Checked once before timing, so the loop times only a verification that succeeds.
    if (verificar() != 1) {
        xmlSecKeyDestroy(chave);
        xmlSecKeysMngrDestroy(gerente);
        state.SkipWithError("xmlsec does not verify the signed invoice");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(verificar());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
    xmlSecKeyDestroy(chave);
    xmlSecKeysMngrDestroy(gerente);
}
BENCHMARK(BM_XmlsecVerificarNotaGrande)->Arg(0)->Arg(1)->ArgName("chave_carregada")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
