// The OpenSSL certificate back-end: PFX files (real ones and ICP-style ones made
// here), the certificate's data, expiry dates, digests, signatures and their checks.

#include "SegurancaTeste.h"

#include "KerboDFeOpenSSL.h"
#include "KerboDFeWinCrypt.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <ctime>

using segtest::MensagemDe;
using namespace testsupport;

namespace {

const QString kSenhaErrada = QStringLiteral("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");

// Builds the instant in UTC and turns it into the process's local time, because the facade reports
// expiry dates in local time. The result depends on TZ at the moment of the call, so any table
// built with it must be built before a FusoHorario changes the zone.
TDateTime LocalDeUTC(int ano, int mes, int dia, int h, int m, int s)
{
    return TDateTime::FromQDateTime(QDateTime(QDate(ano, mes, dia), QTime(h, m, s), QTimeZone::utc()).toLocalTime());
}

// Keeps the process in another time zone for the life of the object.
class FusoHorario {
public:
    // Both the old value and whether TZ existed at all are saved before it is overwritten; tzset
    // then makes the C library reread TZ, without which local-time conversions would keep the old
    // zone.
    explicit FusoHorario(const char* tz) : FAnterior(qgetenv("TZ")), FTinha(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~FusoHorario()
    {
        // An unset TZ is removed again rather than restored as empty, since an empty TZ and no TZ
        // can select different zones.
        if (FTinha)
            qputenv("TZ", FAnterior);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // The TZ value found at construction; only meaningful when FTinha is true.
    QByteArray FAnterior;
    // Whether TZ was set at construction, so the destructor knows whether to restore or unset it.
    bool FTinha;
};

}  // namespace

// Opens the real fixture PFX files through file paths, checking the name, CNPJ, expiry, type and
// serial, then cross-checks the exported DER against the thumbprint and the ICP-Brasil reading.
TEST(DFeOpenSSL, CertificadosReaisAbremComSuasSenhas)
{
    REQUIRE_FIXTURES();
    // One row per fixture; cnpj is what the facade reports, while icp is what DocumentoICPBrasil
    // finds in other-names alone, so the two may differ, as in the last row.
    const struct {
        const char* arquivo;
        const char* senha;
        const char* razao;
        const char* cnpj;
        TDateTime vencimento;
        const char* icp;  // what its ICP-Brasil other-names vouch for
    } casos[] = {
        // RC2 encryption: needs the legacy provider, loaded on demand.
        {"test_certificate.pfx", "nfephp", "SPED Projects in PHP", "", LocalDeUTC(2028, 8, 6, 2, 41, 55), ""},
        {"novo_test_certificate.pfx", "nfephp", "SPED Projects in PHP", "", LocalDeUTC(2028, 8, 6, 2, 41, 55), ""},
        // An e-CNPJ: the CNPJ other-name besides the responsible person's (2.16.76.1.3.4, with a CPF).
        {"expired_certificate.pfx", "associacao", "NFe - Associacao NF-e", "99999090910270",
         LocalDeUTC(2010, 10, 2, 17, 7, 3), "99999090910270"},
        // The holder's CNPJ is written with its mask as the whole common name: no ICP-Brasil identity.
        {"cert_cnpj_06157250000116_senha_minhasenha.pfx", "minhasenha", "06.157.250/0001-16", "06157250000116",
         LocalDeUTC(2034, 6, 5, 14, 56, 44), ""},
    };
    // Each case gets a fresh facade, so no certificate state carries over from one file to the
    // next.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        // Only the path and password are set; no explicit load is called before the first getter.
        ssl.SetArquivoPFX(Fixture(QStringLiteral("sped-nfe/certs/") + QLatin1String(c.arquivo)));
        ssl.SetSenha(QString::fromLatin1(c.senha));
        EXPECT_EQ(ssl.CertRazaoSocial(), QString::fromUtf8(c.razao));  // loads on first use
        EXPECT_TRUE(ssl.CertificadoLido());
        EXPECT_EQ(ssl.CertCNPJ(), QString::fromLatin1(c.cnpj));
        EXPECT_EQ(ssl.CertDataVenc(), c.vencimento);
        EXPECT_EQ(ssl.CertTipo(), tpcA1);
        EXPECT_FALSE(ssl.CertNumeroSerie().isEmpty());

        // The DER text and the thumbprint describe the same certificate.
        TDadosCertificado* d = ssl.DadosCertificado();
        // The DER is decoded from base64 and hashed here, so the thumbprint is expected to be the
        // uppercase hex SHA-1 of exactly these DER bytes.
        const QByteArray der = QByteArray::fromBase64(d->DERBase64().toLatin1());
        const QByteArray sha1 = QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper();
        EXPECT_EQ(d->ThumbPrint().toLatin1(), sha1);
        // d2i_X509 advances p past what it read; the unique_ptr frees the certificate with
        // X509_free, and a null result stops the case at the ASSERT before it is used.
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, long(der.size())), X509_free);
        ASSERT_TRUE(x509);
        // The ICP-Brasil document is read from the exported certificate itself, not from the
        // facade's CertCNPJ.
        EXPECT_EQ(DocumentoICPBrasil(x509.get()), QString::fromLatin1(c.icp));
        EXPECT_TRUE(ssl.ArquivoPFX().isEmpty()) << "the file's bytes became the source";
        EXPECT_FALSE(ssl.DadosPFX().isEmpty());
    }
}

