/*
 * Parses the answer to a receipt query held in Leitor.Arquivo: first the header fields of the root
 * element, then one protocol entry per protocol element, but only for a processed batch. The
 * suffix given to the constructor names both the root and the protocol tag, so "NFe" reads
 * retConsReciNFe and protNFe.
 */
#include "tessalRetConsReciDFe.h"

using namespace tessalMensagens;

TRetConsReciDFe::TRetConsReciDFe(const QString& AtagGrupoMsg) : FtagGrupoMsg(AtagGrupoMsg) {}

bool TRetConsReciDFe::LerXML()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        L.Grupo = L.Arquivo;
        // With the suffix "NFe" this is "retConsReciNFe", and an answer without that element makes
        // the read return false.
        const QString raiz = QStringLiteral("retConsReci") + FtagGrupoMsg;
        if (L.rExtrai(1, raiz).isEmpty())
            return false;

        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), raiz);
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        nRec = LerTexto(L, QStringLiteral("nRec"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));
        cMsg = LerInteiro(L, QStringLiteral("cMsg"));
        xMsg = LerTexto(L, QStringLiteral("xMsg"));

        if (cStat != 104)  // only a processed batch carries protocols
            return true;
        const QString tagProt = QStringLiteral("prot") + FtagGrupoMsg;
        // The n-th protocol element is taken in turn, starting at n = 1, until one is not found.
        // An entry is appended before infProt is checked, so a protocol without infProt still
        // leaves an entry that holds only its element text.
        for (int n = 1;; ++n) {
            const QString prot = L.rExtrai(1, tagProt, QString(), n);
            if (prot.isEmpty())
                break;
            TProtDFeCollectionItem* p = ProtDFe.New();
            p->XMLprotDFe = prot;
            if (L.rExtrai(2, QStringLiteral("infProt")).isEmpty())
                continue;
            p->Id = L.rAtributo(QStringLiteral("Id"), QStringLiteral("infProt"));
            p->tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
            p->verAplic = LerTexto(L, QStringLiteral("verAplic"));
            p->chDFe = LerTexto(L, QStringLiteral("ch") + FtagGrupoMsg);
            p->dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
            p->nProt = LerTexto(L, QStringLiteral("nProt"));
            p->digVal = LerTexto(L, QStringLiteral("digVal"));
            p->cStat = LerInteiro(L, QStringLiteral("cStat"));
            p->xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
            p->cMSg = LerInteiro(L, QStringLiteral("cMsg"));
            p->xMsg = LerTexto(L, QStringLiteral("xMsg"));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
