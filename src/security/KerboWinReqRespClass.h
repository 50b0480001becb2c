#pragma once
// The request engine of the platform-style HTTP back-ends: a template whose
// Execute runs fixed phases (session, connection, request, then send and receive,
// following redirects) through virtual steps. The step classes (WinHTTP, WinINet)
// drive one libcurl engine that lives here.
//
// Unlike the platform's engine, the server's certificate is always verified, a
// redirect is a real request to the new address with a fresh answer body, https
// never goes down to http, and the client certificate and the caller's headers
// (Authorization) stay with the original host. Transport failures keep the
// platform's error numbers, so the Portuguese texts of GetWinInetError apply.

#include "Exception.h"
#include "KerboBase.h"
#include "KerboDFeSSL.h"
#include "KerboPkcs11Store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

typedef void CURL;
struct curl_slist;

class EKerboWinReqResp : public Exception {
public:
    // The message passes through TextoParaNativo.
    explicit EKerboWinReqResp(const QString& msg);
};

class TKerboWinReqResp {
public:
    TKerboWinReqResp();
    virtual ~TKerboWinReqResp();
    TKerboWinReqResp(const TKerboWinReqResp&) = delete;
    TKerboWinReqResp& operator=(const TKerboWinReqResp&) = delete;

    // Defaults: no body, no headers, TimeOut 10000, GET, "text/html", "utf-8".
    void Clear();

    // Posts DataToPost.
    void Execute(const QByteArray& DataToPost, QByteArray& AResp);
    // Runs the phases; the answer body replaces the content of Resp.
    virtual void Execute(QByteArray& Resp);
    // Closes the handles. From another thread it makes a running Execute fail
    // with "Conexão foi abortada".
    virtual void Abortar();

    // Text of a platform error code: "Erro: " + code + " - " + text.
    QString GetWinInetError(int ErrorCode) const;
    // The transport's own words for its last failure (a TLS alert the peer sent, for one).
    const QString& TextoTransporte() const { return FTextoTransporte; }
    // The request's header lines as sent: Host first, then the caller's lines,
    // Content-Type, Accept-Charset and the quoted SOAPAction.
    QString GetHeaderReqText() const;

    // --- Properties ---
    const std::shared_ptr<TContextoCertificado>& CertContext() const { return FCertContext; }
    void SetCertContext(std::shared_ptr<TContextoCertificado> v) { FCertContext = std::move(v); }
    THttpHeader& HeaderReq() { return FHeaderReq; }
    THttpHeader& HeaderResp() { return FHeaderResp; }
    int Redirections() const { return FRedirections; }
    int InternalErrorCode() const { return FInternalErrorCode; }
    int HttpResultCode() const { return FHttpResultCode; }
    // The platform's code of a request that ran out of time.
    static constexpr int kCodigoTempoEsgotado = 12002;
    bool EncodeDataToUTF8() const { return FEncodeDataToUTF8; }
    void SetEncodeDataToUTF8(bool v) { FEncodeDataToUTF8 = v; }
    const QString& LogFile() const { return FLogFile; }
    void SetLogFile(const QString& v) { FLogFile = v; }
    const QString& Method() const { return FMethod; }
    void SetMethod(const QString& v);
    const QString& SOAPAction() const { return FSOAPAction; }
    void SetSOAPAction(const QString& v) { FSOAPAction = v; }
    const QString& MimeType() const { return FMimeType; }
    void SetMimeType(const QString& v) { FMimeType = v; }
    const QString& Charsets() const { return FCharsets; }
    void SetCharsets(const QString& v) { FCharsets = v; }
    const QByteArray& Data() const { return FData; }
    void SetData(const QByteArray& v) { FData = v; }
    const QString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const QString& v) { FProxyHost = v; }
    const QString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const QString& v) { FProxyPass = v; }
    const QString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const QString& v) { FProxyPort = v; }
    const QString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const QString& v) { FProxyUser = v; }
    QString ProxyHostAndPort() const;
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType v) { FSSLType = v; }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int v) { FTimeOut = v; }
    const QString& URL() const { return FURL; }
    // Splits the address into Prot, Host, Port and URI (only when it changed).
    void SetURL(const QString& v);
    const QString& URI() const { return FURI; }
    const QString& Prot() const { return FProt; }
    const QString& Host() const { return FHost; }
    const QString& Port() const { return FPort; }
    int PortNumber() const;

