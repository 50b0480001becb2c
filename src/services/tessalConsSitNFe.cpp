/*
 * Writes the consSitNFe request under the fixed namespace: the environment, the fixed service text
 * CONSULTAR and the 44-character key. The file name keeps only the key's digits.
 */
#include "tessalConsSitNFe.h"

#include "KerboUtilTexto.h"

bool TConsSitNFe::GerarXML()
{
    TGerador& G = Gerador;
    G.wGrupo(QStringLiteral("consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"%1\"").arg(Versao));
    G.wCampo(tcStr, QStringLiteral("EP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    G.wCampo(tcStr, QStringLiteral("EP04"), QStringLiteral("xServ"), 9, 9, 1, QStringLiteral("CONSULTAR"),
             QStringLiteral("Descrição do serviço"));
    G.wCampo(tcEsp, QStringLiteral("EP05"), QStringLiteral("chNFe"), 44, 44, 1, chNFe, QStringLiteral("Chave da NFe"));
    G.wGrupo(QStringLiteral("/consSitNFe"));
    return G.ListaDeAlertas.isEmpty();
}

QString TConsSitNFe::ObterNomeArquivo() const
{
    return ApenasDigitos(chNFe) + QStringLiteral("-ped-sit.xml");
}