// Loads from bytes instead of a path and checks the exact text forms: the serial as uppercase hex
// with no separators, and the subject as comma-separated fields in the order shown.
TEST(DFeOpenSSL, SerieEEmissorDoCertificadoDeTeste)
{
    REQUIRE_FIXTURES();
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetDadosPFX(ReadFixture(QStringLiteral("sped-nfe/certs/novo_test_certificate.pfx")));
    ssl.SetSenha(QStringLiteral("nfephp"));
    EXPECT_EQ(ssl.CertNumeroSerie(), "F5E3BF4EC443BD9E");
    EXPECT_EQ(ssl.CertSubjectName(),
              "C=BR, ST=Rio Grande do Sul, L=Porto Alegre, O=nfephp-org, OU=nfephp-org, CN=SPED Projects in PHP");
    // The expected authority text is the same as the subject's common name.
    EXPECT_EQ(ssl.CertCertificadora(), "SPED Projects in PHP");
}

// Every back-end that opens a PFX tells a wrong password from a file that is no PKCS#12 at all,
// and names that file.
TEST(DFeOpenSSL, SenhaErradaOuArquivoQueNaoEPFX)
{
    // The temporary directory and every file written into it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a file into the temporary directory and returns its path, which also goes into the
    // expected messages.
    const auto gravar = [&](const char* nome, const QByteArray& dados) {
        return TestPki::WriteFile(dir.path(), QLatin1String(nome), dados);
    };
    const QString pfx = gravar("empresa.pfx", segtest::PfxEmpresa());
    // A PEM certificate with its key is a valid certificate but not PKCS#12, so it must give the
    // not-a-PFX message, not the wrong-password one.
    const QString pem = gravar("empresa.pem", icp::Empresa().CertPem() + icp::Empresa().KeyPem());
    const QString texto = gravar("leia-me.pfx", "isto não é um PKCS#12\n");
    // The message names the file; when bytes are given with no file, the name shown is
    // "informado".
    const auto naoEPFX = [](const QString& arquivo) {
        return QStringLiteral("Erro ao ler informações do Certificado.\r\nO arquivo %1 não é um certificado "
                              "PFX/PKCS#12 válido")
            .arg(arquivo);
    };
    struct Caso {
        const char* caso;
        QString arquivo;   // the PFX file, empty when the bytes are given
        QByteArray dados;
        QString senha;
        QString esperado;
    };
    // Cases with a file leave the bytes empty, and the one with bytes leaves the file empty, so
    // each facade has one source.
    QList<Caso> casos = {
        {"senha errada", pfx, {}, QStringLiteral("x"), kSenhaErrada},
        {"sem senha", pfx, {}, QString(), kSenhaErrada},
        {"PEM", pem, {}, segtest::kSenhaTeste, naoEPFX(pem)},
        {"texto", texto, {}, segtest::kSenhaTeste, naoEPFX(texto)},
        {"bytes que não são PFX", {}, "isto não é um PKCS#12", segtest::kSenhaTeste, naoEPFX("informado")},
    };
    // Added only when the fixture exists, so the test still runs without fixtures; the password
    // "nfephp " has a trailing blank and must count as wrong.
    if (QFileInfo::exists(Fixture(QStringLiteral("sped-nfe/certs/test_certificate.pfx"))))
        casos.append({"senha errada, arquivo antigo", {}, ReadFixture(QStringLiteral("sped-nfe/certs/test_certificate.pfx")),
                      QStringLiteral("nfephp "), kSenhaErrada});

    // The certificate back-end reads the file; after that the facade holds its bytes, which the
    // client certificate of the platform transports and the HTTPS transport open again.
    const struct {
        const char* via;
        std::function<void(TDFeSSL&)> abrir;
    } vias[] = {
        {"certificado", [](TDFeSSL& s) { s.CarregarCertificado(); }},
        {"certificado cliente", [](TDFeSSL& s) { ContextoCertificadoCliente(&s); }},
        {"transporte HTTPS", [](TDFeSSL& s) { s.HTTPGet(QStringLiteral("https://127.0.0.1:9/")); }},
    };
    // Every route is crossed with every case, so each failure message is checked three times.
    for (const auto& v : vias)
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(v.via) + ": " + c.caso);
            auto ssl = segtest::FachadaOpenSSL(c.dados, c.senha);
            // An empty path leaves the bytes given to the facade as the source.
            ssl->SetArquivoPFX(c.arquivo);
            // The other routes first try the certificate load and discard its error, so they must
            // report the same failure again on their own second attempt.
            if (QLatin1String(v.via) != QLatin1String("certificado"))
                MensagemDe([&] { ssl->CarregarCertificado(); });
            // The HTTPS route is expected to give the certificate's message, so the PFX failure is
            // reported rather than anything about the connection.
            EXPECT_EQ(MensagemDe([&] { v.abrir(*ssl); }), c.esperado);
            // A failed open, on any route, leaves no certificate marked as read.
            EXPECT_FALSE(ssl->CertificadoLido());
        }
}

