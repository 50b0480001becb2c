// The security facade and its null back-ends: certificate sources, password,
// back-end choice, hashing forms, HMAC, the document CNPJ check and the signing
// wrapper with its hook.

#include "SegurancaTeste.h"

#include "KerboDFeException.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

using segtest::MensagemDe;

namespace {

QByteArray Hex(const char* texto)
{
    return QByteArray::fromHex(texto);
}

}  // namespace

TEST(DFeSSL, CriadaComOsValoresIniciaisEClearOsRestaura)
{
    TDFeSSL ssl;
    auto conferir = [&] {
        EXPECT_EQ(ssl.SSLCryptLib(), cryNone);
        EXPECT_EQ(ssl.SSLHttpLib(), httpNone);
        EXPECT_EQ(ssl.SSLXmlSignLib(), xsNone);
        EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), "TDFeSSLCryptClass");
        EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeSSLHttpClass");
        EXPECT_EQ(ssl.SSLXmlSignClass()->ClassName(), "TDFeSSLXmlSignClass");
        EXPECT_EQ(ssl.TimeOut(), 5000);
        EXPECT_FALSE(ssl.TimeOutPorThread());
        EXPECT_TRUE(ssl.UseCertificateHTTP());
        EXPECT_EQ(ssl.SSLType(), LT_all);
        EXPECT_EQ(ssl.SSLDgst(), dgstSHA1);
        EXPECT_EQ(ssl.StoreLocation(), slCurrentUser);
        EXPECT_EQ(ssl.StoreName(), "My");
        EXPECT_TRUE(ssl.Senha().isEmpty());
        EXPECT_TRUE(ssl.NumeroSerie().isEmpty());
        EXPECT_TRUE(ssl.ProxyHost().isEmpty());
        EXPECT_FALSE(ssl.CertificadoLido());
    };
    conferir();

    bool ganchoChamado = false;
    ssl.SetAntesDeAssinar([&](QString&, const QString&, const QString&, const QString&, const QString&,
                              const QString&) { ganchoChamado = true; });
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetTimeOut(100);
    ssl.SetTimeOutPorThread(true);
    ssl.SetUseCertificateHTTP(false);
    ssl.SetSSLType(LT_TLSv1_2);
    ssl.SetSSLDgst(dgstSHA256);
    ssl.SetStoreName(QStringLiteral("Outra"));
    ssl.SetSenha(QStringLiteral("x"));
    ssl.SetNumeroSerie(QStringLiteral("AB"));
    ssl.SetProxyHost(QStringLiteral("proxy"));
    ssl.Clear();
    conferir();
    EXPECT_TRUE(ssl.AntesDeAssinar()) << "Clear keeps the hook";
}

// Each operation of the null back-ends is driven through the facade and must fail with a message
// naming the class that refused, so a failure shows which slot lacked support.
TEST(DFeSSL, BackEndsBaseRecusamNomeandoAClasse)
{
    QTemporaryDir pasta;
    // A real schema file is written so Validar passes its own file checks, which
    // ValidarExigeOArquivoDeSchema shows come first, and reaches the back-end's refusal.
    const QString schema = testsupport::TestPki::WriteFile(pasta.path(), QStringLiteral("s.xsd"), "<schema/>");
    TDFeSSL ssl;
    QString msg;
    // Each case pairs a label, the call to make and the exact text expected from MensagemDe for
    // that call.
    const struct {
        const char* caso;
        std::function<void()> chamada;
        QString esperado;
    } casos[] = {
        {"CalcHash", [&] { ssl.CalcHash(QByteArray("abc"), dgstSHA1); },
         QStringLiteral("\"CalcHash\" não suportado em: TDFeSSLCryptClass")},
        {"ValidarHash", [&] { ssl.ValidarHash(QByteArray("abc"), dgstSHA1, "x"); },
         QStringLiteral("\"ValidarHash\" não suportado em: TDFeSSLCryptClass")},
        {"SelecionarCertificado", [&] { ssl.SelecionarCertificado(); },
         QStringLiteral("\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass")},
        {"LerCertificadosStore", [&] { ssl.LerCertificadosStore(); },
         QStringLiteral("\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass")},
        {"CarregarCertificadoPublico", [&] { ssl.CarregarCertificadoPublico("QUJD"); },
         QStringLiteral("\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass")},
        {"Validar", [&] { ssl.Validar(QStringLiteral("<a/>"), schema, msg); },
         QStringLiteral("\"Validar\" não suportado em: TDFeSSLXmlSignClass")},
        {"Assinar", [&] { ssl.Assinar(QStringLiteral("<a/>"), QStringLiteral("NFe"), QStringLiteral("infNFe")); },
         QStringLiteral("TDFeSSLXmlSignClass.Assinar, não implementado")},
        {"VerificarAssinatura", [&] { ssl.VerificarAssinatura(QStringLiteral("<a/>"), msg); },
         QStringLiteral("\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass")},
    };
    // The case label is streamed into the failure output so a mismatch names the operation that
    // broke.
    for (const auto& c : casos)
        EXPECT_EQ(MensagemDe(c.chamada), c.esperado) << c.caso;
}

