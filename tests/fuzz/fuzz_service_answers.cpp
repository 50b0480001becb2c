// requires: services
// The answers of the status, authorisation, receipt, consultation, voiding, register,
// event and CSC services over any text, and the fault text of a failed answer.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboFalhaTransporte.h"
#include "tessalEventoNFe.h"
#include "tessalRetAdmCSCNFCe.h"
#include "tessalRetConsCad.h"
#include "tessalRetConsReciDFe.h"
#include "tessalRetConsSitNFe.h"
#include "tessalRetConsStatServ.h"
#include "tessalRetEnvNFe.h"
#include "tessalRetInutNFe.h"

namespace {
template <typename T, typename F>
void Ler(const QString& texto, F ler)
{
    T ret;
    ret.Leitor.Arquivo = texto;
    try {
        ler(ret);
    } catch (const Exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    TextoFalhaSoap(bytes);
    const QString texto = QString::fromUtf8(bytes);
    Ler<TRetConsStatServ>(texto, [](auto& r) { r.LerXml(); });
    Ler<TretEnvNFe>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRetConsReciDFe>(texto, [](auto& r) { r.LerXML(); });
    Ler<TRetConsSitNFe>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRetInutNFe>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRetConsCad>(texto, [](auto& r) { r.LerXML(); });
    Ler<TRetEventoNFe>(texto, [](auto& r) { r.LerXml(); });
    Ler<TRetAdmCSCNFCe>(texto, [](auto& r) { r.LerXml(); });
    return 0;
}