// Each generated ICP certificate is packed both with modern ciphers and with the legacy ones, and
// must read the same either way.
TEST(DFeOpenSSL, CertificadosICPGeradosNasDuasCifras)
{
    const struct {
        const char* caso;
        const TestCert& cert;
        const char* razao;
        QString documento;
    } casos[] = {
        {"CNPJ no nome", icp::Empresa(), "EMPRESA TESTE LTDA", icp::kCNPJ},
        // Without the colon the CNPJ comes from the ICP-Brasil other-name field.
        {"CNPJ só na extensão", icp::EmpresaSemDoisPontos(), "EMPRESA TESTE LTDA", icp::kCNPJ},
        {"CPF", icp::Pessoa(), "FULANO DE TAL", icp::kCPF},
    };
    for (const auto& c : casos) {
        for (const bool legado : {false, true}) {
            SCOPED_TRACE(std::string(c.caso) + (legado ? " legado" : " moderno"));
            auto ssl = segtest::FachadaOpenSSL(icp::Pfx(c.cert, segtest::kSenhaTeste, legado), segtest::kSenhaTeste);
            EXPECT_EQ(ssl->CertRazaoSocial(), QString::fromUtf8(c.razao));
            EXPECT_EQ(ssl->CertCNPJ(), c.documento);
            // The authority name is the one used by the test PKI.
            EXPECT_EQ(ssl->CertCertificadora(), "Kerbo Test CA");
        }
    }
}

