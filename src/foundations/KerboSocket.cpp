/*
 * Sends HTTP requests through libcurl and follows redirects under its own rules. TKerboHTTPClient
 * makes exactly one request per call on a reused easy handle and never follows a redirect itself.
 * TKerboHTTP wraps it: it loops over redirect answers, refuses a step down from HTTPS to HTTP, and
 * drops credential headers when the origin changes. It then decodes the final body into lines and
 * throws EKerboHTTPError unless the last status is 200. The default CA file and the busy hook are
 * process-wide settings behind one mutex, and libcurl's global init runs when the first client is
 * constructed.
 */
#include "KerboSocket.h"

#include "Ansi.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace {

const QString CRLF = QStringLiteral("\r\n");
// Counts follow-ups after the first request, so one call makes at most 12 requests before the last
// redirect answer is taken as final.
const int MaxRedirecionamentos = 11;

// One mutex guards both the default CA file and the busy hook; function-local statics are built on
// first use, so no static initialisation order applies.
std::mutex& SettingsGuard()
{
    static std::mutex m;
    return m;
}

QString& CAPadrao()
{
    static QString path;
    return path;
}

std::function<void(bool)>& IndicadorOcupado()
{
    static std::function<void(bool)> hook;
    return hook;
}

// The busy indicator stays on for the whole request, also when it raises.
struct Ocupado {
    // The hook is copied under the lock, so the same function gets both the true and the false
    // call even if another thread replaces the hook mid-request.
    std::function<void(bool)> hook;
    Ocupado()
    {
        std::lock_guard<std::mutex> lock(SettingsGuard());
        hook = IndicadorOcupado();
        if (hook)
            hook(true);
    }
    ~Ocupado()
    {
        if (hook)
            hook(false);
    }
};

void EnsureCurlGlobal()
{
    // Static initialisation makes this run once, even across threads. If it fails, curl_easy_init
    // can return null, and HTTPMethod then reports CURLE_FAILED_INIT.
    static const bool once = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)once;
}

struct Transfer {
    QByteArray body;
    THttpHeader headers;
    QString reason;
};

// libcurl aborts the transfer when fewer bytes than it handed over are reported, so every chunk is
// appended and its full size returned.
size_t WriteBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<Transfer*>(target)->body.append(data, qsizetype(size * count));
    return size * count;
}

// Every status line starts a new header block (proxy CONNECT, 100 Continue):
// only the final answer's headers remain.
size_t WriteHeader(char* data, size_t size, size_t count, void* target)
{
    auto* t = static_cast<Transfer*>(target);
    // trimmed() removes the CR LF; the blank line that ends a header block becomes empty and is
    // skipped below.
    const QString line = QString::fromLatin1(data, qsizetype(size * count)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        t->headers.clear();
        const QStringList parts = line.split(QLatin1Char(' '));
        // The reason is everything after the code: "HTTP/1.1 404 Not Found" gives "Not Found",
        // while "HTTP/2 200" has only two parts and gives an empty reason.
        t->reason = parts.size() > 2 ? QStringList(parts.mid(2)).join(QLatin1Char(' ')) : QString();
    } else if (!line.isEmpty()) {
        t->headers.append(line);
    }
    return size * count;
}

// System trust plus the extra authorities, handed to libcurl as one bundle: a bundle given in
// memory replaces the default file, so the default goes in too.
QByteArray CadeiaConfianca(const QByteArray& AExtra)
{
    QByteArray pem;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo) {
        const TArquivoLido sistema =
            LerArquivoComum(QFile::decodeName(info->cainfo), kMaiorArquivoCertificados);
        // When the system bundle is missing, unreadable or larger than the limit, only the extra
        // authorities go to libcurl.
        if (sistema.Lido() && sistema.Tamanho <= kMaiorArquivoCertificados)
            pem = sistema.Dados + '\n';
    }
    return pem + AExtra;
}

// Scheme, host and port as libcurl reads them; false when the URL does not parse.
struct Origem {
    QString scheme, host, port;
    bool operator==(const Origem& o) const
    {
        return scheme.compare(o.scheme, Qt::CaseInsensitive) == 0 && host.compare(o.host, Qt::CaseInsensitive) == 0
               && port == o.port;
    }
};

