#pragma once
// Shared set-up of the program's tests: one QApplication for the process (timers, windows
// under the offscreen platform) and a fresh program folder with its own embedded database.

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

inline void GarantirAplicacao()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char nome[] = "application_tests";
    static char* argv[] = {nome, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt Sql's own globals go first at exit.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// A program folder in a temporary folder; the Firebird engine's lock files go there too.
class TPastaPrograma {
public:
    TPastaPrograma()
    {
        GarantirAplicacao();
        if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
            static QTemporaryDir trava;
            qputenv("FIREBIRD_LOCK", QFile::encodeName(trava.path()));
            qputenv("FIREBIRD_TMP", QFile::encodeName(trava.path()));
        }
    }
    QString Caminho() const { return FDir.path(); }
    QString Arquivo(const QString& nome) const { return QDir(FDir.path()).filePath(nome); }

private:
    QTemporaryDir FDir;
};

// Readable QString values in assertion messages.
QT_BEGIN_NAMESPACE
// A PDF's text as pdftotext reads it, without blanks.
inline QString TextoPDF(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
