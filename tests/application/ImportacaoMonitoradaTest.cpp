// Import of a monitored folder tree: own invoices recorded once per key with their text and
// uploaded, another emitter's invoice, a malformed key, a non-XML file, a hidden folder and a
// missing folder skipped with their messages, and a file the database refuses left out alone. Only an
// invoice signed by the company's certificate, or by one of a chain of the CA folder valid when
// it was issued, fit to sign and carrying the emitter's ICP-Brasil CNPJ (root) or CPF, is
// recorded, under the key its signature covers, one invoice per file.

#include "AmbienteAplicativo.h"
#include "AmbienteEnvio.h"

#include "CadeiaAC.h"
#include "ConfiancaAssinante.h"
#include "EsperaSefaz.h"
#include "IcpPki.h"
#include "ImportacaoMonitorada.h"
#include "LoteDistribuido.h"
#include "TestSupport.h"
#include "Vigia.h"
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
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QByteArray kCNPJ = "11222333000181";

const QByteArray kDhEmi = "2026-01-15T10:20:30-03:00";

// A person (11 digits) is the emitter by CPF, a company by CNPJ.
QByteArray EmitenteXml(const QByteArray& documento)
{
    const QByteArray tag = documento.size() == 11 ? "CPF" : "CNPJ";
    return "<" + tag + ">" + documento + "</" + tag + ">";
}

QByteArray NFeProcSemAssinatura(const QByteArray& chave, const QByteArray& cnpj = kCNPJ,
                                const QByteArray& xNome = "EMPRESA ÁGUA", const QByteArray& dhEmi = kDhEmi)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" +
           chave +
           "\"><ide><cUF>35</cUF><nNF>42</nNF><serie>7</serie><mod>55</mod><dhEmi>" + dhEmi + "</dhEmi>"
           "<tpNF>1</tpNF><tpAmb>2</tpAmb></ide><emit>" + EmitenteXml(cnpj) + "<xNome>" + xNome + "</xNome><IE>123456789</IE></emit><total><ICMSTot><vNF>99.90</vNF></ICMSTot>"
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

// An emission some days from now (negative: before), as the invoice writes it.
QByteArray Emissao(int dias)
{
    return QDateTime::currentDateTime()
        .addDays(dias)
        .toOffsetFromUtc(-3 * 3600)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss-03:00"))
        .toLatin1();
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

// The signer of each file, and the reason it is refused (empty: recorded).
struct CasoAssinante {
    const char* nome;
    testsupport::TestCert cert;
    const char* motivo;
    int diasEmissao = -600;
    QByteArray emitente = kCNPJ;
    QByteArray dhEmi = {};  // as written, in place of diasEmissao
};

// The machine's time zone for the life of the object, as the program reads local time.
class FusoDaMaquina {
public:
    explicit FusoDaMaquina(const char* AZona)
        : FAnterior(qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt)
    {
        qputenv("TZ", AZona);
        tzset();
    }
    ~FusoDaMaquina()
    {
        if (FAnterior)
            qputenv("TZ", *FAnterior);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<QByteArray> FAnterior;
};

// A company certificate of the test root valid between two exact moments (ASN.1 UTC text).
testsupport::TestCert ValidoEntre(const char* ADe, const char* AAte)
{
    testsupport::CertRequest r = testsupport::icp::PedidoEmpresa();
    r.notBefore = ADe;
    r.notAfter = AAte;
    return testsupport::icp::DaRaizDeTeste(r);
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
        imp->SalvaServidor = [this](const TNotaConferida& n, const QString& r) {
            const QString f = n.Origem();
            envios << QFileInfo(f).fileName() + QLatin1Char('|') + r;
            if (f.contains(QLatin1String("falha-envio")))
                throw Exception(QStringLiteral("Não foi possível conectar ao servidor de upload"));
            return true;
        };
        raiz = pasta.Arquivo(QStringLiteral("Monitorada"));
    }
    QStringList Mensagens(const QString& trecho) const { return mensagens.filter(trecho); }

    // The company's invoices Chave(ADe) to Chave(AAte), as "<n>-nfe.xml" in the folder.
    QStringList NotasNaPasta(int ADe, int AAte)
    {
        QStringList arquivos;
        for (int i = ADe; i <= AAte; ++i) {
            arquivos << raiz + QStringLiteral("/%1-nfe.xml").arg(i);
            Escrever(arquivos.last(), NFeProc(Chave(i)));
        }
        return arquivos;
    }

    // A scan that ended at its first write on one line, nothing recorded nor left out: that line.
    QString UnicaLinhaDeInterrupcao(const TImportacaoMonitorada::TResultado& r) const
    {
        EXPECT_TRUE(r.Interrompida);
        EXPECT_EQ(r.Registradas, 0);
        EXPECT_EQ(r.Ignorados, 0);
        EXPECT_TRUE(Mensagens(QStringLiteral("Arquivo ignorado")).isEmpty()) << mensagens.join('\n').toStdString();
        const QStringList b = Mensagens(QStringLiteral(" B "));
        EXPECT_EQ(b.size(), 1) << mensagens.join('\n').toStdString();
        return b.value(0);
    }

    // The import with the program's own defaults: the company's certificate and CNPJ as the
    // settings load them from the PFX, the CA folder beside the program holding the test root.
    void Configurar(const testsupport::TestCert& AConfigurado)
    {
        namespace icp = testsupport::icp;
        auto* cfg = dm->KerboNFe1.Configuracoes();
        cfg->Certificados()->SetDadosPFX(icp::Pfx(AConfigurado, QStringLiteral("1234")));
        cfg->Certificados()->SetSenha(QStringLiteral("1234"));
        padrao = std::make_unique<TImportacaoMonitorada>(*dm);
        padrao->AdicionaMensagem = imp->AdicionaMensagem;
        pastaAC = pasta.Arquivo(QStringLiteral("CertificadosAC"));
        EXPECT_EQ(padrao->PastaAC, pastaAC);
        QDir().mkpath(pastaAC);
        testsupport::TestPki::WriteFile(pastaAC, QStringLiteral("raiz.pem"), icp::RaizDeTeste().CertPem());
    }

    // Writes one invoice per case, signed by its certificate, imports the folder and checks
    // that exactly the cases without a reason were recorded and each other one was refused
    // with its reason, on one line.
    void ImportarCasos(const std::vector<CasoAssinante>& casos)
    {
        QStringList gravadas;
        for (int i = 0; i < int(casos.size()); ++i) {
            const QByteArray xml = NFeProcSemAssinatura(
                Chave(20 + i), casos[i].emitente, "EMPRESA ÁGUA",
                casos[i].dhEmi.isEmpty() ? Emissao(casos[i].diasEmissao) : casos[i].dhEmi);
            Escrever(raiz + "/" + casos[i].nome + "-nfe.xml", testsupport::sefaz::AssinarNota(xml, casos[i].cert));
            if (!*casos[i].motivo)
                gravadas << QString::fromLatin1(Chave(20 + i));
        }
        padrao->SubirPasta(raiz);

        QStringList chaves;
        for (const auto& l : Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE order by CHNFE")))
            chaves << l[0].toString();
        EXPECT_EQ(chaves, gravadas);
        for (const CasoAssinante& c : casos) {
            SCOPED_TRACE(c.nome);
            const QStringList linhas = Mensagens(raiz + "/" + c.nome + "-nfe.xml");
            if (!*c.motivo) {
                EXPECT_TRUE(linhas.isEmpty()) << linhas.join('\n').toStdString();
                continue;
            }
            ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n').toStdString();
            EXPECT_TRUE(linhas[0].contains(QStringLiteral(": nota ") + QString::fromUtf8(c.motivo))) << linhas[0];
            EXPECT_FALSE(linhas[0].contains(u'\n') || linhas[0].contains(u'\r'));
        }
    }

    TPastaPrograma pasta;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TImportacaoMonitorada> imp;
    QStringList mensagens, envios;
    QString raiz;
    std::unique_ptr<TImportacaoMonitorada> padrao;
    QString pastaAC;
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

    // A folder that is not there is said once and skipped.
    imp->SubirPasta(pasta.Arquivo(QStringLiteral("NaoExiste")));
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral(" Pasta monitorada não encontrada: ") +
                                      pasta.Arquivo(QStringLiteral("NaoExiste"))));
    mensagens.clear();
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
    EXPECT_EQ(Mensagens(QStringLiteral(": nota de outro emitente (99888777000166)")).size(), 1);
    // The broken key is refused by the invoice list already: its protocol is bound to no signature.
    EXPECT_EQ(Mensagens(QStringLiteral("chave de acesso inválida")).size(), 0);
    EXPECT_EQ(Mensagens(raiz + QStringLiteral("/quebrada-nfe.xml: ")).size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_EQ(Mensagens(raiz + QStringLiteral("/lixo-nfe.xml: não é uma NF-e")).size(), 1)
        << mensagens.join('\n').toStdString();
    // The scan ends counting both: the duplicate's text was stored again.
    ASSERT_FALSE(mensagens.isEmpty());
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(" Pasta monitorada ") + raiz +
                                          QStringLiteral(": 4 nota(s) registrada(s), 3 arquivo(s) ignorado(s).")))
        << mensagens.last();
}

