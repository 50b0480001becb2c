/*
 * Each step of the base request engine is run first and its libcurl counterpart only if that step
 * succeeded, so the first failure stops the rest of the step. This engine sends its own user
 * agent, sets a time-out only when TimeOut() is positive, and sets the TLS version from SSLType()
 * only when UsaSSL() holds. Header text is handed to libcurl inside SendData, just before the body
 * goes. The destructor aborts any request still running.
 */
#include "KerboWinHTTPReqResp.h"

#include <curl/curl.h>

TKerboWinHTTPReqResp::~TKerboWinHTTPReqResp()
{
    Abortar();
}

int TKerboWinHTTPReqResp::GetHttpResultCode()
{
    // Without a request object there is no status to read, so 0 is returned.
    return FpRequest ? CurlStatus() : 0;
}

bool TKerboWinHTTPReqResp::OpenSession()
{
    return TKerboWinReqResp::OpenSession() && CurlAbrirSessao("WinHTTP Kerbo/1.0");
}

bool TKerboWinHTTPReqResp::SetConnectionTimeOut()
{
    if (!TKerboWinReqResp::SetConnectionTimeOut())
        return false;
    // A zero or negative TimeOut() leaves libcurl's defaults and still counts as success.
    return TimeOut() <= 0 || CurlDefinirTimeOut(TimeOut());
}

bool TKerboWinHTTPReqResp::SetConnectionSSL()
{
    if (!TKerboWinReqResp::SetConnectionSSL())
        return false;
    if (!UsaSSL())
        return true;
    return CurlDefinirVersaoSSL(VersaoCurlDoSSLType(SSLType()));
}

bool TKerboWinHTTPReqResp::OpenConnection()
{
    return TKerboWinReqResp::OpenConnection() && CurlAbrirConexao();
}

bool TKerboWinHTTPReqResp::OpenRequest()
{
    return TKerboWinReqResp::OpenRequest() && CurlAbrirRequisicao();
}

bool TKerboWinHTTPReqResp::SetConnectionCertificate()
{
    return TKerboWinReqResp::SetConnectionCertificate() && CurlDefinirCertificado();
}

bool TKerboWinHTTPReqResp::SetConnectionSecurityFlags()
{
    return TKerboWinReqResp::SetConnectionSecurityFlags() && CurlVerificarServidor();
}

bool TKerboWinHTTPReqResp::SetProxyUser()
{
    return TKerboWinReqResp::SetProxyUser() && CurlDefinirUsuarioProxy();
}

bool TKerboWinHTTPReqResp::SetHeaderReq()
{
    // The header text travels with the send.
    return TKerboWinReqResp::SetHeaderReq();
}

bool TKerboWinHTTPReqResp::SendData(const QByteArray& Data)
{
    // Headers are read here, at send time, so header changes made after SetHeaderReq still reach
    // the request.
    return TKerboWinReqResp::SendData(Data) && CurlDefinirCabecalhos(GetHeaderReqText()) && CurlEnviar(Data);
}

bool TKerboWinHTTPReqResp::ReceiveResponse()
{
    return TKerboWinReqResp::ReceiveResponse() && CurlReceber();
}

qint64 TKerboWinHTTPReqResp::ReadData(char* Buffer, qint64 Size)
{
    // A negative result from the base read is passed on as -1 without touching libcurl.
    if (TKerboWinReqResp::ReadData(Buffer, Size) < 0)
        return -1;
    return CurlLer(Buffer, Size);
}

void TKerboWinHTTPReqResp::CloseConnection()
{
    CurlFechar();
}
