// The built program ends when asked, every time and at every moment: started in a fresh folder
// and stopped by a signal while its window waits for events, then started again in the same
// folder and stopped again (the second stop used to hang inside the database detach: a signal
// that broke the event loop's wait left EINTR behind, and the engine spun on it); stopped while a
// box of the start is open; stopped or killed while its first start makes the database; and
// started on a full disk.

#include "AmbienteAplicativo.h"
#include "IcpPki.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString ProgramaCompilado()
{
    // Beside the test executables, as the build puts it.
    return QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("TrataXml"));
}

// The program's main thread sleeps in the event loop's poll: the window is up and idle.
bool EsperandoEventos(qint64 APid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/syscall").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray numero = f.readAll().split(' ').value(0).trimmed();
    return numero == "7" || numero == "271";  // poll, ppoll
}

// A fresh folder holding the built program (its own copy: the program keeps its data beside
// itself) and an ini that starts it idle.
struct TPastaDoPrograma {
    QTemporaryDir pasta;
    QString programa;

    bool Preparar()
    {
        if (!pasta.isValid())
            return false;
        programa = QFileInfo(pasta.path()).canonicalFilePath() + QStringLiteral("/TrataXml");
        // A hard link when the file system allows.
        if (::link(QFile::encodeName(ProgramaCompilado()).constData(), QFile::encodeName(programa).constData()) != 0 &&
            !QFile::copy(ProgramaCompilado(), programa))
            return false;
        QFile ini(Caminho(QStringLiteral("TrataXml.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Baixa XML]\nLeitura Automatica=0\n");
        return true;
    }
    QString Caminho(const QString& ANome) const { return QDir(pasta.path()).filePath(ANome); }
    QString Banco() const { return Caminho(QStringLiteral("Dados/comercial.FDB")); }
    // Every day log of the folder, joined.
    QString Logs() const
    {
        QString texto;
        const QDir log(Caminho(QStringLiteral("Log")));
        for (const QFileInfo& f : log.entryInfoList({QStringLiteral("log-*.txt")}, QDir::Files)) {
            QFile a(f.filePath());
            if (a.open(QIODevice::ReadOnly))
                texto += QString::fromUtf8(a.readAll());
        }
        return texto;
    }
};

// The library that stands for a file system without hard links (and, when asked, without the
// rename that never replaces), beside the program.
QString DiscoSimulado()
{
    return QDir(QFileInfo(ProgramaCompilado()).path()).filePath(QStringLiteral("libdisco_simulado.so"));
}

// Started from its folder (or through APrefixo, a command that ends by running it), with the stop
// signals as a terminal gives them, whatever this process inherited (nohup, a detached session
// ignores SIGHUP: the program rightly keeps such an ignore). ARecusar: the calls the file system
// refuses ("link", "renameat2").
std::unique_ptr<QProcess> Iniciar(const TPastaDoPrograma& APasta, const QString& APlataforma = QStringLiteral("offscreen"),
                                  const QStringList& APrefixo = {}, const QString& ARecusar = QString())
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), APlataforma);
    // The engine's threads winding down at exit trip the leak checker's tracer.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The program's own choice of the engine's folder (Dados/.firebird) is under test.
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    if (!ARecusar.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), DiscoSimulado());
        env.insert(QStringLiteral("TRATAXML_TESTE_RECUSAR"), ARecusar);
        // Preloaded before the sanitizers' runtime, which otherwise refuses to start.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    }
    p->setProcessEnvironment(env);
    p->setChildProcessModifier([] {
        sigset_t todos;
        sigemptyset(&todos);
        for (int sinal : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(sinal, SIG_DFL);
            sigaddset(&todos, sinal);
        }
        ::sigprocmask(SIG_UNBLOCK, &todos, nullptr);
    });
    p->setWorkingDirectory(APasta.pasta.path());
    p->setProcessChannelMode(QProcess::MergedChannels);
    if (APrefixo.isEmpty())
        p->start(APasta.programa, {});
    else
        p->start(APrefixo.first(), APrefixo.mid(1) + QStringList{APasta.programa});
    return p;
}

// Up and idle: the database made or opened, the window's loop waiting (seen a few times in a
// row, so that the start is over).
bool EsperarOcioso(QProcess& AProcesso, const TPastaDoPrograma& APasta)
{
    QElapsedTimer t;
    t.start();
    int vezes = 0;
    while (vezes < 5 && t.elapsed() < 180000) {
        const bool pronto = QFileInfo::exists(APasta.Banco()) && EsperandoEventos(AProcesso.processId());
        vezes = pronto ? vezes + 1 : 0;
        // Its end is seen at once (QProcess learns of it only while waiting on it).
        if (AProcesso.waitForFinished(100) || AProcesso.state() != QProcess::Running)
            return false;
    }
    return vezes == 5;
}

// Waits until the output holds ATexto (the output read so far goes to ASaida).
bool EsperarSaida(QProcess& AProcesso, const QString& ATexto, QString& ASaida, int AMs)
{
    QElapsedTimer t;
    t.start();
    while (!ASaida.contains(ATexto) && t.elapsed() < AMs && AProcesso.state() == QProcess::Running) {
        AProcesso.waitForReadyRead(200);
        ASaida += QString::fromUtf8(AProcesso.readAll());
    }
    return ASaida.contains(ATexto);
}

// Ends within AMs by itself; otherwise it is killed and false.
bool Terminou(QProcess& AProcesso, int AMs)
{
    if (AProcesso.state() == QProcess::NotRunning || AProcesso.waitForFinished(AMs))
        return true;
    AProcesso.kill();
    AProcesso.waitForFinished(10000);
    return false;
}

// Started, up and idle, then sent ASinal: whether it ended within 10 s by itself, with its output
// and exit code.
bool PartidaAteOSinal(const TPastaDoPrograma& APasta, int ASinal, QString& ASaida, int& ACodigo,
                      const QString& ARecusar = QString())
{
    auto p = Iniciar(APasta, QStringLiteral("offscreen"), {}, ARecusar);
    if (!p->waitForStarted(30000) || !EsperarOcioso(*p, APasta)) {
        ASaida = QStringLiteral("não chegou a esperar eventos: ") + p->errorString() + QString::fromUtf8(p->readAll());
        return false;
    }
    ::kill(pid_t(p->processId()), ASinal);
    const bool terminou = Terminou(*p, 10000);
    ASaida = QString::fromUtf8(p->readAll());
    ACodigo = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    return terminou;
}

