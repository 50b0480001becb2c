#include "KerboUtilXml.h"

#include "Ansi.h"
#include "KerboUtilTexto.h"

#include <QStringView>

#include <iterator>

namespace {

struct TEntidadeXml {
    const char* Nome;  // from "&" through ";"
    char16_t Caractere;
};

// The entities the tax authority's answers use; the common ones first, since each "&" tries
// the table in this order.
constexpr TEntidadeXml kEntidades[] = {
    {"&amp;", u'&'},     {"&lt;", u'<'},      {"&gt;", u'>'},      {"&quot;", u'"'},    {"&#39;", u'\''},
    {"&aacute;", u'á'},  {"&Aacute;", u'Á'},  {"&acirc;", u'â'},   {"&Acirc;", u'Â'},   {"&atilde;", u'ã'},
    {"&Atilde;", u'Ã'},  {"&agrave;", u'à'},  {"&Agrave;", u'À'},  {"&eacute;", u'é'},  {"&Eacute;", u'É'},
    {"&ecirc;", u'ê'},   {"&Ecirc;", u'Ê'},   {"&iacute;", u'í'},  {"&Iacute;", u'Í'},  {"&oacute;", u'ó'},
    {"&Oacute;", u'Ó'},  {"&otilde;", u'õ'},  {"&Otilde;", u'Õ'},  {"&ocirc;", u'ô'},   {"&Ocirc;", u'Ô'},
    {"&uacute;", u'ú'},  {"&Uacute;", u'Ú'},  {"&uuml;", u'ü'},    {"&Uuml;", u'Ü'},    {"&ccedil;", u'ç'},
    {"&Ccedil;", u'Ç'},  {"&apos;", u'\''},
};

// The accented letters of the table: neither the markup escapes before them nor "&apos;".
constexpr qsizetype kPrimeiraLetra = 5;
constexpr qsizetype kFimLetras = qsizetype(std::size(kEntidades)) - 1;

// Length of the table entity starting at `inicio` (which holds "&"), 0 when none matches;
// only the rows de..ate - 1 are tried.
qsizetype EntidadeEm(QStringView s, qsizetype inicio, char16_t& caractere, qsizetype de = 0,
                     qsizetype ate = qsizetype(std::size(kEntidades)))
{
    for (qsizetype k = de; k < ate; ++k) {
        const TEntidadeXml& e = kEntidades[k];
        qsizetype j = 1;  // the "&" already matched
        while (e.Nome[j] != '\0' && inicio + j < s.size() && s.at(inicio + j).unicode() == char16_t(e.Nome[j]))
            ++j;
        if (e.Nome[j] == '\0') {
            caractere = e.Caractere;
            return j;
        }
    }
    return 0;
}

// One pass: what a replacement produced is never read again, so "&amp;lt;" stays "&lt;".
QString DecodificarEntidades(const QString& texto, qsizetype de = 0, qsizetype ate = qsizetype(std::size(kEntidades)))
{
    qsizetype amp = texto.indexOf(u'&');
    if (amp < 0)
        return texto;
    const QStringView s(texto);
    QString out;
    out.reserve(texto.size());
    qsizetype copiado = 0;
    while (amp >= 0) {
        char16_t c = 0;
        const qsizetype tamanho = EntidadeEm(s, amp, c, de, ate);
        if (tamanho > 0) {
            out += s.mid(copiado, amp - copiado);
            out += QChar(c);
            copiado = amp + tamanho;
            amp = texto.indexOf(u'&', copiado);
        } else {
            amp = texto.indexOf(u'&', amp + 1);
        }
    }
    out += s.mid(copiado);
    return out;
}

// Escapes of the five special characters; null for any other character.
const char16_t* EscapeDe(char16_t c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    default:
        return nullptr;
    }
}

qsizetype TamanhoEscape(const char16_t* e)
{
    qsizetype n = 0;
    while (e[n])
        ++n;
    return n;
}

// Sized first, then written in place: whole documents go through here.
QString CodificarEntidades(const QString& texto)
{
    qsizetype extra = 0;
    for (const QChar c : texto)
        if (const char16_t* e = EscapeDe(c.unicode()))
            extra += TamanhoEscape(e) - 1;
    if (extra == 0)
        return texto;
    QString out(texto.size() + extra, Qt::Uninitialized);
    QChar* d = out.data();
    for (const QChar c : texto) {
        if (const char16_t* e = EscapeDe(c.unicode())) {
            while (*e)
                *d++ = QChar(*e++);
        } else {
            *d++ = c;
        }
    }
    return out;
}

