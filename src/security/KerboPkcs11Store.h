#pragma once
// The platform's certificate store on this system: the certificates of a PKCS#11
// module (smart cards and USB tokens, or anything the p11-kit proxy gathers),
// reached through libp11. A private key found there never leaves its token: it
// signs through the module.
//
// A module has one context for the whole process: two loads of one module share
// its state, and unloading either would finalise both. So each module path has at
// most one live TModuloPKCS11, shared by every user (back-ends, certificate
// contexts, running handshakes) and unloaded when the last of them lets it go.

#include "DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
struct stack_st_X509;

namespace KerboPkcs11Store {

// The system's p11-kit proxy module, which gathers every registered module.
QString ModuloPadrao();
// Module of the store back-ends, for the whole process; an empty path restores
// the default. Takes effect at the next opening of the store.
void DefinirModulo(const QString& caminho);
QString Modulo();

// Result codes of the module (PKCS#11 CKR values) that callers judge.
constexpr unsigned long kCKR_OK = 0x00;
constexpr unsigned long kCKR_PIN_INCORRECT = 0xA0;
constexpr unsigned long kCKR_PIN_INVALID = 0xA1;
constexpr unsigned long kCKR_PIN_LEN_RANGE = 0xA2;
constexpr unsigned long kCKR_PIN_LOCKED = 0xA4;
constexpr unsigned long kCKR_USER_ALREADY_LOGGED_IN = 0x100;
constexpr unsigned long kCKR_USER_NOT_LOGGED_IN = 0x101;
// No PKCS#11 code came with the failure.
constexpr unsigned long kFalhaSemCodigo = 0x5;  // CKR_GENERAL_ERROR

class TModuloPKCS11;

// Where a certificate lives in a module: the token's slot and the certificate
// itself (its DER encoding identifies it among the token's objects).
struct TRefCertificado {
    unsigned Slot = 0;
    QByteArray Der;
};

// One certificate of the store, with its own reference to the X509, and the CA
// certificates of its token that issued it, nearest first (its chain as a TLS client
// presents it, as the platform's store builds it).
struct TCertificadoToken {
    TRefCertificado Ref;
    std::shared_ptr<X509> Cert;
    QString RotuloToken;
    std::vector<std::shared_ptr<X509>> Cadeia;
};

class TModuloPKCS11 : public std::enable_shared_from_this<TModuloPKCS11> {
public:
    // The process's context of the module, loaded on first use. Null when the module
    // cannot be loaded; erro (when given) then says why.
    static std::shared_ptr<TModuloPKCS11> Obter(const QString& caminho, QString* erro = nullptr);
    ~TModuloPKCS11();
    TModuloPKCS11(const TModuloPKCS11&) = delete;
    TModuloPKCS11& operator=(const TModuloPKCS11&) = delete;

    const QString& Caminho() const { return FCaminho; }
    // The module's own description ("SoftHSM", "p11-kit proxy"...).
    QString Descricao() const;

    // The end-entity certificates of every initialised token, in slot order. CA
    // certificates (trust anchors that some modules publish) are no one's own and
    // are left out. A module without tokens is an empty store.
    std::vector<TCertificadoToken> Certificados();

    // Logging in to the certificate's token with the PIN (null: the token's own PIN
    // pad). Returns the module's result code, kCKR_OK on success.
    unsigned long Login(const TRefCertificado& ref, const QByteArray* pin);
    unsigned long Logout(const TRefCertificado& ref);
    bool Logado(const TRefCertificado& ref);
    // True when the token reads its PIN itself (protected authentication path).
    bool TemLeitorPIN(const TRefCertificado& ref);
    // The private key that goes with the certificate (a new reference, the key
    // stays on the token); null when the token shows none (not logged in, or none).
    EVP_PKEY* ChavePrivada(const TRefCertificado& ref, unsigned long* codigo = nullptr);

private:
    struct Estado;
    explicit TModuloPKCS11(const QString& caminho);
    bool Carregar(QString* erro);

    QString FCaminho;
    std::unique_ptr<Estado> d;
    std::mutex FLock;  // libp11 calls of this module, one at a time
};

// ---------------------------------------------------------------------------------

// A loaded certificate as a TLS handshake or a signature needs it: the certificate,
// its chain and its private key, either in memory (from a PFX) or on a token. For a
// token the key is fetched on demand (after the PIN is set); the context keeps the
// module alive as long as it holds the key.
class TContextoCertificado {
public:
    // From memory: takes over the three references (cadeia and chave may be null).
    TContextoCertificado(X509* cert, EVP_PKEY* chave, stack_st_X509* cadeia);
    // From a token.
    TContextoCertificado(const TCertificadoToken& cert, std::shared_ptr<TModuloPKCS11> modulo);
    ~TContextoCertificado();
    TContextoCertificado(const TContextoCertificado&) = delete;
    TContextoCertificado& operator=(const TContextoCertificado&) = delete;

    X509* Certificado() const { return FCert; }
    stack_st_X509* Cadeia() const { return FCadeia; }
    // Null until known (a token key before it was fetched; a public certificate).
    EVP_PKEY* Chave() const;
    bool ChaveNoToken() const { return bool(FModulo); }
    const std::shared_ptr<TModuloPKCS11>& Modulo() const { return FModulo; }
    const TRefCertificado& Ref() const { return FRef; }

    // Fetches the token's key for the certificate; false when the token shows none.
    bool BuscarChaveNoToken(unsigned long* codigo = nullptr);

private:
    X509* FCert = nullptr;
    stack_st_X509* FCadeia = nullptr;
    EVP_PKEY* FChave = nullptr;
    std::shared_ptr<TModuloPKCS11> FModulo;
    TRefCertificado FRef;
    mutable std::mutex FLock;
};

// ---------------------------------------------------------------------------------
// Certificate texts as the platform's certificate store writes them.

// The serial number as the platform stores it: the bytes of the DER integer, most
// significant first, two upper-case hexadecimal digits each. A serial whose first
// bit is set keeps the leading 00 byte of its encoding.
QString SerieDoCertificado(X509* cert);
// A name as "CN=..., OU=..., O=..., C=BR": most specific field first, fields
// separated by a comma and a blank, values with special characters quoted.
QString NomeX500(const X509_NAME* nome);
QString SubjectDoCertificado(X509* cert);
QString IssuerDoCertificado(X509* cert);
// Upper-case hexadecimal SHA-1 of the certificate.
QString ThumbPrintDoCertificado(X509* cert);
QByteArray DerDoCertificado(X509* cert);
// The expiry (notAfter) in local time; empty when unreadable.
TDateTime VencimentoDoCertificado(X509* cert);
// The encoded value of the first other-name field with that object identifier in
// the subject alternative names (the bytes of its ASN.1 value, tag and length
// included); empty when there is none.
QByteArray OutroNomeDoCertificado(X509* cert, const char* oid);
// Each extension of the certificate, in order, as the platform's multi-line text
// shows it. In the subject alternative name an other-name field is a line with
// its identifier, "=" and the value's bytes in lower-case hexadecimal separated
// by blanks.
QStringList ExtensoesFormatadas(X509* cert);

// The newest OpenSSL error code (lower 32 bits), for the "Erro:" suffixes.
unsigned long UltimoErroOpenSSL();

}  // namespace KerboPkcs11Store

using KerboPkcs11Store::TContextoCertificado;
