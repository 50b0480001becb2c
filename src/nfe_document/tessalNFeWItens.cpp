// Items and product details of the NF-e writer.
#include "tessalNFeW.h"

bool CodigoAnvisaAceito(const QString& Texto)
{
    return !(Texto.size() == 6 && Texto != QStringLiteral("ISENTO"));
}

void TNFeW::GerarGrupoDet() {}