QString UrlPart(CURLU* h, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    // A part the URL lacks, such as a port with no default, comes back empty.
    if (curl_url_get(h, part, &value, flags) != CURLUE_OK)
        return QString();
    const QString s = QString::fromUtf8(value);
    curl_free(value);
    return s;
}

bool LerOrigem(const QString& url, Origem& origem)
{
    CURLU* h = curl_url();
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes libcurl cannot fetch still be parsed, so a
    // redirect to one is judged by its origin rather than failing here.
    const bool ok = curl_url_set(h, CURLUPART_URL, url.toUtf8().constData(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    if (ok) {
        origem.scheme = UrlPart(h, CURLUPART_SCHEME);
        origem.host = UrlPart(h, CURLUPART_HOST);
        origem.port = UrlPart(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    }
    curl_url_cleanup(h);
    return ok;
}

bool ComecaComEsquema(const QString& s)
{
    for (const char* esquema : {"http://", "https://", "ftp://"})
        if (s.startsWith(QLatin1String(esquema), Qt::CaseInsensitive))
            return true;
    return false;
}

// The next URL of a redirect. A location with a scheme stands as it is; one
// that begins with "www." (that case) is a host without scheme and keeps the
// current one; anything else is a reference resolved against the current URL
// the way RFC 3986 does it ("/x" against the origin, "x" against the path,
// "//h/x" against the scheme).
bool ResolverLocation(const QString& atual, const QString& location, QString& nova)
{
    if (ComecaComEsquema(location)) {
        nova = location;
        return true;
    }
    Origem o;
    if (location.startsWith(QLatin1String("www.")) && LerOrigem(atual, o)) {
        nova = o.scheme + QStringLiteral("://") + location;
        return true;
    }
    CURLU* h = curl_url();
    // Setting the location on a handle that already holds the current URL makes libcurl resolve it
    // as a relative reference; CURLU_URLENCODE escapes spaces and other bytes that are not
    // allowed.
    bool ok = curl_url_set(h, CURLUPART_URL, atual.toUtf8().constData(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
              && curl_url_set(h, CURLUPART_URL, location.toUtf8().constData(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME)
                     == CURLUE_OK;
    if (ok) {
        nova = UrlPart(h, CURLUPART_URL);
        ok = !nova.isEmpty();
    }
    curl_url_cleanup(h);
    return ok;
}

bool EhRedirecionamento(int status)
{
    // 300 and 304 are not followed: they end the loop and, not being 200, raise.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool EhCredencial(const QString& linha)
{
    // The header name is the text before the first colon, compared without case.
    const QString nome = linha.section(QLatin1Char(':'), 0, 0).trimmed();
    for (const char* c : {"Authorization", "Cookie", "Proxy-Authorization"})
        if (nome.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Lines as a string list takes them: CR, LF or CR LF end a line; a final
// break adds no empty line.
QStringList DividirLinhas(const QString& texto)
{
    QStringList linhas;
    qsizetype inicio = 0;
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = texto.at(i);
        if (c == u'\r' || c == u'\n') {
            linhas.append(texto.mid(inicio, i - inicio));
            // "a\r\nb\n" gives ["a","b"], while "a\n\nb" keeps the empty middle line:
            // ["a","","b"].
            if (c == u'\r' && i + 1 < n && texto.at(i + 1) == u'\n')
                ++i;
            inicio = i + 1;
        }
    }
    if (inicio < n)
        linhas.append(texto.mid(inicio));
    return linhas;
}

QString Ambiente(const char* nome)
{
    // An unset variable gives an empty string.
    return QString::fromLocal8Bit(qgetenv(nome)).trimmed();
}

}  // namespace

// ---------------------------------------------------------------------------
// TKerboHTTPClient

TKerboHTTPClient::TKerboHTTPClient()
{
    // Global init must come before the first easy handle is created.
    EnsureCurlGlobal();
    FCurl = curl_easy_init();
    // Clear also sets the default MimeType used for request bodies.
    Clear();
}

TKerboHTTPClient::~TKerboHTTPClient()
{
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

void TKerboHTTPClient::Clear()
{
    Headers.clear();
    Document.clear();
    MimeType = QStringLiteral("text/html");
}

bool TKerboHTTPClient::HTTPMethod(const QString& AMethod, const QString& AURL)
{
    CURL* c = static_cast<CURL*>(FCurl);
    // Reached when curl_easy_init failed in the constructor.
    if (!c) {
        ResultCode = 0;
        LastError = CURLE_FAILED_INIT;
        LastErrorDesc = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    // Every option below is set anew on each call, because the reset wipes the previous request's
    // options.
    curl_easy_reset(c);  // settings only: open connections stay for reuse

    // The extra authorities are read here and libcurl gets their bytes: a FIFO or a device
    // named there is refused at once, never waited on; so is a file without a PEM certificate,
    // which libcurl would skip, failing on the server's certificate without naming the file.
    QByteArray cadeia;
    if (!ArquivoCA.isEmpty()) {
        // On failure nothing is sent, and the answer fields are cleared so no earlier response is
        // mistaken for this one.
        TArquivoLido extra = LerArquivoCA(ArquivoCA, QStringLiteral("ArquivoCA"));
        if (!extra.Lido()) {
            ResultCode = 0;
            ResultString.clear();
            Headers.clear();
            Document.clear();
            LastError = CURLE_SSL_CACERT_BADFILE;
            LastErrorDesc = extra.Motivo;
            return false;
        }
        cadeia = CadeiaConfianca(extra.Dados);
    }

    Transfer t;
    char erro[CURL_ERROR_SIZE] = {};
    const QByteArray url = AURL.toUtf8();
    const QByteArray metodo = AMethod.toUtf8();
    // libcurl does not copy CURLOPT_POSTFIELDS data, so this local must outlive curl_easy_perform.
    const QByteArray corpo = Document;

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Only http and https may be fetched, including any URL a redirect leads to.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects come back as answers so TKerboHTTP can apply its own checks to each step.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Avoids signals for DNS timeouts, which matters when requests run on threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl writes a specific message here on failure; it is preferred over the generic text in
    // LastErrorDesc.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

    if (metodo == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (metodo == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        // Any method other than GET and HEAD sends Document as its body, even an empty one (size
        // 0). POST uses libcurl's POST as is, and other verbs replace the verb name.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(corpo.size()));
        if (metodo != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.constData());
    }

    curl_slist* lista = nullptr;
    bool temContentType = false;
    for (const QString& linha : std::as_const(Headers)) {
        if (linha.trimmed().isEmpty())
            continue;
        // A Content-Type line the caller already put in Headers takes precedence over MimeType.
        temContentType = temContentType || linha.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive);
        lista = curl_slist_append(lista, linha.toUtf8().constData());
    }
    if (!corpo.isEmpty() && !temContentType && !MimeType.isEmpty())
        lista = curl_slist_append(lista, ("Content-Type: " + MimeType).toUtf8().constData());
    // An empty "Expect:" removes the header libcurl would add for larger bodies.
    lista = curl_slist_append(lista, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista);
    const QByteArray agente = UserAgent.toUtf8();
    if (!agente.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agente.constData());

    // Timeout is in milliseconds and there is no total time limit. With Timeout 2500, connecting
    // may take 2.5 s, and a transfer below 1 byte/s for 3 s is aborted.
    if (Timeout > 0) {
        // Each operation as a whole: connecting, and any stretch without data.
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(Timeout));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((Timeout + 999) / 1000));
    }

    const QByteArray proxy = ProxyHost.trimmed().toUtf8();
    const QByteArray proxyUser = ProxyUser.toUtf8(), proxyPass = ProxyPass.toUtf8();
    const QByteArray bypass = ProxyBypass.toUtf8();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());  // "" = direct, environment ignored
    if (!proxy.isEmpty()) {
        bool portaOk = false;
        // A port that is not a number is not set, which leaves libcurl's default or a port written
        // in the host.
        const long porta = ProxyPort.trimmed().toLong(&portaOk);
        if (portaOk)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, porta);
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPass.constData());
        }
        if (!bypass.isEmpty())
            curl_easy_setopt(c, CURLOPT_NOPROXY, bypass.constData());
    }

    // Verification of peer and host stays at libcurl's defaults (on).
    if (TLSMinimo == TKerboTLSMinimo::TLS12)
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!ArquivoCA.isEmpty()) {
        // CURL_BLOB_COPY makes libcurl keep its own copy, so the local bundle may be freed after
        // this call.
        curl_blob blob{cadeia.data(), size_t(cadeia.size()), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        // A timeout of 0 turns off libcurl's CA cache, so each request builds its trust store from
        // this bundle.
        curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }

    const CURLcode rc = curl_easy_perform(c);
    // The header list must live until perform returns, and is freed right after.
    curl_slist_free_all(lista);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    ResultCode = int(status);
    // Status 0 means no answer arrived, for example on a failed connect, so no reason is kept.
    ResultString = status ? t.reason : QString();
    // The request headers and body are replaced by the answer's, so callers read the response from
    // the same fields.
    Headers = t.headers;
    Document = t.body;
    LastError = int(rc);
    LastErrorDesc = rc == CURLE_OK ? QString() : QString::fromUtf8(erro[0] ? erro : curl_easy_strerror(rc));
    return rc == CURLE_OK;
}

// ---------------------------------------------------------------------------
// TKerboHTTP

TKerboHTTP::TKerboHTTP() : fHTTPSend(std::make_unique<TKerboHTTPClient>())
{
    // The default CA file is copied at construction; changing it later affects only objects
    // created afterwards.
    fHTTPSend->ArquivoCA = ArquivoCAPadrao();
}

TKerboHTTP::~TKerboHTTP() = default;

void TKerboHTTP::HTTPGet(const QString& AURL)
{
    // GET starts from empty headers and body. HTTPPost(AURL) and HTTPPut do not clear, so they
    // send whatever the caller placed in Headers and Document.
    fHTTPSend->Clear();
    HTTPMethod(QStringLiteral("GET"), AURL);
}

void TKerboHTTP::HTTPPost(const QString& AURL)
{
    HTTPMethod(QStringLiteral("POST"), AURL);
}

void TKerboHTTP::HTTPPost(const QString& AURL, const QByteArray& APostData)
{
    fHTTPSend->Clear();
    fHTTPSend->Document = APostData;
    HTTPPost(AURL);
}

void TKerboHTTP::HTTPPut(const QString& AURL)
{
    HTTPMethod(QStringLiteral("PUT"), AURL);
}

void TKerboHTTP::HTTPMethod(const QString& Method, const QString& AURL)
{
    // The busy indicator covers the whole call, redirects included, and is switched off also when
    // the call throws.
    Ocupado ocupado;
    fRespHTTP.clear();
    fURL = AURL;
    fHTTPSend->Headers.append(QStringLiteral("Accept-Charset: utf-8;q=*;q=0.7"));
    // The hook runs before the first request and is given the URL about to be fetched.
    if (fOnAntesAbrirHTTP)
        fOnAntesAbrirHTTP(fURL);
    if (FTimeOut > 0)
        fHTTPSend->Timeout = FTimeOut;

    // What goes out again after a redirect.
    THttpHeader cabecalhos = fHTTPSend->Headers;
    const QByteArray corpo = fHTTPSend->Document;
    const QString tipo = fHTTPSend->MimeType;

    fHTTPSend->HTTPMethod(Method, fURL);

    QString recusa;
    for (int n = 0; n < MaxRedirecionamentos && EhRedirecionamento(fHTTPSend->ResultCode); ++n) {
        // Only the first Location header is used, cut at any ';' and trimmed.
        const QString location = GetHeaderValue(QStringLiteral("Location:")).section(QLatin1Char(';'), 0, 0).trimmed();
        QString nova;
        if (location.isEmpty() || !ResolverLocation(fURL, location, nova)) {
            recusa = QStringLiteral("Endereço de redirecionamento inválido: ") + location;
            break;
        }
        Origem de, para;
        if (!LerOrigem(fURL, de) || !LerOrigem(nova, para)) {
            recusa = QStringLiteral("Endereço de redirecionamento inválido: ") + nova;
            break;
        }
        // Never from an encrypted connection down to a plain one.
        if (de.scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && para.scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            recusa = QStringLiteral("Redirecionamento de HTTPS para HTTP recusado: ") + nova;
            break;
        }
        // Credentials belong to the origin they were written for.
        if (!(de == para))
            cabecalhos.removeIf(EhCredencial);
        fURL = nova;

        const int status = fHTTPSend->ResultCode;
        QString metodo = Method;
        // 303 always becomes GET, and 301 or 302 turn only a POST into GET; a PUT answered with
        // 302 stays a PUT with its body.
        if (status == 303 || ((status == 301 || status == 302) && Method == QLatin1String("POST")))
            metodo = QStringLiteral("GET");
        fHTTPSend->Clear();
        fHTTPSend->Headers = cabecalhos;
        // A method that stays the same keeps its body (307 and 308 require it).
        if (metodo == Method && metodo != QLatin1String("GET") && metodo != QLatin1String("HEAD")) {
            fHTTPSend->Document = corpo;
            fHTTPSend->MimeType = tipo;
        }
        fHTTPSend->HTTPMethod(metodo, fURL);
    }

    // Only 200 counts as success; 201, 204 or a redirect left after the limit all raise below.
    const bool ok = fHTTPSend->ResultCode == 200;
    const QByteArray bytes = fHTTPSend->Document;

    // FIsUTF8 forces UTF-8. Otherwise the Content-Type charset decides, then an XHTML declaration,
    // then a charset="utf-8" inside the HTML head.
    bool utf8 = FIsUTF8;
    if (!utf8) {
        const QString ct = GetHeaderValue(QStringLiteral("Content-Type:")).toLower();
        utf8 = ct.contains(QLatin1String("utf-8"));
        if (!utf8 && ct.contains(QLatin1String("xhtml+xml")))
            utf8 = DeclaraUTF8(Ansi::Decode(bytes));
        if (!utf8 && ct.contains(QLatin1String("html")))
            utf8 = TextoEntreMarcadores(Ansi::Decode(bytes).toLower(), QStringLiteral("<head>"), QStringLiteral("</head>"))
                       .contains(QLatin1String("charset=\"utf-8\""));
    }
    // With FParseText, XML entities in the body are translated while decoding.
    const QString texto = FParseText ? TraduzirEntidadesXml(bytes, true, utf8) : DecodificarAnsiOuUTF8(bytes, utf8);
    // The lines are stored before any exception, so the body of a failed answer can still be read.
    fRespHTTP = DividirLinhas(texto);

    if (!ok) {
        // When a redirect was refused, the socket error is shown as 0 and the refusal text
        // replaces libcurl's description.
        const int erro = recusa.isEmpty() ? fHTTPSend->LastError : 0;
        const QString descricao = recusa.isEmpty() ? fHTTPSend->LastErrorDesc : recusa;
        throw EKerboHTTPError(QStringLiteral("Erro HTTP: ") + QString::number(fHTTPSend->ResultCode) + u' '
                              + fHTTPSend->ResultString + CRLF + QStringLiteral("Socket Error: ") + QString::number(erro)
                              + u' ' + descricao + CRLF + QStringLiteral("URL: ") + AURL + CRLF + CRLF
                              + QStringLiteral("Resposta HTTP:") + CRLF
                              + Ansi::Decode(QuebrarEmLinhas(Ansi::Encode(texto), 80, 20)));
    }
}

QString TKerboHTTP::GetHeaderValue(const QString& AValue) const
{
    // After a request these are the answer's headers, since HTTPMethod replaces the client's
    // Headers.
    const THttpHeader& linhas = fHTTPSend->Headers;
    // The name as the system writes it first; then, since received names may
    // come in any letter case (HTTP/2 sends them in lower case), ignoring case.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QString& linha : linhas) {
            if (!linha.startsWith(AValue, cs))
                continue;
            const QString resto = Trim(linha.mid(AValue.size()));
            // A matching line with an empty value is skipped, and the search goes on to the next
            // line.
            if (!resto.isEmpty())
                return resto;
        }
    }
    return QString();
}

QString TKerboHTTP::AjustaParam(const QString& AParam)
{
    const QString aparado = Trim(AParam);
    if (aparado.isEmpty())
        return QString();
    static const QByteArray reservados = "\"#%&+/:;<=>?@[\\]^`{|}";
    // The text is converted to ANSI bytes and each byte is encoded alone; for example "a b/c"
    // becomes "a%20b%2Fc".
    const QByteArray bytes = Ansi::Encode(TextoViaAnsi(aparado));
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // Control bytes, space, DEL and every byte above it, and the reserved characters are
        // escaped as %XX in upper-case hex.
        if (b <= 0x20 || b >= 0x7F || reservados.contains(ch))
            out += u'%' + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(ch);
    }
    return out;
}