// Each enum value of the three back-end slots must yield its own class, re-choosing the same crypt
// value must keep the object, and a choice not built in must leave the slot on its null class.
TEST(DFeSSL, CadaEscolhaDeBackEndCriaSuaClasse)
{
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    TDFeSSLCryptClass* openssl = ssl.SSLCryptClass();
    EXPECT_EQ(openssl->ClassName(), "TDFeOpenSSL");
    ssl.SetSSLCryptLib(cryOpenSSL);
    // Pointer identity is compared, not the class name, so recreating an equal object on a
    // repeated choice would fail here.
    EXPECT_EQ(ssl.SSLCryptClass(), openssl) << "the same choice keeps the object";

    // Every choice reaches its class through the facade alone (nothing else names them).
    const std::pair<TSSLCryptLib, const char*> crypt[] = {
        {cryWinCrypt, "TDFeWinCrypt"}, {cryCapicom, "TDFeCapicom"}, {cryNone, "TDFeSSLCryptClass"}};
    // cryNone comes last so the facade ends on the null crypt class before the CalcHash check
    // below.
    for (const auto& [lib, classe] : crypt) {
        ssl.SetSSLCryptLib(lib);
        EXPECT_EQ(ssl.SSLCryptClass()->ClassName(), classe);
    }
    // After switching back to cryNone, hashing fails with the base class name, showing the OpenSSL
    // object was replaced rather than kept.
    EXPECT_EQ(MensagemDe([&] { ssl.CalcHash(QByteArray("abc"), dgstSHA1); }),
              QStringLiteral("\"CalcHash\" não suportado em: TDFeSSLCryptClass"));

    // httpWinHttp and httpWinINet both map to TDFeHttpWinHttp, so two choices share one class.
    const std::pair<TSSLHttpLib, const char*> http[] = {{httpOpenSSL, "TDFeHttpOpenSSL"},
                                                        {httpWinHttp, "TDFeHttpWinHttp"},
                                                        {httpWinINet, "TDFeHttpWinHttp"},
                                                        {httpIndy, "TDFeHttpIndy"},
                                                        {httpNone, "TDFeSSLHttpClass"}};
    for (const auto& [lib, classe] : http) {
        ssl.SetSSLHttpLib(lib);
        EXPECT_EQ(ssl.SSLHttpClass()->ClassName(), classe);
    }

    // The list ends on xsNone, so the failed switch below starts from the null signing class.
    const std::pair<TSSLXmlSignLib, const char*> xml[] = {{xsLibXml2, "TDFeSSLXmlSignLibXml2"},
                                                          {xsMsXml, "TDFeSSLXmlSignMsXml"},
                                                          {xsMsXmlCapicom, "TDFeSSLXmlSignMsXmlCapicom"},
                                                          {xsNone, "TDFeSSLXmlSignClass"}};
    for (const auto& [lib, classe] : xml) {
        ssl.SetSSLXmlSignLib(lib);
        EXPECT_EQ(ssl.SSLXmlSignClass()->ClassName(), classe);
    }

    // xmlsec is not part of this build: the choice fails and the facade stays usable.
    EXPECT_EQ(MensagemDe([&] { ssl.SetSSLXmlSignLib(xsXmlSec); }),
              QStringLiteral("Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
                             "{$DEFINE DFE_SEM_XMLSEC}"));
    // The slot still reports xsNone, the value left by the last loop step, together with its null
    // class.
    EXPECT_EQ(ssl.SSLXmlSignLib(), xsNone);
    EXPECT_EQ(ssl.SSLXmlSignClass()->ClassName(), "TDFeSSLXmlSignClass");
}

