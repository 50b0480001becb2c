/*
 * Tests compression and decompression over in-memory buffers in several ways. They cover round
 * trips through three framings at four levels, exact gzip and zlib header and trailer bytes, and
 * detection from the leading bytes. They also cover gzip members with optional header fields,
 * trailing junk, corrupt input, the process-wide size cap, zip archives and real service answers.
 * The helpers build inputs directly with zlib and libzip, so the bytes being checked never come
 * from the code under test. Compactar and Descompactar also check that both buffers end at
 * position 0.
 */
#include "KerboCompress.h"
#include "KerboUtilArquivo.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Builds a byte array from integer values, one byte each.
QByteArray Bytes(std::initializer_list<int> AValores)
{
    QByteArray r;
    for (int v : AValores)
        r.append(char(v));
    return r;
}

// Text that compresses well, and bytes that hardly compress: both kinds cross block sizes.
QByteArray Amostra(qsizetype ATamanho, bool ACompressivel)
{
    QByteArray r;
    r.reserve(ATamanho);
    // The incompressible branch uses a xorshift generator with shifts 13, 17 and 5 and a fixed
    // seed, so every run gets the same bytes. The final truncate trims the last appended chunk to
    // the exact size asked for.
    quint32 x = 2463534242u;
    while (r.size() < ATamanho) {
        if (ACompressivel) {
            r.append("<det nItem=\"").append(QByteArray::number(r.size() % 997)).append("\"><xProd>PARAFUSO</xProd></det>");
        } else {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            r.append(char(x & 0xFF));
        }
    }
    r.truncate(ATamanho);
    return r;
}