// The next tag of the byte string from the 0-based index: [inicio, fim] of "<...>", or false.
bool ProximaTag(const QByteArray& texto, qsizetype de, qsizetype& inicio, qsizetype& fim)
{
    const qsizetype abre = texto.indexOf('<', de);
    if (abre < 0)
        return false;
    fim = texto.indexOf('>', abre);
    if (fim < 0)
        return false;
    inicio = texto.lastIndexOf('<', fim);
    return true;
}

bool SoAscii(const QString& s)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    char16_t todos = 0;
    for (qsizetype i = 0, n = s.size(); i < n; ++i)
        todos |= p[i];
    return todos < 0x80;
}

QString MaiusculasAscii(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    return r;
}

}  // namespace

QString DeclaracaoXmlUTF8()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

QString TraduzirEntidadesXml(const QByteArray& texto, bool decodificar, bool ehUTF8)
{
    if (decodificar)
        return DecodificarEntidades(DecodificarAnsiOuUTF8(texto, ehUTF8));
    return CodificarEntidades(DecodificarAnsi(texto));
}

QString DecodificarLetrasNomeadas(const QString& texto)
{
    return DecodificarEntidades(texto, kPrimeiraLetra, kFimLetras);
}

QString ExtrairTagXml(const QString& xml, const QString& tag, bool incluirTags, bool buscarPrefixo)
{
    QString resultado;
    bool achou = false;
    const qsizetype abre = xml.indexOf(u'<' + tag, 0, Qt::CaseInsensitive);
    if (abre >= 0) {
        const qsizetype barra = xml.indexOf(u'/' + tag + (incluirTags ? QString() : QStringLiteral(">")), 0,
                                            Qt::CaseInsensitive);
        if (incluirTags) {
            achou = true;  // a missing closing tag leaves the result empty, without a prefix search
            if (barra >= 0 && barra + tag.size() + 1 > abre)
                resultado = xml.mid(abre, barra + tag.size() + 2 - abre);
        } else if (barra >= 0) {
            achou = true;
            const qsizetype fecha = xml.indexOf(u'>', abre);
            const qsizetype inicio = fecha + 1;
            const qsizetype fim = barra - 1;  // the "<" of the closing tag
            if (fecha >= 0 && fim > inicio)
                resultado = xml.mid(inicio, fim - inicio);
        }
    }
    if (!achou && buscarPrefixo) {
        const qsizetype dois = xml.indexOf(u':' + tag);
        if (dois > 0) {
            const qsizetype menor = xml.lastIndexOf(u'<', dois);
            if (menor >= 0) {
                const QString prefixo = xml.mid(menor + 1, dois - menor - 1);
                resultado = ExtrairTagXml(xml, prefixo + u':' + tag, incluirTags, false);
            }
        }
    }
    return resultado;
}

QString ExtrairTagXmlDaLista(const QStringList& tags, const QString& xml, bool incluirTags, bool buscarPrefixo)
{
    for (const QString& tag : tags) {
        const QString r = Trim(ExtrairTagXml(xml, tag, incluirTags, buscarPrefixo));
        if (!r.isEmpty())
            return r;
    }
    return QString();
}

QString ConteudoEntreTags(const QString& texto, const QString& tag, bool ignorarCaixa)
{
    const QString base = ignorarCaixa ? MaiusculasAscii(texto) : texto;
    const QString nome = ignorarCaixa ? MaiusculasAscii(tag) : tag;
    const QString abertura = u'<' + nome + u'>';
    const qsizetype abre = base.indexOf(abertura);
    if (abre < 0)
        return QString();
    const qsizetype inicio = abre + abertura.size();
    const qsizetype fecha = base.indexOf(QStringLiteral("</") + nome + u'>', inicio);
    return texto.mid(inicio, fecha < 0 ? -1 : fecha - inicio);
}