// A TCP socket on a loopback port of its own, listening when asked (else bound only, so that
// nobody answers there once it is closed); APorta is its port, -1 on failure.
int SoqueteLocal(bool AOuvir, int& APorta)
{
    APorta = -1;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tam = sizeof end;
    if (::bind(s, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 || (AOuvir && ::listen(s, 4) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&end), &tam) != 0) {
        ::close(s);
        return -1;
    }
    APorta = ntohs(end.sin_port);
    return s;
}

// The ini names a database server.
bool ServidorDoBancoNoIni(const TPastaDoPrograma& APasta, const QString& AServidor)
{
    QFile ini(APasta.Caminho(QStringLiteral("TrataXml.ini")));
    return ini.open(QIODevice::Append) &&
           ini.write(QStringLiteral("[Banco de Dados]\nServidor=%1\nArquivo=/dados/comercial.FDB\nUsuario=SYSDBA\n")
                         .arg(AServidor)
                         .toUtf8()) > 0;
}

// Runs AComandos on a database file with the engine of this process once the program has ended,
// then AConsulta: the first column of its rows.
QStringList NoBanco(const QString& AArquivo, const QString& AConsulta, const QStringList& AComandos = {})
{
    TPastaPrograma ambiente;  // the engine's lock files of this process
    QStringList linhas;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("banco-parada"));
        db.setDatabaseName(AArquivo);
        db.setUserName(QStringLiteral("SYSDBA"));
        if (db.open()) {
            QSqlQuery q(db);
            for (const QString& comando : AComandos)
                if (!q.exec(comando))
                    linhas << QStringLiteral("falhou: ") + comando;
            q.exec(AConsulta);
            while (q.next())
                linhas << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("banco-parada"));
    return linhas;
}

// The user tables of a database file.
QStringList TabelasDoBanco(const QString& AArquivo)
{
    return NoBanco(AArquivo, QStringLiteral("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0"));
}

// Started again after a start cut short: a normal start, stopped by SIGTERM, leaving a whole
// database with its tables and no leftover.
void PartidaSeguinteNormal(const TPastaDoPrograma& APasta, const QString& ARecusar = QString())
{
    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(APasta, SIGTERM, saida, codigo, ARecusar)) << "a partida seguinte: " << saida;
    EXPECT_EQ(codigo, 0) << saida;
    const QStringList tabelas = TabelasDoBanco(APasta.Banco());
    for (const char* t : {"CONFSISTEMA", "XMLCFG", "XMLNFE"})
        EXPECT_TRUE(tabelas.contains(QLatin1String(t))) << t << " ausente; tabelas: " << tabelas.join(QLatin1Char(' '));
    EXPECT_FALSE(QFileInfo::exists(APasta.Banco() + QStringLiteral(".criando")));
}

struct TParada {
    const char* nome;
    int sinal;
};

TEST(ParadaDoPrograma, TerminaNoSinalTodaVezNaMesmaPasta)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    // Run as from nohup or a detached session, which ignore SIGHUP: the program under test is
    // still started as from a terminal.
    struct sigaction ignorar {}, antes {};
    ignorar.sa_handler = SIG_IGN;
    sigemptyset(&ignorar.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignorar, &antes), 0);
    const auto restaurar = qScopeGuard([&antes] { sigaction(SIGHUP, &antes, nullptr); });

    // SIGHUP: the terminal that ran it closed, or the session dropped.
    const TParada paradas[] = {{"SIGTERM", SIGTERM}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    int partida = 0;
    for (const TParada& p : paradas) {
        ++partida;
        SCOPED_TRACE(QStringLiteral("partida %1, parada por %2").arg(partida).arg(p.nome).toStdString());
        // The day log of the run before stays, as it does for a user (its absence once hid
        // the fault).
        const QDir log(pasta.Caminho(QStringLiteral("Log")));
        const QDateTime inicio = QDateTime::currentDateTime().addSecs(-1);
        auto processo = Iniciar(pasta);
        ASSERT_TRUE(processo->waitForStarted(30000)) << processo->errorString();
        ASSERT_TRUE(EsperarOcioso(*processo, pasta)) << "o programa não chegou a esperar eventos\n"
                                                     << processo->readAll().toStdString();

        ::kill(pid_t(processo->processId()), p.sinal);
        ASSERT_TRUE(Terminou(*processo, 10000))
            << "o programa não terminou em 10 s após " << p.nome << "\n" << processo->readAll().toStdString();
        EXPECT_EQ(processo->exitStatus(), QProcess::NormalExit) << processo->readAll().toStdString();
        EXPECT_EQ(processo->exitCode(), 0) << processo->readAll().toStdString();
        // Closed as "Fechar" closes it: the day log written.
        const QFileInfoList diarios = log.entryInfoList({QStringLiteral("log-*.txt")}, QDir::Files, QDir::Time);
        ASSERT_FALSE(diarios.isEmpty());
        EXPECT_GE(diarios.first().lastModified(), inicio);
    }
}