// Every file of the scan that is not recorded gets its one line, "Arquivo ignorado <file>:
// <reason>" (an invoice without its protocol included), nothing of it stored or sent, and the
// scan ends with one line counting what was recorded and what was left out.
TEST_F(Importacao, CadaArquivoNaoGravadoTemSuaLinhaEAVarreduraTerminaContando)
{
    QByteArray nfeSemProtocolo = NFeProcSemAssinatura(Chave(40));
    nfeSemProtocolo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                      nfeSemProtocolo.mid(nfeSemProtocolo.indexOf("<NFe>"),
                                          nfeSemProtocolo.indexOf("</NFe>") + 6 - nfeSemProtocolo.indexOf("<NFe>"));
    QByteArray procSemProt = NFeProcSemAssinatura(Chave(41));
    procSemProt.remove(procSemProt.indexOf("<protNFe"), procSemProt.indexOf("</protNFe>") + 10 - procSemProt.indexOf("<protNFe"));
    QByteArray segunda = NFeProc(Chave(43));
    segunda.remove(0, segunda.indexOf("<nfeProc"));
    const struct {
        const char* nome;
        QByteArray conteudo;
        const char* motivo;  // empty: recorded
    } casos[] = {
        {"a", NFeProc(Chave(30)), ""},
        {"nfe-simples", testsupport::sefaz::AssinarNota(nfeSemProtocolo), "nota sem o protocolo de autorização"},
        {"proc-sem-protocolo", testsupport::sefaz::AssinarNota(procSemProt), "nota sem o protocolo de autorização"},
        {"outro-emitente", NFeProc(Chave(42), "99888777000166"), "nota de outro emitente (99888777000166)"},
        {"duas-notas", NFeProc(Chave(44)) + segunda, "contém 2 notas"},
        {"alterada", NFeProc(Chave(45)).replace("<vNF>99.90</vNF>", "<vNF>1.00</vNF>"), "assinatura inválida"},
        {"texto", "isto não é XML", "não é uma NF-e"},
        {"b", NFeProc(Chave(31)), ""},
    };
    int ignorados = 0;
    for (const auto& c : casos) {
        Escrever(raiz + "/" + c.nome + "-nfe.xml", c.conteudo);
        ignorados += *c.motivo ? 1 : 0;
    }
    // Through the settings row, as the window scans.
    dm->TBConfXML.Open();
    dm->TBConfXML.Insert();
    dm->TBConfXML.SetField("UF", "SP");
    dm->TBConfXML.SetField("PASTAMONITORACAO", raiz);
    dm->TBConfXML.Post();
    imp->SubirPastasMonitoradas();

    QStringList chaves;
    for (const auto& l : Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE order by CHNFE")))
        chaves << l[0].toString();
    EXPECT_EQ(chaves, (QStringList{QString::fromLatin1(Chave(30)), QString::fromLatin1(Chave(31))}));
    EXPECT_EQ(envios.size(), 2);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString arquivo = raiz + "/" + c.nome + "-nfe.xml";
        const QStringList linhas = Mensagens(arquivo);
        if (!*c.motivo) {
            EXPECT_TRUE(linhas.isEmpty()) << linhas.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n').toStdString();
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(" Arquivo ignorado ") + arquivo + QStringLiteral(": ") +
                                       QString::fromUtf8(c.motivo)))
            << linhas[0];
        EXPECT_FALSE(linhas[0].contains(u'\n'));
    }
    ASSERT_EQ(mensagens.size(), ignorados + 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(" Pasta monitorada ") + raiz +
                                          QStringLiteral(": 2 nota(s) registrada(s), %1 arquivo(s) ignorado(s).")
                                              .arg(ignorados)))
        << mensagens.last();
    // The days the window's list then covers.
    EXPECT_EQ(imp->PrimeiraEmissao, QDate(2026, 1, 15));
    EXPECT_EQ(imp->UltimaEmissao, QDate(2026, 1, 15));

    // No monitored folder set: said, nothing scanned.
    mensagens.clear();
    dm->ExecutaComando(QStringLiteral("update XMLCFG set PASTAMONITORACAO = null"));
    dm->TBConfXML.Close();
    imp->SubirPastasMonitoradas();
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].contains(QStringLiteral("Nenhuma pasta monitorada configurada"))) << mensagens[0];
    EXPECT_FALSE(imp->PrimeiraEmissao.isValid());
}

// A file the database refuses is that file's failure: its line says in Portuguese what was
// being done and why, it is counted among those left out, and the scan records the rest.
TEST_F(Importacao, FalhaDeUmArquivoFicaNeleEAVarreduraSegue)
{
    Escrever(raiz + "/a-nfe.xml", NFeProc(Chave(1)));
    // A name longer than its column: the database refuses b's row.
    Escrever(raiz + "/b-nfe.xml", NFeProc(Chave(2), kCNPJ, QByteArray(150, 'X')));
    Escrever(raiz + "/c-nfe.xml", NFeProc(Chave(3)));
    const QStringList arquivos{raiz + "/a-nfe.xml", raiz + "/nao-existe-nfe.xml", raiz + "/b-nfe.xml",
                               raiz + "/c-nfe.xml"};
    ASSERT_TRUE(dm->Log(dm->ArquivoLogDoriant(), QStringLiteral("registro anterior")));
    imp->MaximoPorTransacao = 2;  // b fails inside a batch begun by a and ended by c
    const TImportacaoMonitorada::TResultado r = imp->ImportarLista(arquivos);

    EXPECT_EQ(Mensagens(QStringLiteral(" Arquivo ignorado ") + raiz + "/nao-existe-nfe.xml: não encontrado").size(), 1);
    const QStringList linhaB = Mensagens(raiz + "/b-nfe.xml");
    ASSERT_EQ(linhaB.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(linhaB[0].endsWith(QStringLiteral(" Arquivo ignorado ") + raiz +
                                   "/b-nfe.xml: erro do banco de dados ao inserir em XMLNFE: texto maior que a coluna "
                                   "do banco de dados (cabem 100 caracteres, veio com 150)"))
        << linhaB[0];
    EXPECT_FALSE(r.Interrompida);
    EXPECT_EQ(r.Registradas, 2);
    EXPECT_EQ(r.Ignorados, 2);
    EXPECT_EQ(Mensagens(QStringLiteral(" B ")).size(), 0) << mensagens.join('\n').toStdString();
    // a and c recorded with their text, b left nothing.
    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE, XML from XMLNFE order by CHNFE"));
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(1)));
    EXPECT_EQ(linhas[0][1].toString().toUtf8(), NFeProc(Chave(1)));
    EXPECT_EQ(linhas[1][0].toString(), QString::fromLatin1(Chave(3)));
    QFile log(dm->ArquivoLogDoriant());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray texto = log.readAll();
    EXPECT_TRUE(texto.contains("registro anterior"));
    EXPECT_TRUE(texto.contains("error 5"));
}

