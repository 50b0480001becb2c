// The caller's own cap on unpacking, in every framing: inflating stops there (no more than
// the cap ever reaches the destination), exactly the cap still passes, and the caller's cap
// never lifts the process-wide one.

#include "GZIPUtils.h"
#include "KerboCompress.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

QByteArray Compactar(const QByteArray& dados, int formato)
{
    QBuffer fonte;
    fonte.setData(dados);
    fonte.open(QIODevice::ReadOnly);
    QBuffer destino;
    destino.open(QIODevice::ReadWrite);
    GZipCompactar(fonte, destino, zcMax, formato);
    return destino.data();
}

QByteArray Zip(const QDir& pasta, const QByteArray& conteudo)
{
    const QByteArray caminho = pasta.filePath(QStringLiteral("limite.zip")).toUtf8();
    int erro = 0;
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    EXPECT_NE(z, nullptr);
    zip_source_t* s = zip_source_buffer(z, conteudo.constData(), zip_uint64_t(conteudo.size()), 0);
    EXPECT_GE(zip_file_add(z, "doc.xml", s, ZIP_FL_ENC_UTF_8), 0);
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromUtf8(caminho));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Keeps nothing; counts what is written.
class Contador : public QIODevice {
public:
    qint64 Escritos = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        Escritos += n;
        return n;
    }
};

}  // namespace

TEST(LimiteDescompactado, ParaNoLimiteDoChamadorEmTodoFormato)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QByteArray conteudo(3 * 1024 * 1024, 'a');
    const qint64 cap = 1024 * 1024;
    struct Caso {
        const char* nome;
        QByteArray dados;
    };
    const Caso casos[] = {
        {"gzip", Compactar(conteudo, gfGZip)},
        {"zlib 78 9C", Compactar(conteudo, gfZLib)},
        {"zlib of the platform", Compactar(conteudo, gfZLibPlataforma)},
        {"zip", Zip(QDir(pasta.path()), conteudo)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_THROW(DescompactarDados(c.dados, cap), EZLimiteDescompactado);
        EXPECT_EQ(DescompactarDados(c.dados, conteudo.size()), conteudo);

        QBuffer fonte;
        fonte.setData(c.dados);
        fonte.open(QIODevice::ReadOnly);
        Contador destino;
        destino.open(QIODevice::WriteOnly);
        EXPECT_THROW(DescompactarStreamEmStream(fonte, destino, cap), EZLimiteDescompactado);
        // A zip archive whose directory already says more is refused before inflating.
        EXPECT_LE(destino.Escritos, cap);
    }

    // The process-wide cap stays the ceiling; 0 means the caller has none of its own.
    const qint64 anterior = TamanhoMaximoDescompactado();
    DefinirTamanhoMaximoDescompactado(cap);
    EXPECT_EQ(LimiteDescompactado(0), cap);
    EXPECT_EQ(LimiteDescompactado(cap * 10), cap);
    EXPECT_EQ(LimiteDescompactado(cap / 2), cap / 2);
    EXPECT_THROW(DescompactarDados(casos[0].dados, conteudo.size()), EZLimiteDescompactado);
    DefinirTamanhoMaximoDescompactado(anterior);
}
