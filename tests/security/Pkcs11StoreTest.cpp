// The store back-ends on SoftHSM2 tokens made for this test program: finding a
// certificate by serial number, its data, the PIN, signing on the token, the
// choice, the listing, PFX files, and the token key as the TLS client certificate.

#include "Ansi.h"
#include "IcpPki.h"
#include "KerboDFeCapicom.h"
#include "KerboDFeException.h"
#include "KerboDFeHttpIndy.h"
#include "KerboDFeHttpWinApi.h"
#include "KerboDFeSSL.h"
#include "KerboDFeWinCrypt.h"
#include "KerboPkcs11Store.h"
#include "KerboUtil.h"
#include "SoftHsmToken.h"
#include "TestPki.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>

using namespace testsupport;

namespace {

// The token PIN. SoftHsmToken sets it up in Identidades, and Fachada passes it as the default
// password. Tests that need a wrong or empty PIN pass their own instead.
const QString kPIN = QStringLiteral("1234");

// Gives the serial in the form KerboPkcs11Store produces. Expectations then follow whatever serial
// the test PKI issued, and no hex is written out by hand.
QString Serie(const TestCert& c)
{
    return KerboPkcs11Store::SerieDoCertificado(c.Cert());
}

// A certificate of the test CA whose serial has its first bit set: its DER
// encoding starts with a 00 byte.
TestCert ComSerieAlta()
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")}, {"CN", QStringLiteral("OUTRA EMPRESA LTDA:11444777000161")}};
    r.clientAuth = true;
    TestCert c = TestPki::Shared().Issue(r);
    // After issue, the serial is overwritten with these five bytes. 0x8A has its top bit set, so
    // the DER INTEGER needs a leading 00 to stay positive. The first test therefore expects
    // "008A0B0C0D0E".
    const unsigned char bytes[] = {0x8A, 0x0B, 0x0C, 0x0D, 0x0E};
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // BN_to_ASN1_INTEGER writes into the certificate's own serial field, so c.Cert() is changed in
    // place and no copy is made.
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.Cert()));
    BN_free(bn);
    // Changing the serial breaks the CA's signature. The certificate is re-signed with the test CA
    // key so that it still verifies under that CA.
    X509_sign(c.Cert(), TestPki::Shared().Ca().Key(), EVP_sha256());
    return c;
}

// A personal certificate whose common name carries no document: the CPF comes from
// the holder's other-name field (birth date, CPF, NIS, RG...).
TestCert PessoaSemDocumentoNoNome()
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")}, {"CN", QStringLiteral("BELTRANO DA SILVA")}};
    // The other-name value is built from the birth date, icp::kCPF and the remaining fields,
    // concatenated. TakesTheDocumentFromTheIcpBrasilFieldsWhenTheNameHasNone expects CertCNPJ to
    // return exactly icp::kCPF from it.
    r.altNames = {QStringLiteral("otherName:2.16.76.1.3.1;OCT:01011980") + icp::kCPF +
                  QStringLiteral("000000000000000000000000000SSPSP")};
    r.clientAuth = true;
    return TestPki::Shared().Issue(r);
}

// A company certificate whose CNPJ field is a printable string, not an octet string.
TestCert EmpresaComCNPJImprimivel()
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")}, {"CN", QStringLiteral("IMPRIMIVEL LTDA")}};
    // The common name holds no digits, so these 14 characters are the only source of the document.
    // For both crypt libraries the test expects them back with the printable string's tag and
    // length removed.
    r.altNames = {QStringLiteral("otherName:2.16.76.1.3.3;PRINTABLESTRING:11444777000161")};
    r.clientAuth = true;
    return TestPki::Shared().Issue(r);
}

// An intermediate authority of the test CA, and a company certificate it issued.
TestCert Intermediaria()
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")}, {"CN", QStringLiteral("AC INTERMEDIARIA DE TESTE")}};
    // With isCa set, EmitidoPelaIntermediaria can use this certificate as issuer. It has no
    // clientAuth and goes onto the token as id 07 without a key.
    r.isCa = true;
    return TestPki::Shared().Issue(r);
}

TestCert EmitidoPelaIntermediaria(const TestCert& intermediaria)
{
    CertRequest r;
    r.subject = {{"C", QStringLiteral("BR")}, {"CN", QStringLiteral("FILIAL TESTE LTDA:11222333000262")}};
    r.clientAuth = true;
    // Passing the intermediate as issuer gives the chain root, then intermediate, then this
    // certificate. The TLS test needs the token to supply the middle link, because the server
    // trusts only the root.
    return TestPki::Shared().Issue(r, &intermediaria);
}

