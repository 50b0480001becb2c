/*
 * Parses the status-service answer held in Leitor.Arquivo into flat fields. The suffix given to
 * the constructor is appended to retConsStatServ to form the root name; the default empty suffix
 * reads retConsStatServ itself.
 */
#include "tessalRetConsStatServ.h"

#include "tessalMensagens.h"

using namespace tessalMensagens;

TRetConsStatServ::TRetConsStatServ(const QString& AtagGrupoMsg) : FtagGrupoMsg(AtagGrupoMsg) {}

bool TRetConsStatServ::LerXml()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        L.Grupo = L.Arquivo;
        const QString raiz = QStringLiteral("retConsStatServ") + FtagGrupoMsg;
        if (L.rExtrai(1, raiz).isEmpty())
            return false;
        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), raiz);
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));
        dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        tMed = LerInteiro(L, QStringLiteral("tMed"));
        dhRetorno = LerDataHora(L, QStringLiteral("dhRetorno"));
        xObs = LerTexto(L, QStringLiteral("xObs"));
        // Returns true once the root is found and every field is read without a std::exception;
        // any such exception gives false instead.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