// Raw deflate made by zlib directly, for gzip members assembled by hand.
QByteArray DeflateCru(const QByteArray& ADados)
{
    z_stream z{};
    // windowBits -15 makes zlib write raw deflate with no zlib header or trailer, which is what
    // sits inside a gzip member.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound sizes the output so that a single deflate call with Z_FINISH can finish the
    // stream; total_out then gives the real length.
    QByteArray saida(int(deflateBound(&z, uLong(ADados.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ADados.constData()));
    z.avail_in = uInt(ADados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = uInt(saida.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    saida.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return saida;
}

QByteArray LE32(quint32 v)
{
    QByteArray r(4, '\0');
    // Gzip trailers store the CRC-32 and the size low byte first.
    qToLittleEndian(v, r.data());
    return r;
}

quint32 Crc(const QByteArray& d)
{
    // A CRC started from 0 over the whole array is the value a gzip trailer carries.
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(d.constData()), uInt(d.size())));
}

QByteArray Compactar(const QByteArray& ADados, int ANivel, int AFormato)
{
    QBuffer fonte;
    fonte.setData(ADados);
    fonte.open(QIODevice::ReadOnly);
    QBuffer destino;
    destino.open(QIODevice::ReadWrite);
    // A return of 0 is the success the test expects, and the output must be rewound so callers can
    // read it at once.
    EXPECT_EQ(GZipCompactar(fonte, destino, ANivel, AFormato), 0);
    EXPECT_EQ(destino.pos(), 0);
    return destino.data();
}

struct TDescompactado {
    QByteArray Dados;
    bool Veredito = false;
};

TDescompactado Descompactar(const QByteArray& ACompactado)
{
    QBuffer fonte;
    fonte.setData(ACompactado);
    fonte.open(QIODevice::ReadOnly);
    QBuffer destino;
    destino.open(QIODevice::ReadWrite);
    TDescompactado r;
    // The verdict is GZipDescompactar's boolean result. It is kept apart from the data, since some
    // inputs unpack correctly while giving false.
    r.Veredito = GZipDescompactar(fonte, destino);
    EXPECT_EQ(fonte.pos(), 0);
    EXPECT_EQ(destino.pos(), 0);
    r.Dados = destino.data();
    return r;
}

TTipoCompactacao Detectar(const QByteArray& ADados)
{
    QBuffer b;
    b.setData(ADados);
    b.open(QIODevice::ReadOnly);
    return DetectarCompactacao(b);
}

// Restores the process-wide size cap after a test.
struct TLimiteTemporario {
    // Anterior is initialised before the constructor body runs, so the old cap is saved before the
    // new one replaces it.
    qint64 Anterior = TamanhoMaximoDescompactado();
    explicit TLimiteTemporario(qint64 ALimite) { DefinirTamanhoMaximoDescompactado(ALimite); }
    ~TLimiteTemporario() { DefinirTamanhoMaximoDescompactado(Anterior); }
};

// A zip archive written by libzip into a real file, read back as bytes.
QByteArray CriarZip(const QDir& APasta, const QList<QPair<QByteArray, QByteArray>>& AEntradas, bool AArmazenar = false)
{
    const QByteArray caminho = APasta.filePath(QStringLiteral("teste.zip")).toUtf8();
    int erro = 0;
    // ZIP_TRUNCATE lets repeated calls reuse the same file name in one folder.
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    EXPECT_NE(z, nullptr);
    for (const auto& [nome, conteudo] : AEntradas) {
        // With freep set to 0, libzip does not take the buffer, and it reads the buffer only at
        // zip_close. The entries therefore have to stay alive until then.
        zip_source_t* s = zip_source_buffer(z, conteudo.constData(), zip_uint64_t(conteudo.size()), 0);
        const zip_int64_t i = zip_file_add(z, nome.constData(), s, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0);
        if (AArmazenar)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromUtf8(caminho));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

}  // namespace

TEST(KerboCompress, RoundTripsThroughEveryFramingAndLevel)
{
    const QList<QByteArray> entradas = {QByteArray(), QByteArray("abc"), Amostra(1000, true),
                                        Amostra(70000, false), Amostra(300000, true)};
    for (const QByteArray& entrada : entradas) {
        for (int formato : {gfZLibPlataforma, gfZLib, gfGZip}) {
            for (int nivel : {zcNone, zcFastest, zcDefault, zcMax}) {
                SCOPED_TRACE(QStringLiteral("tamanho %1 formato %2 nivel %3").arg(entrada.size()).arg(formato).arg(nivel).toStdString());
                const QByteArray compactado = Compactar(entrada, nivel, formato);
                const TDescompactado r = Descompactar(compactado);
                EXPECT_EQ(r.Dados, entrada);
                EXPECT_EQ(DescompactarTexto(compactado), entrada);
                // zlib's own framing is 78 9C only at its default level; 78 01 and 78 DA go
                // through zlib's framing, whose verdict is always false.
                const bool esperado = formato != gfZLibPlataforma || nivel == zcDefault;
                EXPECT_EQ(r.Veredito, esperado);
                // Detection agrees with the verdict: a platform stream other than 78 9C is
                // reported as cpNenhum even though it still unpacks.
                const TTipoCompactacao tipo = formato == gfGZip ? cpGZip : (esperado ? cpZLib : cpNenhum);
                EXPECT_EQ(Detectar(compactado), tipo);
            }
        }
        // CompactarTextoGZip and DescompactarDados form a second, array-based pair, checked on
        // every input.
        EXPECT_EQ(DescompactarDados(CompactarTextoGZip(entrada)), entrada);
    }
}

// The gzip member of RFC 1952 (no name, no time, operating system unknown, CRC-32 and size
// little-endian) and the zlib stream of RFC 1950 around the raw deflate data.
TEST(KerboCompress, FramingBytesFollowTheGzipAndZlibRFCs)
{
    const QByteArray gz = CompactarTextoGZip("abc");
    EXPECT_EQ(gz.left(10), Bytes({0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF}));
    // The trailer holds the CRC-32 of "abc" and then the length 3, both low byte first.
    EXPECT_EQ(gz.right(8), Bytes({0xC2, 0x41, 0x24, 0x35, 0x03, 0, 0, 0}));
    // The deflate body must match zlib's raw deflate at level 6 byte for byte.
    EXPECT_EQ(gz.mid(10, gz.size() - 18), DeflateCru("abc"));
    // XFL follows the level.
    EXPECT_EQ(uchar(Compactar("abc", zcFastest, gfGZip).at(8)), 4);
    EXPECT_EQ(uchar(Compactar("abc", zcMax, gfGZip).at(8)), 2);
    EXPECT_EQ(uchar(Compactar("abc", zcNone, gfGZip).at(8)), 0);

    // zlib framing written here: 78 9C whatever the level, Adler-32 big-endian.
    const QByteArray zl = Compactar("abc", zcMax, gfZLib);
    EXPECT_EQ(zl.left(2), Bytes({0x78, 0x9C}));
    // The zlib trailer is the Adler-32 of "abc", stored high byte first.
    EXPECT_EQ(zl.right(4), Bytes({0x02, 0x4D, 0x01, 0x27}));
    // An unknown format number such as 7 produces the same bytes as the platform framing.
    EXPECT_EQ(Compactar("abc", zcDefault, 7), Compactar("abc", zcDefault, gfZLibPlataforma));

    QBuffer b;
    b.setData("123456789");
    b.open(QIODevice::ReadOnly);
    EXPECT_EQ(CRC32DoStream(b), 0xCBF43926u);
    b.seek(3);
    // Adler32DoStream covers only the bytes from the current position, here "456789", and puts the
    // position back at 3.
    EXPECT_EQ(Adler32DoStream(b), quint32(adler32(1, reinterpret_cast<const Bytef*>("456789"), 6)));
    EXPECT_EQ(b.pos(), 3);
    EXPECT_EQ(InverterBytes32(0x11223344u), 0x44332211u);
}

TEST(KerboCompress, DetectionUsesBitMasksAndRestoresPosition)
{
    const struct {
        QByteArray Dados;
        TTipoCompactacao Tipo;
    } casos[] = {
        {Bytes({0x1F, 0x8B, 0x08, 0x00}), cpGZip},
        {Bytes({0xFF, 0xFF, 0xFF, 0x00}), cpGZip},  // more bits set still pass
        {Bytes({0x78, 0x9C, 0x00, 0x00}), cpZLib},
        {Bytes({0x78, 0xDA, 0x00, 0x00}), cpNenhum},
        {Bytes({0x78, 0x01, 0x00, 0x00}), cpNenhum},
        {Bytes({0x50, 0x4B, 0x03, 0x04}), cpZip},
        {Bytes({0x50, 0x4B, 0x05, 0x06}), cpNenhum},  // empty archive: no local header
        {QByteArray("<xml"), cpNenhum},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Detectar(c.Dados), c.Tipo) << c.Dados.toHex().constData();

    QBuffer b;
    b.setData(Bytes({0x1F, 0x8B, 0x08, 0x00, 0x11}));
    b.open(QIODevice::ReadOnly);
    // With the position at 2, the bytes there are not a gzip signature. Detection still reports
    // gzip, so it reads from the start, and it restores position 2 afterwards.
    b.seek(2);
    EXPECT_EQ(DetectarCompactacao(b), cpGZip);
    EXPECT_EQ(b.pos(), 2);

    // Both an empty buffer and one of three bytes are too short to detect and throw EReadError.
    for (const QByteArray& curto : {QByteArray(), Bytes({0x1F, 0x8B, 0x08})}) {
        EXPECT_THROW(Detectar(curto), EReadError);
        EXPECT_THROW(DescompactarTexto(curto), EReadError);
    }
}

TEST(KerboCompress, GzipMembersWithEveryOptionalHeaderField)
{
    const QByteArray conteudo = "<resNFe versao=\"1.01\">conteúdo</resNFe>";
    const int FTEXT = 0x01, FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10;
    for (int flags : {0, FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT, FNAME | FCOMMENT, 0x1F}) {
        SCOPED_TRACE(flags);
        // The fixed header has an arbitrary modification time, XFL 0 and OS 3. The optional fields
        // follow in the order RFC 1952 sets: extra, name, comment, header CRC.
        QByteArray gz = Bytes({0x1F, 0x8B, 0x08, flags, 0x78, 0x56, 0x34, 0x12, 0x00, 0x03});
        if (flags & FEXTRA)
            gz += Bytes({0x06, 0x00}) + QByteArray("AP\x02\x00zz", 6);
        if (flags & FNAME)
            gz += QByteArray("nota.xml", 9);  // with its zero byte
        if (flags & FCOMMENT)
            gz += QByteArray("comentario qualquer", 20);
        if (flags & FHCRC)
            gz += Bytes({0xAB, 0xCD});
        gz += DeflateCru(conteudo) + LE32(Crc(conteudo)) + LE32(quint32(conteudo.size()));
        const TDescompactado r = Descompactar(gz);
        EXPECT_EQ(r.Dados, conteudo);
        EXPECT_TRUE(r.Veredito);
    }
    // A header cut inside its optional fields is a read error.
    EXPECT_THROW(DescompactarTexto(Bytes({0x1F, 0x8B, 0x08, FNAME, 0, 0, 0, 0, 0, 3, 'a', 'b'})), EReadError);
    EXPECT_THROW(DescompactarTexto(Bytes({0x1F, 0x8B, 0x08, FEXTRA, 0, 0, 0, 0, 0, 3, 0x40, 0x00, 1})), EReadError);
}

TEST(KerboCompress, TrailingBytesAfterACompleteStreamKeepTheData)
{
    const QByteArray conteudo = Amostra(5000, true);
    for (int formato : {gfGZip, gfZLib}) {
        // The explicit length of 8 keeps the two zero bytes, which a plain C-string constructor
        // would stop at.
        const QByteArray comLixo = Compactar(conteudo, zcDefault, formato) + QByteArray("\r\n\0\0lixo", 8);
        const TDescompactado r = Descompactar(comLixo);
        EXPECT_EQ(r.Dados, conteudo);
        EXPECT_FALSE(r.Veredito);  // the verdict reads the trailer from the end of the stream
        EXPECT_EQ(DescompactarTexto(comLixo), conteudo);
    }
}

TEST(KerboCompress, CorruptOrTruncatedDataFailClearly)
{
    const QByteArray conteudo = Amostra(200000, false);
    const QByteArray gz = Compactar(conteudo, zcDefault, gfGZip);
    const QByteArray zl = Compactar(conteudo, zcDefault, gfZLib);
    const QByteArray plataforma = Compactar(conteudo, zcMax, gfZLibPlataforma);  // 78 DA

    auto alterar = [](QByteArray d, qsizetype pos) {
        // Flips the lowest bit of a single byte, so one checksum or size byte becomes wrong while
        // the rest stays intact.
        d[pos] = char(d.at(pos) ^ 0x01);
        return d;
    };
    // Each case pairs broken input with a fragment that the EZDecompressionError message must
    // contain. The 78 DA stream goes through zlib's framing, so a wrong checksum there is reported
    // as invalid data rather than as an Adler-32 mismatch.
    const struct {
        const char* Caso;
        QByteArray Dados;
        const char* Trecho;
    } casos[] = {
        {"gzip cut in the middle of its data", gz.left(gz.size() / 2), "incompletos"},
        {"gzip without its trailer", gz.left(gz.size() - 8), "incompletos"},
        {"gzip with half a trailer", gz.left(gz.size() - 3), "incompletos"},
        {"gzip with a wrong CRC-32", alterar(gz, gz.size() - 8), "CRC-32"},
        {"gzip with a wrong size", alterar(gz, gz.size() - 1), "tamanho"},
        {"gzip with corrupt deflate data", gz.left(10) + QByteArray(64, '\xFF') + gz.right(8), "inválidos"},
        {"zlib cut in the middle", zl.left(zl.size() / 3), "incompletos"},
        {"zlib with a wrong Adler-32", alterar(zl, zl.size() - 1), "Adler-32"},
        {"78 DA stream with a wrong Adler-32", alterar(plataforma, plataforma.size() - 1), "inválidos"},
        {"78 DA stream cut", plataforma.left(plataforma.size() - 2), "incompletos"},
        {"plain text", QByteArray("isto não é compactado"), "inválidos"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caso);
        try {
            DescompactarTexto(c.Dados);
            ADD_FAILURE() << "accepted";
        } catch (const EZDecompressionError& e) {
            // Any other exception type escapes this handler and fails the test.
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Trecho))) << e.what();
        }
    }
}