// The local socket the instance of that program listens on.
QString NomeDaInstancia(const QString& AProgramaCaminho)
{
    const QByteArray h = QCryptographicHash::hash(AProgramaCaminho.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("trataxml-") + QString::fromLatin1(h.left(24));
}

// Stands for a first instance that is closing for good: it answers every later start so.
class TPrimeiraEncerrando {
public:
    explicit TPrimeiraEncerrando(const QString& AProgramaCaminho)
    {
        const QString nome = NomeDaInstancia(AProgramaCaminho);
        FThread = std::thread([this, nome] {
            QLocalServer servidor;
            QLocalServer::removeServer(nome);
            FOuvindo = servidor.listen(nome);
            FPronto = true;
            while (FOuvindo && !FParar) {
                if (!servidor.waitForNewConnection(100))
                    continue;
                while (QLocalSocket* c = servidor.nextPendingConnection()) {
                    if (c->waitForReadyRead(1000) && c->readLine().startsWith("mostrar")) {
                        c->write("encerrando\n");
                        c->waitForBytesWritten(1000);
                    }
                    c->disconnectFromServer();
                    delete c;
                }
            }
        });
        while (!FPronto)
            QThread::msleep(10);
    }
    ~TPrimeiraEncerrando()
    {
        FParar = true;
        FThread.join();
    }
    bool Ouvindo() const { return FOuvindo; }

private:
    std::atomic<bool> FPronto{false}, FParar{false}, FOuvindo{false};
    std::thread FThread;
};

// A box of the start or of the wait for a first instance still closing: with a screen it is
// shown, and a stop request closes it and ends the start with a status that says so; without a
// screen none is shown, the cause goes to stderr and the program ends by itself.
TEST(ParadaDoPrograma, CaixaDaPartidaNaoSeguraOPedidoDeParada)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    struct TCaso {
        const char* nome;
        bool primeiraEncerrando;  // else a data file that is not a database
        const char* plataforma;   // "minimal": a screen of its own, where boxes are shown
        const char* dito;         // what stderr says before the box
        bool sinal;               // SIGTERM once that is said; else it must end by itself
    };
    const TCaso casos[] = {
        {"ainda encerrando, com tela, SIGTERM na caixa", true, "minimal", "ainda está se encerrando", true},
        {"erro na partida, com tela, SIGTERM na caixa", false, "minimal", "banco de dados", true},
        {"erro na partida, sem tela", false, "offscreen", "banco de dados", false},
    };
    for (const TCaso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        std::unique_ptr<TPrimeiraEncerrando> primeira;
        if (caso.primeiraEncerrando) {
            primeira = std::make_unique<TPrimeiraEncerrando>(pasta.programa);
            ASSERT_TRUE(primeira->Ouvindo());
        } else {
            ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados"))));
            QFile lixo(pasta.Banco());
            ASSERT_TRUE(lixo.open(QIODevice::WriteOnly));
            lixo.write(QByteArray(64 * 1024, 'x'));
        }
        auto p = Iniciar(pasta, QLatin1String(caso.plataforma));
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        QString saida;
        // The wait for a closing instance lasts 15 s before its box.
        ASSERT_TRUE(EsperarSaida(*p, QString::fromUtf8(caso.dito), saida, 120000)) << saida;
        if (caso.sinal) {
            QThread::msleep(1000);  // the box is up
            ASSERT_EQ(p->state(), QProcess::Running) << "sem caixa, o teste não prova nada: " << saida;
            ::kill(pid_t(p->processId()), SIGTERM);
        }
        // Well within the 5 s after which a start that does not serve the request ends anyway.
        ASSERT_TRUE(Terminou(*p, 4000)) << "o programa não terminou com a caixa da partida\n" << saida;
        saida += QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida;
        EXPECT_NE(p->exitCode(), 0) << saida;
    }
}

// A start made right after a stop was asked of the running program waits for its end and then
// runs: from the signal on, the running one answers that it is closing, never that it came
// forward (its window's close comes only at the watch's next tick).
TEST(ParadaDoPrograma, PartidaDuranteOFechamentoEsperaEDepoisAbre)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    auto primeira = Iniciar(pasta);
    ASSERT_TRUE(primeira->waitForStarted(30000)) << primeira->errorString();
    ASSERT_TRUE(EsperarOcioso(*primeira, pasta)) << primeira->readAll().toStdString();

    ::kill(pid_t(primeira->processId()), SIGTERM);
    // Asked at once, as a new start asks.
    QLocalSocket pergunta;
    pergunta.connectToServer(NomeDaInstancia(pasta.programa));
    ASSERT_TRUE(pergunta.waitForConnected(5000));
    pergunta.write("mostrar\n");
    pergunta.waitForBytesWritten(1000);
    QByteArray resposta;
    for (int i = 0; i < 50 && !resposta.contains('\n') && pergunta.state() == QLocalSocket::ConnectedState; ++i)
        if (pergunta.waitForReadyRead(100))
            resposta += pergunta.readAll();
    pergunta.disconnectFromServer();
    // Closing, or already past answering (which a new start takes as closing too): never "ok".
    EXPECT_TRUE(resposta == "encerrando\n" || resposta.isEmpty()) << resposta.toStdString();

    auto segunda = Iniciar(pasta);
    ASSERT_TRUE(segunda->waitForStarted(30000)) << segunda->errorString();
    ASSERT_TRUE(Terminou(*primeira, 10000)) << "a primeira não terminou após SIGTERM";
    EXPECT_EQ(primeira->exitCode(), 0) << primeira->readAll().toStdString();
    // The new start runs once the first has ended: up, idle, and stopped as any other.
    ASSERT_TRUE(EsperarOcioso(*segunda, pasta))
        << "a nova partida não ficou aberta: status " << segunda->exitCode() << "\n" << segunda->readAll().toStdString();
    ::kill(pid_t(segunda->processId()), SIGTERM);
    ASSERT_TRUE(Terminou(*segunda, 10000));
    EXPECT_EQ(segunda->exitCode(), 0) << segunda->readAll().toStdString();
}

// A start held in a call that does not come back (a database server that takes the connection
// and never answers) still ends within seconds of a stop request, saying the start did not end.
TEST(ParadaDoPrograma, PartidaPresaTerminaNoPedidoDeParada)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    int porta = -1;
    const int mudo = SoqueteLocal(true, porta);
    ASSERT_GE(mudo, 0);

    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    ASSERT_TRUE(ServidorDoBancoNoIni(pasta, QStringLiteral("127.0.0.1/%1").arg(porta)));
    auto p = Iniciar(pasta);
    ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
    // Taken, never answered: the start waits in the attach.
    pollfd chega{mudo, POLLIN, 0};
    ASSERT_EQ(::poll(&chega, 1, 120000), 1) << p->readAll().toStdString();
    const int conexao = ::accept(mudo, nullptr, nullptr);
    QThread::msleep(500);
    ASSERT_EQ(p->state(), QProcess::Running);
    ::kill(pid_t(p->processId()), SIGTERM);
    const bool terminou = Terminou(*p, 10000);
    ::close(conexao);
    ::close(mudo);
    ASSERT_TRUE(terminou) << "a partida presa não terminou após SIGTERM";
    const QString saida = QString::fromUtf8(p->readAll());
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida;
    EXPECT_NE(p->exitCode(), 0) << saida;
    EXPECT_TRUE(saida.contains(QStringLiteral("parada pedida durante a partida"))) << saida;
}

