// An unreadable distributed document never stops a download: the component keeps it as it came
// under Ilegiveis, named by its NSU (digits only): unpacked, as it came out of its docZip, byte
// for byte; else its docZip whole. It marks the item with the reason and the file, and files
// the other documents of the answer as usual.

#include "KerboNFeAmbienteTest.h"

#include "KerboCompress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kerbonfe_teste;
using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

const QString kChave1 = QStringLiteral("35240311222333000181550010000001421107140047");
const QString kChave2 = QStringLiteral("35240311222333000181550010000001431107140048");

QByteArray Resumo(const QString& chave, const QByteArray& recheio = QByteArray())
{
    return QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
                          "<CNPJ>11222333000181</CNPJ><xNome>EMITENTE</xNome><IE>111111111111</IE>"
                          "<dhEmi>2024-03-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>10.00</vNF>"
                          "<digVal>abc=</digVal><dhRecbto>2024-03-10T10:00:00-03:00</dhRecbto>"
                          "<nProt>135240000000001</nProt><cSitNFe>1</cSitNFe>")
               .arg(chave)
               .toUtf8() +
           recheio + "</resNFe>";
}

QString Base64Gzip(const QByteArray& documento)
{
    return QString::fromLatin1(CompactarTextoGZip(documento).toBase64());
}

QString DocZip(const QString& nsu, const QString& schema, const QString& conteudo)
{
    return QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>").arg(nsu, schema, conteudo);
}

class DistribuicaoIlegiveis : public AmbienteNFe {
protected:
    // The next answer brings two unreadable documents: ADocumento under ANsuDescompactado, which
    // unpacks but is of a kind not handled, and under ANsuDocZip a docZip that does not unpack.
    void RoteirizarIlegiveis(const QString& ANsuDescompactado, const QByteArray& ADocumento, const QString& ANsuDocZip)
    {
        const QString lote = DocZip(ANsuDescompactado, QStringLiteral("procCTe_v3.00.xsd"), Base64Gzip(ADocumento)) +
                             DocZip(ANsuDocZip, QStringLiteral("resNFe_v1.01.xsd"), QStringLiteral("H4sI*@!"));
        QString resposta = RetDistDFeInt137(ANsuDocZip);
        resposta.replace(QStringLiteral("<cStat>137</cStat>"), QStringLiteral("<cStat>138</cStat>"));
        resposta.replace(QStringLiteral("</retDistDFeInt>"), QStringLiteral("<loteDistDFeInt>") + lote +
                                                                  QStringLiteral("</loteDistDFeInt></retDistDFeInt>"));
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(resposta));
    }
};

}  // namespace

