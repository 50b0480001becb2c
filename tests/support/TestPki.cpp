/*
 * Generates keys and X.509 certificates in memory with OpenSSL. Issue turns a CertRequest into a
 * key, a validity period, a subject, extensions and a signature by the chosen issuer, the shared
 * CA or the certificate's own key. TestPki's constructor uses it to make the self-signed CA and
 * then the localhost server certificate. TestCert keeps the certificate and key in shared_ptrs
 * whose deleters are OpenSSL's free functions, so copies share them. Any OpenSSL failure goes
 * through Fail, which throws std::runtime_error.
 */
#include "TestPki.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// Adds the text of only the oldest error in this thread's OpenSSL error queue.
[[noreturn]] void Fail(const std::string& what)
{
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("TestPki: " + what + ": " + buf);
}

// A memory BIO's data has no terminating null, so the length it reports is passed explicitly.
QByteArray BioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// The unique_ptr frees the BIO even when Fail throws.
template <typename Writer>
QByteArray ToPem(Writer write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || !write(bio.get()))
        Fail("PEM output");
    return BioText(bio.get());
}

// The context names the issuer so that authorityKeyIdentifier can read its key id; with no config
// database, the value cannot refer to config sections. X509_add_ext stores a copy, hence the free.
void AddExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        Fail("extension " + value.toStdString());
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok)
        Fail("X509_add_ext");
}

// Appends the other-names to the certificate's subjectAltName (made when it has none).
void AddRawOtherNames(X509* cert, const QList<QPair<QByteArray, QByteArray>>& names)
{
    // An existing subjectAltName is decoded with its criticality and then replaced by the extended
    // list, so this has to run after the altNames extension is added.
    int critical = 0;
    auto* all = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, &critical, nullptr));
    if (!all)
        all = sk_GENERAL_NAME_new_null();
    for (const auto& [oid, value] : names) {
        ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()));
        ASN1_TYPE* type = ASN1_TYPE_new();
        ASN1_TYPE_set(type, V_ASN1_OCTET_STRING, octets);
        GENERAL_NAME* name = GENERAL_NAME_new();
        // OBJ_txt2obj with no_name 1 accepts only a dotted numeric OID; set0 hands the OID and the
        // value to the name, and the name goes to the list, which GENERAL_NAMES_free releases
        // after encoding.
        if (!GENERAL_NAME_set0_othername(name, OBJ_txt2obj(oid.constData(), 1), type))
            Fail("otherName");
        sk_GENERAL_NAME_push(all, name);
    }
    const int ok = X509_add1_ext_i2d(cert, NID_subject_alt_name, all, critical, X509V3_ADD_REPLACE);
    GENERAL_NAMES_free(all);
    if (ok != 1)
        Fail("subjectAltName");
}

void SetRandomSerial(X509* cert)
{
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        Fail("RAND_bytes");
    // Clearing the top bit of the first big-endian byte keeps the integer non-negative; for
    // example, 0xC3 becomes 0x43.
    bytes[0] &= 0x7F;  // positive
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert))) {
        BN_free(bn);
        Fail("serial number");
    }
    BN_free(bn);
}

}  // namespace

TestCert::TestCert(X509* cert, EVP_PKEY* key) : FCert(cert, &X509_free), FKey(key, &EVP_PKEY_free) {}

QByteArray TestCert::CertPem() const
{
    return ToPem([this](BIO* bio) { return PEM_write_bio_X509(bio, FCert.get()) == 1; });
}