QString TextoEntreMarcadores(const QString& texto, const QString& marcadorInicio, const QString& marcadorFim,
                             bool incluirMarcadores)
{
    if (marcadorInicio.isEmpty() || marcadorFim.isEmpty())
        return QString();
    const qsizetype p = texto.indexOf(marcadorInicio);
    if (p < 0)
        return QString();
    if (incluirMarcadores) {
        const qsizetype q = texto.indexOf(marcadorFim, p);
        return q < 0 ? QString() : texto.mid(p, q + marcadorFim.size() - p);
    }
    const qsizetype inicio = p + marcadorInicio.size();
    const qsizetype q = texto.indexOf(marcadorFim, inicio);
    return q < 0 ? QString() : texto.mid(inicio, q - inicio);
}

QString RemoverTags(const QString& texto)
{
    const QByteArray bytes = Ansi::Encode(texto);
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype cursor = 0, inicio = 0, fim = 0;
    // Deleting a tag and searching again from its position is the same as going on after it.
    while (ProximaTag(bytes, cursor, inicio, fim)) {
        out.append(bytes.constData() + cursor, inicio - cursor);
        cursor = fim + 1;
    }
    out.append(bytes.constData() + cursor, bytes.size() - cursor);
    return Ansi::Decode(out);
}

QByteArray LocalizarProximaTag(const QByteArray& texto, qsizetype inicio, qsizetype& posicao)
{
    qsizetype de = 0, fim = 0;
    if (!ProximaTag(texto, std::max<qsizetype>(inicio, 1) - 1, de, fim)) {
        posicao = 0;
        return QByteArray();
    }
    posicao = de + 1;
    return texto.mid(de, fim - de + 1).toLower();
}

bool DeclaraUTF8(const QString& xml)
{
    const QString inicio = xml.left(50).toLower();
    const qsizetype p = inicio.indexOf(QLatin1StringView("encoding"));
    return p >= 0 && inicio.indexOf(QLatin1StringView("utf-8"), p + 8) >= 0;
}

QString RecodificarXmlUTF8(const QString& xml)
{
    if (DeclaraUTF8(xml))
        return xml;
    // ASCII is written alike in both forms: a whole document is not converted twice for nothing.
    if (SoAscii(xml))
        return DeclaracaoXmlUTF8() + xml;
    return DeclaracaoXmlUTF8() + DecodificarAnsi(CodificarUTF8(xml));
}

QString XmlUTF8ParaTexto(const QString& xml)
{
    if (!DeclaraUTF8(xml))
        return xml;
    return RemoverCabecalhoXml(DecodificarUTF8(Ansi::Encode(xml)));
}

qsizetype FimCabecalhoXml(QStringView texto, qsizetype* inicio)
{
    qsizetype i = texto.startsWith(QChar(0xFEFF)) ? 1 : 0;
    while (i < texto.size() && (texto[i] == u' ' || texto[i] == u'\t' || texto[i] == u'\n' || texto[i] == u'\r'))
        ++i;
    // "<?xml-stylesheet" and "<?XML" are instructions, not the declaration.
    const QStringView resto = texto.mid(i);
    if (!resto.startsWith(u"<?xml") || resto.size() < 6 ||
        !(resto[5] == u' ' || resto[5] == u'\t' || resto[5] == u'\n' || resto[5] == u'\r' || resto[5] == u'?'))
        return 0;
    const qsizetype fecha = resto.indexOf(u"?>", 5);
    if (fecha < 0)
        return 0;
    if (inicio)
        *inicio = i;
    return i + fecha + 2;
}

QString ExtrairCabecalhoXml(const QString& texto)
{
    qsizetype inicio = 0;
    const qsizetype fim = FimCabecalhoXml(texto, &inicio);
    return fim > 0 ? texto.mid(inicio, fim - inicio) : QString();
}

QString RemoverCabecalhoXml(QString texto)
{
    qsizetype inicio = 0;
    const qsizetype fim = FimCabecalhoXml(texto, &inicio);
    // In place when the caller hands over its text: no second copy of a whole document.
    return fim > 0 ? texto.remove(inicio, fim - inicio) : texto;
}

QString IncluirCabecalhoXml(const QString& texto, const QString& declaracao)
{
    if (declaracao.startsWith(QLatin1StringView("<?")) && declaracao.endsWith(QLatin1StringView("?>")) &&
        ExtrairCabecalhoXml(texto).isEmpty())
        return declaracao + texto;
    return texto;
}