// Enviar must settle the certificate source before any traffic: each case fails while loading, and
// the server's empty request log at the end shows no POST reached it.
TEST(DFeSSL, EnviarCarregaOCertificadoAntesDeQualquerRede)
{
    auto servidor = testsupport::TestServer::Http();
    REQUIRE_TEST_SERVER(servidor);
    // The server is scripted to answer, so a request that slipped through would succeed quietly
    // and only the request log would catch it.
    servidor->Script("POST", "/ws", testsupport::Answer::Text(200, "<ok/>"));
    const QString url = servidor->BaseUrl() + QStringLiteral("/ws");
    QTemporaryDir pasta;
    // The "arquivo" case expects the null crypt class to refuse CarregarCertificadoDeDadosPFX, so
    // these bytes never need to form a certificate.
    const QString pfx = testsupport::TestPki::WriteFile(pasta.path(), QStringLiteral("c.pfx"), "bytes");
    // The cases use entry 0 as the FIFO and entry 1 as the link to /dev/zero, taking each entry's
    // motivo as the expected reason text.
    const std::vector<testsupport::ArquivoEspecial> especiais =
        testsupport::CriarArquivosEspeciais(pasta.path(), QStringLiteral("c.pfx"));

    const struct {
        const char* caso;
        std::function<void(TDFeSSL&)> fonte;
        QString esperado;
    } casos[] = {
        {"sem fonte", [](TDFeSSL&) {},
         QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !")},
        {"arquivo", [&](TDFeSSL& s) { s.SetArquivoPFX(pfx); },
         QStringLiteral("\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass")},
        {"arquivo ausente", [&](TDFeSSL& s) { s.SetArquivoPFX(pasta.filePath(QStringLiteral("nada.pfx"))); },
         QStringLiteral("Arquivo: ") + pasta.filePath(QStringLiteral("nada.pfx")) + QStringLiteral(" não encontrado")},
        {"numero de serie", [](TDFeSSL& s) { s.SetNumeroSerie(QStringLiteral("01AB")); },
         QStringLiteral("\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass")},
        // What stands there is read by the one reader, or refused for what it is.
        {"FIFO", [&](TDFeSSL& s) { s.SetArquivoPFX(especiais[0].caminho); },
         QStringLiteral("O arquivo %1, de ArquivoPFX, não pode ser usado: %2").arg(especiais[0].caminho, especiais[0].motivo)},
        {"link para /dev/zero", [&](TDFeSSL& s) { s.SetArquivoPFX(especiais[1].caminho); },
         QStringLiteral("O arquivo %1, de ArquivoPFX, não pode ser usado: %2").arg(especiais[1].caminho, especiais[1].motivo)},
    };
    const testsupport::Vigia vigia("a carga do certificado");
    for (const auto& c : casos) {
        // A fresh facade per case ensures no source set by an earlier case is still in place.
        TDFeSSL ssl;
        // The HTTP slot is given a real class so the failure has to come from loading the
        // certificate rather than from a missing HTTP back-end.
        ssl.SetSSLHttpLib(httpOpenSSL);
        c.fonte(ssl);
        EXPECT_EQ(MensagemDe([&] { ssl.Enviar(QStringLiteral("<a/>"), url, QString()); }), c.esperado) << c.caso;
    }
    // Checked after all cases, so a request from any single case fails the test.
    EXPECT_TRUE(servidor->Requests().isEmpty());
}

// A serial number clears all three PFX sources, a file path clears the serial number, raw PFX data
// clears file and URL, and a URL leaves the file path in place.
TEST(DFeSSL, FontesDoCertificadoSeExcluem)
{
    TDFeSSL ssl;
    ssl.SetArquivoPFX(QStringLiteral("a.pfx"));
    ssl.SetURLPFX(QStringLiteral("https://x/c.pfx"));
    EXPECT_EQ(ssl.ArquivoPFX(), "a.pfx") << "the download keeps its local copy";

    // The serial is normalised by dropping spaces and upper-casing letters, so " 0a bc 12 " is
    // stored as "0ABC12".
    ssl.SetNumeroSerie(QStringLiteral(" 0a bc 12 "));
    EXPECT_EQ(ssl.NumeroSerie(), "0ABC12");
    EXPECT_TRUE(ssl.ArquivoPFX().isEmpty());
    EXPECT_TRUE(ssl.URLPFX().isEmpty());
    EXPECT_TRUE(ssl.DadosPFX().isEmpty());

    ssl.SetArquivoPFX(QStringLiteral("b.pfx"));
    EXPECT_TRUE(ssl.NumeroSerie().isEmpty());
    ssl.SetURLPFX(QStringLiteral("https://x/c.pfx"));
    EXPECT_EQ(ssl.ArquivoPFX(), "b.pfx");

    ssl.SetDadosPFX("bytes");
    EXPECT_TRUE(ssl.ArquivoPFX().isEmpty());
    EXPECT_TRUE(ssl.URLPFX().isEmpty());
    EXPECT_EQ(ssl.DadosPFX(), "bytes");

    // An emptied source clears nothing.
    ssl.SetArquivoPFX(QStringLiteral("c.pfx"));
    // Neither empty setter may clear anything; the final check depends on the non-empty URL having
    // cleared "de novo", while the empty URL after it changes nothing.
    ssl.SetArquivoPFX(QString());
    ssl.SetDadosPFX("de novo");
    ssl.SetURLPFX(QStringLiteral("https://y"));
    ssl.SetURLPFX(QString());
    EXPECT_TRUE(ssl.DadosPFX().isEmpty());
}

// Passwords with non-ASCII text, only digits, or no text at all must come back unchanged, so
// whatever form they are kept in must be reversible.
TEST(DFeSSL, SenhaVoltaComoFoiDada)
{
    TDFeSSL ssl;
    for (const QString& senha : {QStringLiteral("minhasenha"), QStringLiteral("çãé€ 0"), QStringLiteral("123456789"),
                                 QString()}) {
        ssl.SetSenha(senha);
        EXPECT_EQ(ssl.Senha(), senha);
    }
}

// Validar checks the schema argument before any back-end: an empty path and a missing file each
// raise their own message.
TEST(DFeSSL, ValidarExigeOArquivoDeSchema)
{
    TDFeSSL ssl;
    // msg starts non-empty so the test can show Validar clears it before throwing.
    QString msg = QStringLiteral("antigo");
    EXPECT_EQ(MensagemDe([&] { ssl.Validar(QStringLiteral("<a/>"), QString(), msg); }),
              QStringLiteral("Arquivo de Schema não especificado"));
    EXPECT_TRUE(msg.isEmpty());
    // The path is embedded between CR LF pairs in the message.
    EXPECT_EQ(MensagemDe([&] { ssl.Validar(QStringLiteral("<a/>"), QStringLiteral("/nao/existe.xsd"), msg); }),
              QStringLiteral("Arquivo \r\n/nao/existe.xsd\r\nNão encontrado"));
}

// --- Signing wrapper ---

namespace {

// A signer that appends a mark and drops or swaps the XML declaration, as some do.
class AssinadorFalso : public TDFeSSLXmlSignClass {
public:
    explicit AssinadorFalso(TDFeSSL* s) : TDFeSSLXmlSignClass(s) {}
    // The counters are static because the facade's factory creates the instance, so the test has
    // no handle on it.
    static inline int chamadas = 0;
    // Text the fake puts in front of its output; empty means it returns no declaration at all.
    static inline QString declaracaoDevolvida;
    QString Assinar(const QString& xml, const QString&, const QString&, const QString&, const QString&,
                    const QString&, const QString&) override
    {
        ++chamadas;
        QString corpo = xml;
        // A leading "<?" is treated as a declaration and cut through the first "?>"; the +2 skips
        // those two characters.
        if (corpo.startsWith(QLatin1String("<?")))
            corpo = corpo.mid(corpo.indexOf(QLatin1String("?>")) + 2);
        // The mark is appended after the body, so any expected output that lacks "<Signature/>"
        // shows this method's result was not used.
        return declaracaoDevolvida + corpo + QStringLiteral("<Signature/>");
    }
};

// Swaps the xsMsXml factory for one that builds AssinadorFalso for the scope of a test and
// restores the previous factory on destruction, so later tests see the usual class.
struct AssinadorRegistrado {
    TFabricaSSLXmlSign anterior;
    AssinadorRegistrado()
    {
        // RegistrarSSLXmlSign returns the factory it replaces, which the destructor puts back.
        anterior = RegistrarSSLXmlSign(
            xsMsXml, [](TDFeSSL* s) -> std::unique_ptr<TDFeSSLXmlSignClass> { return std::make_unique<AssinadorFalso>(s); });
        // The statics are reset on each registration so counts and declarations from an earlier
        // test do not carry over.
        AssinadorFalso::chamadas = 0;
        AssinadorFalso::declaracaoDevolvida.clear();
    }
    ~AssinadorRegistrado() { RegistrarSSLXmlSign(xsMsXml, anterior); }
};

}  // namespace

// The facade's Assinar puts the caller's UTF-8 declaration back when the signer drops it or
// returns another, and passes the signer's text through when the caller gave none.
TEST(DFeSSL, AssinarGuardaADeclaracaoDoChamador)
{
    AssinadorRegistrado registro;
    TDFeSSL ssl;
    // The registration is made before the slot is set, since choosing the lib is what creates the
    // signing object.
    ssl.SetSSLXmlSignLib(xsMsXml);
    const QString declaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QString doc = QStringLiteral("<NFe><infNFe Id=\"x\"/></NFe>");

    // With declaracaoDevolvida still empty the fake strips the declaration, so a match shows the
    // facade restored it.
    EXPECT_EQ(ssl.Assinar(declaracao + doc, QStringLiteral("NFe"), QStringLiteral("infNFe")),
              declaracao + doc + QStringLiteral("<Signature/>"))
        << "a dropped declaration comes back";

    // The fake now answers with an ISO-8859-1 declaration, which the facade must replace with the
    // caller's.
    AssinadorFalso::declaracaoDevolvida = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    EXPECT_EQ(ssl.Assinar(declaracao + doc, QStringLiteral("NFe"), QStringLiteral("infNFe")),
              declaracao + doc + QStringLiteral("<Signature/>"))
        << "another declaration is replaced";

    // The caller gives no declaration here, yet declaracaoDevolvida still holds the ISO-8859-1
    // text from before, so that text stays in the output.
    EXPECT_EQ(ssl.Assinar(doc, QStringLiteral("NFe"), QStringLiteral("infNFe")),
              AssinadorFalso::declaracaoDevolvida + doc + QStringLiteral("<Signature/>"))
        << "without a UTF-8 declaration the signer's text stays as it is";
}

// A hook that edits the XML takes over signing, its text is returned as is and the back-end is
// skipped; a hook that leaves the XML alone lets the back-end run.
TEST(DFeSSL, GanchoAntesDeAssinarQueMudaOTextoAssinaNoLugarDoBackEnd)
{
    AssinadorRegistrado registro;
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsMsXml);
    const QString doc = QStringLiteral("<NFe><infNFe Id=\"x\"/></NFe>");
    QString recebido;
    bool mudar = false;
    // The hook gets the XML by reference, followed by the second and third arguments given to
    // Assinar; the rest are ignored.
    ssl.SetAntesDeAssinar([&](QString& xml, const QString& doc, const QString& inf, const QString&, const QString&,
                              const QString&) {
        recebido = doc + u'/' + inf;
        if (mudar)
            xml[1] = u'X';
    });

    // The first call leaves the XML untouched, so the fake signs it and its counter reaches 1.
    EXPECT_EQ(ssl.Assinar(doc, QStringLiteral("NFe"), QStringLiteral("infNFe")), doc + QStringLiteral("<Signature/>"));
    EXPECT_EQ(AssinadorFalso::chamadas, 1);
    EXPECT_EQ(recebido, "NFe/infNFe");

    // xml[1] = 'X' turns "<NFe" into "<XFe"; the expected result lacks "<Signature/>", so the
    // back-end's output was not used.
    mudar = true;
    EXPECT_EQ(ssl.Assinar(doc, QStringLiteral("NFe"), QStringLiteral("infNFe")),
              QStringLiteral("<XFe><infNFe Id=\"x\"/></NFe>"));
    // The counter stays at 1 from the first call.
    EXPECT_EQ(AssinadorFalso::chamadas, 1) << "the back-end is not called";
}