// A file whose row the database refuses with words of no list (here a rule of the table, set by
// a trigger, for that file's key alone) is that file's failure, because the database still takes
// a row like it: the file gets its line and the files after it are recorded. The next scan
// tries it after the others.
TEST_F(Importacao, FalhaDoBancoForaDeQualquerListaFicaNoArquivoQueVaiParaOFim)
{
    QStringList arquivos = NotasNaPasta(1, 4);
    imp->SalvaServidor = nullptr;
    dm->ExecutaComando(QStringLiteral(
        "create trigger XMLNFE_REGRA for XMLNFE before insert as begin if (new.CHNFE = '%1') then execute "
        "statement 'insert into REGRA_QUE_NAO_EXISTE (ID) values (1)'; end")
                           .arg(QString::fromLatin1(Chave(1))));
    const TImportacaoMonitorada::TResultado r = imp->ImportarLista(arquivos);

    EXPECT_FALSE(r.Interrompida);
    EXPECT_EQ(r.Registradas, 3);
    EXPECT_EQ(r.Ignorados, 1);
    EXPECT_TRUE(Mensagens(QStringLiteral(" B ")).isEmpty()) << mensagens.join('\n').toStdString();
    const QStringList linha = Mensagens(arquivos[0]);
    ASSERT_EQ(linha.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(linha[0].contains(QStringLiteral(" Arquivo ignorado ") + arquivos[0] +
                                  QStringLiteral(": erro do banco de dados ao inserir em XMLNFE: tabela desconhecida no "
                                                 "banco de dados (REGRA_QUE_NAO_EXISTE")))
        << linha[0];
    QStringList chaves;
    for (const auto& l : Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE order by ID")))
        chaves << l[0].toString();
    EXPECT_EQ(chaves, (QStringList{QString::fromLatin1(Chave(2)), QString::fromLatin1(Chave(3)),
                                   QString::fromLatin1(Chave(4))}));
    // The row that told the database apart from the file left nothing.
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select ID from XMLNFE where CHNFE is null")).size(), 0);

    // The rule lifted and two new files beside it: the new ones go first.
    dm->ExecutaComando(QStringLiteral("drop trigger XMLNFE_REGRA"));
    arquivos << NotasNaPasta(5, 6);
    mensagens.clear();
    const TImportacaoMonitorada::TResultado r2 = imp->ImportarLista({arquivos[0], arquivos[4], arquivos[5]});
    EXPECT_EQ(r2.Registradas, 3);
    chaves.clear();
    for (const auto& l : Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE where ID > (select max(ID) - 3 from "
                                                    "XMLNFE) order by ID")))
        chaves << l[0].toString();
    EXPECT_EQ(chaves, (QStringList{QString::fromLatin1(Chave(5)), QString::fromLatin1(Chave(6)),
                                   QString::fromLatin1(Chave(1))}));
}

// A database that takes no row at all (a rule set on every row) ends the scan on one line at
// the first file, whatever its words; the files stay for the next scan.
TEST_F(Importacao, BancoQueNaoAceitaLinhaNenhumaEncerraAVarreduraNumaLinha)
{
    const QStringList arquivos = NotasNaPasta(1, 3);
    imp->SalvaServidor = nullptr;
    dm->ExecutaComando(QStringLiteral("create exception E_SEM_GRAVACAO 'gravação suspensa pelo administrador'"));
    dm->ExecutaComando(QStringLiteral(
        "create trigger XMLNFE_SUSPENSA for XMLNFE before insert as begin exception E_SEM_GRAVACAO; end"));
    const QString b = UnicaLinhaDeInterrupcao(imp->ImportarLista(arquivos));
    EXPECT_TRUE(b.contains(QStringLiteral(" B Importação interrompida no arquivo ") + arquivos[0] +
                           QStringLiteral(": Erro do banco de dados ao inserir em XMLNFE: ")))
        << b;
    EXPECT_TRUE(b.contains(QStringLiteral("gravação suspensa pelo administrador"))) << b;
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select ID from XMLNFE")).size(), 0);
}

class ImportacaoComServidor : public aplicativo_teste::ComServidorUpload<Importacao> {
protected:
    void SetUp() override
    {
        Importacao::SetUp();
        IniciarPeer();
    }
};

// The scan's uploads end at the first failure of the server, silent past its time-out, down,
// refusing the login or failing: both folders make one attempt together, every invoice is still
// recorded, and each folder says in one line how many stay pending for the next scan and why. A
// refusal in the server's answer is that file's own and the uploads go on. After a failure an
// automatic scan asks nothing of the server until the wait is over, and says so for each folder;
// a scan the user asked for tries at once.
TEST_F(ImportacaoComServidor, EnvioDaVarreduraTerminaNaPrimeiraFalhaDoServidor)
{
    const QString raiz2 = pasta.Arquivo(QStringLiteral("Monitorada2"));
    for (int n = 1; n <= 5; ++n)
        Escrever((n <= 3 ? raiz : raiz2) + QStringLiteral("/%1-nfe.xml").arg(n), NFeProc(Chave(n)));
    dm->TBConfXML.Open();
    dm->TBConfXML.Insert();
    dm->TBConfXML.SetField("UF", "SP");
    dm->TBConfXML.SetField("PASTAMONITORACAO", raiz);
    dm->TBConfXML.SetField("PASTAMONITORACAO2", raiz2);
    dm->TBConfXML.Post();

    int tentativas = 0;
    std::unique_ptr<TEnvioServidor> envio;
    const auto usar = [&](const TParametrosServidor& AParametros) {
        envio = std::make_unique<TEnvioServidor>(*dm, AParametros);
        envio->CNPJCertificado = [] { return QString::fromLatin1(kCNPJ); };
        tentativas = 0;
        mensagens.clear();
    };
    imp->SalvaServidor = [&](const TNotaConferida& n, const QString& r) {
        ++tentativas;
        return envio->SalvaServidor(n, r);
    };
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEnvio.Relogio = [&] { return agora; };
    for (const auto& c : kServidoresDaRodada) {
        SCOPED_TRACE(c.Caso);
        agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
        usar(ParametrosPeer(c));
        imp->SubirPastasMonitoradas();

        EXPECT_EQ(tentativas, c.Recusa ? 5 : 1);
        EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 5);
        const QStringList linhas = Mensagens(QStringLiteral(" Envio ao servidor da pasta monitorada "));
        ASSERT_EQ(linhas.size(), 2) << mensagens.join('\n').toStdString();
        EXPECT_TRUE(linhas[0].contains(raiz + QStringLiteral(": 0 de 3 arquivo(s) enviado(s); 3 pendente(s) para a "
                                                             "próxima varredura (")))
            << linhas[0];
        EXPECT_TRUE(linhas[1].contains(raiz2 + QStringLiteral(": 0 de 2 arquivo(s) enviado(s); 2 pendente(s) para a "
                                                              "próxima varredura (")))
            << linhas[1];
        for (const QString& l : linhas)
            EXPECT_TRUE(l.contains(Porque(c))) << l;
        // Each folder still ends with its count (a refused file's own line is the window's).
        EXPECT_TRUE(mensagens.last().endsWith(raiz2 + QStringLiteral(": 2 nota(s) registrada(s), 0 arquivo(s) "
                                                                       "ignorado(s).")))
            << mensagens.last();
        EXPECT_EQ(mensagens.size(), 4) << mensagens.join('\n').toStdString();
    }
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("0")});

    // Down, then scanned again within the wait: nothing tried, each folder says until when.
    agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
    usar(ParametrosPeer(kServidoresDaRodada[1]));
    imp->SubirPastasMonitoradas();
    ASSERT_EQ(tentativas, 1);
    const QString ate = TEsperaSefaz::Quando(dm->EsperaEnvio.Ate());
    usar(ParametrosPeer(kServidoresDaRodada[1]));
    imp->SubirPastasMonitoradas();
    EXPECT_EQ(tentativas, 0);
    const QStringList suspensos = Mensagens(QStringLiteral("(envio suspenso depois de uma falha do servidor de upload: "
                                                           "Servidor de upload %1 inacessível: ")
                                                .arg(peer->Endereco()));
    ASSERT_EQ(suspensos.size(), 2) << mensagens.join('\n').toStdString();
    for (const QString& l : suspensos)
        EXPECT_TRUE(l.endsWith(QStringLiteral(") - próxima tentativa automática a partir de ") + ate + u'.')) << l;
    // Asked for by the user: tried at once.
    imp->EnvioPedido = true;
    usar(ParametrosPeer(kServidoresDaRodada[1]));
    imp->SubirPastasMonitoradas();
    imp->EnvioPedido = false;
    EXPECT_EQ(tentativas, 1);

    // Answering again, past the wait: the next scan sends all five and says only its counts.
    agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
    peer->DefinirModo(testsupport::ServidorUploadTeste::Modo::Normal);
    usar(ParametrosPeer());
    imp->SubirPastasMonitoradas();
    EXPECT_EQ(tentativas, 5);
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("5")});
    EXPECT_EQ(mensagens.size(), 2) << mensagens.join('\n').toStdString();
}

