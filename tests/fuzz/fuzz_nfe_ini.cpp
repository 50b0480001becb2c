// requires: services
// The INI form of an NF-e over any text, read into a fresh invoice under a comma and a
// point regional format.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboNFeIniLeitor.h"
#include "KerboUtilArquivo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(fuzz::Bytes(data, size));
    for (const TFormatSettings& formato : {TFormatSettings::PtBR(), TFormatSettings::Invariant()}) {
        try {
            TMemIniFile ini(QString{});
            CarregarIniDeTexto(texto, ini);
            TNFe nfe;
            KerboNFeIni::TContexto ctx;
            ctx.Formato = formato;
            KerboNFeIni::LerNFeIni(ini, nfe, ctx);
        } catch (const Exception&) {
        }
    }
    return 0;
}
