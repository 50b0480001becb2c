/*
 * Implements the conversions that need a body: state code to acronym, event type to code text or
 * name, docZip schema name to TSchemaDFe, and a registry of event-code parsers per document kind.
 * The registry is one function-local static guarded by a shared mutex. Registration takes the
 * exclusive lock and keeps the first parser under each upper-cased name. Lookup takes the shared
 * lock only to copy the parser pointer out.
 */
#include "tessalConversao.h"

#include "Exception.h"
#include "KerboUtilTexto.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

// Only a to z are raised, so registration and lookup build the same key; accented letters stay as
// they are.
QString MaiusculasAscii(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - 32));
    return r;
}

// Filled at start-up, read by any thread afterwards; the lock also keeps a late
// registration from moving the entries under a reader.
struct TRegistroTpEvento {
    std::shared_mutex Trava;
    std::vector<TStrToTpEventoDFe> Itens;
};

TRegistroTpEvento& Registro()
{
    static TRegistroTpEvento registro;
    return registro;
}

// The docZip schema name as a TSchemaDFe value name: the part before the first
// "_", with "sch" in front unless it already begins (case-sensitively) with it.
QString NomeSchemaDFe(const QString& s)
{
    // For "resNFe_v1.01.xsd", p is 6 and nome becomes "resNFe", then "schresNFe".
    const qsizetype p = s.indexOf(u'_');
    QString nome = p >= 0 ? s.left(p) : s;
    if (!nome.startsWith(u"sch"))
        nome.prepend(u"sch");
    return nome;
}

}  // namespace

QString CodigoUFParaSigla(int codigo)
{
    for (const auto& uf : tessalConversao::TabelaUF)
        if (uf.Codigo == codigo)
            return tessalConversao::TextoConstante(uf.Sigla);
    return QString();
}

QString TpEventoParaTexto(TtessalTpEvento tpEvento)
{
    // Indexing by ordinal works only while TabelaTpEvento keeps one row per value in declaration
    // order.
    return EnumeradoParaTextoPorIndice(tpEvento, tessalConversao::TabelaTpEvento);
}

QString TpEventoParaNome(TtessalTpEvento tpEvento)
{
    return EnumeradoParaTexto(tpEvento, tessalConversao::TabelaTpEvento, &tessalConversao::TTpEventoLinha::Nome);
}

bool TentarTextoParaSchemaDFe(const QString& s, TSchemaDFe& schema)
{
    bool ok = false;
    const TSchemaDFe r = TextoParaEnumerado(ok, NomeSchemaDFe(s), tessalConversao::TabelaSchemaDFe);
    if (ok)
        schema = r;
    return ok;
}

TSchemaDFe TextoParaSchemaDFe(const QString& s)
{
    // This starting value is never returned, because a failed reading throws instead.
    TSchemaDFe r = schresNFe;
    if (!TentarTextoParaSchemaDFe(s, r))
        throw Exception(TextoParaNativo(
            QStringLiteral("\"%1\" não é um valor TSchemaDFe válido.").arg(NomeSchemaDFe(s))));
    return r;
}

void RegistrarTpEventoDFe(TStrToTpEvento parser, const QString& nomeDFe)
{
    // A null parser is dropped, so lookup never calls through null.
    if (!parser)
        return;
    const QString nome = MaiusculasAscii(nomeDFe);
    TRegistroTpEvento& reg = Registro();
    std::unique_lock trava(reg.Trava);
    // A repeated name leaves the first parser in place and returns without signalling.
    for (const TStrToTpEventoDFe& item : reg.Itens)
        if (item.NomeDFe == nome)
            return;
    reg.Itens.push_back({parser, nome});
}

TtessalTpEvento TextoParaTpEventoDFe(bool& ok, const QString& s, const QString& nomeDFe)
{
    const QString nome = MaiusculasAscii(nomeDFe);
    TStrToTpEvento parser = nullptr;
    {
        TRegistroTpEvento& reg = Registro();
        std::shared_lock trava(reg.Trava);
        for (const TStrToTpEventoDFe& item : reg.Itens)
            if (item.NomeDFe == nome)
                parser = item.StrToTpEventoMethod;
    }
    if (!parser) {
        ok = false;
        return teNaoMapeado;
    }
    // The parser runs after the shared lock is released, so it may itself register without
    // deadlocking.
    return parser(ok, s);
}
