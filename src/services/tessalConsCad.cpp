/*
 * Writes the ConsCad query: the root with namespace and version, then an infCons group with the
 * fixed service text CONS-CAD, the UF and one taxpayer identifier.
 */
#include "tessalConsCad.h"

bool TConsCad::GerarXML()
{
    TGerador& G = Gerador;
    G.wGrupo(QStringLiteral("ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"%1\"").arg(Versao));
    G.wGrupo(QStringLiteral("infCons"));
    G.wCampo(tcStr, QStringLiteral("GP04"), QStringLiteral("xServ"), 8, 8, 1, QStringLiteral("CONS-CAD"),
             QStringLiteral("Descrição do serviço"));
    G.wCampo(tcStr, QStringLiteral("GP05"), QStringLiteral("UF"), 2, 2, 1, UF, QStringLiteral("Sigla da UF"));
    // IE takes priority over CNPJ, and CNPJ over CPF. When all three are empty, no identifier
    // element is written and this code raises no alert.
    if (!IE.isEmpty())
        G.wCampo(tcStr, QStringLiteral("GP06"), QStringLiteral("IE"), 2, 14, 1, IE, QStringLiteral("Inscrição Estadual"));
    else if (!CNPJ.isEmpty())
        G.wCampoCNPJCPF(QStringLiteral("GP07"), QStringLiteral("CNPJ"), CNPJ, true, true);
    else if (!CPF.isEmpty())
        G.wCampoCNPJCPF(QStringLiteral("GP08"), QStringLiteral("CPF"), CPF, true, true);
    G.wGrupo(QStringLiteral("/infCons"));
    G.wGrupo(QStringLiteral("/ConsCad"));
    return G.ListaDeAlertas.isEmpty();
}
