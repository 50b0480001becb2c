// The field reader reads through a table of the tags of each text. These tests hold it
// to the plain text-search rules (a straightforward search implementation serves as the
// reference over random documents) and to what a parser sees: no tags inside comments,
// processing instructions or CDATA.

#include "tessalLeitor.h"

#include "KerboUtilTexto.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The cut by plain text search; an element without a closing tag is no element.
QString ExtraiPorBusca(const QString& nivel, const QString& TI, const QString& TF, int item)
{
    // The loop that skips earlier items counts only exact "</TF>" closings, while the closing that
    // ends the cut may also be "</TF:".
    const QString fecha = QStringLiteral("</") + TF + u'>';
    const QString fechaP = QStringLiteral("</") + TF + u':';
    const qsizetype L = TF.size();
    QString S = nivel;
    // Each earlier item is skipped by cutting past its closing tag, and fewer than item-1 closings
    // means there is no such item. For "<r><x>1</x><x>2</r>" and item 2, S becomes "<x>2</r>",
    // which has no closing, so the result is empty.
    for (int i = 1; i < item; ++i) {
        const qsizetype p = S.indexOf(fecha);
        if (p < 0)
            return QString();
        S = S.mid(p + fecha.size());
    }
    auto posFecha = [&](const QString& s) {
        const qsizetype p = s.indexOf(fecha);
        return p >= 0 ? p : s.indexOf(fechaP);
    };
    qsizetype p = posFecha(S);
    if (p < 0)
        return QString();
    // Keeps the text up to one character past the first closing, so an opening is looked for only
    // before that closing. An opening counts when its name is followed by ">", a blank or ":".
    S = S.left(p + L + 4);
    qsizetype abre = S.indexOf(u'<' + TI + u'>');
    if (abre < 0)
        abre = S.indexOf(u'<' + TI + u' ');
    if (abre < 0)
        abre = S.indexOf(u'<' + TI + u':');
    if (abre < 0)
        return QString();
    S = S.mid(abre);
    p = posFecha(S);
    // L + 3 spans "</", the name and the ">" or ":", so a "</x:" closing ends the cut at its
    // colon.
    return TrimRight(S.left(p + L + 3));
}

// b and c are 1-based positions, with 0 for a tag not found. Positions found in the upper-cased
// copy index the original text, which holds while upper-casing keeps the length, as it does for
// the ASCII pieces used here.
QString CampoPorBusca(const QString& grupo, const QString& TAG, const QString& parada)
{
    const QString G = grupo.toUpper();
    const QString T = TAG.toUpper();
    const QString abre = u'<' + T + u'>';
    const QString fecha = QStringLiteral("</") + T + u'>';
    const qsizetype b = G.indexOf(abre) + 1;
    qsizetype c;
    // With a stop element, c is where the stop opens, or the field's own opening when the stop is
    // absent; without one, c is the closing tag. Either way, c < b means the stop or closing comes
    // before the opening, or is missing, and the field reads empty.
    if (!parada.isEmpty()) {
        c = G.indexOf(u'<' + parada.toUpper() + u'>') + 1;
        if (c == 0)
            c = b;
    } else {
        c = G.indexOf(fecha) + 1;
    }
    if (c < b)
        return QString();
    // Without an exact "<T>" opening, as with attributes, content starts after the last ">" before
    // c. For "<vBC moeda=\"BRL\">10.50</vBC>", c falls on "</VBC>" and content starts after the
    // attribute's ">", giving "10.50".
    const qsizetype inicio = b > 0 ? b - 1 + abre.size() : (c > 1 ? G.lastIndexOf(u'>', c - 2) + 1 : 0);
    const qsizetype fim = G.indexOf(fecha);
    return fim >= inicio ? Trim(grupo.mid(inicio, fim - inicio)) : QString();
}

QString DocumentoAleatorio(QRandomGenerator& g)
{
    // The pieces include near-miss tags: an unclosed "<a ", an attribute, upper case, prefixed
    // names, a self-closing tag and a closing with a blank.
    static const char* const pecas[] = {"<a>", "</a>", "<a ", "<a x='1'>", "<b>", "</b>", "<A>", "</A>", "x", " ",
                                        ">",   "<a:c>", "</a:c>", "<ab>", "</ab>", "\n", "<a/>", "</a >", "<b:a>"};
    QString t;
    // The upper bound of bounded is exclusive, so each document has 1 to 39 pieces.
    const int n = g.bounded(1, 40);
    for (int i = 0; i < n; ++i)
        t += QLatin1String(pecas[g.bounded(int(std::size(pecas)))]);
    return t;
}

}  // namespace