// A file nested deep in a monitored folder whose own path is long: every file is recorded with
// its whole path, and the scan's line counts them all.
TEST_F(Importacao, CaminhoLongoEPastaLongaGravamTodos)
{
    // A monitored folder of some 250 characters, a file 4 levels deeper of over 400.
    QString pastaLonga = raiz;
    while (pastaLonga.size() < 250)
        pastaLonga += QStringLiteral("/notas fiscais de saída emitidas");
    const QString funda = pastaLonga + QStringLiteral("/2026/janeiro/filial do interior com nome comprido/"
                                                      "caixa número três da loja central/") +
                          QString(60, u'n') + QStringLiteral("-nfe.xml");
    ASSERT_GT(funda.size(), 400);
    Escrever(pastaLonga + "/a-nfe.xml", NFeProc(Chave(1)));
    Escrever(funda, NFeProc(Chave(2)));
    Escrever(pastaLonga + "/z-nfe.xml", NFeProc(Chave(3)));
    dm->TBConfXML.Open();
    dm->TBConfXML.Insert();
    dm->TBConfXML.SetField("UF", "SP");
    dm->TBConfXML.SetField("PASTAMONITORACAO", pastaLonga);
    dm->TBConfXML.Post();
    dm->TBConfXML.Close();
    imp->SubirPastasMonitoradas();

    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE, CAMINHOLOCAL from XMLNFE order by CHNFE"));
    ASSERT_EQ(linhas.size(), 3) << mensagens.join('\n').toStdString();
    EXPECT_EQ(linhas[1][1].toString(), funda);
    ASSERT_EQ(mensagens.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral(" Pasta monitorada ") + pastaLonga +
                                      QStringLiteral(": 3 nota(s) registrada(s), 0 arquivo(s) ignorado(s).")))
        << mensagens[0];
}

// A database whose path column stayed at 200 characters (the upgrade could not widen it):
// the file with the longer path is refused with its line saying so, the others recorded, in
// a scan as in the import of one file.
TEST_F(Importacao, CaminhoMaiorQueAColunaRecusadoComSuaLinha)
{
    dm->ExecutaComando(QStringLiteral("ALTER TABLE XMLNFE DROP CAMINHOLOCAL"));
    dm->ExecutaComando(QStringLiteral("ALTER TABLE XMLNFE ADD CAMINHOLOCAL VARCHAR(200)"));
    const QString longo = raiz + "/" + QString(200, u'p') + "/b-nfe.xml";
    Escrever(raiz + "/a-nfe.xml", NFeProc(Chave(1)));
    Escrever(longo, NFeProc(Chave(2)));
    Escrever(raiz + "/z-nfe.xml", NFeProc(Chave(3)));
    const int caracteres = int(longo.size());
    const QString motivo = QStringLiteral(": caminho longo demais para o banco de dados (%1 caracteres; a coluna "
                                          "CAMINHOLOCAL guarda 200)")
                               .arg(caracteres);

    imp->SubirPasta(raiz);
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 2);
    ASSERT_EQ(Mensagens(longo).size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(Mensagens(longo)[0].endsWith(QStringLiteral("Arquivo ignorado ") + longo + motivo)) << Mensagens(longo)[0];
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(": 2 nota(s) registrada(s), 1 arquivo(s) ignorado(s).")))
        << mensagens.last();

    mensagens.clear();
    imp->ImportarXML(longo);
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 2);
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].endsWith(motivo)) << mensagens[0];
}

// A lost connection is no file's failure: the scan ends at once on one Portuguese line naming
// where it stopped, instead of blaming every file after it.
TEST_F(Importacao, ConexaoPerdidaEncerraAVarreduraNumaLinha)
{
    const QStringList arquivos = NotasNaPasta(0, 3);
    imp->SalvaServidor = nullptr;
    // The server drops this station after its first file.
    imp->AposGravar = [this](int n) {
        if (n != 1)
            return;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("administrador"));
            db.setDatabaseName(pasta.Arquivo(QStringLiteral("Dados/comercial.FDB")));
            db.setUserName(QStringLiteral("SYSDBA"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION")));
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("administrador"));
    };
    const QString b = UnicaLinhaDeInterrupcao(imp->ImportarLista(arquivos));
    EXPECT_TRUE(b.endsWith(QStringLiteral(" B Importação interrompida no arquivo ") + arquivos[1] +
                           QStringLiteral(": Erro do banco de dados ao inserir em XMLNFE: a conexão com o banco de "
                                          "dados foi perdida")))
        << b;
}

