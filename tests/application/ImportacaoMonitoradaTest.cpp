// Import of a monitored folder tree: own invoices recorded once per key with their text and
// uploaded, another emitter's invoice, a malformed key, a non-XML file, a hidden folder and a
// missing folder skipped with their messages, and a failing file ending the import.

#include "AmbienteAplicativo.h"

#include "ImportacaoMonitorada.h"
#include "LoteDistribuido.h"
#include "dXML.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QByteArray kCNPJ = "11222333000181";

QByteArray NFeProcSemAssinatura(const QByteArray& chave, const QByteArray& cnpj = kCNPJ,
                                const QByteArray& xNome = "EMPRESA ÁGUA")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" +
           chave +
           "\"><ide><cUF>35</cUF><nNF>42</nNF><serie>7</serie><mod>55</mod><dhEmi>2026-01-15T10:20:30-03:00</dhEmi>"
           "<tpNF>1</tpNF></ide><emit><CNPJ>" +
           cnpj +
           "</CNPJ><xNome>" + xNome + "</xNome><IE>123456789</IE></emit><total><ICMSTot><vNF>99.90</vNF></ICMSTot>"
           "</total></infNFe></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" +
           chave +
           "</chNFe><dhRecbto>2026-01-15T10:21:00-03:00</dhRecbto><nProt>135260000000042</nProt>"
           "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe></nfeProc>";
}

// The invoice signed, as an authorised one is.
QByteArray NFeProc(const QByteArray& chave, const QByteArray& cnpj = kCNPJ, const QByteArray& xNome = "EMPRESA ÁGUA")
{
    return testsupport::sefaz::AssinarNota(NFeProcSemAssinatura(chave, cnpj, xNome));
}

QByteArray Chave(int n) { return "352601112223330001815500700000" + QByteArray::number(n).rightJustified(4, '0') + "1000000011"; }

void Escrever(const QString& f, const QByteArray& b)
{
    QDir().mkpath(QFileInfo(f).path());
    QFile a(f);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(b);
}

QList<QVariantList> Linhas(const TDM& dm, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(dm.NomeConexao()));
    QList<QVariantList> r;
    if (!q.exec(sql))
        return r;
    while (q.next()) {
        QVariantList l;
        for (int i = 0; i < q.record().count(); ++i)
            l << q.value(i);
        r << l;
    }
    return r;
}

class Importacao : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm = std::make_unique<TDM>(pasta.Caminho());
        imp = std::make_unique<TImportacaoMonitorada>(*dm);
        imp->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        imp->CNPJCertificado = [] { return QStringLiteral("11.222.333/0001-81"); };
        imp->NomeCertificado = [] { return QStringLiteral("EMPRESA"); };
        imp->SalvaServidor = [this](const QString& f, const QString& r) {
            envios << QFileInfo(f).fileName() + QLatin1Char('|') + r;
            if (f.contains(QLatin1String("falha-envio")))
                throw Exception(QStringLiteral("Não foi possível conectar ao servidor de upload"));
            return true;
        };
        raiz = pasta.Arquivo(QStringLiteral("Monitorada"));
    }
    QStringList Mensagens(const QString& trecho) const { return mensagens.filter(trecho); }

    TPastaPrograma pasta;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TImportacaoMonitorada> imp;
    QStringList mensagens, envios;
    QString raiz;
};

