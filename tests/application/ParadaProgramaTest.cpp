// The built program ends when asked, every time: started in a fresh folder and stopped by a
// signal while its window waits for events, then started again in the same folder and stopped
// again. The second stop is the one that used to hang inside the database detach (a signal
// that broke the event loop's wait left EINTR behind, and the engine spun on it).

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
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

struct TParada {
    const char* nome;
    int sinal;
};

TEST(ParadaDoPrograma, TerminaNoSinalTodaVezNaMesmaPasta)
{
    const QString programa = ProgramaCompilado();
    if (!QFile::exists(programa))
        GTEST_SKIP() << "programa não compilado: " << programa.toStdString();
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The program keeps its data beside itself: its own copy (a hard link when the file system
    // allows) in the fresh folder.
    const QString copia = pasta.filePath(QStringLiteral("TrataXml"));
    if (::link(QFile::encodeName(programa).constData(), QFile::encodeName(copia).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(programa, copia));
    }
    QFile ini(pasta.filePath(QStringLiteral("TrataXml.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Baixa XML]\nLeitura Automatica=0\n");
    ini.close();

    const TParada paradas[] = {{"SIGTERM", SIGTERM}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    int partida = 0;
    for (const TParada& p : paradas) {
        ++partida;
        SCOPED_TRACE(QStringLiteral("partida %1, parada por %2").arg(partida).arg(p.nome).toStdString());
        // The day log of the run before stays, as it does for a user (its absence once hid
        // the fault).
        const QDir log(pasta.filePath(QStringLiteral("Log")));
        const QDateTime inicio = QDateTime::currentDateTime().addSecs(-1);
        QProcess processo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The engine's threads winding down at exit trip the leak checker's tracer.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        processo.setProcessEnvironment(env);
        processo.setWorkingDirectory(pasta.path());
        processo.setProcessChannelMode(QProcess::MergedChannels);
        processo.start(copia, {});
        ASSERT_TRUE(processo.waitForStarted(30000));

        // Up and idle: the database made or opened, the window's loop waiting (seen a few times
        // in a row, so that the start is over).
        QElapsedTimer partidaT;
        partidaT.start();
        int vezes = 0;
        while (vezes < 5 && processo.state() == QProcess::Running && partidaT.elapsed() < 180000) {
            const bool pronto = QFileInfo::exists(pasta.filePath(QStringLiteral("Dados/comercial.FDB"))) &&
                                EsperandoEventos(processo.processId());
            vezes = pronto ? vezes + 1 : 0;
            QThread::msleep(100);
        }
        ASSERT_EQ(processo.state(), QProcess::Running) << processo.readAll().toStdString();
        ASSERT_EQ(vezes, 5) << "o programa não chegou a esperar eventos";

        ::kill(pid_t(processo.processId()), p.sinal);
        if (!processo.waitForFinished(10000)) {
            processo.kill();
            processo.waitForFinished(10000);
            FAIL() << "o programa não terminou em 10 s após " << p.nome << "\n" << processo.readAll().toStdString();
        }
        EXPECT_EQ(processo.exitStatus(), QProcess::NormalExit) << processo.readAll().toStdString();
        EXPECT_EQ(processo.exitCode(), 0) << processo.readAll().toStdString();
        // Closed as "Fechar" closes it: the day log written.
        const QFileInfoList diarios = log.entryInfoList({QStringLiteral("log-*.txt")}, QDir::Files, QDir::Time);
        ASSERT_FALSE(diarios.isEmpty());
        EXPECT_GE(diarios.first().lastModified(), inicio);
    }
}

}  // namespace
