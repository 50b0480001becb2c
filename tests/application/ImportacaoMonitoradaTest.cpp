// Import of a monitored folder tree: own invoices recorded once per key with their text and
// uploaded, another emitter's invoice, a malformed key, a non-XML file, a hidden folder and a
// missing folder skipped with their messages, and a failing file ending the import. Only an
// invoice signed by the company's certificate, or by one of a known chain valid when it was
// issued, is recorded, under the key its signature covers, one invoice per file.

#include "AmbienteAplicativo.h"

#include "IcpPki.h"
#include "ImportacaoMonitorada.h"
#include "LoteDistribuido.h"
#include "dXML.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <openssl/x509.h>

#include <iterator>

namespace {

const QByteArray kCNPJ = "11222333000181";

const QByteArray kDhEmi = "2026-01-15T10:20:30-03:00";

QByteArray NFeProcSemAssinatura(const QByteArray& chave, const QByteArray& cnpj = kCNPJ,
                                const QByteArray& xNome = "EMPRESA ÁGUA", const QByteArray& dhEmi = kDhEmi)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" +
           chave +
           "\"><ide><cUF>35</cUF><nNF>42</nNF><serie>7</serie><mod>55</mod><dhEmi>" + dhEmi + "</dhEmi>"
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

QByteArray Der(const testsupport::TestCert& c)
{
    QByteArray der(i2d_X509(c.Cert(), nullptr), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(c.Cert(), &p);
    return der;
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
        imp->CertificadoConfigurado = [] { return Der(testsupport::icp::Empresa()); };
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
    EXPECT_EQ(Mensagens(QStringLiteral("a nota não está assinada (sem o elemento Signature)")).size(), 1)
        << mensagens.join('\n').toStdString();
}

TEST_F(Importacao, ChaveEADaNotaAssinadaNuncaADoProtocolo)
{
    // The invoice of key 2, recorded with its text.
    const QByteArray segunda = NFeProc(Chave(2));
    Escrever(raiz + "/a/segunda-nfe.xml", segunda);
    imp->SubirPasta(raiz + "/a");
    ASSERT_EQ(Linhas(*dm, QStringLiteral("select count(*) from XMLNFE"))[0][0].toInt(), 1);

    // A genuine invoice of key 1 whose unsigned protocol also names key 2 (a first chNFe the
    // library checks, a second one the reader may take).
    QByteArray primeira = NFeProc(Chave(1));
    primeira.replace("<chNFe>" + Chave(1) + "</chNFe>",
                     "<chNFe >" + Chave(1) + "</chNFe ><chNFe>" + Chave(2) + "</chNFe>");
    Escrever(raiz + "/b/primeira-nfe.xml", primeira);
    imp->SubirPasta(raiz + "/b");
    EXPECT_EQ(Mensagens(QStringLiteral("o campo <chNFe> aparece mais de uma vez no protocolo")).size(), 1)
        << mensagens.join('\n').toStdString();

    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE, XML, CAMINHOLOCAL from XMLNFE order by CHNFE"));
    for (const auto& l : linhas) {
        EXPECT_NE(l[2].toString(), raiz + "/b/primeira-nfe.xml") << "filed under " << l[0].toString();
        if (l[0].toString() == QString::fromLatin1(Chave(2))) {
            EXPECT_EQ(l[1].toString(), QString::fromUtf8(segunda));
        }
    }
    EXPECT_EQ(envios.filter(QStringLiteral("primeira-nfe.xml")).size(), 0);
}

TEST_F(Importacao, ArquivoComMaisDeUmaNotaERecusadoInteiro)
{
    // Two whole invoices one after the other: each verifies, one row could stand for both.
    QByteArray segunda = NFeProc(Chave(2));
    segunda.remove(0, segunda.indexOf("<nfeProc"));
    Escrever(raiz + "/duas-nfe.xml", NFeProc(Chave(1)) + segunda);
    imp->SubirPasta(raiz);

    EXPECT_EQ(Linhas(*dm, QStringLiteral("select count(*) from XMLNFE"))[0][0].toInt(), 0);
    EXPECT_TRUE(envios.isEmpty());
    EXPECT_EQ(Mensagens(raiz + "/duas-nfe.xml: contém 2 notas; importe um arquivo por nota").size(), 1)
        << mensagens.join('\n').toStdString();
}

// Who signed: the configured certificate, or one of a chain in the CA folder valid at the
// emission; always of the emitter's CNPJ root. The import runs with its own defaults: the
// company's certificate and CNPJ as the settings load them, the folder beside the program.
TEST_F(Importacao, AssinanteReconhecidoPelaEmpresaOuPelaCadeiaNaEmissao)
{
    namespace icp = testsupport::icp;
    auto* cfg = dm->KerboNFe1.Configuracoes();
    cfg->Certificados()->SetDadosPFX(icp::Pfx(icp::Empresa(), QStringLiteral("1234")));
    cfg->Certificados()->SetSenha(QStringLiteral("1234"));
    TImportacaoMonitorada padrao(*dm);
    padrao.AdicionaMensagem = imp->AdicionaMensagem;
    const QString pastaAC = pasta.Arquivo(QStringLiteral("CertificadosAC"));
    EXPECT_EQ(padrao.PastaAC, pastaAC);
    QDir().mkpath(pastaAC);
    testsupport::TestPki::WriteFile(pastaAC, QStringLiteral("raiz.pem"), icp::RaizDeTeste().CertPem());

    const auto emissao = [](int dias) {
        return QDateTime::currentDateTime()
            .addDays(dias)
            .toOffsetFromUtc(-3 * 3600)
            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss-03:00"))
            .toLatin1();
    };
    // Valid from 800 to 400 days ago: an earlier certificate of the company.
    const testsupport::TestCert anterior = icp::DaRaizDeTeste(icp::kCNPJ, -800, -400);
    struct Caso {
        const char* nome;
        testsupport::TestCert cert;
        const char* motivo;  // empty: recorded
        int diasEmissao = -600;
    };
    const Caso casos[] = {
        {"configurado", icp::Empresa(), ""},
        {"cadeia-vencida-hoje", anterior, ""},
        // The same certificate, before it was valid: what one invoice proved serves no other time.
        {"cadeia-antes-de-valer", anterior, "assinada por certificado fora da validade na emissão", -900},
        {"cadeia-filial", icp::DaRaizDeTeste(QStringLiteral("11222333000262"), -800, 400), ""},
        {"autoassinado", icp::Autoassinado(), "assinada por certificado não reconhecido (autoassinado"},
        {"outro-cnpj", icp::DaRaizDeTeste(QStringLiteral("44555666000181"), -800, 400),
         "assinada por certificado de outro CNPJ (44555666000181; emitente 11222333000181)"},
        {"vencido-na-emissao", icp::DaRaizDeTeste(icp::kCNPJ, -2000, -1000),
         "assinada por certificado fora da validade na emissão"},
        {"outra-ac", icp::EmpresaDeOutraAC(), "assinada por certificado não reconhecido (a cadeia ICP-Brasil não está em "},
    };
    QStringList gravadas;
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const QByteArray xml = NFeProcSemAssinatura(Chave(20 + i), kCNPJ, "EMPRESA ÁGUA", emissao(casos[i].diasEmissao));
        Escrever(raiz + "/" + casos[i].nome + "-nfe.xml", testsupport::sefaz::AssinarNota(xml, casos[i].cert));
        if (!*casos[i].motivo)
            gravadas << QString::fromLatin1(Chave(20 + i));
    }
    padrao.SubirPasta(raiz);

    QStringList chaves;
    for (const auto& l : Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE order by CHNFE")))
        chaves << l[0].toString();
    EXPECT_EQ(chaves, gravadas);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QStringList linhas = Mensagens(raiz + "/" + c.nome + "-nfe.xml");
        if (!*c.motivo) {
            EXPECT_TRUE(linhas.isEmpty()) << linhas.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n').toStdString();
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(": nota ") + QString::fromUtf8(c.motivo))) << linhas[0];
    }
    EXPECT_TRUE(Mensagens(QStringLiteral("outra-ac-nfe.xml")).value(0).contains(QDir::toNativeSeparators(pastaAC)));
}

}  // namespace
