#include "KerboUtilTexto.h"

QString TextoParaNativo(const QString& s)
{
    return s;
}
