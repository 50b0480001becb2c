/*
 * Turns compressed bytes or streams into plain bytes and back. The first four bytes pick the
 * route: zip archives are read through libzip from an in-memory copy, and every other kind is
 * handed to GZipDescompactar. The byte-array and stream wrappers all funnel into
 * DescompactarStreamEmStream, so the size cap given to any of them reaches the same checks.
 * Sources must allow seeking, because detection and unpacking both rewind them.
 */
#include "KerboCompress.h"

#include <QBuffer>
#include <QtEndian>

#include <memory>
#include <zip.h>

namespace {

// Deleters for unique_ptr; zip_discard closes the archive without writing anything back, which is
// all a read-only archive needs.
struct TZipDescartar {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFechar {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Marked noreturn so callers can end a failing branch with it without a return value.
[[noreturn]] void ErroZip(const QString& AMotivo)
{
    throw EZipException(QStringLiteral("Erro ao ler o arquivo zip: %1").arg(AMotivo));
}

// Returns the buffer it was given, opened on ADados, so a caller can pass it in one expression
// while the QBuffer object stays alive in the caller's scope.
QBuffer* AbrirBuffer(QBuffer& ABuffer, const QByteArray& ADados, QIODevice::OpenMode AModo)
{
    ABuffer.setData(ADados);
    ABuffer.open(AModo);
    return &ABuffer;
}

}  // namespace

// Always reads from offset 0, not from the current position, then seeks back to where the stream
// was.
TTipoCompactacao DetectarCompactacao(QIODevice& AStream)
{
    const qint64 pos = AStream.pos();
    AStream.seek(0);
    uchar b[4];
    const qint64 lidos = AStream.read(reinterpret_cast<char*>(b), 4);
    AStream.seek(pos);
    if (lidos != 4)
        throw EReadError(QStringLiteral("Erro de leitura: o fluxo terminou antes do esperado."));
    // Bit masks, not equalities: a first byte with more bits set still passes.
    const quint32 v = qFromLittleEndian<quint32>(b);
    // The tests run in this order and the first whose bits are all present decides; data matching
    // none is cpNenhum.
    if ((v & 0x00088B1Fu) == 0x00088B1Fu)
        return cpGZip;
    if ((v & 0x9C78u) == 0x9C78u)
        return cpZLib;
    if ((v & 0x04034B50u) == 0x04034B50u)
        return cpZip;
    return cpNenhum;
}

bool DescompactarZip(QIODevice& AZipStream, QIODevice& ADest, qint64 ALimite)
{
    // The whole archive is read into memory because libzip gets it as a buffer source; the source
    // is rewound afterwards so callers can read it again.
    AZipStream.seek(0);
    const QByteArray dados = AZipStream.readAll();
    AZipStream.seek(0);

    zip_error_t erro;
    zip_error_init(&erro);
    // With freep 0 libzip does not own the bytes; dados is declared before arquivo, so it is
    // destroyed after the archive that reads from it.
    zip_source_t* fonte = zip_source_buffer_create(dados.constData(), zip_uint64_t(dados.size()), 0, &erro);
    if (!fonte) {
        const QString motivo = QString::fromUtf8(zip_error_strerror(&erro));
        zip_error_fini(&erro);
        ErroZip(motivo);
    }
    std::unique_ptr<zip_t, TZipDescartar> arquivo(zip_open_from_source(fonte, ZIP_RDONLY, &erro));
    if (!arquivo) {
        // A source that zip_open_from_source rejects stays with the caller and must be freed here;
        // once opened, the archive owns it and zip_discard frees it.
        zip_source_free(fonte);
        const QString motivo = QString::fromUtf8(zip_error_strerror(&erro));
        zip_error_fini(&erro);
        ErroZip(motivo);
    }
    zip_error_fini(&erro);

    // Only index 0 is ever unpacked; any other entries are ignored.
    if (zip_get_num_entries(arquivo.get(), 0) <= 0)
        ErroZip(QStringLiteral("o arquivo não tem entradas."));
    const qint64 limite = LimiteDescompactado(ALimite);
    zip_stat_t info;
    zip_stat_init(&info);
    // Refuses early when the directory states a size above the cap; an entry without a stated size
    // goes on to the counted loop below.
    if (zip_stat_index(arquivo.get(), 0, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(limite))
        throw EZLimiteDescompactado(
            QStringLiteral("Dados descompactados maiores que o limite de %1 bytes por documento.").arg(limite));

    // entrada is declared after arquivo, so it is closed before the archive is discarded.
    std::unique_ptr<zip_file_t, TZipFechar> entrada(zip_fopen_index(arquivo.get(), 0, 0));
    if (!entrada)
        ErroZip(QString::fromUtf8(zip_strerror(arquivo.get())));

    ADest.seek(0);
    QByteArray bloco(65536, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entrada.get(), bloco.data(), zip_uint64_t(bloco.size()));
        if (n < 0)
            ErroZip(QString::fromUtf8(zip_file_strerror(entrada.get())));
        if (n == 0)
            break;
        total += n;
        // The size in the directory is outside data too: count what really comes out.
        if (total > limite)
            throw EZLimiteDescompactado(
                QStringLiteral("Dados descompactados maiores que o limite de %1 bytes por documento.").arg(limite));
        // A short write raises EInOutError instead of returning true over partial output.
        if (ADest.write(bloco.constData(), n) != n)
            throw EInOutError(QStringLiteral("Erro ao gravar os dados no fluxo de destino."));
    }
    // Rewound so the caller can read the unpacked data straight away.
    ADest.seek(0);
    return true;
}

void DescompactarStreamEmStream(QIODevice& ASource, QIODevice& ADest, qint64 ALimite)
{
    // Every kind other than zip, cpNenhum included, goes to GZipDescompactar.
    if (DetectarCompactacao(ASource) == cpZip)
        DescompactarZip(ASource, ADest, ALimite);
    else
        GZipDescompactar(ASource, ADest, ALimite);
}

QByteArray DescompactarStreamEmDados(QIODevice& AStream, qint64 ALimite)
{
    // Rewound here as well as inside detection, so a stream left at its end still unpacks from the
    // first byte.
    AStream.seek(0);
    QBuffer destino;
    destino.open(QIODevice::ReadWrite);
    DescompactarStreamEmStream(AStream, destino, ALimite);
    return destino.data();
}

// A byte array of fewer than four bytes raises EReadError in DetectarCompactacao.
QByteArray DescompactarDados(const QByteArray& ADados, qint64 ALimite)
{
    QBuffer fonte;
    return DescompactarStreamEmDados(*AbrirBuffer(fonte, ADados, QIODevice::ReadOnly), ALimite);
}

// Uses the default compression level and the gzip format rather than raw zlib.
void CompactarStreamEmStreamGZip(QIODevice& ASource, QIODevice& ADest)
{
    GZipCompactar(ASource, ADest, zcDefault, gfGZip);
}

QByteArray CompactarStreamGZip(QIODevice& AStream)
{
    QBuffer destino;
    destino.open(QIODevice::ReadWrite);
    CompactarStreamEmStreamGZip(AStream, destino);
    return destino.data();
}

QByteArray CompactarTextoGZip(const QByteArray& ADados)
{
    QBuffer fonte;
    return CompactarStreamGZip(*AbrirBuffer(fonte, ADados, QIODevice::ReadOnly));
}
