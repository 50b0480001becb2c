#pragma once
// Test certificates made at run time with OpenSSL: a CA, a server certificate
// for localhost / 127.0.0.1 and whatever else a test asks the CA to sign.
// Nothing is committed to the repository; everything lives in memory until a
// test writes it somewhere (WriteFile).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace testsupport {

// What a certificate should say. Subject entries are (short name, value) in
// order, e.g. {"C","BR"}, {"O","ICP-Brasil"}, {"CN","EMPRESA:12345678000195"}.
struct CertRequest {
    QList<QPair<QByteArray, QString>> subject;
    // subjectAltName entries in OpenSSL's configuration syntax:
    // "DNS:localhost", "IP:127.0.0.1", "otherName:2.16.76.1.3.3;UTF8:...".
    QStringList altNames;
    // Validity relative to now, in days (negative = in the past).
    int notBeforeDays = -1;
    int notAfterDays = 365;
    bool isCa = false;
    bool serverAuth = false;
    bool clientAuth = false;
    // Further extendedKeyUsage purposes ("emailProtection", "anyExtendedKeyUsage").
    QStringList purposes;
    // keyUsage in OpenSSL's syntax ("critical,nonRepudiation"); empty: the usual one of the
    // kind (keyCertSign,cRLSign for a CA, digitalSignature,keyEncipherment otherwise);
    // "none": no keyUsage extension at all.
    QByteArray keyUsage;
    bool selfSigned = false;  // true: signed by its own key instead of the CA
    int rsaBits = 2048;
    // "EC": a P-256 key instead of RSA.
    QByteArray keyType;
    // The digest the issuer signs with ("md5"); empty: SHA-256.
    QByteArray signDigest;
    bool basicConstraints = true;  // false: no basicConstraints extension at all
    // Exact validity as ASN.1 text ("20190115020000Z"), in place of the days when given.
    QByteArray notBefore, notAfter;
    // Further other-names of subjectAltName as (OID, value): the value's bytes go into an
    // OCTET STRING exactly as given, blanks and line breaks included.
    QList<QPair<QByteArray, QByteArray>> rawOtherNames;
};

// One certificate with its private key; cheap to copy (shared ownership).
class TestCert {
public:
    TestCert() = default;
    TestCert(X509* cert, EVP_PKEY* key);  // takes ownership of both

    bool IsNull() const { return !FCert; }
    X509* Cert() const { return FCert.get(); }
    EVP_PKEY* Key() const { return FKey.get(); }

    QByteArray CertPem() const;
    QByteArray KeyPem() const;  // unencrypted PKCS#8
    // The subject as one RFC 2253 line ("CN=localhost,O=...").
    QString SubjectText() const;

private:
    std::shared_ptr<X509> FCert;
    std::shared_ptr<EVP_PKEY> FKey;
};

class TestPki {
public:
    // Makes the CA ("Kerbo Test CA") and the localhost server certificate.
    TestPki();

    // One instance per test process: key generation is the slow part.
    static const TestPki& Shared();

    const TestCert& Ca() const { return FCa; }
    const TestCert& Server() const { return FServer; }

    // A certificate signed by `issuer` (the CA when null), or self-signed on request.
    TestCert Issue(const CertRequest& request, const TestCert* issuer = nullptr) const;

    // Writes bytes to dir/name and returns the full path; throws on failure.
    static QString WriteFile(const QString& dir, const QString& name, const QByteArray& data);

private:
    TestCert FCa;
    TestCert FServer;
};

}  // namespace testsupport
