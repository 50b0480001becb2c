/*
 * Issues test certificates from the shared TestPki, with subject and other-name fields in the
 * forms the certificate reader expects. Named accessors build each certificate once per process
 * through std::call_once and return a reference to a function-local static. The other functions
 * issue a fresh certificate on every call. Pfx packs a certificate, its key and the shared CA
 * certificate into PKCS#12, in either modern or legacy encryption. ArquivoCA writes the CA as PEM
 * once per process, and ComCertificadosAMais adds byte-altered copies of a signed document's
 * certificate. OpenSSL failures go through Fail, which throws.
 */
#include "IcpPki.h"

#include <QTemporaryDir>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <mutex>
#include <stdexcept>

namespace testsupport::icp {

namespace {

// Throws std::runtime_error with the oldest queued OpenSSL error appended, so a failure shows
// which OpenSSL step gave up.
[[noreturn]] void Fail(const char* what)
{
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string("IcpPki: ") + what + ": " + buf);
}

const TestPki& Pki()
{
    return TestPki::Shared();
}

// Client-authentication request with C, O, OU and CN. notAfterDays defaults to 365; a negative
// value places the end in the past, as Expirado does.
CertRequest Cliente(const QString& cn, const QStringList& altNames, int notAfterDays = 365)
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")},
                 {"O", QStringLiteral("ICP-Brasil")},
                 {"OU", QStringLiteral("Certificado PJ A1")},
                 {"CN", cn}};
    r.altNames = altNames;
    r.notAfterDays = notAfterDays;
    r.clientAuth = true;
    return r;
}

// The CNPJ other-name as an OCTET STRING: the form the certificate reader unpacks.
QStringList AltEmpresa(const QString& cnpj = kCNPJ)
{
    return {QStringLiteral("otherName:2.16.76.1.3.3;OCT:") + cnpj,
            QStringLiteral("email:contato@empresateste.com.br")};
}

// A self-signed authority outside the test chain: what it issues is trusted by no one.
TestCert AutoridadeAvulsa(const QString& nome)
{
    // Self-signed and not the shared CA, so nothing it issues chains to the test root.
    CertRequest ac;
    ac.subject = {{"CN", nome}};
    ac.isCa = true;
    ac.selfSigned = true;
    return Pki().Issue(ac);
}

// Made once per process, on first use, under a lock (tests may run threads).
template <typename F>
const TestCert& Uma(TestCert& slot, std::once_flag& flag, F make)
{
    // Concurrent first callers wait for one make(). If make throws, the flag stays unset and the
    // next call tries again.
    std::call_once(flag, [&] { slot = make(); });
    return slot;
}

}  // namespace

const TestCert& Empresa()
{
    static TestCert c;
    static std::once_flag f;
    // CN in the "name:CNPJ" form; EmpresaSemDoisPontos below differs only by leaving out the
    // ":CNPJ" part.
    return Uma(c, f, [] { return Pki().Issue(Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa())); });
}

const TestCert& EmpresaSemDoisPontos()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] { return Pki().Issue(Cliente(kRazaoSocial, AltEmpresa())); });
}

CertRequest PedidoEmpresa(const QString& cnpj)
{
    return Cliente(kRazaoSocial + u':' + cnpj, AltEmpresa(cnpj));
}

CertRequest PedidoPessoa(const QString& cpf)
{
    // Birth date (8), CPF (11), NIS (11), RG (15), issuer and state (6).
    const QString dados = QStringLiteral("15031980") + cpf + QStringLiteral("00000000000") +
                          QStringLiteral("000001234567890") + QStringLiteral("SSPSP ");
    return Cliente(QStringLiteral("FULANO DE TAL:") + cpf, {QStringLiteral("otherName:2.16.76.1.3.1;OCT:") + dados});
}

const TestCert& Pessoa()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] { return Pki().Issue(PedidoPessoa()); });
}

