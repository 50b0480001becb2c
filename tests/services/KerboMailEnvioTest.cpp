// Sending against the local SMTP server: STARTTLS with the test PKI, login, the attempts of
// each step with their accumulated replies, the exception offer, the background send and
// the fiscal component's mail operation.

#include "KerboDFe.h"
#include "KerboMail.h"
#include "KerboNFe.h"
#include "MimeLeitura.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using testsupport::LerMime;
using testsupport::MimeParte;
using testsupport::SmtpTestServer;

namespace {

// Each test gets a fresh temporary directory holding the shared test CA as PEM, so the local
// server's certificate can be checked against it.
class KerboMailEnvio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test before any body runs if the directory could not be made.
        ASSERT_TRUE(FDir.isValid());
        FArquivoCA = testsupport::TestPki::WriteFile(FDir.path(), QStringLiteral("ca.pem"),
                                                     testsupport::TestPki::Shared().Ca().CertPem());
    }

    // A component aimed at the server, with login and STARTTLS, and one recipient.
    void Configurar(TKerboMail& m, const SmtpTestServer& s)
    {
        m.SetHost(QStringLiteral("localhost"));
        // The server listens on its own port, and the component takes the port as text.
        m.SetPort(QString::number(s.Porta()));
        m.SetArquivoCA(FArquivoCA);
        m.SetUsername(QStringLiteral("usuario"));
        m.SetPassword(QStringLiteral("senha"));
        m.SetSetTLS(true);
        m.SetTimeOut(20000);
        m.SetFrom(QStringLiteral("nfe@empresa.com.br"));
        m.AddAddress(QStringLiteral("cliente@exemplo.com.br"));
        m.SetSubject(QStringLiteral("NF-e"));
        // AltBody is a string list; each appended entry becomes one line of the plain-text part.
        m.AltBody << QStringLiteral("Segue a nota.");
    }

    QTemporaryDir FDir;
    QString FArquivoCA;
};

// Runs f and returns the message of an Exception it throws, or the fixed text "(sem exceção)" when
// nothing is thrown; other exception types pass through.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(sem exceção)");
}

}  // namespace