TEST_F(Importacao, ArvoreComPropriasOutroEmitenteDuplicadaENaoXML)
{
    Escrever(raiz + "/a-nfe.xml", NFeProc(Chave(1)));
    Escrever(raiz + "/sub/b-nfe.xml", NFeProc(Chave(2)));
    Escrever(raiz + "/sub/mais/falha-envio-nfe.xml", NFeProc(Chave(3)));
    Escrever(raiz + "/sub/copia-nfe.xml", NFeProc(Chave(1)));                     // duplicate key
    Escrever(raiz + "/outro-nfe.xml", NFeProc(Chave(4), "99888777000166"));     // another emitter
    Escrever(raiz + "/quebrada-nfe.xml", NFeProcSemAssinatura("3526011122233300018155007'); drop table xmlnfe; --"));
    Escrever(raiz + "/lixo-nfe.xml", "isto não é XML");
    Escrever(raiz + "/nota.txt", NFeProc(Chave(5)));                             // not matching the mask
    Escrever(raiz + "/.oculta/c-nfe.xml", NFeProc(Chave(6)));                    // hidden folder

    const QStringList lista = ListarArquivos(raiz, QStringLiteral("*-nfe.xml"));
    EXPECT_EQ(lista.size(), 7);
    // The folder's own files come before those of its subfolders.
    EXPECT_TRUE(lista.indexOf(raiz + "/a-nfe.xml") < lista.indexOf(raiz + "/sub/b-nfe.xml"));

    imp->SubirPasta(pasta.Arquivo(QStringLiteral("NaoExiste")));  // skipped without a message
    EXPECT_TRUE(mensagens.isEmpty());
    imp->SubirPasta(raiz);

    const auto linhas = Linhas(*dm, QStringLiteral(
        "select CHNFE, NFE, DFE, XNUMERONFE, XSERIE, CNPJCPF, VNF, NPROT, CAMINHOLOCAL, XML, TPNF from XMLNFE order by CHNFE"));
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(1)));
    EXPECT_EQ(linhas[2][0].toString(), QString::fromLatin1(Chave(3)));
    for (const auto& l : linhas) {
        EXPECT_EQ(l[1].toString(), QStringLiteral("L"));
        EXPECT_EQ(l[2].toString(), QStringLiteral("F"));
        EXPECT_EQ(l[3].toString(), l[0].toString().mid(25, 9));
        EXPECT_EQ(l[4].toString(), QStringLiteral("7"));
        EXPECT_EQ(l[5].toString(), QString::fromLatin1(kCNPJ));
        EXPECT_DOUBLE_EQ(l[6].toDouble(), 99.90);
        EXPECT_EQ(l[7].toString(), QStringLiteral("135260000000042"));
        EXPECT_TRUE(l[9].toString().contains(QStringLiteral("EMPRESA ÁGUA")));
        EXPECT_EQ(l[10].toInt(), 1);
    }
    EXPECT_EQ(linhas[1][8].toString(), raiz + "/sub/b-nfe.xml");

    // Each own file is uploaded, the duplicate again; a failing upload is a message only.
    EXPECT_EQ(envios.size(), 4);
    EXPECT_TRUE(envios.contains(QStringLiteral("b-nfe.xml|EMPRESA_11222333000181")));
    EXPECT_EQ(Mensagens(QStringLiteral(" A - Não foi possível conectar")).size(), 1);
    EXPECT_EQ(Mensagens(QStringLiteral("Nota de outro emitente ignorada")).size(), 1);
    // The broken key is refused by the invoice list already: its protocol is bound to no signature.
    EXPECT_EQ(Mensagens(QStringLiteral("Chave de acesso inválida")).size(), 0);
    EXPECT_EQ(Mensagens(QStringLiteral("não é uma NF-e")).size() + Mensagens(QStringLiteral("XML inválido")).size(), 2);
}

TEST_F(Importacao, FalhaDeUmArquivoEncerraSemApagarOLog)
{
    Escrever(raiz + "/a-nfe.xml", NFeProc(Chave(1)));
    // A name longer than its column: the database refuses b's row.
    Escrever(raiz + "/b-nfe.xml", NFeProc(Chave(2), kCNPJ, QByteArray(150, 'X')));
    Escrever(raiz + "/c-nfe.xml", NFeProc(Chave(3)));
    const QStringList arquivos{raiz + "/a-nfe.xml", raiz + "/nao-existe-nfe.xml", raiz + "/b-nfe.xml",
                               raiz + "/c-nfe.xml"};
    ASSERT_TRUE(dm->Log(dm->ArquivoLogDoriant(), QStringLiteral("registro anterior")));
    imp->ImportarLista(arquivos);

    EXPECT_EQ(Mensagens(QStringLiteral(" Não encontrado ") + raiz + "/nao-existe-nfe.xml").size(), 1);
    EXPECT_EQ(Mensagens(QStringLiteral(" B ")).size(), 1) << mensagens.join('\n').toStdString();
    // a stays recorded with its text, b left nothing, c was never looked at.
    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE, XML from XMLNFE"));
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(1)));
    EXPECT_EQ(linhas[0][1].toString().toUtf8(), NFeProc(Chave(1)));
    QFile log(dm->ArquivoLogDoriant());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray texto = log.readAll();
    EXPECT_TRUE(texto.contains("registro anterior"));
    EXPECT_TRUE(texto.contains("error 5"));
}