// --- Certificate data from names ---

TEST(DadosCertificado, TitularECNPJDoNome)
{
    // RazaoSocial is the CN text before a colon and CNPJ the digits after it, with punctuation
    // such as "11.222.333/0001-81" reduced to digits; the ...0180 value gives an empty CNPJ while
    // the name is kept, an 11-digit value is returned as it stands, and a subject without CN gives
    // both empty.
    const struct {
        const char* subject;
        const char* razao;
        const char* cnpj;
    } casos[] = {
        {"C=BR, O=ICP-Brasil, OU=AC X, CN=EMPRESA TESTE LTDA:11222333000181", "EMPRESA TESTE LTDA", "11222333000181"},
        {"CN=FULANO DE TAL:12345678909, OU=Pessoa", "FULANO DE TAL", "12345678909"},
        {"CN=EMPRESA:11.222.333/0001-81", "EMPRESA", "11222333000181"},
        {"C=BR, CN=06.157.250/0001-16, emailAddress=email@suaempresa.com.br", "06.157.250/0001-16",
         "06157250000116"},
        // The colon of a later field belongs to that field.
        {"CN=EMPRESA TESTE LTDA, emailAddress=a:11222333000181", "EMPRESA TESTE LTDA", ""},
        {"CN=EMPRESA:11222333000180", "EMPRESA", ""},
        {"CN=SPED Projects in PHP", "SPED Projects in PHP", ""},
        {"C=BR, O=Sem Nome Comum", "", ""},
    };
    // A fresh object per case keeps values from an earlier subject from surviving a parse that
    // finds nothing.
    for (const auto& c : casos) {
        TDadosCertificado d;
        d.SetSubjectName(QString::fromUtf8(c.subject));
        EXPECT_EQ(d.RazaoSocial(), QString::fromUtf8(c.razao)) << c.subject;
        EXPECT_EQ(d.CNPJ(), QString::fromUtf8(c.cnpj)) << c.subject;
    }
}

