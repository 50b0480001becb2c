/*
 * Parses the answer to a situation query held in Leitor.Arquivo: the header fields of
 * retConsSitNFe, then the protocol, the older-layout cancellation and the registered events. Each
 * of these parts is read only when the status or the presence of its element calls for it. The
 * fields of each part are read right after its element is extracted, so shared tag names such as
 * cStat or tpAmb take the value found in that element.
 */
#include "tessalRetConsSitNFe.h"

#include <algorithm>

using namespace tessalMensagens;

bool TRetConsSitNFe::LerXml()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        if (L.rExtrai(1, QStringLiteral("retConsSitNFe")).isEmpty())
            return false;

        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("retConsSitNFe"));
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        nRec = LerTexto(L, QStringLiteral("nRec"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));
        dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
        chNfe = LerTexto(L, QStringLiteral("chNFe"));

        // Only for these statuses is protNFe looked for. For any other status, protNFe and
        // XMLprotNFe keep whatever they held before this read.
        static const int comProtocolo[] = {100, 101, 104, 110, 150, 151, 155, 301, 302, 303};
        if (std::find(std::begin(comProtocolo), std::end(comProtocolo), cStat) != std::end(comProtocolo)) {
            const QString prot = L.rExtrai(2, QStringLiteral("protNFe"));
            if (!prot.isEmpty()) {
                XMLprotNFe = prot;
                if (!L.rExtrai(3, QStringLiteral("infProt")).isEmpty()) {
                    protNFe.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
                    protNFe.verAplic = LerTexto(L, QStringLiteral("verAplic"));
                    protNFe.chNFe = LerTexto(L, QStringLiteral("chNFe"));
                    protNFe.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
                    protNFe.nProt = LerTexto(L, QStringLiteral("nProt"));
                    protNFe.digVal = LerTexto(L, QStringLiteral("digVal"));
                    protNFe.cStat = LerInteiro(L, QStringLiteral("cStat"));
                    protNFe.xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
                    protNFe.cMsg = LerInteiro(L, QStringLiteral("cMsg"));
                    protNFe.xMsg = LerTexto(L, QStringLiteral("xMsg"));
                }
            }
        }

        // This is zeroed first so that cStat shows whether this answer had an infCanc, which is
        // read only for statuses 101, 151 and 155. When infCanc is absent, the other fields keep
        // their earlier values.
        retCancNFe.cStat = 0;
        if ((cStat == 101 || cStat == 151 || cStat == 155) && !L.rExtrai(2, QStringLiteral("infCanc")).isEmpty()) {
            retCancNFe.tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
            retCancNFe.verAplic = LerTexto(L, QStringLiteral("verAplic"));
            retCancNFe.cStat = LerInteiro(L, QStringLiteral("cStat"));
            retCancNFe.xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
            retCancNFe.cUF = LerInteiro(L, QStringLiteral("cUF"));
            retCancNFe.chNFE = LerTexto(L, QStringLiteral("chNFe"));
            retCancNFe.dhRecbto = LerDataHora(L, QStringLiteral("dhRecbto"));
            retCancNFe.nProt = LerTexto(L, QStringLiteral("nProt"));
        }

        // Each procEventoNFe element, the n-th in turn until none is found, goes to the
        // TRetEventoNFe of a new entry, which reads it through its own LerXml. That result is not
        // checked, so an event that cannot be read still leaves an entry.
        procEventoNFe.Clear();
        for (int n = 1;; ++n) {
            const QString evento = L.rExtrai(2, QStringLiteral("procEventoNFe"), QString(), n);
            if (evento.isEmpty())
                break;
            TRetEventoNFe& r = procEventoNFe.New()->RetEventoNFe;
            r.Leitor.Arquivo = evento;
            r.XML = evento;
            r.LerXml();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