TEST_F(Importacao, LotesGravamLinhasInteirasEUmaVarreduraInterrompidaEConcluidaSemDuplicar)
{
    // 1,200 files with an unreadable one in the middle, in batches of 100.
    QStringList arquivos;
    for (int i = 0; i < 1200; ++i) {
        const QString f = raiz + QStringLiteral("/lote%1/%2-nfe.xml").arg(i / 100).arg(i, 4, 10, QLatin1Char('0'));
        Escrever(f, i == 600 ? QByteArray("<nfeProc>cortado") : NFeProc(Chave(i)));
        arquivos << f;
    }
    imp->MaximoPorTransacao = 100;
    imp->MaximoMsPorTransacao = 600000;  // batches by count only, whatever the machine's pace
    imp->SalvaServidor = nullptr;

    // Killed after 450 files: the four committed batches are whole, the open one is gone.
    imp->AposGravar = [](int n) {
        if (n == 450)
            throw std::runtime_error("queda simulada");
    };
    imp->SubirPasta(raiz);
    const auto parcial = Linhas(*dm, QStringLiteral("select count(*), count(distinct CHNFE), sum(char_length(XML)) "
                                                    "from XMLNFE"));
    ASSERT_EQ(parcial.size(), 1);
    // 400 files committed, one of them the unreadable one when the scan met it that early.
    const int gravadas = parcial[0][0].toInt();
    EXPECT_TRUE(gravadas == 400 || gravadas == 399) << gravadas;
    EXPECT_EQ(parcial[0][1].toInt(), gravadas);
    EXPECT_EQ(parcial[0][2].toLongLong(), qint64(gravadas) * QString::fromUtf8(NFeProc(Chave(0))).size());

    // The next scan records the rest, each key once.
    imp->AposGravar = nullptr;
    mensagens.clear();
    imp->SubirPasta(raiz);
    const auto total = Linhas(*dm, QStringLiteral("select count(*), count(distinct CHNFE) from XMLNFE"));
    EXPECT_EQ(total[0][0].toInt(), 1199);
    EXPECT_EQ(total[0][1].toInt(), 1199);
    EXPECT_EQ(Mensagens(QStringLiteral("XML inválido")).size() + Mensagens(QStringLiteral("não é uma NF-e")).size(), 1);
}

TEST_F(Importacao, SoONotaCujaAssinaturaConfereEGravadaEEnviada)
{
    const QByteArray boa = NFeProc(Chave(7));
    QByteArray editada = NFeProc(Chave(8));
    editada.replace("<vNF>99.90</vNF>", "<vNF>99999.99</vNF>");
    Escrever(raiz + "/boa-nfe.xml", boa);
    Escrever(raiz + "/editada-nfe.xml", editada);
    Escrever(raiz + "/sem-assinatura-nfe.xml", NFeProcSemAssinatura(Chave(9)));
    imp->SubirPasta(raiz);

    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE"));
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(7)));
    EXPECT_EQ(envios, QStringList{QStringLiteral("boa-nfe.xml|EMPRESA_11222333000181")});
    // The unsigned one cannot carry a protocol: the invoice list refuses it when loading.
    EXPECT_EQ(Mensagens(QStringLiteral("Arquivo ignorado (assinatura inválida)")).size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_EQ(Mensagens(QStringLiteral("o digVal do protocolo não confere")).size(), 1) << mensagens.join('\n').toStdString();
}

}  // namespace