// A database failure that is no file's own (here a table the rows' trigger writes is missing)
// fails every file alike: the scan ends on one line saying why, without a line per file, and
// the files stay for the next scan; the rows committed before stay.
TEST_F(Importacao, FalhaDoBancoQueNaoEDoArquivoEncerraAVarreduraNumaLinha)
{
    for (int i = 0; i < 4; ++i)
        Escrever(raiz + QStringLiteral("/%1-nfe.xml").arg(i), NFeProc(Chave(i)));
    imp->SalvaServidor = nullptr;
    imp->MaximoPorTransacao = 1;
    // The first row goes in; every row after it writes to a table that is not there.
    dm->ExecutaComando(QStringLiteral(
        "create trigger XMLNFE_AUDITORIA for XMLNFE before insert as begin "
        "if (exists(select 1 from XMLNFE)) then execute statement 'insert into AUDITORIA_NFE (ID) values (1)'; end"));
    imp->SubirPasta(raiz);

    EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 1);
    EXPECT_TRUE(Mensagens(QStringLiteral("Arquivo ignorado")).isEmpty()) << mensagens.join('\n').toStdString();
    const QStringList b = Mensagens(QStringLiteral(" B "));
    ASSERT_EQ(b.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(b[0].contains(QStringLiteral(" B Importação interrompida no arquivo ") + raiz)) << b[0];
    EXPECT_TRUE(b[0].contains(QStringLiteral(": Erro do banco de dados ao inserir em XMLNFE: tabela desconhecida no "
                                             "banco de dados (AUDITORIA_NFE")))
        << b[0];
    ASSERT_EQ(mensagens.size(), 2) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(" Pasta monitorada ") + raiz +
                                          QStringLiteral(": importação interrompida; 1 nota(s) registrada(s), 0 "
                                                         "arquivo(s) ignorado(s), 3 arquivo(s) ficam para a próxima "
                                                         "varredura.")))
        << mensagens.last();

    // The table back, the next scan records the rest.
    dm->ExecutaComando(QStringLiteral("create table AUDITORIA_NFE (ID integer)"));
    mensagens.clear();
    imp->SubirPasta(raiz);
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 4);
    ASSERT_EQ(mensagens.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral(": 4 nota(s) registrada(s), 0 arquivo(s) ignorado(s).")))
        << mensagens[0];
}

// A FIFO, a socket and a link to an endless device named as invoices, in a monitored folder anyone may
// drop files into, neither hold the scan nor exhaust its memory: each is left out with its
// line, and the scan records the rest and ends.
TEST_F(Importacao, FIFOELinkParaDispositivoFicamDeForaComSuaLinha)
{
    Escrever(raiz + "/a-nfe.xml", NFeProc(Chave(1)));
    Escrever(raiz + "/sub/b-nfe.xml", NFeProc(Chave(2)));
    const QString fifo = raiz + "/fifo-nfe.xml";
    const QString zero = raiz + "/sub/zero-nfe.xml";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString soquete = raiz + "/soquete-nfe.xml";
    const testsupport::SoqueteUnix ligado(soquete);
    ASSERT_TRUE(ligado.Ligado());
    {
        const testsupport::Vigia vigia("a varredura da pasta monitorada");
        imp->SubirPasta(raiz);
    }
    EXPECT_EQ(Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE")).size(), 2);
    for (const auto& [arquivo, tipo] :
         {std::pair{fifo, "um FIFO"}, std::pair{zero, "um dispositivo"}, std::pair{soquete, "um soquete"}}) {
        const QStringList linhas = Mensagens(arquivo);
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n').toStdString();
        EXPECT_TRUE(linhas[0].endsWith(QStringLiteral(" Arquivo ignorado ") + arquivo +
                                       QStringLiteral(": não é um arquivo comum, é ") + QString::fromUtf8(tipo)))
            << linhas[0];
    }
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(": 2 nota(s) registrada(s), 3 arquivo(s) ignorado(s).")))
        << mensagens.last();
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
    // Its line counts only what stayed.
    ASSERT_FALSE(mensagens.isEmpty());
    EXPECT_TRUE(mensagens.last().contains(QStringLiteral(": importação interrompida; %1 nota(s) registrada(s)").arg(gravadas)))
        << mensagens.last();
    EXPECT_EQ(parcial[0][2].toLongLong(), qint64(gravadas) * QString::fromUtf8(NFeProc(Chave(0))).size());

    // The next scan records the rest, each key once.
    imp->AposGravar = nullptr;
    mensagens.clear();
    imp->SubirPasta(raiz);
    const auto total = Linhas(*dm, QStringLiteral("select count(*), count(distinct CHNFE) from XMLNFE"));
    EXPECT_EQ(total[0][0].toInt(), 1199);
    EXPECT_EQ(total[0][1].toInt(), 1199);
    EXPECT_EQ(Mensagens(QStringLiteral("XML inválido")).size() + Mensagens(QStringLiteral("não é uma NF-e")).size() +
                  Mensagens(QStringLiteral("XML mal formado")).size(),
              1);
    EXPECT_TRUE(mensagens.last().endsWith(QStringLiteral(": 1199 nota(s) registrada(s), 1 arquivo(s) ignorado(s).")))
        << mensagens.last();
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
    EXPECT_EQ(Mensagens(raiz + QStringLiteral("/editada-nfe.xml: assinatura inválida")).size(), 1)
        << mensagens.join('\n').toStdString();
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
    EXPECT_EQ(Mensagens(raiz + "/duas-nfe.xml: contém 2 notas").size(), 1)
        << mensagens.join('\n').toStdString();
}

// Who signed: the configured certificate, or one of a chain in the CA folder valid at the
// emission; always of the emitter's CNPJ root.
TEST_F(Importacao, AssinanteReconhecidoPelaEmpresaOuPelaCadeiaNaEmissao)
{
    namespace icp = testsupport::icp;
    Configurar(icp::Empresa());
    // Valid from 800 to 400 days ago: an earlier certificate of the company.
    const testsupport::TestCert anterior = icp::DaRaizDeTeste(icp::kCNPJ, -800, -400);
    ImportarCasos({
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
        {"outra-ac", icp::EmpresaDeOutraAC(),
         "assinada por certificado não reconhecido (a cadeia ICP-Brasil da autoridade \"Outra Autoridade\" não está em "},
    });
    // It says where the authority goes and what to do.
    EXPECT_TRUE(Mensagens(QStringLiteral("outra-ac-nfe.xml"))
                    .value(0)
                    .endsWith(QDir::toNativeSeparators(pastaAC) +
                              QStringLiteral(": copie o certificado dessa autoridade para essa pasta)")))
        << mensagens.join('\n').toStdString();
}

// Points OpenSSL's default CA store (the system's) at a file and a folder for the life of the object.
class LojaDoSistema {
public:
    LojaDoSistema(const QString& AArquivo, const QString& APasta)
    {
        Trocar("SSL_CERT_FILE", AArquivo);
        Trocar("SSL_CERT_DIR", APasta);
    }
    ~LojaDoSistema()
    {
        for (const auto& [nome, valor] : FAnteriores)
            if (valor)
                qputenv(nome, *valor);
            else
                qunsetenv(nome);
    }
    // Whether that store vouches for the certificate, as any program of the system would see it.
    static bool Abona(const testsupport::TestCert& ACert)
    {
        X509_STORE* loja = X509_STORE_new();
        X509_STORE_set_default_paths(loja);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, loja, ACert.Cert(), nullptr);
        const bool ok = X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(loja);
        return ok;
    }

private:
    void Trocar(const char* nome, const QString& valor)
    {
        FAnteriores.emplace_back(nome, qEnvironmentVariableIsSet(nome) ? std::optional(qgetenv(nome)) : std::nullopt);
        qputenv(nome, valor.toLocal8Bit());
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FAnteriores;
};

