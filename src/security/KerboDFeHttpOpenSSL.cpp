/*
 * Sends one request per Execute through a libcurl easy handle over OpenSSL. ConfigurarConexao
 * rebuilds the handle from the facade's settings before each request: proxy, header lines, the
 * client certificate opened from the crypt back-end's PFX, TLS version, server verification and
 * timeouts. The static callbacks in TDFeHttpOpenSSLCallbacks get this object as their user
 * pointer. They fill the answer's body and headers and poll the abort flag. When curl builds the
 * TLS context, they load the extra CA files, install the client certificate and record fatal
 * alerts. Execute runs the transfer, frees the certificate, and turns a curl failure into either a
 * refusal of the certificate or a described transport error.
 */
#include "KerboDFeHttpOpenSSL.h"

#include "KerboDFeException.h"
#include "KerboDFeOpenSSL.h"
#include "KerboFalhaTransporte.h"
#include "KerboUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace {

// curl_global_init must run once per process and is not thread-safe; call_once lets every
// constructor go through here without racing.
void IniciarCurl()
{
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// TLS alerts whose meaning the user needs in plain words.
struct AlertaTLS {
    const char* trecho;
    const char* texto;
};
// DescreverFalha searches curl's error text for each phrase, ignoring case, in this order; the
// first one found replaces curl's words with the user's text.
constexpr AlertaTLS kAlertas[] = {
    {"certificate required", "O servidor exige um certificado cliente"},
    {"unknown ca", "O servidor não reconhece a Autoridade Certificadora do certificado cliente"},
    {"bad certificate", "O servidor recusou o certificado cliente"},
    {"certificate unknown", "O servidor recusou o certificado cliente"},
    {"certificate expired", "O servidor recusou o certificado cliente vencido"},
};

QByteArray Utf8(const QString& s)
{
    return s.toUtf8();
}

}  // namespace

struct TDFeHttpOpenSSLCallbacks {
    // Appends each body chunk to FDataResp. Returning the full byte count tells curl the chunk was
    // taken; any other value would abort the transfer.
    static size_t Corpo(char* dados, size_t tamanho, size_t n, void* p)
    {
        auto* self = static_cast<TDFeHttpOpenSSL*>(p);
        self->FDataResp.append(dados, qsizetype(tamanho * n));
        return tamanho * n;
    }

    // Keeps only the header lines that follow the last status line, trimmed, and drops the blank
    // line that ends each set. Example: "HTTP/1.1 100 Continue", a blank line, "HTTP/1.1 200 OK",
    // "Content-Type: text/xml" leave FHeaderResp holding only "Content-Type: text/xml".
    static size_t Cabecalho(char* dados, size_t tamanho, size_t n, void* p)
    {
        auto* self = static_cast<TDFeHttpOpenSSL*>(p);
        const QString linha = QString::fromLatin1(dados, qsizetype(tamanho * n)).trimmed();
        // A new status line (after "100 Continue" or a proxy's answer) starts a new header set.
        if (linha.startsWith(QLatin1String("HTTP/")))
            self->FHeaderResp.clear();
        else if (!linha.isEmpty())
            self->FHeaderResp.append(linha);
        return tamanho * n;
    }

    // Called by curl during the transfer, because CURLOPT_NOPROGRESS is 0. A nonzero return stops
    // the transfer with CURLE_ABORTED_BY_CALLBACK, so Abortar from another thread takes effect at
    // the next call.
    static int Progresso(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TDFeHttpOpenSSL*>(p)->FAbortar.load() ? 1 : 0;
    }