TEST(KerboCompress, UnpackedSizeIsCapped)
{
    // The default cap is 64 MiB, and zero is rejected.
    EXPECT_EQ(TamanhoMaximoDescompactado(), qint64(64) * 1024 * 1024);
    EXPECT_THROW(DefinirTamanhoMaximoDescompactado(0), EArgumentOutOfRangeException);

    const QByteArray conteudo = Amostra(300000, true);
    const QByteArray gz = CompactarTextoGZip(conteudo);
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QByteArray zip = CriarZip(QDir(pasta.path()), {{"grande.xml", conteudo}});
    {
        // A cap equal to the content size lets it through. One byte less rejects the gzip, the 78
        // DA and the zip paths alike, with the limit quoted in the message.
        const TLimiteTemporario limite(conteudo.size());
        EXPECT_EQ(DescompactarTexto(gz), conteudo);
        EXPECT_EQ(DescompactarTexto(zip), conteudo);
    }
    {
        const TLimiteTemporario limite(conteudo.size() - 1);
        for (const QByteArray& d : {gz, Compactar(conteudo, zcMax, gfZLibPlataforma), zip}) {
            try {
                DescompactarTexto(d);
                ADD_FAILURE() << "cap not applied";
            } catch (const EZDecompressionError& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("limite de %1 bytes").arg(conteudo.size() - 1))) << e.what();
            }
        }
    }
}

