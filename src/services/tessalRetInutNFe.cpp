/*
 * Reads the voiding answer in Leitor.Arquivo into the object's fields, whether it is a bare
 * retInutNFe or a stored request with its answer, and reports a missing root or a reader exception
 * as false.
 */
#include "tessalRetInutNFe.h"

#include "tessalMensagens.h"

using namespace tessalMensagens;

bool TRetInutNFe::LerXml()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;

        // Id is read only when an inutNFe element is present; for a bare answer Id keeps whatever
        // value it had.
        if (!L.rExtrai(1, QStringLiteral("inutNFe")).isEmpty())
            Id = L.rAtributo(QStringLiteral("Id"), QString());
        // The && evaluates the infInut extract only when retInutNFe is absent, so a found
        // retInutNFe is what the fields below are read from.
        if (L.rExtrai(1, QStringLiteral("retInutNFe")).isEmpty() && L.rExtrai(1, QStringLiteral("infInut")).isEmpty())
            return false;

        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), QString());
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));
        ano = LerInteiro(L, QStringLiteral("ano"));
        CNPJ = LerTexto(L, QStringLiteral("CNPJ"));
        Modelo = LerInteiro(L, QStringLiteral("mod"));
        Serie = LerInteiro(L, QStringLiteral("serie"));
        nNFIni = LerInteiro(L, QStringLiteral("nNFIni"));
        nNFFin = LerInteiro(L, QStringLiteral("nNFFin"));
        dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        nProt = LerTexto(L, QStringLiteral("nProt"));

        // In a stored request the justification is the request's own.
        if (!L.rExtrai(1, QStringLiteral("infInut")).isEmpty())
            xJust = LerTexto(L, QStringLiteral("xJust"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