// A first start cut short at several moments while it makes the database, by a stop request or
// a kill (a crash, a power cut): the stop ends it within seconds without an error, and every
// next start is normal, with the database whole and its tables.
TEST(ParadaDoPrograma, PrimeiraPartidaCortadaNaoDeixaBancoPelaMetade)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    const struct {
        int sinal;
        int aposMs;  // after the database's first file appears in Dados/
    } casos[] = {{SIGKILL, 0}, {SIGKILL, 100}, {SIGKILL, 300}, {SIGKILL, 800},
                 {SIGTERM, 0}, {SIGTERM, 300}, {SIGTERM, 1500}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(QStringLiteral("%1 %2 ms após o banco começar")
                         .arg(caso.sinal == SIGKILL ? QStringLiteral("SIGKILL") : QStringLiteral("SIGTERM"))
                         .arg(caso.aposMs)
                         .toStdString());
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        auto p = Iniciar(pasta);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        const QDir dados(pasta.Caminho(QStringLiteral("Dados")));
        QElapsedTimer t;
        t.start();
        while (dados.entryList({QStringLiteral("comercial.FDB*")}, QDir::Files).isEmpty() && t.elapsed() < 120000 &&
               !p->waitForFinished(5) && p->state() == QProcess::Running) {
        }
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAll().toStdString();
        QThread::msleep(caso.aposMs);
        ::kill(pid_t(p->processId()), caso.sinal);
        ASSERT_TRUE(Terminou(*p, 10000)) << "não terminou em 10 s após o sinal";
        const QString saida = QString::fromUtf8(p->readAll());
        if (caso.sinal == SIGTERM) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida;
            // Ended: the window closed, or the start gave up as asked; never a failed start.
            EXPECT_FALSE(saida.contains(QStringLiteral("Não foi possível"))) << saida;
            EXPECT_FALSE(saida.contains(QStringLiteral("shutdown"))) << saida;
        }
        const bool sobra = QFileInfo::exists(pasta.Banco() + QStringLiteral(".criando"));
        PartidaSeguinteNormal(pasta);
        if (sobra) {
            EXPECT_TRUE(pasta.Logs().contains(QStringLiteral("Removida a sobra de uma criação interrompida do banco")))
                << pasta.Logs();
        }
    }
}

// The program started by a wrapper (its only child).
qint64 FilhoDe(qint64 APid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().split(' ').value(0).toLongLong();
}

// A database made in the folder by a normal start, stopped as usual.
void BancoDeUmaPartida(TPastaDoPrograma& APasta)
{
    ASSERT_TRUE(APasta.Preparar());
    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(APasta, SIGTERM, saida, codigo)) << saida;
}

// Started through a wrapper that lists Dados/ after "LISTA:" once the program ends: the box of the
// start is up 1 s after its line (the program still runs), and a stop request closes it.
void FecharCaixaDaPartida(QProcess& AInvolucro, const QString& ALinha, QString& ASaida)
{
    EXPECT_TRUE(EsperarSaida(AInvolucro, ALinha, ASaida, 120000)) << ASaida;
    QThread::msleep(1000);
    const qint64 programa = FilhoDe(AInvolucro.processId());
    EXPECT_GT(programa, 0) << "sem caixa: " << ASaida;
    if (programa > 0)
        ::kill(pid_t(programa), SIGTERM);
}

// What that listing shows of a refused start: a database only when there was one, nothing made
// halfway, no probe page.
void ConferirDadosAoFim(const QString& ASaida, bool AExistente)
{
    const QString lista = ASaida.mid(ASaida.indexOf(QStringLiteral("LISTA:")));
    EXPECT_EQ(lista.contains(QStringLiteral("\ncomercial.FDB\n")), AExistente) << ASaida;
    EXPECT_FALSE(lista.contains(QStringLiteral("criando"))) << ASaida;
    EXPECT_FALSE(lista.contains(QStringLiteral("prova-gravacao"))) << ASaida;
}

// Started where its data folder cannot be written (a full disk, one mounted read-only): the start
// ends as every start error does, in the user's words, naming the folder and the cause: on
// stderr, in a box with a screen (a stop request closes it), with a status that says the start
// failed; never a crash inside the database engine. The data folder is a small file system of its
// own, in a mount namespace of the test's.
TEST(ParadaDoPrograma, DiscoCheioNaPartidaEDitoNumaLinha)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    QProcess sonda;
    sonda.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("mount -t tmpfs -o size=64k tmpfs /mnt")});
    if (!sonda.waitForFinished(30000) || sonda.exitStatus() != QProcess::NormalExit || sonda.exitCode() != 0)
        GTEST_SKIP() << "sem permissão para montar um sistema de arquivos de teste";

    // A database made by a normal start, for the case of an existing one.
    TPastaDoPrograma origem;
    ASSERT_NO_FATAL_FAILURE(BancoDeUmaPartida(origem));
    const struct {
        const char* nome;
        const char* tamanho;
        bool existente;      // the database made above copied in first
        const char* disco;   // "cheio": filled to the last byte; "ro": mounted read-only; "": as it is
        const char* tela;    // "minimal": a screen of its own, where the box is shown and SIGTERM closes it
        const char* causa;
        const char* recusar = "";  // what the file system refuses ("tamanho": it reports no size)
    } casos[] = {
        {"primeira partida, disco cheio", "4m", false, "cheio", "offscreen", "disco cheio"},
        {"primeira partida, disco cheio, com tela", "4m", false, "cheio", "minimal", "disco cheio"},
        {"banco existente, disco cheio", "16m", true, "cheio", "offscreen", "disco cheio"},
        {"primeira partida, espaço que não basta ao motor", "300k", false, "", "offscreen", "disco cheio"},
        // Past the check (the disk does not say its size), the database cannot be made.
        {"primeira partida, banco que não cabe num disco que não diz seu tamanho", "1500k", false, "", "offscreen",
         "disco cheio", "tamanho"},
        {"primeira partida, somente leitura", "4m", false, "ro", "offscreen", "disco somente leitura"},
        {"banco existente, somente leitura", "16m", true, "ro", "offscreen", "disco somente leitura"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados"))));
        // Mounted over Dados/, the database copied in, filled up or made read-only; what Dados/
        // holds at the end is listed, the file system going with the namespace.
        const QString script = QStringLiteral(
            "set -e; mount -t tmpfs -o size=%1 tmpfs Dados; "
            "if [ -n \"$1\" ]; then cp \"$1\" Dados/comercial.FDB; fi; "
            "if [ \"$2\" = cheio ]; then dd if=/dev/zero of=Dados/enchimento bs=4096 2>/dev/null || true; "
            "dd if=/dev/zero of=Dados/enchimento2 bs=1 2>/dev/null || true; fi; "
            "if [ \"$2\" = ro ]; then mount -o remount,ro Dados; fi; "
            "shift 2; set +e; \"$@\"; rc=$?; echo LISTA:; ls -a Dados; exit $rc")
                                   .arg(QLatin1String(caso.tamanho));
        auto p = Iniciar(pasta, QLatin1String(caso.tela),
                         {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                          script, QStringLiteral("sh"), caso.existente ? origem.Banco() : QString(),
                          QLatin1String(caso.disco)},
                         QLatin1String(caso.recusar));
        ASSERT_TRUE(p->waitForStarted(30000));
        QString saida;
        const bool comTela = QLatin1String(caso.tela) != QLatin1String("offscreen");
        if (comTela)
            FecharCaixaDaPartida(*p, QString::fromUtf8(caso.causa), saida);
        if (!Terminou(*p, comTela ? 4000 : 120000)) {
            ADD_FAILURE() << "não terminou" << saida;
            continue;
        }
        saida += QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida.toStdString();
        EXPECT_NE(p->exitCode(), 0) << saida;
        EXPECT_TRUE(saida.contains(QString::fromUtf8(caso.causa))) << saida;
        EXPECT_TRUE(saida.contains(pasta.Caminho(QStringLiteral("Dados")))) << saida;
        // In the program's words, never the engine's.
        EXPECT_FALSE(saida.contains(QStringLiteral("lock files"))) << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("AddressSanitizer"))) << saida;
        // A database that could not be made is named as the user knows it, the cause first.
        if (*caso.recusar) {
            EXPECT_TRUE(saida.contains(
                QStringLiteral("Não foi possível criar o banco de dados %1: disco cheio").arg(pasta.Banco())))
                << saida;
        }
        EXPECT_FALSE(saida.contains(QStringLiteral(".criando"))) << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("I/O error"))) << saida;
        // A database that was never whole takes no name; one that was stays.
        ConferirDadosAoFim(saida, caso.existente);
    }
}