// A web server's certificate naming "<CNPJ>.example.com", from an authority of the system's
// store, vouches for no invoice: that store holds web authorities, which issue no ICP-Brasil
// identity, a server's key signs no documents, and digits in a name are no identity.
TEST_F(Importacao, CertificadoDeServidorWebNaoRepresentaAEmpresa)
{
    namespace icp = testsupport::icp;
    using testsupport::CertRequest;
    Configurar(icp::Empresa());
    const testsupport::TestPki& pki = testsupport::TestPki::Shared();

    CertRequest pedidoRaiz;
    pedidoRaiz.subject = {{"C", QStringLiteral("US")}, {"O", QStringLiteral("Web Trust de Teste")},
                          {"CN", QStringLiteral("Autoridade Web de Teste")}};
    pedidoRaiz.isCa = true;
    pedidoRaiz.selfSigned = true;
    pedidoRaiz.notAfterDays = 3650;
    const testsupport::TestCert raizWeb = pki.Issue(pedidoRaiz);
    const QString sistema = pasta.Arquivo(QStringLiteral("LojaDoSistema"));
    QDir().mkpath(sistema);
    LojaDoSistema loja(testsupport::TestPki::WriteFile(sistema, QStringLiteral("ca-certificates.crt"), raizWeb.CertPem()),
                       sistema);

    const QString dominio = icp::kCNPJ + QStringLiteral(".example.com");
    CertRequest servidor;
    servidor.subject = {{"CN", dominio}};
    servidor.altNames = {QStringLiteral("DNS:") + dominio};
    servidor.serverAuth = true;
    const testsupport::TestCert web = pki.Issue(servidor, &raizWeb);
    ASSERT_TRUE(LojaDoSistema::Abona(web)) << "the system's store of the test must vouch for the server";
    CertRequest cliente = servidor;
    cliente.clientAuth = true;

    // The company's digits everywhere but in an ICP-Brasil other-name, under the ICP root.
    CertRequest soNomes = icp::PedidoEmpresa();
    soNomes.subject.insert(2, {"serialNumber", icp::kCNPJ});
    soNomes.altNames = {QStringLiteral("email:") + icp::kCNPJ + QStringLiteral("@example.com"),
                        QStringLiteral("DNS:") + dominio};

    ImportarCasos({
        {"servidor-web", web,
         "assinada por certificado impróprio para assinar (o uso estendido da chave não inclui autenticação de "
         "cliente nem proteção de e-mail)",
         0},
        {"cliente-web", pki.Issue(cliente, &raizWeb),
         "assinada por certificado não reconhecido (a cadeia ICP-Brasil da autoridade \"Autoridade Web de Teste\" "
         "não está em ",
         0},
        {"cnpj-so-nos-nomes", icp::DaRaizDeTeste(soNomes),
         "assinada por certificado de outro CNPJ (sem CNPJ nem CPF ICP-Brasil; emitente 11222333000181)", 0},
        {"e-cnpj", icp::DaRaizDeTeste(icp::PedidoEmpresa()), "", 0},
    });
}

// Only a certificate meant to sign does: no authority's, and none whose key usage or extended
// key usage, when stated, leaves out signing documents.
TEST_F(Importacao, SoCertificadoProprioParaAssinarAssina)
{
    namespace icp = testsupport::icp;
    using testsupport::CertRequest;
    Configurar(icp::Empresa());
    const auto com = [](const std::function<void(CertRequest&)>& AMudar) {
        CertRequest r = icp::PedidoEmpresa();
        AMudar(r);
        return icp::DaRaizDeTeste(r);
    };
    const char* const kUsoDaChave =
        "assinada por certificado impróprio para assinar (o uso da chave não inclui assinatura digital nem não repúdio)";
    const char* const kFinalidade = "assinada por certificado impróprio para assinar (o uso estendido da chave não "
                                    "inclui autenticação de cliente nem proteção de e-mail)";
    const char* const kAssinaCertificados =
        "assinada por certificado impróprio para assinar (o uso da chave inclui assinar certificados)";
    ImportarCasos({
        {"cliente-com-assinatura-digital", com([](CertRequest&) {}), "", 0},
        {"so-nao-repudio", com([](CertRequest& r) { r.keyUsage = "critical,nonRepudiation"; }), "", 0},
        {"sem-uso-da-chave", com([](CertRequest& r) { r.keyUsage = "none"; }), "", 0},
        {"so-cifragem", com([](CertRequest& r) { r.keyUsage = "critical,keyEncipherment,dataEncipherment"; }),
         kUsoDaChave, 0},
        {"so-acordo-de-chaves", com([](CertRequest& r) { r.keyUsage = "critical,keyAgreement"; }), kUsoDaChave, 0},
        {"autoridade",
         com([](CertRequest& r) {
             r.isCa = true;
             r.keyUsage = "critical,digitalSignature,nonRepudiation,keyCertSign";
         }),
         "assinada por certificado impróprio para assinar (é de autoridade certificadora)", 0},
        {"so-servidor",
         com([](CertRequest& r) {
             r.clientAuth = false;
             r.serverAuth = true;
         }),
         kFinalidade, 0},
        {"so-assinatura-de-codigo",
         com([](CertRequest& r) {
             r.clientAuth = false;
             r.purposes = {QStringLiteral("codeSigning")};
         }),
         kFinalidade, 0},
        {"email",
         com([](CertRequest& r) {
             r.clientAuth = false;
             r.purposes = {QStringLiteral("emailProtection")};
         }),
         "", 0},
        {"qualquer-finalidade",
         com([](CertRequest& r) {
             r.clientAuth = false;
             r.purposes = {QStringLiteral("anyExtendedKeyUsage")};
         }),
         "", 0},
        {"sem-finalidade", com([](CertRequest& r) { r.clientAuth = false; }), "", 0},
        {"cliente-e-servidor", com([](CertRequest& r) { r.serverAuth = true; }), "", 0},
        // One that can sign certificates could vouch for one of its own making.
        {"assina-certificados-sem-ser-ac",
         com([](CertRequest& r) { r.keyUsage = "critical,digitalSignature,nonRepudiation,keyCertSign"; }),
         kAssinaCertificados, 0},
        {"assina-certificados-sem-basicconstraints",
         com([](CertRequest& r) {
             r.basicConstraints = false;
             r.keyUsage = "critical,digitalSignature,keyCertSign";
         }),
         kAssinaCertificados, 0},
        {"sem-basicconstraints", com([](CertRequest& r) { r.basicConstraints = false; }), "", 0},
        // Weak: anyone can make what it signs.
        {"rsa-de-512-bits", com([](CertRequest& r) { r.rsaBits = 512; }),
         "assinada por certificado de chave fraca (RSA de 512 bits; o mínimo é RSA de 1024 bits)", 0},
        {"rsa-de-1024-bits", com([](CertRequest& r) { r.rsaBits = 1024; }), "", 0},
        {"assinado-com-md5", com([](CertRequest& r) { r.signDigest = "md5"; }),
         "assinada por certificado assinado com algoritmo fraco (md5WithRSAEncryption)", 0},
        // OpenSSL 3 gives SHA-1 less than level 1's 80 bits too.
        {"assinado-com-sha1", com([](CertRequest& r) { r.signDigest = "sha1"; }),
         "assinada por certificado assinado com algoritmo fraco (sha1WithRSAEncryption)", 0},
    });
}