TEST(DadosCertificado, CertificadoraDoEmissor)
{
    // Certificadora comes from the issuer's CN: "AC SERASA RFB v5" gives "AC SERASA", "AC Teste
    // Intermediaria" stays whole, and an issuer without CN gives empty text.
    const struct {
        const char* issuer;
        const char* certificadora;
    } casos[] = {
        {"C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, CN=AC SERASA RFB v5", "AC SERASA"},
        {"CN=AC Teste Intermediaria, O=RFB Teste", "AC Teste Intermediaria"},
        {"O=Sem Nome Comum", ""},
    };
    for (const auto& c : casos) {
        TDadosCertificado d;
        d.SetIssuerName(QString::fromUtf8(c.issuer));
        EXPECT_EQ(d.Certificadora(), QString::fromUtf8(c.certificadora)) << c.issuer;
    }
}

// Clear resets the subject-derived fields and Tipo to tpcDesconhecido but keeps ThumbPrint.
TEST(DadosCertificado, ClearPreservaAImpressaoDigital)
{
    TDadosCertificado d;
    d.SetThumbPrint(QStringLiteral("ABCD"));
    d.SetSubjectName(QStringLiteral("CN=X:11222333000181"));
    d.SetTipo(tpcA1);
    d.Clear();
    EXPECT_EQ(d.ThumbPrint(), "ABCD");
    EXPECT_TRUE(d.SubjectName().isEmpty());
    EXPECT_TRUE(d.CNPJ().isEmpty());
    EXPECT_EQ(d.Tipo(), tpcDesconhecido);

    // New appends an entry and returns it; Objects counts from zero and throws
    // EArgumentOutOfRangeException past the end, here at index 1 with one entry.
    TListaCertificados lista;
    lista.New()->SetNumeroSerie(QStringLiteral("01"));
    EXPECT_EQ(lista.Objects(0)->NumeroSerie(), "01");
    EXPECT_THROW(lista.Objects(1), EArgumentOutOfRangeException);
}