    // The transport's slot in the TLS context, for the handshake callbacks below.
    static int Indice()
    {
        // Allocated on first use and shared by every context; each context stores its own owner
        // under this index.
        static const int indice = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return indice;
    }
    static TDFeHttpOpenSSL* Dono(const SSL* ssl)
    {
        // Null for a context that the TLS callback never tagged; Informacao checks for that.
        return static_cast<TDFeHttpOpenSSL*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), Indice()));
    }
    // libcurl reports some alerts with a text of its own ("certificate expired" as a failed
    // check of the server): the name of the fatal alert the server sent is kept here.
    static void Informacao(const SSL* ssl, int onde, int valor)
    {
        TDFeHttpOpenSSL* self = Dono(ssl);
        const bool recebido = (onde & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT;  // not one we sent
        // The high byte of valor is the alert level, so the shift compares it with SSL3_AL_FATAL.
        // A later fatal alert overwrites an earlier one.
        if (self && recebido && (valor >> 8) == SSL3_AL_FATAL)
            self->FAlertaRecebido = QString::fromLatin1(SSL_alert_desc_string_long(valor));
    }

    // curl calls this with the new SSL_CTX before the handshake. Any code other than CURLE_OK
    // fails the transfer with that code, and FLastErrorMsg holds the detail that DescreverFalha
    // appends.
    static CURLcode TLS(CURL*, void* sslCtx, void* p)
    {
        auto* self = static_cast<TDFeHttpOpenSSL*>(p);
        auto* ctx = static_cast<SSL_CTX*>(sslCtx);
        // Tags the context with this object so that Informacao, which only receives the SSL, can
        // find it through Dono.
        SSL_CTX_set_ex_data(ctx, Indice(), self);
        SSL_CTX_set_info_callback(ctx, &Informacao);
        X509_STORE* loja = SSL_CTX_get_cert_store(ctx);
        // The files go into the store curl already set up, so they add to the system CAs rather
        // than replace them. The first unreadable file stops the handshake.
        for (const QString& arquivo : self->FArquivosCA) {
            const QString motivo = CarregarArquivoCA(loja, arquivo, kAjusteArquivosCA);
            if (!motivo.isEmpty()) {
                self->FLastErrorMsg = motivo;  // the detail of CURLE_SSL_CACERT_BADFILE
                return CURLE_SSL_CACERT_BADFILE;
            }
        }
        // Null unless ConfigurarConexao opened the PFX for this request.
        if (self->FCertCliente) {
            // Stops at the first failing call; SSL_CTX_check_private_key confirms that the key
            // pairs with the certificate.
            bool ok = SSL_CTX_use_certificate(ctx, self->FCertCliente) == 1 &&
                      SSL_CTX_use_PrivateKey(ctx, self->FChaveCliente) == 1 && SSL_CTX_check_private_key(ctx) == 1;
            // Sends the PFX's intermediates along with the certificate. add1 takes a reference, so
            // FCadeiaCliente still owns the stack.
            for (int i = 0; ok && i < sk_X509_num(self->FCadeiaCliente); ++i)
                ok = SSL_CTX_add1_chain_cert(ctx, sk_X509_value(self->FCadeiaCliente, i)) == 1;
            if (!ok) {
                // Empties the thread's OpenSSL error queue so these errors do not surface in a
                // later, unrelated call.
                ERR_clear_error();
                self->FLastErrorMsg = QStringLiteral("a chave não corresponde ao certificado");
                return CURLE_SSL_CERTPROBLEM;
            }
        }
        return CURLE_OK;
    }
};

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL* ADFeSSL) : TDFeSSLHttpClass(ADFeSSL)
{
    IniciarCurl();
    CarregarOpenSSL();
    // May return null; Execute checks FHTTP and throws before any transfer.
    FHTTP = curl_easy_init();
}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL()
{
    curl_slist_free_all(FCabecalhos);
    if (FHTTP)
        curl_easy_cleanup(FHTTP);
    // Frees a certificate left by a request that threw before Execute could free it.
    LiberarCertificadoCliente();
}

std::unique_ptr<TDFeSSLHttpClass> TDFeHttpOpenSSL::NovaInstancia(TDFeSSL* ADFeSSL) const
{
    return std::make_unique<TDFeHttpOpenSSL>(ADFeSSL);
}