// Who a certificate stands for, when that decides whether an invoice is the company's:
// only its ICP-Brasil other-names count, never digits written in its subject or in other
// alternative names, which any authority writes as asked.
TEST(DFeOpenSSL, DocumentoICPBrasilSoDosOtherNames)
{
    // The responsible person's other-name: a birth date, the CPF, more digits and a trailing text,
    // under 2.16.76.1.3.4, which must not yield a document.
    const QString responsavel = QStringLiteral("otherName:2.16.76.1.3.4;OCT:15031980") + icp::kCPF +
                                QStringLiteral("000000000000000012345678SSPSP");
    // Puts the CNPJ in OU, serialNumber, e-mail and after the colon in the CN, so any reading
    // outside the alternative names in alt would find it there.
    const auto pedido = [](const QStringList& alt) {
        CertRequest r;
        r.subject = {{"C", QStringLiteral("BR")},
                     {"OU", icp::kCNPJ},
                     {"serialNumber", icp::kCNPJ},
                     {"emailAddress", icp::kCNPJ + QStringLiteral("@example.com")},
                     {"CN", icp::kRazaoSocial + u':' + icp::kCNPJ}};
        r.altNames = alt;
        r.clientAuth = true;
        return TestPki::Shared().Issue(r);
    };
    // Starts from the company request but replaces all alternative names with one raw other-name,
    // so the value is encoded byte for byte, blanks and line breaks included.
    const auto exato = [](const char* AOid, const QByteArray& AValor) {
        CertRequest r = icp::PedidoEmpresa();
        r.altNames.clear();
        r.rawOtherNames = {{AOid, AValor}};
        return TestPki::Shared().Issue(r);
    };
    // Expected empty results: two different CNPJs are ambiguous, 13 digits are too short, and the
    // 12-digit CPF value cannot hold a date plus an 11-digit CPF.
    const struct {
        const char* caso;
        TestCert cert;
        QString documento;
    } casos[] = {
        {"e-CNPJ", icp::Empresa(), icp::kCNPJ},
        {"e-CNPJ sem o CNPJ no nome", icp::EmpresaSemDoisPontos(), icp::kCNPJ},
        {"e-CPF", icp::Pessoa(), icp::kCPF},
        {"CNPJ só no nome, no e-mail e no DNS",
         pedido({QStringLiteral("email:") + icp::kCNPJ + QStringLiteral("@example.com"),
                 QStringLiteral("DNS:") + icp::kCNPJ + QStringLiteral(".example.com")}),
         QString()},
        {"só o responsável (CPF em 2.16.76.1.3.4)", pedido({responsavel}), QString()},
        {"e-CNPJ com o responsável", pedido({QStringLiteral("otherName:2.16.76.1.3.3;OCT:") + icp::kCNPJ, responsavel}),
         icp::kCNPJ},
        {"CNPJ em UTF8String", pedido({QStringLiteral("otherName:2.16.76.1.3.3;UTF8:") + icp::kCNPJ}), icp::kCNPJ},
        {"dois CNPJ diferentes",
         pedido({QStringLiteral("otherName:2.16.76.1.3.3;OCT:") + icp::kCNPJ,
                 QStringLiteral("otherName:2.16.76.1.3.3;OCT:44555666000181")}),
         QString()},
        {"CNPJ de 13 dígitos", pedido({QStringLiteral("otherName:2.16.76.1.3.3;OCT:1122233300018")}), QString()},
        {"CPF curto", pedido({QStringLiteral("otherName:2.16.76.1.3.1;OCT:150319801234")}), QString()},
        // Taken as they stand: a blank or a line break is no digit.
        {"CNPJ exato", exato("2.16.76.1.3.3", icp::kCNPJ.toLatin1()), icp::kCNPJ},
        {"CNPJ com um espaço à frente", exato("2.16.76.1.3.3", " " + icp::kCNPJ.toLatin1()), QString()},
        {"CNPJ com quebra de linha no fim", exato("2.16.76.1.3.3", icp::kCNPJ.toLatin1() + "\n"), QString()},
        {"CPF exato", exato("2.16.76.1.3.1", "15031980" + icp::kCPF.toLatin1() + "00000000000"), icp::kCPF},
        {"CPF com um espaço à frente", exato("2.16.76.1.3.1", " 15031980" + icp::kCPF.toLatin1() + "00000000000"),
         QString()},
        {"CPF depois de uma data que não é de dígitos",
         exato("2.16.76.1.3.1", "15/03/80" + icp::kCPF.toLatin1() + "00000000000"), QString()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // c.cert.Cert() gives the parsed certificate; no PFX or facade is involved.
        EXPECT_EQ(DocumentoICPBrasil(c.cert.Cert()), c.documento);
    }
    // The lenient reading other parts of the program rely on still finds the common name's.
    EXPECT_EQ(CNPJDoCertificado(casos[3].cert.Cert()), icp::kCNPJ);
    // A null certificate gives an empty string.
    EXPECT_EQ(DocumentoICPBrasil(nullptr), QString());
}

// The expected date comes from the certificate's own notAfter, so the test does not depend on when
// the expired certificate was issued.
TEST(DFeOpenSSL, ExpiradoInformaSuaData)
{
    auto ssl = segtest::FachadaOpenSSL(icp::Pfx(icp::Expirado(), segtest::kSenhaTeste), segtest::kSenhaTeste);
    struct tm tm {};
    // ASN1_TIME_to_tm returns 1 on success; tm_year counts from 1900 and tm_mon from 0, hence the
    // +1900 and +1 below.
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(icp::Expirado().Cert()), &tm), 1);
    EXPECT_EQ(ssl->CertDataVenc(), LocalDeUTC(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                              tm.tm_sec));
    EXPECT_LT(ssl->CertDataVenc().Value, Now().Value);
    // The expiry is reported, but loading is not refused.
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ) << "an expired certificate still loads";
}

