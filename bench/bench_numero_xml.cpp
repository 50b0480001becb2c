// Routines that run per field of every document: number reading and the entity translation of
// whole answers (the distribution service returns its documents escaped inside the SOAP body).
#include "Ansi.h"
#include "KerboUtilNumero.h"
#include "KerboUtilXml.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// An NF-e-like document of about 50 KB, accented texts included.
QString DocumentoNFe()
{
    // Besides the accented names, the header carries a bare "&" and each item's xProd carries a
    // double quote, single quotes and "<", ">", so the entity translation meets these characters
    // on every item.
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe35240312345678000195550010000012341000012345\" "
        "versao=\"4.00\"><ide><cUF>35</cUF><natOp>Venda de mercadoria adquirida ou recebida de terceiros</natOp></ide>"
        "<emit><xNome>Comércio de Peças São João Ltda</xNome><xFant>Peças & Cia</xFant></emit>");
    int item = 1;
    // The limit counts QString code units, not bytes, and the last item can pass it. "%1" appears
    // twice, so arg() writes the same item number into both nItem and cProd, and item++ gives each
    // det its own number.
    while (xml.size() < 50 * 1024) {
        xml += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><xProd>Válvula de pressão ação rápida 1/2\" "
                              "'série' <especial></xProd><NCM>84818099</NCM><CFOP>5102</CFOP><uCom>UN</uCom>"
                              "<qCom>2.0000</qCom><vUnCom>123.4500000000</vUnCom><vProd>246.90</vProd></prod>"
                              "<imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><vBC>246.90</vBC><pICMS>18.00</pICMS>"
                              "<vICMS>44.44</vICMS></ICMS00></ICMS></imposto></det>")
                   .arg(item++);
    }
    xml += QStringLiteral("<infAdic><infCpl>Informação complementar: devolução em até 7 dias.</infCpl></infAdic>"
                          "</infNFe></NFe></nfeProc>");
    return xml;
}

}  // namespace

static void BM_TextoParaNumero(benchmark::State& state)
{
    // Six formats: dot decimal, ten decimal places, comma decimal with dot grouping, zero, a value
    // padded with spaces, and comma grouping with dot decimal.
    const std::array<QString, 6> textos = {QStringLiteral("246.90"),        QStringLiteral("123.4500000000"),
                                           QStringLiteral("1.234,56"),      QStringLiteral("0"),
                                           QStringLiteral(" 18.00 "),       QStringLiteral("1,234,567.8901")};
    for (auto _ : state)
        for (const QString& t : textos)
            benchmark::DoNotOptimize(TextoParaNumero(t));
    // Items count single conversions, six per iteration, so the rate reads as numbers per second.
    state.SetItemsProcessed(state.iterations() * qint64(textos.size()));
}
BENCHMARK(BM_TextoParaNumero);

static void BM_TextoParaNumeroDefInvalido(benchmark::State& state)
{
    // A non-numeric text, with 0 as the second argument, to time the path taken when reading
    // fails.
    const QString texto = QStringLiteral("não numérico");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextoParaNumeroDef(texto, 0));
}
BENCHMARK(BM_TextoParaNumeroDefInvalido);

static void BM_CodificarEntidadesDocumento(benchmark::State& state)
{
    // Encoding to ANSI happens once, outside the loop, so only the translation is timed.
    const QByteArray ansi = Ansi::Encode(DocumentoNFe());
    for (auto _ : state)
        benchmark::DoNotOptimize(TraduzirEntidadesXml(ansi, false, false));
    state.SetBytesProcessed(state.iterations() * ansi.size());
}
BENCHMARK(BM_CodificarEntidadesDocumento);

static void BM_DecodificarEntidadesDocumento(benchmark::State& state)
{
    // The escaped document as UTF-8 bytes, the way the answers arrive.
    const QByteArray escapado = TraduzirEntidadesXml(Ansi::Encode(DocumentoNFe()), false, false).toUtf8();
    // The escaped text from the encoding step, as UTF-8, is the input here, so the decoding works
    // on a document with every entity already in place.
    for (auto _ : state)
        benchmark::DoNotOptimize(TraduzirEntidadesXml(escapado, true, true));
    state.SetBytesProcessed(state.iterations() * escapado.size());
}
BENCHMARK(BM_DecodificarEntidadesDocumento);
