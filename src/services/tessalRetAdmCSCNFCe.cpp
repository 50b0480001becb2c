/*
 * Reads the CSC administration answer from Leitor.Arquivo after replacing it with its safe form,
 * filling the header fields and adding one dadosCsc item per dadosCsc group.
 */
#include "tessalRetAdmCSCNFCe.h"

using namespace tessalMensagens;

bool TRetAdmCSCNFCe::LerXml()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        L.Grupo = L.Arquivo;
        if (L.rExtrai(1, QStringLiteral("retAdmCscNFCe")).isEmpty())
            return false;
        bool ok = false;
        versao = L.rAtributo(QStringLiteral("versao"), QStringLiteral("retAdmCscNFCe"));
        tpAmb = TextoParaTipoAmbiente(ok, LerTexto(L, QStringLiteral("tpAmb")));
        indOP = TextoParaIndOperacao(ok, LerTexto(L, QStringLiteral("indOp")));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        int n = 1;
        for (; !L.rExtrai(2, QStringLiteral("dadosCsc"), QString(), n).isEmpty(); ++n) {
            TRetdadosCscCollectionItem* d = dadosCsc.New();
            d->idCsc = LerInteiro(L, QStringLiteral("idCsc"));
            d->codigoCsc = LerTexto(L, QStringLiteral("codigoCsc"));
        }
        // With no dadosCsc group, one item with idCsc 0 is still added, so the list is never empty
        // after a successful read.
        if (n == 1)
            dadosCsc.New();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
