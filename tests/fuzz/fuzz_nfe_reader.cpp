// requires: nfe_document
// The NF-e reader over any text: as the invoice list hands it over (decoded) and as
// TNFe.SetXMLString takes it (bytes in the ANSI code page). Only the documented
// failures (Exception and its descendants) may come out.

#include "Exception.h"
#include "FuzzSupport.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    {
        TNFe nfe;
        TNFeR leitor(&nfe);
        leitor.Leitor.Arquivo = QString::fromUtf8(bytes);
        try {
            leitor.LerXml();
        } catch (const Exception&) {
        }
    }
    {
        TNFe nfe;
        try {
            nfe.SetXMLString(bytes);
        } catch (const Exception&) {
        }
    }
    return 0;
}
