/*
 * Sends SOAP requests through a platform request object. TDFeHttpIndy::ConfigurarConexao copies
 * the SSL settings into a THTTPReqResp holder and hooks AntesDoPost. THTTPReqResp::Execute then
 * moves the holder's fields into the request object and runs that hook just before posting.
 * AntesDoPost adds the client certificate, proxy credentials and headers. Execute records the
 * error and HTTP codes even when the request throws, and LastErrorDesc reports them.
 */
#include "KerboDFeHttpIndy.h"

#include "KerboDFeException.h"
#include "KerboDFeWinCrypt.h"

namespace {

// The platform's "invalid parameter": no certificate context to hand over.
constexpr int kParametroInvalido = 87;

}  // namespace

// =================================================================================
// THTTPReqResp

THTTPReqResp::THTTPReqResp() = default;

THTTPReqResp::~THTTPReqResp() = default;

void THTTPReqResp::Execute(const QByteArray& Request, QByteArray& Response)
{
    // Clearing first keeps the previous request's settings from carrying over.
    FReq.Clear();
    FReq.SetURL(URL);
    // Split at the first colon: "proxy:8080" gives host "proxy" and port "8080"; without a colon
    // the whole text is the host and the port is empty.
    const qsizetype doisPontos = Proxy.indexOf(u':');
    FReq.SetProxyHost(doisPontos < 0 ? Proxy : Proxy.left(doisPontos));
    FReq.SetProxyPort(doisPontos < 0 ? QString() : Proxy.mid(doisPontos + 1));
    FReq.SetProxyUser(UserName);
    FReq.SetProxyPass(Password);
    FReq.SetMethod(Method);
    FReq.SetData(Request);
    FReq.SetSOAPAction(SoapAction);
    FReq.SetMimeType(QStringLiteral("text/xml"));
    FReq.SetCharsets(UseUTF8InHeader ? QStringLiteral("utf-8") : QString());
    // The request object takes one timeout, the larger of the two.
    FReq.SetTimeOut(std::max(ConnectTimeout, ReceiveTimeout));
    // The hook runs after every setting, so it can override any of them.
    if (OnBeforePost)
        OnBeforePost(FReq);
    FReq.Execute(Response);
}

void THTTPReqResp::Abortar()
{
    FReq.Abortar();
}

// =================================================================================
// TDFeHttpIndy

TDFeHttpIndy::TDFeHttpIndy(TDFeSSL* ADFeSSL) : TDFeSSLHttpClass(ADFeSSL), FIndyReqResp(std::make_unique<THTTPReqResp>())
{
}

TDFeHttpIndy::~TDFeHttpIndy() = default;

// A fresh transport bound to the given SSL object, not a copy of this one's state.
std::unique_ptr<TDFeSSLHttpClass> TDFeHttpIndy::NovaInstancia(TDFeSSL* ADFeSSL) const
{
    return std::make_unique<TDFeHttpIndy>(ADFeSSL);
}

void TDFeHttpIndy::ConfigurarConexao()
{
    TDFeSSLHttpClass::ConfigurarConexao();
    THTTPReqResp& t = *FIndyReqResp;
    TDFeSSL* ssl = FpDFeSSL;
    // Cleared first so a proxy removed from the settings does not linger.
    t.Proxy.clear();
    t.UserName.clear();
    t.Password.clear();
    if (!ssl->ProxyHost().isEmpty()) {
        t.Proxy = ssl->ProxyHost() + u':' + ssl->ProxyPort();
        t.UserName = ssl->ProxyUser();
        t.Password = ssl->ProxyPass();
    }
    t.URL = FURL;
    t.Method = FMethod.isEmpty() ? QStringLiteral("POST") : FMethod;
    t.UseUTF8InHeader = true;
    // Kept for AntesDoPost, which sends it as a header.
    FMimeType = TDFeSSLHttpClass::MimeType();
    t.SoapAction = FSoapAction;
    t.ConnectTimeout = ssl->TimeOut();
    t.ReceiveTimeout = ssl->TimeOut();
    t.OnBeforePost = [this](TKerboWinReqResp& r) { AntesDoPost(r); };
}

void TDFeHttpIndy::AntesDoPost(TKerboWinReqResp& Request)
{
    TDFeSSL* ssl = FpDFeSSL;
    if (ssl->UseCertificateHTTP()) {
        std::shared_ptr<TContextoCertificado> ctx = ContextoCertificadoCliente(ssl);
        // No certificate context is reported with the platform's invalid-parameter code.
        if (!ctx)
            throw EKerboDFeException(QStringLiteral("Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: ") +
                                     QString::number(kParametroInvalido));
        Request.SetCertContext(ctx);
    }
    // Credentials are set only when not blank; the password only with a user.
    if (!ssl->ProxyUser().trimmed().isEmpty()) {
        Request.SetProxyUser(ssl->ProxyUser());
        if (!ssl->ProxyPass().trimmed().isEmpty())
            Request.SetProxyPass(ssl->ProxyPass());
    }
    // The caller's lines (Authorization) and the content type, replacing the transport's.
    for (const QString& linha : std::as_const(FHeaderReq))
        Request.HeaderReq() << linha;
    if (!FMimeType.isEmpty()) {
        Request.HeaderReq().AddHeader(QStringLiteral("Content-Type"), FMimeType);
        // Emptied so the transport does not add a content type of its own.
        Request.SetMimeType(QString());
    }
}

void TDFeHttpIndy::Execute()
{
    TDFeSSLHttpClass::Execute();
    // Cleared so an earlier failure is not reported for this request.
    FUltimaFalha.clear();
    // Its destructor runs on normal return and during an exception, so both codes are always
    // stored.
    struct AoSair {
        TDFeHttpIndy* s;
        ~AoSair()
        {
            s->FpInternalErrorCode = s->FIndyReqResp->InternalErrorCode();
            // The server's status as it came: an error page is no success.
            s->FpHTTPResultCode = s->FIndyReqResp->HttpResultCode();
        }
    } aoSair{this};
    try {
        FIndyReqResp->Execute(FDataReq, FDataResp);
    } catch (const Exception& e) {
        // Saved for LastErrorDesc, then rethrown unchanged.
        FUltimaFalha = e.Message();
        throw;
    }
}

void TDFeHttpIndy::Abortar()
{
    FIndyReqResp->Abortar();
}

QString TDFeHttpIndy::LastErrorDesc()
{
    const QString texto = FIndyReqResp->GetWinInetError(FpInternalErrorCode);
    // The platform's text for the stored code comes first; the saved exception message is used
    // only when that text is empty.
    return texto.isEmpty() ? FUltimaFalha : texto;
}