TEST_F(KerboMailEnvio, MensagemCompletaChegaComAsMesmasPartes)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    TKerboMail m;
    Configurar(m, *s);
    m.SetIsHTML(true);
    m.SetFromName(QStringLiteral("Empresa Ação"));
    // The cid:logo.png reference is served by the inline attachment added below, which must arrive
    // with Content-ID <logo.png>.
    m.Body << QStringLiteral("<p>Segue a nota</p><img src=\"cid:logo.png\">");
    m.AddCC(QStringLiteral("contador@exemplo.com.br"));
    m.AddBCC(QStringLiteral("arquivo@empresa.com.br"));
    // A line that starts with a dot must survive the transfer.
    m.AltBody << QStringLiteral(".linha com ponto") << QStringLiteral(".");
    // An arbitrary binary payload; it must come back byte for byte from the decoded part.
    QByteArray png("\x89PNG-imagem");
    QBuffer logo(&png);
    // Each buffer is opened for reading before it is handed to AddAttachment.
    logo.open(QIODevice::ReadOnly);
    m.AddAttachment(&logo, QStringLiteral("logo.png"), adInline);
    QByteArray xml("<nfeProc versao=\"4.00\"/>");
    QBuffer bx(&xml);
    bx.open(QIODevice::ReadOnly);
    m.AddAttachment(&bx, QStringLiteral("nota-nfe.xml"), adAttachment);
    const QString pdf = testsupport::TestPki::WriteFile(FDir.path(), QStringLiteral("danfe.pdf"), "%PDF-1.4\n.\n");
    // An empty name lets the part be named from the path, so its filename must read danfe.pdf.
    m.AddAttachment(pdf, QString(), adAttachment);

    QList<TMailStatus> estados;
    m.OnMailProcess = [&](TKerboMail*, TMailStatus st) { estados << st; };
    int depois = 0;
    m.OnAfterMailProcess = [&](TKerboMail*) { ++depois; };
    m.Send();

    // The full sequence for one send with To, CC and BCC is 11 statuses, one per step, in this
    // order.
    EXPECT_EQ(estados, (QList<TMailStatus>{pmsStartProcess, pmsConfigHeaders, pmsAddingMimeParts, pmsLoginSMTP,
                                           pmsStartSends, pmsSendTo, pmsSendCC, pmsSendBCC, pmsSendData,
                                           pmsLogoutSMTP, pmsDone}));
    EXPECT_EQ(depois, 1);
    // A successful Send leaves the component empty: no To addresses and no attachments remain.
    EXPECT_TRUE(m.Header().ToList.isEmpty());
    EXPECT_EQ(m.Attachments().Count(), 0);

    const auto sessoes = s->Sessoes();
    ASSERT_EQ(sessoes.size(), 1);
    const auto& sessao = sessoes[0];
    EXPECT_TRUE(sessao.tls);
    EXPECT_TRUE(sessao.autenticado);
    // MAIL FROM carries SIZE equal to the byte length of the generated MIME message.
    EXPECT_EQ(sessao.mailFrom, "<nfe@empresa.com.br> SIZE=" + QByteArray::number(m.MimeMessage().size()));
    // Recipients go out in the order To, then CC, then BCC.
    EXPECT_EQ(sessao.rcpt, (QList<QByteArray>{"<cliente@exemplo.com.br>", "<contador@exemplo.com.br>",
                                              "<arquivo@empresa.com.br>"}));
    ASSERT_EQ(sessao.mensagens.size(), 1);
    // The bytes the server stored equal MimeMessage exactly, so any dot-stuffing done for the
    // transfer was undone on arrival.
    EXPECT_EQ(sessao.mensagens[0], m.MimeMessage());

    const MimeParte raiz = LerMime(sessao.mensagens[0]);
    // The BCC address is given only in RCPT: it appears in no header and nowhere in the body.
    EXPECT_EQ(raiz.Cabecalho("Bcc"), "");
    EXPECT_FALSE(sessao.mensagens[0].contains("arquivo@empresa.com.br"));
    // The root holds the plain alternative first and a related part second; the related part holds
    // the HTML body plus the three attachments in the order they were added.
    ASSERT_EQ(raiz.Tipo(), "multipart/alternative");
    ASSERT_EQ(raiz.partes.size(), 2);
    // Each AltBody line ends with CRLF, including the two lines that start with a dot.
    EXPECT_EQ(QString::fromUtf8(raiz.partes[0].Decodificado()),
              QStringLiteral("Segue a nota.\r\n.linha com ponto\r\n.\r\n"));
    const MimeParte& rel = raiz.partes[1];
    ASSERT_EQ(rel.partes.size(), 4);
    EXPECT_EQ(rel.partes[0].Tipo(), "text/html");
    EXPECT_EQ(rel.partes[1].Cabecalho("Content-ID"), "<logo.png>");
    EXPECT_EQ(rel.partes[1].Decodificado(), png);
    EXPECT_EQ(rel.partes[2].Decodificado(), xml);
    EXPECT_EQ(rel.partes[3].Parametro("Content-Disposition", "filename"), "danfe.pdf");
    EXPECT_EQ(rel.partes[3].Decodificado(), QByteArray("%PDF-1.4\n.\n"));
}

