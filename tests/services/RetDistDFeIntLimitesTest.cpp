// The answer reader's bounds: a docZip bomb stops at the per-document cap and the rest of
// the answer is read; the unpacked bytes of one answer have a cap of their own; no more than
// 50 documents are read. Whatever is not read keeps its NSU, schema text and payload.

#include "KerboCompress.h"
#include "tessalRetDistDFeInt.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

const QString kChave = QStringLiteral("35240311222333000181550010000001421107140047");

QByteArray Resumo(int n, const QByteArray& recheio = QByteArray())
{
    return QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
                          "<CNPJ>11222333000181</CNPJ><xNome>EMITENTE %2</xNome><vNF>%2.00</vNF><cSitNFe>1</cSitNFe>")
               .arg(kChave)
               .arg(n)
               .toUtf8() +
           recheio + "</resNFe>";
}

QString DocZip(int nsu, const QByteArray& documento, const QString& schema = QStringLiteral("resNFe_v1.01.xsd"))
{
    return QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>")
        .arg(nsu, 15, 10, QLatin1Char('0'))
        .arg(schema, QString::fromLatin1(CompactarTextoGZip(documento).toBase64()));
}

QString Resposta(const QString& docZips)
{
    return QStringLiteral("<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
                          "<verAplic>1.5.0</verAplic><cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>"
                          "<dhResp>2024-03-11T10:00:00-03:00</dhResp><ultNSU>000000000000099</ultNSU>"
                          "<maxNSU>000000000000099</maxNSU><loteDistDFeInt>") +
           docZips + QStringLiteral("</loteDistDFeInt></retDistDFeInt>");
}

}  // namespace

// 60 MB of blanks in about 60 KB: the document is refused at 5 MB and the documents around
// it read as usual.
TEST(RetDistDFeIntLimites, BombaParaNoLimiteEORestanteELido)
{
    const QByteArray bomba = Resumo(2, QByteArray(60 * 1024 * 1024, ' '));
    const QString zipBomba = DocZip(2, bomba);
    ASSERT_LT(zipBomba.size(), 200 * 1024);

    TRetDistDFeInt ret;
    ret.Leitor.Arquivo = Resposta(DocZip(1, Resumo(1)) + zipBomba + DocZip(3, Resumo(3)));
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.docZip.Count(), 3);
    const TdocZipCollectionItem* b = ret.docZip[1];
    EXPECT_TRUE(b->XML.isEmpty());
    EXPECT_TRUE(b->XMLOriginal.isEmpty());
    EXPECT_TRUE(b->Erro.contains(QStringLiteral("limite de %1 bytes").arg(TRetDistDFeInt::kLimiteDocumento)))
        << b->Erro.toStdString();
    EXPECT_EQ(b->InfZip.size(), zipBomba.size() - zipBomba.indexOf(u'>') - 1 - int(sizeof("</docZip>") - 1));
    for (int i : {0, 2}) {
        EXPECT_TRUE(ret.docZip[i]->Erro.isEmpty()) << ret.docZip[i]->Erro.toStdString();
        EXPECT_EQ(ret.docZip[i]->resDFe.xNome, QStringLiteral("EMITENTE %1").arg(i + 1));
    }
}

// The answer's own cap: a document that would pass it is not read, a smaller one after it
// still is, and nothing is read once the cap is spent.
TEST(RetDistDFeIntLimites, LimiteDaResposta)
{
    const QByteArray kb100 = Resumo(0, QByteArray(100 * 1024, 'x'));
    const QByteArray pequeno = Resumo(0);
    struct Caso {
        QByteArray documento;
        bool lido;
    };
    const Caso casos[] = {
        {kb100, true}, {kb100, true}, {kb100, false},  // 300 KB would pass 250 KB
        {pequeno, true},                               // still fits
        {kb100, false},
    };
    QString docs;
    for (int i = 0; i < int(std::size(casos)); ++i)
        docs += DocZip(i + 1, casos[i].documento);
    TRetDistDFeInt ret;
    ret.LimiteResposta = 250 * 1024;
    ret.Leitor.Arquivo = Resposta(docs);
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.docZip.Count(), int(std::size(casos)));
    for (int i = 0; i < int(std::size(casos)); ++i) {
        SCOPED_TRACE(i);
        const TdocZipCollectionItem* d = ret.docZip[i];
        EXPECT_EQ(!d->XML.isEmpty(), casos[i].lido);
        EXPECT_EQ(d->Erro.isEmpty(), casos[i].lido) << d->Erro.toStdString();
        if (!casos[i].lido) {
            EXPECT_TRUE(d->Erro.contains(QStringLiteral("limite de 256000 bytes descompactados")))
                << d->Erro.toStdString();
            EXPECT_TRUE(d->XMLOriginal.isEmpty());
        }
    }

    // Spent to the byte: the next document is not even unpacked.
    TRetDistDFeInt cheio;
    cheio.LimiteResposta = Resumo(1).size();
    cheio.Leitor.Arquivo = Resposta(DocZip(1, Resumo(1)) + DocZip(2, Resumo(2)));
    ASSERT_TRUE(cheio.LerXml());
    EXPECT_TRUE(cheio.docZip[0]->Erro.isEmpty());
    EXPECT_TRUE(cheio.docZip[1]->Erro.contains(QStringLiteral("já passou do limite"))) << cheio.docZip[1]->Erro.toStdString();
}

// The service's maximum is 50: further documents are kept with their payload, unread.
TEST(RetDistDFeIntLimites, NoMaximo50Documentos)
{
    QString docs;
    for (int i = 1; i <= 53; ++i)
        docs += DocZip(i, Resumo(i), i == 52 ? QStringLiteral("novoTipo_v9.99.xsd") : QStringLiteral("resNFe_v1.01.xsd"));
    TRetDistDFeInt ret;
    ret.Leitor.Arquivo = Resposta(docs);
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.docZip.Count(), 53);
    for (int i = 0; i < 53; ++i) {
        SCOPED_TRACE(i);
        const TdocZipCollectionItem* d = ret.docZip[i];
        EXPECT_EQ(d->NSU, QStringLiteral("%1").arg(i + 1, 15, 10, QLatin1Char('0')));
        EXPECT_FALSE(d->InfZip.isEmpty());
        if (i < 50) {
            EXPECT_TRUE(d->Erro.isEmpty());
            EXPECT_EQ(d->resDFe.xNome, QStringLiteral("EMITENTE %1").arg(i + 1));
        } else {
            EXPECT_TRUE(d->XML.isEmpty());
            EXPECT_TRUE(d->XMLOriginal.isEmpty());
            EXPECT_TRUE(d->Erro.contains(QStringLiteral("mais de 50 documentos"))) << d->Erro.toStdString();
        }
    }
    EXPECT_EQ(ret.docZip[51]->SchemaRecebido, QStringLiteral("novoTipo_v9.99.xsd"));
    EXPECT_EQ(ret.docZip[50]->schema, schresNFe);
}
