#include "KerboUtilXml.h"

#include "Ansi.h"
#include "KerboUtilTexto.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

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

bool BrancoXml(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

QString SemBrancosXmlNasPontas(QStringView texto)
{
    qsizetype i = 0, f = texto.size();
    while (i < f && BrancoXml(texto[i]))
        ++i;
    while (f > i && BrancoXml(texto[f - 1]))
        --f;
    return texto.mid(i, f - i).toString();
}

namespace {

// The declaration in the n units of what `em` gives (each a char16_t; a byte as itself),
// searched from `de`, past the mark.
template <typename F>
void LerDeclaracao(F em, qsizetype n, qsizetype de, TInicioXml& r)
{
    qsizetype i = de;
    while (i < n && BrancoXml(em(i)))
        ++i;
    static constexpr char16_t kAbre[] = u"<?xml";
    for (qsizetype k = 0; k < 5; ++k)
        if (i + k >= n || em(i + k) != kAbre[k])
            return;
    if (i + 5 >= n || !(BrancoXml(em(i + 5)) || em(i + 5) == u'?'))
        return;
    qsizetype fecha = -1;
    for (qsizetype k = i + 5; k + 1 < n; ++k)
        if (em(k) == u'?' && em(k + 1) == u'>') {
            fecha = k;
            break;
        }
    if (fecha < 0)
        return;
    r.Inicio = i;
    r.Fim = fecha + 2;
    // The pseudo-attributes in order; the first one not written name="value" ends the reading
    // (the parser refuses such a declaration, naming why).
    qsizetype k = i + 5;
    for (;;) {
        while (k < fecha && BrancoXml(em(k)))
            ++k;
        QString nome;
        while (k < fecha && !BrancoXml(em(k)) && em(k) != u'=')
            nome += QChar(em(k++));
        while (k < fecha && BrancoXml(em(k)))
            ++k;
        if (nome.isEmpty() || k >= fecha || em(k) != u'=')
            return;
        ++k;
        while (k < fecha && BrancoXml(em(k)))
            ++k;
        if (k >= fecha || (em(k) != u'"' && em(k) != u'\''))
            return;
        const char16_t aspas = em(k++);
        QString valor;
        while (k < fecha && em(k) != aspas)
            valor += QChar(em(k++));
        if (k >= fecha)
            return;
        ++k;
        // The parser refuses "ENCODING"; what it names is still how the bytes were written.
        if (nome.compare(QLatin1StringView("encoding"), Qt::CaseInsensitive) == 0) {
            r.Codificacao = valor.toLower();
            return;
        }
    }
}

}  // namespace

namespace {

// The byte order mark the bytes start with, and its length; the longer marks first, since
// UTF-32LE's starts with UTF-16LE's.
TInicioXml::TMarca MarcaDosBytes(QByteArrayView bytes, qsizetype& tamanho)
{
    const struct {
        const char* bytes;
        qsizetype tamanho;
        TInicioXml::TMarca marca;
    } marcas[] = {
        {"\xFF\xFE\x00\x00", 4, TInicioXml::MarcaUTF32LE}, {"\x00\x00\xFE\xFF", 4, TInicioXml::MarcaUTF32BE},
        {"\xEF\xBB\xBF", 3, TInicioXml::MarcaUTF8},        {"\xFF\xFE", 2, TInicioXml::MarcaUTF16LE},
        {"\xFE\xFF", 2, TInicioXml::MarcaUTF16BE},
    };
    for (const auto& m : marcas)
        if (bytes.startsWith(QByteArrayView(m.bytes, m.tamanho))) {
            tamanho = m.tamanho;
            return m.marca;
        }
    tamanho = 0;
    return TInicioXml::SemMarca;
}

// A name as the XML recommendation writes one (EncName): a letter, then letters, digits,
// ".", "_" and "-". Anything else a converter might still take ("" for the locale's, "//" options).
bool NomeDeCodificacao(const QString& nome)
{
    const auto letra = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (nome.isEmpty() || !letra(nome.front()))
        return false;
    return std::all_of(nome.cbegin(), nome.cend(), [&](QChar c) {
        return letra(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    });
}

bool NomeDeUTF8(const QString& nome)
{
    return nome == QLatin1StringView("utf-8") || nome == QLatin1StringView("utf8");
}

// Why the bytes are not in the encoding of that name, from the 0-based position where its
// converter stopped; quem says who named the encoding.
QString MotivoNaoEsta(QByteArrayView bytes, qsizetype posicao, bool noMeio, const QString& nome, const QString& quem)
{
    if (noMeio || posicao >= bytes.size())
        return QStringLiteral("o texto termina no meio de um caractere de %1, a codificação que %2 diz")
            .arg(nome.left(40), quem);
    return QStringLiteral("o texto não está em %1, a codificação que %2 diz (byte 0x%3 na posição %4)")
        .arg(nome.left(40), quem)
        .arg(uchar(bytes[posicao]), 2, 16, QLatin1Char('0'))
        .arg(posicao + 1);
}

// Empty for no name or one written as the XML recommendation writes one.
QString MotivoNomeInvalido(const QString& nome)
{
    if (nome.isEmpty() || NomeDeCodificacao(nome))
        return QString();
    return QStringLiteral("a declaração XML traz um nome de codificação inválido (\"%1\")").arg(nome.left(40));
}

QString MotivoNomeDesconhecido(const QString& nome)
{
    return QStringLiteral("a codificação \"%1\" declarada no XML não é conhecida").arg(nome.left(40));
}

// The bytes read by iconv as the encoding of that name, into texto; false with the reason in
// motivo. quem says who named the encoding, for the reason's words.
bool ConverterComIconv(QByteArrayView bytes, const QString& nome, const QString& quem, QString& texto,
                       QString& motivo)
{
    iconv_t cd = iconv_open("UTF-8", nome.toLatin1().constData());
    if (cd == iconv_t(-1)) {
        motivo = MotivoNomeDesconhecido(nome);
        return false;
    }
    QByteArray saida(bytes.size() * 2 + 16, Qt::Uninitialized);
    char* entrada = const_cast<char*>(bytes.data());
    size_t restaEntrada = size_t(bytes.size());
    qsizetype usado = 0;
    bool ok = true;
    for (;;) {
        char* escrita = saida.data() + usado;
        size_t restaSaida = size_t(saida.size() - usado);
        // Once the input is consumed, the call without input ends a shift state.
        const bool fecho = restaEntrada == 0;
        const size_t n = fecho ? iconv(cd, nullptr, nullptr, &escrita, &restaSaida)
                               : iconv(cd, &entrada, &restaEntrada, &escrita, &restaSaida);
        const int erro = errno;
        usado = saida.size() - qsizetype(restaSaida);
        if (n != size_t(-1)) {
            if (fecho)
                break;
            continue;
        }
        if (erro == E2BIG) {
            saida.resize(saida.size() * 2);
            continue;
        }
        motivo = MotivoNaoEsta(bytes, bytes.size() - qsizetype(restaEntrada), erro == EINVAL, nome, quem);
        ok = false;
        break;
    }
    iconv_close(cd);
    if (ok)
        texto = QString::fromUtf8(saida.constData(), usado);
    return ok;
}

// The converter libxml2 reads a declared name with, as the parser of the check and of any
// standard verifier here switches to it: its own ones first, then iconv's, then ICU's (which
// knows "latin-1", say). While it lives, what libxml2 reports on this thread is counted here
// instead of printed on standard error: a conversion that fails is known by its report, as
// the call that meets it may still return what it wrote before.
class TConversorLibxml2 {
public:
    explicit TConversorLibxml2(const QString& nome)
    {
        // Its tables are set up once, before any thread looks a name up in them.
        static std::once_flag iniciado;
        std::call_once(iniciado, [] { xmlInitParser(); });
        FAnterior = xmlStructuredError;
        FContextoAnterior = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(this, Receber);
        FConversor = xmlFindCharEncodingHandler(nome.toLatin1().constData());
    }
    ~TConversorLibxml2()
    {
        if (FConversor)
            xmlCharEncCloseFunc(FConversor);
        xmlSetStructuredErrorFunc(FContextoAnterior, FAnterior);
    }
    TConversorLibxml2(const TConversorLibxml2&) = delete;
    TConversorLibxml2& operator=(const TConversorLibxml2&) = delete;

    // One that reads: libxml2's "HTML" only writes.
    bool Conhecido() const
    {
        if (!FConversor)
            return false;
        bool le = FConversor->input != nullptr;
#ifdef LIBXML_ICONV_ENABLED
        le = le || FConversor->iconv_in != nullptr;
#endif
#ifdef LIBXML_ICU_ENABLED
        le = le || FConversor->uconv_in != nullptr;
#endif
        return le;
    }

    // The bytes as UTF-8 into utf8; false with the 0-based position of the first byte that is
    // not a whole character of the encoding.
    bool Converter(QByteArrayView bytes, QByteArray& utf8, qsizetype& posicao)
    {
        const std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> entrada(xmlBufferCreate(), xmlBufferFree);
        const std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> saida(xmlBufferCreate(), xmlBufferFree);
        if (!entrada || !saida || bytes.size() > std::numeric_limits<int>::max() / 4 ||
            xmlBufferAdd(entrada.get(), reinterpret_cast<const xmlChar*>(bytes.data()), int(bytes.size())) != 0)
            throw std::bad_alloc();
        qsizetype lidos = 0;
        while (xmlBufferLength(entrada.get()) > 0) {
            const int antes = xmlBufferLength(entrada.get());
            FFalhas = 0;
            const int r = xmlCharEncInFunc(FConversor, saida.get(), entrada.get());
            const int consumidos = antes - xmlBufferLength(entrada.get());
            // Nothing taken is a byte it cannot start a character with, or one cut at the end.
            if (r == -2 || FFalhas > 0 || consumidos == 0) {
                // ICU's converters take in the sequence they refuse; the others stop before it.
                posicao = lidos + consumidos - (consumidos > 0 && TomaORecusado() ? 1 : 0);
                return false;
            }
            lidos += consumidos;
        }
        utf8 = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(saida.get())), xmlBufferLength(saida.get()));
        return true;
    }

private:
    static void Receber(void* contexto, xmlErrorPtr erro)
    {
        if (erro && erro->domain == XML_FROM_I18N && erro->code == XML_I18N_CONV_FAILED)
            ++static_cast<TConversorLibxml2*>(contexto)->FFalhas;
    }
    bool TomaORecusado() const
    {
#ifdef LIBXML_ICU_ENABLED
        return FConversor->uconv_in != nullptr;
#else
        return false;
#endif
    }

    xmlStructuredErrorFunc FAnterior = nullptr;
    void* FContextoAnterior = nullptr;
    xmlCharEncodingHandlerPtr FConversor = nullptr;
    int FFalhas = 0;
};

// The bytes read by libxml2's converter of that name into texto, as the verifier reads them;
// false with the reason in motivo.
bool ConverterComLibxml2(QByteArrayView bytes, const QString& nome, const QString& quem, QString& texto,
                         QString& motivo)
{
    TConversorLibxml2 conversor(nome);
    if (!conversor.Conhecido()) {
        motivo = MotivoNomeDesconhecido(nome);
        return false;
    }
    QByteArray utf8;
    qsizetype posicao = 0;
    if (!conversor.Converter(bytes, utf8, posicao)) {
        motivo = MotivoNaoEsta(bytes, posicao, false, nome, quem);
        return false;
    }
    // A converter that hands on what no character is (half a surrogate pair) reads no text.
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    texto = decodificador.decode(utf8);
    if (decodificador.hasError()) {
        texto.clear();
        motivo = QStringLiteral("o texto não está em %1, a codificação que %2 diz").arg(nome.left(40), quem);
        return false;
    }
    return true;
}

// Under a byte order mark a declaration may name only the mark's own encoding: libxml2 reads
// the text by the declaration, the mark by the mark, and two readings of one text must not
// differ. The mark's encoding is what libxml2's parser takes for it without a converter (its
// "UTF-8", its "UTF-16"), or a name whose converter reads a sample written in it as the same
// characters. Empty when the declaration names none or the mark's; else the reason.
QString DeclaracaoContraAMarca(TInicioXml::TMarca marca, const QString& nome)
{
    if (nome.isEmpty() || !NomeDeCodificacao(nome))
        return MotivoNomeInvalido(nome);
    const bool utf8 = marca == TInicioXml::MarcaUTF8;
    if (utf8 ? NomeDeUTF8(nome) : nome == QLatin1StringView("utf-16") || nome == QLatin1StringView("utf16"))
        return QString();
    TConversorLibxml2 conversor(nome);
    if (!conversor.Conhecido())
        return MotivoNomeDesconhecido(nome);
    const QString amostra = QStringLiteral("<a>ç€\U0001F600</a>");
    QStringEncoder codificador(utf8                                   ? QStringEncoder::Utf8
                               : marca == TInicioXml::MarcaUTF16LE ? QStringEncoder::Utf16LE
                                                                   : QStringEncoder::Utf16BE);
    const QByteArray escrita = codificador.encode(amostra);
    QByteArray lida;
    qsizetype posicao = 0;
    if (conversor.Converter(escrita, lida, posicao) && lida == amostra.toUtf8())
        return QString();
    const char* daMarca = utf8 ? "UTF-8" : marca == TInicioXml::MarcaUTF16LE ? "UTF-16LE" : "UTF-16BE";
    return QStringLiteral("o texto tem a marca de ordem dos bytes (BOM) de %1, mas a sua declaração XML diz \"%2\"")
        .arg(QLatin1StringView(daMarca), nome.left(40));
}

}  // namespace