// On a disk whose files cannot be sparse (exFAT: the engine's shared files take their whole
// size there), a start with too little room left, for a new database or for an existing one, is
// refused by the start's check with its box, never ended by a bus error inside the engine, and
// leaves nothing behind.
TEST(ParadaDoPrograma, DiscoQuaseCheioSemArquivosEsparsosMostraACaixa)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    for (const char* ferramenta : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"})
        if (QStandardPaths::findExecutable(QLatin1String(ferramenta)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(ferramenta), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            GTEST_SKIP() << ferramenta << " ausente";
    if (!QFileInfo(QStringLiteral("/dev/fuse")).exists())
        GTEST_SKIP() << "sem /dev/fuse";

    // An exFAT image of 12 MiB at APath.
    const auto novaImagem = [](const QString& APath) {
        QFile f(APath);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(12 * 1024 * 1024))
            return false;
        f.close();
        QProcess mkfs;
        mkfs.start(QStringLiteral("mkfs.exfat"), {APath});
        return mkfs.waitForFinished(60000) && mkfs.exitStatus() == QProcess::NormalExit && mkfs.exitCode() == 0;
    };
    // Run in a mount namespace from the program's folder with the image, the database to copy in
    // (or nothing), the room to leave free in KB, then the command: a loop device carries the image,
    // mounted over Dados/; the device is let go whatever happens, and Dados/ is listed at the end.
    const QString script = QStringLiteral(
        "set -e; dev=$(losetup --find --show \"$1\"); trap 'fusermount -u Dados 2>/dev/null; losetup -d $dev' EXIT; "
        "mount.exfat-fuse \"$dev\" Dados >/dev/null; "
        "if [ -n \"$2\" ]; then cp \"$2\" Dados/comercial.FDB; fi; "
        "livre=$(df -k --output=avail Dados | tail -1); "
        "dd if=/dev/zero of=Dados/enchimento bs=1K count=$((livre - $3)) 2>/dev/null; "
        "shift 3; set +e; \"$@\"; rc=$?; echo LISTA:; ls -a Dados; exit $rc");
    const auto noDisco = [&script](const QString& AImagem, const QString& ABanco, int ALivreKB) {
        return QStringList{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                           script, QStringLiteral("sh"), AImagem, ABanco, QString::number(ALivreKB)};
    };

    TPastaDoPrograma origem;
    ASSERT_NO_FATAL_FAILURE(BancoDeUmaPartida(origem));
    // The machine can give such a disk (a loop device, FUSE in a mount namespace).
    {
        const QString imagem = origem.Caminho(QStringLiteral("exfat.img"));
        ASSERT_TRUE(QDir().mkpath(origem.Caminho(QStringLiteral("Dados-exfat"))));
        ASSERT_TRUE(novaImagem(imagem));
        QStringList comando = noDisco(imagem, QString(), 0);
        comando[4].replace(QStringLiteral("Dados"), QStringLiteral("Dados-exfat"));
        QProcess sonda;
        sonda.setWorkingDirectory(origem.pasta.path());
        sonda.setProcessChannelMode(QProcess::MergedChannels);
        sonda.start(comando.first(), comando.mid(1));
        if (!sonda.waitForFinished(60000) || sonda.exitCode() != 0)
            GTEST_SKIP() << "sem disco exFAT de teste: " << sonda.readAll().toStdString();
    }
    const struct {
        const char* nome;
        bool existente;
        int livreKB;  // left free on the disk before the start
    } casos[] = {
        {"primeira partida", false, 2000},
        {"banco existente", true, 1600},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados"))));
        const QString imagem = pasta.Caminho(QStringLiteral("exfat.img"));
        ASSERT_TRUE(novaImagem(imagem));
        auto p = Iniciar(pasta, QStringLiteral("minimal"),
                         noDisco(imagem, caso.existente ? origem.Banco() : QString(), caso.livreKB));
        ASSERT_TRUE(p->waitForStarted(30000));
        QString saida;
        FecharCaixaDaPartida(*p, QStringLiteral("disco cheio"), saida);
        if (!Terminou(*p, 10000)) {
            ADD_FAILURE() << "não terminou" << saida;
            continue;
        }
        saida += QString::fromUtf8(p->readAll());
        EXPECT_NE(p->exitCode(), 0) << saida;
        EXPECT_TRUE(saida.contains(QStringLiteral("O banco de dados não pôde ser aberto: a pasta %1 não tem espaço")
                                       .arg(pasta.Caminho(QStringLiteral("Dados")))))
            << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("mapeia na memória"))) << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("não puderam ser criados ou aumentados"))) << saida;
        ConferirDadosAoFim(saida, caso.existente);
    }
}