TEST_F(KerboMailEnvio, TentativasPorPassoComRespostasAcumuladas)
{
    // One row per failure scenario: which verb the server refuses, how often, with what reply, and
    // what the component must report.
    struct Caso {
        const char* nome;
        QByteArray verbo;
        int falhas;  // -1: always
        QByteArray resposta;
        int tentativas;
        QString erro;  // empty: the mail goes out
        int comandos;  // commands of that verb the server saw
    };
    const QList<Caso> casos = {
        {"destinatário recusado", "RCPT", -1, "550 5.1.1 Caixa inexistente", 3,
         QStringLiteral("SMTP Error: Unable to send MailTo.\r\n550 5.1.1 Caixa inexistente"), 3},
        {"recusa passageira", "RCPT", 2, "451 4.3.0 Tente depois", 3, QString(), 3},
        {"Attempts 0 tenta uma vez", "MAIL", -1, "451 4.3.0 Ocupado", 0,
         QStringLiteral("SMTP Error: Unable to send MailFrom.\r\n451 4.3.0 Ocupado"), 1},
        {"login recusado", "AUTH", -1, "535 5.7.8 Negado", 2,
         QStringLiteral("SMTP Error: Unable to Login.\r\n535 5.7.8 Negado"), 2},
        // The retry finds the transaction gone: both replies are kept, each once.
        {"dados recusados", ".", -1, "554 5.6.0 Mensagem recusada", 3,
         QStringLiteral("SMTP Error: Unable to send Mail data.\r\n554 5.6.0 Mensagem recusada\r\n"
                        "503 5.5.1 sem destinatarios"),
         3},
        {"saída recusada", "QUIT", 1, "421 4.3.2 Encerrando", 1,
         QStringLiteral("SMTP Error: Unable to Logout.\r\n421 4.3.2 Encerrando"), 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto s = SmtpTestServer::Iniciar();
        ASSERT_TRUE(s);
        // From here on the server answers c.verbo with c.resposta for its first c.falhas commands,
        // or for all of them when c.falhas is -1.
        s->Falhar(c.verbo, c.falhas, c.resposta);
        TKerboMail m;
        Configurar(m, *s);
        // With 3 attempts and RCPT refused twice, the third RCPT succeeds and the mail goes out
        // after 3 RCPT commands; with RCPT refused always, the error carries the last reply after
        // 3 tries.
        m.SetAttempts(c.tentativas);
        QList<TMailStatus> estados;
        m.OnMailProcess = [&](TKerboMail*, TMailStatus st) { estados << st; };
        const QString erro = Mensagem([&] { m.Send(); });
        if (c.erro.isEmpty()) {
            EXPECT_EQ(erro, QStringLiteral("(sem exceção)"));
            EXPECT_EQ(s->Mensagens().size(), 1);
            EXPECT_EQ(estados.last(), pmsDone);
        } else {
            EXPECT_EQ(erro, c.erro);
            // GetLastSmtpError keeps the same text the exception carried.
            EXPECT_EQ(m.GetLastSmtpError(), c.erro);
            EXPECT_EQ(estados.last(), pmsError);
            // Even after a failure, the recipients are cleared before Send returns.
            EXPECT_TRUE(m.Header().ToList.isEmpty()) << "componente não foi limpo após a falha";
        }
        // The end-of-data dot is no command of its own, so that scenario is counted by its DATA
        // commands.
        const QByteArray verbo = c.verbo == "." ? QByteArray("DATA") : c.verbo;
        EXPECT_EQ(s->Contar(verbo), c.comandos);
    }
}

TEST_F(KerboMailEnvio, SenhaSoComTlsEServidorVerificado)
{
    struct Caso {
        const char* nome;
        SmtpTestServer::Opcoes opcoes;
        bool ssl;
        bool tls;
        QString usuario;
        QString erro;  // start of the error; empty: sent
    };
    // semTls offers no STARTTLS and yet accepts AUTH in clear, so only the component can keep the
    // password from being sent.
    SmtpTestServer::Opcoes semTls;
    semTls.oferecerStartTls = false;
    semTls.authSemTls = true;  // it would take the password in clear
    SmtpTestServer::Opcoes implicito;
    implicito.tlsImplicito = true;
    // A self-signed certificate that does not chain to the test CA in ArquivoCA, so verification
    // has to reject it.
    SmtpTestServer::Opcoes autoassinado;
    testsupport::CertRequest pedido;
    pedido.subject = {{"CN", QStringLiteral("localhost")}};
    pedido.altNames = {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    pedido.serverAuth = true;
    pedido.selfSigned = true;
    const testsupport::TestCert falso = testsupport::TestPki::Shared().Issue(pedido);
    autoassinado.certPem = falso.CertPem();
    autoassinado.keyPem = falso.KeyPem();

    const QList<Caso> casos = {
        {"servidor sem TLS e com login", semTls, false, true, QStringLiteral("usuario"),
         QStringLiteral("SMTP Error: Unable to Login.\r\nO servidor SMTP não oferece conexão segura (TLS)")},
        // The login alone asks for the upgrade, whatever SetTLS says.
        {"login sem SetTLS", SmtpTestServer::Opcoes(), false, false, QStringLiteral("usuario"), QString()},
        {"relé sem login e sem TLS", semTls, false, false, QString(), QString()},
        // TLS asked for and no login: a server without STARTTLS gets nothing in clear.
        {"TLS pedido sem login e servidor sem STARTTLS", semTls, false, true, QString(),
         QStringLiteral("SMTP Error: Unable to Login.\r\nO servidor SMTP não oferece conexão segura (STARTTLS)")},
        {"TLS pedido sem login e servidor com STARTTLS", SmtpTestServer::Opcoes(), false, true, QString(), QString()},
        {"TLS desde o início", implicito, true, false, QStringLiteral("usuario"), QString()},
        {"certificado não confiável", autoassinado, false, true, QStringLiteral("usuario"),
         QStringLiteral("SMTP Error: Unable to Login.\r\nCertificado do servidor SMTP não aceito")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto s = SmtpTestServer::Iniciar(c.opcoes);
        ASSERT_TRUE(s);
        TKerboMail m;
        Configurar(m, *s);
        m.SetSetSSL(c.ssl);
        m.SetSetTLS(c.tls);
        // Overrides the user set by Configurar; an empty user means no login is attempted.
        m.SetUsername(c.usuario);
        // One attempt per step, so each refusal ends the send at once.
        m.SetAttempts(1);
        const QString erro = Mensagem([&] { m.Send(); });
        if (c.erro.isEmpty()) {
            EXPECT_EQ(erro, QStringLiteral("(sem exceção)"));
            EXPECT_EQ(s->Mensagens().size(), 1);
            // Whenever SSL, TLS or a login was asked for, the last session must have ended up
            // encrypted.
            if (c.tls || c.ssl || !c.usuario.isEmpty()) {
                EXPECT_TRUE(!s->Sessoes().isEmpty() && s->Sessoes().last().tls);
            }
        } else {
            EXPECT_TRUE(erro.startsWith(c.erro)) << erro.toStdString();
            // A refusal comes before any AUTH or MAIL, so nothing is sent.
            EXPECT_EQ(s->Contar("AUTH"), 0);
            EXPECT_EQ(s->Contar("MAIL"), 0);
            EXPECT_TRUE(s->Mensagens().isEmpty());
            // Every command's last word is decoded as base64 and checked for the password, which
            // covers credentials sent in an AUTH exchange.
            for (const auto& sessao : s->Sessoes())
                for (const QByteArray& linha : sessao.comandos)
                    EXPECT_FALSE(QByteArray::fromBase64(linha.split(' ').last()).contains("senha"));
        }
    }
}

// The CA file is read by the one reader and OpenSSL gets its bytes: a FIFO or a link to a
// device named there is refused at once on its line, and nothing is sent.
TEST_F(KerboMailEnvio, ArquivoCAQueNaoEArquivoComumERecusadoDeImediato)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    const testsupport::Vigia vigia("o envio com ArquivoCA especial");
    // Each special file yields its path and the reason the component must quote in the error.
    for (const testsupport::ArquivoEspecial& e :
         testsupport::CriarArquivosEspeciais(FDir.path(), QStringLiteral("ca.pem"))) {
        SCOPED_TRACE(e.caso);
        TKerboMail m;
        Configurar(m, *s);
        m.SetArquivoCA(e.caminho);
        m.SetAttempts(1);
        EXPECT_EQ(Mensagem([&] { m.Send(); }),
                  QStringLiteral("SMTP Error: Unable to Login.\r\nO arquivo %1, de ArquivoCA, não pode ser usado: %2")
                      .arg(e.caminho, e.motivo));
    }
    // The one server is shared by all cases, so these totals cover every attempt together.
    EXPECT_EQ(s->Contar("AUTH"), 0);
    EXPECT_TRUE(s->Mensagens().isEmpty());
}

TEST_F(KerboMailEnvio, EventoDeExcecaoDecideSeLanca)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    // The server refuses AUTH every time, so each pass fails at login.
    s->Falhar("AUTH", -1, "535 5.7.8 Negado");
    for (bool lancar : {false, true}) {
        SCOPED_TRACE(lancar);
        TKerboMail m;
        Configurar(m, *s);
        m.SetAttempts(1);
        QString vista;
        // In a synchronous send the handler receives ThrowIt set to true; whatever value it leaves
        // decides whether Send rethrows.
        m.OnMailException = [&](TKerboMail*, const Exception& E, bool& ThrowIt) {
            EXPECT_TRUE(ThrowIt);
            vista = E.Message();
            ThrowIt = lancar;
        };
        const QString erro = Mensagem([&] { m.Send(); });
        EXPECT_EQ(vista, QStringLiteral("SMTP Error: Unable to Login.\r\n535 5.7.8 Negado"));
        EXPECT_EQ(erro, lancar ? vista : QStringLiteral("(sem exceção)"));
        // The component is cleared whether or not the exception escapes, AltBody included.
        EXPECT_TRUE(m.Header().ToList.isEmpty());
        EXPECT_TRUE(m.AltBody.isEmpty());
    }
    // Only From is set and no host, so Send fails on the missing server.
    TKerboMail semServidor;
    semServidor.SetFrom(QStringLiteral("a@b.com"));
    EXPECT_EQ(Mensagem([&] { semServidor.Send(); }), QStringLiteral("SMTP Error: Server not informed"));
}

TEST_F(KerboMailEnvio, ConfirmacaoDeEntregaExigeDSN)
{
    for (bool dsn : {false, true}) {
        SCOPED_TRACE(dsn);
        SmtpTestServer::Opcoes o;
        o.oferecerDsn = dsn;
        auto s = SmtpTestServer::Iniciar(o);
        ASSERT_TRUE(s);
        TKerboMail m;
        Configurar(m, *s);
        m.SetDeliveryConfirmation(true);
        const QString erro = Mensagem([&] { m.Send(); });
        // Without DSN advertised, a requested confirmation fails before MAIL FROM is ever sent.
        if (!dsn) {
            EXPECT_EQ(erro,
                      QStringLiteral("SMTP Error: The SMTP Server does not support Delivery Status Notification"));
            EXPECT_EQ(s->Contar("MAIL"), 0);
        } else {
            EXPECT_EQ(erro, QStringLiteral("(sem exceção)"));
            const auto sessao = s->Sessoes().value(0);
            // With DSN, MAIL FROM asks for headers only, and every recipient asks for notice of
            // success and of failure.
            EXPECT_TRUE(sessao.mailFrom.endsWith(" RET=HDRS"));
            EXPECT_EQ(sessao.rcpt.value(0), "<cliente@exemplo.com.br> NOTIFY=SUCCESS,FAILURE");
        }
    }
}

TEST_F(KerboMailEnvio, EnvioEmSegundoPlanoTrabalhaNumaCopia)
{
    SmtpTestServer::Opcoes o;
    o.oferecerDsn = true;
    auto s = SmtpTestServer::Iniciar(o);
    ASSERT_TRUE(s);
    TKerboMail m;
    Configurar(m, *s);
    // Kept by the copy: the server is asked for delivery notices.
    m.SetDeliveryConfirmation(true);
    std::mutex trava;
    QList<TMailStatus> estados;
    // The handler receives the background copy, never the caller's component; the lock guards the
    // list in case the handler runs on a worker thread.
    m.OnMailProcess = [&](TKerboMail* copia, TMailStatus st) {
        std::lock_guard<std::mutex> l(trava);
        EXPECT_NE(copia, &m);
        estados << st;
    };
    m.Send(true);
    m.Send(true);
    // Waits for both background sends to finish before the server is inspected.
    ASSERT_TRUE(TKerboMailThread::AguardarTermino());

    EXPECT_EQ(s->Mensagens().size(), 2);
    for (const auto& sessao : s->Sessoes())
        EXPECT_EQ(sessao.rcpt.value(0), "<cliente@exemplo.com.br> NOTIFY=SUCCESS,FAILURE");
    // One send at a time: the second starts after the first is done.
    ASSERT_EQ(estados.count(pmsDone), 2);
    // Without CC or BCC each send reports 9 statuses, so the first pmsDone sits at index 8 and the
    // second pmsStartProcess at index 9.
    EXPECT_LT(estados.indexOf(pmsDone), estados.lastIndexOf(pmsStartProcess));
    // The caller's own component is left as it was.
    EXPECT_EQ(m.Header().ToList, QStringList{QStringLiteral("cliente@exemplo.com.br")});
    EXPECT_EQ(m.AltBody, QStringList{QStringLiteral("Segue a nota.")});
}

namespace {
std::mutex gLogTrava;
QStringList gLog;
// Keeps only messages that mention KerboMail, so unrelated Qt logging does not change the count.
void CapturarLog(QtMsgType, const QMessageLogContext&, const QString& texto)
{
    std::lock_guard<std::mutex> l(gLogTrava);
    if (texto.contains(QStringLiteral("KerboMail")))
        gLog << texto;
}
}  // namespace

TEST_F(KerboMailEnvio, FalhaEmSegundoPlanoNuncaSePerde)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    s->Falhar("RCPT", -1, "550 5.1.1 Caixa inexistente");

    // With a handler: it gets the failure with ThrowIt starting False.
    {
        TKerboMail m;
        Configurar(m, *s);
        m.SetAttempts(1);
        std::mutex trava;
        QString vista;
        bool throwIt = true;
        m.OnMailException = [&](TKerboMail*, const Exception& E, bool& ThrowIt) {
            std::lock_guard<std::mutex> l(trava);
            vista = E.Message();
            // Records the value the component passed in, which in a background send starts as
            // false.
            throwIt = ThrowIt;
            ThrowIt = true;  // nothing may escape the thread anyway
        };
        m.Send(true);
        ASSERT_TRUE(TKerboMailThread::AguardarTermino());
        EXPECT_EQ(vista, QStringLiteral("SMTP Error: Unable to send MailTo.\r\n550 5.1.1 Caixa inexistente"));
        EXPECT_FALSE(throwIt);
    }
    // Without one: the log gets it, and never the password.
    {
        TKerboMail m;
        Configurar(m, *s);
        m.SetAttempts(1);
        m.SetPassword(QStringLiteral("senha"));
        {
            std::lock_guard<std::mutex> l(gLogTrava);
            gLog.clear();
        }
        // The previous handler is restored before the ASSERT, because a failed ASSERT returns from
        // the test and would otherwise leave CapturarLog installed.
        const QtMessageHandler anterior = qInstallMessageHandler(CapturarLog);
        m.Send(true);
        const bool terminou = TKerboMailThread::AguardarTermino();
        qInstallMessageHandler(anterior);
        ASSERT_TRUE(terminou);
        std::lock_guard<std::mutex> l(gLogTrava);
        // Exactly one log line for the failed background send, carrying the server's reply.
        ASSERT_EQ(gLog.size(), 1);
        EXPECT_TRUE(gLog[0].contains(QStringLiteral("550 5.1.1 Caixa inexistente"))) << gLog[0].toStdString();
        EXPECT_FALSE(gLog[0].contains(QStringLiteral("senha")));
    }
}

