#include "KerboIntegradorResposta.h"

void TIntegradorResposta::Clear()
{
    Identificador = 0;
    Codigo.clear();
    Valor.clear();
}

void TIntegradorResposta::LerResposta(const QString& XML)
{
    TLeitor& L = FLeitor;
    L.Arquivo = XML;
    L.Grupo = XML;
    if (L.rExtrai(1, QStringLiteral("Integrador")).isEmpty())
        return;
    // Both groups are cut from the Integrador element (level 1), each on its own level.
    if (!L.rExtrai(2, QStringLiteral("Identificador")).isEmpty())
        Identificador = L.rCampo(tcInt, QStringLiteral("valor")).toInt();
    if (!L.rExtrai(2, QStringLiteral("IntegradorResposta")).isEmpty()) {
        Codigo = L.rCampo(tcStr, QStringLiteral("Codigo")).toString();
        Valor = L.rCampo(tcStr, QStringLiteral("Valor")).toString();
    }
}