// A person emits by CPF and signs with an e-CPF: the configured one, or one of the chain,
// of that very CPF (all 11 digits).
TEST_F(Importacao, EmitentePorCPFAssinadoPorSeuECPF)
{
    namespace icp = testsupport::icp;
    Configurar(icp::Pessoa());
    const QByteArray cpf = icp::kCPF.toLatin1();
    ImportarCasos({
        {"e-cpf-configurado", icp::Pessoa(), "", 0, cpf},
        {"e-cpf-da-cadeia", icp::DaRaizDeTeste(icp::PedidoPessoa()), "", 0, cpf},
        {"outro-cpf", icp::DaRaizDeTeste(icp::PedidoPessoa(QStringLiteral("52998224725"))),
         "assinada por certificado de outro CPF (52998224725; emitente 12345678909)", 0, cpf},
        {"e-cnpj", icp::DaRaizDeTeste(icp::PedidoEmpresa()),
         "assinada por certificado de outro CPF (CNPJ 11222333000181; emitente 12345678909)", 0, cpf},
    });
    const auto linhas = Linhas(*dm, QStringLiteral("select distinct CNPJCPF, NFE from XMLNFE"));
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_EQ(linhas[0][0].toString(), icp::kCPF);
    EXPECT_EQ(linhas[0][1].toString(), QStringLiteral("L"));
}

// The moment checked is the instant dhEmi names with its UTC offset; without one it is the
// machine's local time, São Paulo's summer time included. A form the layout does not admit
// is refused by name, whoever signed.
TEST_F(Importacao, EmissaoNoInstanteQueODhEmiNomeiaComSeuFuso)
{
    namespace icp = testsupport::icp;
    FusoDaMaquina saoPaulo("America/Sao_Paulo");
    ASSERT_EQ(QDateTime(QDate(2019, 1, 14), QTime(23, 30)).offsetFromUtc(), -2 * 3600) << "São Paulo's summer time";
    Configurar(icp::Empresa());
    // Ends at 23:00 of the 14th at -03:00: midnight of the 15th in São Paulo's summer time.
    const testsupport::TestCert ate2h = ValidoEntre("20180101000000Z", "20190115020000Z");
    const testsupport::TestCert ate20h = ValidoEntre("20180101000000Z", "20190114200000Z");
    const char* const kFora = "assinada por certificado fora da validade na emissão";
    const auto forma = [](const QByteArray& AData) {
        return QByteArray("com <dhEmi> em forma que o leiaute não admite: \"") + AData + '"';
    };
    const QByteArray emZ = forma("2019-01-14T20:00:00Z");
    const QByteArray meiaHora = forma("2019-01-14T20:00:00-03:30");
    const QByteArray treze = forma("2019-01-14T20:00:00+13:00");
    const QByteArray hojeEmZ = Emissao(0).left(19) + "Z";
    const QByteArray configuradoEmZ = forma(hojeEmZ);
    ImportarCasos({
        {"7h30-depois-do-fim-a-menos-11", ate2h, kFora, 0, kCNPJ, "2019-01-14T22:30:00-11:00"},
        {"dentro-da-validade-a-mais-9", ate20h, "", 0, kCNPJ, "2019-01-14T23:30:00+09:00"},
        {"30min-depois-do-fim-no-horario-de-verao", ate2h, kFora, 0, kCNPJ, "2019-01-14T23:30:00-03:00"},
        {"sem-fuso-30min-antes-do-fim", ate2h, "", 0, kCNPJ, "2019-01-14T23:30:00"},
        {"sem-fuso-30min-depois-do-fim", ate2h, kFora, 0, kCNPJ, "2019-01-15T00:30:00"},
        {"fuso-no-limite-do-leiaute", ate20h, "", 0, kCNPJ, "2019-01-15T07:00:00+12:00"},
        {"terminada-em-z", ate2h, emZ.constData(), 0, kCNPJ, "2019-01-14T20:00:00Z"},
        {"fuso-de-meia-hora", ate2h, meiaHora.constData(), 0, kCNPJ, "2019-01-14T20:00:00-03:30"},
        {"fuso-fora-do-leiaute", ate2h, treze.constData(), 0, kCNPJ, "2019-01-14T20:00:00+13:00"},
        {"configurado-terminada-em-z", icp::Empresa(), configuradoEmZ.constData(), 0, kCNPJ, hojeEmZ},
    });
}

// A date the chain check cannot compare (past the year 9999 in UTC) refuses that invoice,
// naming the field; the certificate stays trusted for the next ordinary one.
TEST_F(Importacao, DataQueACadeiaNaoConfereRecusaSoAquelaNota)
{
    namespace icp = testsupport::icp;
    FusoDaMaquina saoPaulo("America/Sao_Paulo");
    Configurar(icp::Empresa());
    const testsupport::TestCert assinante = icp::DaRaizDeTeste(icp::PedidoEmpresa());
    const auto escrever = [&](const char* ANome, int AChave, const QByteArray& ADhEmi) {
        Escrever(raiz + "/" + ANome + "-nfe.xml",
                 testsupport::sefaz::AssinarNota(NFeProcSemAssinatura(Chave(AChave), kCNPJ, "EMPRESA ÁGUA", ADhEmi),
                                                 assinante));
    };
    escrever("ano-9999", 1, "9999-12-31T23:00:00-03:00");
    padrao->SubirPasta(raiz);
    const QStringList recusa = Mensagens(QStringLiteral("ano-9999-nfe.xml"));
    ASSERT_EQ(recusa.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(recusa[0].contains(QStringLiteral(
        ": nota com <dhEmi> \"9999-12-31T23:00:00-03:00\", data em que a validade do certificado não pode ser conferida")))
        << recusa[0].toStdString();

    escrever("comum", 2, Emissao(0));
    padrao->SubirPasta(raiz);
    EXPECT_TRUE(Mensagens(QStringLiteral("comum-nfe.xml")).isEmpty()) << mensagens.join('\n').toStdString();
    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE from XMLNFE"));
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(2)));
}

