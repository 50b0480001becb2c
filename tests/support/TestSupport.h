#pragma once
// Helpers shared by the test suites.

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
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