// --- Hashing ---

TEST(DFeSSL, HashEmCadaFormaDeSaida)
{
    // FachadaOpenSSL supplies a facade whose crypt slot can hash, unlike the null default.
    auto ssl = segtest::FachadaOpenSSL();
    // The hex and Base64 forms are derived from this one binary digest, with outHexa expected in
    // upper case.
    const QByteArray sha256abc = Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ssl->CalcHash(QByteArray("abc"), dgstSHA256, outBinary), sha256abc);
    EXPECT_EQ(ssl->CalcHash(QByteArray("abc"), dgstSHA256, outHexa), sha256abc.toHex().toUpper());
    EXPECT_EQ(ssl->CalcHash(QByteArray("abc"), dgstSHA256, outBase64), sha256abc.toBase64());

    // Lines hash as saved to a file: ANSI bytes, each line ending in CR LF.
    EXPECT_EQ(ssl->CalcHash(QStringList{QStringLiteral("ção"), QStringLiteral("b")}, dgstSHA1, outBinary),
              ssl->CalcHash(QByteArray("\xE7\xE3o\r\nb\r\n"), dgstSHA1, outBinary));

    QTemporaryDir pasta;
    QByteArray grande(100000, 'z');  // more than one read block
    const QString arquivo = testsupport::TestPki::WriteFile(pasta.path(), QStringLiteral("g.bin"), grande);
    // Hashing the file must equal hashing the same bytes in memory, which catches blocks lost or
    // read twice.
    EXPECT_EQ(ssl->CalcHashArquivo(arquivo, dgstSHA512, outBinary), ssl->CalcHash(grande, dgstSHA512, outBinary));

    // An open buffer with no data differs from a null device: the null device gives "Stream
    // inválido", the empty one gives "Stream vazio".
    QBuffer vazio;
    vazio.open(QIODevice::ReadOnly);
    // The cast picks the QIODevice* overload of CalcHash from among the others.
    EXPECT_EQ(MensagemDe([&] { ssl->CalcHash(static_cast<QIODevice*>(nullptr), dgstSHA1); }),
              QStringLiteral("Stream inválido"));
    EXPECT_EQ(MensagemDe([&] { ssl->CalcHash(&vazio, dgstSHA1); }), QStringLiteral("Stream vazio"));
    // An empty expected hash is refused instead of being compared.
    EXPECT_EQ(MensagemDe([&] { ssl->ValidarHash(QByteArray("abc"), dgstSHA1, QByteArray()); }),
              QStringLiteral("Hash vazio"));
}