TEST(DFeOpenSSL, CNPJDaExtensaoQuandoONomeNaoTraz)
{
    // The other-name reading alone, on a certificate whose name has no document at all.
    CertRequest r;
    r.subject = {{"CN", QStringLiteral("SEM DOCUMENTO")}};
    r.altNames = {QStringLiteral("otherName:2.16.76.1.3.3;UTF8:") + icp::kCNPJ};  // printable form
    const TestCert cert = TestPki::Shared().Issue(r);
    auto ssl = segtest::FachadaOpenSSL(icp::Pfx(cert, segtest::kSenhaTeste), segtest::kSenhaTeste);
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ);
}

// Once loaded, the legacy provider stays available for the rest of the process, so its absence
// after the modern PFX can only be checked when no earlier test loaded it.
TEST(DFeOpenSSL, ProvedorLegadoSoQuandoPreciso)
{
    const bool jaCarregado = OSSL_PROVIDER_available(nullptr, "legacy");
    auto moderno = segtest::FachadaOpenSSL(segtest::PfxEmpresa(), segtest::kSenhaTeste);
    moderno->CarregarCertificado();
    if (!jaCarregado) {
        EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy")) << "a modern PFX needs no legacy cipher";
    }
    // The third argument of icp::Pfx selects the legacy ciphers, which must make the load bring in
    // the legacy provider.
    auto antigo = segtest::FachadaOpenSSL(icp::Pfx(icp::Empresa(), segtest::kSenhaTeste, true), segtest::kSenhaTeste);
    antigo->CarregarCertificado();
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
}

// Two-digit years 00 to 49 read as 20xx and 50 to 99 as 19xx; four-digit GeneralizedTime years are
// taken as written. Expected values are UTC, converted to local time like the facade.
TEST(DFeOpenSSL, VencimentoComAnosDeDoisDigitosEFusoDaData)
{
    const struct {
        const char* notAfter;
        TDateTime utc;
    } casos[] = {
        {"301231235959Z", EncodeDateTime(2030, 12, 31, 23, 59, 59, 0)},
        {"491231235959Z", EncodeDateTime(2049, 12, 31, 23, 59, 59, 0)},
        {"500101000000Z", EncodeDateTime(1950, 1, 1, 0, 0, 0, 0)},  // RFC 5280: 50..99 are 19xx
        {"20510615120000Z", EncodeDateTime(2051, 6, 15, 12, 0, 0, 0)},
    };
    for (const auto& c : casos) {
        auto ssl = segtest::FachadaOpenSSL(icp::Pfx(icp::ComValidade(c.notAfter), segtest::kSenhaTeste),
                                           segtest::kSenhaTeste);
        // The expected instant is rebuilt as UTC and shifted into the current zone before
        // comparing.
        const QDateTime utc(c.utc.ToQDate(), c.utc.ToQTime(), QTimeZone::utc());
        EXPECT_EQ(ssl->CertDataVenc(), TDateTime::FromQDateTime(utc.toLocalTime())) << c.notAfter;
    }

    // Brazil kept summer time until 2019: each date takes its own offset.
    FusoHorario sp("America/Sao_Paulo");
    const struct {
        const char* notAfter;
        TDateTime local;
    } brasil[] = {
        {"180115120000Z", EncodeDateTime(2018, 1, 15, 10, 0, 0, 0)},  // UTC-2 in summer time
        {"180715120000Z", EncodeDateTime(2018, 7, 15, 9, 0, 0, 0)},   // UTC-3
    };
    // Example: 12:00Z on 2018-01-15 minus the 2 hours of summer time is 10:00 local; in July the
    // offset is 3 hours, giving 9:00.
    for (const auto& c : brasil) {
        auto ssl = segtest::FachadaOpenSSL(icp::Pfx(icp::ComValidade(c.notAfter), segtest::kSenhaTeste),
                                           segtest::kSenhaTeste);
        EXPECT_EQ(ssl->CertDataVenc(), c.local) << c.notAfter;
    }
}

