/*
 * Helpers for the fuzz targets: splitting an input at its first line feed, finding the folder that
 * holds the NF-e 4.00 schema, and naming files inside one temporary folder shared by the process.
 */
#include "FuzzSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace fuzz {

std::pair<QByteArray, QByteArray> DividirNaLinha(const QByteArray& bytes)
{
    const qsizetype p = bytes.indexOf('\n');
    if (p < 0)
        return {bytes, QByteArray()};
    return {bytes.left(p), bytes.mid(p + 1)};
}

QString PastaSchemas()
{
    for (const QString& pasta : {QStringLiteral(TRATAXML_RUNTIME_DIR "/Schemas/NFe"),
                                 QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe")})
        if (QFileInfo::exists(pasta + QStringLiteral("/nfe_v4.00.xsd")))
            return pasta;
    return QString();
}

QString ArquivoTemporario(const QString& nome)
{
    // Function-local static, created on the first call, so every name given lands in the same
    // folder.
    static QTemporaryDir pasta;
    return pasta.filePath(nome);
}

}  // namespace fuzz
