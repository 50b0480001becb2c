/*
 * Reads the registration query answer into TRetConsCad: the safe form of the text is searched for
 * infCons, whose fields fill the header, and each infCad group inside it becomes one InfCad item.
 * CNPJ and CPF are padded back to full length wherever they are read.
 */
#include "tessalRetConsCad.h"

#include "KerboUtilTexto.h"

using namespace tessalMensagens;

namespace {

// Trimmed; a shorter number gets its leading zeros back.
QString Documento(const QString& texto, int tamanho)
{
    const QString t = Trim(texto);
    // A number written without its leading zeros is padded: "1234" as a CPF of 11 gives
    // "00000001234". An empty, full-length or longer text comes back only trimmed.
    return (!t.isEmpty() && t.size() < tamanho) ? QString(tamanho - t.size(), u'0') + t : t;
}

}  // namespace

bool TRetConsCad::LerXML()
{
    try {
        if (!AbrirResposta(Leitor))
            return false;
        TLeitor& L = Leitor;
        L.Grupo = L.Arquivo;
        // versao is read before the group is narrowed to infCons, from the document as a whole.
        versao = L.rAtributo(QStringLiteral("versao"), QString());
        if (L.rExtrai(1, QStringLiteral("infCons")).isEmpty())
            return false;

        CNPJ = Documento(LerTexto(L, QStringLiteral("CNPJ")), 14);
        CPF = Documento(LerTexto(L, QStringLiteral("CPF")), 11);
        verAplic = LerTexto(L, QStringLiteral("verAplic"));
        cStat = LerInteiro(L, QStringLiteral("cStat"));
        xMotivo = LerTexto(L, QStringLiteral("xMotivo"));
        UF = LerTexto(L, QStringLiteral("UF"));
        IE = LerTexto(L, QStringLiteral("IE"));
        dhCons = LerDataHora(L, QStringLiteral("dhCons"));
        cUF = LerInteiro(L, QStringLiteral("cUF"));

        // An answer without records (a registration not found) gives an empty list, never a
        // blank record that would read as a taxpayer.
        for (int n = 1; !L.rExtrai(2, QStringLiteral("infCad"), QString(), n).isEmpty(); ++n) {
            // Each item's fields are read from its own infCad group, so a record missing a field
            // gets empty text or 0 rather than the header's value.
            TInfCadCollectionItem* c = InfCad.New();
            c->CNPJ = Documento(LerTexto(L, QStringLiteral("CNPJ")), 14);
            c->CPF = Documento(LerTexto(L, QStringLiteral("CPF")), 11);
            c->IE = LerTexto(L, QStringLiteral("IE"));
            c->UF = LerTexto(L, QStringLiteral("UF"));
            c->cSit = LerInteiro(L, QStringLiteral("cSit"));
            c->indCredNFe = LerInteiro(L, QStringLiteral("indCredNFe"));
            c->indCredCTe = LerInteiro(L, QStringLiteral("indCredCTe"));
            c->xNome = LerTexto(L, QStringLiteral("xNome"));
            c->xFant = LerTexto(L, QStringLiteral("xFant"));
            c->xRegApur = LerTexto(L, QStringLiteral("xRegApur"));
            c->CNAE = LerInteiro(L, QStringLiteral("CNAE"));
            c->dIniAtiv = LerData(L, QStringLiteral("dIniAtiv"));
            c->dUltSit = LerData(L, QStringLiteral("dUltSit"));
            c->dBaixa = LerData(L, QStringLiteral("dBaixa"));
            c->IEUnica = LerTexto(L, QStringLiteral("IEUnica"));
            c->IEAtual = LerTexto(L, QStringLiteral("IEAtual"));
            c->xLgr = LerTexto(L, QStringLiteral("xLgr"));
            c->nro = LerTexto(L, QStringLiteral("nro"));
            c->xCpl = LerTexto(L, QStringLiteral("xCpl"));
            c->xBairro = LerTexto(L, QStringLiteral("xBairro"));
            c->cMun = LerInteiro(L, QStringLiteral("cMun"));
            c->xMun = LerTexto(L, QStringLiteral("xMun"));
            // CEP is read as a number, so leading zeros of the postal code are not kept.
            c->CEP = LerInteiro(L, QStringLiteral("CEP"));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
