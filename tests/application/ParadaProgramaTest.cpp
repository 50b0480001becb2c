// The built program ends when asked, every time and at every moment: started in a fresh folder
// and stopped by a signal while its window waits for events, then started again in the same
// folder and stopped again (the second stop used to hang inside the database detach: a signal
// that broke the event loop's wait left EINTR behind, and the engine spun on it); stopped while a
// box of the start is open; stopped or killed while its first start makes the database; and
// started on a full disk.

#include "AmbienteAplicativo.h"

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
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

// Started from its folder (or through APrefixo, a command that ends by running it).
std::unique_ptr<QProcess> Iniciar(const TPastaDoPrograma& APasta, const QString& APlataforma = QStringLiteral("offscreen"),
                                  const QStringList& APrefixo = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), APlataforma);
    // The engine's threads winding down at exit trip the leak checker's tracer.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The program's own choice of the engine's folder (Dados/.firebird) is under test.
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("FIREBIRD_TMP"));
    p->setProcessEnvironment(env);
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
    while (vezes < 5 && AProcesso.state() == QProcess::Running && t.elapsed() < 180000) {
        const bool pronto = QFileInfo::exists(APasta.Banco()) && EsperandoEventos(AProcesso.processId());
        vezes = pronto ? vezes + 1 : 0;
        QThread::msleep(100);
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
    if (AProcesso.waitForFinished(AMs))
        return true;
    AProcesso.kill();
    AProcesso.waitForFinished(10000);
    return false;
}

// The user tables of a database file, read with the engine of this process once the program
// has ended.
QStringList TabelasDoBanco(const QString& AArquivo)
{
    TPastaPrograma ambiente;  // the engine's lock files of this process
    QStringList tabelas;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("tabelas-parada"));
        db.setDatabaseName(AArquivo);
        db.setUserName(QStringLiteral("SYSDBA"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0"));
            while (q.next())
                tabelas << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tabelas-parada"));
    return tabelas;
}

// Started again after a start cut short: a normal start, stopped by SIGTERM, leaving a whole
// database with its tables and no leftover.
void PartidaSeguinteNormal(const TPastaDoPrograma& APasta)
{
    auto p = Iniciar(APasta);
    ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
    ASSERT_TRUE(EsperarOcioso(*p, APasta)) << p->readAll().toStdString();
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(Terminou(*p, 10000)) << "a partida seguinte não terminou após SIGTERM";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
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

// Stands for a first instance that is closing for good: it answers every later start so.
class TPrimeiraEncerrando {
public:
    explicit TPrimeiraEncerrando(const QString& AProgramaCaminho)
    {
        const QByteArray h = QCryptographicHash::hash(AProgramaCaminho.toUtf8(), QCryptographicHash::Sha256).toHex();
        const QString nome = QStringLiteral("trataxml-") + QString::fromLatin1(h.left(24));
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

// A start held in a call that does not come back (a database server that takes the connection
// and never answers) still ends within seconds of a stop request, saying the start did not end.
TEST(ParadaDoPrograma, PartidaPresaTerminaNoPedidoDeParada)
{
    if (!QFile::exists(ProgramaCompilado()))
        GTEST_SKIP() << "programa não compilado: " << ProgramaCompilado().toStdString();
    const int mudo = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(mudo, 0);
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tam = sizeof end;
    ASSERT_EQ(::bind(mudo, reinterpret_cast<sockaddr*>(&end), sizeof end), 0);
    ASSERT_EQ(::listen(mudo, 4), 0);
    ASSERT_EQ(::getsockname(mudo, reinterpret_cast<sockaddr*>(&end), &tam), 0);

    TPastaDoPrograma pasta;
    ASSERT_TRUE(pasta.Preparar());
    {
        QFile ini(pasta.Caminho(QStringLiteral("TrataXml.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Banco de Dados]\nServidor=127.0.0.1/%1\nArquivo=/dados/comercial.FDB\nUsuario=SYSDBA\n")
                      .arg(ntohs(end.sin_port))
                      .toUtf8());
    }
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
               p->state() == QProcess::Running)
            QThread::msleep(5);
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

// Started where the disk is full: one line names the folder and the cause, and the program ends
// with a status that says the start failed; never a crash inside the database engine. The data
// folder is a small file system of its own, filled up, in a mount namespace of the test's.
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
    ASSERT_TRUE(origem.Preparar());
    {
        auto p = Iniciar(origem);
        ASSERT_TRUE(p->waitForStarted(30000)) << p->errorString();
        ASSERT_TRUE(EsperarOcioso(*p, origem));
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(Terminou(*p, 10000));
    }
    const struct {
        const char* nome;
        const char* tamanho;
        bool existente;  // the database made above copied in first
        bool encher;     // filled to the last byte; else the room does not hold a new database
    } casos[] = {
        {"primeira partida, disco cheio", "4m", false, true},
        {"banco existente, disco cheio", "16m", true, true},
        {"primeira partida, espaço que não basta ao banco", "300k", false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TPastaDoPrograma pasta;
        ASSERT_TRUE(pasta.Preparar());
        ASSERT_TRUE(QDir().mkpath(pasta.Caminho(QStringLiteral("Dados"))));
        // Mounted over Dados/, the database copied in, filled up; what Dados/ holds at the end is
        // listed, the file system going with the namespace.
        const QString script = QStringLiteral(
            "set -e; mount -t tmpfs -o size=%1 tmpfs Dados; "
            "if [ -n \"$1\" ]; then cp \"$1\" Dados/comercial.FDB; fi; "
            "if [ \"$2\" = 1 ]; then dd if=/dev/zero of=Dados/enchimento bs=4096 2>/dev/null || true; "
            "dd if=/dev/zero of=Dados/enchimento2 bs=1 2>/dev/null || true; fi; "
            "shift 2; set +e; \"$@\"; rc=$?; echo LISTA:; ls -a Dados; exit $rc")
                                   .arg(QLatin1String(caso.tamanho));
        auto p = Iniciar(pasta, QStringLiteral("offscreen"),
                         {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                          script, QStringLiteral("sh"), caso.existente ? origem.Banco() : QString(),
                          caso.encher ? QStringLiteral("1") : QStringLiteral("0")});
        ASSERT_TRUE(p->waitForStarted(30000));
        ASSERT_TRUE(Terminou(*p, 120000)) << "não terminou sozinho";
        const QString saida = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << saida.toStdString();
        EXPECT_NE(p->exitCode(), 0) << saida;
        EXPECT_TRUE(saida.contains(QStringLiteral("disco cheio"))) << saida;
        EXPECT_TRUE(saida.contains(pasta.Caminho(QStringLiteral("Dados")))) << saida;
        EXPECT_FALSE(saida.contains(QStringLiteral("AddressSanitizer"))) << saida;
        const QString lista = saida.mid(saida.indexOf(QStringLiteral("LISTA:")));
        EXPECT_TRUE(lista.contains(QStringLiteral(".firebird"))) << saida;
        // A database that was never whole takes no name; one that was stays.
        EXPECT_EQ(lista.contains(QStringLiteral("\ncomercial.FDB\n")), caso.existente) << saida;
        if (!caso.encher) {
            EXPECT_FALSE(lista.contains(QStringLiteral("criando"))) << saida;
        }
    }
}

}  // namespace
