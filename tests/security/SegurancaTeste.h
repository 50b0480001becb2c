#pragma once
// Small helpers shared by the security suites.

#include "Exception.h"
#include "IcpPki.h"
#include "KerboDFeSSL.h"

#include <QString>

#include <memory>

namespace segtest {

// The message of the Exception the call raises; a marker when it raises none.
template <typename F>
QString MensagemDe(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<nenhuma exceção>");
}

// A facade on the OpenSSL back-ends holding the given PFX.
inline std::unique_ptr<TDFeSSL> FachadaOpenSSL(const QByteArray& pfx = QByteArray(),
                                               const QString& senha = QString())
{
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetSSLHttpLib(httpOpenSSL);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(senha);
    return ssl;
}

inline const QString kSenhaTeste = QStringLiteral("s3nh@-Teste");

// The company test certificate as PFX bytes (made once per process).
inline const QByteArray& PfxEmpresa()
{
    static const QByteArray pfx = testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaTeste);
    return pfx;
}

}  // namespace segtest
