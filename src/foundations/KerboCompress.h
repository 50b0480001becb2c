#pragma once
// Recognises the kind of compressed data and dispatches: gzip and zlib to GZIPUtils, zip
// archives to libzip. Byte strings hold raw bytes (no code-page conversion); streams are
// random-access QIODevice objects already open.

#include "GZIPUtils.h"

#include <QByteArray>
#include <QIODevice>

// A zip archive that cannot be read, or has no entry to give.
class EZipException : public Exception {
public:
    using Exception::Exception;
};

enum TTipoCompactacao : int {
    cpNenhum = 0,
    cpZLib = 1,
    cpGZip = 2,
    cpZip = 3,
};

// Kind of the data from its first four bytes; the stream's position is restored.
// Fewer than four bytes raise EReadError.
TTipoCompactacao DetectarCompactacao(QIODevice& AStream);

// A zip archive gives its first entry; anything else goes through GZipDescompactar. ALimite,
// when above 0, caps the unpacked size below the process-wide cap (LimiteDescompactado):
// unpacking stops there with EZDecompressionError.
void DescompactarStreamEmStream(QIODevice& ASource, QIODevice& ADest, qint64 ALimite = 0);
QByteArray DescompactarStreamEmDados(QIODevice& AStream, qint64 ALimite = 0);
QByteArray DescompactarDados(const QByteArray& ADados, qint64 ALimite = 0);

void CompactarStreamEmStreamGZip(QIODevice& ASource, QIODevice& ADest);
QByteArray CompactarStreamGZip(QIODevice& AStream);
QByteArray CompactarTextoGZip(const QByteArray& ADados);

// Copies the content of the archive's first entry (index 0) into ADest; raises EZipException
// when the archive cannot be read or has no entries, EZDecompressionError past the cap.
bool DescompactarZip(QIODevice& AZipStream, QIODevice& ADest, qint64 ALimite = 0);