// Every identity the tests use, issued once and written to a single SoftHSM token. In-class
// members initialise in declaration order, so intermediaria exists before viaIntermediaria is
// issued from it.
struct Identidades {
    TestCert empresa = icp::Empresa();
    TestCert serieAlta = ComSerieAlta();
    TestCert semDoisPontos = icp::EmpresaSemDoisPontos();
    TestCert pessoa = PessoaSemDocumentoNoNome();
    TestCert imprimivel = EmpresaComCNPJImprimivel();
    TestCert intermediaria = Intermediaria();  // on the token, certificate only
    TestCert viaIntermediaria = EmitidoPelaIntermediaria(intermediaria);
    TestCert soCertificado;  // on the token without its key
    // Stays empty when every import succeeds. Otherwise it holds the token's error text. SetUp
    // asserts on it, so a broken token fails each test with its reason instead of as a missing
    // certificate.
    QString erro;

    Identidades()
    {
        CertRequest r;
        r.subject = {{"CN", QStringLiteral("SEM CHAVE LTDA:11222333000181")}};
        // soCertificado is issued in the constructor body, after all in-class members. It is later
        // stored with ImportCertificate, so the token holds the certificate but never its key.
        soCertificado = TestPki::Shared().Issue(r);
        // Creates the token labelled kerbo-loja with kPIN. Each identity is then stored under its
        // own id, "01" to "08".
        SoftHsmToken token(QStringLiteral("kerbo-loja"), kPIN);
        // The && chain stops at the first failing step. erro therefore names the first failure,
        // and the identities after it are not stored.
        const bool ok = token.Ok() && token.Import(empresa, QStringLiteral("01")) &&
                        token.Import(serieAlta, QStringLiteral("02")) &&
                        token.Import(semDoisPontos, QStringLiteral("03")) &&
                        token.Import(pessoa, QStringLiteral("04")) &&
                        token.ImportCertificate(soCertificado, QStringLiteral("05")) &&
                        token.Import(imprimivel, QStringLiteral("06")) &&
                        token.ImportCertificate(intermediaria, QStringLiteral("07")) &&
                        token.Import(viaIntermediaria, QStringLiteral("08"));
        if (!ok)
            erro = token.Error();
    }
};

// A function-local static, built on the first call and shared by all tests in the process. SetUp
// runs REQUIRE_SOFTHSM before calling this, so the token is only built where SoftHSM is available.
const Identidades& Ids()
{
    static const Identidades ids;
    return ids;
}

class Pkcs11Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before Ids(), otherwise the token would be built on machines without SoftHSM.
        REQUIRE_SOFTHSM();
        // An ASSERT failing in SetUp keeps the test body from running.
        ASSERT_TRUE(Ids().erro.isEmpty()) << Ids().erro.toStdString();
        // Another module may stand in front (pkcs11-spy, to see the mechanisms used).
        const QByteArray outro = qgetenv("KERBO_TESTE_MODULO_PKCS11");
        // The module path is global state in KerboPkcs11Store. Setting it on every SetUp undoes
        // any test that points it at another or a missing module.
        KerboPkcs11Store::DefinirModulo(outro.isEmpty() ? SoftHsmToken::Module() : QString::fromLocal8Bit(outro));
        // Lets the HTTP back-ends trust the test CA; TearDown clears the list again.
        DefinirArquivosCA({icp::ArquivoCA()});
    }

    void TearDown() override
    {
        // An empty module name makes the store fall back to ModuloPadrao, as
        // TheDefaultModuleIsTheP11KitProxy relies on. TearDown leaves that default behind.
        KerboPkcs11Store::DefinirModulo(QString());
        DefinirArquivosCA({});
    }

    // Only sets the crypt library, serial and password; nothing is loaded yet. Tests either load
    // with CarregarCertificado or let the first use load it: CertCNPJ, CertNumeroSerie, CalcHash
    // and Enviar all do so.
    static std::unique_ptr<TDFeSSL> Fachada(const QString& serie, const QString& senha = kPIN,
                                            TSSLCryptLib lib = cryWinCrypt)
    {
        auto ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(lib);
        ssl->SetNumeroSerie(serie);
        ssl->SetSenha(senha);
        return ssl;
    }

    // Naming the back-end's class also links its unit (and its registration).
    static bool TemBackEndHttp(const TDFeSSL& ssl)
    {
        return ssl.SSLHttpLib() == httpIndy ? dynamic_cast<TDFeHttpIndy*>(ssl.SSLHttpClass()) != nullptr
                                            : dynamic_cast<TDFeHttpWinHttp*>(ssl.SSLHttpClass()) != nullptr;
    }

    // Runs f and returns the Message of an Exception it throws, or "(nada)" if it throws nothing.
    // Other exception types pass through to gtest.
    static QString Mensagem(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(nada)");
    }
};

// --- Finding by serial number ---

