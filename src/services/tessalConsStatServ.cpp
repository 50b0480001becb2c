/*
 * The constructor fixes the version, the namespace attribute text, the tag suffix and whether cUF
 * is written. GerarXML opens "consStatServ" plus that suffix, then writes the environment, the
 * optional cUF and the fixed service text STATUS. The file name comes from the current time.
 */
#include "tessalConsStatServ.h"

#include "DateTime.h"

TConsStatServ::TConsStatServ(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg,
                             bool AGerarcUF)
    : FVersao(AVersao), FNameSpace(ANameSpace), FtagGrupoMsg(AtagGrupoMsg), FGerarcUF(AGerarcUF)
{
}

bool TConsStatServ::GerarXML()
{
    TGerador& G = Gerador;
    G.wGrupo(QStringLiteral("consStatServ") + FtagGrupoMsg + u' ' + FNameSpace + QStringLiteral(" versao=\"") + FVersao
             + u'"');
    G.wCampo(tcStr, QStringLiteral("FP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    // With FGerarcUF false, the cUF member is ignored even when it is set.
    if (FGerarcUF)
        G.wCampo(tcInt, QStringLiteral("FP04"), QStringLiteral("cUF"), 2, 2, 1, cUF,
                 QStringLiteral("Código do UF (Unidade da Federação)"));
    G.wCampo(tcStr, QStringLiteral("FP05"), QStringLiteral("xServ"), 6, 6, 1, QStringLiteral("STATUS"),
             QStringLiteral("Descrição do serviço"));
    G.wGrupo(QStringLiteral("/consStatServ") + FtagGrupoMsg);
    return G.ListaDeAlertas.isEmpty();
}

QString TConsStatServ::ObterNomeArquivo() const
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now()) + QStringLiteral("-ped-sta.xml");
}