// The free calls accept null, so this may run at any point. Nulling the pointers keeps a second
// run from freeing twice.
void TDFeHttpOpenSSL::LiberarCertificadoCliente()
{
    EVP_PKEY_free(FChaveCliente);
    FChaveCliente = nullptr;
    X509_free(FCertCliente);
    FCertCliente = nullptr;
    sk_X509_pop_free(FCadeiaCliente, X509_free);
    FCadeiaCliente = nullptr;
}

// Throws, naming the OpenSSL version and the protocol, when the linked library was built without
// that protocol.
void TDFeHttpOpenSSL::VerificarSSLType(TSSLType ASSLType)
{
    bool disponivel = true;
    switch (ASSLType) {
    case LT_SSLv2:
        disponivel = false;  // gone from every OpenSSL this program can link
        break;
    case LT_SSLv3:
#ifdef OPENSSL_NO_SSL3_METHOD
        disponivel = false;
#endif
        break;
    case LT_TLSv1:
#ifdef OPENSSL_NO_TLS1_METHOD
        disponivel = false;
#endif
        break;
    case LT_TLSv1_1:
#ifdef OPENSSL_NO_TLS1_1_METHOD
        disponivel = false;
#endif
        break;
    case LT_TLSv1_2:
#ifdef OPENSSL_NO_TLS1_2_METHOD
        disponivel = false;
#endif
        break;
    case LT_TLSv1_3:
#ifdef OPENSSL_NO_TLS1_3
        disponivel = false;
#endif
        break;
    // These two pass without a check.
    case LT_all:
    case LT_SSHv2:
        break;
    }
    if (!disponivel) {
        FLastErrorMsg = QStringLiteral("%1, não suporta %2").arg(VersaoOpenSSL(), SSLTypeParaTexto(ASSLType));
        throw EKerboDFeException(FLastErrorMsg);
    }
}