TEST_F(Pkcs11Store, FindsTheCertificateBySerialInTheAllowedForms)
{
    const QString serie = Serie(Ids().empresa);
    QString espacado;
    // Builds the spaced lower-case form, two characters at a time. A serial "1A2B" yields "1a 2b "
    // with a trailing blank, which the facade must still match.
    for (int i = 0; i < serie.size(); i += 2)
        espacado += serie.mid(i, 2).toLower() + u' ';
    const QString alta = Serie(Ids().serieAlta);
    // The leading 00 shows that SerieDoCertificado keeps the sign byte of ComSerieAlta's DER
    // serial.
    ASSERT_EQ(alta, QStringLiteral("008A0B0C0D0E"));

    struct Caso {
        QString configurada;
        QString esperada;
    } casos[] = {
        {serie, serie},
        {espacado, serie},      // lower case and blanks are normalised by the facade
        {alta, alta},           // the leading 00 byte belongs to the serial
        {QStringLiteral("00 8a 0b 0c 0d 0e"), alta},
    };
    for (const Caso& c : casos) {
        // Each case gets a fresh facade, so a serial found in one case cannot carry over to the
        // next.
        auto ssl = Fachada(c.configurada);
        ssl->CarregarCertificado();
        EXPECT_EQ(ssl->CertNumeroSerie(), c.esperada) << c.configurada.toStdString();
    }
}

TEST_F(Pkcs11Store, UnknownSerialAndSerialWithoutItsLeadingZeroAreNotFound)
{
    // "8A0B0C0D0E" is serieAlta's serial without its 00 byte. Only the full encoded form matches,
    // so it fails just like an unknown serial.
    for (const QString& serie : {QStringLiteral("DEADBEEF"), QStringLiteral("8A0B0C0D0E")}) {
        auto ssl = Fachada(serie);
        // The message quotes the serial exactly as configured, not in normalised form.
        EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
                  QStringLiteral("Certificado Série: \"") + serie + QStringLiteral("\", não encontrado!"));
        EXPECT_FALSE(ssl->CertificadoLido());
    }
}

TEST_F(Pkcs11Store, ReadsTheCertificateData)
{
    const TestCert& c = Ids().empresa;
    auto ssl = Fachada(Serie(c));
    ssl->CarregarCertificado();
    TDadosCertificado* d = ssl->DadosCertificado();
    // tpcA3 marks a certificate found in the token store. A PFX load reports tpcA1, and a bare
    // listing reports tpcDesconhecido.
    EXPECT_EQ(d->Tipo(), tpcA3);
    EXPECT_EQ(d->CNPJ(), icp::kCNPJ);
    EXPECT_EQ(d->RazaoSocial(), icp::kRazaoSocial);
    // Only the ends are pinned: CN first, C last, with comma-space separators. The attributes in
    // between are not fixed by this test.
    EXPECT_TRUE(d->SubjectName().startsWith(QStringLiteral("CN=EMPRESA TESTE LTDA:11222333000181, OU=")))
        << d->SubjectName().toStdString();
    EXPECT_TRUE(d->SubjectName().endsWith(QStringLiteral(", C=BR")));
    EXPECT_EQ(d->Certificadora(), QStringLiteral("Kerbo Test CA"));
    EXPECT_EQ(d->ThumbPrint(), KerboPkcs11Store::ThumbPrintDoCertificado(c.Cert()));
    EXPECT_EQ(d->ThumbPrint().size(), 40);
    // The Base64 text must decode to exactly the certificate's DER bytes.
    EXPECT_EQ(QByteArray::fromBase64(d->DERBase64().toLatin1()), KerboPkcs11Store::DerDoCertificado(c.Cert()));
    // The expiry is checked as a window of 364 to 366 days from today. This allows a day either
    // side around the moment of issue.
    const QDate venc = d->DataVenc().ToQDate();
    EXPECT_GE(venc, QDate::currentDate().addDays(364));
    EXPECT_LE(venc, QDate::currentDate().addDays(366));
}

TEST_F(Pkcs11Store, TakesTheDocumentFromTheIcpBrasilFieldsWhenTheNameHasNone)
{
    // The common names of these identities carry no document. CertCNPJ must read it from the
    // ICP-Brasil fields, and the person's certificate yields the CPF through the same call.
    auto empresa = Fachada(Serie(Ids().semDoisPontos));
    EXPECT_EQ(empresa->CertCNPJ(), icp::kCNPJ);
    auto pessoa = Fachada(Serie(Ids().pessoa));
    EXPECT_EQ(pessoa->CertCNPJ(), icp::kCPF);
    // A printable string in place of the octet string: its tag and length are trimmed away.
    for (TSSLCryptLib lib : {cryWinCrypt, cryCapicom}) {
        // One facade per crypt library, because the library is fixed when Fachada builds it.
        auto imprimivel = Fachada(Serie(Ids().imprimivel), kPIN, lib);
        EXPECT_EQ(imprimivel->CertCNPJ(), QStringLiteral("11444777000161")) << int(lib);
    }
}

// --- PIN ---

