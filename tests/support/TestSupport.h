#pragma once
// Helpers shared by the test suites.

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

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
