/*
 * Each step of the base request engine is run first and its libcurl counterpart only if that step
 * succeeded. This engine sends its own user agent and sets a time-out only when TimeOut() is
 * positive. It sets no TLS version, whatever SSLType() says. Header text goes to libcurl during
 * the SetHeaderReq step, before SendData sends the body. The destructor aborts any request still
 * running.
 */
#include "KerboWinINetReqResp.h"

TKerboWinINetReqResp::~TKerboWinINetReqResp()
{
    Abortar();
}

int TKerboWinINetReqResp::GetHttpResultCode()
{
    // Without a request object there is no status to read, so 0 is returned.
    return FpRequest ? CurlStatus() : 0;
}

bool TKerboWinINetReqResp::OpenSession()
{
    return TKerboWinReqResp::OpenSession() && CurlAbrirSessao("WinINet Kerbo/1.0");
}

bool TKerboWinINetReqResp::SetConnectionTimeOut()
{
    if (!TKerboWinReqResp::SetConnectionTimeOut())
        return false;
    // A zero or negative TimeOut() leaves libcurl's defaults and still counts as success.
    return TimeOut() <= 0 || CurlDefinirTimeOut(TimeOut());
}

bool TKerboWinINetReqResp::SetConnectionSSL()
{
    // The system's TLS versions: nothing to set.
    return TKerboWinReqResp::SetConnectionSSL();
}

bool TKerboWinINetReqResp::OpenConnection()
{
    return TKerboWinReqResp::OpenConnection() && CurlAbrirConexao();
}

bool TKerboWinINetReqResp::OpenRequest()
{
    return TKerboWinReqResp::OpenRequest() && CurlAbrirRequisicao();
}

bool TKerboWinINetReqResp::SetConnectionCertificate()
{
    return TKerboWinReqResp::SetConnectionCertificate() && CurlDefinirCertificado();
}

bool TKerboWinINetReqResp::SetConnectionSecurityFlags()
{
    return TKerboWinReqResp::SetConnectionSecurityFlags() && CurlVerificarServidor();
}

bool TKerboWinINetReqResp::SetProxyUser()
{
    return TKerboWinReqResp::SetProxyUser() && CurlDefinirUsuarioProxy();
}

bool TKerboWinINetReqResp::SetHeaderReq()
{
    // Added to the request before the send.
    return TKerboWinReqResp::SetHeaderReq() && CurlDefinirCabecalhos(GetHeaderReqText());
}

bool TKerboWinINetReqResp::SendData(const QByteArray& Data)
{
    return TKerboWinReqResp::SendData(Data) && CurlEnviar(Data);
}

bool TKerboWinINetReqResp::ReceiveResponse()
{
    return TKerboWinReqResp::ReceiveResponse() && CurlReceber();
}

qint64 TKerboWinINetReqResp::ReadData(char* Buffer, qint64 Size)
{
    // A negative result from the base read is passed on as -1 without touching libcurl.
    if (TKerboWinReqResp::ReadData(Buffer, Size) < 0)
        return -1;
    return CurlLer(Buffer, Size);
}

void TKerboWinINetReqResp::CloseConnection()
{
    CurlFechar();
}
