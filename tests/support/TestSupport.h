#pragma once
// Helpers shared by the test suites.

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// A UNIX socket bound at the path, for as long as the object lives: a name in a folder that
// no read may take for a file.
class SoqueteUnix {
public:
    explicit SoqueteUnix(const QString& caminho) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        const QByteArray p = QFile::encodeName(caminho);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (fd < 0 || size_t(p.size()) >= sizeof a.sun_path)
            return;
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        ligado = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SoqueteUnix()
    {
        if (fd >= 0)
            ::close(fd);
    }
    SoqueteUnix(const SoqueteUnix&) = delete;
    SoqueteUnix& operator=(const SoqueteUnix&) = delete;
    bool Ligado() const { return ligado; }

private:
    int fd;
    bool ligado = false;
};

// What may stand where a setting names a file: a FIFO (an open of it waits for a writer) and a
// link to /dev/zero (bytes without end), made in the folder under the given name's stem.
struct ArquivoEspecial {
    const char* caso;
    QString caminho;
    QString motivo;  // the one reader's words for it
};
inline std::vector<ArquivoEspecial> CriarArquivosEspeciais(const QString& pasta, const QString& nome)
{
    const QString fifo = QDir(pasta).filePath(QStringLiteral("fifo-") + nome);
    const QString zero = QDir(pasta).filePath(QStringLiteral("zero-") + nome);
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    return {{"um FIFO", fifo, QStringLiteral("não é um arquivo comum, é um FIFO")},
            {"um link para /dev/zero", zero, QStringLiteral("não é um arquivo comum, é um dispositivo")}};
}

// Fixtures written by other projects live outside the repository; tests skip without them.
inline QString FixturesDir()
{
    const QByteArray env = qgetenv("TRATAXML_FIXTURES");
    return env.isEmpty() ? QString::fromUtf8(TRATAXML_FIXTURES_DIR) : QString::fromLocal8Bit(env);
}

inline QString Fixture(const QString& relative)
{
    return QDir(FixturesDir()).filePath(relative);
}

inline QByteArray ReadFixture(const QString& relative)
{
    QFile f(Fixture(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace testsupport

// Skips the current test when the shared fixtures folder is absent.
#define REQUIRE_FIXTURES()                                                                \
    do {                                                                                  \
        if (!QDir(testsupport::FixturesDir()).exists())                                   \
            GTEST_SKIP() << "fixtures folder absent: " << testsupport::FixturesDir().toStdString(); \
    } while (0)