void TKerboHTTP::LerConfiguracoesProxy()
{
    // Lower case first; an upper-case HTTP_PROXY can be planted by a web server
    // from a request header, so it is never read.
    QString proxy;
    // The first non-empty variable in this order wins.
    for (const char* nome : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        proxy = Ambiente(nome);
        if (!proxy.isEmpty())
            break;
    }
    QString host, porta, usuario, senha, bypass;
    if (!proxy.isEmpty()) {
        bypass = Ambiente("no_proxy");
        if (bypass.isEmpty())
            bypass = Ambiente("NO_PROXY");
        QString esquema;
        const qsizetype sep = proxy.indexOf(QLatin1String("://"));
        if (sep >= 0) {
            // The scheme is kept with its "://" so it can be put back in front of the host below.
            esquema = proxy.left(sep + 3);
            proxy = proxy.mid(sep + 3);
        }
        // Any path after the host is dropped.
        proxy = proxy.section(QLatin1Char('/'), 0, 0);
        // The last '@' separates the credentials, so a password may contain '@': "u:p@ss@h:3128"
        // gives user "u", password "p@ss" and host "h:3128".
        const qsizetype arroba = proxy.lastIndexOf(QLatin1Char('@'));
        if (arroba >= 0) {
            const QString credenciais = proxy.left(arroba);
            proxy = proxy.mid(arroba + 1);
            const qsizetype doisPontos = credenciais.indexOf(QLatin1Char(':'));
            usuario = QUrl::fromPercentEncoding(credenciais.left(doisPontos < 0 ? credenciais.size() : doisPontos).toUtf8());
            if (doisPontos >= 0)
                senha = QUrl::fromPercentEncoding(credenciais.mid(doisPontos + 1).toUtf8());
        }
        // A bracketed IPv6 address holds colons of its own.
        qsizetype inicioPorta = proxy.indexOf(QLatin1Char(':'));
        if (proxy.startsWith(QLatin1Char('['))) {
            const qsizetype fim = proxy.indexOf(QLatin1Char(']'));
            // "[::1]:8080" gives host "[::1]" and port "8080", while "[::1]" alone has no port and
            // is taken whole as the host.
            inicioPorta = fim >= 0 && proxy.mid(fim + 1).startsWith(QLatin1Char(':')) ? fim + 1 : -1;
        }
        host = inicioPorta > 0 ? proxy.left(inicioPorta) : proxy;
        porta = inicioPorta > 0 ? proxy.mid(inicioPorta + 1) : QString();
        // Plain HTTP is the proxy's default; another kind (socks5://) must stay named.
        if (!esquema.isEmpty() && esquema.compare(QLatin1String("http://"), Qt::CaseInsensitive) != 0)
            host = esquema + host;
    }
    // Without any proxy variable, every field is cleared and requests go direct.
    SetProxyHost(host);
    SetProxyPort(porta);
    SetProxyUser(usuario);
    SetProxyPass(senha);
    fHTTPSend->ProxyBypass = bypass;
}

void TKerboHTTP::DefinirArquivoCAPadrao(const QString& AArquivo)
{
    std::lock_guard<std::mutex> lock(SettingsGuard());
    CAPadrao() = AArquivo;
}

QString TKerboHTTP::ArquivoCAPadrao()
{
    std::lock_guard<std::mutex> lock(SettingsGuard());
    return CAPadrao();
}

void TKerboHTTP::DefinirIndicadorOcupado(std::function<void(bool)> AHook)
{
    std::lock_guard<std::mutex> lock(SettingsGuard());
    IndicadorOcupado() = std::move(AHook);
}