const TestCert& VenceEmDias(int dias)
{
    static TestCert c15, c16;
    static std::once_flag f15, f16;
    // Only these two validities are cached, each in its own slot and flag. Any other count throws
    // std::invalid_argument.
    if (dias == 15)
        return Uma(c15, f15, [] { return Pki().Issue(Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa(), 15)); });
    if (dias == 16)
        return Uma(c16, f16, [] { return Pki().Issue(Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa(), 16)); });
    throw std::invalid_argument("IcpPki: only 15 and 16 days are kept");
}

const TestCert& EmpresaDeOutraAC()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        const TestCert outra = AutoridadeAvulsa(QStringLiteral("Outra Autoridade"));
        // Issued by the stand-alone authority instead of the shared CA. The authority is a local
        // and is discarded once the certificate is made.
        return Pki().Issue(Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa()), &outra);
    });
}

const TestCert& Expirado()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        // Ends 10 days ago and began 400 days ago, so it is already expired with a 390-day span.
        CertRequest r = Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa(), -10);
        r.notBeforeDays = -400;
        return Pki().Issue(r);
    });
}

const TestCert& ServidorNaoConfiavel()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        const TestCert outraCa = AutoridadeAvulsa(QStringLiteral("Autoridade Desconhecida"));
        CertRequest srv;
        srv.subject = {{"CN", QStringLiteral("localhost")}};
        srv.altNames = {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
        srv.serverAuth = true;
        return Pki().Issue(srv, &outraCa);
    });
}

const TestCert& ServidorOutroNome()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        CertRequest srv;
        srv.subject = {{"CN", QStringLiteral("outro.servidor.invalid")}};
        srv.altNames = {QStringLiteral("DNS:outro.servidor.invalid")};
        srv.serverAuth = true;
        // Server certificate from the shared CA for a name other than localhost, so only the name
        // check can reject it.
        return Pki().Issue(srv);
    });
}

const TestCert& RaizDeTeste()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        CertRequest ac;
        ac.subject = {{"C", QStringLiteral("BR")}, {"O", QStringLiteral("ICP-Brasil")},
                      {"CN", QStringLiteral("AC Raiz de Teste")}};
        ac.isCa = true;
        ac.selfSigned = true;
        // Spans 4000 days each way, so certificates from DaRaizDeTeste with any of the dates the
        // callers use still fall inside its validity.
        ac.notBeforeDays = -4000;
        ac.notAfterDays = 4000;
        return Pki().Issue(ac);
    });
}

TestCert DaRaizDeTeste(const QString& cnpj, int notBeforeDays, int notAfterDays)
{
    CertRequest r = Cliente(kRazaoSocial + u':' + cnpj, AltEmpresa(cnpj), notAfterDays);
    r.notBeforeDays = notBeforeDays;
    // Same request shape as Empresa, but issued by RaizDeTeste with the caller's dates and CNPJ.
    return Pki().Issue(r, &RaizDeTeste());
}

TestCert DaRaizDeTeste(const CertRequest& pedido)
{
    return Pki().Issue(pedido, &RaizDeTeste());
}

const TestCert& Autoassinado()
{
    static TestCert c;
    static std::once_flag f;
    return Uma(c, f, [] {
        CertRequest r = Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa());
        r.selfSigned = true;
        return Pki().Issue(r);
    });
}

TestCert ComValidade(const char* notAfter)
{
    // Changing notAfter after issuing voids the signature, so the certificate is signed again
    // below with Pki().Ca()'s key and SHA-256.
    TestCert cert = Pki().Issue(Cliente(kRazaoSocial + u':' + kCNPJ, AltEmpresa()));
    ASN1_TIME* t = ASN1_TIME_new();
    if (!t || ASN1_TIME_set_string(t, notAfter) != 1)
        Fail("notAfter");
    const int ok = X509_set1_notAfter(cert.Cert(), t);
    ASN1_TIME_free(t);
    if (!ok || !X509_sign(cert.Cert(), Pki().Ca().Key(), EVP_sha256()))
        Fail("re-sign");
    return cert;
}

