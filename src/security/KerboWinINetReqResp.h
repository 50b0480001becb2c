#pragma once
// The request engine's steps in the manner of WinINet: its own user agent, the
// system's TLS versions, time-outs for connecting, sending and receiving, the
// header text added to the request before the send.

#include "KerboWinReqRespClass.h"

class TKerboWinINetReqResp : public TKerboWinReqResp {
public:
    TKerboWinINetReqResp() = default;
    ~TKerboWinINetReqResp() override;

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
