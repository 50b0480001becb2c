#pragma once
// Shared set-up of the program's tests: one QApplication for the process (timers, windows
// under the offscreen platform) and a fresh program folder with its own embedded database.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include <sys/stat.h>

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

// What a CertificadosAC folder (APasta, made) may hold besides certificates: an editor's hidden
// swap file, a folder, a FIFO, a file one byte past the limit, a text file and an empty one. Gives
// the line the start says of each, in the folder's order; empty when they could not be made.
inline QStringList EntradasQueNaoSaoAC(const QString& APasta)
{
    const struct {
        const char* nome;
        int tipo;  // 0: folder, 1: FIFO, 2: file
        QByteArray bytes;
        const char* motivo;
    } entradas[] = {
        {".raiz.pem.swp", 2, QByteArray("b0VIM 9.0\0\0\0", 12), "não contém certificado em PEM nem em DER"},
        {"antigas.pem", 0, {}, "não é um arquivo comum, é uma pasta"},
        {"fila.pem", 1, {}, "não é um arquivo comum, é um FIFO"},
        {"grande.pem", 2, QByteArray(1024 * 1024 + 1, 'A'), "tem 1048577 bytes, mais que o limite de 1024 KiB"},
        {"leia-me.txt", 2, "Copie aqui as raízes da cadeia.", "não contém certificado em PEM nem em DER"},
        {"vazio.pem", 2, {}, "está vazio"},
    };
    QStringList linhas;
    for (const auto& e : entradas) {
        const QString caminho = QDir(APasta).filePath(QString::fromUtf8(e.nome));
        QFile f(caminho);
        const bool feita = e.tipo == 0   ? QDir().mkpath(caminho)
                           : e.tipo == 1 ? ::mkfifo(QFile::encodeName(caminho).constData(), 0600) == 0
                                         : f.open(QIODevice::WriteOnly) && f.write(e.bytes) == e.bytes.size();
        if (!feita)
            return {};
        linhas << QStringLiteral("O arquivo %1, de autoridades certificadoras (pasta CertificadosAC), não pode ser "
                                 "usado: %2")
                      .arg(caminho, QString::fromUtf8(e.motivo));
    }
    return linhas;
}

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
