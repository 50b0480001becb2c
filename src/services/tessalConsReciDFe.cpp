/*
 * The constructor fixes the version, the namespace attribute text and the tag suffix. GerarXML
 * builds the open and close tags from "consReci" plus that suffix, and writes the environment and
 * receipt number between them.
 */
#include "tessalConsReciDFe.h"

#include "KerboUtilTexto.h"

TConsReciDFe::TConsReciDFe(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg)
    : FVersao(AVersao), FNameSpace(ANameSpace), FtagGrupoMsg(AtagGrupoMsg)
{
}

bool TConsReciDFe::GerarXML()
{
    TGerador& G = Gerador;
    // With the suffix "NFe" and a namespace text xmlns="...", this opens consReciNFe xmlns="..."
    // versao="...".
    G.wGrupo(QStringLiteral("consReci") + FtagGrupoMsg + u' ' + FNameSpace + QStringLiteral(" versao=\"") + FVersao
             + u'"');
    G.wCampo(tcStr, QStringLiteral("BP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    G.wCampo(tcEsp, QStringLiteral("BP04"), QStringLiteral("nRec"), 15, 15, 1, nRec, QStringLiteral("Numero do recibo"));
    G.wGrupo(QStringLiteral("/consReci") + FtagGrupoMsg);
    return G.ListaDeAlertas.isEmpty();
}

QString TConsReciDFe::ObterNomeArquivo() const
{
    return ApenasDigitos(nRec) + QStringLiteral("-ped-rec.xml");
}