TEST_P(DistribuicaoIlegiveis, DocumentoIlegivelEGuardadoEORestanteArquivado)
{
    QByteArray gzipRuim = CompactarTextoGZip(Resumo(kChave1));
    gzipRuim[gzipRuim.size() / 2] = char(gzipRuim[gzipRuim.size() / 2] ^ 0x55);
    const QString resNFe = QStringLiteral("resNFe_v1.01.xsd");
    struct Caso {
        const char* nome;
        QString nsu;
        QString schema;
        QString conteudo;
        const char* motivo;
        QByteArray descompactado;  // what came out of the docZip; empty when it could not be unpacked
    };
    const Caso casos[] = {
        {"unknown schema", QStringLiteral("000000000000102"), QStringLiteral("resNFeX_v2.00.xsd"),
         Base64Gzip(Resumo(kChave1)), "não é um valor TSchemaDFe válido", Resumo(kChave1)},
        {"broken base64", QStringLiteral("000000000000103"), resNFe, QStringLiteral("H4sI*@!"), "base64", {}},
        {"broken gzip", QStringLiteral("000000000000104"), resNFe, QString::fromLatin1(gzipRuim.toBase64()),
         "descompactar", {}},
        {"not XML", QStringLiteral("000000000000106"), resNFe, Base64Gzip("<resNFe><chNFe>1</chNFe>"), "XML",
         "<resNFe><chNFe>1</chNFe>"},
        {"bomb", QStringLiteral("000000000000107"), resNFe,
         Base64Gzip(Resumo(kChave1, QByteArray(6 * 1024 * 1024, ' '))), "limite", {}},
        {"kind this service does not file", QStringLiteral("000000000000108"), QStringLiteral("procCTe_v3.00.xsd"),
         Base64Gzip("<procCTe versao=\"3.00\"><x/></procCTe>"), "não tratado", "<procCTe versao=\"3.00\"><x/></procCTe>"},
        {"NSU that is no number", QStringLiteral("../../fora"), QStringLiteral("foo&\"_v1.xsd"),
         QStringLiteral("H4sI*@!"), "base64", {}},
    };
    QString lote = DocZip(QStringLiteral("000000000000101"), resNFe, Base64Gzip(Resumo(kChave1)));
    for (const Caso& c : casos)
        lote += DocZip(c.nsu, QString(c.schema).replace(u'&', QLatin1String("&amp;")).replace(u'"', QLatin1String("&quot;")),
                       c.conteudo);
    lote += DocZip(QStringLiteral("000000000000109"), resNFe, Base64Gzip(Resumo(kChave2)));
    QString resposta = RetDistDFeInt137(QStringLiteral("000000000000109"));
    resposta.replace(QStringLiteral("<cStat>137</cStat>"), QStringLiteral("<cStat>138</cStat>"));
    resposta.replace(QStringLiteral("</retDistDFeInt>"),
                     QStringLiteral("<loteDistDFeInt>") + lote + QStringLiteral("</loteDistDFeInt></retDistDFeInt>"));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(resposta));

    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QStringLiteral("000000000000100")));
    TDistribuicaoDFe& ws = nfe->WebServices().DistribuicaoDFe();
    // The readable ones are filed as always.
    EXPECT_EQ(ws.ListaArqs(), QStringList({kChave1 + QStringLiteral("-resNFe.xml"), kChave2 + QStringLiteral("-resNFe.xml")}));
    TRetDistDFeInt& ret = ws.retDistDFeInt();
    ASSERT_EQ(ret.docZip.Count(), int(std::size(casos)) + 2);
    for (int i : {0, int(std::size(casos)) + 1}) {
        const TdocZipCollectionItem* d = ret.docZip[i];
        EXPECT_TRUE(d->Erro.isEmpty()) << d->Erro.toStdString();
        EXPECT_FALSE(d->XML.isEmpty());
        EXPECT_TRUE(d->ArquivoIlegivel.isEmpty());
    }

    const QString pastaIlegiveis = Download() + QStringLiteral("/Ilegiveis");
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nome);
        const TdocZipCollectionItem* d = ret.docZip[i + 1];
        EXPECT_EQ(d->NSU, c.nsu);
        EXPECT_TRUE(d->XML.isEmpty());
        EXPECT_TRUE(d->Erro.contains(QString::fromUtf8(c.motivo))) << d->Erro.toStdString();
        // The unpacked copy is not kept once the document is dealt with.
        EXPECT_TRUE(d->XMLOriginal.isEmpty());
        const bool nsuValido = c.nsu.front().isDigit();
        if (!nsuValido) {
            EXPECT_TRUE(d->ArquivoIlegivel.isEmpty());
            continue;
        }
        EXPECT_EQ(log.filter(QStringLiteral("Documento NSU ") + c.nsu + QStringLiteral(" não pôde ser lido")).size(), 1)
            << log.join(u'\n').toStdString();
        if (!c.descompactado.isEmpty()) {
            // As it came out of its docZip, under the download folder.
            EXPECT_EQ(d->ArquivoIlegivel, pastaIlegiveis + u'/' + c.nsu + QStringLiteral(".xml"));
            EXPECT_TRUE(LerArquivo(d->ArquivoIlegivel) == c.descompactado);
            continue;
        }
        // Kept as the docZip came, with its schema text, under the download folder.
        EXPECT_EQ(d->ArquivoIlegivel, pastaIlegiveis + u'/' + c.nsu + QStringLiteral("-docZip.xml"));
        const QString guardado = QString::fromUtf8(LerArquivo(d->ArquivoIlegivel));
        EXPECT_TRUE(guardado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><docZip NSU=\"") + c.nsu +
                                        QStringLiteral("\" schema=\"") + c.schema + QStringLiteral("\">")))
            << guardado.left(120).toStdString();
        EXPECT_TRUE(guardado.endsWith(c.conteudo + QStringLiteral("</docZip>")));
    }
    // One file per unreadable document with a numeric NSU, nothing outside the folders.
    QStringList esperados;
    for (const Caso& c : casos)
        if (c.nsu.front().isDigit())
            esperados << QStringLiteral("Ilegiveis/") + c.nsu +
                             (c.descompactado.isEmpty() ? QStringLiteral("-docZip.xml") : QStringLiteral(".xml"));
    QStringList ilegiveis = ArquivosEm(Download()).filter(QStringLiteral("Ilegiveis/"));
    EXPECT_EQ(ilegiveis, esperados);
    EXPECT_FALSE(QFileInfo::exists(pasta.filePath(QStringLiteral("fora-docZip.xml"))));
    EXPECT_EQ(log.filter(QStringLiteral("NSU inválido, documento não guardado")).size(), 1) << log.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modos, DistribuicaoIlegiveis, ::testing::Values(ModoCertificado::PFX, ModoCertificado::Repositorio),
                         NomeModo);