// Signs with each digest and verifies, then checks one signature with OpenSSL directly and with a
// facade that has only the public certificate.
TEST(DFeOpenSSL, AssinaEVerifica)
{
    auto ssl = segtest::FachadaOpenSSL(segtest::PfxEmpresa(), segtest::kSenhaTeste);
    const QByteArray dados = "<infNFe Id=\"NFe123\">conteúdo</infNFe>";
    for (const TSSLDgst dgst : {dgstSHA1, dgstSHA256, dgstSHA512}) {
        // The final true makes CalcHash sign with the private key instead of only hashing; a
        // 2048-bit RSA key gives a 256-byte signature.
        const QByteArray assinatura = ssl->CalcHash(dados, dgst, outBinary, true);
        EXPECT_EQ(assinatura.size(), 256) << "RSA-2048";
        EXPECT_TRUE(ssl->ValidarHash(dados, dgst, assinatura, true));
        // One byte appended to the data must make the same signature fail.
        EXPECT_FALSE(ssl->ValidarHash(dados + "x", dgst, assinatura, true));
        EXPECT_EQ(QByteArray::fromBase64(ssl->CalcHash(dados, dgst, outBase64, true)), assinatura)
            << "PKCS#1 v1.5 signatures are deterministic";
    }

    // An independent check with the certificate's public key.
    const QByteArray assinatura = ssl->CalcHash(dados, dgstSHA256, outBinary, true);
    // Verification through EVP with the public key of the test certificate, without going through
    // the facade; EVP_DigestVerify returns 1 for a valid signature.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(icp::Empresa().Cert()));
    EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(assinatura.constData()),
                               size_t(assinatura.size()), reinterpret_cast<const unsigned char*>(dados.constData()),
                               size_t(dados.size())),
              1);
    EVP_MD_CTX_free(ctx);

    // A public certificate alone verifies, without loading any PFX.
    TDFeSSL publico;
    publico.SetSSLCryptLib(cryOpenSSL);
    // Empty input and the short base64 text both fail to load.
    EXPECT_FALSE(publico.CarregarCertificadoPublico(QByteArray()));
    EXPECT_FALSE(publico.CarregarCertificadoPublico("bm8gY2VydA=="));
    ASSERT_TRUE(publico.CarregarCertificadoPublico(ssl->DadosCertificado()->DERBase64().toLatin1()));
    // A public certificate does not count as a loaded certificate, yet its CNPJ and signature
    // checks work.
    EXPECT_FALSE(publico.CertificadoLido());
    EXPECT_EQ(publico.CertCNPJ(), icp::kCNPJ);
    EXPECT_TRUE(publico.ValidarHash(dados, dgstSHA256, assinatura, true));
}

// Without the signing flag, ValidarHash is a byte-for-byte comparison with the digest: a longer
// value, a 19-byte cut of the 20-byte SHA-1, or its hex text all fail.
TEST(DFeOpenSSL, HashSemAssinaturaSoConfereIgual)
{
    auto ssl = segtest::FachadaOpenSSL();
    const QByteArray dados = "abc";
    const QByteArray digest = ssl->CalcHash(dados, dgstSHA1, outBinary);
    EXPECT_TRUE(ssl->ValidarHash(dados, dgstSHA1, digest));
    EXPECT_FALSE(ssl->ValidarHash(dados, dgstSHA1, "x" + digest)) << "the digest inside a longer value";
    EXPECT_FALSE(ssl->ValidarHash(dados, dgstSHA1, digest.left(19)));
    EXPECT_FALSE(ssl->ValidarHash(dados, dgstSHA1, digest.toHex()));
}

