/*
 * Runs one request through a request engine chosen at construction: WinINet-style for httpWinINet,
 * WinHTTP-style otherwise. ConfigurarConexao copies the facade's proxy, URL, headers, certificate
 * context, SSL type, timeout and body into the engine. Execute runs the engine, copies the
 * answer's headers and codes back on every exit, and turns a certificate alert into a refusal.
 */
#include "KerboDFeHttpWinApi.h"

#include "KerboDFeWinCrypt.h"
#include "KerboWinHTTPReqResp.h"
#include "KerboWinINetReqResp.h"

TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL* ADFeSSL) : TDFeSSLHttpClass(ADFeSSL)
{
    // A null ADFeSSL or any other library choice gets the WinHTTP engine.
    if (ADFeSSL && ADFeSSL->SSLHttpLib() == httpWinINet)
        FWinHTTPReqResp = std::make_unique<TKerboWinINetReqResp>();
    else
        FWinHTTPReqResp = std::make_unique<TKerboWinHTTPReqResp>();
}

TDFeHttpWinHttp::~TDFeHttpWinHttp() = default;

std::unique_ptr<TDFeSSLHttpClass> TDFeHttpWinHttp::NovaInstancia(TDFeSSL* ADFeSSL) const
{
    return std::make_unique<TDFeHttpWinHttp>(ADFeSSL);
}

void TDFeHttpWinHttp::ConfigurarConexao()
{
    TDFeSSLHttpClass::ConfigurarConexao();
    FErroConfiguracao.clear();
    FErroMotor.clear();
    TKerboWinReqResp& e = *FWinHTTPReqResp;
    // Drops the engine's previous request before the new settings go in.
    e.Clear();
    TDFeSSL* ssl = FpDFeSSL;
    e.SetProxyHost(ssl->ProxyHost());
    e.SetProxyPort(ssl->ProxyPort());
    e.SetProxyUser(ssl->ProxyUser());
    e.SetProxyPass(ssl->ProxyPass());
    e.SetURL(FURL);
    e.SetMethod(FMethod);
    e.SetMimeType(FMimeType);
    e.SetSOAPAction(FSoapAction);
    for (const QString& linha : std::as_const(FHeaderReq))
        e.HeaderReq() << linha;
    // A failure to get the certificate context is kept for LastErrorDesc, which returns it first,
    // and is then passed on.
    try {
        e.SetCertContext(ssl->UseCertificateHTTP() ? ContextoCertificadoCliente(ssl) : nullptr);
    } catch (const Exception& ex) {
        FErroConfiguracao = ex.Message();
        throw;
    }
    e.SetSSLType(ssl->SSLType());
    e.SetTimeOut(ssl->TimeOut());
    if (!FDataReq.isEmpty())
        e.SetData(FDataReq);
}

void TDFeHttpWinHttp::Execute()
{
    TDFeSSLHttpClass::Execute();
    TKerboWinReqResp& e = *FWinHTTPReqResp;
    // The destructor runs on a normal return and on every exception below, so headers and codes
    // reflect a failed request too.
    struct AoSair {
        TDFeHttpWinHttp* s;
        ~AoSair()
        {
            s->FHeaderResp.clear();
            for (const QString& linha : std::as_const(s->FWinHTTPReqResp->HeaderResp()))
                s->FHeaderResp << linha;
            s->FpHTTPResultCode = s->FWinHTTPReqResp->HttpResultCode();
            s->FpInternalErrorCode = s->FWinHTTPReqResp->InternalErrorCode();
        }
    } aoSair{this};
    FErroMotor.clear();
    try {
        e.Execute(FDataResp);
    } catch (const Exception& ex) {
        FErroMotor = ex.Message();
        FDetalheTransporte = e.TextoTransporte();
        // An alert against the certificate we presented is a refusal, not a transport failure.
        const QString alerta = e.CertContext() ? AlertaRecusaCertificado(e.TextoTransporte()) : QString();
        if (!alerta.isEmpty())
            throw EKerboDFeCertificadoRecusado(alerta);
        throw;
    }
}

void TDFeHttpWinHttp::Abortar()
{
    FWinHTTPReqResp->Abortar();
}

QString TDFeHttpWinHttp::LastErrorDesc()
{
    // A configuration failure wins. Otherwise the engine's text for the error number is used, then
    // the engine's exception message.
    if (!FErroConfiguracao.isEmpty())
        return FErroConfiguracao;
    // A failure with no error number (an abort, a refused redirect) says it in words.
    const QString texto = FWinHTTPReqResp->GetWinInetError(FpInternalErrorCode);
    return texto.isEmpty() ? FErroMotor : texto;
}