// One folder keeps what every store set aside, and stores number their NSUs apart: a name
// already taken there stays byte for byte, and the new document takes the first free name beside it.
TEST_P(DistribuicaoIlegiveis, NomeJaTomadoNaoESubstituido)
{
    const QString pastaIlegiveis = Download() + QStringLiteral("/Ilegiveis");
    ASSERT_TRUE(QDir().mkpath(pastaIlegiveis));
    const QString nsuDescompactado = QStringLiteral("000000000000102");
    const QString nsuDocZip = QStringLiteral("000000000000103");
    const QByteArray daOutraLoja = "<procCTe versao=\"3.00\"><outra-loja/></procCTe>";
    const QStringList tomados{nsuDescompactado + QStringLiteral(".xml"), nsuDocZip + QStringLiteral("-docZip.xml"),
                              nsuDocZip + QStringLiteral("-docZip-2.xml")};
    for (const QString& nome : tomados) {
        QFile f(pastaIlegiveis + u'/' + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(daOutraLoja);
    }
    const QByteArray cte = "<procCTe versao=\"3.00\"><x/></procCTe>";
    RoteirizarIlegiveis(nsuDescompactado, cte, nsuDocZip);

    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QStringLiteral("000000000000101")));
    TRetDistDFeInt& ret = nfe->WebServices().DistribuicaoDFe().retDistDFeInt();
    ASSERT_EQ(ret.docZip.Count(), 2);
    for (const QString& nome : tomados)
        EXPECT_TRUE(LerArquivo(pastaIlegiveis + u'/' + nome) == daOutraLoja) << nome.toStdString();
    const QString novo = pastaIlegiveis + u'/' + nsuDescompactado + QStringLiteral("-2.xml");
    EXPECT_EQ(ret.docZip[0]->ArquivoIlegivel, novo);
    EXPECT_TRUE(LerArquivo(novo) == cte);
    const QString novoDocZip = pastaIlegiveis + u'/' + nsuDocZip + QStringLiteral("-docZip-3.xml");
    EXPECT_EQ(ret.docZip[1]->ArquivoIlegivel, novoDocZip);
    EXPECT_TRUE(LerArquivo(novoDocZip).endsWith("H4sI*@!</docZip>"));
    // The line names the file kept; nothing written on the way is left.
    EXPECT_EQ(log.filter(QStringLiteral("guardado em ") + novo).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("guardado em ") + novoDocZip).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(QDir(pastaIlegiveis).entryList(QDir::Files | QDir::Hidden).size(), 5)
        << QDir(pastaIlegiveis).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// A link standing at the name a document would take, its target missing or not (wherever it