TEST_F(Pkcs11Store, SetsThePinOncePerSerialAndClearsItOnUnload)
{
    const QString serie = Serie(Ids().empresa);
    auto a = Fachada(serie);
    a->CarregarCertificado();
    // ListaSeriesComPIN is process-wide and comma-separated. The serial is matched with its
    // trailing comma so that "AB," is not found inside "ABCD,".
    EXPECT_TRUE(ListaSeriesComPIN().contains(serie + u','));

    // The PIN is set already: a second holder's password is not tried.
    auto b = Fachada(serie, QStringLiteral("0000"));
    // The PIN is already logged in for this serial, so b's wrong password "0000" is never
    // presented and loading succeeds.
    ASSERT_NO_THROW(b->CarregarCertificado());
    // Signing through b works on a's login. 256 bytes is the signature length this test expects
    // for the token key.
    EXPECT_EQ(b->CalcHash(QByteArray("x"), dgstSHA256, outBinary, true).size(), 256);

    // Unloading clears it; the next load sets it again (and finds it wrong here).
    b->DescarregarCertificado();
    // The PIN state belongs to the serial, not to a facade: unloading b also clears the entry a
    // set.
    EXPECT_FALSE(ListaSeriesComPIN().contains(serie + u','));
    // a now carries a wrong password. With the entry gone, the next load presents it and the token
    // rejects it.
    a->SetSenha(QStringLiteral("9999"));
    EXPECT_EQ(Mensagem([&] { a->CarregarCertificado(); }),
              QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
}

TEST_F(Pkcs11Store, WrongPinFailsAndEmptiesThePassword)
{
    auto ssl = Fachada(Serie(Ids().empresa), QStringLiteral("4321"));
    EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
              QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    // A rejected PIN leaves the facade with an empty password and nothing loaded, and the serial
    // does not enter the PIN list.
    EXPECT_TRUE(ssl->Senha().isEmpty());
    EXPECT_FALSE(ssl->CertificadoLido());
    EXPECT_FALSE(ListaSeriesComPIN().contains(Serie(Ids().empresa)));
}

TEST_F(Pkcs11Store, EmptyPasswordLoadsWithoutPinAndSigningAsksForIt)
{
    auto ssl = Fachada(Serie(Ids().empresa), QString());
    // With no password, loading only reads the certificate and logs nothing in.
    ASSERT_NO_THROW(ssl->CarregarCertificado());
    EXPECT_EQ(ssl->CertTipo(), tpcA3);
    EXPECT_FALSE(ListaSeriesComPIN().contains(Serie(Ids().empresa)));
    // The PIN is demanded only when the key is used. Only the fixed text before "$" is compared.
    EXPECT_TRUE(Mensagem([&] { ssl->CalcHash(QByteArray("x"), dgstSHA1, outBinary, true); })
                    .startsWith(QStringLiteral("Senha (PIN) do Certificado não informada , erro: $")));
}

// --- Signing ---

TEST_F(Pkcs11Store, SignsOnTheTokenAndTheKeyNeverLeavesIt)
{
    const TestCert& c = Ids().empresa;
    auto ssl = Fachada(Serie(c));
    const QByteArray dados("conteudo a assinar");
    // Each digest is signed on the token and must yield 256 bytes.
    for (TSSLDgst dg : {dgstSHA1, dgstSHA256, dgstSHA512}) {
        const QByteArray assinatura = ssl->CalcHash(dados, dg, outBinary, true);
        ASSERT_EQ(assinatura.size(), 256);
        // Checked apart from the back-end, with the certificate's public key.
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        // Maps dg to the OpenSSL digest; the loop only ever passes these three values.
        const EVP_MD* tipo = dg == dgstSHA1 ? EVP_sha1() : dg == dgstSHA256 ? EVP_sha256() : EVP_sha512();
        // Verification uses OpenSSL and the certificate's public key, so this check does not rely
        // on the store's own ValidarHash.
        EVP_DigestVerifyInit(md, nullptr, tipo, nullptr, X509_get0_pubkey(c.Cert()));
        EXPECT_EQ(EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(assinatura.constData()),
                                   size_t(assinatura.size()), reinterpret_cast<const unsigned char*>(dados.constData()),
                                   size_t(dados.size())),
                  1);
        EVP_MD_CTX_free(md);
        EXPECT_TRUE(ssl->ValidarHash(dados, dg, assinatura, true));
        // The same signature over other data must be rejected.
        EXPECT_FALSE(ssl->ValidarHash(QByteArray("outro conteudo"), dg, assinatura, true));
    }
    // Without the signing flag, CalcHash returns the plain digest. ValidarHash with false then
    // compares digests.
    const QByteArray digest = ssl->CalcHash(dados, dgstSHA256, outBinary);
    EXPECT_TRUE(ssl->ValidarHash(dados, dgstSHA256, digest, false));
    // Only the exact digest passes, not a value that merely contains it.
    EXPECT_FALSE(ssl->ValidarHash(dados, dgstSHA256, QByteArray("x") + digest, false));
    // 31 bytes is one short of a SHA-256 digest, so a truncated value fails too.
    EXPECT_FALSE(ssl->ValidarHash(dados, dgstSHA256, digest.left(31), false));

    try {
        // Any return from CertPFXData counts as an export; only the no-private-key exception
        // passes.
        ssl->SSLCryptClass()->CertPFXData();
        ADD_FAILURE() << "a token key was exported";
    } catch (const EKerboDFeExceptionNoPrivateKey& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Certificado não permite Exportar Chave Privada."));
    }
    // RMD160 is refused before the token is used, and the error text names the crypt class.
    EXPECT_EQ(Mensagem([&] { ssl->CalcHash(dados, dgstRMD160, outBinary, true); }),
              QStringLiteral("Digest dgstRMD160 não suportado em TDFeWinCrypt"));
}

