#pragma once
// HTTP back-end of the facade over the request engine: WinINet-style steps for
// httpWinINet, WinHTTP-style for httpWinHttp. The client certificate is the one
// the crypt back-end holds, a token key included.

#include "KerboDFeSSL.h"
#include "KerboWinReqRespClass.h"

#include <memory>

class TDFeHttpWinHttp : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpWinHttp(TDFeSSL* ADFeSSL);
    ~TDFeHttpWinHttp() override;

    QString ClassName() const override { return QStringLiteral("TDFeHttpWinHttp"); }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL* ADFeSSL) const override;

    QString LastErrorDesc() override;
    bool TempoEsgotado() const override { return FpInternalErrorCode == TKerboWinReqResp::kCodigoTempoEsgotado; }
    void Execute() override;
    void Abortar() override;

    TKerboWinReqResp* WinHTTPReqResp() const { return FWinHTTPReqResp.get(); }

protected:
    void ConfigurarConexao() override;

private:
    std::unique_ptr<TKerboWinReqResp> FWinHTTPReqResp;
    QString FErroConfiguracao;
    QString FErroMotor;
};