TEST_F(KerboMailEnvio, EventosDoSegundoPlanoNaThreadPrincipal)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    // QCoreApplication keeps a reference to argc, and argv ends with a null entry, so both must
    // live as long as app.
    int argc = 1;
    char nome[] = "services_tests";
    char* argv[] = {nome, nullptr};
    // With an application object present, background status events are expected to reach the
    // handler on this thread.
    QCoreApplication app(argc, argv);
    TKerboMail m;
    Configurar(m, *s);
    const std::thread::id principal = std::this_thread::get_id();
    int foraDaPrincipal = 0;
    int chamadas = 0;
    m.OnMailProcess = [&](TKerboMail*, TMailStatus) {
        ++chamadas;
        if (std::this_thread::get_id() != principal)
            ++foraDaPrincipal;
    };
    m.Send(true);
    ASSERT_TRUE(TKerboMailThread::AguardarTermino());
    EXPECT_EQ(s->Mensagens().size(), 1);
    // 9 calls: the 11 statuses of a full send minus pmsSendCC and pmsSendBCC, since Configurar
    // adds only a To address.
    EXPECT_EQ(chamadas, 9);
    EXPECT_EQ(foraDaPrincipal, 0);
}

TEST_F(KerboMailEnvio, ComponenteFiscalEnviaPeloEmailLigado)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    TKerboDFe dfe;
    // Kept on the heap so it can be destroyed mid-test and the link in dfe observed.
    auto mail = std::make_unique<TKerboMail>();
    Configurar(*mail, *s);
    // Clear drops the message content Configurar added, since AltBody's line never shows up in the
    // sent text, while the server settings still carry the send.
    mail->Clear();
    dfe.SetMAIL(mail.get());

    const QString anexo = testsupport::TestPki::WriteFile(FDir.path(), QStringLiteral("danfe.pdf"), "%PDF");
    QByteArray xml("<nfeProc/>");
    QBuffer stream(&xml);
    stream.open(QIODevice::ReadOnly);
    const QStringList mensagem{QStringLiteral("<p>Prezado cliente,</p>"), QStringLiteral("<b>segue</b> a nota")};
    // One CC entry holding two addresses separated by ";" becomes two separate RCPT commands.
    const QStringList cc{QStringLiteral("c1@x.com;c2@x.com")};
    const QStringList anexos{anexo};
    const QStringList responder{QStringLiteral("vendas@empresa.com.br")};
    dfe.EnviarEmail(QStringLiteral("cliente@exemplo.com.br"), QStringLiteral("Sua NF-e"), &mensagem, &cc, &anexos,
                    &stream, QStringLiteral("123-nfe.xml"), &responder);

    const auto sessao = s->Sessoes().value(0);
    EXPECT_EQ(sessao.rcpt, (QList<QByteArray>{"<cliente@exemplo.com.br>", "<c1@x.com>", "<c2@x.com>"}));
    ASSERT_EQ(sessao.mensagens.size(), 1);
    const MimeParte raiz = LerMime(sessao.mensagens[0]);
    EXPECT_EQ(raiz.Cabecalho("Subject"), "Sua NF-e");
    EXPECT_EQ(raiz.Cabecalho("Reply-To"), "vendas@empresa.com.br");
    // Text first, then the stream attachment under the given name, then the file attachment.
    ASSERT_EQ(raiz.partes.size(), 3);
    // Not HTML by default: the text goes without its tags.
    EXPECT_EQ(raiz.partes[0].Decodificado(), "Prezado cliente,\r\nsegue a nota\r\n");
    EXPECT_EQ(raiz.partes[1].Parametro("Content-Disposition", "filename"), "123-nfe.xml");
    EXPECT_TRUE(raiz.partes[1].Cabecalho("Content-Disposition").startsWith("attachment"));
    EXPECT_EQ(raiz.partes[1].Decodificado(), xml);
    EXPECT_EQ(raiz.partes[2].Decodificado(), "%PDF");

    // The link follows the mail component's life.
    mail.reset();
    EXPECT_EQ(dfe.MAIL(), nullptr);
    EXPECT_EQ(Mensagem([&] { dfe.EnviarEmail(QStringLiteral("a@b.com"), QStringLiteral("x")); }),
              QStringLiteral("Componente KerboMail não associado"));
}

TEST_F(KerboMailEnvio, ComponenteNFeInformaEstadoDoEnvio)
{
    auto s = SmtpTestServer::Iniciar();
    ASSERT_TRUE(s);
    TKerboNFe nfe;
    TKerboMail mail;
    Configurar(mail, *s);
    nfe.SetMAIL(&mail);
    QList<TStatusKerboNFe> estados;
    // Records each status change in order.
    nfe.OnStatusChange = [&] { estados << nfe.Status(); };
    s->Falhar("RCPT", -1, "550 5.1.1 Caixa inexistente");
    EXPECT_THROW(nfe.EnviarEmail(QStringLiteral("cliente@exemplo.com.br"), QStringLiteral("NF-e")), Exception);
    // The status goes to stNFeEmail for the send and back to stIdle even though the send throws.
    EXPECT_EQ(estados, (QList<TStatusKerboNFe>{stNFeEmail, stIdle}));
    EXPECT_EQ(nfe.Status(), stIdle);
}
