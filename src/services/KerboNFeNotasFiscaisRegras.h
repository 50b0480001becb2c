#pragma once
// The tax authority's numbered rejection rules, checked on one invoice of the invoice list
// before it is sent, so the rejections it would return are known in advance. Every rule
// whose scope applies is evaluated, in one fixed order; nothing of the invoice changes.

#include "DateTime.h"
#include "tessalConversao.h"

#include <QString>

class NotaFiscal;

namespace KerboNFeNotasFiscaisRegras {

// What a run reads besides the invoice: three settings of the owning component and the
// moment the run starts (the authority's reception time is taken as 300 seconds later).
struct TParametrosRegras {
    int UFCodigo = 0;
    TtessalTipoAmbiente Ambiente = taProducao;
    TtessalTipoEmissao FormaEmissao = teNormal;
    TDateTime Inicio;
};

// The messages of the failed rules in evaluation order, each ending in CR LF (item rules
// with "<nItem>]" completed); empty when every applicable rule passed. Raises nothing.
QString FalhasRegrasdeNegocios(const NotaFiscal& ANota, const TParametrosRegras& AParametros);

}  // namespace KerboNFeNotasFiscaisRegras