// points: outside the program's folders too), is a name taken like any file: nothing is written
// through it, the link stays, and the document is kept beside it as a file of the folder, named
// in its line.
TEST_P(DistribuicaoIlegiveis, LinkNoNomeNaoEGravadoPorEle)
{
    const QString pastaIlegiveis = Download() + QStringLiteral("/Ilegiveis");
    ASSERT_TRUE(QDir().mkpath(pastaIlegiveis));
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString nsuDescompactado = QStringLiteral("000000000000202");
    const QString nsuDocZip = QStringLiteral("000000000000203");
    const QStringList nomes{nsuDescompactado + QStringLiteral(".xml"), nsuDocZip + QStringLiteral("-docZip.xml")};
    QStringList alvos;
    for (const QString& nome : nomes) {
        alvos << fora.filePath(nome);
        ASSERT_TRUE(QFile::link(alvos.last(), pastaIlegiveis + u'/' + nome));
    }
    // Beside them, a link to a file outside that exists: it stays as it is too.
    const QString existente = fora.filePath(QStringLiteral("existente.xml"));
    {
        QFile f(existente);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("intacto") == 7);
    }
    ASSERT_TRUE(QFile::link(existente, pastaIlegiveis + u'/' + nsuDescompactado + QStringLiteral("-2.xml")));
    // And at the hidden names a document was once first written under: a name the writer makes
    // is always a new one, so nothing there is followed or renamed.
    QStringList temporarios;
    for (const QString& nome : nomes) {
        temporarios << pastaIlegiveis + u'/' + u'.' + nome + QStringLiteral(".tmp");
        ASSERT_TRUE(QFile::link(existente, temporarios.last()));
    }
    const QByteArray cte = "<procCTe versao=\"3.00\"><y/></procCTe>";
    RoteirizarIlegiveis(nsuDescompactado, cte, nsuDocZip);

    ASSERT_TRUE(nfe->DistribuicaoDFePorUltNSU(35, icp::kCNPJ, QStringLiteral("000000000000201")));
    TRetDistDFeInt& ret = nfe->WebServices().DistribuicaoDFe().retDistDFeInt();
    ASSERT_EQ(ret.docZip.Count(), 2);
    for (int i = 0; i < nomes.size(); ++i) {
        SCOPED_TRACE(nomes[i].toStdString());
        EXPECT_FALSE(QFileInfo::exists(alvos[i]));
        EXPECT_TRUE(QFileInfo(pastaIlegiveis + u'/' + nomes[i]).isSymLink());
    }
    EXPECT_EQ(QDir(fora.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("existente.xml")});
    EXPECT_TRUE(LerArquivo(existente) == "intacto");
    for (const QString& temporario : temporarios)
        EXPECT_EQ(QFileInfo(temporario).symLinkTarget(), existente) << temporario.toStdString();
    const QString novo = pastaIlegiveis + u'/' + nsuDescompactado + QStringLiteral("-3.xml");
    const QString novoDocZip = pastaIlegiveis + u'/' + nsuDocZip + QStringLiteral("-docZip-2.xml");
    EXPECT_EQ(ret.docZip[0]->ArquivoIlegivel, novo);
    EXPECT_EQ(ret.docZip[1]->ArquivoIlegivel, novoDocZip);
    for (const QString& kept : {novo, novoDocZip}) {
        EXPECT_TRUE(QFileInfo(kept).isFile() && !QFileInfo(kept).isSymLink()) << kept.toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("guardado em ") + kept).size(), 1) << log.join(u'\n').toStdString();
    }
    EXPECT_TRUE(LerArquivo(novo) == cte);
    EXPECT_TRUE(LerArquivo(novoDocZip).endsWith("H4sI*@!</docZip>"));
}