// A file system that reports no size at all (some FUSE and network ones) is not taken as full:
// the page the check writes decides, the program starts there, and a bus error later is not
// said as a full disk. Probe pages a start killed during its check left behind are removed.
TEST(ParadaDoPrograma, DiscoQueNaoDizSeuTamanhoNaoEDadoComoCheio)
{
    if (!QFile::exists(ProgramaCompilado()) || !QFile::exists(DiscoSimulado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    // The stand-in works: the disk reports no blocks under it.
    QProcess blocos;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), DiscoSimulado());
    env.insert(QStringLiteral("TRATAXML_TESTE_RECUSAR"), QStringLiteral("tamanho"));
    blocos.setProcessEnvironment(env);
    blocos.start(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%b"), pasta.pasta.path()});
    ASSERT_TRUE(blocos.waitForFinished(30000));
    ASSERT_EQ(blocos.readAll().trimmed(), QByteArray("0"));

    const QStringList provas{pasta.Caminho(QStringLiteral("Dados/.prova-gravacao-999999")),
                             pasta.Caminho(QStringLiteral("Dados/.firebird/.prova-gravacao-999998"))};
    ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados/.firebird"))));
    for (const QString& prova : provas) {
        QFile f(prova);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 0)) == 4096);
    }
    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGTERM, saida, codigo, QStringLiteral("tamanho"))) << saida;
    EXPECT_EQ(codigo, 0) << saida;
    for (const QString& prova : provas)
        EXPECT_FALSE(QFileInfo::exists(prova)) << prova;
    EXPECT_TRUE(TabelasDoBanco(pasta.Banco()).contains(QStringLiteral("XMLNFE")));

    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGBUS, saida, codigo, QStringLiteral("tamanho"))) << saida;
    EXPECT_EQ(codigo, 1) << saida;
    EXPECT_TRUE(saida.contains(QStringLiteral("mapeia na memória"))) << saida;
    EXPECT_FALSE(saida.contains(QStringLiteral("disco cheio"))) << saida;
}

// Where the file system refuses hard links (FAT, exFAT, many network shares), and also the
// rename that never replaces, the first start still puts its database in place, whole, and the
// next start opens it.
TEST(ParadaDoPrograma, BancoNovoPostoNoLugarSemLinkRigido)
{
    if (!QFile::exists(ProgramaCompilado()) || !QFile::exists(DiscoSimulado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    for (const QString& recusar : {QStringLiteral("link"), QStringLiteral("link,renameat2")}) {
        SCOPED_TRACE(recusar.toStdString());
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        // The stand-in works: a hard link is refused under it.
        QProcess ln;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), DiscoSimulado());
        env.insert(QStringLiteral("TRATAXML_TESTE_RECUSAR"), recusar);
        ln.setProcessEnvironment(env);
        ln.start(QStringLiteral("ln"), {pasta.programa, pasta.Caminho(QStringLiteral("outro-nome"))});
        ASSERT_TRUE(ln.waitForFinished(30000));
        ASSERT_NE(ln.exitCode(), 0) << "o link não foi recusado";

        QString saida;
        int codigo = -1;
        ASSERT_TRUE(PartidaAteOSinal(pasta, SIGTERM, saida, codigo, recusar)) << saida;
        EXPECT_EQ(codigo, 0) << saida;
        PartidaSeguinteNormal(pasta, recusar);
        EXPECT_TRUE(pasta.Logs().contains(QStringLiteral("Banco de dados novo criado em"))) << pasta.Logs();
    }
}

// Cut between the link that put it in place and the removal of the name it was made under, a
// first start left the database with a second name: the next start removes that name alone,
// with its line, and the database keeps its tables and rows.
TEST(ParadaDoPrograma, SegundoNomeDoBancoSaiNaPartidaSeguinte)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGTERM, saida, codigo)) << saida;
    const QString consulta = QStringLiteral("select trim(razaosocial) from confsistema where codloja = 0");
    ASSERT_EQ(NoBanco(pasta.Banco(), consulta,
                      {QStringLiteral("insert into CONFSISTEMA (CODLOJA, RAZAOSOCIAL) values (0, 'LOJA ZERO')")}),
              QStringList{QStringLiteral("LOJA ZERO")});
    const QString segundo = pasta.Banco() + QStringLiteral(".criando");
    ASSERT_EQ(::link(QFile::encodeName(pasta.Banco()).constData(), QFile::encodeName(segundo).constData()), 0);

    PartidaSeguinteNormal(pasta);
    EXPECT_TRUE(pasta.Logs().contains(QStringLiteral("Removida a sobra de uma criação interrompida do banco de dados: ") +
                                      segundo))
        << pasta.Logs();
    EXPECT_EQ(NoBanco(pasta.Banco(), consulta), QStringList{QStringLiteral("LOJA ZERO")});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pasta.Banco()).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A database server that cannot be connected to at start is said by its name and the cause: a
// connection never made is no connection lost. The server is read as the engine reads it, an
// IPv6 address in brackets too.
TEST(ParadaDoPrograma, ServidorDoBancoQueRecusaEDitoPeloNome)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    // Loopback ports nobody listens on: bound, then let go.
    int porta = -1;
    const int s = SoqueteLocal(false, porta);
    ASSERT_GE(s, 0);
    ::close(s);
    int porta6 = -1;
    {
        const int s6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 end{};
        end.sin6_family = AF_INET6;
        end.sin6_addr = in6addr_loopback;
        socklen_t tam = sizeof end;
        if (s6 >= 0 && ::bind(s6, reinterpret_cast<sockaddr*>(&end), sizeof end) == 0 &&
            ::getsockname(s6, reinterpret_cast<sockaddr*>(&end), &tam) == 0)
            porta6 = ntohs(end.sin6_port);
        if (s6 >= 0)
            ::close(s6);
    }
    QStringList servidores{QStringLiteral("127.0.0.1/%1").arg(porta)};
    if (porta6 > 0)
        servidores << QStringLiteral("[::1]/%1").arg(porta6);
    for (const QString& servidor : std::as_const(servidores)) {
        SCOPED_TRACE(servidor.toStdString());
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(ServidorDoBancoNoIni(pasta, servidor));
        auto p = Iniciar(pasta);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        ASSERT_TRUE(Terminou(*p, 60000));
        const QString saida = QString::fromUtf8(p->readAll());
        EXPECT_NE(p->exitCode(), 0) << saida;
        EXPECT_TRUE(saida.contains(QStringLiteral("o servidor de banco de dados %1 recusou a conexão").arg(servidor)))
            << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("perdida"))) << saida;
    }
}

