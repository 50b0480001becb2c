#pragma once
// Certificate/crypto back-end on OpenSSL for a certificate held as PKCS#12 (PFX)
// bytes: certificate data, digests, RSA signatures and their checks.

#include "KerboDFeSSL.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
struct stack_st_X509;

// OpenSSL is set up once per process, under a lock. The legacy provider (RC2 and
// other old PKCS#12 ciphers, MD4) is loaded only when something needs it.
bool CarregarOpenSSL();
bool CarregarProvedorLegadoOpenSSL();
// The library's version text ("OpenSSL 3.0.x ...").
QString VersaoOpenSSL();
// Opens PKCS#12 bytes with the password (UTF-8). On success the caller owns the key,
// the certificate and the chain (which may be null); on failure all three are null.
bool AbrirPFX(const QByteArray& pfx, const QByteArray& senha, EVP_PKEY** chave, X509** cert,
              stack_st_X509** cadeia);

class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL* ADFeSSL);
    ~TDFeOpenSSL() override;

    QString ClassName() const override { return QStringLiteral("TDFeOpenSSL"); }

    void Clear() override;
    QString Versao() override;
    QByteArray CalcHash(QIODevice* AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(QIODevice* AStream, TSSLDgst Digest, const QByteArray& Hash, bool Assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const QByteArray& DadosX509Base64) override;

    QString OpenSSLVersion();
    bool OpenSSLOldVersion();
    X509* Certificado() const { return FCert; }

    // OpenSSL's name of a digest ("sha256").
    static QString NomeDigest(TSSLDgst Digest);

protected:
    void* GetCertContextWinApi() override;
    void CarregarCertificadoDeDadosPFX() override;

    bool LerDadosPFX(const QByteArray& DadosPFX);
    void LerDadosCertificado(X509* ACert);

private:
    void LiberarChaves();
    QByteArray Digerir(QIODevice* AStream, TSSLDgst Digest, const std::function<QByteArray(void* ctx)>& finalizar);

    EVP_PKEY* FPrivKey = nullptr;
    X509* FCert = nullptr;
    QString FVersion;
    bool FOldVersion = false;
};
