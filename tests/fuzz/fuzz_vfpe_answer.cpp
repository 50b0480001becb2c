// requires: services
// The fiscal integrator's answer files over any text: the common header, each VFP-e
// answer, and a payment command read back.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboIntegradorResposta.h"
#include "tessalVFPeR.h"

namespace {
template <typename Modelo, typename Leitor, typename F>
void Ler(const QString& texto, F ler)
{
    Modelo m;
    Leitor r(&m);
    r.Leitor.Arquivo = texto;
    try {
        ler(r);
    } catch (const Exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(fuzz::Bytes(data, size));
    try {
        TIntegradorResposta cabecalho;
        cabecalho.LerResposta(texto);
    } catch (const Exception&) {
    }
    Ler<TRespostaPagamento, TRespostaPagamentoR>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRespostaStatusPagamento, TRespostaStatusPagamentoR>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRetornoRespostaFiscal, TRetornoRespostaFiscalR>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRespostaVerificarStatusValidador, TRespostaVerificarStatusValidadorR>(texto, [](auto& r) { r.LerXml(); });
    Ler<TEnviarPagamento, TEnviarPagamentoR>(texto, [](auto& r) { r.LerXml(); });
    return 0;
}
