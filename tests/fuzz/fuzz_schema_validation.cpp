// requires: security
// Schema validation of any text against the NF-e and the nfeProc schemas.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboDFeSSL.h"

#include <memory>

// Validates any input text, read as UTF-8, against an NF-e schema, letting only Exception and its
// descendants escape. The schema folder and an OpenSSL/libxml2 facade are built once and reused by
// every run; without a folder, every input is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString pasta = fuzz::PastaSchemas();
    static std::unique_ptr<TDFeSSL> fachada = [] {
        auto f = std::make_unique<TDFeSSL>();
        f->SetSSLCryptLib(cryOpenSSL);
        f->SetSSLXmlSignLib(xsLibXml2);
        return f;
    }();
    if (pasta.isEmpty())
        return 0;
    const QString texto = QString::fromUtf8(fuzz::Bytes(data, size));
    // An odd first byte (e.g. 0x41) picks the nfeProc schema; an even one, or empty input, picks
    // the NF-e schema.
    const QString schema = pasta + ((size > 0 && data[0] % 2) ? QStringLiteral("/procNFe_v4.00.xsd")
                                                              : QStringLiteral("/nfe_v4.00.xsd"));
    QString msg;
    try {
        fachada->Validar(texto, schema, msg);
    } catch (const Exception&) {
    }
    return 0;
}
