#pragma once
// HTTP component of the fiscal pack: one request at a time over libcurl, with
// redirects followed by this code (not by libcurl) and the answer decoded to
// text by its character set.

#include "Exception.h"
#include "KerboBase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EKerboHTTPError : public Exception {
public:
    using Exception::Exception;
};

// Lowest TLS version the client accepts.
enum class TKerboTLSMinimo { Padrao, TLS12 };

// The request engine: one libcurl handle (its connections are reused between
// requests) plus the settings and the last answer. The header list and the body
// hold the request before a call and the answer after it.
class TKerboHTTPClient {
public:
    TKerboHTTPClient();
    ~TKerboHTTPClient();
    TKerboHTTPClient(const TKerboHTTPClient&) = delete;
    TKerboHTTPClient& operator=(const TKerboHTTPClient&) = delete;

    THttpHeader Headers;
    QByteArray Document;
    QString MimeType;   // Content-Type sent with a body unless Headers name one
    QString UserAgent;  // empty: none sent
    int Timeout = 90000;  // milliseconds, per connect and per stalled transfer

    // Proxy; an empty host means a direct connection (never the environment's).
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPass;
    QString ProxyBypass;  // hosts reached directly, comma separated

    // PEM file of CAs trusted besides the system's; one that cannot serve (not a
    // regular file, no PEM certificate in it) fails the request before anything is
    // sent. The server's certificate and host name are always verified; there is no
    // switch to turn that off.
    QString ArquivoCA;
    TKerboTLSMinimo TLSMinimo = TKerboTLSMinimo::Padrao;

    // Last answer.
    int ResultCode = 0;      // 0 when no answer came
    QString ResultString;    // reason phrase of the status line
    int LastError = 0;       // transport error (libcurl code), 0 on success
    QString LastErrorDesc;

    // Empties body and headers; the MIME type returns to its default.
    void Clear();
    // One request, no redirects followed. True when an answer arrived (any status).
    bool HTTPMethod(const QString& AMethod, const QString& AURL);

private:
    void* FCurl;
};

using TKerboOnAntesAbrirHTTP = std::function<void(QString& AURL)>;

class TKerboHTTP : public TKerboComponent {
public:
    TKerboHTTP();
    ~TKerboHTTP() override;

    TKerboHTTPClient* HTTPSend() const { return fHTTPSend.get(); }
    const QStringList& RespHTTP() const { return fRespHTTP; }
    const QString& URL() const { return fURL; }

    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int AValue) { FTimeOut = AValue; }
    bool IsUTF8() const { return FIsUTF8; }
    void SetIsUTF8(bool AValue) { FIsUTF8 = AValue; }
    bool ParseText() const { return FParseText; }
    void SetParseText(bool AValue) { FParseText = AValue; }
    const TKerboOnAntesAbrirHTTP& OnAntesAbrirHTTP() const { return fOnAntesAbrirHTTP; }
    void SetOnAntesAbrirHTTP(TKerboOnAntesAbrirHTTP AEvent) { fOnAntesAbrirHTTP = std::move(AEvent); }

    QString ProxyHost() const { return fHTTPSend->ProxyHost; }
    void SetProxyHost(const QString& AValue) { fHTTPSend->ProxyHost = AValue; }
    QString ProxyPort() const { return fHTTPSend->ProxyPort; }
    void SetProxyPort(const QString& AValue) { fHTTPSend->ProxyPort = AValue; }
    QString ProxyUser() const { return fHTTPSend->ProxyUser; }
    void SetProxyUser(const QString& AValue) { fHTTPSend->ProxyUser = AValue; }
    QString ProxyPass() const { return fHTTPSend->ProxyPass; }
    void SetProxyPass(const QString& AValue) { fHTTPSend->ProxyPass = AValue; }

    virtual void HTTPGet(const QString& AURL);
    virtual void HTTPPost(const QString& AURL);
    virtual void HTTPPost(const QString& AURL, const QByteArray& APostData);
    void HTTPPut(const QString& AURL);
    // One request with redirects; raises EKerboHTTPError when the final status is not 200.
    virtual void HTTPMethod(const QString& Method, const QString& AURL);

    // The rest of the first header line that begins with AValue ("Location:"), trimmed.
    QString GetHeaderValue(const QString& AValue) const;
    static QString AjustaParam(const QString& AParam);
    // Proxy from the environment: http_proxy (else https_proxy, else all_proxy),
    // its user and password, and no_proxy as the bypass list.
    void LerConfiguracoesProxy();

    // Extra CA file given to every component created afterwards.
    static void DefinirArquivoCAPadrao(const QString& AArquivo);
    static QString ArquivoCAPadrao();
    // Busy indicator of the user interface: called with true before a request
    // and false after it, also when it fails. Nothing by default.
    static void DefinirIndicadorOcupado(std::function<void(bool)> AHook);

protected:
    void LimparRespHTTP() { fRespHTTP.clear(); }

private:
    std::unique_ptr<TKerboHTTPClient> fHTTPSend;
    QStringList fRespHTTP;
    QString fURL;
    int FTimeOut = 90000;
    bool FIsUTF8 = false;
    bool FParseText = false;
    TKerboOnAntesAbrirHTTP fOnAntesAbrirHTTP;
};
