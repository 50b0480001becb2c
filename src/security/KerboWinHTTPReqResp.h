#pragma once
// The request engine's steps in the manner of WinHTTP: its own user agent, the
// TLS version chosen by SSLType, time-outs for every step, the header text handed
// over with the send.

#include "KerboWinReqRespClass.h"

class TKerboWinHTTPReqResp : public TKerboWinReqResp {
public:
    TKerboWinHTTPReqResp() = default;
    ~TKerboWinHTTPReqResp() override;

    // The property setter, beside the step of the same name.
    using TKerboWinReqResp::SetProxyUser;

protected:
    int GetHttpResultCode() override;
    bool OpenSession() override;
    bool OpenConnection() override;
    bool OpenRequest() override;
    bool SetHeaderReq() override;
    bool SendData(const QByteArray& Data) override;
    bool ReceiveResponse() override;
    qint64 ReadData(char* Buffer, qint64 Size) override;
    bool SetConnectionTimeOut() override;
    bool SetConnectionSSL() override;
    bool SetConnectionCertificate() override;
    bool SetConnectionSecurityFlags() override;
    bool SetProxyUser() override;
    void CloseConnection() override;
};
