// Signing one event and checking the signature of one invoice, with each signer.

#include "KerboDFeSSL.h"
#include "KerboDFeXsLibXml2.h"
#include "KerboDFeXsMsXml.h"
#include "KerboDFeXsShared.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QByteArray LerFixture(const QString& relativo)
{
    QFile f(QDir(QStringLiteral(TRATAXML_FIXTURES_DIR)).filePath(relativo));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TSSLXmlSignLib Signatario(const benchmark::State& state)
{
    return state.range(0) == 0 ? xsMsXml : xsLibXml2;
}

// The test certificate of the fixtures (RSA-4096), so the figures hold for a real key size.
std::unique_ptr<TDFeSSL> Fachada(TSSLXmlSignLib lib)
{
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

}  // namespace