TEST(KerboCompress, ZipGivesItsFirstEntry)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QByteArray primeiro = Amostra(80000, true);
    for (bool armazenar : {false, true}) {
        const QByteArray zip = CriarZip(QDir(pasta.path()),
                                        {{"primeiro.xml", primeiro}, {"segundo.xml", "outro"}, {"vazio.txt", ""}}, armazenar);
        EXPECT_EQ(Detectar(zip), cpZip);
        EXPECT_EQ(DescompactarTexto(zip), primeiro);
    }
    // An empty first entry gives an empty result; the next entry is not used instead.
    EXPECT_EQ(DescompactarTexto(CriarZip(QDir(pasta.path()), {{"vazio.txt", ""}, {"b", "b"}})), QByteArray());

    const QByteArray bom = CriarZip(QDir(pasta.path()), {{"a.xml", Amostra(5000, false)}});
    QByteArray dadosCorrompidos = bom;
    // A zip local header has 30 fixed bytes followed by the name, here "a.xml" with 5, so index
    // 135 lies 100 bytes beyond them.
    dadosCorrompidos[30 + 5 + 100] = char(dadosCorrompidos.at(135) ^ 0x55);  // inside the entry's data
    // Each input must throw: a local-header signature with no central directory, an archive
    // missing its last 10 bytes, and damaged entry data.
    for (const QByteArray& ruim : {QByteArray("PK\x03\x04 lixo sem diretorio"), bom.left(bom.size() - 10), dadosCorrompidos})
        EXPECT_THROW(DescompactarTexto(ruim), Exception) << ruim.left(8).toHex().constData();
    // For the case without a directory, the exception must also be an EZipException whose message
    // starts with the zip reading error text.
    try {
        DescompactarTexto(QByteArray("PK\x03\x04 lixo sem diretorio"));
    } catch (const EZipException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro ao ler o arquivo zip"))) << e.what();
    }
}