// A server that takes the connection and never answers is said before the engine's own wait of
// minutes is over, and an address the client library would misread is said as such, with the
// form to write: each start ends within 20 s, the cause in the program's words.
TEST(ParadaDoPrograma, ServidorDoBancoMudoOuMalEscritoEDitoLogo)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    // Listening, never accepting nor answering: the system takes the connection for it.
    int porta = -1;
    const int mudo = SoqueteLocal(true, porta);
    ASSERT_GE(mudo, 0);
    const auto fecha = qScopeGuard([mudo] { ::close(mudo); });
    const struct {
        QString servidor;
        QString causa;
    } casos[] = {
        {QStringLiteral("127.0.0.1/%1").arg(porta),
         QStringLiteral("o servidor de banco de dados 127.0.0.1/%1 aceitou a conexão mas não respondeu como um "
                        "servidor Firebird")
             .arg(porta)},
        {QStringLiteral("::1/3999"),
         QStringLiteral("o endereço IPv6 ::1 do servidor ::1/3999 deve estar entre colchetes; escreva Servidor=[::1]/3999")},
        {QStringLiteral("127.0.0.1/30x0"),
         QStringLiteral("a porta \"30x0\" do servidor 127.0.0.1/30x0 não é um número de porta (de 1 a 65535); "
                        "escreva Servidor=127.0.0.1/3050")},
        {QStringLiteral("srvbanco:3051"),
         QStringLiteral("a porta do servidor srvbanco:3051 está escrita depois de dois-pontos, e aqui ela vem depois de "
                        "uma barra; escreva Servidor=srvbanco/3051")},
        {QStringLiteral(":3050"),
         QStringLiteral("falta o nome ou o endereço do servidor antes da porta em Servidor=:3050; escreva "
                        "Servidor=<servidor>/3050")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servidor.toStdString());
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(ServidorDoBancoNoIni(pasta, c.servidor));
        QElapsedTimer t;
        auto p = Iniciar(pasta);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        t.start();
        const bool terminou = Terminou(*p, 20000);
        const QString saida = QString::fromUtf8(p->readAll());
        ASSERT_TRUE(terminou) << "ainda esperava após " << t.elapsed() << " ms: " << saida.toStdString();
        EXPECT_NE(p->exitCode(), 0) << saida;
        EXPECT_TRUE(saida.contains(
            QStringLiteral("Não foi possível conectar ao banco de dados /dados/comercial.FDB: ") + c.causa))
            << saida;
        for (const char* motor : {"I/O error", "Failed to", "network request"})
            EXPECT_FALSE(saida.contains(QLatin1String(motor))) << saida;
    }
}

// The files a start and a close rewrite whole (the day log, the CA chain for the engine) take the
// place of a link at their name: the user's file it names is neither read into the list nor
// written, and stays byte for byte.
TEST(ParadaDoPrograma, LinkNoNomeDoLogEDaCadeiaNaoESeguido)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString diario =
        pasta.Caminho(QStringLiteral("Log/log-") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
                      QStringLiteral(".txt"));
    const QString cadeia = pasta.Caminho(QStringLiteral("Dados/cadeia-ac.pem"));
    const struct {
        QString link, alvo;
        QByteArray bytes;
    } links[] = {{diario, fora.filePath(QStringLiteral("planilha.xls")), "planilha do usuario\nlinha 2\n"},
                 {cadeia, fora.filePath(QStringLiteral("notas.txt")), "notas do usuario"}};
    for (const auto& l : links) {
        QFile f(l.alvo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(l.bytes) == l.bytes.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(l.link).path()) && QFile::link(l.alvo, l.link));
    }
    ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("CertificadosAC"))));
    ASSERT_TRUE(QFile::copy(testsupport::icp::ArquivoCA(), pasta.Caminho(QStringLiteral("CertificadosAC/ac.pem"))));

    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGTERM, saida, codigo)) << saida.toStdString();
    EXPECT_EQ(codigo, 0) << saida.toStdString();
    for (const auto& l : links) {
        SCOPED_TRACE(l.link.toStdString());
        QFile f(l.alvo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), l.bytes);
        EXPECT_FALSE(QFileInfo(l.link).isSymLink());
        EXPECT_TRUE(QFileInfo(l.link).isFile());
    }
    QFile log(diario);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("planilha do usuario"));
    QFile pem(cadeia);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pem.readAll().startsWith("-----BEGIN CERTIFICATE-----"));
}

// A database's name that is a link in a loop (to itself, or two links to each other, named by the
// ini) ends the start as every start error does, the link named and said to loop, where the
// engine used to recurse resolving it until the process crashed; nothing is made.
TEST(ParadaDoPrograma, LinkEmLacoNoNomeDoBancoEDitoSemQueda)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    for (const bool doIni : {false, true}) {
        SCOPED_TRACE(doIni ? "dois links do ini" : "Dados/comercial.FDB para si mesmo");
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados"))));
        QString banco = pasta.Banco();
        QString causa = QStringLiteral("o arquivo é um link simbólico em laço (leva a si mesmo) e não leva a nenhum "
                                       "arquivo");
        if (doIni) {
            banco = pasta.Caminho(QStringLiteral("rede/a.FDB"));
            const QString outro = pasta.Caminho(QStringLiteral("rede/b.FDB"));
            ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("rede"))));
            ASSERT_TRUE(QFile::link(outro, banco) && QFile::link(banco, outro));
            QFile ini(pasta.Caminho(QStringLiteral("TrataXml.ini")));
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write(QStringLiteral("[Banco de Dados]\nArquivo=%1\n").arg(banco).toUtf8());
            causa = QStringLiteral("o arquivo é um link simbólico em laço (leva a %1, e os links seguintes voltam a um "
                                   "link já percorrido) e não leva a nenhum arquivo")
                        .arg(outro);
        } else {
            ASSERT_TRUE(QFile::link(QStringLiteral("comercial.FDB"), banco));
        }
        auto p = Iniciar(pasta);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        ASSERT_TRUE(Terminou(*p, 60000));
        const QString saida = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida;
        EXPECT_EQ(p->exitCode(), 1) << saida;
        EXPECT_TRUE(saida.contains(QStringLiteral("Não foi possível conectar ao banco de dados %1: ").arg(banco) + causa))
            << saida;
        for (const char* queda : {"AddressSanitizer", "stack-overflow", "Segmentation"})
            EXPECT_FALSE(saida.contains(QLatin1String(queda))) << saida;
        EXPECT_TRUE(QFileInfo(banco).isSymLink());
        EXPECT_EQ(QDir(QFileInfo(banco).path()).entryList(QDir::Files | QDir::System).size(), doIni ? 2 : 1);
    }
}