// Each case is run through CalcHMAC with SHA-256 and SHA-512, and the raw output is compared as
// lower-case hex, the form toHex produces.
TEST(DFeSSL, HMACDaRFC4231)
{
    auto ssl = segtest::FachadaOpenSSL();
    // 131 bytes is longer than both the SHA-256 block (64 bytes) and the SHA-512 block (128
    // bytes), so cases 6 and 7 take the path where the key is hashed first.
    const QByteArray chave131(131, '\xaa');
    const QByteArray longo = "This is a test using a larger than block-size key and a larger than block-size data. "
                             "The key needs to be hashed before being used by the HMAC algorithm.";
    const struct {
        const char* caso;
        QByteArray chave;
        QByteArray dados;
        const char* sha256;
        const char* sha512;
    } casos[] = {
        {"1", QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"3", QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"4", Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"6", chave131, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"7", chave131, longo, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ssl->CalcHMAC(c.dados, c.chave, dgstSHA256).toHex(), QByteArray(c.sha256)) << c.caso;
        EXPECT_EQ(ssl->CalcHMAC(c.dados, c.chave, dgstSHA512).toHex(), QByteArray(c.sha512)) << c.caso;
    }
    // Case 5 keeps the first 128 bits.
    EXPECT_EQ(ssl->CalcHMAC("Test With Truncation", QByteArray(20, '\x0c'), dgstSHA256).left(16).toHex(),
              QByteArray("a3b6167473100ee06e0c796c2955552b"));
}

