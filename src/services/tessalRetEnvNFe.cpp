/*
 * Reads the retEnviNFe answer held in Leitor.Arquivo into the object's fields, its receipt
 * included, and reports a missing root or a failed conversion as false instead of raising.
 */
#include "tessalRetEnvNFe.h"

#include "tessalMensagens.h"

using namespace tessalMensagens;

bool TretEnvNFe::LerXml()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        L.Grupo = L.Arquivo;
        // An empty extract means there is no retEnviNFe element, so the read ends before any field
        // below is set.
        if (L.rExtrai(1, QStringLiteral("retEnviNFe")).isEmpty())
            return false;
        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("retEnviNFe"));
        // ok is never checked, so an unrecognised tpAmb text does not fail the read.
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));
        infRec.nRec = LerTexto(L, QStringLiteral("nRec"));
        infRec.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        infRec.tMed = LerInteiro(L, QStringLiteral("tMed"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
