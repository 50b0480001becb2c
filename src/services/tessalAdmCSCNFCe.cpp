/*
 * Builds the admCscNFCe request through the shared Gerador. It opens the root with the fixed
 * namespace and version, then writes the environment, the operation and the CNPJ root. Only a
 * revocation adds the dadosCsc group.
 */
#include "tessalAdmCSCNFCe.h"

#include "DateTime.h"

bool TAdmCSCNFCe::GerarXML()
{
    TGerador& G = Gerador;
    G.wGrupo(QStringLiteral("admCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"%1\"").arg(Versao));
    G.wCampo(tcStr, QStringLiteral("AP03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    G.wCampo(tcStr, QStringLiteral("AP04"), QStringLiteral("indOp"), 1, 1, 1, IndOperacaoParaTexto(indOP),
             QStringLiteral("Indicador de Operação"));
    G.wCampo(tcStr, QStringLiteral("AP05"), QStringLiteral("raizCNPJ"), 8, 8, 1, raizCNPJ, QStringLiteral("Raiz do CNPJ"));
    // idCsc and codigoCsc are written only for ioRevogaCSC; for any other operation they are
    // ignored.
    if (indOP == ioRevogaCSC) {
        G.wGrupo(QStringLiteral("dadosCsc"));
        G.wCampo(tcInt, QStringLiteral("AP07"), QStringLiteral("idCsc"), 6, 6, 1, idCsc,
                 QStringLiteral("Identificador do CSC"));
        G.wCampo(tcStr, QStringLiteral("AP08"), QStringLiteral("codigoCsc"), 16, 16, 1, codigoCsc,
                 QStringLiteral("Código do CSC"));
        G.wGrupo(QStringLiteral("/dadosCsc"));
    }
    G.wGrupo(QStringLiteral("/admCscNFCe"));
    // ListaDeAlertas is not cleared here.
    return G.ListaDeAlertas.isEmpty();
}

QString TAdmCSCNFCe::ObterNomeArquivo() const
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now()) + QStringLiteral("-ped-csc.xml");
}
