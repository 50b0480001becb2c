/*
 * Runs an HTTP request the way the platform's engine would, on one libcurl easy handle owned by
 * TKerboWinReqResp. Execute calls the virtual steps in a fixed order: session, time-out and SSL
 * once, then for each address connection, request, certificate, security flags, proxy user,
 * headers, send, receive and read. It loops while AjustarRedirecionamento rewrites the URL. The
 * Curl* methods behind the steps record failures in FUltimoErro as platform error numbers, and
 * Falha turns these into exceptions worded by GetWinInetError. The static callbacks in
 * TKerboWinReqRespCurl fill the buffered body and header lines, watch FAbortado, and set up TLS on
 * the object passed as their user pointer.
 */
#include "KerboWinReqRespClass.h"

#include "Ansi.h"
#include "DateTime.h"
#include "KerboFalhaTransporte.h"
#include "KerboUtil.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cmath>

namespace {

// curl_global_init must run before any easy handle is made and is not thread-safe, so
// std::call_once runs it a single time across all threads and instances.
void IniciarCurl()
{
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The platform's error numbers of the failures a user meets, and their texts.
enum : int {
    kErroInterno = 12004,
    kUrlInvalida = 12005,
    kProtocoloDesconhecido = 12006,
    // Shares the class constant, so the libcurl time-out maps to the same number that kTextos
    // words as "TimeOut de Requisição".
    kTimeOut = TKerboWinReqResp::kCodigoTempoEsgotado,
    kNomeNaoResolvido = 12007,
    kOperacaoCancelada = 12017,
    kConexaoFalhou = 12029,
    kConexaoEncerrada = 12030,
    kConexaoRedefinida = 12031,
    kRaizNaoConfiavel = 12045,
    kCanalSeguro = 12157,
    kCertificadoServidor = 12175,
    kChavePrivadaCliente = 12186,
};

struct TextoErro {
    int codigo;
    const char* texto;
};
// Looked up linearly by GetWinInetError. A code with no entry gets only its number, unless it is
// the transport's last failure.
constexpr TextoErro kTextos[] = {
    {12002, "TimeOut de Requisição"},
    {12007, "O nome do servidor não pode ser resolvido"},
    {12029, "Conexão com o Servidor falhou"},
    {12030, "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado"},
    {12031, "A conexão com o servidor foi redefinida"},
    {12045, "Certificado raiz não é confiável pelo provedor de confiança"},
    {12057, "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline"},
    {12157, "Erro relacionado ao Canal Seguro"},
    {12175, "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor"},
    {12185, "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O certificado "
            "de cliente pode ter sido importado para o computador sem a chave privada"},
    {12186, "Falha ao obter a Chave Privada do Certificado para comunicação segura"},
};

struct CodigoCurl {
    CURLcode curl;
    int codigo;
};
// Any libcurl code not listed becomes kErroInterno in CurlEnviar. CURLE_PEER_FAILED_VERIFICATION
// is absent because CurlEnviar picks its number from the TLS check result.
constexpr CodigoCurl kCodigosCurl[] = {
    {CURLE_OPERATION_TIMEDOUT, kTimeOut},
    {CURLE_COULDNT_RESOLVE_HOST, kNomeNaoResolvido},
    {CURLE_COULDNT_RESOLVE_PROXY, kNomeNaoResolvido},
    {CURLE_COULDNT_CONNECT, kConexaoFalhou},
    {CURLE_SSL_CONNECT_ERROR, kCanalSeguro},
    {CURLE_SSL_CACERT_BADFILE, kCertificadoServidor},
    {CURLE_SSL_CRL_BADFILE, kCertificadoServidor},
    {CURLE_SSL_ISSUER_ERROR, kCertificadoServidor},
    {CURLE_SSL_CERTPROBLEM, kChavePrivadaCliente},
    {CURLE_SEND_ERROR, kConexaoEncerrada},
    {CURLE_GOT_NOTHING, kConexaoEncerrada},
    {CURLE_RECV_ERROR, kConexaoRedefinida},
    {CURLE_ABORTED_BY_CALLBACK, kOperacaoCancelada},
    {CURLE_URL_MALFORMAT, kUrlInvalida},
    {CURLE_UNSUPPORTED_PROTOCOL, kProtocoloDesconhecido},
};

QString TextoBool(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Header text for the trace: credentials never reach the file.
QString CabecalhosParaLog(const QString& texto)
{
    // Example: "Authorization: Basic xyz" becomes "Authorization: ******". The name is kept, the
    // value is hidden, and every other line is unchanged.
    QStringList linhas = texto.split(QStringLiteral("\r\n"));
    for (QString& l : linhas)
        if (l.startsWith(QLatin1String("Authorization:"), Qt::CaseInsensitive) ||
            l.startsWith(QLatin1String("Proxy-Authorization:"), Qt::CaseInsensitive))
            l = l.section(u':', 0, 0) + QStringLiteral(": ******");
    return linhas.join(QStringLiteral("\r\n"));
}

QByteArray Utf8(const QString& s)
{
    return s.toUtf8();
}

}  // namespace

// Callbacks of the libcurl transfer.
struct TKerboWinReqRespCurl {
    // Appends each chunk to the buffered body that CurlLer later hands out. Returning the full
    // count is required, since libcurl aborts the transfer on any other value.
    static size_t Corpo(char* dados, size_t tamanho, size_t n, void* p)
    {
        static_cast<TKerboWinReqResp*>(p)->FCorpoResposta.append(dados, qsizetype(tamanho * n));
        return tamanho * n;
    }

    static size_t Cabecalho(char* dados, size_t tamanho, size_t n, void* p)
    {
        auto* self = static_cast<TKerboWinReqResp*>(p);
        // libcurl passes each header line with its CRLF. Trimming removes it, and the blank line
        // that ends a header block is dropped.
        const QString linha = QString::fromLatin1(dados, qsizetype(tamanho * n)).trimmed();
        // A status line starts the headers of a new answer (after "100 Continue").
        if (linha.startsWith(QLatin1String("HTTP/")))
            self->FLinhasResposta.clear();
        if (!linha.isEmpty())
            self->FLinhasResposta << linha;
        return tamanho * n;
    }

    static int Progresso(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // Any nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which maps to
        // kOperacaoCancelada. This is how Abortar from another thread interrupts
        // curl_easy_perform.
        return static_cast<TKerboWinReqResp*>(p)->FAbortado.load() ? 1 : 0;
    }

    // Runs at each handshake on the OpenSSL context. It first adds the files of FArquivosCA to the
    // trust store. A file that fails leaves its reason in FMotivoCA and ends the handshake with
    // CURLE_SSL_CACERT_BADFILE, and CurlEnviar prefers that reason as the transport text.
    static CURLcode TLS(CURL*, void* sslCtx, void* p)
    {
        auto* self = static_cast<TKerboWinReqResp*>(p);
        auto* ctx = static_cast<SSL_CTX*>(sslCtx);
        X509_STORE* loja = SSL_CTX_get_cert_store(ctx);
        for (const QString& arquivo : std::as_const(self->FArquivosCA)) {
            self->FMotivoCA = CarregarArquivoCA(loja, arquivo, kAjusteArquivosCA);
            if (!self->FMotivoCA.isEmpty())
                return CURLE_SSL_CACERT_BADFILE;
        }
        // A local copy of the pointer keeps the certificate context alive for the rest of the
        // callback. A null pointer means no client certificate, for example after a redirect to
        // another origin.
        const std::shared_ptr<TContextoCertificado> cert = self->FCertAtivo;
        if (!cert)
            return CURLE_OK;
        EVP_PKEY* chave = cert->Chave();
        // All four must succeed in order: a key must exist, then certificate and key are installed
        // and checked against each other. The chain is added only while ok holds.
        bool ok = chave && SSL_CTX_use_certificate(ctx, cert->Certificado()) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, chave) == 1 && SSL_CTX_check_private_key(ctx) == 1;
        for (int i = 0; ok && i < sk_X509_num(cert->Cadeia()); ++i)
            ok = SSL_CTX_add1_chain_cert(ctx, sk_X509_value(cert->Cadeia(), i)) == 1;
        // Many tokens sign only PKCS#1 v1.5 (no raw RSA, no PSS): keep the handshake
        // on TLS 1.2 with such signatures, unless TLS 1.3 was asked for.
        if (ok && cert->ChaveNoToken() && EVP_PKEY_get_base_id(chave) == EVP_PKEY_RSA &&
            self->FSSLType != LT_TLSv1_3)
            ok = SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                 SSL_CTX_set1_client_sigalgs_list(ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1") == 1;
        // Clearing the OpenSSL error queue keeps this failure from showing up in later OpenSSL
        // calls. CURLE_SSL_CERTPROBLEM then maps to kChavePrivadaCliente.
        if (!ok) {
            ERR_clear_error();
            return CURLE_SSL_CERTPROBLEM;
        }
        return CURLE_OK;
    }
};

// Converts the message with TextoParaNativo before handing it to Exception.
EKerboWinReqResp::EKerboWinReqResp(const QString& msg) : Exception(TextoParaNativo(msg)) {}

// =================================================================================

TKerboWinReqResp::TKerboWinReqResp()
{
    // Global libcurl setup comes before any handle this object makes. Clear then sets the default
    // property values.
    IniciarCurl();
    Clear();
}

TKerboWinReqResp::~TKerboWinReqResp()
{
    // The qualified call runs this class's Abortar. The flag is set and, with no Execute running,
    // the handles close, which CurlFechar below repeats harmlessly.
    TKerboWinReqResp::Abortar();
    CurlFechar();
}

// Resets request content and results only. URL, proxy settings and log file are kept.
void TKerboWinReqResp::Clear()
{
    FData.clear();
    FHeaderReq.clear();
    FHeaderResp.clear();
    FTimeOut = 10000;
    FMethod = QStringLiteral("GET");
    FMimeType = QStringLiteral("text/html");
    FCharsets = QStringLiteral("utf-8");
    FSOAPAction.clear();
    FCertContext.reset();
    FEncodeDataToUTF8 = false;
    FSSLType = LT_all;
    FRedirections = 0;
    FInternalErrorCode = 0;
    FHttpResultCode = 0;
}

void TKerboWinReqResp::SetMethod(const QString& v)
{
    // Stored in upper case, so the exact comparisons with "GET", "POST" and "HEAD" elsewhere also
    // match lower-case input.
    const QString m = v.toUpper();
    if (m != FMethod)
        FMethod = m;
}

QString TKerboWinReqResp::ProxyHostAndPort() const
{
    bool numero = false;
    const int porta = FProxyPort.toInt(&numero);
    // Example: host "proxy" with port "3128" gives "proxy:3128". A port of "", "0" or a non-number
    // gives "proxy" alone.
    return numero && porta != 0 ? FProxyHost + u':' + FProxyPort : FProxyHost;
}

void TKerboWinReqResp::SetURL(const QString& v)
{
    if (v == FURL)
        return;
    FURL = v;
    QString texto = v.trimmed();
    if (!texto.contains(QLatin1String("://")))
        texto = QStringLiteral("http://") + (texto.startsWith(QLatin1String("//")) ? texto.mid(2) : texto);
    const QUrl url(texto);
    FProt = url.scheme();
    FHost = url.host();
    const bool https = FProt.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    FPort = url.port() > 0 ? QString::number(url.port()) : (https ? QStringLiteral("443") : QStringLiteral("80"));
    FURI = url.path(QUrl::FullyEncoded);
    // An empty path becomes "/", so the request line always has a target.
    if (FURI.isEmpty())
        FURI = QStringLiteral("/");
    if (url.hasQuery())
        FURI += u'?' + url.query(QUrl::FullyEncoded);
}

int TKerboWinReqResp::PortNumber() const
{
    bool numero = false;
    const int porta = FPort.toInt(&numero);
    if (numero && porta != 0)
        return porta;
    // A port that is empty, zero or not a number falls back to the scheme's default.
    return UsaSSL() ? 443 : 80;
}

bool TKerboWinReqResp::UsaSSL() const
{
    return FProt.compare(QLatin1String("HTTPS"), Qt::CaseInsensitive) == 0;
}

bool TKerboWinReqResp::UsaCertificado() const
{
    return UsaSSL() && FCertContext != nullptr;
}

QString TKerboWinReqResp::ValorHost() const
{
    // An IPv6 literal such as "::1" is bracketed to "[::1]". The port is left out only when it is
    // the scheme's default, so https on "8443" gives "host:8443".
    const QString host = FHost.contains(u':') ? u'[' + FHost + u']' : FHost;
    const bool padrao = (UsaSSL() && FPort == QLatin1String("443")) || (!UsaSSL() && FPort == QLatin1String("80"));
    return padrao ? host : host + u':' + FPort;
}

// The caller's lines come first, then the generated ones, and Host is inserted at index 0 last.
// Example: MimeType "text/xml" with Charsets "utf-8" yields "Content-Type: text/xml;
// charset=utf-8" and "Accept-Charset: utf-8".
QString TKerboWinReqResp::GetHeaderReqText() const
{
    THttpHeader linhas;
    for (const QString& l : FHeaderReq)
        linhas << l;
    if (!FMimeType.isEmpty())
        linhas.AddHeader(QStringLiteral("Content-Type"),
                         FCharsets.isEmpty() ? FMimeType : FMimeType + QStringLiteral("; charset=") + FCharsets);
    if (!FCharsets.isEmpty())
        linhas.AddHeader(QStringLiteral("Accept-Charset"), FCharsets);
    if (!FSOAPAction.isEmpty())
        linhas.AddHeader(QStringLiteral("SOAPAction"),
                         u'"' + QString(FSOAPAction).replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"');
    linhas.insert(0, QStringLiteral("Host: ") + ValorHost());
    return linhas.join(QStringLiteral("\r\n"));
}

// Example: 12029 gives "Erro: 12029 - Conexão com o Servidor falhou". Code 0 gives an empty
// string. A code with no text, such as kErroInterno, gives "Erro: 12004 - " unless it is the last
// transport failure.
QString TKerboWinReqResp::GetWinInetError(int ErrorCode) const
{
    QString texto;
    for (const TextoErro& t : kTextos)
        if (t.codigo == ErrorCode) {
            texto = QString::fromUtf8(t.texto);
            break;
        }
    // Where the platform has no text, ours for the transport's failure (its own words are
    // for the trace).
    if (texto.isEmpty() && ErrorCode != 0 && ErrorCode == FErroTransporte)
        texto = DescreverFalhaCurl(FCodigoCurl, FVerificacaoTLS);
    // Any nonzero code is prefixed with its number, even when no text was found.
    if (ErrorCode != 0)
        texto = QString::number(ErrorCode) + QStringLiteral(" - ") + texto;
    if (!texto.isEmpty())
        texto = QStringLiteral("Erro: ") + texto;
    return texto;
}

void TKerboWinReqResp::DoLog(const QString& texto) const
{
    if (FLogFile.isEmpty())
        return;
    // Each line is stamped with the time of day to the millisecond. Logging is a no-op while
    // LogFile is empty.
    const QString linha = FormatDateTime(QStringLiteral("hh:nn:ss:zzz"), Now()) + QStringLiteral(" - ") + texto;
    AnexarLinhaLog(FLogFile, linha.toUtf8(), false);
}

// --- Base steps ---

void TKerboWinReqResp::ChecarSessao() const
{
    // Every step calls this. A closed session or a set abort flag turns the next step into the
    // "Conexão foi abortada" exception instead of a call on a null handle.
    if (!FpSession || FAbortado)
        throw EKerboWinReqResp(QStringLiteral("Conexão foi abortada"));
}

int TKerboWinReqResp::GetHttpResultCode()
{
    return 0;
}

bool TKerboWinReqResp::IsConnected()
{
    return FpSession != nullptr;
}

// The lock orders this against Abortar. Clearing FAbortado here means an Abortar made before
// Execute started does not carry over into the new run.
void TKerboWinReqResp::ResetRequest()
{
    std::lock_guard<std::mutex> g(FAbortLock);
    CloseConnection();
    FHeaderResp.clear();
    FRedirections = 0;
    FAbortado = false;
    FExecutando = true;
}

bool TKerboWinReqResp::OpenSession()
{
    return true;
}

bool TKerboWinReqResp::OpenConnection()
{
    ChecarSessao();
    return true;
}

bool TKerboWinReqResp::OpenRequest()
{
    ChecarSessao();
    return true;
}

bool TKerboWinReqResp::SetHeaderReq()
{
    DoLog(QStringLiteral("  SetHeaderReq:\r\n") + CabecalhosParaLog(GetHeaderReqText()));
    ChecarSessao();
    // In this base, the step succeeds only if CurlAbrirRequisicao has set up a request.
    return FpRequest;
}

bool TKerboWinReqResp::SendData(const QByteArray& Data)
{
    DoLog(QStringLiteral("  SendData: %1 bytes\r\n").arg(Data.size()) + Ansi::Decode(Data));
    ChecarSessao();
    return FpRequest;
}

bool TKerboWinReqResp::ReceiveResponse()
{
    DoLog(QStringLiteral("  ReceiveResponse"));
    ChecarSessao();
    return FpRequest;
}

qint64 TKerboWinReqResp::ReadData(char*, qint64 Size)
{
    DoLog(QStringLiteral("  ReadData, BufferSize: %1").arg(Size));
    ChecarSessao();
    // With a request open, the base reads nothing and ends the read loop. Without one it returns
    // -1, which Execute treats as a failure.
    return FpRequest ? 0 : -1;
}

bool TKerboWinReqResp::SetConnectionTimeOut()
{
    DoLog(QStringLiteral("  SetConnectionTimeOut %1").arg(FTimeOut));
    ChecarSessao();
    return true;
}

bool TKerboWinReqResp::SetConnectionSSL()
{
    DoLog(QStringLiteral("  SetConnectionSSL, UseSSL: ") + TextoBool(UsaSSL()));
    ChecarSessao();
    return true;
}

bool TKerboWinReqResp::SetConnectionCertificate()
{
    DoLog(QStringLiteral("  SetConnectionCertificate, UseSSL: ") + TextoBool(UsaSSL()));
    ChecarSessao();
    return FpRequest;
}

bool TKerboWinReqResp::SetConnectionSecurityFlags()
{
    DoLog(QStringLiteral("  SetConnectionSecurityFlags, UseSSL: ") + TextoBool(UsaSSL()));
    ChecarSessao();
    return FpRequest;
}

bool TKerboWinReqResp::SetProxyUser()
{
    DoLog(QStringLiteral("  SetProxyUser, User: ") + FProxyUser);
    ChecarSessao();
    return FpRequest;
}

void TKerboWinReqResp::CloseConnection()
{
    CurlFechar();
}

// --- The template ---

void TKerboWinReqResp::Execute(const QByteArray& DataToPost, QByteArray& AResp)
{
    // Sets the body and forces POST, then runs the common Execute.
    FData = DataToPost;
    SetMethod(QStringLiteral("POST"));
    Execute(AResp);
}

void TKerboWinReqResp::Falha(const char* texto)
{
    // The code and the HTTP status are kept before throwing, so callers can still read
    // InternalErrorCode and HttpResultCode after the exception. texto carries "%1" for the
    // GetWinInetError text.
    FInternalErrorCode = FUltimoErro;
    FHttpResultCode = GetHttpResultCode();
    if (FAbortado)
        throw EKerboWinReqResp(QStringLiteral("Conexão foi abortada"));
    throw EKerboWinReqResp(QString::fromUtf8(texto).arg(GetWinInetError(FInternalErrorCode)));
}

QString TKerboWinReqResp::Origem(const QString& url) const
{
    const QUrl u(url);
    const bool https = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + u':' +
           QString::number(u.port(https ? 443 : 80));
}

void TKerboWinReqResp::Execute(QByteArray& Resp)
{
    ResetRequest();
    // This destructor runs on every exit, exceptions included. It closes the handles and clears
    // FExecutando under the same lock Abortar takes.
    struct AoSair {
        TKerboWinReqResp* s;
        ~AoSair()
        {
            std::lock_guard<std::mutex> g(s->FAbortLock);
            s->CloseConnection();
            s->FExecutando = false;
        }
    } aoSair{this};

    // Taken before the loop because FHeaderReq is cleared after each send. The snapshot is what a
    // same-origin redirect puts back.
    FCabecalhosChamador = FHeaderReq;
    FOrigemOriginal = Origem(FProt + QStringLiteral("://") + ValorHost());
    FArquivosCA = ArquivosCA();

    // Session phase.
    DoLog(QStringLiteral("OpenSession, URL: ") + FURL + QStringLiteral(", Proxy: ") + ProxyHostAndPort());
    // The environment proxy is only logged here. With no proxy of our own, libcurl reads the same
    // variables.
    if (FProxyHost.isEmpty()) {
        // No proxy of our own: the environment's, as libcurl reads it.
        const QByteArray ambiente = UsaSSL() ? qgetenv("https_proxy") : qgetenv("http_proxy");
        if (!ambiente.isEmpty())
            DoLog(QStringLiteral("  FindIEProxy: ") + QString::fromLocal8Bit(ambiente));
        DoLog(QStringLiteral("  CheckProxyParams: ") + ProxyHostAndPort());
    }
    // Session, time-out and SSL version are set once. Every redirect below reuses the same easy
    // handle.
    if (!OpenSession())
        Falha("Falha abrindo Sessão HTTP. %1");
    if (!SetConnectionTimeOut())
        Falha("Falha ajustando Timeout da Conexão. %1");
    if (!SetConnectionSSL())
        Falha("Falha ajustando SSL. %1");

    for (;;) {
        // Connection and request phases, for the current address.
        DoLog(QStringLiteral("OpenConnection, Port: ") + FPort + QStringLiteral(", Host: ") + FHost);
        if (!OpenConnection())
            Falha("Falha abrindo Conexão HTTP. %1");
        DoLog(QStringLiteral("OpenRequest, Method: ") + FMethod + QStringLiteral(", URI: ") + FURI +
              QStringLiteral(", UseSSL: ") + TextoBool(UsaSSL()));
        if (!OpenRequest())
            Falha("Falha abrindo Requisição HTTP. %1");
        if (!SetConnectionCertificate())
            Falha("Falha ajustando certificado na Conexão. %1");
        if (!SetConnectionSecurityFlags())
            Falha("Falha ajustando parâmetros de segurança na Conexão. %1");
        if (!SetProxyUser())
            Falha("Falha ajustando Usuário no Proxy. %1");

        // Send.
        DoLog(QStringLiteral("Send"));
        if (!SetHeaderReq())
            Falha("Falha ajustando o Cabeçalho da Requisição. %1");
        // With EncodeDataToUTF8, the body is decoded as Ansi and re-encoded as UTF-8. Otherwise
        // the bytes go out unchanged.
        const QByteArray corpo = FEncodeDataToUTF8 ? Ansi::Decode(FData).toUtf8() : FData;
        if (!SendData(corpo))
            Falha("Falha Enviando a Requisição. %1");
        // Cleared so a redirect starts from no caller lines unless AjustarRedirecionamento
        // restores them.
        FHeaderReq.clear();

        // Receive, into a fresh body.
        DoLog(QStringLiteral("Receive"));
        if (!ReceiveResponse())
            Falha("Falha ao Receber Resposta. %1");
        if (!FLogFile.isEmpty()) {
            const QString cabecalho = CabecalhosParaLog(FHeaderResp.join(QStringLiteral("\r\n")));
            DoLog(QStringLiteral("  Response Header: %1 bytes\r\n").arg(cabecalho.size()) + cabecalho);
        }
        Resp.clear();
        // A body of 40000 bytes is read as 32768, then 7232, then 0, which ends the loop.
        QByteArray buffer(32768, '\0');
        for (;;) {
            const qint64 lidos = ReadData(buffer.data(), buffer.size());
            if (lidos < 0)
                Falha("Falha ao Ler Dados da Resposta. %1");
            DoLog(QStringLiteral("  BytesRead: %1").arg(lidos));
            if (lidos == 0)
                break;
            Resp.append(buffer.constData(), qsizetype(lidos));
        }
        if (!FLogFile.isEmpty() && !Resp.isEmpty())
            DoLog(QStringLiteral("  Response Data: %1 bytes\r\n").arg(Resp.size()) + Ansi::Decode(Resp));

        // Kept after each pass, so a redirect decision and the final result both see the latest
        // status.
        FInternalErrorCode = FUltimoErro;
        FHttpResultCode = GetHttpResultCode();
        if (!AjustarRedirecionamento())
            break;
    }
}

bool TKerboWinReqResp::AjustarRedirecionamento()
{
    const int status = FHttpResultCode;
    // Only 301, 302, 303 and 307 are followed, and no more than 10 times. After that the redirect
    // answer itself is returned.
    if ((status != 301 && status != 302 && status != 303 && status != 307) || FRedirections >= 10)
        return false;
    // Takes the value up to any ';', trimmed. An empty Location stops the loop with the redirect
    // answer as the result.
    const QString local = FHeaderResp.GetHeaderValue(QStringLiteral("Location:")).section(u';', 0, 0).trimmed();
    if (local.isEmpty())
        return false;
    ++FRedirections;
    DoLog(QStringLiteral("AdjustForRedirection - %1").arg(FRedirections));
    DoLog(QStringLiteral("  Location: ") + local);

    // Absolute forms as the platform knows them; anything else relative to this address.
    const QUrl atual(FProt + QStringLiteral("://") + ValorHost() + FURI);
    QString novo = atual.resolved(QUrl(local)).toString(QUrl::FullyEncoded);
    if (local.startsWith(QLatin1String("//")))
        novo = FProt.toLower() + u':' + local;
    else if (local.contains(QLatin1String("://")))
        novo = local;
    else if (local.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        novo = FProt.toLower() + QStringLiteral("://") + local;

    // A secure request never continues in clear text.
    if (UsaSSL() && !novo.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EKerboWinReqResp(QStringLiteral("Redirecionamento de HTTPS para HTTP recusado: ") + novo);

    // Only 307 keeps the body. The others drop it and reset MimeType to "text/html".
    if (status != 307) {
        FData.clear();
        FMimeType = QStringLiteral("text/html");
    }
    // Example: a POST answered with 302 continues as GET with no body. A POST answered with 307
    // stays a POST with its body, and a HEAD answered with 303 becomes GET.
    if ((status == 303 && FMethod != QLatin1String("GET")) ||
        (FMethod == QLatin1String("POST") && (status == 301 || status == 302)))
        SetMethod(QStringLiteral("GET"));
    SetURL(novo);
    FHeaderReq.clear();
    FHeaderResp.clear();
    // The caller's headers (Authorization...) go to the original host only.
    if (Origem(novo) == FOrigemOriginal)
        for (const QString& l : std::as_const(FCabecalhosChamador))
            FHeaderReq << l;
    // Forces the next pass to open the connection and request again for the new address.
    FpConnection = false;
    FpRequest = false;
    return true;
}

void TKerboWinReqResp::Abortar()
{
    std::lock_guard<std::mutex> g(FAbortLock);
    // Seen by ChecarSessao and by the progress callback during curl_easy_perform.
    FAbortado = true;
    // A running Execute notices the flag and closes its handles itself.
    if (!FExecutando)
        CloseConnection();
}

// =================================================================================
// The libcurl engine

bool TKerboWinReqResp::CurlAbrirSessao(const char* agente)
{
    // A failed init leaves kErroInterno, which OpenSession's failure reports through Falha.
    FpSession = curl_easy_init();
    FUltimoErro = FpSession ? 0 : kErroInterno;
    if (!FpSession)
        return false;
    CURL* c = FpSession;
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters in threaded use.
    // The error buffer is a member because libcurl writes to it during later transfers.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, FBufferErro);
    // Limits transfers, including any Location handled by hand, to http and https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the engine itself.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agente);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    if (!FProxyHost.isEmpty()) {
        // libcurl copies string options, so the temporary UTF-8 buffer may end after this call.
        curl_easy_setopt(c, CURLOPT_PROXY, Utf8(ProxyHostAndPort()).constData());
        curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost");
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TKerboWinReqRespCurl::Corpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TKerboWinReqRespCurl::Cabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    // Progress must be on, or libcurl never calls the transfer-info callback that checks the abort
    // flag.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TKerboWinReqRespCurl::Progresso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &TKerboWinReqRespCurl::TLS);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
    return true;
}

bool TKerboWinReqResp::CurlDefinirTimeOut(int ms)
{
    // Connecting, and each wait for data: the platform's time-outs are per step.
    const long segundos = std::max(1L, long(std::ceil(ms / 1000.0)));
    const bool ok = curl_easy_setopt(FpSession, CURLOPT_CONNECTTIMEOUT_MS, long(ms)) == CURLE_OK &&
                    curl_easy_setopt(FpSession, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                    curl_easy_setopt(FpSession, CURLOPT_LOW_SPEED_TIME, segundos) == CURLE_OK;
    FUltimoErro = ok ? 0 : kErroInterno;
    return ok;
}

bool TKerboWinReqResp::CurlDefinirVersaoSSL(long versao)
{
    const CURLcode rc = curl_easy_setopt(FpSession, CURLOPT_SSLVERSION, versao);
    FUltimoErro = rc == CURLE_OK ? 0 : kCanalSeguro;
    return rc == CURLE_OK;
}

bool TKerboWinReqResp::CurlAbrirConexao()
{
    // Nothing is contacted here. Only a non-empty host is checked, and an empty one is reported as
    // kUrlInvalida.
    FpConnection = !FHost.isEmpty();
    FUltimoErro = FpConnection ? 0 : kUrlInvalida;
    return FpConnection;
}

bool TKerboWinReqResp::CurlAbrirRequisicao()
{
    FpRequest = false;
    if (!FpConnection) {
        FUltimoErro = kErroInterno;
        return false;
    }
    const QString host = FHost.contains(u':') ? u'[' + FHost + u']' : FHost;
    // The port is always written out, so the default port is set explicitly as well. IPv6 hosts
    // are bracketed as in ValorHost.
    const QString url = FProt.toLower() + QStringLiteral("://") + host + u':' + QString::number(PortNumber()) + FURI;
    const CURLcode rc = curl_easy_setopt(FpSession, CURLOPT_URL, Utf8(url).constData());
    FUltimoErro = rc == CURLE_OK ? 0 : kUrlInvalida;
    FpRequest = rc == CURLE_OK;
    // The certificate is dropped so that only the following certificate step can choose it for
    // this address.
    FCertAtivo.reset();
    return FpRequest;
}

bool TKerboWinReqResp::CurlDefinirCertificado()
{
    // The client certificate is for the host first asked only.
    FCertAtivo = UsaCertificado() && Origem(FProt + QStringLiteral("://") + ValorHost()) == FOrigemOriginal
                     ? FCertContext
                     : nullptr;
    FUltimoErro = 0;
    return true;
}

bool TKerboWinReqResp::CurlVerificarServidor()
{
    // Always: the server's certificate chain and its name.
    const bool ok = curl_easy_setopt(FpSession, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(FpSession, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    FUltimoErro = ok ? 0 : kErroInterno;
    return ok;
}

bool TKerboWinReqResp::CurlDefinirUsuarioProxy()
{
    FUltimoErro = 0;
    // A blank or whitespace-only user means no proxy credentials. The password is sent only when
    // it is non-blank too.
    if (FProxyUser.trimmed().isEmpty())
        return true;
    bool ok = curl_easy_setopt(FpSession, CURLOPT_PROXYUSERNAME, Utf8(FProxyUser).constData()) == CURLE_OK;
    if (ok && !FProxyPass.trimmed().isEmpty())
        ok = curl_easy_setopt(FpSession, CURLOPT_PROXYPASSWORD, Utf8(FProxyPass).constData()) == CURLE_OK;
    FUltimoErro = ok ? 0 : kErroInterno;
    return ok;
}

bool TKerboWinReqResp::CurlDefinirCabecalhos(const QString& texto)
{
    // The previous list is freed first. The new one stays a member because libcurl uses it until
    // the transfer ends.
    curl_slist_free_all(FCabecalhosCurl);
    FCabecalhosCurl = nullptr;
    for (const QString& linha : texto.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        FCabecalhosCurl = curl_slist_append(FCabecalhosCurl, Utf8(linha).constData());
    // Nothing of libcurl's own beyond what the platform sends.
    FCabecalhosCurl = curl_slist_append(FCabecalhosCurl, "Expect:");
    FCabecalhosCurl = curl_slist_append(FCabecalhosCurl, "Accept:");
    const bool ok = curl_easy_setopt(FpSession, CURLOPT_HTTPHEADER, FCabecalhosCurl) == CURLE_OK;
    FUltimoErro = ok ? 0 : kErroInterno;
    return ok;
}

bool TKerboWinReqResp::CurlEnviar(const QByteArray& corpo)
{
    CURL* c = FpSession;
    // POSTFIELDS is not copied by libcurl, so the body is held in FCorpoEnvio until the transfer
    // ends.
    FCorpoEnvio = corpo;
    // Options persist on the reused handle, so the custom verb and NOBODY are reset before each
    // send.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    // GET without a body and HEAD use libcurl's own verbs. Any body is sent as POST fields, with
    // the method as a custom verb when it is not POST (PUT with a body sends "PUT"). A bodiless
    // other method, such as DELETE, goes as GET with its verb overridden.
    if (FMethod == QLatin1String("GET") && corpo.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (FMethod == QLatin1String("HEAD")) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (FMethod == QLatin1String("POST") || !corpo.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FCorpoEnvio.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, FCorpoEnvio.constData());
        if (FMethod != QLatin1String("POST"))
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Utf8(FMethod).constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Utf8(FMethod).constData());
    }

    // Per-transfer state is cleared so the callbacks fill fresh buffers and old failure texts do
    // not leak into this request.
    FCorpoResposta.clear();
    FPosLeitura = 0;
    FLinhasResposta.clear();
    FErroPendente = 0;
    FBufferErro[0] = '\0';
    FTextoTransporte.clear();
    FMotivoCA.clear();
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        FUltimoErro = 0;
        return true;
    }

    int codigo = kErroInterno;
    for (const CodigoCurl& m : kCodigosCurl)
        if (m.curl == rc) {
            codigo = m.codigo;
            break;
        }
    FVerificacaoTLS = 0;
    // A failed server check is classed by OpenSSL's verify result: an unknown authority gives
    // kRaizNaoConfiavel, any other result gives kCertificadoServidor.
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &FVerificacaoTLS);
        codigo = AutoridadeDesconhecida(FVerificacaoTLS) ? kRaizNaoConfiavel : kCertificadoServidor;
    }
    FErroTransporte = codigo;
    FCodigoCurl = int(rc);
    // The CA file reason wins, then libcurl's error buffer, then the generic text for the code.
    FTextoTransporte = !FMotivoCA.isEmpty() ? FMotivoCA
                       : FBufferErro[0]     ? QString::fromUtf8(FBufferErro).trimmed()
                                            : QString::fromUtf8(curl_easy_strerror(rc));
    DoLog(QStringLiteral("  Transporte: ") + FTextoTransporte);
    ERR_clear_error();

    long enviados = 0;
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &enviados);
    // Bytes of the request went out. Send reports success and the failure is kept for CurlReceber,
    // so it surfaces in the receive phase.
    if (enviados > 0) {
        // The request went out: the failure belongs to the wait for the answer.
        FErroPendente = codigo;
        FUltimoErro = 0;
        return true;
    }
    FUltimoErro = codigo;
    return false;
}

bool TKerboWinReqResp::CurlReceber()
{
    // A failure deferred by CurlEnviar ends the receive step with that code.
    if (FErroPendente) {
        FUltimoErro = FErroPendente;
        return false;
    }
    FHeaderResp.clear();
    // The lines are the last header block collected by the header callback. A "100 Continue" block
    // was dropped when the next status line arrived.
    for (const QString& l : std::as_const(FLinhasResposta))
        FHeaderResp << l;
    FUltimoErro = 0;
    return true;
}

qint64 TKerboWinReqResp::CurlLer(char* buffer, qint64 tamanho)
{
    // Copies from the buffered body from FPosLeitura onward. Once it is used up, 0 is returned,
    // which ends Execute's read loop.
    const qint64 n = std::min<qint64>(tamanho, FCorpoResposta.size() - FPosLeitura);
    if (n > 0) {
        memcpy(buffer, FCorpoResposta.constData() + FPosLeitura, size_t(n));
        FPosLeitura += qsizetype(n);
    }
    FUltimoErro = 0;
    return std::max<qint64>(n, 0);
}

int TKerboWinReqResp::CurlStatus() const
{
    // Stays 0 when there is no session or no answer was received.
    long status = 0;
    if (FpSession)
        curl_easy_getinfo(FpSession, CURLINFO_RESPONSE_CODE, &status);
    return int(status);
}

void TKerboWinReqResp::CurlFechar()
{
    // Each pointer is nulled after release, so the destructor's second call after Execute's exit
    // has nothing left to free.
    if (FpSession) {
        curl_easy_cleanup(FpSession);
        FpSession = nullptr;
    }
    curl_slist_free_all(FCabecalhosCurl);
    FCabecalhosCurl = nullptr;
    FpConnection = false;
    FpRequest = false;
    FCertAtivo.reset();
    FCorpoResposta.clear();
    FCorpoEnvio.clear();
    FPosLeitura = 0;
}