// CalcHMAC is checked against OpenSSL's own HMAC for key lengths of 0 and around 64 (the MD5,
// SHA-1 and SHA-256 block) and 128 (the SHA-512 block).
TEST(DFeSSL, HMACNasBordasDoBloco)
{
    // Keys around the block size: up to it the key is used as is, past it hashed first.
    auto ssl = segtest::FachadaOpenSSL();
    const struct {
        TSSLDgst dgst;
        const EVP_MD* md;
    } digests[] = {{dgstMD5, EVP_md5()}, {dgstSHA1, EVP_sha1()}, {dgstSHA256, EVP_sha256()}, {dgstSHA512, EVP_sha512()}};
    const QByteArray dados = "mensagem";
    for (const auto& d : digests) {
        for (int tamanho : {0, 1, 63, 64, 65, 127, 128, 129}) {
            // Each byte is i*7+1, so key bytes differ from one another; for length 3 they are 1, 8
            // and 15, and values above 255 wrap when stored as char.
            QByteArray chave(tamanho, '\0');
            for (int i = 0; i < tamanho; ++i)
                chave[i] = char(i * 7 + 1);
            // EVP_MAX_MD_SIZE fits any digest; n receives the real length, 16 for MD5 and 64 for
            // SHA-512, and that length sizes the expected array.
            unsigned char esperado[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            HMAC(d.md, chave.constData(), tamanho, reinterpret_cast<const unsigned char*>(dados.constData()),
                 size_t(dados.size()), esperado, &n);
            // The digest name and key length go into the failure output to pinpoint which pair
            // differs.
            EXPECT_EQ(ssl->CalcHMAC(dados, chave, d.dgst), QByteArray(reinterpret_cast<char*>(esperado), int(n)))
                << EVP_MD_get0_name(d.md) << " key " << tamanho;
        }
    }
}

// A null owner, empty content or an empty URL each make the TDFeSendThread constructor throw the
// same message.
TEST(DFeSSL, SendThreadRecusaParametrosInvalidos)
{
    TDFeSSL ssl;
    const QString esperado = QStringLiteral("TDFeSendThread, parâmetros inválidos");
    // The HTTP object is always built for &ssl, even when s is nullptr, so only the owner argument
    // changes in the first check.
    auto criar = [&](TDFeSSL* s, const QString& conteudo, const QString& url) {
        // Only construction is exercised; the object leaves scope as soon as the constructor
        // returns.
        TDFeSendThread t(s, std::make_unique<TDFeSSLHttpClass>(&ssl), conteudo, url, QString(), QString());
    };
    EXPECT_EQ(MensagemDe([&] { criar(nullptr, QStringLiteral("<a/>"), QStringLiteral("https://x")); }), esperado);
    EXPECT_EQ(MensagemDe([&] { criar(&ssl, QString(), QStringLiteral("https://x")); }), esperado);
    EXPECT_EQ(MensagemDe([&] { criar(&ssl, QStringLiteral("<a/>"), QString()); }), esperado);
}