QByteArray Pfx(const TestCert& cert, const QString& senha, bool legado)
{
    const QByteArray pass = senha.toUtf8();
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    sk_X509_push(cadeia, Pki().Ca().Cert());

    OSSL_LIB_CTX* ctx = nullptr;
    OSSL_PROVIDER* padrao = nullptr;
    OSSL_PROVIDER* antigo = nullptr;
    int nidChave = NID_aes_256_cbc;
    int nidCert = NID_aes_256_cbc;
    // Legacy mode loads the default and legacy providers into a separate library context, and
    // picks 3DES for the key and 40-bit RC2 for the certificates. Otherwise both use AES-256-CBC.
    if (legado) {
        ctx = OSSL_LIB_CTX_new();
        padrao = OSSL_PROVIDER_load(ctx, "default");
        antigo = OSSL_PROVIDER_load(ctx, "legacy");
        if (!ctx || !padrao || !antigo)
            Fail("legacy provider");
        nidChave = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
        nidCert = NID_pbe_WithSHA1And40BitRC2_CBC;
    }
    // 2048 is the encryption iteration count; the 1 after it is the MAC iteration count.
    PKCS12* p12 = PKCS12_create_ex(pass.constData(), "certificado", cert.Key(), cert.Cert(), cadeia, nidChave,
                                   nidCert, 2048, 1, 0, ctx, nullptr);
    sk_X509_free(cadeia);  // the certificates belong to their TestCert
    if (!p12)
        Fail("PKCS12_create_ex");
    // Only the modern file has its MAC replaced by SHA-256 with 2048 iterations. The legacy file
    // keeps the MAC that PKCS12_create_ex computed.
    if (!legado && PKCS12_set_mac(p12, pass.constData(), int(pass.size()), nullptr, 0, 2048, EVP_sha256()) != 1)
        Fail("PKCS12_set_mac");

    BIO* bio = BIO_new(BIO_s_mem());
    i2d_PKCS12_bio(bio, p12);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio, &dados);
    // Copied before BIO_free_all, because dados points into the BIO's own memory.
    const QByteArray resultado(dados, int(n));
    BIO_free_all(bio);
    PKCS12_free(p12);
    OSSL_PROVIDER_unload(antigo);
    OSSL_PROVIDER_unload(padrao);
    OSSL_LIB_CTX_free(ctx);
    return resultado;
}

QString ArquivoCA()
{
    // Function-local static, so the folder and the PEM file in it last until the process ends.
    static QTemporaryDir pasta;  // removed when the process ends
    static const QString caminho =
        TestPki::WriteFile(pasta.path(), QStringLiteral("ca-teste.pem"), Pki().Ca().CertPem());
    return caminho;
}

QByteArray ComCertificadosAMais(const QByteArray& assinado, int aMais)
{
    // 17 is the length of "<X509Certificate>". Only the first certificate in the text is taken.
    const qsizetype i = assinado.indexOf("<X509Certificate>") + 17;
    const QByteArray der = QByteArray::fromBase64(assinado.mid(i, assinado.indexOf("</X509Certificate>", i) - i));
    QByteArray outros;
    for (int k = 1; k <= aMais; ++k) {
        QByteArray outro = der;
        // The last byte is XORed with k and the one before with k >> 8. For example, k = 1 changes
        // only the last byte and k = 256 only the second-to-last, so each copy's bytes differ for
        // k from 1 to 65535.
        outro[outro.size() - 1] = char(outro[outro.size() - 1] ^ k);
        outro[outro.size() - 2] = char(outro[outro.size() - 2] ^ (k >> 8));
        outros += "<X509Certificate>" + outro.toBase64() + "</X509Certificate>";
    }
    // The copies go in front of the original inside every X509Data element.
    return QByteArray(assinado).replace("<X509Data>", "<X509Data>" + outros);
}

}  // namespace testsupport::icp