TInicioXml InicioXml(QStringView texto)
{
    TInicioXml r;
    const bool marca = texto.startsWith(QChar(0xFEFF));
    if (marca)
        r.Marca = TInicioXml::MarcaUTF8;
    LerDeclaracao([&](qsizetype i) { return texto[i].unicode(); }, texto.size(), marca ? 1 : 0, r);
    return r;
}

TInicioXml InicioXml(QByteArrayView bytes)
{
    TInicioXml r;
    qsizetype tamanho = 0;
    const TInicioXml::TMarca marca = MarcaDosBytes(bytes, tamanho);
    if (marca == TInicioXml::MarcaUTF16LE || marca == TInicioXml::MarcaUTF16BE) {
        // The declaration is in the text's own characters.
        QString texto, motivo;
        ConverterComIconv(bytes.sliced(tamanho), QLatin1StringView(marca == TInicioXml::MarcaUTF16LE ? "UTF-16LE" : "UTF-16BE"),
                          QString(), texto, motivo);
        r = InicioXml(QStringView(texto));
    } else if (marca == TInicioXml::SemMarca) {
        r.UTF16SemMarca = bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0');
    }
    r.Marca = marca;
    if (marca == TInicioXml::SemMarca || marca == TInicioXml::MarcaUTF8)
        LerDeclaracao([&](qsizetype i) { return char16_t(static_cast<unsigned char>(bytes[i])); }, bytes.size(),
                      tamanho, r);
    return r;
}

