#include "tessalMensagens.h"

#include "KerboUtilXml.h"

#include <QXmlStreamReader>

namespace tessalMensagens {

namespace {

struct TEntidadeAcento {
    QStringView Nome;  // between "&" and ";"
    char16_t Letra;
};

// The accented letters some authorities write as HTML entities; without a DTD they are not
// XML, yet they are plainly letters and never markup.
constexpr TEntidadeAcento EntidadesAcento[] = {
    {u"aacute", u'á'}, {u"Aacute", u'Á'}, {u"acirc", u'â'}, {u"Acirc", u'Â'}, {u"atilde", u'ã'},
    {u"Atilde", u'Ã'}, {u"agrave", u'à'}, {u"Agrave", u'À'}, {u"eacute", u'é'}, {u"Eacute", u'É'},
    {u"ecirc", u'ê'},  {u"Ecirc", u'Ê'},  {u"iacute", u'í'}, {u"Iacute", u'Í'}, {u"oacute", u'ó'},
    {u"Oacute", u'Ó'}, {u"otilde", u'õ'}, {u"Otilde", u'Õ'}, {u"ocirc", u'ô'},  {u"Ocirc", u'Ô'},
    {u"uacute", u'ú'}, {u"Uacute", u'Ú'}, {u"uuml", u'ü'},   {u"Uuml", u'Ü'},   {u"ccedil", u'ç'},
    {u"Ccedil", u'Ç'},
};

// Replaces the entities above; the result keeps every other character where it was, so
// when nothing was replaced positions in it are positions in the input.
QString TrocarEntidadesAcento(const QString& xml, bool& trocou)
{
    trocou = false;
    qsizetype i = xml.indexOf(u'&');
    if (i < 0)
        return xml;
    QString r;
    qsizetype copiado = 0;
    const QStringView v(xml);
    while (i >= 0) {
        const qsizetype fim = xml.indexOf(u';', i + 1);
        if (fim < 0 || fim - i > 8)
            break;
        const QStringView nome = v.mid(i + 1, fim - i - 1);
        for (const TEntidadeAcento& e : EntidadesAcento) {
            if (nome == e.Nome) {
                if (!trocou)
                    r.reserve(xml.size());
                r.append(v.mid(copiado, i - copiado));
                r.append(QChar(e.Letra));
                copiado = fim + 1;
                trocou = true;
                break;
            }
        }
        i = xml.indexOf(u'&', i + 1);
    }
    if (!trocou)
        return xml;
    r.append(v.mid(copiado));
    return r;
}

void EscaparTexto(QString& saida, QStringView texto)
{
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case u'&': saida += QStringLiteral("&amp;"); break;
        case u'<': saida += QStringLiteral("&lt;"); break;
        case u'>': saida += QStringLiteral("&gt;"); break;
        default: saida += c;
        }
    }
}

void EscaparAtributo(QString& saida, QStringView texto)
{
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case u'&': saida += QStringLiteral("&amp;"); break;
        case u'<': saida += QStringLiteral("&lt;"); break;
        case u'>': saida += QStringLiteral("&gt;"); break;
        case u'"': saida += QStringLiteral("&quot;"); break;
        default: saida += c;
        }
    }
}

// Skips a byte-order mark, blanks and the XML declaration; gives where the content starts.
qsizetype InicioDoConteudo(const QString& xml)
{
    if (const qsizetype fim = FimCabecalhoXml(xml))
        return fim;
    qsizetype i = xml.startsWith(QChar(0xFEFF)) ? 1 : 0;
    while (i < xml.size() && xml.at(i).isSpace())
        ++i;
    return i;
}

}  // namespace

