// The document validators over any text: the first line is the document, the rest the
// complement (a state for the state registration); every kind is validated and formatted.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboValidador.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [documento, complemento] = fuzz::DividirNaLinha(fuzz::Bytes(data, size));
    for (int tipo = docCPF; tipo <= docPlacaMercosul + 1; ++tipo) {
        TKerboValidador v;
        v.SetRaiseExcept(false);
        try {
            v.SetTipoDocto(TKerboValTipoDocto(tipo));
            v.SetDocumento(QString::fromUtf8(documento));
            v.SetComplemento(QString::fromUtf8(complemento));
            v.Validar();
            v.Formatar();
        } catch (const Exception&) {
        }
    }
    return 0;
}
