#pragma once
// Helpers shared by the fuzz targets.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input split at its first line feed (the second part empty when there is none).
std::pair<QByteArray, QByteArray> DividirNaLinha(const QByteArray& bytes);

// Folder of the NF-e schemas: beside the programs, else where set-up installed them.
QString PastaSchemas();

// A file of a temporary folder that lives as long as the process.
QString ArquivoTemporario(const QString& nome);

}  // namespace fuzz