// Known digests of "abc" are compared as hex; MD2 and "sha" are expected to be missing from the
// library, which must raise an error naming the digest.
TEST(DFeOpenSSL, DigestsPorNome)
{
    auto ssl = segtest::FachadaOpenSSL();
    const struct {
        TSSLDgst dgst;
        const char* abc;  // digest of "abc"; empty when the library has none
        const char* nome;
    } casos[] = {
        {dgstMD2, "", "md2"},
        {dgstMD4, "a448017aaf21d8525fc10ae87aa6729d", "md4"},
        {dgstMD5, "900150983cd24fb0d6963f7d28e17f72", "md5"},
        {dgstRMD160, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", "rmd160"},
        {dgstSHA, "", "sha"},
        {dgstSHA1, "a9993e364706816aba3e25717850c26c9cd0d89d", "sha1"},
    };
    for (const auto& c : casos) {
        // An empty expected digest selects the error branch.
        if (*c.abc) {
            EXPECT_EQ(ssl->CalcHash(QByteArray("abc"), c.dgst, outBinary).toHex(), QByteArray(c.abc)) << c.nome;
        } else {
            EXPECT_EQ(MensagemDe([&] { ssl->CalcHash(QByteArray("abc"), c.dgst, outBinary); }),
                      QStringLiteral("Erro ao carregar Digest: ") + QLatin1String(c.nome));
        }
    }
}

TEST(DFeOpenSSL, VersaoDaBiblioteca)
{
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    // The cast holds because cryOpenSSL was just selected, making the back-end a TDFeOpenSSL.
    auto* openssl = static_cast<TDFeOpenSSL*>(ssl.SSLCryptClass());
    // Only the "OpenSSL 3" prefix is required, so the rest of the version text can vary.
    EXPECT_TRUE(openssl->Versao().startsWith(QLatin1String("OpenSSL 3"))) << openssl->Versao().toStdString();
    EXPECT_EQ(openssl->OpenSSLVersion(), openssl->Versao());
    EXPECT_FALSE(openssl->OpenSSLOldVersion());
}

// Setting the same password keeps the loaded certificate; a different password, a serial number,
// or a different back-end each unloads it.
TEST(DFeOpenSSL, SenhaEFonteNovasDescarregam)
{
    auto ssl = segtest::FachadaOpenSSL(segtest::PfxEmpresa(), segtest::kSenhaTeste);
    ssl->CarregarCertificado();
    ssl->SetSenha(segtest::kSenhaTeste);
    EXPECT_TRUE(ssl->CertificadoLido()) << "the same password keeps the certificate";
    ssl->SetSenha(QStringLiteral("outra"));
    EXPECT_FALSE(ssl->CertificadoLido());
    // Unloading also clears the certificate data, not only the loaded flag.
    EXPECT_TRUE(ssl->DadosCertificado()->NumeroSerie().isEmpty());

    ssl->SetSenha(segtest::kSenhaTeste);
    ssl->CarregarCertificado();
    // Setting a serial number unloads the certificate.
    ssl->SetNumeroSerie(QStringLiteral("01"));
    EXPECT_FALSE(ssl->CertificadoLido());

    // Replacing the back-end drops what the old one had loaded.
    ssl->SetDadosPFX(segtest::PfxEmpresa());
    ssl->CarregarCertificado();
    ssl->SetSSLCryptLib(cryNone);
    EXPECT_FALSE(ssl->CertificadoLido());
}

// The document's CNPJ must match the certificate's, but another branch of the same company also
// passes.
TEST(DFeOpenSSL, CNPJDoDocumentoContraOCertificado)
{
    auto ssl = segtest::FachadaOpenSSL(segtest::PfxEmpresa(), segtest::kSenhaTeste);
    const struct {
        const char* documento;
        // An empty error means no exception is expected; otherwise the message must start with
        // this text.
        const char* erro;  // empty: passes
    } casos[] = {
        {"11.222.333/0001-81", ""},
        {"11.222.333/0002-62", ""},  // another branch of the same company
        {"123.456.789-09", ""},      // a CPF is not checked
        {"", ""},
        {"11.444.777/0001-61", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
        {"11.222.333/0001-80", "Erro CNPJ Documento: "},
    };
    for (const auto& c : casos) {
        // MensagemDe returns the exception's message, or "<nenhuma exceção>" when nothing was
        // thrown.
        const QString msg = MensagemDe([&] { ssl->ValidarCNPJCertificado(QString::fromUtf8(c.documento)); });
        if (*c.erro) {
            EXPECT_TRUE(msg.startsWith(QString::fromUtf8(c.erro))) << c.documento << ": " << msg.toStdString();
        } else {
            EXPECT_EQ(msg, "<nenhuma exceção>") << c.documento;
        }
    }

    // A certificate without a CNPJ (a CPF) leaves every document alone.
    auto pessoa = segtest::FachadaOpenSSL(icp::Pfx(icp::Pessoa(), segtest::kSenhaTeste), segtest::kSenhaTeste);
    EXPECT_EQ(MensagemDe([&] { pessoa->ValidarCNPJCertificado(QStringLiteral("11444777000161")); }),
              "<nenhuma exceção>");
}