TEST(tessalLeitorTabela, CortesECamposComoABuscaDeTexto)
{
    // A fixed seed makes any failing document reproducible, and SCOPED_TRACE prints it.
    QRandomGenerator g(20261212);
    const QStringList nomes{"a", "b", "A", "ab"};
    for (int rodada = 0; rodada < 600; ++rodada) {
        const QString doc = DocumentoAleatorio(g);
        SCOPED_TRACE(doc.toStdString());
        TLeitor l;
        l.Arquivo = doc;
        for (const QString& ti : nomes) {
            // Each name is also paired with "a" as a different closing name.
            for (const QString& tf : {ti, QStringLiteral("a")}) {
                for (int item = 1; item <= 4; ++item) {
                    const QString esperado = ExtraiPorBusca(doc, ti, tf, item);
                    ASSERT_EQ(l.rExtrai(1, ti, tf, item), esperado) << ti.toStdString() << "/" << tf.toStdString()
                                                                     << " item " << item;
                    if (esperado.isEmpty())
                        continue;
                    // One level down, inside the cut.
                    ASSERT_EQ(l.rExtrai(2, QStringLiteral("a")), ExtraiPorBusca(esperado, "a", "a", 1));
                    // The level-2 cut replaced Grupo with its own result, so the level-1 cut is
                    // set back before fields are read. tcEsp returns the content without entity
                    // decoding, as the plain search does.
                    l.Grupo = esperado;
                    for (const QString& campo : nomes)
                        for (const QString& parada : {QString(), QStringLiteral("b")})
                            ASSERT_EQ(l.rCampo(tcEsp, campo, parada).toString(), CampoPorBusca(esperado, campo, parada))
                                << campo.toStdString() << " antes de " << parada.toStdString();
                }
            }
        }
        // The whole document as the group, as the readers set it.
        l.Grupo = l.Arquivo;
        for (const QString& campo : nomes)
            ASSERT_EQ(l.rCampo(tcEsp, campo).toString(), CampoPorBusca(doc, campo, QString()));
    }
}

TEST(tessalLeitorTabela, ComentariosEInstrucoesNaoSaoLidos)
{
    TLeitor l;
    l.Arquivo = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"<a>falso</a>\">]>"
        "<r><!-- <a Id=\"falso\">falso</a> --><?pi <a>falso</a>?>"
        "<a Id=\"real\">re<!-- x -->al</a><c><![CDATA[<b>texto</b>]]></c><b>fora</b></r>");
    // Documento drops the prolog, the DOCTYPE, comments and processing instructions, including one
    // inside an element's text, while CDATA is kept verbatim.
    EXPECT_EQ(l.Documento(), QStringLiteral("<r><a Id=\"real\">real</a><c><![CDATA[<b>texto</b>]]></c><b>fora</b></r>"));
    EXPECT_EQ(l.rExtrai(1, "a"), QStringLiteral("<a Id=\"real\">real</a>"));
    EXPECT_EQ(l.rAtributo("Id", "a"), QStringLiteral("real"));
    EXPECT_EQ(l.ContarElementos("a"), 1);
    EXPECT_EQ(l.ContarElementos("b"), 1);  // the one inside CDATA is text

    // A group the caller sets is read the same way.
    l.Grupo = l.Arquivo;
    EXPECT_EQ(l.rCampo(tcStr, "a").toString(), QStringLiteral("real"));
    EXPECT_EQ(l.rAtributo("Id", "a"), QStringLiteral("real"));
    EXPECT_EQ(l.rCampo(tcStr, "c").toString(), QStringLiteral("<b>texto</b>"));
    EXPECT_EQ(l.rCampo(tcStr, "b").toString(), QStringLiteral("fora"));
}

TEST(tessalLeitorTabela, MarcasSemFechamentoNaoViramItens)
{
    TLeitor l;
    // Every "<x>" lacks a closing tag, so no item exists at any position.
    l.Arquivo = QStringLiteral("<r><x><x><x><x></r>");
    EXPECT_TRUE(l.rExtrai(1, "x").isEmpty());
    EXPECT_TRUE(l.rExtrai(1, "x", "", 2).isEmpty());
    l.Arquivo = QStringLiteral("<r><x>1</x><x>2</r>");
    EXPECT_EQ(l.rExtrai(1, "x", "", 1), QStringLiteral("<x>1</x>"));
    EXPECT_TRUE(l.rExtrai(1, "x", "", 2).isEmpty());
}

TEST(tessalLeitorTabela, GrupoRepetidoLidoAteOFim)
{
    // Walking a long repeated group reads every item once and in order.
    QString doc = QStringLiteral("<r>");
    // Every item must be reached by walking the cuts, and each one is read by field right after
    // its cut.
    for (int i = 0; i < 5000; ++i)
        doc += QStringLiteral("<autXML><CNPJ>%1</CNPJ></autXML>").arg(i);
    doc += QStringLiteral("</r>");
    TLeitor l;
    l.Arquivo = doc;
    int k = 1;
    for (; !l.rExtrai(1, "autXML", "", k).isEmpty(); ++k)
        ASSERT_EQ(l.rCampo(tcInt, "CNPJ").toInt(), k - 1);
    // The loop stops at the first empty cut, item 5001, after 5000 reads.
    EXPECT_EQ(k, 5001);
}