QByteArray TestCert::KeyPem() const
{
    return ToPem([this](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, FKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

QString TestCert::SubjectText() const
{
    const QByteArray text = ToPem([this](BIO* bio) {
        // Without ASN1_STRFLGS_ESC_MSB, non-ASCII characters come out as raw UTF-8 bytes instead
        // of escapes, and fromUtf8 then decodes them.
        return X509_NAME_print_ex(bio, X509_get_subject_name(FCert.get()), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0;
    });
    return QString::fromUtf8(text);
}

// The CA comes first because the server request names no issuer and so falls back to FCa.
TestPki::TestPki()
{
    CertRequest ca;
    ca.subject = {{"C", QStringLiteral("BR")}, {"O", QStringLiteral("Kerbo Testes")}, {"CN", QStringLiteral("Kerbo Test CA")}};
    ca.isCa = true;
    ca.selfSigned = true;
    ca.notAfterDays = 3650;
    FCa = Issue(ca);

    CertRequest server;
    server.subject = {{"C", QStringLiteral("BR")}, {"O", QStringLiteral("Kerbo Testes")}, {"CN", QStringLiteral("localhost")}};
    server.altNames = {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    server.serverAuth = true;
    FServer = Issue(server);
}

const TestPki& TestPki::Shared()
{
    static const TestPki pki;
    return pki;
}

TestCert TestPki::Issue(const CertRequest& request, const TestCert* issuer) const
{
    // Only an exact "EC" picks a P-256 key; any other keyType, empty included, gives an RSA key of
    // rsaBits.
    EVP_PKEY* key = request.keyType == "EC" ? EVP_EC_gen("P-256") : EVP_RSA_gen(unsigned(request.rsaBits));
    if (!key)
        Fail("key");
    X509* cert = X509_new();
    // Wrapping the key and certificate before any check means a later Fail frees both of them.
    TestCert result(cert, key);  // owns both from here on
    if (!cert)
        Fail("X509_new");

    if (!request.selfSigned && !issuer)
        issuer = &FCa;
    // When self-signed, the issuer name is the certificate's own subject and its own key signs it.
    X509* issuerCert = request.selfSigned ? cert : issuer->Cert();
    EVP_PKEY* issuerKey = request.selfSigned ? key : issuer->Key();

    X509_set_version(cert, X509_VERSION_3);
    SetRandomSerial(cert);
    // The offsets are seconds from now: notBeforeDays -1 gives 86400 s before, and notAfterDays
    // 365 gives 31,536,000 s after. Explicit notBefore/notAfter text then overwrites them.
    X509_gmtime_adj(X509_getm_notBefore(cert), long(request.notBeforeDays) * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), long(request.notAfterDays) * 86400L);
    if (!request.notBefore.isEmpty() && ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), request.notBefore.constData()) != 1)
        Fail("notBefore");
    if (!request.notAfter.isEmpty() && ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), request.notAfter.constData()) != 1)
        Fail("notAfter");
    X509_set_pubkey(cert, key);

    X509_NAME* name = X509_get_subject_name(cert);
    for (const auto& [field, value] : request.subject) {
        const QByteArray utf8 = value.toUtf8();
        if (!X509_NAME_add_entry_by_txt(name, field.constData(), MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()), -1, 0))
            Fail("subject entry " + field.toStdString());
    }
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    if (request.basicConstraints)
        AddExtension(cert, issuerCert, NID_basic_constraints, request.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (request.keyUsage.isEmpty())
        AddExtension(cert, issuerCert, NID_key_usage,
                     request.isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
    else if (request.keyUsage != "none")
        AddExtension(cert, issuerCert, NID_key_usage, request.keyUsage);
    // extendedKeyUsage lists serverAuth, then clientAuth, then the extra purposes, and is left out
    // when none is asked for.
    QStringList purposes;
    if (request.serverAuth)
        purposes << QStringLiteral("serverAuth");
    if (request.clientAuth)
        purposes << QStringLiteral("clientAuth");
    purposes << request.purposes;
    if (!purposes.isEmpty())
        AddExtension(cert, issuerCert, NID_ext_key_usage, purposes.join(QLatin1Char(',')).toUtf8());
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // "keyid:always" makes creating the extension, and so Issue, fail when no key id of the issuer
    // can be found.
    AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (!request.altNames.isEmpty())
        AddExtension(cert, issuerCert, NID_subject_alt_name, request.altNames.join(QLatin1Char(',')).toUtf8());
    // This comes after altNames on purpose, because AddRawOtherNames appends to the subjectAltName
    // just made.
    if (!request.rawOtherNames.isEmpty())
        AddRawOtherNames(cert, request.rawOtherNames);

    // An unknown digest name gives a null md and so Fail; X509_sign returns 0 on error.
    const EVP_MD* md = request.signDigest.isEmpty() ? EVP_sha256() : EVP_get_digestbyname(request.signDigest.constData());
    if (!md || !X509_sign(cert, issuerKey, md))
        Fail("X509_sign");
    return result;
}

QString TestPki::WriteFile(const QString& dir, const QString& name, const QByteArray& data)
{
    // An existing file is truncated; a failed open or a short write throws.
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("TestPki: cannot write " + path.toStdString());
    return path;
}

}  // namespace testsupport