TXmlDecodificado DecodificarXml(QByteArrayView bytes)
{
    TXmlDecodificado r;
    qsizetype tamanho = 0;
    const TInicioXml::TMarca marca = MarcaDosBytes(bytes, tamanho);
    const QByteArrayView resto = bytes.sliced(tamanho);
    const QString daMarca = QStringLiteral("a marca de ordem dos bytes (BOM)");
    const QString daDeclaracao = QStringLiteral("a declaração XML");
    // libxml2, the parser of the check and of any standard verifier here, reads no UTF-32.
    const QString utf32 = QStringLiteral("o texto está em UTF-32, que o analisador XML não lê (grave-o em UTF-8)");
    switch (marca) {
    case TInicioXml::MarcaUTF32LE:
    case TInicioXml::MarcaUTF32BE:
        r.Motivo = utf32;
        return r;
    case TInicioXml::MarcaUTF16LE:
    case TInicioXml::MarcaUTF16BE: {
        const QLatin1StringView nome(marca == TInicioXml::MarcaUTF16LE ? "UTF-16LE" : "UTF-16BE");
        if (!ConverterComIconv(resto, nome, daMarca, r.Texto, r.Motivo))
            return r;
        if (QString motivo = DeclaracaoContraAMarca(marca, InicioXml(QStringView(r.Texto)).Codificacao);
            !motivo.isEmpty()) {
            r.Texto.clear();
            r.Motivo = std::move(motivo);
        }
        return r;
    }
    case TInicioXml::MarcaUTF8:
    case TInicioXml::SemMarca:
        break;
    }
    const TInicioXml inicio = InicioXml(bytes);
    if (inicio.UTF16SemMarca) {
        const bool largo = bytes.size() >= 4 && bytes[1] == '\0' && bytes[2] == '\0' &&
                           (bytes[0] == '\0') != (bytes[3] == '\0');
        r.Motivo = largo ? utf32
                         : QStringLiteral("o texto parece estar em UTF-16 sem a marca de ordem dos bytes (BOM), que o XML "
                                          "exige nessa codificação");
        return r;
    }
    const QString& nome = inicio.Codificacao;
    r.Motivo = marca == TInicioXml::MarcaUTF8 ? DeclaracaoContraAMarca(marca, nome) : MotivoNomeInvalido(nome);
    if (!r.Lido())
        return r;
    // UTF-8 by its mark, or by a declaration saying so or naming no encoding (which means UTF-8):
    // nothing else is read in its place.
    const bool declaracaoSemNome = nome.isEmpty() && inicio.TemDeclaracao();
    if (marca == TInicioXml::MarcaUTF8 || NomeDeUTF8(nome) || declaracaoSemNome) {
        const QString origem = marca == TInicioXml::MarcaUTF8 ? daMarca
                               : declaracaoSemNome             ? QStringLiteral("a declaração XML sem encoding")
                                                               : daDeclaracao;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        r.Texto = utf8.decode(resto);
        if (utf8.hasError()) {
            r.Texto.clear();
            QString ignorado;
            if (ConverterComIconv(resto, QStringLiteral("UTF-8"), origem, ignorado, r.Motivo))
                r.Motivo = QStringLiteral("o texto não está em UTF-8, a codificação que %1 diz").arg(origem);
        }
        return r;
    }
    // With no declaration at all, UTF-8; bytes that are not are the ANSI code page's.
    if (nome.isEmpty()) {
        r.Texto = DecodificarUTF8(bytes.toByteArray());
        return r;
    }
    // Any other name means what it means to libxml2, whose converter of it reads the bytes.
    if (!ConverterComLibxml2(bytes, nome, daDeclaracao, r.Texto, r.Motivo))
        return r;
    // Read so, the text must still open with that declaration: "<?xml" in UTF-16 or EBCDIC
    // bytes is not what such a declaration would be.
    if (InicioXml(QStringView(r.Texto)).Codificacao != nome) {
        r.Texto.clear();
        r.Motivo = QStringLiteral("o texto não está em %1, a codificação que a declaração XML diz").arg(nome.left(40));
    }
    return r;
}

bool DeclaraUTF8(const QString& xml)
{
    return InicioXml(QStringView(xml)).Codificacao == QLatin1StringView("utf-8");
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
    const TInicioXml r = InicioXml(texto);
    if (r.TemDeclaracao() && inicio)
        *inicio = r.Inicio;
    return r.Fim;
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
