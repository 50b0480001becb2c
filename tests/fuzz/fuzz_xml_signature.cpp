// requires: security
// Signature checks of both XML-signature back-ends over any text, for the element names
// the NF-e documents and events use.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboDFeSSL.h"

#include <memory>

namespace {

TDFeSSL& Fachada(TSSLXmlSignLib lib)
{
    static std::unique_ptr<TDFeSSL> fachadas[2];
    auto& f = fachadas[lib == xsLibXml2 ? 1 : 0];
    if (!f) {
        f = std::make_unique<TDFeSSL>();
        f->SetSSLCryptLib(cryOpenSSL);
        f->SetSSLXmlSignLib(lib);
    }
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(fuzz::Bytes(data, size));
    for (TSSLXmlSignLib lib : {xsLibXml2, xsMsXml}) {
        for (const QString& elemento : {QStringLiteral("infNFe"), QStringLiteral("infEvento"), QString()}) {
            QString msg;
            try {
                Fachada(lib).VerificarAssinatura(texto, msg, elemento);
            } catch (const Exception&) {
            }
        }
    }
    return 0;
}
