#pragma once
// Header of every answer of the fiscal integrator: the command number it answers and the
// integrator's own code and value (<Integrador><Identificador><Valor>..., <IntegradorResposta>
// <Codigo>...<Valor>...).

#include "tessalLeitor.h"

#include <QString>

class TIntegradorResposta {
public:
    int Identificador = 0;
    QString Codigo;
    QString Valor;

    TLeitor& Leitor() { return FLeitor; }

    // Reads the header of the answer; fields whose elements are absent keep their values.
    void LerResposta(const QString& XML);
    void Clear();

private:
    TLeitor FLeitor;
};