TXmlNormalizado NormalizarXml(const QString& xml)
{
    TXmlNormalizado r;
    bool trocou = false;
    const QString fonte = TrocarEntidadesAcento(xml, trocou);
    const qsizetype inicio = InicioDoConteudo(fonte);

    // A wrapper lets a text of several top-level elements through and keeps any DTD out
    // (a DTD inside an element is an error of its own).
    static const QString kAbre = QStringLiteral("<r>");
    static const QString kFecha = QStringLiteral("</r>");
    QString envolvido;
    envolvido.reserve(fonte.size() - inicio + 8);
    envolvido += kAbre;
    envolvido += QStringView(fonte).mid(inicio);
    envolvido += kFecha;

    QXmlStreamReader leitor(envolvido);
    leitor.setNamespaceProcessing(false);

    QString& saida = r.Texto;
    saida.reserve(envolvido.size());
    int profundidade = 0;
    qsizetype fimAnterior = 0;
    bool raizAberta = false;
    while (!leitor.atEnd()) {
        const QXmlStreamReader::TokenType token = leitor.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement:
            ++profundidade;
            if (profundidade == 1)
                break;  // the wrapper
            if (profundidade == 2 && r.Raiz.isEmpty()) {
                r.Raiz = leitor.qualifiedName().toString();
                r.InicioRaiz = fimAnterior - kAbre.size() + inicio;
                raizAberta = true;
            }
            saida += u'<';
            saida += leitor.qualifiedName();
            for (const QXmlStreamNamespaceDeclaration& ns : leitor.namespaceDeclarations()) {
                saida += ns.prefix().isEmpty() ? QStringLiteral(" xmlns") : QStringLiteral(" xmlns:") + ns.prefix().toString();
                saida += QStringLiteral("=\"");
                EscaparAtributo(saida, ns.namespaceUri());
                saida += u'"';
            }
            for (const QXmlStreamAttribute& a : leitor.attributes()) {
                saida += u' ';
                saida += a.qualifiedName();
                saida += QStringLiteral("=\"");
                EscaparAtributo(saida, a.value());
                saida += u'"';
            }
            saida += u'>';
            break;
        case QXmlStreamReader::EndElement:
            if (profundidade >= 2) {
                saida += QStringLiteral("</");
                saida += leitor.qualifiedName();
                saida += u'>';
            }
            if (profundidade == 2 && raizAberta) {
                r.FimRaiz = leitor.characterOffset() - kAbre.size() + inicio;
                raizAberta = false;
            }
            --profundidade;
            break;
        case QXmlStreamReader::Characters:
            if (profundidade >= 2)
                EscaparTexto(saida, leitor.text());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            r.Erro = QStringLiteral("XML com DTD ou entidade não permitida");
            r.Texto.clear();
            return r;
        default:  // comments, processing instructions, the document's start and end
            break;
        }
        fimAnterior = leitor.characterOffset();
    }
    if (leitor.hasError() || r.Raiz.isEmpty()) {
        r.Erro = leitor.hasError()
                     ? QStringLiteral("XML mal formado (linha %1, coluna %2): %3")
                           .arg(leitor.lineNumber())
                           .arg(leitor.columnNumber())
                           .arg(leitor.errorString())
                     : QStringLiteral("XML sem elemento");
        r.Texto.clear();
        r.Raiz.clear();
        r.InicioRaiz = r.FimRaiz = -1;
        return r;
    }
    // Positions only hold in the given text when no entity was replaced in it. After a text
    // token the parser may already stand past the "<" that follows it: step back to it.
    if (!trocou && r.InicioRaiz >= 0 && r.FimRaiz > r.InicioRaiz) {
        const qsizetype abre = fonte.lastIndexOf(u'<', r.InicioRaiz);
        if (abre >= 0 && QStringView(fonte).mid(abre + 1).startsWith(r.Raiz) && fonte.at(r.FimRaiz - 1) == u'>')
            r.InicioRaiz = abre;
        else
            r.InicioRaiz = r.FimRaiz = -1;
    } else {
        r.InicioRaiz = r.FimRaiz = -1;
    }
    r.Valido = true;
    return r;
}

bool AbrirResposta(TLeitor& L)
{
    const TXmlNormalizado doc = NormalizarXml(L.Arquivo);
    if (!doc.Valido)
        return false;
    L.Arquivo = doc.Texto;
    return true;
}

QString TextoSeguro(const QString& xml)
{
    return NormalizarXml(xml).Texto;
}

}  // namespace tessalMensagens
