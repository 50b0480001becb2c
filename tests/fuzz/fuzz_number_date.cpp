// The number and date readers over any text: the decimal readers, the date-time readers
// and the field reader's conversions of every type.

#include "Exception.h"
#include "FuzzSupport.h"
#include "KerboUtilNumero.h"
#include "tessalLeitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [primeira, resto] = fuzz::DividirNaLinha(fuzz::Bytes(data, size));
    const QString a = QString::fromUtf8(primeira);
    const QString b = QString::fromUtf8(resto);
    try {
        TextoParaNumero(a);
    } catch (const Exception&) {
    }
    TextoParaNumeroDef(a, -1);
    for (const QString& formato : {QString(), b}) {
        try {
            TextoParaDataHora(a, formato);
        } catch (const Exception&) {
        }
    }
    try {
        TextoCompactoParaDataHora(a);
    } catch (const Exception&) {
    }
    try {
        OrdemEntreVersoes(a, b, u'.');
    } catch (const Exception&) {
    }
    TLeitor l;
    l.Grupo = QStringLiteral("<t>") + a + QStringLiteral("</t>");
    for (int t = tcStr; t <= tcNumStr; ++t) {
        try {
            l.rCampo(TtessalTipoCampo(t), QStringLiteral("t"));
        } catch (const Exception&) {
        }
    }
    return 0;
}
