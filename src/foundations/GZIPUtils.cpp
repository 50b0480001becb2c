/*
 * Wraps zlib's raw deflate and inflate in gzip or zlib framing for random-access Qt streams.
 * GZipCompactar checksums the whole source first, writes a header, deflates with CompactarDeflate
 * and appends the trailer. GZipDescompactar parses the header and inflates with
 * DescompactarDeflate, which tallies CRC-32, Adler-32 and the byte count as it writes. It then
 * compares the trailer found right after the deflate data. A process-wide atomic cap, optionally
 * lowered per call, bounds the unpacked size of one document.
 */
#include "GZIPUtils.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <zlib.h>

namespace {

// Block size for every read, write and checksum pass, and so the most zlib is handed per deflate
// or inflate call.
constexpr qint64 KBloco = 65535;
constexpr qint64 KLimitePadrao = qint64(64) * 1024 * 1024;

// Atomic, so the cap can be read and changed from any thread without a lock.
std::atomic<qint64> GTamanhoMaximo{KLimitePadrao};

// zlib level of one of the platform's four levels; anything else is zlib's default.
int NivelZlib(int ANivel)
{
    switch (ANivel) {
    case zcNone: return 0;
    case zcFastest: return 1;
    case zcMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
    }
}

[[noreturn]] void ErroLeitura()
{
    throw EReadError(QStringLiteral("Erro de leitura: o fluxo terminou antes do esperado."));
}

[[noreturn]] void ErroTruncado()
{
    throw EZDecompressionError(
        QStringLiteral("Dados compactados incompletos: o fluxo terminou antes do fim dos dados compactados."));
}

[[noreturn]] void ErroGravacao()
{
    throw EInOutError(QStringLiteral("Erro ao gravar os dados no fluxo de destino."));
}

void LerExato(QIODevice& AStream, void* ADestino, qint64 ACount)
{
    if (AStream.read(static_cast<char*>(ADestino), ACount) != ACount)
        ErroLeitura();
}

void Gravar(QIODevice& AStream, const void* ADados, qint64 ACount)
{
    if (ACount > 0 && AStream.write(static_cast<const char*>(ADados), ACount) != ACount)
        ErroGravacao();
}

void GravarLE32(QIODevice& AStream, quint32 AValor)
{
    uchar b[4];
    qToLittleEndian(AValor, b);
    Gravar(AStream, b, 4);
}

// Skips a zero-terminated field of the gzip header.
void PularAteZero(QIODevice& AStream)
{
    char c = 1;
    while (c != 0) {
        if (!AStream.getChar(&c))
            ErroLeitura();
    }
}

void Pular(QIODevice& AStream, qint64 ACount)
{
    // Checking the remaining length first makes an extra field that claims more bytes than are
    // left raise EReadError, rather than moving the position past the end.
    if (AStream.size() - AStream.pos() < ACount)
        ErroLeitura();
    AStream.seek(AStream.pos() + ACount);
}

// Trailer value right after the deflate data; missing bytes mean a cut document.
quint32 LerTrailer32(QIODevice& AStream, bool ABigEndian)
{
    uchar b[4];
    if (AStream.read(reinterpret_cast<char*>(b), 4) != 4)
        ErroTruncado();
    return ABigEndian ? qFromBigEndian<quint32>(b) : qFromLittleEndian<quint32>(b);
}

// The framing's verdict reads the trailer from the end of the stream.
QByteArray UltimosBytes(QIODevice& AStream, qint64 ACount)
{
    // Called only after the trailer has been read successfully, so the stream already holds at
    // least ACount bytes.
    const qint64 total = AStream.size();
    if (total < ACount)
        return {};
    AStream.seek(total - ACount);
    return AStream.read(ACount);
}

struct TZStreamDeflate {
    z_stream z{};
    // Frees zlib's state on every exit, including exceptions thrown in the middle of the stream.
    ~TZStreamDeflate() { deflateEnd(&z); }
};

struct TZStreamInflate {
    z_stream z{};
    ~TZStreamInflate() { inflateEnd(&z); }
};

// Runs a checksum over the stream from its position to its end and restores the position.
template <typename F>
quint32 SomarStream(QIODevice& AStream, quint32 AInicial, F AFuncao)
{
    const qint64 pos = AStream.pos();
    quint32 soma = AInicial;
    QByteArray buf(KBloco, Qt::Uninitialized);
    for (;;) {
        const qint64 n = AStream.read(buf.data(), buf.size());
        if (n <= 0)
            break;
        soma = quint32(AFuncao(soma, reinterpret_cast<const Bytef*>(buf.constData()), uInt(n)));
    }
    // The position is restored so that GZipCompactar can deflate the same bytes the checksum just
    // covered.
    AStream.seek(pos);
    return soma;
}

}  // namespace

qint64 TamanhoMaximoDescompactado()
{
    return GTamanhoMaximo.load();
}

qint64 LimiteDescompactado(qint64 ALimite)
{
    const qint64 global = GTamanhoMaximo.load();
    return ALimite > 0 ? std::min(ALimite, global) : global;
}

