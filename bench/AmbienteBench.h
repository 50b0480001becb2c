#pragma once
// Set-up shared by the benchmarks that drive the program's core: the file reader and one GUI
// application for the process, with the embedded database engine's lock files in a
// throw-away folder.

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <string>

namespace bench {

inline QByteArray Ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ANome is the program name the application sees.
inline void GarantirAplicacao(const char* ANome)
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static std::string nome = ANome;
    static char* argv[] = {nome.data(), nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir trava;
    qputenv("FIREBIRD_LOCK", QFile::encodeName(trava.path()));
    qputenv("FIREBIRD_TMP", QFile::encodeName(trava.path()));
    // Never destroyed: Qt Sql's own globals go first at exit.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace bench
