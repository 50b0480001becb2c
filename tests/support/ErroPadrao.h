#pragma once
// Tests: what a call writes on standard error.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace testsupport {

// Everything written on standard error (the descriptor itself) while the call runs.
template <typename F>
QByteArray CapturarErroPadrao(F&& chamada)
{
    QTemporaryDir dir;
    const QByteArray nome = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    std::fflush(stderr);
    const int salvo = dup(STDERR_FILENO);
    FILE* f = std::fopen(nome.constData(), "w+");
    dup2(fileno(f), STDERR_FILENO);
    chamada();
    std::fflush(stderr);
    dup2(salvo, STDERR_FILENO);
    close(salvo);
    std::fclose(f);
    QFile lido(QString::fromLocal8Bit(nome));
    lido.open(QIODevice::ReadOnly);
    return lido.readAll();
}

}  // namespace testsupport