void TDFeHttpOpenSSL::ConfigurarConexao()
{
    TDFeSSLHttpClass::ConfigurarConexao();
    // The same handle is reused, so every option of the previous request is reset first. The
    // fields cleared next are per-request state that the callbacks and DescreverFalha read.
    curl_easy_reset(FHTTP);
    curl_slist_free_all(FCabecalhos);
    FCabecalhos = nullptr;
    FHeaderResp.clear();
    FLastErrorMsg.clear();
    FErroTransporte.clear();
    FBufferErro[0] = '\0';
    LiberarCertificadoCliente();
    // Stays false unless a PFX is opened below. DescreverFalha and Execute use it to tell "no
    // certificate sent" from "certificate refused".
    FClienteApresentado = false;
    FAlertaRecebido.clear();
    // Because the flag is cleared here, an Abortar that arrives before the request is configured
    // is lost.
    FAbortar = false;

    TDFeSSL* ssl = FpDFeSSL;
    // Keeps curl from using signals for its timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(FHTTP, CURLOPT_NOSIGNAL, 1L);
    // curl writes its detailed message into this member buffer, which lives as long as the handle.
    curl_easy_setopt(FHTTP, CURLOPT_ERRORBUFFER, FBufferErro);
    // curl refuses any other scheme in FURL.
    curl_easy_setopt(FHTTP, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are the caller's business.
    curl_easy_setopt(FHTTP, CURLOPT_FOLLOWLOCATION, 0L);

    // Proxy: only the one configured; none means a direct connection.
    if (!ssl->ProxyHost().isEmpty()) {
        // curl copies string options, so the temporary UTF-8 buffers may go away after each call.
        curl_easy_setopt(FHTTP, CURLOPT_PROXY, Utf8(ssl->ProxyHost()).constData());
        if (!ssl->ProxyPort().isEmpty())
            curl_easy_setopt(FHTTP, CURLOPT_PROXYPORT, ssl->ProxyPort().toLong());
        if (!ssl->ProxyUser().isEmpty()) {
            curl_easy_setopt(FHTTP, CURLOPT_PROXYUSERNAME, Utf8(ssl->ProxyUser()).constData());
            curl_easy_setopt(FHTTP, CURLOPT_PROXYPASSWORD, Utf8(ssl->ProxyPass()).constData());
        }
    } else {
        // An empty string makes curl ignore any proxy set in the environment, so "no proxy" means
        // a direct connection.
        curl_easy_setopt(FHTTP, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(FHTTP, CURLOPT_USERAGENT, Utf8(UserAgent()).constData());
    curl_easy_setopt(FHTTP, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));

    // Header lines: the body's type, the quoted SOAP action, then the request's own lines.
    auto adicionar = [this](const QString& linha) { FCabecalhos = curl_slist_append(FCabecalhos, Utf8(linha).constData()); };
    // Content-Type is sent only with a body; a request without a body gets none, even when
    // FMimeType is set.
    if (!FDataReq.isEmpty() && !FMimeType.isEmpty())
        adicionar(QStringLiteral("Content-Type: ") + FMimeType);
    if (!FSoapAction.isEmpty())
        adicionar(QStringLiteral("SOAPAction: \"") + FSoapAction + u'"');
    for (const QString& linha : std::as_const(FHeaderReq))
        adicionar(linha);
    // An empty "Expect:" line removes the "Expect: 100-continue" that curl adds to larger POSTs,
    // so the body is sent without waiting for the server's go-ahead.
    adicionar(QStringLiteral("Expect:"));
    // The Host header carries no port.
    const QUrl url(FURL);
    // When FURL names a port, even the default one, this line replaces curl's own Host header,
    // which would carry that port.
    if (url.port() > 0 && !url.host().isEmpty()) {
        const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
        adicionar(QStringLiteral("Host: ") + host);
    }
    // The list must stay alive through the transfer; it is freed only at the next configuration or
    // in the destructor.
    curl_easy_setopt(FHTTP, CURLOPT_HTTPHEADER, FCabecalhos);

    // Client certificate: the crypt back-end's PFX with the password.
    if (ssl->UseCertificateHTTP()) {
        // An empty PFX skips the client certificate without an error, leaving FClienteApresentado
        // false.
        const QByteArray pfx = ssl->SSLCryptClass()->CertPFXData();
        if (!pfx.isEmpty()) {
            QByteArray senha = ssl->Senha().toUtf8();
            TFalhaPFX falha = TFalhaPFX::Nenhuma;
            const bool aberto = AbrirPFX(pfx, senha, &FChaveCliente, &FCertCliente, &FCadeiaCliente, &falha);
            FClienteApresentado = aberto;
            // Overwrites the copy of the password so it does not stay in freed memory.
            senha.fill('\0');
            if (!aberto) {
                // The message reflects AbrirPFX's reason: wrong password, no usable certificate,
                // or not a PKCS#12 file.
                FLastErrorMsg = MensagemFalhaPFX(falha, ssl->SSLCryptClass()->ArquivoDoPFX());
                throw EKerboDFeException(FLastErrorMsg);
            }
        }
    }

    VerificarSSLType(ssl->SSLType());
    const long versao = VersaoCurlDoSSLType(ssl->SSLType());
    curl_easy_setopt(FHTTP, CURLOPT_SSLVERSION, versao);

    // The server is always verified: system CAs plus the configured files.
    FArquivosCA = ArquivosCA();
    curl_easy_setopt(FHTTP, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(FHTTP, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(FHTTP, CURLOPT_SSL_CTX_FUNCTION, &TDFeHttpOpenSSLCallbacks::TLS);
    curl_easy_setopt(FHTTP, CURLOPT_SSL_CTX_DATA, this);
    // Each request on its own connection and handshake, so the client certificate
    // of this request is the one the server sees.
    curl_easy_setopt(FHTTP, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(FHTTP, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(FHTTP, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    // Milliseconds. A negative TimeOut becomes 0, which leaves curl with no overall limit and its
    // own default connect limit. Example: TimeOut 5000 gives 5 s to connect and 5 s for the whole
    // transfer.
    const long prazo = std::max(ssl->TimeOut(), 0);
    curl_easy_setopt(FHTTP, CURLOPT_TIMEOUT_MS, prazo);
    curl_easy_setopt(FHTTP, CURLOPT_CONNECTTIMEOUT_MS, prazo);

    if (!FDataReq.isEmpty()) {
        // curl does not copy POSTFIELDS, so FDataReq must stay unchanged until perform returns.
        // The explicit size lets the body contain zero bytes.
        curl_easy_setopt(FHTTP, CURLOPT_POSTFIELDS, FDataReq.constData());
        curl_easy_setopt(FHTTP, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FDataReq.size()));
    }

    curl_easy_setopt(FHTTP, CURLOPT_WRITEFUNCTION, &TDFeHttpOpenSSLCallbacks::Corpo);
    curl_easy_setopt(FHTTP, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(FHTTP, CURLOPT_HEADERFUNCTION, &TDFeHttpOpenSSLCallbacks::Cabecalho);
    curl_easy_setopt(FHTTP, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(FHTTP, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(FHTTP, CURLOPT_XFERINFOFUNCTION, &TDFeHttpOpenSSLCallbacks::Progresso);
    curl_easy_setopt(FHTTP, CURLOPT_XFERINFODATA, this);
}

QString TDFeHttpOpenSSL::DescreverFalha(int codigo)
{
    // curl's own words go to the log; the user reads ours, plus what our TLS set-up knows
    // (the CA file that could not be read, a key that does not match).
    FDetalheTransporte = FBufferErro[0] ? QString::fromUtf8(FBufferErro).trimmed()
                                        : QString::fromUtf8(curl_easy_strerror(CURLcode(codigo)));
    // The first phrase of kAlertas found in curl's detail decides the text.
    QString descricao;
    for (const AlertaTLS& a : kAlertas)
        if (FDetalheTransporte.contains(QLatin1String(a.trecho), Qt::CaseInsensitive)) {
            descricao = QString::fromUtf8(a.texto);
            break;
        }
    if (descricao.isEmpty()) {
        // The OpenSSL verify result is fetched only for a failed peer verification; otherwise
        // DescreverFalhaCurl gets 0.
        long verificacao = 0;
        if (codigo == CURLE_PEER_FAILED_VERIFICATION)
            curl_easy_getinfo(FHTTP, CURLINFO_SSL_VERIFYRESULT, &verificacao);
        descricao = DescreverFalhaCurl(codigo, verificacao);
        // In this request FLastErrorMsg is set only by the TLS callback, so this appends the
        // unreadable CA file or the mismatched key.
        if (!FLastErrorMsg.isEmpty())
            descricao += QStringLiteral(": ") + FLastErrorMsg;
    }
    // Under TLS 1.3 a server that wants a client certificate refuses it only after the
    // handshake, and the client often sees just a broken connection: say what was missing.
    const bool conexaoCaiu =
        codigo == CURLE_SEND_ERROR || codigo == CURLE_RECV_ERROR || codigo == CURLE_SSL_CONNECT_ERROR;
    // Example: an https request sent with no certificate that ends in CURLE_RECV_ERROR gets the
    // note appended to curl's description.
    if (conexaoCaiu && !FClienteApresentado && FURL.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        descricao += QStringLiteral(" (nenhum certificado cliente foi apresentado)");
    return descricao;
}

void TDFeHttpOpenSSL::Execute()
{
    // This is where a failed curl_easy_init in the constructor shows up.
    if (!FHTTP)
        throw EKerboDFeException(QStringLiteral("Erro ao carregar bibliotecas do OpenSSL"));
    TDFeSSLHttpClass::Execute();

    const QByteArray url = Utf8(FURL);
    curl_easy_setopt(FHTTP, CURLOPT_URL, url.constData());
    // The upper-cased name picks the mode. GET without a body uses HTTPGET, and POST uses POST.
    // Anything else, including GET with a body, is sent as a custom verb with the text as given,
    // e.g. "PUT" carrying the POSTFIELDS body.
    const QString metodo = FMethod.toUpper();
    if (metodo == QLatin1String("GET") && FDataReq.isEmpty())
        curl_easy_setopt(FHTTP, CURLOPT_HTTPGET, 1L);
    else if (metodo == QLatin1String("POST"))
        curl_easy_setopt(FHTTP, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(FHTTP, CURLOPT_CUSTOMREQUEST, Utf8(FMethod).constData());
    // With CURLOPT_POST and no POSTFIELDS, a zero size makes curl post an empty body instead of
    // reading one through its read callback.
    if (metodo == QLatin1String("POST") && FDataReq.isEmpty())
        curl_easy_setopt(FHTTP, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));

    // Blocks until the transfer completes, times out, fails or is aborted through Progresso.
    const CURLcode rc = curl_easy_perform(FHTTP);
    long status = 0;
    // Stays 0 when no answer arrived, e.g. when the connection was refused.
    curl_easy_getinfo(FHTTP, CURLINFO_RESPONSE_CODE, &status);
    FpHTTPResultCode = int(status);
    // The curl code becomes the internal code; TempoEsgotado compares it with
    // CURLE_OPERATION_TIMEDOUT.
    FpInternalErrorCode = int(rc);
    ERR_clear_error();
    // Freed right after the transfer, whether it succeeded or not; the TLS context holds its own
    // references.
    LiberarCertificadoCliente();

    if (rc != CURLE_OK) {
        FErroTransporte = DescreverFalha(rc);
        // An alert against the certificate we presented is a refusal, not a transport failure.
        QString alerta;
        // Only a certificate that was actually sent can be refused. curl's detail is tried first,
        // then the alert name that Informacao kept, prefixed with "alert ".
        if (FClienteApresentado) {
            alerta = AlertaRecusaCertificado(FDetalheTransporte);
            if (alerta.isEmpty() && !FAlertaRecebido.isEmpty())
                alerta = AlertaRecusaCertificado(QStringLiteral("alert ") + FAlertaRecebido);
        }
        if (!alerta.isEmpty()) {
            EKerboDFeCertificadoRecusado recusa(alerta);
            FLastErrorMsg = recusa.Message();
            throw recusa;
        }
        // Example: a timeout with no answer reads "Erro Interno: 28", "Erro HTTP: 0", the URL,
        // then the user's description.
        FLastErrorMsg = QStringLiteral("Erro Interno: %1\r\nErro HTTP: %2\r\nURL: %3")
                            .arg(QString::number(FpInternalErrorCode), QString::number(FpHTTPResultCode), FURL) +
                        QStringLiteral("\r\n") + LastErrorDesc();
        throw EKerboDFeException(FLastErrorMsg);
    }
    // An HTTP error status is no transport failure: the facade judges the status.
}

// An abort ends with CURLE_ABORTED_BY_CALLBACK, so it does not count as a timeout.
bool TDFeHttpOpenSSL::TempoEsgotado() const { return FpInternalErrorCode == CURLE_OPERATION_TIMEDOUT; }

QString TDFeHttpOpenSSL::LastErrorDesc()
{
    // ConfigurarConexao clears FErroTransporte, so after a failure that is not a transport failure
    // (PFX, SSL type) FLastErrorMsg is returned.
    return FErroTransporte.isEmpty() ? FLastErrorMsg : FErroTransporte;
}

void TDFeHttpOpenSSL::Abortar()
{
    // Only sets the flag; the running transfer stops at Progresso's next call.
    FAbortar = true;
}