TEST(KerboCompress, RealDistributionAnswerUnpacksToTheDecodedDocuments)
{
    REQUIRE_FIXTURES();
    const QByteArray resposta = testsupport::ReadFixture(QStringLiteral("sped-nfe/retDistDFeInt_soap_138_docs_DistDFe_md.xml"));
    ASSERT_FALSE(resposta.isEmpty());
    // Each docZip element carries an NSU, a schema name without ".xsd" and base64 content. The NSU
    // and schema name together select the decoded fixture to compare against.
    static const QRegularExpression re(QStringLiteral("<docZip NSU=\"(\\d+)\" schema=\"([^\"]+)\\.xsd\">([^<]+)</docZip>"));
    int documentos = 0;
    for (const QRegularExpressionMatch& m : re.globalMatch(QString::fromUtf8(resposta))) {
        const QString nome = QStringLiteral("sped-nfe/distdfe_decoded/%1_%2.xml").arg(m.captured(1), m.captured(2));
        const QByteArray esperado = testsupport::ReadFixture(nome);
        ASSERT_FALSE(esperado.isEmpty()) << nome.toStdString();
        const QByteArray zip = QByteArray::fromBase64(m.captured(3).toLatin1());
        // Every document in the answer is expected to be gzip.
        EXPECT_EQ(Detectar(zip), cpGZip);
        EXPECT_EQ(DescompactarTexto(zip), esperado) << nome.toStdString();
        ++documentos;
    }
    // Exactly 50 documents must be matched, so a pattern that matched nothing would fail here
    // instead of passing silently.
    EXPECT_EQ(documentos, 50);
}
