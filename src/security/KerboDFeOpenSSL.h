#pragma once
// Certificate/crypto back-end on OpenSSL for a certificate held as PKCS#12 (PFX)
// bytes: certificate data, digests, RSA signatures and their checks.

#include "KerboDFeSSL.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;
typedef struct x509_st X509;
struct stack_st_X509;

// OpenSSL is set up once per process. The legacy provider (RC2 and
// other old PKCS#12 ciphers, MD4) is loaded only when something needs it.
bool CarregarOpenSSL();
bool CarregarProvedorLegadoOpenSSL();
// The digest's algorithm, fetched once per process and never freed; null when the library
// has none by that name.
const EVP_MD* DigestOpenSSL(TSSLDgst ADigest);
// The library's version text ("OpenSSL 3.0.x ...").
QString VersaoOpenSSL();
// Why PKCS#12 bytes could not be opened: they are no PKCS#12 at all (a PEM, a text),
// the file's integrity check (MAC) refused the password, or the file opened but holds no
// readable certificate.
enum class TFalhaPFX { Nenhuma, NaoEhPKCS12, SenhaErrada, SemCertificado };
// Opens PKCS#12 bytes with the password (UTF-8). On success the caller owns the key,
// the certificate and the chain (which may be null); on failure all three are null and
// `falha`, when given, says why.
bool AbrirPFX(const QByteArray& pfx, const QByteArray& senha, EVP_PKEY** chave, X509** cert,
              stack_st_X509** cadeia, TFalhaPFX* falha = nullptr);
// The user's message for a PFX that AbrirPFX could not open. `arquivo` is the file the
// bytes came from, empty when they were given as bytes. Every back-end that opens a PFX
// says it with these words.
QString MensagemFalhaPFX(TFalhaPFX falha, const QString& arquivo);

// The CNPJ a certificate carries: the ICP-Brasil other-name of subjectAltName (2.16.76.1.3.3),
// else the one of the subject's common name; empty when it holds neither.
QString CNPJDoCertificado(X509* ACert);

// Who an ICP-Brasil certificate stands for, read only from the other-names of its
// subjectAltName: the CNPJ of 2.16.76.1.3.3 (e-CNPJ, 14 digits) or else the CPF at
// characters 9 to 19 of 2.16.76.1.3.1 (e-CPF, 11 digits). The subject's common name and
// other fields are never looked at, since anyone can have them written; empty when the
// certificate holds neither, or two different values of one. The values are taken as they
// stand: a CNPJ is exactly 14 digits, and the CPF's value starts with 19 digits (birth date,
// then the CPF); a blank or a line break anywhere there gives no identity. ATemOtherName,
// when given, tells whether either other-name is there at all, well written or not.
QString DocumentoICPBrasil(X509* ACert, bool* ATemOtherName = nullptr);

// Every SignatureMethod the verifiers take (rsa-sha1, rsa-sha256, rsa-sha512) is RSA with
// PKCS#1 v1.5: a key of another type (EC, DSA, RSA-PSS) makes none of them, whatever a value
// made with it would verify as. Empty when the key fits; else the line that says it does not.
QString ChaveForaDoMetodoRSA(EVP_PKEY* AChave);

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

    bool LerDadosPFX(const QByteArray& DadosPFX, TFalhaPFX* falha = nullptr);
    void LerDadosCertificado(X509* ACert);

private:
    void LiberarChaves();
    QByteArray Digerir(QIODevice* AStream, TSSLDgst Digest, const std::function<QByteArray(void* ctx)>& finalizar);

    EVP_PKEY* FPrivKey = nullptr;
    X509* FCert = nullptr;
    QString FVersion;
    bool FOldVersion = false;
};
