#pragma once
// HTTP back-end of the facade over a SOAP HTTP transport (THTTPReqResp), itself a
// thin layer over the WinINet-style request engine. The status reported is the
// server's own: an HTTP error answer never passes for 200.

#include "KerboDFeSSL.h"
#include "KerboWinINetReqResp.h"

#include <functional>
#include <memory>

// SOAP HTTP transport: posts a request body to URL with the SOAP action and takes
// the answer. OnBeforePost may adjust the request (certificate, proxy user, headers)
// just before it goes.
class THTTPReqResp {
public:
    THTTPReqResp();
    ~THTTPReqResp();

    void Execute(const QByteArray& Request, QByteArray& Response);
    // May be called from another thread: a running Execute fails.
    void Abortar();

    QString URL;
    QString Method = QStringLiteral("POST");  // GET for a request without body
    QString Proxy;  // "host:port"
    QString UserName;
    QString Password;
    QString SoapAction;
    bool UseUTF8InHeader = false;
    int ConnectTimeout = 0;
    int ReceiveTimeout = 0;
    std::function<void(TKerboWinReqResp& Request)> OnBeforePost;

    int HttpResultCode() const { return FReq.HttpResultCode(); }
    int InternalErrorCode() const { return FReq.InternalErrorCode(); }
    QString GetWinInetError(int ErrorCode) const { return FReq.GetWinInetError(ErrorCode); }

private:
    TKerboWinINetReqResp FReq;
};

class TDFeHttpIndy : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpIndy(TDFeSSL* ADFeSSL);
    ~TDFeHttpIndy() override;

    QString ClassName() const override { return QStringLiteral("TDFeHttpIndy"); }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL* ADFeSSL) const override;

    QString LastErrorDesc() override;
    bool TempoEsgotado() const override { return FpInternalErrorCode == TKerboWinReqResp::kCodigoTempoEsgotado; }
    void Execute() override;
    void Abortar() override;

    THTTPReqResp* IndyReqResp() const { return FIndyReqResp.get(); }

protected:
    void ConfigurarConexao() override;

private:
    void AntesDoPost(TKerboWinReqResp& Request);

    std::unique_ptr<THTTPReqResp> FIndyReqResp;
    QString FMimeType;
    QString FUltimaFalha;
};