protected:
    // --- Steps (the platform calls of a subclass) ---
    virtual int GetHttpResultCode();
    virtual bool IsConnected();
    virtual void ResetRequest();
    virtual bool OpenSession();
    virtual bool OpenConnection();
    virtual bool OpenRequest();
    virtual bool SetHeaderReq();
    virtual bool SendData(const QByteArray& Data);
    virtual bool ReceiveResponse();
    virtual qint64 ReadData(char* Buffer, qint64 Size);
    virtual bool SetConnectionTimeOut();
    virtual bool SetConnectionSSL();
    virtual bool SetConnectionCertificate();
    virtual bool SetConnectionSecurityFlags();
    virtual bool SetProxyUser();
    virtual void CloseConnection();

    void DoLog(const QString& texto) const;
    bool UsaSSL() const;
    bool UsaCertificado() const;

    // --- The libcurl engine under the steps ---
    bool CurlAbrirSessao(const char* agente);
    // Time-out for name resolution, connection and each wait for data.
    bool CurlDefinirTimeOut(int ms);
    bool CurlDefinirVersaoSSL(long versao);
    bool CurlAbrirConexao();
    bool CurlAbrirRequisicao();
    bool CurlDefinirCertificado();
    bool CurlVerificarServidor();
    bool CurlDefinirUsuarioProxy();
    bool CurlDefinirCabecalhos(const QString& texto);
    // Sends the request and takes the whole answer; a failure after the request
    // went out is reported by CurlReceber, as the platform reports it.
    bool CurlEnviar(const QByteArray& corpo);
    bool CurlReceber();
    qint64 CurlLer(char* buffer, qint64 tamanho);
    int CurlStatus() const;
    void CurlFechar();

    CURL* FpSession = nullptr;
    bool FpConnection = false;
    bool FpRequest = false;
    // The platform's "last error" of the calling thread, as an error number.
    int FUltimoErro = 0;

private:
    friend struct TKerboWinReqRespCurl;

    [[noreturn]] void Falha(const char* texto);
    void ChecarSessao() const;
    // Follows a redirect answer; false when there is none to follow.
    bool AjustarRedirecionamento();
    QString Origem(const QString& url) const;
    QString ValorHost() const;

    std::shared_ptr<TContextoCertificado> FCertContext;
    THttpHeader FHeaderReq;
    THttpHeader FHeaderResp;
    int FRedirections = 0;
    int FInternalErrorCode = 0;
    int FHttpResultCode = 0;
    bool FEncodeDataToUTF8 = false;
    QString FLogFile;
    QString FMethod;
    QString FSOAPAction;
    QString FMimeType;
    QString FCharsets;
    QByteArray FData;
    QString FProxyHost;
    QString FProxyPass;
    QString FProxyPort;
    QString FProxyUser;
    TSSLType FSSLType = LT_all;
    int FTimeOut = 10000;
    QString FURL;
    QString FURI;
    QString FProt;
    QString FHost;
    QString FPort;

    // State of one Execute.
    std::mutex FAbortLock;
    std::atomic<bool> FAbortado{false};
    std::atomic<bool> FExecutando{false};
    THttpHeader FCabecalhosChamador;  // the caller's extra lines (Authorization...)
    QString FOrigemOriginal;
    QStringList FArquivosCA;
    std::shared_ptr<TContextoCertificado> FCertAtivo;  // presented in this request
    curl_slist* FCabecalhosCurl = nullptr;
    QByteArray FCorpoEnvio;
    QByteArray FCorpoResposta;
    qsizetype FPosLeitura = 0;
    QStringList FLinhasResposta;
    int FErroPendente = 0;
    int FErroTransporte = 0;       // error number of the transport's last failure
    QString FTextoTransporte;      // and the transport's own words for it
    QString FMotivoCA;             // why a file of FArquivosCA could not be used
    int FCodigoCurl = 0;           // libcurl's code of that failure
    long FVerificacaoTLS = 0;      // and the check of the server's certificate
    char FBufferErro[256] = {};
};
