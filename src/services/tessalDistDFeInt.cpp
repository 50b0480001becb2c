/*
 * Builds the distDFeInt query, optionally inside an outer group, asking for exactly one of three
 * things: a single NSU, a single document key, or the documents after ultNSU. Unlike the other
 * request builders shown, GerarXML clears Gerador's output first, so each call writes a fresh
 * message. Values that fail their check are still written, and an alert is added next to them, so
 * the result is false while the output shows what would have been sent.
 */
#include "tessalDistDFeInt.h"

#include "DateTime.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"

TDistDFeInt::TDistDFeInt(const QString& AVersao, const QString& ANameSpace, const QString& AtagGrupoMsg,
                         const QString& AtagconsChDFe, const QString& AtagchDFe, bool AGerarcUFAutor)
    : FVersao(AVersao),
      FNameSpace(ANameSpace),
      FtagGrupoMsg(AtagGrupoMsg),
      FtagconsChDFe(AtagconsChDFe),
      FtagchDFe(AtagchDFe),
      FGerarcUFAutor(AGerarcUFAutor)
{
}

// Trims, then accepts at most 15 digits, padding them with leading zeros to 15: "123" becomes
// "000000000000123". An empty text becomes fifteen zeros and counts as valid. Anything else comes
// back trimmed and unpadded, with false.
bool TDistDFeInt::FormatarNSU(const QString& ANSU, QString& AResultado)
{
    const QString nsu = Trim(ANSU);
    bool digitos = nsu.size() <= 15;
    for (const QChar c : nsu)
        digitos = digitos && c >= u'0' && c <= u'9';
    if (!digitos) {
        AResultado = nsu;
        return false;
    }
    AResultado = QString(15 - nsu.size(), u'0') + nsu;
    return true;
}

bool TDistDFeInt::GerarXML()
{
    TGerador& G = Gerador;
    G.ArquivoFormatoXML.clear();

    // An empty FtagGrupoMsg writes no outer group, and the matching close at the end is skipped
    // the same way.
    if (!FtagGrupoMsg.isEmpty())
        G.wGrupo(FtagGrupoMsg);
    G.wGrupo(QStringLiteral("distDFeInt ") + FNameSpace + QStringLiteral(" versao=\"") + FVersao + u'"');
    G.wCampo(tcStr, QStringLiteral("A03"), QStringLiteral("tpAmb"), 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
             QStringLiteral("Identificação do Ambiente"));
    // cUFAutor is written only when the constructor asked for it.
    if (FGerarcUFAutor)
        G.wCampo(tcInt, QStringLiteral("A04"), QStringLiteral("cUFAutor"), 2, 2, 0, cUFAutor,
                 QStringLiteral("Sigla da UF"));
    G.wCampoCNPJCPF(QStringLiteral("A05"), QStringLiteral("A06"), CNPJCPF, true, true);

    auto campoNSU = [&](const QString& id, const QString& tag, const QString& descricao, const QString& valor) {
        QString texto;
        const bool valido = FormatarNSU(valor, texto);
        G.wCampo(tcStr, id, tag, 1, 15, 1, texto, descricao);
        if (!valido)
            G.wAlerta(id, tag, descricao, QStringLiteral("Conteúdo inválido"));
    };

    // NSU wins over Chave. With both empty, the distNSU branch asks for everything after ultNSU,
    // so an empty ultNSU requests from fifteen zeros.
    if (!NSU.isEmpty()) {
        G.wGrupo(QStringLiteral("consNSU"));
        campoNSU(QStringLiteral("A10"), QStringLiteral("NSU"), QStringLiteral("NSU específico"), NSU);
        G.wGrupo(QStringLiteral("/consNSU"));
    } else if (!Chave.isEmpty()) {
        G.wGrupo(FtagconsChDFe);
        G.wCampo(tcStr, QStringLiteral("A12"), FtagchDFe, 44, 44, 1, Chave, QStringLiteral("Chave do DFe"));
        // A key that ConferirChaveAcesso rejects is still written, and the alert makes GerarXML
        // return false.
        if (!ConferirChaveAcesso(Chave))
            G.wAlerta(QStringLiteral("A12"), FtagchDFe, QStringLiteral("Chave do DFe"),
                      QStringLiteral("Chave do DFe inválida"));
        G.wGrupo(u'/' + FtagconsChDFe);
    } else {
        G.wGrupo(QStringLiteral("distNSU"));
        campoNSU(QStringLiteral("A08"), QStringLiteral("ultNSU"), QStringLiteral("Último NSU recebido pela Empresa"),
                 ultNSU);
        G.wGrupo(QStringLiteral("/distNSU"));
    }

    G.wGrupo(QStringLiteral("/distDFeInt"));
    if (!FtagGrupoMsg.isEmpty())
        G.wGrupo(u'/' + FtagGrupoMsg);
    return G.ListaDeAlertas.isEmpty();
}

QString TDistDFeInt::ObterNomeArquivo() const
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Now()) + QStringLiteral("-con-dist-dfe.xml");
}