TEST_F(Pkcs11Store, ACertificateWithoutKeyLoadsButCannotSign)
{
    auto ssl = Fachada(Serie(Ids().soCertificado));
    // A certificate without a key still loads and yields its document.
    ssl->CarregarCertificado();
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ);
    // The failure only appears when the key container is needed for signing.
    EXPECT_TRUE(Mensagem([&] { ssl->CalcHash(QByteArray("x"), dgstSHA256, outBinary, true); })
                    .startsWith(QStringLiteral("O recipiente da chave não pôde ser aberto , erro: $")));
}

// --- Choice and listing ---

TEST_F(Pkcs11Store, ChoiceLoadsTheChosenCertificateAndACancelLoadsNothing)
{
    auto ssl = Fachada(QString());
    auto* crypt = dynamic_cast<TDFeWinCrypt*>(ssl->SSLCryptClass());
    ASSERT_NE(crypt, nullptr);
    QString titulo;
    QStringList series;
    QString escolhida;
    // Records the title and the serials offered, then returns escolhida; an empty string acts as a
    // cancel.
    crypt->SetEscolhaCertificado([&](const QString& t, const QString&, const TListaCertificados& lista) {
        titulo = t;
        series.clear();
        for (TDadosCertificado* d : lista)
            series << d->NumeroSerie();
        return escolhida;
    });

    // On cancel nothing is loaded and no serial is stored. A following load then has no source at
    // all.
    EXPECT_EQ(ssl->SelecionarCertificado(), QString());
    EXPECT_EQ(titulo, QStringLiteral("Selecione um Certificado"));
    EXPECT_TRUE(series.contains(Serie(Ids().empresa)) && series.contains(Serie(Ids().pessoa)));
    EXPECT_FALSE(ssl->CertificadoLido());
    EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
              QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));

    escolhida = Serie(Ids().semDoisPontos);
    // A returned serial is stored as NumeroSerie and loaded at once.
    EXPECT_EQ(ssl->SelecionarCertificado(), escolhida);
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->NumeroSerie(), escolhida);
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ);
}

TEST_F(Pkcs11Store, ListsTheStoreWithoutKeyTypes)
{
    auto ssl = Fachada(QString());
    // Fills the list without loading any certificate.
    ssl->LerCertificadosStore();
    TListaCertificados* lista = ssl->ListaCertificados();
    ASSERT_EQ(lista->Count(), 7);  // the intermediate authority is no one's own
    QStringList cnpjs;
    for (TDadosCertificado* d : *lista) {
        // The listing does not look at keys, so even token certificates stay tpcDesconhecido.
        EXPECT_EQ(d->Tipo(), tpcDesconhecido);
        if (d->NumeroSerie() == Serie(Ids().empresa) || d->NumeroSerie() == Serie(Ids().serieAlta))
            cnpjs << d->CNPJ();
    }
    // Sorting makes the comparison independent of the order the token returns objects in.
    cnpjs.sort();
    EXPECT_EQ(cnpjs, (QStringList{QStringLiteral("11222333000181"), QStringLiteral("11444777000161")}));
}

TEST_F(Pkcs11Store, AModuleThatCannotLoadFailsToOpenTheStore)
{
    // A module file that cannot be loaded makes opening the store fail with the WinCrypt-style
    // store text.
    KerboPkcs11Store::DefinirModulo(QStringLiteral("/nao/existe/modulo.so"));
    auto ssl = Fachada(Serie(Ids().empresa));
    EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
              QStringLiteral("TDFeWinCrypt. Erro ao abrir StoreName: My Location: 2"));
}

