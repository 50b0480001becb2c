#pragma once
// gzip and zlib framing, with their checksums, around the raw deflate and inflate of zlib.
// Streams are random-access QIODevice objects (QBuffer, QFile) already open: the source
// for reading, the destination for reading and writing.

#include "Exception.h"

#include <QIODevice>
#include <QtGlobal>

// Fewer bytes in a stream than a read needs.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// Compressed data that cannot be unpacked: corrupt, truncated, a checksum that does not
// match, or more unpacked bytes than the process allows for one document.
class EZDecompressionError : public Exception {
public:
    using Exception::Exception;
};

// The unpacked bytes would pass the cap in force; unpacking stopped there.
class EZLimiteDescompactado : public EZDecompressionError {
public:
    using EZDecompressionError::EZDecompressionError;
};

// zlib refused to compress (no memory).
class EZCompressionError : public Exception {
public:
    using Exception::Exception;
};

// Framing written by GZipCompactar; any other value behaves as gfZLibPlataforma.
enum TFormatoGZip : int {
    gfZLibPlataforma = 1,
    gfZLib = 2,
    gfGZip = 3,
};

// Compression levels of the platform (zlib 0, 1, its default and 9); any other value is the default.
enum TNivelCompactacao : int {
    zcNone = 0,
    zcFastest = 1,
    zcDefault = 2,
    zcMax = 3,
};

// Compresses all of ASource into ADest and rewinds ADest. Always returns 0.
int GZipCompactar(QIODevice& ASource, QIODevice& ADest, int Nivel = zcDefault, int Formato = gfZLibPlataforma);

// Unpacks ASource into ADest and rewinds both. Raises EReadError for a source shorter than its
// header, EZDecompressionError for corrupt or truncated data, for a trailer checksum (the one right
// after the compressed data) that does not match, and when the size cap is passed. The result is
// the framing's own verdict, taken from the last bytes of the source: false for data followed by
// trailing bytes and for a zlib stream left to zlib's own framing (header other than 78 9C).
// ALimite, when above 0, is the caller's own cap (see LimiteDescompactado).
bool GZipDescompactar(QIODevice& ASource, QIODevice& ADest, qint64 ALimite = 0);

// Cap on the unpacked size of one document, process-wide (default 64 MiB).
qint64 TamanhoMaximoDescompactado();
void DefinirTamanhoMaximoDescompactado(qint64 ABytes);
// The cap in force for a caller that asks for ALimite (0: none of its own): the smaller of
// that and the process-wide one. Inflating stops as soon as the output would pass it.
qint64 LimiteDescompactado(qint64 ALimite);

// Raw routines shared by both units. ANivel is a TNivelCompactacao, AWindowBits as in zlib
// (-15 raw deflate, 15 zlib framing). Both work from the streams' current positions.
void CompactarDeflate(QIODevice& ASource, QIODevice& ADest, int ANivel, int AWindowBits);

struct TResultadoInflate {
    qint64 Consumidos = 0;   // compressed bytes up to the end of the deflate stream
    qint64 Produzidos = 0;   // unpacked bytes written
    quint32 CRC32 = 0;       // of the unpacked bytes
    quint32 Adler32 = 1;     // of the unpacked bytes
};
// Inflates until the end of the deflate stream and leaves ASource just after it; raises
// EZDecompressionError once the output would pass LimiteDescompactado(ALimite).
TResultadoInflate DescompactarDeflate(QIODevice& ASource, QIODevice& ADest, int AWindowBits, qint64 ALimite = 0);

// Checksums from the stream's current position to its end; the position is left unchanged.
quint32 CRC32DoStream(QIODevice& AStream);
quint32 Adler32DoStream(QIODevice& AStream, quint32 AInicial = 1);

// Reverses the four bytes of a 32-bit value (big-endian conversion).
quint32 InverterBytes32(quint32 AValor);