// A day log's folder that is a link to nothing (a share not mounted) is said at the start, the link
// and its target named, in the day's messages: once the share is there the close writes them to
// it; while it is not, the close says the link, never a file in the folder's place.
TEST(ParadaDoPrograma, PastaDoLogLinkParaNadaEDitaNaPartida)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    for (const bool montada : {true, false}) {
        SCOPED_TRACE(montada ? "montada antes do fechamento" : "nunca montada");
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        QTemporaryDir fora;
        ASSERT_TRUE(fora.isValid());
        const QString alvo = fora.filePath(QStringLiteral("montagem/log"));
        const QString log = pasta.Caminho(QStringLiteral("Log"));
        ASSERT_TRUE(QFile::link(alvo, log));
        const QString linkSemDestino = QStringLiteral("é um link simbólico para %1, que não existe").arg(alvo);
        auto p = Iniciar(pasta);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        ASSERT_TRUE(EsperarOcioso(*p, pasta)) << QString::fromUtf8(p->readAll());
        if (montada) {
            ASSERT_TRUE(QDir().mkpath(alvo));
        }
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(Terminou(*p, 10000));
        const QString saida = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitCode(), 0) << saida;
        EXPECT_TRUE(QFileInfo(log).isSymLink());
        if (montada) {
            QFile diario(QDir(alvo).filePath(QStringLiteral("log-") +
                                             QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
                                             QStringLiteral(".txt")));
            ASSERT_TRUE(diario.open(QIODevice::ReadOnly)) << saida;
            EXPECT_TRUE(QString::fromUtf8(diario.readAll())
                            .contains(QStringLiteral("A pasta de log %1 %2: as mensagens do dia só serão gravadas se o "
                                                     "destino voltar antes de o programa fechar.")
                                          .arg(log, linkSemDestino)));
        } else {
            EXPECT_TRUE(saida.contains(QStringLiteral("As mensagens do dia se perdem ao fechar: ")) &&
                        saida.contains(QStringLiteral("Não foi possível gravar na pasta %1: %2").arg(log, linkSemDestino)))
                << saida;
            EXPECT_FALSE(saida.contains(QStringLiteral("no lugar da pasta"))) << saida;
            EXPECT_FALSE(QFileInfo::exists(fora.filePath(QStringLiteral("montagem"))));
        }
    }
}

// Once the window is up the database is open: a bus error then (a mapped file that could not be
// read or grown, the engine's or any other of the process) is said as what is known of it.
TEST(ParadaDoPrograma, ErroDeBarramentoDepoisDaPartidaNaoDizQueOBancoNaoAbriu)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGBUS, saida, codigo)) << saida;
    EXPECT_EQ(codigo, 1) << saida;
    EXPECT_TRUE(saida.contains(QStringLiteral("um arquivo que o programa ou o motor do banco de dados mapeia na memória "
                                              "não pôde ser lido ou aumentado")))
        << saida;
    EXPECT_FALSE(saida.contains(QStringLiteral("não pôde ser aberto"))) << saida;
}

}  // namespace

// The start says what it does not take: each entry of CertificadosAC that is no certificate file,
// naming it and why (the good one still installed), a value of the ini that is not its key's
// kind with the default that applies, and what becomes of the files while no upload server is
// set.
TEST(ParadaDoPrograma, PartidaDizOQueNaoUsaDaPastaDeACEDoIni)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    {
        QFile ini(pasta.Caminho(QStringLiteral("TrataXml.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Baixa XML]\nLeitura Automatica=sim\n[Servidor Nuvem]\nTimeOut=quinze\n");
    }
    const QString raiz = QFileInfo(pasta.pasta.path()).canonicalFilePath();
    const QString pastaAC = raiz + QStringLiteral("/CertificadosAC");
    ASSERT_TRUE(QDir().mkpath(pastaAC));
    ASSERT_TRUE(QFile::copy(testsupport::icp::ArquivoCA(), pastaAC + QStringLiteral("/ac.pem")));
    QStringList linhas = EntradasQueNaoSaoAC(pastaAC);
    ASSERT_FALSE(linhas.isEmpty());

    QString saida;
    int codigo = -1;
    ASSERT_TRUE(PartidaAteOSinal(pasta, SIGTERM, saida, codigo)) << saida.toStdString();
    EXPECT_EQ(codigo, 0) << saida.toStdString();
    const QString logs = pasta.Logs();
    const QString iniPrograma = raiz + QStringLiteral("/TrataXml.ini");
    linhas << QStringLiteral("O valor \"sim\" de Leitura Automatica na seção [Baixa XML] do arquivo ini %1 não é 1 "
                             "(marcado) nem 0 (desmarcado): a caixa \"Automatizar o processo de Consulta no SEFAZ\" "
                             "e a consulta automática seguem a configuração salva na tela de configuração.")
                  .arg(iniPrograma)
           << QStringLiteral("O valor \"quinze\" de TimeOut na seção [Servidor Nuvem] do arquivo ini %1 não é um "
                             "número: vale o padrão, 15000.")
                  .arg(iniPrograma)
           << QStringLiteral("Servidor de upload não configurado: os arquivos XML ficam guardados e são enviados "
                             "depois que Endereco for preenchido na seção [Servidor Nuvem] do arquivo ini %1 e o "
                             "programa aberto de novo (as notas baixadas na primeira atualização da lista, as das "
                             "pastas monitoradas na próxima varredura delas).")
                  .arg(iniPrograma);
    for (const QString& linha : std::as_const(linhas))
        EXPECT_EQ(logs.count(linha), 1) << linha.toStdString() << "\n" << logs.toStdString();
    // The good one is installed as before, and said nowhere.
    EXPECT_FALSE(logs.contains(QStringLiteral("/ac.pem"))) << logs.toStdString();
    QFile cadeia(pasta.Caminho(QStringLiteral("Dados/cadeia-ac.pem")));
    ASSERT_TRUE(cadeia.open(QIODevice::ReadOnly));
    EXPECT_EQ(cadeia.readAll().count("-----BEGIN CERTIFICATE-----"), 1);
}