// A genuine file whose KeyInfo lists the issuing authority before the signer is the
// signer's; every refusal, whatever the library's reason or the file's name, is one line.
TEST_F(Importacao, AutoridadeAntesDoAssinanteERecusasNumaLinha)
{
    const QByteArray daAutoridade = Der(testsupport::TestPki::Shared().Ca()).toBase64();
    const QByteArray original = NFeProc(Chave(1));
    QByteArray comCadeia = original;
    comCadeia.replace("<X509Certificate>", "<X509Certificate>" + daAutoridade + "</X509Certificate><X509Certificate>");
    Escrever(raiz + "/com-cadeia-nfe.xml", comCadeia);
    QByteArray soAutoridade = NFeProc(Chave(2));
    const qsizetype inicio = soAutoridade.indexOf("<X509Certificate>") + 17;
    soAutoridade.replace(inicio, soAutoridade.indexOf("</X509Certificate>") - inicio, daAutoridade);
    Escrever(raiz + "/so-autoridade-nfe.xml", soAutoridade);
    Escrever(raiz + "/nome\nquebrado-nfe.xml", "isto não é XML");
    imp->SubirPasta(raiz);

    // The two refusals and the scan's count.
    EXPECT_EQ(mensagens.size(), 3) << mensagens.join('\n').toStdString();
    for (const QString& m : mensagens)
        EXPECT_FALSE(m.contains(u'\n') || m.contains(u'\r')) << m.toStdString();
    EXPECT_EQ(Mensagens(QStringLiteral("so-autoridade-nfe.xml")).size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_TRUE(Mensagens(QStringLiteral("so-autoridade-nfe.xml")).value(0).contains(QStringLiteral("SignatureValue não confere")))
        << mensagens.join('\n').toStdString();
    EXPECT_EQ(Mensagens(QStringLiteral("quebrado-nfe.xml")).size(), 1) << mensagens.join('\n').toStdString();

    const auto linhas = Linhas(*dm, QStringLiteral("select CHNFE, XML from XMLNFE"));
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n').toStdString();
    EXPECT_EQ(linhas[0][0].toString(), QString::fromLatin1(Chave(1)));
    EXPECT_EQ(linhas[0][1].toString().toUtf8(), comCadeia);
}

// The real e-CNPJ certificates that signed the sample invoices (whose texts were edited since,
// so their signatures no longer verify): fit to sign and known by their ICP-Brasil CNPJ when
// configured; otherwise the refusal names their real issuing authority.
TEST(ConfiancaAssinante, CertificadosReaisDeNotas)
{
    REQUIRE_FIXTURES();
    const struct {
        const char* arquivo;
        QString cnpj;
    } casos[] = {
        {"sped-nfe/nfe_layout4_com_prot.xml", QStringLiteral("06929383000163")},
        {"sped-nfe/nfce_com_qrcode.xml", QStringLiteral("58716523000119")},
        {"danfe/nfe_reforma_tributaria.xml", QStringLiteral("07933914000154")},
    };
    const QString pastaAC = QDir::temp().filePath(QStringLiteral("sem-cadeia-de-teste"));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        const QByteArray xml = testsupport::ReadFixture(QString::fromLatin1(c.arquivo));
        const qsizetype inicio = xml.indexOf("<X509Certificate>") + 17;
        const QByteArray der = QByteArray::fromBase64(xml.mid(inicio, xml.indexOf("</X509Certificate>") - inicio));
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
        ASSERT_TRUE(cert);
        const X509_NAME* emissor = X509_get_issuer_name(cert.get());
        char cn[256] = {};
        X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(emissor), NID_commonName, cn, sizeof cn);

        const QDateTime emissao = QDateTime::fromSecsSinceEpoch(0);  // the configured one is not dated
        const TResultadoConfianca configurado = ConferirAssinante(der, emissao, c.cnpj, der, pastaAC);
        EXPECT_TRUE(configurado.Confiavel()) << configurado.Motivo.toStdString();
        // A branch of the same company (same 8-digit root) too, another company not.
        EXPECT_TRUE(ConferirAssinante(der, emissao, c.cnpj.left(8) + QStringLiteral("000999"), der, pastaAC).Confiavel());
        EXPECT_EQ(ConferirAssinante(der, emissao, QStringLiteral("11222333000181"), der, pastaAC).Resultado,
                  TConfiancaAssinante::OutroCNPJ);

        const TResultadoConfianca semCadeia =
            ConferirAssinante(der, QDateTime::currentDateTime(), c.cnpj, QByteArray(), pastaAC);
        EXPECT_EQ(semCadeia.Resultado, TConfiancaAssinante::SemCadeia) << semCadeia.Motivo.toStdString();
        EXPECT_TRUE(semCadeia.Motivo.contains(QStringLiteral("da autoridade \"%1\" não está em ").arg(QString::fromUtf8(cn))))
            << semCadeia.Motivo.toStdString();
    }
}

// The CA folder is read again when any of its files changes, even a CA rewritten in place
// with its size and time kept (the folder's own time does not move then); what a CA vouched
// for goes with it.
TEST(ConfiancaAssinante, PastaACLidaDeNovoQuandoQualquerArquivoMuda)
{
    namespace icp = testsupport::icp;
    TPastaPrograma pasta;
    const QString pastaAC = pasta.Arquivo(QStringLiteral("CertificadosAC"));
    QDir().mkpath(pastaAC);
    const QString arquivo = QDir(pastaAC).filePath(QStringLiteral("raiz.pem"));
    QByteArray raiz = icp::RaizDeTeste().CertPem();
    testsupport::CertRequest pedidoOutra;
    pedidoOutra.subject = {{"CN", QStringLiteral("AC Raiz de Outro")}};
    pedidoOutra.isCa = true;
    pedidoOutra.selfSigned = true;
    QByteArray outra = testsupport::TestPki::Shared().Issue(pedidoOutra).CertPem();
    // Blank lines after a PEM block are read past: both files get one size.
    const qsizetype tamanho = std::max(raiz.size(), outra.size());
    raiz.append(tamanho - raiz.size(), '\n');
    outra.append(tamanho - outra.size(), '\n');
    const QDateTime hora = QDateTime::currentDateTime().addSecs(-3600);
    const QByteArray der = Der(icp::DaRaizDeTeste(icp::PedidoEmpresa()));
    const auto confere = [&] {
        return ConferirAssinante(der, QDateTime::currentDateTime(), icp::kCNPJ, QByteArray(), pastaAC);
    };
    const auto gravar = [&](const QString& AArquivo, const QByteArray& ABytes, const QDateTime& AHora) {
        QFile f(AArquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(ABytes), ABytes.size());
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(AHora, QFileDevice::FileModificationTime));
    };
    gravar(arquivo, raiz, hora);
    ASSERT_TRUE(confere().Confiavel()) << confere().Motivo.toStdString();

    const struct {
        const char* caso;
        std::function<void()> mudar;
        bool confiavel;
    } casos[] = {
        {"outra AC no lugar, mesmo tamanho e hora", [&] { gravar(arquivo, outra, hora); }, false},
        {"a raiz de volta, mesmo tamanho e hora", [&] { gravar(arquivo, raiz, hora); }, true},
        {"arquivo esvaziado, mesma hora", [&] { gravar(arquivo, QByteArray(), hora); }, false},
        {"a raiz noutro arquivo", [&] { gravar(QDir(pastaAC).filePath(QStringLiteral("nova.crt")), raiz, hora); }, true},
        {"esse renomeado para fora da pasta",
         [&] { QFile::rename(QDir(pastaAC).filePath(QStringLiteral("nova.crt")), pasta.Arquivo(QStringLiteral("nova.crt"))); },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QByteArray marca = MarcaDaPastaAC(pastaAC);
        c.mudar();
        EXPECT_NE(MarcaDaPastaAC(pastaAC), marca);
        // The folder is looked at again a moment later: a scan asks for every file.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const TResultadoConfianca r = confere();
        EXPECT_EQ(r.Confiavel(), c.confiavel) << r.Motivo.toStdString();
        if (!c.confiavel) {
            EXPECT_EQ(r.Resultado, TConfiancaAssinante::SemCadeia) << r.Motivo.toStdString();
        }
    }
}

// The configured certificate is known by its ICP-Brasil other-name too, taken as it stands: a
// value with a blank or a line break names nobody, and then the subject does not speak for it.
TEST(ConfiancaAssinante, OtherNameDoConfiguradoComoEsta)
{
    namespace icp = testsupport::icp;
    for (const QByteArray& valor : {QByteArray(" ") + icp::kCNPJ.toLatin1(), icp::kCNPJ.toLatin1() + '\n'}) {
        SCOPED_TRACE(valor.toStdString());
        testsupport::CertRequest r = icp::PedidoEmpresa();
        r.altNames.clear();
        r.rawOtherNames = {{"2.16.76.1.3.3", valor}};
        const QByteArray der = Der(testsupport::TestPki::Shared().Issue(r));
        const TResultadoConfianca c =
            ConferirAssinante(der, QDateTime::currentDateTime(), icp::kCNPJ, der, QDir::tempPath());
        EXPECT_EQ(c.Resultado, TConfiancaAssinante::OutroCNPJ) << c.Motivo.toStdString();
        EXPECT_TRUE(c.Motivo.contains(QStringLiteral("sem CNPJ nem CPF ICP-Brasil"))) << c.Motivo.toStdString();
    }
}

}  // namespace
