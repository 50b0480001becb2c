/*
 * Makes SoftHSM2 tokens for tests by running softhsm2-util and pkcs11-tool as child processes. One
 * temporary folder per process, built on first use, holds a tokens directory and a softhsm2.conf,
 * and SOFTHSM2_CONF names that file so every tool run shares the same tokens. The constructor
 * initialises a token, and Import then puts a key and its certificate on it under one id. The
 * first failure is kept in FError, and every later Run becomes a no-op that returns false.
 */
#include "SoftHsmToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/x509.h>

#include <mutex>

namespace testsupport {

namespace {

// The process's token folder and configuration, made once.
struct Pasta {
    QTemporaryDir dir;
    QString conf;
    bool ok = false;

    // Each failed step leaves ok false; SOFTHSM2_CONF is set only after the whole file is written,
    // so the variable never names a half-written configuration.
    Pasta()
    {
        if (!dir.isValid())
            return;
        QDir(dir.path()).mkpath(QStringLiteral("tokens"));
        conf = dir.filePath(QStringLiteral("softhsm2.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write("directories.tokendir = " + QFile::encodeName(dir.filePath(QStringLiteral("tokens"))) +
                "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
        f.close();
        qputenv("SOFTHSM2_CONF", QFile::encodeName(conf));
        ok = true;
    }
};

// A function-local static: it is built on the first call and destroyed at process exit, which
// removes the temporary folder and every token in it.
Pasta& PastaDoProcesso()
{
    static Pasta pasta;
    return pasta;
}

// The first i2d_X509 call only measures the size and the second writes into the buffer; a failed
// measure (n <= 0) gives an empty array.
QByteArray Der(X509* cert)
{
    const int n = i2d_X509(cert, nullptr);
    QByteArray der(n > 0 ? n : 0, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    if (n > 0)
        i2d_X509(cert, &p);
    return der;
}

}  // namespace

QString SoftHsmToken::Module()
{
    return QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
}

bool SoftHsmToken::Available()
{
    return QFileInfo::exists(Module()) && !QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool")).isEmpty();
}

SoftHsmToken::SoftHsmToken(const QString& label, const QString& pin) : FLabel(label), FPin(pin)
{
    if (!Available()) {
        FError = QStringLiteral("SoftHSM2 not installed");
        return;
    }
    if (!PastaDoProcesso().ok) {
        FError = QStringLiteral("cannot make the token folder");
        return;
    }
    // --free takes the first free slot; later calls find the token by its label.
    Run(QStringLiteral("softhsm2-util"), {QStringLiteral("--init-token"), QStringLiteral("--free"),
                                          QStringLiteral("--label"), FLabel, QStringLiteral("--pin"), FPin,
                                          QStringLiteral("--so-pin"), QStringLiteral("12345678")});
}

// Fails when the program does not finish within 60 s, crashes or exits non-zero, and the merged
// stdout and stderr become the error text.
bool SoftHsmToken::Run(const QString& program, const QStringList& args)
{
    if (!FError.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        FError = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool SoftHsmToken::ImportCertificate(const TestCert& cert, const QString& id)
{
    const QString der = TestPki::WriteFile(PastaDoProcesso().dir.path(), FLabel + u'-' + id + QStringLiteral(".der"),
                                           Der(cert.Cert()));
    // Logs in with the user PIN and stores the DER file as a certificate object under the same id
    // as the key, labelled label-id.
    return Run(QStringLiteral("pkcs11-tool"),
               {QStringLiteral("--module"), Module(), QStringLiteral("--token-label"), FLabel, QStringLiteral("--login"),
                QStringLiteral("--pin"), FPin, QStringLiteral("--write-object"), der, QStringLiteral("--type"),
                QStringLiteral("cert"), QStringLiteral("--id"), id, QStringLiteral("--label"), FLabel + u'-' + id});
}

bool SoftHsmToken::Import(const TestCert& cert, const QString& id)
{
    // softhsm2-util takes the key as unencrypted PKCS#8 PEM.
    const QString chave = TestPki::WriteFile(PastaDoProcesso().dir.path(), FLabel + u'-' + id + QStringLiteral(".pem"),
                                             cert.KeyPem());
    // The certificate goes on only after the key import has succeeded; the key file is removed
    // either way.
    const bool ok = Run(QStringLiteral("softhsm2-util"),
                        {QStringLiteral("--import"), chave, QStringLiteral("--token"), FLabel, QStringLiteral("--label"),
                         FLabel + u'-' + id, QStringLiteral("--id"), id, QStringLiteral("--pin"), FPin}) &&
                    ImportCertificate(cert, id);
    QFile::remove(chave);
    return ok;
}

}  // namespace testsupport