void DefinirTamanhoMaximoDescompactado(qint64 ABytes)
{
    if (ABytes <= 0)
        throw EArgumentOutOfRangeException(
            QStringLiteral("O limite de tamanho descompactado deve ser maior que zero."));
    GTamanhoMaximo.store(ABytes);
}

quint32 InverterBytes32(quint32 AValor)
{
    return qbswap(AValor);
}

quint32 CRC32DoStream(QIODevice& AStream)
{
    return SomarStream(AStream, quint32(crc32(0, nullptr, 0)), crc32);
}

quint32 Adler32DoStream(QIODevice& AStream, quint32 AInicial)
{
    return SomarStream(AStream, AInicial, adler32);
}

void CompactarDeflate(QIODevice& ASource, QIODevice& ADest, int ANivel, int AWindowBits)
{
    TZStreamDeflate s;
    if (deflateInit2(&s.z, NivelZlib(ANivel), Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZCompressionError(QStringLiteral("Erro ao iniciar a compactação."));
    QByteArray entrada(KBloco, Qt::Uninitialized);
    QByteArray saida(KBloco, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = ASource.read(entrada.data(), entrada.size());
        if (n < 0)
            ErroLeitura();
        // The final block is flagged Z_FINISH when the source reports its end or a read returns
        // nothing. An empty source therefore still gets one finishing call and a complete empty
        // deflate stream.
        flush = ASource.atEnd() || n == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.z.next_in = reinterpret_cast<Bytef*>(entrada.data());
        s.z.avail_in = uInt(n);
        // A full output buffer means deflate may hold more output, so it is called again with the
        // same flush until it leaves room.
        do {
            s.z.next_out = reinterpret_cast<Bytef*>(saida.data());
            s.z.avail_out = uInt(saida.size());
            const int ret = deflate(&s.z, flush);
            if (ret == Z_STREAM_ERROR)
                throw EZCompressionError(QStringLiteral("Erro ao compactar os dados."));
            Gravar(ADest, saida.constData(), saida.size() - qint64(s.z.avail_out));
        } while (s.z.avail_out == 0);
    } while (flush != Z_FINISH);
}

TResultadoInflate DescompactarDeflate(QIODevice& ASource, QIODevice& ADest, int AWindowBits, qint64 ALimite)
{
    TZStreamInflate s;
    if (inflateInit2(&s.z, AWindowBits) != Z_OK)
        throw EZDecompressionError(QStringLiteral("Erro ao iniciar a descompactação."));
    const qint64 inicio = ASource.pos();
    const qint64 limite = LimiteDescompactado(ALimite);
    QByteArray entrada(KBloco, Qt::Uninitialized);
    QByteArray saida(KBloco, Qt::Uninitialized);
    TResultadoInflate r;
    r.CRC32 = quint32(crc32(0, nullptr, 0));
    r.Adler32 = quint32(adler32(0, nullptr, 0));
    int ret = Z_OK;
    // Runs to the end marker of the deflate stream, however the input is split.
    while (ret != Z_STREAM_END) {
        // New input is read only once zlib has used up the previous block. Any unused part stays
        // in next_in for the next call.
        if (s.z.avail_in == 0) {
            const qint64 n = ASource.read(entrada.data(), entrada.size());
            if (n < 0)
                ErroLeitura();
            if (n == 0)
                ErroTruncado();
            s.z.next_in = reinterpret_cast<Bytef*>(entrada.data());
            s.z.avail_in = uInt(n);
        }
        do {
            s.z.next_out = reinterpret_cast<Bytef*>(saida.data());
            s.z.avail_out = uInt(saida.size());
            ret = inflate(&s.z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible with these buffers, so the loop goes
            // back for more input.
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
                const QString motivo = s.z.msg ? QString::fromLatin1(s.z.msg) : QString::number(ret);
                throw EZDecompressionError(QStringLiteral("Dados compactados inválidos: %1.").arg(motivo));
            }
            const qint64 n = saida.size() - qint64(s.z.avail_out);
            if (n > 0) {
                // Checked before writing, so no byte past the cap reaches ADest. With the 64 MiB
                // default (67,108,864 bytes), 67,100,000 already written plus a 65,535-byte block
                // gives 67,165,535, which throws.
                if (r.Produzidos + n > limite)
                    throw EZLimiteDescompactado(
                        QStringLiteral("Dados descompactados maiores que o limite de %1 bytes por documento.")
                            .arg(limite));
                const auto* p = reinterpret_cast<const Bytef*>(saida.constData());
                r.CRC32 = quint32(crc32(r.CRC32, p, uInt(n)));
                r.Adler32 = quint32(adler32(r.Adler32, p, uInt(n)));
                r.Produzidos += n;
                Gravar(ADest, saida.constData(), n);
            }
        } while (s.z.avail_out == 0 && ret != Z_STREAM_END);
    }
    r.Consumidos = qint64(s.z.total_in);
    // The last read may have taken bytes beyond the deflate data. Seeking to the start plus
    // total_in leaves the source exactly on the trailer.
    ASource.seek(inicio + r.Consumidos);
    return r;
}

int GZipCompactar(QIODevice& ASource, QIODevice& ADest, int Nivel, int Formato)
{
    ASource.seek(0);
    ADest.seek(0);
    quint32 crc = 0;
    quint32 adler = 1;
    qint64 tamanho = 0;
    if (Formato == gfGZip) {
        crc = CRC32DoStream(ASource);
        tamanho = ASource.size();
        // XFL of the gzip header is 4 for fastest and 2 for maximum compression, otherwise 0. The
        // header also carries no flags, a zero time and operating system 255 (unknown).
        const uchar xfl = Nivel == zcFastest ? 4 : (Nivel == zcMax ? 2 : 0);
        const uchar cabecalho[10] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, xfl, 0xFF};
        Gravar(ADest, cabecalho, sizeof cabecalho);
    } else if (Formato == gfZLib) {
        adler = Adler32DoStream(ASource, 1);
        const uchar cabecalho[2] = {0x78, 0x9C};
        Gravar(ADest, cabecalho, sizeof cabecalho);
    }
    // With nothing written yet, zlib adds its own header and Adler-32 trailer (window bits 15).
    // After a hand-written header the data goes raw (-15).
    const bool semCabecalho = ADest.size() == 0;
    ADest.seek(ADest.size());
    CompactarDeflate(ASource, ADest, Nivel, semCabecalho ? MAX_WBITS : -MAX_WBITS);
    if (Formato == gfGZip) {
        GravarLE32(ADest, crc);
        // gzip stores the length modulo 2^32, hence the cast: a 5 GiB source records 1 GiB.
        GravarLE32(ADest, quint32(tamanho));
    } else if (Formato == gfZLib) {
        // The zlib trailer is big-endian. Reversing the bytes before the little-endian write
        // produces that order.
        GravarLE32(ADest, InverterBytes32(adler));
    }
    ADest.seek(0);
    return 0;
}

bool GZipDescompactar(QIODevice& ASource, QIODevice& ADest, qint64 ALimite)
{
    ASource.seek(0);
    ADest.seek(0);
    uchar cab[4];
    LerExato(ASource, cab, 4);
    const quint32 v = qFromLittleEndian<quint32>(cab);
    bool veredito = false;

    // Tests that the bits of the gzip magic 1F 8B and of method 8 (deflate) are set in the first
    // three bytes. The fourth byte holds the flags.
    if ((v & 0x00088B1Fu) == 0x00088B1Fu) {
        const uchar flags = cab[3];
        Pular(ASource, 6);  // modification time, XFL, OS
        // Optional fields are skipped in gzip order: the extra field (0x04, length-prefixed), then
        // the file name (0x08) and comment (0x10), both zero-terminated, then the header CRC-16
        // (0x02), which is not checked.
        if (flags & 0x04) {
            uchar len[2];
            LerExato(ASource, len, 2);
            Pular(ASource, qFromLittleEndian<quint16>(len));
        }
        if (flags & 0x08)
            PularAteZero(ASource);
        if (flags & 0x10)
            PularAteZero(ASource);
        if (flags & 0x02)
            Pular(ASource, 2);
        const TResultadoInflate r = DescompactarDeflate(ASource, ADest, -MAX_WBITS, ALimite);
        const quint32 crc = LerTrailer32(ASource, false);
        const quint32 tamanho = LerTrailer32(ASource, false);
        if (crc != r.CRC32)
            throw EZDecompressionError(QStringLiteral("Dados compactados inválidos: o CRC-32 não confere."));
        if (tamanho != quint32(r.Produzidos))
            throw EZDecompressionError(
                QStringLiteral("Dados compactados inválidos: o tamanho gravado no gzip não confere."));
        const QByteArray fim = UltimosBytes(ASource, 8);
        // Reads the trailer again, this time from the very end of the source. With extra bytes
        // after it, those last eight bytes differ and the verdict is false, even though the data
        // decoded and passed the checks.
        veredito = qFromLittleEndian<quint32>(fim.constData()) == r.CRC32
                   && qFromLittleEndian<quint32>(fim.constData() + 4) == quint32(r.Produzidos);
    } else if ((v & 0x9C78u) == 0x9C78u) {
        // Skips the two header bytes and inflates raw, so the Adler-32 is checked here rather than
        // by zlib.
        ASource.seek(2);
        const TResultadoInflate r = DescompactarDeflate(ASource, ADest, -MAX_WBITS, ALimite);
        if (LerTrailer32(ASource, true) != r.Adler32)
            throw EZDecompressionError(QStringLiteral("Dados compactados inválidos: o Adler-32 não confere."));
        const QByteArray fim = UltimosBytes(ASource, 4);
        veredito = qFromBigEndian<quint32>(fim.constData()) == r.Adler32;
    } else {
        // zlib reads this header and checks the Adler-32 itself.
        ASource.seek(0);
        DescompactarDeflate(ASource, ADest, MAX_WBITS, ALimite);
    }

    ASource.seek(0);
    ADest.seek(0);
    return veredito;
}