TEST_F(Pkcs11Store, TheDefaultModuleIsTheP11KitProxy)
{
    EXPECT_EQ(KerboPkcs11Store::ModuloPadrao(), QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"));
    // The path check is fixed above; only the end-to-end part is skipped when the proxy is absent.
    if (!QFileInfo::exists(KerboPkcs11Store::ModuloPadrao()))
        GTEST_SKIP() << "p11-kit proxy not installed";
    // SoftHSM registers itself with p11-kit, so the proxy shows the same tokens.
    KerboPkcs11Store::DefinirModulo(QString());
    // With the module cleared to empty, the store uses ModuloPadrao, so loading and signing go
    // through the proxy.
    auto ssl = Fachada(Serie(Ids().empresa));
    ssl->CarregarCertificado();
    EXPECT_EQ(ssl->CertCNPJ(), icp::kCNPJ);
    EXPECT_EQ(ssl->CalcHash(QByteArray("x"), dgstSHA256, outBinary, true).size(), 256);
}

// --- The CAPICOM flavour ---

TEST_F(Pkcs11Store, CapicomReadsItsOwnDataAndSetsThePinOnFirstUse)
{
    auto ssl = Fachada(Serie(Ids().semDoisPontos), kPIN, cryCapicom);
    ssl->CarregarCertificado();
    TDadosCertificado* d = ssl->DadosCertificado();
    EXPECT_EQ(d->CNPJ(), icp::kCNPJ);  // from the extensions' text
    EXPECT_EQ(d->Tipo(), tpcA3);
    // The CAPICOM flavour fills neither the thumbprint nor the DER.
    EXPECT_TRUE(d->ThumbPrint().isEmpty());
    EXPECT_TRUE(d->DERBase64().isEmpty());
    // Loading through CAPICOM does not log in. The serial enters the PIN list only at the first
    // signature below.
    EXPECT_FALSE(ListaSeriesComPIN().contains(d->NumeroSerie()));
    EXPECT_EQ(ssl->CalcHash(QByteArray("x"), dgstSHA256, outBinary, true).size(), 256);
    EXPECT_TRUE(ListaSeriesComPIN().contains(d->NumeroSerie()));
    // RMD160 is refused even for a plain digest (flag false).
    EXPECT_EQ(Mensagem([&] { ssl->CalcHash(QByteArray("x"), dgstRMD160, outBinary, false); }),
              QStringLiteral("Digest dgstRMD160 não suportado em TDFeCapicom"));

    auto* capicom = dynamic_cast<TDFeCapicom*>(ssl->SSLCryptClass());
    ASSERT_NE(capicom, nullptr);
    QString titulo, texto;
    // CAPICOM passes its own title and a second text, which the WinCrypt callback ignores.
    // Returning empty cancels.
    capicom->SetEscolhaCertificado([&](const QString& t, const QString& x, const TListaCertificados&) {
        titulo = t;
        texto = x;
        return QString();
    });
    EXPECT_EQ(ssl->SelecionarCertificado(), QString());
    EXPECT_EQ(titulo, QStringLiteral("Certificado(s) Digital(is) disponível(is)"));
    EXPECT_EQ(texto, QStringLiteral("Selecione o Certificado Digital para uso no aplicativo"));
}

// --- PFX in memory ---

TEST_F(Pkcs11Store, LoadsPfxFilesWithTheirOwnFailures)
{
    const TestCert& c = Ids().empresa;
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryWinCrypt);
    ssl->SetSenha(QStringLiteral("segredo"));
    // Both variants of icp::Pfx must load alike.
    for (bool legado : {false, true}) {
        const QByteArray pfx = icp::Pfx(c, QStringLiteral("segredo"), legado);
        // New PFX data on the same facade replaces the previous load.
        ssl->SetDadosPFX(pfx);
        ssl->CarregarCertificado();
        EXPECT_EQ(ssl->CertTipo(), tpcA1);
        EXPECT_EQ(ssl->CertNumeroSerie(), Serie(c));
        // The exact bytes given come back, unlike with a token key.
        EXPECT_EQ(ssl->SSLCryptClass()->CertPFXData(), pfx);
        EXPECT_EQ(ssl->CalcHash(QByteArray("x"), dgstSHA256, outBinary, true).size(), 256);
    }

    // A reload with the wrong password reuses the last PFX data and fails with the password text.
    ssl->SetSenha(QStringLiteral("errada"));
    EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
              QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada"));
    // Bytes that are not a PFX fail with a text of their own.
    ssl->SetDadosPFX(QByteArray("isto nao e um pfx"));
    EXPECT_EQ(Mensagem([&] { ssl->CarregarCertificado(); }),
              QStringLiteral("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));
}

// A PFX whose certificates carry no key marks: the first is another company's,
// without a key; the second goes with the key.
TEST_F(Pkcs11Store, APfxWhoseFirstCertificateHasNoKeyLoadsTheOneWithTheKey)
{
    STACK_OF(X509)* certs = sk_X509_new_null();
    // serieAlta goes first and has no matching key. The key passed below belongs to empresa, the
    // second certificate.
    sk_X509_push(certs, Ids().serieAlta.Cert());
    sk_X509_push(certs, Ids().empresa.Cert());
    PKCS12* p12 = PKCS12_create("segredo", nullptr, Ids().empresa.Key(), nullptr, certs, 0, 0, 0, 0, 0);
    // sk_X509_free frees only the stack; the certificates stay owned by Ids().
    sk_X509_free(certs);
    ASSERT_NE(p12, nullptr);
    unsigned char* der = nullptr;
    // i2d_PKCS12 allocates der. It is copied into the QByteArray before OPENSSL_free.
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    ASSERT_GT(n, 0);
    const QByteArray pfx(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);

    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetSenha(QStringLiteral("segredo"));
    ssl.SetDadosPFX(pfx);
    // No explicit load: the first use loads the PFX. It must pick empresa, the certificate that
    // matches the key, and not the first one in the file.
    EXPECT_EQ(ssl.CertNumeroSerie(), Serie(Ids().empresa));
    EXPECT_EQ(ssl.CertCNPJ(), icp::kCNPJ);
    EXPECT_EQ(ssl.CalcHash(QByteArray("x"), dgstSHA256, outBinary, true).size(), 256);
}

// --- TLS client certificate ---

TEST_F(Pkcs11Store, TheTokenKeyIsTheTlsClientCertificateOfEveryHttpBackEnd)
{
    const TestPki& pki = TestPki::Shared();
    // The third argument makes the server check client certificates against the test CA.
    // WithoutTheClientCertificateTheServerRefusesTheRequest shows it demands one.
    auto servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/nfe", Answer::Text(200, "<ok/>", "application/soap+xml"));

    // Six combinations. Each starts with cleared requests and a fresh facade, so a size of 1
    // refers to that combination alone.
    for (TSSLHttpLib http : {httpWinHttp, httpWinINet, httpIndy}) {
        for (TSSLCryptLib crypt : {cryWinCrypt, cryCapicom}) {
            servidor->ClearRequests();
            auto ssl = Fachada(Serie(Ids().empresa), kPIN, crypt);
            ssl->SetSSLHttpLib(http);
            // The answer comes at once; a busy machine must not pass for a silent server.
            ssl->SetTimeOut(60000);
            ASSERT_TRUE(TemBackEndHttp(*ssl));
            EXPECT_EQ(ssl->Enviar(QStringLiteral("<consulta/>"), servidor->BaseUrlLocalhost() + QStringLiteral("/nfe"),
                                  QStringLiteral("urn:consulta")),
                      QStringLiteral("<ok/>"))
                << int(http) << ' ' << int(crypt);
            const auto pedidos = servidor->Requests();
            ASSERT_EQ(pedidos.size(), 1);
            // The server records the subject of the client certificate it received in the
            // handshake.
            EXPECT_TRUE(pedidos[0].clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")))
                << pedidos[0].clientCertSubject.toStdString();
            EXPECT_EQ(pedidos[0].body, QByteArray("<consulta/>"));
        }
    }

    // A PFX in memory serves as well, whichever crypt back-end opened it.
    for (TSSLCryptLib crypt : {cryWinCrypt, cryOpenSSL}) {
        servidor->ClearRequests();
        auto pfx = std::make_unique<TDFeSSL>();
        pfx->SetSSLCryptLib(crypt);
        pfx->SetSSLHttpLib(httpWinHttp);
        ASSERT_TRUE(TemBackEndHttp(*pfx));
        pfx->SetSenha(QStringLiteral("s"));
        // serieAlta as a PFX. Its subject "OUTRA EMPRESA LTDA" tells it apart from the token
        // identity.
        pfx->SetDadosPFX(icp::Pfx(Ids().serieAlta, QStringLiteral("s")));
        // The answer is not checked here, only what the server recorded.
        pfx->Enviar(QStringLiteral("<a/>"), servidor->BaseUrl() + QStringLiteral("/nfe"), QString());
        ASSERT_EQ(servidor->Requests().size(), 1);
        EXPECT_TRUE(servidor->Requests()[0].clientCertSubject.contains(QStringLiteral("OUTRA EMPRESA LTDA")));
    }
}

// The token also holds the authority that issued the certificate: the handshake
// carries it, so a server that trusts only the root accepts the certificate.
TEST_F(Pkcs11Store, TheTokenSendsTheIntermediateAuthorityWithTheCertificate)
{
    const TestPki& pki = TestPki::Shared();
    auto servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/nfe", Answer::Text(200, "<ok/>"));
    for (TSSLHttpLib http : {httpWinHttp, httpIndy}) {
        servidor->ClearRequests();
        // The token holds the intermediate (07) without a key, alongside this certificate and its
        // key (08).
        auto ssl = Fachada(Serie(Ids().viaIntermediaria));
        ssl->SetSSLHttpLib(http);
        ASSERT_TRUE(TemBackEndHttp(*ssl));
        EXPECT_EQ(ssl->Enviar(QStringLiteral("<a/>"), servidor->BaseUrl() + QStringLiteral("/nfe"), QString()),
                  QStringLiteral("<ok/>"));
        ASSERT_EQ(servidor->Requests().size(), 1);
        EXPECT_TRUE(servidor->Requests()[0].clientCertSubject.contains(QStringLiteral("FILIAL TESTE LTDA")));
    }
}

TEST_F(Pkcs11Store, WithoutTheClientCertificateTheServerRefusesTheRequest)
{
    const TestPki& pki = TestPki::Shared();
    auto servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    REQUIRE_TEST_SERVER(servidor);
    servidor->Script("POST", "/nfe", Answer::Text(200, "<ok/>"));
    auto ssl = Fachada(Serie(Ids().empresa));
    ssl->SetSSLHttpLib(httpWinHttp);
    ASSERT_TRUE(TemBackEndHttp(*ssl));
    // Sends without any client certificate.
    ssl->SetUseCertificateHTTP(false);
    const QString msg = Mensagem([&] {
        ssl->Enviar(QStringLiteral("<a/>"), servidor->BaseUrl() + QStringLiteral("/nfe"), QString());
    });
    // Only the transport-error prefix is pinned.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro Interno: 12"))) << msg.toStdString();
    // The handshake fails before any request, so the server records none.
    EXPECT_TRUE(servidor->Requests().isEmpty());
}

// --- The store mode end to end ---

// What the program does with a store certificate: the event signed with the token key
// by the platform-style signer, then sent in its SOAP envelope by the platform-style
// transport with the same token key as the client certificate. The server receives
// the bytes that were signed, and the signature holds for an independent verifier.
TEST_F(Pkcs11Store, StoreModeSignsAnEventAndSendsItWithTheTokenCertificate)
{
    const TestPki& pki = TestPki::Shared();
    auto servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    REQUIRE_TEST_SERVER(servidor);
    const QByteArray retorno =
        "<retEnvEvento><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo></retEnvEvento>";
    servidor->Script("POST", "/ws/NFeRecepcaoEvento4.asmx", Answer::Text(200, retorno, "application/soap+xml"));

    // Both WinAPI engines go through the same signing and sending.
    for (TSSLHttpLib http : {httpWinHttp, httpWinINet}) {
        servidor->ClearRequests();
        auto ssl = Fachada(Serie(Ids().empresa));
        ssl->SetSSLHttpLib(http);
        ssl->SetSSLXmlSignLib(xsMsXml);
        ASSERT_TRUE(TemBackEndHttp(*ssl));

        // The event as the services write it: UTF-8 bytes one per character.
        const QString chave = QStringLiteral("35240311222333000181550010000001231123456780");
        // CodificarUTF8 then DecodificarAnsi turns each UTF-8 byte into one QString character. The
        // "ê" of Ciência becomes two characters. replace fills both the Id and chNFe.
        const QString evento = DecodificarAnsi(CodificarUTF8(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                           "<infEvento Id=\"ID210210CHAVE01\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb>"
                           "<CNPJ>11222333000181</CNPJ><chNFe>CHAVE</chNFe>"
                           "<dhEvento>2024-03-10T10:00:00-03:00</dhEvento>"
                           "<tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                           "<detEvento versao=\"1.00\"><descEvento>Ciência da Operação</descEvento></detEvento>"
                           "</infEvento></evento>")
                .replace(QStringLiteral("CHAVE"), chave)));
        // Signs the infEvento element inside evento, referenced through its Id attribute.
        const QString assinado = ssl->Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento"),
                                              QString(), QString(), QString(), QStringLiteral("Id"));
        EXPECT_TRUE(assinado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        // The reference URI is "#" followed by the Id after CHAVE was replaced.
        EXPECT_TRUE(assinado.contains(QStringLiteral("<Reference URI=\"#ID210210") + chave + QStringLiteral("01\">")));
        // The signature's X509Certificate must carry the token certificate's DER.
        EXPECT_EQ(QByteArray::fromBase64(ExtrairTagXml(assinado, QStringLiteral("X509Certificate")).toLatin1()),
                  KerboPkcs11Store::DerDoCertificado(Ids().empresa.Cert()));

        // RemoverCabecalhoXml drops the signed text's own XML declaration, so the envelope has
        // only its own.
        const QString envelope =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                           "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                           "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\">"
                           "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                           "<idLote>1</idLote>") +
            RemoverCabecalhoXml(assinado) +
            QStringLiteral("</envEvento></nfeDadosMsg></soap12:Body></soap12:Envelope>");
        const QString url = servidor->BaseUrlLocalhost() + QStringLiteral("/ws/NFeRecepcaoEvento4.asmx");
        const QString acao =
            QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEvento");
        EXPECT_EQ(ssl->Enviar(envelope, url, acao), QString::fromLatin1(retorno));
        EXPECT_EQ(ssl->HTTPResultCode(), 200);

        const auto pedidos = servidor->Requests();
        ASSERT_EQ(pedidos.size(), 1);
        const RecordedRequest& p = pedidos[0];
        EXPECT_TRUE(p.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")))
            << p.clientCertSubject.toStdString();
        EXPECT_EQ(p.Header("Content-Type"), QByteArray("application/soap+xml; charset=utf-8; charset=utf-8"));
        // The SOAP action arrives wrapped in double quotes.
        EXPECT_EQ(p.Header("SOAPAction"), '"' + acao.toUtf8() + '"');
        // The body is the UTF-8 of the signed text, accents included.
        EXPECT_EQ(p.body, Ansi::Encode(envelope));
        EXPECT_TRUE(p.body.contains(QStringLiteral("Ciência da Operação").toUtf8()));

        // What arrived verifies with an independent verifier (libxml2, OpenSSL key).
        TDFeSSL verificador;
        // OpenSSL and libxml2 verify, independently of the WinCrypt and MSXML path that signed.
        verificador.SetSSLCryptLib(cryOpenSSL);
        verificador.SetSSLXmlSignLib(xsLibXml2);
        // Cuts the evento element out of the received envelope and puts the declaration back in
        // front of it.
        const QString recebido = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                                 ExtrairTagXml(Ansi::Decode(p.body), QStringLiteral("evento"), true);
        QString msg;
        EXPECT_TRUE(verificador.VerificarAssinatura(recebido, msg, QStringLiteral("infEvento"))) << msg.toStdString();
    }
}

}  // namespace
