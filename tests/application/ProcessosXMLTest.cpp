// The program's download against the tax-authority simulator over HTTPS with the company's
// certificate, on a fresh embedded database: rows, files, the stored last NSU, the immediate
// confirmation of summaries, the list refresh (rename, text, upload, PDF) and the timer's cycle.

#include "AmbienteEnvio.h"
#include "AmbienteSefaz.h"

#include "Encerramento.h"
#include "EsperaSefaz.h"
#include "ImportacaoMonitorada.h"
#include "Manifestacao.h"
#include "ProcessosXML.h"
#include "dXML.h"

#include "FalhaGravacao.h"
#include "IcpPki.h"
#include "KerboUtilArquivo.h"
#include "KerboDFeSSL.h"
#include "LoteDistribuido.h"
#include "SefazSimulator.h"
#include "Vigia.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/x509.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace aplicativo_teste;

namespace {

// The answer with the document of that NSU made unreadable (not gzip).
QString Corromper(QString resposta, const QString& nsu)
{
    const QRegularExpression doc(QStringLiteral("(<docZip NSU=\"0*%1\"[^>]*>)[^<]*").arg(nsu));
    return resposta.replace(doc, QStringLiteral("\\1bm9vIGd6aXA="));
}

// An invoice of the key of that number signed by a stranger, its value changed: it verifies on
// its own and is not the authority's.
DocDistribuido NotaDeEstranho(const QString& nsu, int nNF)
{
    DocDistribuido d = NotaCompleta(nsu, nNF);
    d.xml.replace("<vNF>", "<vNF>9");
    d.xml = AssinarNota(d.xml, icp::Autoassinado());
    return d;
}

// The same document under another NSU.
DocDistribuido ComNSU(DocDistribuido d, const char* nsu)
{
    d.nsu = QString::fromLatin1(nsu);
    return d;
}

// The line of a link in a loop set aside from a document's path into Recusados: to itself, or
// (AOutro) to another link that leads back.
QString LinhaDoLacoSeparado(const QString& ANSU, const QString& AChave, const QString& ACaminho, const QString& AOutro,
                            const QString& ASeparado)
{
    const QString caminho = QDir::toNativeSeparators(ACaminho);
    const QString laco =
        AOutro.isEmpty()
            ? QStringLiteral("é um link simbólico em laço (leva a si mesmo) e não leva a nenhum arquivo")
            : QStringLiteral("é um link simbólico em laço (leva a %1, e os links seguintes voltam a um link já "
                             "percorrido) e não leva a nenhum arquivo")
                  .arg(QDir::toNativeSeparators(AOutro));
    return QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: o arquivo %3 %4, e dá lugar ao documento que a "
                          "SEFAZ enviou; o arquivo %3 foi movido para %5 (link simbólico para %6, que estava em laço)")
        .arg(ANSU, AChave, caminho, laco, QDir::toNativeSeparators(ASeparado),
             AOutro.isEmpty() ? caminho : QDir::toNativeSeparators(AOutro));
}

class Processos : public AmbienteSefaz {
protected:
    void SetUp() override
    {
        IniciarComLote();
        if (IsSkipped() || HasFatalFailure())
            return;
        NovaConfiguracao(0);
        p = std::make_unique<TProcessosXML>(*dm);
        p->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        p->SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) {
            envios << nota.Origem();
            rotulos << rotulo;
            return !falharEnvio;
        };
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    }

    void TearDown() override
    {
        p.reset();
        AmbienteSefaz::TearDown();
    }

    // A settings row of the store with the company's certificate.
    void NovaConfiguracao(int loja, qint64 ultNSU = 0)
    {
        const int atual = dm->varcodigolojaatual;
        dm->varcodigolojaatual = loja;
        GravarConfiguracao(QStringLiteral("00"), {{"ULTNSU", ultNSU}});
        dm->varcodigolojaatual = atual;
        dm->TBConfXML.Close();
        dm->TBConfXML.Open();
    }

    qint64 UltNSU(int loja = 0)
    {
        return Valor(QStringLiteral("select ULTNSU from xmlcfg where coalesce(codloja,0)=%1").arg(loja)).toLongLong();
    }
    int Linhas() { return Valor(QStringLiteral("select count(*) from xmlnfe")).toInt(); }
    // The invoices of these numbers downloaded and filed, then their rows waiting again.
    void BaixadasEsperandoDeNovo(std::initializer_list<int> numeros)
    {
        QList<DocDistribuido> docs;
        for (int n : numeros)
            docs << NotaCompleta(QStringLiteral("0000000000070%1").arg(n), n);
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
        p->ConsultarSEFAZ();
        ASSERT_EQ(Valor("select count(*) from xmlnfe where NFE = 'T'").toInt(), int(numeros.size()))
            << mensagens.join('\n');
        dm->ExecutaComando("update xmlnfe set NFE = 'F'");
    }
    // As before any download: no rows, nothing filed, recorded or set aside.
    void SemDownloads()
    {
        dm->ExecutaComando("delete from xmlnfe");
        dm->ExecutaComando("delete from NOTAARQUIVADA");
        for (const char* pasta : {"201809", "201810", "Recusados"})
            QDir(Download(QString::fromLatin1(pasta))).removeRecursively();
        mensagens.clear();
    }
    qint64 NSUDoPedido(int i) { return sim->Pedidos(Servico::Distribuicao)[i].Campo("ultNSU").toLongLong(); }
    int Consultas() { return int(sim->Pedidos(Servico::Distribuicao).size()); }
    // The hour the service imposes after a 137 or a 656 has gone by.
    void PassarEspera() { dm->ExecutaComando("update xmlcfg set PROXIMACONSULTA = dateadd(-1 minute to current_timestamp)"); }

    std::unique_ptr<TProcessosXML> p;
    QStringList mensagens, envios, rotulos;

    // Whether the tmpfs folder AOutroDisco lies on another disk than the downloads.
    bool EmOutroDisco(const QTemporaryDir& AOutroDisco) const
    {
        struct stat aqui {}, la {};
        return AOutroDisco.isValid() &&
               ::stat(QFile::encodeName(Download(QString())).constData(), &aqui) == 0 &&
               ::stat(QFile::encodeName(AOutroDisco.path()).constData(), &la) == 0 && aqui.st_dev != la.st_dev;
    }
    bool falharEnvio = false;
};

}  // namespace

TEST_F(Processos, Resposta137GuardaONSUELojaZeroVemDoCertificado)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000006811"))));
    p->ConsultarSEFAZ();

    EXPECT_EQ(UltNSU(), 6811);
    // The same line says from when the service may be asked again (the wait of 65 minutes).
    const QDateTime proxima = Valor("select PROXIMACONSULTA from xmlcfg").toDateTime();
    const qint64 espera = QDateTime::currentDateTime().secsTo(proxima);
    EXPECT_TRUE(espera > 64 * 60 && espera <= 65 * 60) << espera;
    EXPECT_TRUE(mensagens.filter(QStringLiteral("Nenhuma XML de NFe consultada! - próxima consulta a partir de ") +
                                 TEsperaSefaz::Quando(proxima))
                    .size() == 1)
        << mensagens.join('\n').toStdString();
    EXPECT_EQ(Valor("select RAZAOSOCIAL from confsistema where codloja=0").toString(), icp::kRazaoSocial);
    EXPECT_EQ(Valor("select CNPJ from confsistema where codloja=0").toString(), icp::kCNPJ);
    EXPECT_EQ(Linhas(), 0);

    // The next run, an hour later, continues from the stored NSU; the first went without one.
    PassarEspera();
    p->ConsultarSEFAZ();
    const auto pedidos = sim->Pedidos(Servico::Distribuicao);
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(NSUDoPedido(0), 0);
    EXPECT_EQ(NSUDoPedido(1), 6811);
    EXPECT_EQ(pedidos[1].Campo("CNPJ"), icp::kCNPJ);
    EXPECT_TRUE(pedidos[1].http.clientCertSubject.contains(icp::kRazaoSocial));
}

TEST_F(Processos, RespostaSoap11OuComCabecalhosDesconhecidosELida)
{
    const QString msg = RetDistDFeInt137(QStringLiteral("000000000000042"));
    const QString corpo = QStringLiteral(
                              "<nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                              "NFeDistribuicaoDFe\"><nfeDistDFeInteresseResult>%1</nfeDistDFeInteresseResult>"
                              "</nfeDistDFeInteresseResponse>")
                              .arg(msg);
    const QString cabecalho = QStringLiteral(
        "<Header><trace:Rastreio xmlns:trace=\"urn:rastreio\" mustUnderstand=\"0\">abc-123</trace:Rastreio></Header>");
    struct Caso {
        const char* nome;
        QString envelope;
        QByteArray tipo;
    } casos[] = {
        {"SOAP 1.2 com cabeçalho",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">") +
             QString(cabecalho).replace("<Header>", "<soap:Header>").replace("</Header>", "</soap:Header>") +
             QStringLiteral("<soap:Body>%1</soap:Body></soap:Envelope>").arg(corpo),
         "application/soap+xml; charset=utf-8"},
        {"SOAP 1.1 com cabeçalho",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">") +
             QString(cabecalho).replace("<Header>", "<s:Header>").replace("</Header>", "</s:Header>") +
             QStringLiteral("<s:Body>%1</s:Body></s:Envelope>").arg(corpo),
         "text/xml; charset=utf-8"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        mensagens.clear();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        PassarEspera();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Http(200, c.envelope.toUtf8(), c.tipo));
        p->ConsultarSEFAZ();
        EXPECT_EQ(UltNSU(), 42) << mensagens.join('\n');
        EXPECT_EQ(mensagens.filter(QStringLiteral("Nenhuma XML de NFe consultada!")).size(), 1) << mensagens.join('\n');
        sim->LimparRoteiros();
    }
}

TEST_F(Processos, Lote138GravaLinhasArquivosNSUManifestaEAtualizaALista)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    p->ManifestarAutomatico = true;
    p->ConsultarSEFAZ();
    ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1) << mensagens.join('\n');

    // One row per invoice document (three summaries, two full invoices), none for events.
    EXPECT_EQ(Linhas(), 5) << mensagens.join('\n');
    EXPECT_EQ(UltNSU(), 6902);
    EXPECT_EQ(Campo("35170307705364000116550010000158771254375877", "XNUMERONFE"), "000015877");
    EXPECT_EQ(Campo("35170307705364000116550010000158771254375877", "XSERIE"), "1");
    EXPECT_EQ(Campo("35170307705364000116550010000158771254375877", "NSU"), "6762");
    EXPECT_EQ(Campo("35170307705364000116550010000158771254375877", "XNOME"),
              "COGERAL COMERCIO E LAMINACAO DE ACOS EM GERAL LTDA");
    EXPECT_EQ(Campo("35170307705364000116550010000158771254375877", "NFE"), "F");
    EXPECT_TRUE(QFileInfo::exists(Download("201703/Down/35170307705364000116550010000158771254375877-resNFe.xml")));

    // Each summary confirmed at once with its row's number as batch, and marked; then the full
    // invoice addressed to the company (not the one carried for another).
    const auto eventos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(eventos.size(), 4) << mensagens.join('\n');
    EXPECT_EQ(eventos[3].Campo("chNFe"), kChavePropria);
    EXPECT_EQ(eventos[0].Campo("chNFe"), "35170307705364000116550010000158771254375877");
    EXPECT_EQ(eventos[0].Campo("tpEvento"), "210200");
    EXPECT_EQ(eventos[0].Campo("idLote").toLongLong(),
              Campo("35170307705364000116550010000158771254375877", "ID").toLongLong());
    EXPECT_EQ(Valor("select count(*) from xmlnfe where MANIFESTADA = 1").toInt(), 4);

    // The refresh filed the two full invoices: the one addressed elsewhere renamed.
    const QString transp = Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml");
    const QString propria = Download("201809/Down/" + kChavePropria + "-nfe.xml");
    EXPECT_TRUE(QFileInfo::exists(transp));
    EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + kChaveTransp + "-nfe.xml")));
    EXPECT_TRUE(QFileInfo::exists(propria));
    for (const QString& chave : {kChaveTransp, kChavePropria}) {
        SCOPED_TRACE(chave.toStdString());
        EXPECT_EQ(Campo(chave, "NFE"), "T");
        EXPECT_EQ(Campo(chave, "DFE"), "T");
        EXPECT_EQ(Campo(chave, "ENVIADO"), "1");
        EXPECT_TRUE(QFileInfo::exists(PDF("201809/" + chave + "-nfe.pdf")));
    }
    EXPECT_EQ(Campo(kChaveTransp, "CAMINHOLOCAL"), transp);
    EXPECT_EQ(Campo(kChavePropria, "CAMINHOLOCAL"), propria);
    EXPECT_EQ(Campo(kChaveTransp, "XML"), QString::fromUtf8(Ler(transp)));
    EXPECT_EQ(envios, QStringList({transp, propria}));
    EXPECT_EQ(rotulos.value(0), icp::kRazaoSocial + "_" + icp::kCNPJ);
    // Summaries wait for their full invoice.
    EXPECT_EQ(Valor("select count(*) from xmlnfe where NFE = 'F'").toInt(), 3);

    // The same answer again: keys already stored add no row; no PDF is rewritten and
    // nothing is uploaded twice.
    const QDateTime pdfAntes = QFileInfo(PDF("201809/" + kChavePropria + "-nfe.pdf")).lastModified();
    p->ConsultarSEFAZ();
    EXPECT_EQ(Linhas(), 5);
    EXPECT_EQ(envios.size(), 2);
    EXPECT_EQ(QFileInfo(PDF("201809/" + kChavePropria + "-nfe.pdf")).lastModified(), pdfAntes);
    EXPECT_EQ(NSUDoPedido(1), 6902);

    // A summary's full invoice on disk later: the refresh stores the file's text over the
    // summary's (the text is written only when it differs).
    const QString resumo = QStringLiteral("35170307705364000116550010000158771254375877");
    const QString completa = Download("201703/Down/" + resumo + "-nfe.xml");
    // Until then the row names where its file will be.
    EXPECT_EQ(Campo(resumo, "CAMINHOLOCAL"), completa);
    // Another invoice under its name is refused: the row would get that invoice's text.
    ASSERT_TRUE(QFile::copy(propria, completa));
    mensagens.clear();
    p->AtualizarLista();
    EXPECT_EQ(Campo(resumo, "NFE"), "F");
    EXPECT_EQ(mensagens.filter(QStringLiteral("a nota do arquivo tem a chave ") + kChavePropria).size(), 1)
        << mensagens.join('\n');
    DocDistribuido sua = NotaCompleta(QStringLiteral("1"), 27);
    sua.xml.replace(ChaveNotaNumero(27).toLatin1(), resumo.toLatin1());
    const QByteArray assinada = AssinarNota(sua.xml);
    const auto escrever = [&] {
        QFile f(completa);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(assinada);
    };
    escrever();
    // Signed by the test company, it is not the invoice whose digest the summary gave.
    mensagens.clear();
    p->AtualizarLista();
    EXPECT_EQ(Campo(resumo, "NFE"), "F");
    EXPECT_EQ(mensagens.filter(QStringLiteral("não é a nota da linha")).size(), 1) << mensagens.join('\n');
    // With the summary of that very invoice, it is filed.
    const QRegularExpressionMatch digest =
        QRegularExpression(QStringLiteral("<DigestValue>([^<]+)</DigestValue>")).match(QString::fromLatin1(assinada));
    ASSERT_TRUE(digest.hasMatch());
    dm->ExecutaComando(QStringLiteral("update xmlnfe set DIGVAL = '%1' where chnfe = '%2'").arg(digest.captured(1), resumo));
    escrever();
    ASSERT_NE(Campo(resumo, "XML"), QString::fromUtf8(Ler(completa)));
    p->AtualizarLista();
    EXPECT_EQ(Campo(resumo, "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(resumo, "XML"), QString::fromUtf8(Ler(completa)));
}

// "Manifestar Automaticamente" on answers that carry a key's summary and its full invoice
// together: the event service failing (HTTP 500) ends the tick's confirmations at that key, and
// the ticks within the wait send none, whatever the state's status service says; past the wait
// the next tick sends the pending keys, that one last, once each. A key the authority refused is
// said once and left alone by the ticks after it, and still goes by hand.
TEST_F(Processos, ConfirmacaoQueFalhouEsperaOServicoERecusadaNaoVolta)
{
    const QString falhou = ChaveNotaNumero(31), recusada = ChaveNotaNumero(32);
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEventos.Relogio = [&] { return agora; };
    sim->LimparRoteiros();
    // Another server: it says nothing of the event service.
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    // The summary gives the digest of the full invoice that comes with it.
    const DocDistribuido completa = NotaCompleta(QStringLiteral("7002"), 31);
    DocDistribuido resumo = ResumoNota(31, 7001);
    const QRegularExpression digest(QStringLiteral("<DigestValue>([^<]+)</DigestValue>"));
    resumo.xml = QString::fromUtf8(resumo.xml)
                     .replace(QRegularExpression(QStringLiteral("<digVal>[^<]*</digVal>")),
                              QStringLiteral("<digVal>%1</digVal>")
                                  .arg(digest.match(QString::fromUtf8(completa.xml)).captured(1)))
                     .toUtf8();
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({resumo, completa, ResumoNota(32, 7003)})));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000007003"))));
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Erro500());
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([recusada](const Pedido& ped) {
                        return RetEnvEvento(ped, [recusada](const EventoPedido& e) { return e.chNFe == recusada ? 596 : 135; });
                    }));
    const auto enviadas = [this](const QString& chave) {
        int n = 0;
        for (const Pedido& ped : sim->Pedidos(Servico::RecepcaoEvento))
            n += ped.Campo("chNFe") == chave ? 1 : 0;
        return n;
    };
    const auto linhas = [this](const QString& chave) {
        return mensagens.filter(QStringLiteral("Manifestação não registrada para a chave ") + chave);
    };
    p->ManifestarAutomatico = true;

    p->AoDispararTimer();
    ASSERT_EQ(Consultas(), 1) << mensagens.join('\n');
    EXPECT_EQ(Campo(falhou, "NFE"), "T");  // its full invoice came with the summary
    EXPECT_EQ(enviadas(falhou), 1);
    EXPECT_EQ(enviadas(recusada), 0);
    EXPECT_NE(Campo(falhou, "MANIFESTADA"), "1");
    EXPECT_EQ(mensagens.filter(QStringLiteral("Manifestação interrompida: ")),
              QStringList{QStringLiteral("Manifestação interrompida: falha do serviço de eventos, sem resposta sobre a "
                                         "chave %1 (HTTP 500 (erro interno do servidor): Erro interno do servidor); as "
                                         "notas seguem pendentes - próxima tentativa automática a partir de %2")
                              .arg(falhou, TEsperaSefaz::Quando(agora.addSecs(TEsperaEnvio::kPrimeiraSegundos)))})
        << mensagens.join('\n');

    agora = agora.addSecs(60);
    p->AoDispararTimer();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
    EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());

    agora = agora.addSecs(TEsperaEnvio::kPrimeiraSegundos);
    p->AoDispararTimer();
    EXPECT_EQ(enviadas(falhou), 2);
    EXPECT_EQ(Campo(falhou, "MANIFESTADA"), "1");
    EXPECT_EQ(enviadas(recusada), 1);
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).last().Campo("chNFe"), falhou);
    EXPECT_EQ(linhas(recusada),
              QStringList{QStringLiteral("Manifestação não registrada para a chave %1: 596 - %2")
                              .arg(recusada, XMotivoEvento(596))})
        << mensagens.join('\n');
    EXPECT_EQ(Valor("select CSTAT from MANIFESTACAORECUSADA where CHNFE = '" + recusada + "'").toInt(), 596);
    p->AoDispararTimer();
    EXPECT_EQ(enviadas(falhou), 2);
    EXPECT_EQ(enviadas(recusada), 1);
    EXPECT_TRUE(linhas(falhou).isEmpty());
    EXPECT_EQ(linhas(recusada).size(), 1) << mensagens.join('\n');
    EXPECT_NE(Campo(recusada, "MANIFESTADA"), "1");

    TManifestacao manual(*dm);
    EXPECT_FALSE(manual.ManifestarChave(recusada, Campo(recusada, "ID").toLongLong()));
    EXPECT_EQ(enviadas(recusada), 2);
}

TEST_F(Processos, NaoBaixarNestaMaquinaNaoFazNada)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    p->NaoBaixarDFe = true;
    p->ConsultarSEFAZ();
    p->AtualizarLista();
    EXPECT_TRUE(sim->Pedidos().isEmpty());
    EXPECT_EQ(Linhas(), 0);
    EXPECT_EQ(UltNSU(), 0);
}

TEST_F(Processos, DocumentoIlegivelFicaGuardadoEODownloadSegueEQuedaNaoMudaNada)
{
    // A document that cannot be unpacked will not heal: it is kept as it came, said once, and
    // the download goes on past it.
    const QString lote = RetDistDFeInt138(LoteDistribuido());
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(Corromper(lote, QStringLiteral("6764"))));
    p->ConsultarSEFAZ();
    EXPECT_EQ(UltNSU(), 6902) << mensagens.join('\n');
    EXPECT_EQ(Linhas(), 4);
    const QStringList ilegivel = mensagens.filter(QStringLiteral("documento NSU 000000000006764 ilegível"));
    ASSERT_EQ(ilegivel.size(), 1) << mensagens.join('\n');
    const QString guardado = ilegivel[0].section(QStringLiteral("guardado em "), 1).section(QLatin1Char(';'), 0, 0);
    EXPECT_TRUE(QFileInfo::exists(guardado)) << guardado.toStdString();
    EXPECT_TRUE(Ler(guardado).contains("bm9vIGd6aXA=")) << "kept as received";
    EXPECT_TRUE(mensagens.contains(
        QStringLiteral("Consulta SEFAZ: 8 documento(s) recebido(s), 4 nota(s) nova(s), 1 ilegível(is)")))
        << mensagens.join('\n');

    // A dropped connection changes nothing.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Derrubar());
    mensagens.clear();
    p->ConsultarSEFAZ();
    EXPECT_EQ(UltNSU(), 6902);
    EXPECT_EQ(Linhas(), 4);
    EXPECT_FALSE(mensagens.filter(QStringLiteral("Consulta SEFAZ: ")).isEmpty()) << mensagens.join('\n');

    // The next run asks from the stored NSU.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000006902"))));
    p->ConsultarSEFAZ();
    const auto pedidos = sim->Pedidos(Servico::Distribuicao);
    EXPECT_EQ(NSUDoPedido(pedidos.size() - 1), 6902);
}

TEST_F(Processos, NotaCompletaSemAssinaturaValidaNaoViraLinha)
{
    // The company's own invoice with its value edited after signing (its summary came first),
    // and another without any signature: both are set aside in Recusados, named in one line
    // each, and get no row; the summary's row waits as it was.
    const QString chave = ChaveNotaNumero(31);
    DocDistribuido resumo = Distribuido(QStringLiteral("000000000006762_resNFe_v1.01.xml"), QStringLiteral("000000000007000"));
    QString texto = QString::fromUtf8(resumo.xml);
    texto.replace(QRegularExpression(QStringLiteral("<chNFe>[0-9]{44}</chNFe>")), "<chNFe>" + chave + "</chNFe>");
    // Emitted the day of the full invoice: its row names the file the full invoice arrives as.
    texto.replace(QRegularExpression(QStringLiteral("<dhEmi>[^<]*</dhEmi>")),
                  QStringLiteral("<dhEmi>2018-09-25T00:00:00-03:00</dhEmi>"));
    resumo.xml = texto.toUtf8();
    DocDistribuido editada = NotaCompleta(QStringLiteral("000000000007001"), 31);
    editada.xml.replace("<vNF>", "<vNF>7");
    DocDistribuido semAssinatura = NotaCompleta(QStringLiteral("000000000007002"), 32);
    const qsizetype inicio = semAssinatura.xml.indexOf("<Signature");
    semAssinatura.xml.remove(inicio, semAssinatura.xml.indexOf("</Signature>") + 12 - inicio);
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138(
                        {resumo, editada, semAssinatura, NotaCompleta(QStringLiteral("000000000007003"), 33)})));
    p->ConsultarSEFAZ();

    EXPECT_EQ(Linhas(), 2) << mensagens.join('\n');
    EXPECT_EQ(Campo(ChaveNotaNumero(33), "NFE"), "T");
    EXPECT_EQ(UltNSU(), 7003);
    EXPECT_TRUE(mensagens.contains(
        QStringLiteral("Consulta SEFAZ: 4 documento(s) recebido(s), 2 nota(s) nova(s), 2 recusado(s)")))
        << mensagens.join('\n');
    const QString naFila = Download("201809/Down/" + chave + "-nfe.xml");
    const QString recusada = Download("Recusados/" + chave + "-nfe.xml");
    for (const QString& k : {chave, ChaveNotaNumero(32)}) {
        SCOPED_TRACE(k.toStdString());
        const QStringList linhas = mensagens.filter(k);
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado ("))) << linhas[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + k + "-nfe.xml")));
        EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + k + "-nfe.xml")));
    }
    EXPECT_TRUE(mensagens.filter(chave)[0].contains(recusada)) << mensagens.filter(chave)[0].toStdString();
    EXPECT_TRUE(Ler(recusada).contains("<vNF>7"));
    EXPECT_EQ(Campo(chave, "NFE"), "F");
    const QString doResumo = Campo(chave, "XML");
    EXPECT_TRUE(doResumo.contains(QStringLiteral("<resNFe"))) << doResumo.toStdString();
    EXPECT_NEAR(Valor("select VNF from xmlnfe where chnfe='" + chave + "'").toDouble(), 3290.20, 0.001);
    EXPECT_EQ(Campo(chave, "CAMINHOLOCAL"), naFila);

    // Nothing of them is said again: not by the next consultation, its refresh or the timer's.
    mensagens.clear();
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000007003"))));
    p->ConsultarSEFAZ();
    p->AtualizarLista();
    p->AoDispararTimer();
    EXPECT_EQ(Consultas(), 2);
    EXPECT_TRUE(mensagens.filter(chave).isEmpty()) << mensagens.join('\n');
    EXPECT_TRUE(mensagens.filter(ChaveNotaNumero(32)).isEmpty()) << mensagens.join('\n');

    // Another invoice's file at the waiting row's path: the refresh sets it aside once too,
    // beside the earlier refused file of that name, which stays as it was.
    ASSERT_TRUE(QFile::copy(Download("201809/Down/" + ChaveNotaNumero(33) + "-nfe.xml"), naFila));
    p->AtualizarLista();
    p->AtualizarLista();
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusada (a nota do arquivo tem a chave ") + ChaveNotaNumero(33)))
        << linhas[0].toStdString();
    const QString segunda = Download("Recusados/" + chave + "-nfe-2.xml");
    EXPECT_TRUE(linhas[0].contains(segunda)) << linhas[0].toStdString();
    EXPECT_TRUE(Ler(segunda).contains(ChaveNotaNumero(33).toLatin1()));
    EXPECT_TRUE(Ler(recusada).contains("<vNF>7"));
    EXPECT_FALSE(QFileInfo::exists(naFila));
    EXPECT_EQ(Campo(chave, "NFE"), "F");
    EXPECT_EQ(Campo(chave, "XML"), doResumo);
}

// The company's own invoice from the distribution, its KeyInfo listing 8 more certificates
// beside the signer's (outside what is signed): set aside with the cause, no row.
TEST_F(Processos, NotaComCertificadosDemaisNoKeyInfoNaoViraLinha)
{
    DocDistribuido nota = NotaCompleta(QStringLiteral("000000000007001"), 31);
    ASSERT_TRUE(nota.xml.contains("<X509Data>"));
    nota.xml = icp::ComCertificadosAMais(nota.xml, 8);
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({nota})));
    p->ConsultarSEFAZ();

    const QString chave = ChaveNotaNumero(31);
    EXPECT_EQ(Linhas(), 0) << mensagens.join('\n');
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado ("))) << linhas[0].toStdString();
    EXPECT_TRUE(linhas[0].contains(QStringLiteral("a assinatura traz mais de 8 certificados"))) << linhas[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + chave + "-nfe.xml")));
}

// What a distributed document is comes from its content: a full invoice sent under the
// summary's schema is set aside with its line, whoever signed it, and makes no row.
TEST_F(Processos, NotaCompletaSobOSchemaDeResumoFicaSeparada)
{
    DocDistribuido forjada = NotaDeEstranho(QStringLiteral("000000000007001"), 31);
    forjada.schema = QStringLiteral("resNFe_v1.01.xsd");
    // And a summary under the full invoice's.
    DocDistribuido resumo = ResumoNota(32, 7002);
    resumo.schema = QStringLiteral("procNFe_v4.00.xsd");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({forjada, resumo})));
    p->ConsultarSEFAZ();

    EXPECT_EQ(Linhas(), 0) << mensagens.join('\n');
    for (const auto& [n, raiz, schema, arquivo] :
         {std::tuple{31, "nfeProc", "resNFe_v1.01.xsd", "-resNFe.xml"}, std::tuple{32, "resNFe", "procNFe_v4.00.xsd", "-nfe.xml"}}) {
        const QString chave = ChaveNotaNumero(n);
        const QStringList linhas = mensagens.filter(chave);
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado (o documento é um <%1>, não o que o atributo schema diz (%2))")
                                           .arg(QLatin1String(raiz), QLatin1String(schema))))
            << linhas[0].toStdString();
        EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + chave + arquivo))) << arquivo;
    }
    EXPECT_EQ(UltNSU(), 7002);
}

// A summary is read from its own fields: one holding an invoice inside is not what its root
// says and is set aside with its line, no row made from it; its own elements nested in another
// of its children answer for nothing.
TEST_F(Processos, ResumoLidoDosSeusProprioCampos)
{
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009200"), 31);
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000009200"), 31);
    const auto resumo = [](int n, const QByteArray& antesDoVNF) {
        DocDistribuido r = ResumoNota(n, 9200 + n);
        r.xml.replace("<vNF>", antesDoVNF + "<vNF>");
        return r;
    };
    DocDistribuido comNota = resumo(31, estranha.xml.mid(estranha.xml.indexOf("<nfeProc")));
    comNota.xml.replace("zHNc9jjSx2W4QjHLgVwGcgmHVLA=", DigestDaNota(genuina.xml).toUtf8());
    const DocDistribuido comAninhados =
        resumo(32, "<infAdic><vNF>99999.99</vNF><digVal>Zm9yamFkbw==</digVal><xNome>OUTRO</xNome></infAdic>");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({comNota, comAninhados})));
    p->ConsultarSEFAZ();

    const QString outra = ChaveNotaNumero(32);
    EXPECT_NEAR(Valor("select VNF from xmlnfe where chnfe='" + outra + "'").toDouble(), 32.00, 0.001);
    EXPECT_EQ(Campo(outra, "DIGVAL"), "zHNc9jjSx2W4QjHLgVwGcgmHVLA=");
    EXPECT_EQ(Campo(outra, "XNOME"), "EMITENTE DE TESTE LTDA");

    const QString chave = ChaveNotaNumero(31);
    EXPECT_EQ(Linhas(), 1) << mensagens.join('\n');
    EXPECT_TRUE(Campo(chave, "ID").isEmpty());
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado (o documento é um <resNFe> com uma nota (<nfeProc>) dentro)")))
        << linhas[0];
    EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + chave + "-resNFe.xml")));
    EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + chave + "-resNFe.xml")));
    EXPECT_TRUE(mensagens.contains(
        QStringLiteral("Consulta SEFAZ: 2 documento(s) recebido(s), 1 nota(s) nova(s), 1 recusado(s)")))
        << mensagens.join('\n');
}

// The company's invoice signed with "preço" in a product. Delivered declaring UTF-8, it is
// filed and recorded with "preço". The same bytes declaring ISO-8859-1 are read as a standard
// verifier reads them, "preÃ§o", over which the signature does not verify: the invoice is set
// aside in Recusados/ with its line and makes no row. A summary declaring "x-foo" is set aside
// likewise, and the download goes past both.
TEST_F(Processos, DocumentoDistribuidoLidoComoUmVerificadorPadraoOLe)
{
    const auto comPreco = [](int nNF, const char* nsu, const QByteArray& codificacao) {
        DocDistribuido d = NotaCompleta(QString::fromLatin1(nsu), nNF);
        d.xml.replace("<xProd>UM PRODUTO TESTE QUALQUER</xProd>", "<xProd>pre\xC3\xA7o</xProd>");
        d.xml = AssinarNota(d.xml);
        d.xml.replace("encoding=\"UTF-8\"", "encoding=\"" + codificacao + "\"");
        return d;
    };
    const DocDistribuido utf8 = comPreco(31, "000000000007001", "UTF-8");
    const DocDistribuido latin1 = comPreco(32, "000000000007002", "ISO-8859-1");
    DocDistribuido xfoo = ResumoNota(33, 7003);
    xfoo.xml.prepend("<?xml version=\"1.0\" encoding=\"x-foo\"?>");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({utf8, latin1, xfoo})));
    p->ConsultarSEFAZ();

    EXPECT_TRUE(mensagens.contains(
        QStringLiteral("Consulta SEFAZ: 3 documento(s) recebido(s), 1 nota(s) nova(s), 2 recusado(s)")))
        << mensagens.join('\n');
    EXPECT_EQ(Linhas(), 1);
    EXPECT_EQ(UltNSU(), 7003);
    EXPECT_TRUE(Campo(ChaveNotaNumero(31), "XML").contains(QStringLiteral("<xProd>preço</xProd>")));

    // libxml2 itself reads "preÃ§o" in the bytes declaring ISO-8859-1.
    xmlDocPtr lido = xmlReadMemory(latin1.xml.constData(), int(latin1.xml.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_TRUE(lido);
    xmlChar* conteudo = xmlNodeGetContent(xmlDocGetRootElement(lido));
    EXPECT_TRUE(QString::fromUtf8(reinterpret_cast<const char*>(conteudo)).contains(QStringLiteral("preÃ§o")));
    xmlFree(conteudo);
    xmlFreeDoc(lido);
    const QString chave = ChaveNotaNumero(32);
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado (assinatura inválida"))) << linhas[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + chave + "-nfe.xml")));
    EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + chave + "-nfe.xml")));
    EXPECT_TRUE(Campo(chave, "ID").isEmpty());

    const QStringList foo =
        mensagens.filter(QStringLiteral(" recusado (a codificação \"x-foo\" declarada no XML não é conhecida)"));
    ASSERT_EQ(foo.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(foo[0].contains(Download("Recusados/NSU000000000007003.xml"))) << foo[0].toStdString();
    EXPECT_TRUE(Campo(ChaveNotaNumero(33), "ID").isEmpty());
}

// What is set aside of a delivery is what came out of its docZip, byte for byte, with nothing
// added or converted: a text the decoder refuses (UTF-16 without its mark, UTF-32, an unknown
// encoding name), an invoice refused for its signature that is UTF-8 without declaration with a
// stray byte after its root or declares ISO-8859-1, and a document of a kind not read (in
// Ilegiveis/). The line names the key the document plainly shows, and says when none shows.
TEST_F(Processos, OQueFicaSeparadoSaoOsBytesQueASefazEnviou)
{
    const auto nsu = [](int n) { return QString::number(7100 + n).rightJustified(15, QLatin1Char('0')); };
    const auto resumo = [&](int n) {
        DocDistribuido d = ResumoNota(40 + n, 7100 + n);
        d.nsu = nsu(n);
        return d;
    };
    const auto emCodificacao = [&](int n, QStringEncoder::Encoding codificacao) {
        DocDistribuido d = resumo(n);
        QStringEncoder codificador(codificacao);
        d.xml = codificador.encode(QString::fromUtf8(d.xml));
        return d;
    };
    const auto xfoo = [&](int n) {
        DocDistribuido d = resumo(n);
        d.xml.prepend("<?xml version=\"1.0\" encoding=\"x-foo\"?>");
        return d;
    };
    DocDistribuido semChave = xfoo(4);
    semChave.xml.replace(("<chNFe>" + ChaveNotaNumero(44) + "</chNFe>").toLatin1(), "");
    const auto nota = [&](int n, const QByteArray& produto) {
        DocDistribuido d = NotaCompleta(nsu(n), 40 + n);
        d.xml.replace("<xProd>UM PRODUTO TESTE QUALQUER</xProd>", "<xProd>" + produto + "</xProd>");
        d.xml = AssinarNota(d.xml);
        return d;
    };
    DocDistribuido byteSolto = nota(5, "Observa\xC3\xA7\xC3\xA3o: JOS\xC3\x89");
    byteSolto.xml = byteSolto.xml.mid(byteSolto.xml.indexOf("<nfeProc")) + "\n\xE9";
    DocDistribuido latin1 = nota(6, "pre\xC3\xA7o");
    latin1.xml.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    DocDistribuido desconhecido = resumo(7);
    desconhecido.schema = QStringLiteral("resNFeX_v2.00.xsd");
    const struct {
        const char* caso;
        DocDistribuido doc;
        QString guardado;
        QString linha;  // how the line starts
    } casos[] = {
        {"UTF-16 sem a marca", emCodificacao(1, QStringEncoder::Utf16LE), Download("Recusados/NSU" + nsu(1) + ".xml"),
         "Consulta SEFAZ: documento NSU " + nsu(1) + ", chave " + ChaveNotaNumero(41) + ", recusado ("},
        {"UTF-32", emCodificacao(2, QStringEncoder::Utf32BE), Download("Recusados/NSU" + nsu(2) + ".xml"),
         "Consulta SEFAZ: documento NSU " + nsu(2) + ", chave " + ChaveNotaNumero(42) + ", recusado ("},
        {"codificação x-foo", xfoo(3), Download("Recusados/NSU" + nsu(3) + ".xml"),
         "Consulta SEFAZ: documento NSU " + nsu(3) + ", chave " + ChaveNotaNumero(43) + ", recusado ("},
        {"codificação x-foo sem chave", semChave, Download("Recusados/NSU" + nsu(4) + ".xml"),
         "Consulta SEFAZ: documento NSU " + nsu(4) + ", chave não identificada, recusado ("},
        {"UTF-8 sem declaração com um byte solto depois da raiz", byteSolto,
         Download("Recusados/" + ChaveNotaNumero(45) + "-nfe.xml"),
         "Consulta SEFAZ: documento NSU " + nsu(5) + ", chave " + ChaveNotaNumero(45) + ", recusado ("},
        {"ISO-8859-1 declarado", latin1, Download("Recusados/" + ChaveNotaNumero(46) + "-nfe.xml"),
         "Consulta SEFAZ: documento NSU " + nsu(6) + ", chave " + ChaveNotaNumero(46) + ", recusado (assinatura inválida"},
        {"schema desconhecido", desconhecido, Download("Ilegiveis/" + nsu(7) + ".xml"),
         "Consulta SEFAZ: documento NSU " + nsu(7) + " ilegível ("},
    };
    QList<DocDistribuido> docs;
    for (const auto& c : casos)
        docs << c.doc;
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
    p->ConsultarSEFAZ();

    EXPECT_EQ(Linhas(), 0) << mensagens.join('\n');
    EXPECT_EQ(UltNSU(), 7107);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QByteArray guardado = Ler(c.guardado);
        EXPECT_TRUE(guardado == c.doc.xml) << "kept: " << guardado.left(80).toHex(' ').toStdString() << "\nsent: "
                                           << c.doc.xml.left(80).toHex(' ').toStdString();
        const QStringList linhas = mensagens.filter("documento NSU " + c.doc.nsu);
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(c.linha)) << linhas[0];
        EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(c.guardado))) << linhas[0];
    }
}

// A key that has a row is checked against it at the download: a full invoice whose digest is
// not the row's DIGVAL (the authority's, from the summary) is set aside and never reaches
// Down/; the authority's own invoice then is filed and refreshed into the row.
TEST_F(Processos, NotaCompletaConferidaComODigvalDaLinhaNoDownload)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000007003"), 31);
    const QString digest = DigestDaNota(genuina.xml);
    DocDistribuido resumo = ResumoNota(31, 7001);
    resumo.xml.replace("zHNc9jjSx2W4QjHLgVwGcgmHVLA=", digest.toUtf8());
    const DocDistribuido forjada = NotaDeEstranho(QStringLiteral("000000000007002"), 31);
    const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");

    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({resumo})));
    p->ConsultarSEFAZ();
    ASSERT_EQ(Campo(chave, "DIGVAL"), digest) << mensagens.join('\n');

    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({forjada})));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    mensagens.clear();
    p->ConsultarSEFAZ();
    EXPECT_FALSE(QFileInfo::exists(baixada));
    EXPECT_EQ(Campo(chave, "NFE"), "F");
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado (não é a nota da linha: a assinatura tem o DigestValue")))
        << linhas[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Download("Recusados/" + chave + "-nfe.xml")));

    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({genuina})));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    p->ConsultarSEFAZ();
    EXPECT_TRUE(QFileInfo::exists(baixada));
    EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(chave, "DIGVAL"), digest);
    EXPECT_EQ(Linhas(), 1);
}

// A summary may leave digVal out. Its row then binds nothing, and the authority's own full
// invoice, which verifies with its protocol, gives the row its digest and is filed; the
// refresh that follows the download takes it into the row.
TEST_F(Processos, ResumoSemDigvalRecebeANotaCompletaDaDistribuicao)
{
    const QString chave = ChaveNotaNumero(31);
    DocDistribuido resumo = ResumoNota(31, 7001);
    resumo.xml.replace("<digVal>zHNc9jjSx2W4QjHLgVwGcgmHVLA=</digVal>", "");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({resumo})));
    p->ConsultarSEFAZ();
    ASSERT_EQ(Linhas(), 1) << mensagens.join('\n');
    ASSERT_TRUE(Campo(chave, "DIGVAL").isEmpty());

    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000007002"), 31);
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({genuina})));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    mensagens.clear();
    p->ConsultarSEFAZ();
    EXPECT_EQ(Campo(chave, "DIGVAL"), DigestDaNota(genuina.xml)) << mensagens.join('\n');
    EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    EXPECT_TRUE(Campo(chave, "XML").contains(QStringLiteral("<infNFe")));
    EXPECT_TRUE(mensagens.filter(QStringLiteral("recusad")).isEmpty()) << mensagens.join('\n');
}

// What rides beside a distributed invoice (an element after its root, an instruction holding
// markup) never reaches the row nor the filed copy: the document element alone is read, checked,
// filed and recorded.
TEST_F(Processos, NadaAoLadoDaNotaDistribuidaChegaALinhaOuAoArquivo)
{
    const QByteArray total = "<total><ICMSTot><vNF>99999.99</vNF></ICMSTot></total>";
    DocDistribuido depois = NotaCompleta(QStringLiteral("000000000007001"), 31);
    depois.xml += total;
    DocDistribuido instrucao = NotaCompleta(QStringLiteral("000000000007002"), 32);
    instrucao.xml += "<?dados " + total + "?>";
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({depois, instrucao})));
    p->ConsultarSEFAZ();
    for (int n : {31, 32}) {
        const QString chave = ChaveNotaNumero(n);
        SCOPED_TRACE(chave.toStdString());
        EXPECT_FALSE(Campo(chave, "XML").contains(QStringLiteral("99999.99"))) << mensagens.join('\n');
        const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");
        // The root element alone is filed, recorded and refreshed.
        EXPECT_TRUE(Ler(baixada).trimmed().endsWith("</nfeProc>")) << baixada.toStdString();
        EXPECT_FALSE(Ler(baixada).contains("99999.99"));
        EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    }
}

// The first full invoice of a key that the download accepted binds the key as a row's DIGVAL
// does, within one answer and across answers: a stranger's invoice of the key that comes after
// it is set aside with its line and never written over the filed one, whose row becomes full at
// the refresh; the same text again changes nothing, not even the file's time.
TEST_F(Processos, PrimeiraNotaAceitaDaChaveNuncaESubstituida)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009211"), 31);
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000009212"), 31);
    const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");
    const QString recusada = Download("Recusados/" + chave + "-nfe.xml");
    struct Lote {
        QList<DocDistribuido> docs;
        bool falhaAoGravar = false;  // its rows are not recorded (disk full): its files stay
    };
    const struct {
        const char* nome;
        std::vector<Lote> lotes;
        bool comEstranha;
    } casos[] = {
        {"na mesma resposta", {{{genuina, estranha}}}, true},
        {"em outra resposta, a primeira sem linha gravada",
         {{{genuina}, true}, {{estranha}}, {{ComNSU(genuina, "000000000009213")}}},
         true},
        {"o mesmo texto de novo",
         {{{genuina, ComNSU(genuina, "000000000009212")}}, {{ComNSU(genuina, "000000000009213")}}},
         false},
    };
    const QDateTime antiga(QDate(2020, 1, 2), QTime(3, 4, 5));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        QByteArray arquivada;
        for (const Lote& lote : c.lotes) {
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(lote.docs)));
            if (lote.falhaAoGravar)
                p->AposGravarLinha = [](int) { throw Exception(QStringLiteral("disco cheio")); };
            else
                p->AposGravarLinha = nullptr;
            p->ConsultarSEFAZ();
            if (arquivada.isEmpty() && QFileInfo::exists(baixada)) {
                arquivada = Ler(baixada);
                // Dated back: a file written again, even with the same bytes, shows.
                QFile f(baixada);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(antiga, QFileDevice::FileModificationTime));
            }
        }
        p->AposGravarLinha = nullptr;

        EXPECT_EQ(DigestDaNota(arquivada), DigestDaNota(genuina.xml)) << mensagens.join('\n');
        EXPECT_EQ(Ler(baixada), arquivada);
        EXPECT_EQ(QFileInfo(baixada).lastModified(), antiga);
        EXPECT_EQ(Linhas(), 1);
        EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
        EXPECT_EQ(Campo(chave, "DIGVAL"), DigestDaNota(genuina.xml));
        EXPECT_EQ(Campo(chave, "XML").toUtf8(), arquivada);
        const QStringList linhas = mensagens.filter(QStringLiteral("recusad"));
        if (!c.comEstranha) {
            EXPECT_TRUE(linhas.isEmpty()) << mensagens.join('\n');
            EXPECT_FALSE(QFileInfo::exists(Download("Recusados")));
            continue;
        }
        ASSERT_EQ(linhas.size(), 2) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2, recusado (não é a "
                                                         "nota já aceita desta chave (")
                                             .arg(estranha.nsu, chave)))
            << linhas[0];
        EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(recusada))) << linhas[0];
        EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("Consulta SEFAZ: ")) && linhas[1].endsWith(QStringLiteral(", 1 recusado(s)")))
            << linhas[1];
        EXPECT_EQ(DigestDaNota(Ler(recusada)), DigestDaNota(estranha.xml));
    }
}

// Whatever stands at a key's path that the download did not file there from the authority (a
// stranger's signed invoice, the same invoice without its protocol or under a forged one, a
// FIFO, a link to an endless device) never outranks the authority's invoice when it arrives: it
// is set aside with its line, and the file and the row hold the authority's text with its
// protocol. The consultation ends by itself.
TEST_F(Processos, NotaDaSefazTomaOLugarDoQueNaoFoiArquivadoDela)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009301"), 31);
    const QByteArray raiz = genuina.xml.mid(genuina.xml.indexOf("<nfeProc"));
    const QByteArray protocolo = "<nProt>143180006932433</nProt>";
    ASSERT_TRUE(genuina.xml.contains(protocolo));
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000009300"), 31);
    const qsizetype abre = genuina.xml.indexOf("<NFe");
    QByteArray semProtocolo = genuina.xml.mid(abre, genuina.xml.indexOf("</NFe>") + 6 - abre);
    if (semProtocolo.startsWith("<NFe>"))
        semProtocolo.replace(0, 5, "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    semProtocolo.prepend("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QByteArray forjado = genuina.xml;
    forjado.replace(protocolo, "<nProt>143180009999999</nProt>");
    DocDistribuido resumo = ResumoNota(31, 9299);
    resumo.xml.replace("zHNc9jjSx2W4QjHLgVwGcgmHVLA=", DigestDaNota(genuina.xml).toUtf8());
    resumo.xml.replace("2018-09-20T10:00:00-03:00</dhEmi>", "2018-09-25T00:00:00-03:00</dhEmi>");

    const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");
    const QString separada = Download("Recusados/" + chave + "-nfe.xml");
    const auto escrever = [&](const QByteArray& bytes) {
        QFile f(baixada);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const struct {
        const char* nome;
        std::function<bool()> colocar;
        QByteArray bytes;  // what was put there, when a regular file
        mode_t tipo;       // what is set aside, as lstat sees it
        QString causa;
        bool resumoAntes;  // the summary's row came first, and the refresh took the file into it
    } casos[] = {
        {"a nota de um estranho", [&] { return escrever(estranha.xml); }, estranha.xml, S_IFREG,
         QStringLiteral("guarda outra nota desta chave"), false},
        {"a mesma nota sem o protocolo", [&] { return escrever(semProtocolo); }, semProtocolo, S_IFREG,
         QStringLiteral("guarda esta nota sem o protocolo de autorização"), false},
        {"a mesma nota sem o protocolo, já na linha", [&] { return escrever(semProtocolo); }, semProtocolo, S_IFREG,
         QStringLiteral("guarda esta nota sem o protocolo de autorização"), true},
        {"a mesma nota com um protocolo forjado", [&] { return escrever(forjado); }, forjado, S_IFREG,
         QStringLiteral("guarda esta nota com outro protocolo (143180009999999)"), false},
        {"um FIFO", [&] { return mkfifo(QFile::encodeName(baixada).constData(), 0600) == 0; }, QByteArray(), S_IFIFO,
         QStringLiteral("não é um arquivo comum, é um FIFO"), false},
        {"um link para /dev/zero", [&] { return QFile::link(QStringLiteral("/dev/zero"), baixada); }, QByteArray(),
         S_IFLNK, QStringLiteral("é um link simbólico"), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(baixada).path()));
        ASSERT_TRUE(c.colocar());
        if (c.resumoAntes) {
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({resumo})));
            sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
            p->ConsultarSEFAZ();
            ASSERT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
            ASSERT_EQ(Campo(chave, "XML").toUtf8(), c.bytes);
        }
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({genuina})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        {
            const Vigia vigia(std::string("a consulta com ") + c.nome + " no caminho da chave", std::chrono::seconds(30),
                              512LL * 1024 * 1024);
            p->ConsultarSEFAZ();
        }

        // The authority's text, with its protocol, is the file and the row.
        const QByteArray arquivada = Ler(baixada);
        EXPECT_TRUE(arquivada.endsWith(raiz)) << arquivada.left(200).toStdString();
        EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
        EXPECT_EQ(Campo(chave, "XML").toUtf8(), arquivada);
        EXPECT_TRUE(arquivada.contains(protocolo));
        // What stood there is set aside as it was, with one line.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(separada).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_EQ(st.st_mode & S_IFMT, c.tipo);
        if (c.tipo == S_IFREG) {
            EXPECT_EQ(Ler(separada), c.bytes);
        }
        const QStringList linhas = mensagens.filter(QStringLiteral("dá lugar à nota que a SEFAZ enviou"));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: o arquivo %3 não foi "
                                                        "arquivado pelo programa a partir da SEFAZ (%4)")
                                             .arg(genuina.nsu, chave, QDir::toNativeSeparators(baixada), c.causa)))
            << linhas[0];
        EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(separada))) << linhas[0];
        EXPECT_EQ(mensagens.filter(QStringLiteral("passa a guardar o que a SEFAZ enviou")).size(), c.resumoAntes ? 1 : 0)
            << mensagens.join('\n');
        EXPECT_TRUE(mensagens.filter(QStringLiteral("recusad")).isEmpty()) << mensagens.join('\n');
        // The same answer again changes nothing.
        mensagens.clear();
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({genuina})));
        p->ConsultarSEFAZ();
        EXPECT_EQ(Ler(baixada), arquivada);
        EXPECT_TRUE(mensagens.filter(chave).isEmpty()) << mensagens.join('\n');
    }
}

// A link standing at the name a file takes, its target missing and outside the program's
// folders, is never written through: what the download refuses, and what stood at the path of
// the authority's invoice, are kept beside the link as files of Recusados/, each named in its
// line; a link at the refresh's "-transp.xml" name goes to Recusados itself, as it is.
TEST_F(Processos, NadaEGravadoPorUmLinkNoNomeQueOArquivoToma)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const auto linkPara = [&](const QString& ALink, const QString& AAlvo) {
        return QDir().mkpath(QFileInfo(ALink).path()) && QFile::link(fora.filePath(AAlvo), ALink);
    };
    // The download's own refusal (an invoice edited after signing), and a stranger's invoice at
    // the path of one the authority sends.
    const QString editada = ChaveNotaNumero(31), tomada = ChaveNotaNumero(32);
    DocDistribuido alterada = NotaCompleta(QStringLiteral("000000000007001"), 31);
    alterada.xml.replace("<vNF>", "<vNF>7");
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000007000"), 32);
    const QString caminhoTomada = Download("201809/Down/" + tomada + "-nfe.xml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(caminhoTomada).path()));
    {
        QFile f(caminhoTomada);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(estranha.xml) == estranha.xml.size());
    }
    ASSERT_TRUE(linkPara(Download("Recusados/" + editada + "-nfe.xml"), QStringLiteral("recusada.xml")));
    ASSERT_TRUE(linkPara(Download("Recusados/" + tomada + "-nfe.xml"), QStringLiteral("movida.xml")));
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({alterada, NotaCompleta(QStringLiteral("000000000007002"), 32)})));
    p->ConsultarSEFAZ();

    const struct {
        QString chave;
        const char* linha;  // what the line says of it
        QByteArray bytes;
    } separadas[] = {{editada, " recusado (", alterada.xml}, {tomada, "dá lugar à nota que a SEFAZ enviou", estranha.xml}};
    for (const auto& c : separadas) {
        SCOPED_TRACE(c.linha);
        const QString link = Download("Recusados/" + c.chave + "-nfe.xml");
        const QString ao = Download("Recusados/" + c.chave + "-nfe-2.xml");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(ao).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(Ler(ao), c.bytes);
        const QStringList linhas = mensagens.filter(c.chave).filter(QString::fromUtf8(c.linha));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(ao))) << linhas[0];
    }
    EXPECT_EQ(Campo(tomada, "NFE"), "T") << mensagens.join('\n');

    // The refresh's rename of an invoice addressed to another company.
    const QString transp = Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml");
    ASSERT_TRUE(linkPara(transp, QStringLiteral("transp.xml")));
    mensagens.clear();
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    p->ConsultarSEFAZ();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(transp).constData(), &st), 0) << mensagens.join('\n');
    EXPECT_TRUE(S_ISREG(st.st_mode)) << mensagens.join('\n');
    EXPECT_EQ(Campo(kChaveTransp, "CAMINHOLOCAL"), transp);
    EXPECT_EQ(Campo(kChaveTransp, "XML"), QString::fromUtf8(Ler(transp)));
    EXPECT_EQ(QFile::symLinkTarget(Download("Recusados/" + kChaveTransp + "-nfe-transp.xml")), fora.filePath("transp.xml"))
        << mensagens.join('\n');

    EXPECT_TRUE(QDir(fora.path()).isEmpty()) << QDir(fora.path()).entryList().join(u' ');
}

// A link to a file of the user's at the hidden names a document was once first written under
// (the filed invoice's in its folder, the refused one's in Recusados): a name the writer makes
// is always new, so that file keeps its bytes, the link stays, and the invoice and the refused
// document are regular files, named by their row and line.
TEST_F(Processos, LinkNosNomesTemporariosNaoEGravadoNemRenomeado)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString doUsuario = fora.filePath(QStringLiteral("planilha.xls"));
    const QByteArray bytesDoUsuario("bytes do usuario, que ficam");
    {
        QFile f(doUsuario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytesDoUsuario) == bytesDoUsuario.size());
    }
    const QString filada = ChaveNotaNumero(33), editada = ChaveNotaNumero(34);
    const QString nsuFilada = QStringLiteral("000000000007101"), nsuEditada = QStringLiteral("000000000007102");
    DocDistribuido alterada = NotaCompleta(nsuEditada, 34);
    alterada.xml.replace("<vNF>", "<vNF>7");
    const QString arquivada = Download("201809/Down/" + filada + "-nfe.xml");
    const QStringList temporarios{
        Download("201809/Down/." + filada + "-nfe.xml." + nsuFilada + ".tmp"),
        Download("Recusados/." + editada + "-nfe.xml." + nsuEditada + ".tmp"),
    };
    for (const QString& t : temporarios)
        ASSERT_TRUE(QDir().mkpath(QFileInfo(t).path()) && QFile::link(doUsuario, t));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({NotaCompleta(nsuFilada, 33), alterada})));
    p->ConsultarSEFAZ();

    {
        QFile f(doUsuario);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytesDoUsuario);
    }
    for (const QString& t : temporarios)
        EXPECT_EQ(QFileInfo(t).symLinkTarget(), doUsuario) << t.toStdString();
    const QString recusada = Download("Recusados/" + editada + "-nfe.xml");
    for (const QString& regular : {arquivada, recusada}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(regular).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_TRUE(S_ISREG(st.st_mode)) << regular.toStdString();
    }
    EXPECT_EQ(Campo(filada, "CAMINHOLOCAL"), arquivada);
    EXPECT_EQ(Campo(filada, "NFE"), "T") << mensagens.join('\n');
    EXPECT_TRUE(Ler(arquivada).contains("<nfeProc"));
    EXPECT_EQ(Ler(recusada), alterada.xml);
    EXPECT_EQ(mensagens.filter(editada).filter(QStringLiteral("guardado em ") + QDir::toNativeSeparators(recusada)).size(), 1)
        << mensagens.join('\n');
}

// The refresh's rename of an invoice addressed to another company never deletes what stands at
// the new name: the same bytes give way, anything else is kept in Recusados with its line.
TEST_F(Processos, ArquivoDoUsuarioNoNomeTranspVaiParaRecusados)
{
    const QString transp = Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml");
    const QByteArray doUsuario("<nota do usuario/>");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(transp).path()));
    {
        QFile f(transp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(doUsuario) == doUsuario.size());
    }
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    p->ConsultarSEFAZ();

    const QString guardado = Download("Recusados/" + kChaveTransp + "-nfe-transp.xml");
    EXPECT_EQ(Ler(guardado), doUsuario) << mensagens.join('\n');
    const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(transp));
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(guardado))) << linhas[0].toStdString();
    EXPECT_EQ(Campo(kChaveTransp, "CAMINHOLOCAL"), transp);
    EXPECT_EQ(Campo(kChaveTransp, "XML"), QString::fromUtf8(Ler(transp)));
    EXPECT_NE(Ler(transp), doUsuario);
}

// Recusados on another disk (a tmpfs): what stands at an invoice's path is copied there whole,
// and only then removed, and the authority's invoice is filed.
TEST_F(Processos, RecusadosEmOutroDiscoRecebeOArquivoNoCaminho)
{
    QTemporaryDir outroDisco(QStringLiteral("/dev/shm/trataxml-XXXXXX"));
    ASSERT_TRUE(QDir().mkpath(Download(QString())));
    if (!EmOutroDisco(outroDisco))
        GTEST_SKIP() << "sem um tmpfs em /dev/shm, noutro disco que a pasta de download";
    ASSERT_TRUE(QFile::link(outroDisco.path(), Download("Recusados")));
    const QString chave = ChaveNotaNumero(35);
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000007200"), 35);
    const QString caminho = Download("201809/Down/" + chave + "-nfe.xml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(caminho).path()));
    {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(estranha.xml) == estranha.xml.size());
    }
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({NotaCompleta(QStringLiteral("000000000007201"), 35)})));
    p->ConsultarSEFAZ();

    EXPECT_EQ(Ler(outroDisco.filePath(chave + "-nfe.xml")), estranha.xml) << mensagens.join('\n');
    EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(chave, "CAMINHOLOCAL"), caminho);
    EXPECT_NE(Ler(caminho), estranha.xml);
    EXPECT_EQ(QDir(outroDisco.path()).entryList(QDir::Files | QDir::Hidden), QStringList{chave + "-nfe.xml"});
}

// Recusados on another disk (a tmpfs): a link to a file of the user's outside, at an invoice's
// path or at the refresh's "-transp.xml" name, is made anew there naming the same file and
// removed where it stood; the invoice is filed, the last NSU passes it, the file the link names
// keeps its bytes, and the line names the link's new place and its target.
TEST_F(Processos, LinkNoCaminhoVaiParaRecusadosEmOutroDisco)
{
    QTemporaryDir outroDisco(QStringLiteral("/dev/shm/trataxml-XXXXXX"));
    ASSERT_TRUE(QDir().mkpath(Download(QString())));
    if (!EmOutroDisco(outroDisco))
        GTEST_SKIP() << "sem um tmpfs em /dev/shm, noutro disco que a pasta de download";
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alheio = fora.filePath(QStringLiteral("alheio.xml"));
    const QByteArray bytesAlheios("<texto do usuario/>");
    const QString chave = ChaveNotaNumero(36);
    const DocDistribuido nota = NotaCompleta(QStringLiteral("000000000007301"), 36);
    const QString chave37 = ChaveNotaNumero(37);
    const DocDistribuido nota37 = NotaCompleta(QStringLiteral("000000000007302"), 37);
    const auto linhaNota = [this](const DocDistribuido& ANota, const QString& AChave) {
        return QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: o arquivo %3 não foi arquivado pelo programa "
                              "a partir da SEFAZ")
            .arg(ANota.nsu, AChave, QDir::toNativeSeparators(Download("201809/Down/" + AChave + "-nfe.xml")));
    };
    const struct {
        const char* nome;
        QString chave;
        QString caminho;  // where the link stands, and the invoice is filed
        QList<DocDistribuido> docs;
        qint64 ultNSU;
        QString linha;       // how the line starts
        QByteArray doAlvo;   // what the file the link names holds
    } casos[] = {
        {"no caminho da nota", chave, Download("201809/Down/" + chave + "-nfe.xml"), {nota}, 7301,
         linhaNota(nota, chave), bytesAlheios},
        {"no nome -transp", kChaveTransp, Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml"),
         LoteDistribuido(), 6902,
         QStringLiteral("Atualizar lista: nota de chave %1: o arquivo %2 ocupava o nome que ela toma; ")
             .arg(kChaveTransp, QDir::toNativeSeparators(Download("201809/Down/" + kChaveTransp + "-nfe-transp.xml"))),
         bytesAlheios},
        // What the link leads to is never read: the authority's very text there changes nothing.
        {"no caminho da nota, para o texto da SEFAZ", chave37, Download("201809/Down/" + chave37 + "-nfe.xml"), {nota37},
         7302, linhaNota(nota37, chave37), nota37.xml},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        mensagens.clear();
        QFile::remove(Download("Recusados"));
        SemDownloads();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        ASSERT_TRUE(QFile::link(outroDisco.path(), Download("Recusados")));
        {
            QFile f(alheio);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(c.doAlvo) == c.doAlvo.size());
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.caminho).path()));
        ASSERT_TRUE(QFile::link(alheio, c.caminho));
        const QString nome = QFileInfo(c.caminho).fileName();
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(c.docs)));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();

        // The invoice is filed at its path, and the last NSU is past it.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.caminho).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_TRUE(S_ISREG(st.st_mode)) << mensagens.join('\n');
        EXPECT_EQ(Campo(c.chave, "NFE"), "T") << mensagens.join('\n');
        EXPECT_EQ(Campo(c.chave, "CAMINHOLOCAL"), c.caminho);
        EXPECT_EQ(Campo(c.chave, "XML"), QString::fromUtf8(Ler(c.caminho)));
        EXPECT_EQ(UltNSU(), c.ultNSU) << mensagens.join('\n');
        // The link is in Recusados, naming the same file, whose bytes are as they were.
        const QString separado = outroDisco.filePath(nome);
        EXPECT_TRUE(QFileInfo(separado).isSymLink()) << mensagens.join('\n');
        EXPECT_EQ(QFile::symLinkTarget(separado), alheio);
        EXPECT_EQ(Ler(alheio), c.doAlvo);
        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(c.caminho));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(c.linha)) << linhas[0];
        EXPECT_TRUE(linhas[0].contains(QStringLiteral("foi movido para %1 (link simbólico para %2, que fica como está)")
                                           .arg(QDir::toNativeSeparators(Download("Recusados/" + nome)),
                                                QDir::toNativeSeparators(alheio))))
            << linhas[0];
        EXPECT_TRUE(mensagens.filter(QStringLiteral("outro disco")).isEmpty()) << mensagens.join('\n');
    }
    QFile::remove(Download("Recusados"));
}

// Recusados on the same disk: a link at an invoice's path whose text is relative leads, once set
// aside, where it led (never to the file its text would name from Recusados), and a link in a
// loop (to itself, or through another link back to it) is set aside like it, never stopping the
// consultation. The invoice is filed, the last NSU passes it, what either file held is as it was,
// and one line names where the link went and the absolute target it holds.
TEST_F(Processos, LinkNoCaminhoVaiParaRecusadosNoMesmoDiscoLevandoAondeLevava)
{
    const QString chave = ChaveNotaNumero(36);
    const DocDistribuido nota = NotaCompleta(QStringLiteral("000000000007301"), 36);
    const QString down = Download("201809/Down/");
    const QString caminho = down + chave + "-nfe.xml";
    const QString doUsuario = Download("201809/x.xml");  // what "../x.xml" names from Down
    const QString outro = Download("x.xml");             // and from Recusados
    const QString separado = Download("Recusados/" + chave + "-nfe.xml");
    const struct {
        const char* nome;
        QByteArray texto;   // what the link at the invoice's path holds
        QByteArray laco;    // what a second link, Down/laco.xml, holds
    } casos[] = {
        {"relativo, com outro arquivo no nome que ele daria a partir de Recusados", "../x.xml", QByteArray()},
        {"em laço, para si mesmo", QFile::encodeName(chave + "-nfe.xml"), QByteArray()},
        {"em laço, por outro link", "laco.xml", QFile::encodeName(chave + "-nfe.xml")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        QFile::remove(outro);
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        ASSERT_TRUE(QDir().mkpath(down) && QDir().mkpath(Download("Recusados")));
        for (const auto& [arquivo, bytes] : {std::pair{doUsuario, QByteArray("<do usuario/>")},
                                             std::pair{outro, QByteArray("<outro/>")}}) {
            QFile f(arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
        }
        ASSERT_EQ(::symlink(c.texto.constData(), QFile::encodeName(caminho).constData()), 0);
        if (!c.laco.isEmpty()) {
            ASSERT_EQ(::symlink(c.laco.constData(), QFile::encodeName(down + "laco.xml").constData()), 0);
        }
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({nota})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();

        // The invoice is filed at its path, and the last NSU is past it.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(caminho).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_TRUE(S_ISREG(st.st_mode)) << mensagens.join('\n');
        EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
        EXPECT_EQ(Campo(chave, "CAMINHOLOCAL"), caminho);
        EXPECT_EQ(Campo(chave, "XML"), QString::fromUtf8(Ler(caminho)));
        EXPECT_EQ(UltNSU(), 7301) << mensagens.join('\n');
        EXPECT_TRUE(mensagens.filter(QStringLiteral("recomeça deste ponto")).isEmpty()) << mensagens.join('\n');
        // The link is in Recusados holding its target made absolute from Down; no file was touched.
        const QString alvo = down + QFile::decodeName(c.texto);
        EXPECT_TRUE(QFileInfo(separado).isSymLink()) << mensagens.join('\n');
        EXPECT_EQ(TextoDoLink(separado), alvo);
        EXPECT_EQ(Ler(doUsuario), "<do usuario/>");
        EXPECT_EQ(Ler(outro), "<outro/>");
        if (c.texto == "../x.xml") {
            EXPECT_EQ(Ler(separado), "<do usuario/>");
        }
        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(caminho));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        if (c.texto == "../x.xml") {
            EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: o arquivo %3 não "
                                                            "foi arquivado pelo programa a partir da SEFAZ (é um link "
                                                            "simbólico)")
                                                 .arg(nota.nsu, chave, QDir::toNativeSeparators(caminho))))
                << linhas[0];
            EXPECT_TRUE(linhas[0].endsWith(QStringLiteral("foi movido para %1 (link simbólico para %2, que fica como está)")
                                               .arg(QDir::toNativeSeparators(separado), QDir::toNativeSeparators(alvo))))
                << linhas[0];
        } else {
            // Its path holds the invoice now: the line says the loop, not that its target stays.
            EXPECT_EQ(linhas[0], LinhaDoLacoSeparado(nota.nsu, chave, caminho, c.laco.isEmpty() ? QString() : alvo,
                                                     separado));
            EXPECT_FALSE(linhas[0].contains(QStringLiteral("fica como está"))) << linhas[0];
        }
    }
}

// A link in a loop (to itself, or through another link back to it) at a summary's or an event's
// path never leads anywhere: it is set aside in Recusados as at an invoice's path, never stopping
// the consultation. The document is filed at its path, the last NSU passes it, the other link of
// a loop of two is as it was, and one line names the link, says that it looped and where it went.
TEST_F(Processos, LinkEmLacoNoCaminhoDoResumoOuDoEventoVaiParaRecusados)
{
    const QString chave = ChaveNotaNumero(31);
    const QString nsu = QStringLiteral("000000000009801");
    const DocDistribuido resumo = ResumoNota(31, 9801);
    const DocDistribuido evento = Distribuido(QStringLiteral("000000000006776_procEventoNFe_v1.00.xml"), nsu);
    const QString chaveEvento = QStringLiteral("35170349607369000156550010000229481398694060");
    const QString doResumo = Download("201809/Down/" + chave + "-resNFe.xml");
    const QString doEvento =
        Download("201703/Evento/ManifDestCiencia/2102103517034960736900015655001000022948139869406001-procEventoNFe.xml");
    const struct {
        const char* nome;
        DocDistribuido doc;
        QString chave;
        QString caminho;
        bool dois;            // through a second link, laco.xml beside it, that leads back
        QByteArray elemento;  // what the filed document holds
    } casos[] = {
        {"resumo, para si mesmo", resumo, chave, doResumo, false, "<resNFe"},
        {"resumo, por outro link", resumo, chave, doResumo, true, "<resNFe"},
        {"evento, para si mesmo", evento, chaveEvento, doEvento, false, "<procEventoNFe"},
        {"evento, por outro link", evento, chaveEvento, doEvento, true, "<procEventoNFe"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        QDir(Download(QString())).removeRecursively();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        mensagens.clear();
        const QString pasta = QFileInfo(c.caminho).path() + QLatin1Char('/');
        const QString nome = QFileInfo(c.caminho).fileName();
        const QString outro = c.dois ? pasta + "laco.xml" : QString();
        ASSERT_TRUE(QDir().mkpath(pasta));
        ASSERT_EQ(::symlink(QFile::encodeName(c.dois ? QStringLiteral("laco.xml") : nome).constData(),
                            QFile::encodeName(c.caminho).constData()),
                  0);
        if (c.dois) {
            ASSERT_EQ(::symlink(QFile::encodeName(nome).constData(), QFile::encodeName(outro).constData()), 0);
        }
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({c.doc})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();

        // The document is filed at its path, and the last NSU is past it.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.caminho).constData(), &st), 0) << mensagens.join('\n');
        EXPECT_TRUE(S_ISREG(st.st_mode)) << mensagens.join('\n');
        EXPECT_TRUE(Ler(c.caminho).contains(c.elemento));
        EXPECT_EQ(UltNSU(), 9801) << mensagens.join('\n');
        EXPECT_TRUE(mensagens.filter(QStringLiteral("recomeça deste ponto")).isEmpty()) << mensagens.join('\n');
        // The link is in Recusados holding its target made absolute; the other link is as it was.
        const QString separado = Download("Recusados/" + nome);
        EXPECT_TRUE(QFileInfo(separado).isSymLink()) << mensagens.join('\n');
        EXPECT_EQ(TextoDoLink(separado), c.dois ? outro : c.caminho);
        if (c.dois) {
            EXPECT_EQ(TextoDoLink(outro), nome);
        }
        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(c.caminho));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_EQ(linhas[0], LinhaDoLacoSeparado(nsu, c.chave, c.caminho, outro, separado));
    }
}

// What the download can neither file nor set aside, for what stands at its path or a folder it
// cannot make, ends the consultation on one line naming the path and the cause: no row, nothing
// passed as refused, and the last NSU stays before it, so that the authority delivers it again;
// once the obstacle is gone, the same answer is kept.
TEST_F(Processos, DocumentoQueNaoPodeSerGuardadoNaoPassaOUltimoNSU)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido antes = ResumoNota(32, 9800);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009801"), 31);
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000009801"), 31);
    DocDistribuido foraDoMes = NotaCompleta(QStringLiteral("000000000009801"), 31);
    foraDoMes.xml.replace("<dhEmi>2018-09-25T", "<dhEmi>2018-10-25T");
    foraDoMes.xml = AssinarNota(foraDoMes.xml, icp::Empresa());
    const DocDistribuido resumo = ResumoNota(31, 9801);
    const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");
    const QString doResumo = Download("201809/Down/" + chave + "-resNFe.xml");
    const QString recusados = Download("Recusados");
    const auto arquivo = [](const QString& caminho, const QByteArray& bytes) {
        QFile f(caminho);
        return QDir().mkpath(QFileInfo(caminho).path()) && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const struct {
        const char* nome;
        DocDistribuido doc;
        std::function<bool()> colocar, tirar;
        QString caminho;  // named by the line, with the cause
        QString causa;
        bool linha;  // a row of the key once the obstacle is gone
    } casos[] = {
        {"a nota de um estranho no caminho da chave e um arquivo no lugar de Recusados", genuina,
         [&] { return arquivo(baixada, estranha.xml) && arquivo(recusados, "x"); },
         [&] { return QFile::remove(recusados); }, baixada,
         QStringLiteral("há um arquivo com esse nome no lugar da pasta"), true},
        {"um link quebrado no caminho da chave", genuina,
         [&] { return QDir().mkpath(QFileInfo(baixada).path()) && QFile::link(Download("nada"), baixada); },
         [&] { return QFile::remove(baixada); }, baixada,
         QStringLiteral("é um link simbólico para %1, que não existe").arg(QDir::toNativeSeparators(Download("nada"))),
         true},
        {"uma nota recusada e um arquivo no lugar de Recusados", foraDoMes, [&] { return arquivo(recusados, "x"); },
         [&] { return QFile::remove(recusados); }, recusados, QStringLiteral("há um arquivo com esse nome no lugar da pasta"),
         false},
        {"uma pasta no caminho do resumo", resumo, [&] { return QDir().mkpath(doResumo); },
         [&] { return QDir(doResumo).removeRecursively(); }, doResumo, QStringLiteral("é uma pasta"), true},
    };
    const auto consultar = [&](const DocDistribuido& doc) {
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({antes, doc})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();
    };
    const auto linhasDaChave = [&] { return Valor("select count(*) from xmlnfe where chnfe = '" + chave + "'").toInt(); };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        QFile::remove(recusados);
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        ASSERT_TRUE(c.colocar());
        consultar(c.doc);

        // One line, with the path and the cause.
        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(c.caminho));
        EXPECT_EQ(linhas.size(), 1) << mensagens.join('\n');
        for (const QString& l : linhas) {
            EXPECT_TRUE(l.startsWith(QStringLiteral("Consulta SEFAZ: "))) << l;
            EXPECT_TRUE(l.contains(c.causa)) << l;
        }
        EXPECT_TRUE(mensagens.filter(QStringLiteral("nada foi registrado")).isEmpty()) << mensagens.join('\n');
        EXPECT_EQ(linhasDaChave(), 0) << mensagens.join('\n');
        EXPECT_LT(UltNSU(), c.doc.nsu.toLongLong());
        // What stood in the way is as it was.
        if (c.caminho == baixada && QFileInfo(baixada).isSymLink()) {
            EXPECT_TRUE(QFileInfo(baixada).isSymLink());
        } else if (c.caminho == baixada) {
            EXPECT_EQ(Ler(baixada), estranha.xml);
        }

        ASSERT_TRUE(c.tirar());
        mensagens.clear();
        consultar(c.doc);
        EXPECT_EQ(linhasDaChave(), c.linha ? 1 : 0) << mensagens.join('\n');
        EXPECT_EQ(UltNSU(), c.doc.nsu.toLongLong()) << mensagens.join('\n');
        if (!c.linha) {
            EXPECT_EQ(mensagens.filter(QStringLiteral("nada foi registrado")).size(), 1) << mensagens.join('\n');
        }
    }
}

// A symbolic link to nothing at a document's path (a shared folder not mounted) is treated alike
// whatever the document: it stays the same link, the line names it and its target, and the
// consultation stops before the document, the one before it recorded and the last NSU kept there.
TEST_F(Processos, LinkSemDestinoNoCaminhoDeQualquerDocumentoParaAConsulta)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido antes = ResumoNota(32, 9800);
    const struct {
        const char* caso;
        DocDistribuido doc;
        QString caminho;
    } casos[] = {
        {"resumo", ResumoNota(31, 9801), Download("201809/Down/" + chave + "-resNFe.xml")},
        {"evento", Distribuido(QStringLiteral("000000000006766_resEvento_v1.01.xml"), QStringLiteral("000000000009801")),
         Download("201703/Evento/RegistroCTe/6106003517034960736900015655001000022954180685685401-resEventoNFe.xml")},
        {"nota completa", NotaCompleta(QStringLiteral("000000000009801"), 31), Download("201809/Down/" + chave + "-nfe.xml")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        SemDownloads();
        QDir(Download(QString())).removeRecursively();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        const QString alvo = Download(QStringLiteral("montagem/ausente.xml"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.caminho).path()));
        ASSERT_TRUE(QFile::link(alvo, c.caminho));
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({antes, c.doc})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();

        EXPECT_TRUE(QFileInfo(c.caminho).isSymLink());
        EXPECT_EQ(QFileInfo(c.caminho).symLinkTarget(), alvo);
        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(c.caminho));
        EXPECT_EQ(linhas.size(), 1) << mensagens.join('\n');
        for (const QString& l : linhas) {
            EXPECT_TRUE(l.startsWith(QStringLiteral("Consulta SEFAZ: documento NSU 000000000009801"))) << l;
            EXPECT_TRUE(l.contains(QStringLiteral("é um link simbólico para %1, que não existe")
                                       .arg(QDir::toNativeSeparators(alvo))))
                << l;
            EXPECT_TRUE(l.endsWith(QStringLiteral("; a próxima consulta recomeça deste ponto"))) << l;
        }
        EXPECT_EQ(Valor("select count(*) from xmlnfe where chnfe = '" + chave + "'").toInt(), 0);
        EXPECT_EQ(Valor("select count(*) from xmlnfe where chnfe = '" + ChaveNotaNumero(32) + "'").toInt(), 1);
        EXPECT_EQ(UltNSU(), 9800);
    }
}

// On a full disk the download keeps nothing of the document: no file in its folder, empty or not,
// no filing record, no row, no "nova", and the last NSU stays before it; with space again, the
// same answer is kept.
TEST_F(Processos, DiscoCheioNaoArquivaNemPassaOUltimoNSU)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido casos[] = {NotaCompleta(QStringLiteral("000000000009901"), 31), ResumoNota(31, 9901)};
    const QString pasta = Download("201809/Down");
    const auto guarda = qScopeGuard([] { DefinirFalhaGravacao({}); });
    for (const DocDistribuido& doc : casos) {
        SCOPED_TRACE(doc.schema.toStdString());
        SemDownloads();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 0");
        DefinirFalhaGravacao([&](const QString& arquivo) { return arquivo.contains(chave) ? ENOSPC : 0; });
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({doc})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();

        const QStringList linhas = mensagens.filter(QStringLiteral("disco cheio"));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Consulta SEFAZ: "))) << linhas[0];
        EXPECT_TRUE(linhas[0].contains(QDir::toNativeSeparators(pasta)) && linhas[0].contains(chave)) << linhas[0];
        // The file by the name it would have had, never by the temporary one it is first written under.
        EXPECT_FALSE(linhas[0].contains(QStringLiteral(".tmp"))) << linhas[0];
        EXPECT_TRUE(mensagens.filter(QRegularExpression(QStringLiteral("[1-9][0-9]* nota\\(s\\) nova\\(s\\)"))).isEmpty())
            << mensagens.join('\n');
        EXPECT_TRUE(QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            << QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ');
        EXPECT_EQ(Valor("select count(*) from NOTAARQUIVADA").toInt(), 0);
        EXPECT_EQ(Linhas(), 0);
        EXPECT_LT(UltNSU(), doc.nsu.toLongLong());

        DefinirFalhaGravacao({});
        mensagens.clear();
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({doc})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();
        EXPECT_EQ(Linhas(), 1) << mensagens.join('\n');
        EXPECT_EQ(UltNSU(), doc.nsu.toLongLong());
        EXPECT_EQ(mensagens.filter(QStringLiteral("1 nota(s) nova(s)")).size(), 1) << mensagens.join('\n');
    }
}

// One answer of 50 documents with one part way that cannot be kept (the disk fills, a folder
// stands at an event's or a summary's path, "Ilegiveis" is a file): the documents before it get
// their rows and the consultation's line counts them and what comes again, the last NSU is the
// last one kept, and the next consultation asks from there; once the obstacle is gone it keeps
// the rest, every document once.
TEST_F(Processos, DocumentosAntesDoQueNaoPodeSerGuardadoSaoRegistrados)
{
    // NSU 9500001 to 9500050: full invoices at 13, 26 and 40, a summary every third, events between.
    const auto nsu = [](int i) { return QString::number(9500000 + i).rightJustified(15, QLatin1Char('0')); };
    const QString registroCTe = QStringLiteral("000000000006766_resEvento_v1.01.xml");
    QStringList eventos = QDir(PastaDistribuidos()).entryList({QStringLiteral("*_resEvento_*.xml")}, QDir::Files, QDir::Name);
    eventos.removeOne(registroCTe);
    QList<DocDistribuido> lote;
    QList<int> comLinha;
    for (int i = 1; i <= 50; ++i) {
        if (i == 13 || i == 26 || i == 40) {
            lote << NotaCompleta(nsu(i), 100 + i);
        } else if (i % 3 == 0) {
            lote << ResumoNota(100 + i, 9500000 + i);
            lote.last().nsu = nsu(i);
        } else {
            lote << Distribuido(i == 25 ? registroCTe : eventos.takeFirst(), nsu(i));
            continue;
        }
        comLinha << i;
    }
    const QString nota26 = Download("201809/Down/" + ChaveNotaNumero(126) + "-nfe.xml");
    const QString evento25 =
        Download("201703/Evento/RegistroCTe/6106003517034960736900015655001000022954180685685401-resEventoNFe.xml");
    const QString resumo24 = Download("201809/Down/" + ChaveNotaNumero(124) + "-resNFe.xml");
    const QString ilegiveis = Download("Ilegiveis");
    // The disk fills as document 26 is written, and stays full.
    std::unique_ptr<FalhaDeGravacao> discoCheio;
    bool cheio = false;
    const struct {
        const char* nome;
        int falha;  // the position of the document that cannot be kept
        std::function<bool()> colocar, tirar;
        QString caminho;  // named by the line, with the cause
        QString causa;
        bool ilegivel;  // that document cannot be read either
    } casos[] = {
        {"o disco enche no documento 26", 26,
         [&] {
             const QString documentos = pasta.Arquivo(QStringLiteral("Documentos/"));
             discoCheio = std::make_unique<FalhaDeGravacao>([&, documentos](const QString& a) {
                 cheio = cheio || a.contains(ChaveNotaNumero(126));
                 return cheio && a.startsWith(documentos) ? ENOSPC : 0;
             });
             return true;
         },
         [&] {
             discoCheio.reset();
             return true;
         },
         nota26, QStringLiteral("disco cheio"), false},
        {"uma pasta no caminho do evento 25", 25, [&] { return QDir().mkpath(evento25); },
         [&] { return QDir(evento25).removeRecursively(); }, evento25, QStringLiteral("é uma pasta"), false},
        {"uma pasta no caminho do resumo 24", 24, [&] { return QDir().mkpath(resumo24); },
         [&] { return QDir(resumo24).removeRecursively(); }, resumo24, QStringLiteral("é uma pasta"), false},
        {"um arquivo no lugar de Ilegiveis e o documento 26 ilegível", 26,
         [&] { return QDir().mkpath(Download(QString())) && QFile(ilegiveis).open(QIODevice::WriteOnly); },
         [&] { return QFile::remove(ilegiveis); }, ilegiveis,
         QStringLiteral("há um arquivo com esse nome no lugar da pasta"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dm->ExecutaComando("delete from xmlnfe");
        dm->ExecutaComando("delete from NOTAARQUIVADA");
        dm->ExecutaComando("update xmlcfg set ULTNSU = 9500000");
        QDir(Download(QString())).removeRecursively();
        QDir(PDF(QString())).removeRecursively();
        cheio = false;
        mensagens.clear();
        sim->LimparPedidos();
        sim->LimparRoteiros();
        // Each answer: the documents past the NSU asked.
        sim->Roteirizar(Servico::Distribuicao, Resposta::Gerada([&lote, falha = c.falha, ilegivel = c.ilegivel](
                                                                   const Pedido& pedido) {
                            QList<DocDistribuido> novos;
                            for (const DocDistribuido& d : lote)
                                if (d.nsu.toLongLong() > pedido.Campo("ultNSU").toLongLong())
                                    novos << d;
                            const QString resposta = RetDistDFeInt138(novos);
                            return ilegivel ? Corromper(resposta, QString::number(9500000 + falha)) : resposta;
                        }));
        const int antes = int(std::count_if(comLinha.cbegin(), comLinha.cend(), [&](int i) { return i < c.falha; }));
        ASSERT_TRUE(c.colocar());
        p->ConsultarSEFAZ();

        const QStringList linhas = mensagens.filter(QDir::toNativeSeparators(c.caminho));
        EXPECT_EQ(linhas.size(), 1) << mensagens.join('\n');
        for (const QString& l : linhas) {
            EXPECT_TRUE(l.startsWith(QStringLiteral("Consulta SEFAZ: documento NSU ") + nsu(c.falha))) << l;
            EXPECT_TRUE(l.contains(c.causa)) << l;
            EXPECT_TRUE(l.endsWith(QStringLiteral("; a próxima consulta recomeça deste ponto"))) << l;
        }
        EXPECT_EQ(mensagens.filter(QStringLiteral("Consulta SEFAZ: 50 documento(s) recebido(s), %1 nota(s) nova(s), %2 "
                                                  "a receber de novo (do NSU %3 em diante)")
                                       .arg(antes)
                                       .arg(51 - c.falha)
                                       .arg(nsu(c.falha)))
                      .size(),
                  1)
            << mensagens.join('\n');
        // On the full disk the answer's own copy is not written either: said, and it costs nothing.
        EXPECT_EQ(mensagens.filter(QStringLiteral("Consulta SEFAZ: a cópia da resposta não foi gravada (")).size(),
                  c.causa == QStringLiteral("disco cheio") ? 1 : 0)
            << mensagens.join('\n');
        EXPECT_EQ(Linhas(), antes);
        for (int i : comLinha) {
            const qint64 linha =
                Valor(QStringLiteral("select NSU from xmlnfe where chnfe = '%1'").arg(ChaveNotaNumero(100 + i))).toLongLong();
            EXPECT_EQ(linha, i < c.falha ? 9500000 + i : 0) << i;
        }
        EXPECT_EQ(UltNSU(), 9500000 + c.falha - 1);

        ASSERT_TRUE(c.tirar());
        mensagens.clear();
        p->ConsultarSEFAZ();
        ASSERT_EQ(Consultas(), 2);
        EXPECT_EQ(NSUDoPedido(1), 9500000 + c.falha - 1);
        EXPECT_EQ(UltNSU(), 9500050) << mensagens.join('\n');
        const int todas = int(comLinha.size()) - (c.ilegivel ? 1 : 0);
        EXPECT_EQ(Linhas(), todas) << mensagens.join('\n');
        EXPECT_EQ(Valor("select count(distinct chnfe) from xmlnfe").toInt(), todas);
        int arquivos = 0;
        QDirIterator it(Download(QString()), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        for (; it.hasNext(); ++arquivos)
            it.next();
        EXPECT_EQ(arquivos, 50);
    }
}

// A failure of the program's own means while the authority's genuine invoice is checked (here the
// table of filed invoices is gone) is no verdict on it: it is neither refused nor recorded, the
// consultation stops before it with the line that says why, and once the database is whole
// again the next consultation keeps it.
TEST_F(Processos, FalhaDoBancoAoConferirANotaNaoARecusa)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido antes = ResumoNota(32, 9800);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009801"), 31);
    RoteirizarDownload(*sim, {antes, genuina});
    dm->ExecutaComando("update xmlcfg set ULTNSU = 9799");
    dm->ExecutaComando("drop table NOTAARQUIVADA");
    p->ConsultarSEFAZ();

    const QStringList linhas = mensagens.filter(QStringLiteral("NOTAARQUIVADA"));
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: a nota não pôde ser "
                                                    "conferida (")
                                         .arg(genuina.nsu, chave)))
        << linhas[0];
    EXPECT_TRUE(linhas[0].endsWith(QStringLiteral("; a próxima consulta recomeça deste ponto"))) << linhas[0];
    EXPECT_TRUE(mensagens.filter(QStringLiteral("recusad")).isEmpty()) << mensagens.join('\n');
    EXPECT_FALSE(QFileInfo::exists(Download("Recusados")));
    EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + chave + "-nfe.xml")));
    EXPECT_EQ(Valor("select count(*) from xmlnfe where chnfe = '" + chave + "'").toInt(), 0);
    EXPECT_EQ(Campo(ChaveNotaNumero(32), "NSU"), "9800");
    EXPECT_EQ(UltNSU(), 9800);

    dm->AtualizaEsquema();
    mensagens.clear();
    p->ConsultarSEFAZ();
    ASSERT_EQ(Consultas(), 2);
    EXPECT_EQ(NSUDoPedido(1), 9800);
    EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(chave, "XML").toUtf8(), Ler(Download("201809/Down/" + chave + "-nfe.xml")));
    EXPECT_EQ(UltNSU(), 9801);
    EXPECT_FALSE(QFileInfo::exists(Download("Recusados")));
}

// A full invoice whose issue is not in the year and month its key states is not what its key
// says: set aside with its line, though validly signed. Nor is a stranger's invoice of another
// month accepted after the authority's was filed without its row: what the program filed binds
// the key, found by the key, not by a path the new invoice's date builds. Nothing of either is
// filed anywhere.
TEST_F(Processos, NotaEmitidaForaDoMesDaChaveFicaSeparada)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009401"), 31);
    const auto deOutroMes = [](const char* nsu, const TestCert& assinante) {
        DocDistribuido d = NotaCompleta(QString::fromLatin1(nsu), 31);
        d.xml.replace("<dhEmi>2018-09-25T", "<dhEmi>2018-10-25T");
        d.xml = AssinarNota(d.xml, assinante);
        return d;
    };
    const DocDistribuido daEmpresa = deOutroMes("000000000009400", icp::Empresa());
    const DocDistribuido estranha = deOutroMes("000000000009402", icp::Autoassinado());
    const struct {
        const char* nome;
        std::vector<std::pair<QList<DocDistribuido>, bool>> lotes;  // and whether its rows fail
        DocDistribuido foraDoMes;
        QString causa;
        bool genuinaFica;
    } casos[] = {
        {"a primeira da chave, assinada pela empresa",
         {{{daEmpresa}, false}},
         daEmpresa,
         QStringLiteral("a nota foi emitida em 2018-10, mas a chave %1 diz 09/2018)").arg(chave),
         false},
        {"de um estranho, depois da genuína sem linha gravada",
         {{{genuina}, true}, {{estranha}, false}, {{ComNSU(genuina, "000000000009403")}, false}},
         estranha,
         QStringLiteral("não é a nota já aceita desta chave (nota arquivada em %1)")
             .arg(QDir::toNativeSeparators(Download("201809/Down/" + chave + "-nfe.xml"))),
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        for (const auto& [docs, falha] : c.lotes) {
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
            sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
            if (falha)
                p->AposGravarLinha = [](int) { throw Exception(QStringLiteral("disco cheio")); };
            else
                p->AposGravarLinha = nullptr;
            p->ConsultarSEFAZ();
        }
        p->AposGravarLinha = nullptr;

        const QStringList linhas = mensagens.filter(QStringLiteral(" recusado ("));
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].startsWith(
            QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2, recusado (").arg(c.foraDoMes.nsu, chave)))
            << linhas[0];
        EXPECT_TRUE(linhas[0].contains(c.causa)) << linhas[0];
        EXPECT_EQ(DigestDaNota(Ler(Download("Recusados/" + chave + "-nfe.xml"))), DigestDaNota(c.foraDoMes.xml));
        EXPECT_FALSE(QFileInfo::exists(Download("201810")));
        if (c.genuinaFica) {
            EXPECT_EQ(DigestDaNota(Ler(Download("201809/Down/" + chave + "-nfe.xml"))), DigestDaNota(genuina.xml));
            EXPECT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
            EXPECT_EQ(DigestDaNota(Campo(chave, "XML").toUtf8()), DigestDaNota(genuina.xml));
        } else {
            EXPECT_EQ(Linhas(), 0);
            EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + chave + "-nfe.xml")));
        }
    }
}

// A full invoice accepted earlier in the same answer binds its key even when its filing left no
// record (the database refused it): a stranger's invoice of the key after it is set aside, never
// filed in its place.
TEST_F(Processos, NotaAceitaNaRespostaVinculaAChaveMesmoSemRegistro)
{
    const QString chave = ChaveNotaNumero(31);
    const DocDistribuido genuina = NotaCompleta(QStringLiteral("000000000009501"), 31);
    const DocDistribuido estranha = NotaDeEstranho(QStringLiteral("000000000009502"), 31);
    dm->ExecutaComando("create exception E_SEM_REGISTRO 'sem registro'");
    dm->ExecutaComando("create trigger T_SEM_REGISTRO for NOTAARQUIVADA before insert or update as begin "
                       "exception E_SEM_REGISTRO; end");
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({genuina, estranha})));
    p->ConsultarSEFAZ();

    ASSERT_EQ(Valor("select count(*) from NOTAARQUIVADA").toInt(), 0);
    EXPECT_EQ(mensagens.filter(QStringLiteral("sem o seu registro")).size(), 1) << mensagens.join('\n');
    const QString baixada = Download("201809/Down/" + chave + "-nfe.xml");
    EXPECT_EQ(DigestDaNota(Ler(baixada)), DigestDaNota(genuina.xml)) << mensagens.join('\n');
    EXPECT_EQ(DigestDaNota(Ler(Download("Recusados/" + chave + "-nfe.xml"))), DigestDaNota(estranha.xml));
    const QStringList linhas = mensagens.filter(QStringLiteral(" recusado ("));
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral("não é a nota já aceita desta chave (documento NSU %1 desta resposta)")
                                       .arg(genuina.nsu)))
        << linhas[0];
    EXPECT_EQ(Linhas(), 1);
    EXPECT_EQ(DigestDaNota(Campo(chave, "XML").toUtf8()), DigestDaNota(genuina.xml));
}

// A later summary or event of a key that changes its situation reaches the key's row, with its
// line; one that changes nothing says nothing.
TEST_F(Processos, SituacaoQueASefazInformaDepoisChegaALinha)
{
    const QString chave = ChaveNotaNumero(31);
    DocDistribuido cancelada = ResumoNota(31, 9602);
    cancelada.xml.replace("<cSitNFe>1</cSitNFe>", "<cSitNFe>3</cSitNFe>");
    DocDistribuido evento = Distribuido(QStringLiteral("000000000006765_resEvento_v1.01.xml"), QStringLiteral("9602"));
    evento.xml.replace("35170349607369000156550010000229181075748770", chave.toUtf8());
    evento.xml.replace("<tpEvento>610600</tpEvento>", "<tpEvento>110111</tpEvento>");
    const struct {
        const char* nome;
        DocDistribuido depois;
    } casos[] = {{"um resumo da nota cancelada", cancelada}, {"o resumo do evento de cancelamento", evento}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dm->ExecutaComando("delete from xmlnfe");
        mensagens.clear();
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({ResumoNota(31, 9601)})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();
        ASSERT_EQ(Valor("select CSITNFE from xmlnfe where chnfe = '" + chave + "'").toInt(), 0) << mensagens.join('\n');

        for (int vez = 0; vez < 2; ++vez) {
            mensagens.clear();
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({c.depois})));
            sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
            p->ConsultarSEFAZ();
            EXPECT_EQ(Valor("select CSITNFE from xmlnfe where chnfe = '" + chave + "'").toInt(), 2) << mensagens.join('\n');
            EXPECT_EQ(Linhas(), 1);
            const QStringList linhas = mensagens.filter(QStringLiteral("a situação da nota passa a"));
            // Said when it changes, not again.
            ASSERT_EQ(linhas.size(), vez == 0 ? 1 : 0) << mensagens.join('\n');
            if (vez == 0) {
                EXPECT_EQ(linhas[0], QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: a situação da nota passa a "
                                                    "Cancelado (era Autorizado)")
                                         .arg(QStringLiteral("000000000009602"), chave));
            }
        }
    }
}

// A denial or a cancellation is final: a summary saying authorised that comes after it leaves the
// row as it was, silently, and neither final situation replaces the other.
TEST_F(Processos, CancelamentoEDenegacaoSaoFinais)
{
    const QString chave = ChaveNotaNumero(31);
    const auto resumo = [](qint64 nsu, char cSit) {
        DocDistribuido d = ResumoNota(31, nsu);
        d.xml.replace("<cSitNFe>1</cSitNFe>", QByteArray("<cSitNFe>") + cSit + "</cSitNFe>");
        return d;
    };
    DocDistribuido cancelamento = Distribuido(QStringLiteral("000000000006765_resEvento_v1.01.xml"), QStringLiteral("9702"));
    cancelamento.xml.replace("35170349607369000156550010000229181075748770", chave.toUtf8());
    cancelamento.xml.replace("<tpEvento>610600</tpEvento>", "<tpEvento>110111</tpEvento>");
    const struct {
        const char* nome;
        QList<DocDistribuido> antes;  // each its own answer, in order
        int situacao;                 // CSITNFE the row keeps
    } casos[] = {
        {"o evento de cancelamento", {resumo(9701, '1'), cancelamento}, int(snCancelado)},
        {"um resumo da nota cancelada", {resumo(9701, '1'), resumo(9702, '3')}, int(snCancelado)},
        {"um resumo da nota denegada", {resumo(9701, '1'), resumo(9702, '2')}, int(snDenegado)},
        {"a denegação e depois o evento de cancelamento", {resumo(9701, '2'), cancelamento}, int(snDenegado)},
        {"um resumo da nota cancelada e depois um da denegada", {resumo(9701, '1'), resumo(9702, '3'), resumo(9703, '2')},
         int(snCancelado)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dm->ExecutaComando("delete from xmlnfe");
        const auto consultar = [&](const DocDistribuido& d) {
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({d})));
            sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
            p->ConsultarSEFAZ();
        };
        for (const DocDistribuido& d : c.antes)
            consultar(d);
        ASSERT_EQ(Valor("select CSITNFE from xmlnfe where chnfe = '" + chave + "'").toInt(), c.situacao)
            << mensagens.join('\n');
        mensagens.clear();
        consultar(resumo(9710, '1'));
        EXPECT_EQ(Valor("select CSITNFE from xmlnfe where chnfe = '" + chave + "'").toInt(), c.situacao)
            << mensagens.join('\n');
        EXPECT_EQ(Linhas(), 1);
        EXPECT_TRUE(mensagens.filter(QStringLiteral("a situação da nota passa a")).isEmpty()) << mensagens.join('\n');
    }
}

// A cancellation delivered before its key has a row is kept with the answer's rows, and the row
// made later for the key, from its summary or its full invoice, takes it with its line; the
// refresh leaves it. An answer whose recording fails keeps nothing of it, and a denial the later
// row states stays, as on a row.
TEST_F(Processos, CancelamentoAntesDaLinhaChegaALinhaFeitaDepois)
{
    const QString chave = ChaveNotaNumero(31);
    const QString nsuEvento = QStringLiteral("000000000009801");
    // The authority's registered cancellation of the key, and its summary.
    const QByteArray outra = "35170349607369000156550010000229481398694060";
    DocDistribuido evento = Distribuido(QStringLiteral("000000000006776_procEventoNFe_v1.00.xml"), nsuEvento);
    evento.xml.replace("ID210210" + outra, "ID110111" + chave.toUtf8());
    evento.xml.replace(outra, chave.toUtf8());
    evento.xml.replace("<tpEvento>210210</tpEvento>", "<tpEvento>110111</tpEvento>");
    DocDistribuido resumoEvento = Distribuido(QStringLiteral("000000000006765_resEvento_v1.01.xml"), nsuEvento);
    resumoEvento.xml.replace("35170349607369000156550010000229181075748770", chave.toUtf8());
    resumoEvento.xml.replace("<tpEvento>610600</tpEvento>", "<tpEvento>110111</tpEvento>");
    const DocDistribuido resumo = ResumoNota(31, 9802);
    DocDistribuido denegada = ResumoNota(31, 9802);
    denegada.xml.replace("<cSitNFe>1</cSitNFe>", "<cSitNFe>2</cSitNFe>");
    const DocDistribuido nota = NotaCompleta(QStringLiteral("000000000009802"), 31);
    struct Lote {
        QList<DocDistribuido> docs;
        bool falhaAoGravar = false;  // its rows are not recorded (disk full)
    };
    const struct {
        const char* nome;
        std::vector<Lote> lotes;  // each its own answer, in order
        int situacao;             // CSITNFE the row ends with
        bool mudou;               // the row's situation changed, with its line
        const char* nfe;          // NFE after the refresh
    } casos[] = {
        {"o resumo do evento e, em outra resposta, o resumo da nota",
         {{{resumoEvento}}, {{resumo}}},
         snCancelado,
         true,
         "F"},
        {"o evento e, em outra resposta, a nota completa", {{{evento}}, {{nota}}}, snCancelado, true, "T"},
        {"o evento e o resumo da nota na mesma resposta", {{{evento, resumo}}}, snCancelado, true, "F"},
        {"o evento e o resumo numa resposta não gravada, e de novo",
         {{{evento, resumo}, true}, {{evento, resumo}}},
         snCancelado,
         true,
         "F"},
        {"o evento e, em outra resposta, o resumo da nota denegada",
         {{{evento}}, {{denegada}}},
         snDenegado,
         false,
         "F"},
    };
    const QString situacao = "select CSITNFE from xmlnfe where chnfe = '" + chave + "'";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        dm->ExecutaComando("delete from SITUACAOANTECIPADA");
        for (const Lote& lote : c.lotes) {
            sim->LimparRoteiros();
            sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(lote.docs)));
            sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
            if (lote.falhaAoGravar)
                p->AposGravarLinha = [](int) { throw Exception(QStringLiteral("disco cheio")); };
            p->ConsultarSEFAZ();
            p->AposGravarLinha = nullptr;
            if (lote.falhaAoGravar) {
                EXPECT_EQ(Linhas(), 0) << mensagens.join('\n');
                EXPECT_EQ(Valor("select count(*) from SITUACAOANTECIPADA").toInt(), 0);
                mensagens.clear();
            }
        }
        EXPECT_EQ(Valor(situacao).toInt(), c.situacao) << mensagens.join('\n');
        EXPECT_EQ(Linhas(), 1);
        const QStringList linhas = mensagens.filter(QStringLiteral("a situação da nota passa a"));
        if (c.mudou) {
            EXPECT_EQ(linhas, QStringList{QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: a situação da "
                                                         "nota passa a Cancelado (era Autorizado)")
                                              .arg(nsuEvento, chave)})
                << mensagens.join('\n');
        } else {
            EXPECT_TRUE(linhas.isEmpty()) << mensagens.join('\n');
        }
        // Taken by its row, it is kept no longer.
        EXPECT_EQ(Valor("select count(*) from SITUACAOANTECIPADA").toInt(), 0);

        p->AtualizarLista();
        EXPECT_EQ(Valor(situacao).toInt(), c.situacao) << mensagens.join('\n');
        // The full invoice's row is filed and marked by it, its situation as it was.
        EXPECT_EQ(Campo(chave, "NFE"), c.nfe) << mensagens.join('\n');
    }
}

// The company's own invoice of a key the distribution cancelled before the key had a row,
// imported from a monitored folder (by a scan, or as one file): the new row takes the kept
// cancellation with the download's line, the entry goes with it, and the key's summary delivered
// later, saying authorised, changes nothing more.
TEST_F(Processos, CancelamentoGuardadoChegaALinhaDaNotaImportada)
{
    const QString chave = QStringLiteral("35260111222333000181550070000000611000000011");
    const QString nsuEvento = QStringLiteral("000000000009801");
    DocDistribuido cancelamento = Distribuido(QStringLiteral("000000000006765_resEvento_v1.01.xml"), nsuEvento);
    cancelamento.xml.replace("35170349607369000156550010000229181075748770", chave.toUtf8());
    cancelamento.xml.replace("<tpEvento>610600</tpEvento>", "<tpEvento>110111</tpEvento>");
    DocDistribuido resumo = ResumoNota(61, 9802);
    resumo.xml.replace(ChaveNotaNumero(61).toUtf8(), chave.toUtf8());
    // Issued and signed by the company (icp::kCNPJ), with its authorisation.
    const QByteArray nota = AssinarNota(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" + chave.toUtf8() +
        "\"><ide><cUF>35</cUF><nNF>61</nNF><serie>7</serie><mod>55</mod><dhEmi>2026-01-15T10:20:30-03:00</dhEmi>"
        "<tpNF>1</tpNF><tpAmb>2</tpAmb></ide><emit><CNPJ>" + icp::kCNPJ.toUtf8() +
        "</CNPJ><xNome>EMPRESA</xNome><IE>123456789</IE></emit><total><ICMSTot><vNF>99.90</vNF></ICMSTot></total>"
        "</infNFe></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" + chave.toUtf8() +
        "</chNFe><dhRecbto>2026-01-15T10:21:00-03:00</dhRecbto><nProt>135260000000061</nProt><digVal>abc=</digVal>"
        "<cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe></nfeProc>");
    QByteArray der(i2d_X509(icp::Empresa().Cert(), nullptr), '\0');
    auto* fim = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(icp::Empresa().Cert(), &fim);
    const QString pastaMonitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
    const QString arquivo = pastaMonitorada + QStringLiteral("/61-nfe.xml");
    QDir().mkpath(pastaMonitorada);
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(nota);
    }
    const auto consultar = [&](const DocDistribuido& d) {
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({d})));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        p->ConsultarSEFAZ();
    };
    const QString situacao = "select CSITNFE from xmlnfe where chnfe = '" + chave + "'";
    const QString mudou = QStringLiteral("a situação da nota passa a");
    const struct {
        const char* nome;
        std::function<void(TImportacaoMonitorada&)> importar;
    } casos[] = {
        {"numa varredura da pasta", [&](TImportacaoMonitorada& i) { i.SubirPasta(pastaMonitorada); }},
        {"como um arquivo só", [&](TImportacaoMonitorada& i) { i.ImportarXML(arquivo); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        dm->ExecutaComando("delete from SITUACAOANTECIPADA");
        consultar(cancelamento);
        ASSERT_EQ(Linhas(), 0) << mensagens.join('\n');
        ASSERT_EQ(Valor("select count(*) from SITUACAOANTECIPADA").toInt(), 1) << mensagens.join('\n');

        mensagens.clear();
        TImportacaoMonitorada importacao(*dm);
        importacao.AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        importacao.CNPJCertificado = [] { return icp::kCNPJ; };
        importacao.CertificadoConfigurado = [&der] { return der; };
        c.importar(importacao);
        EXPECT_EQ(Campo(chave, "NFE"), "L") << mensagens.join('\n');
        EXPECT_EQ(Valor(situacao).toInt(), int(snCancelado)) << mensagens.join('\n');
        const QStringList linhas = mensagens.filter(mudou);
        EXPECT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas.value(0).endsWith(QStringLiteral(" Consulta SEFAZ: documento NSU %1, chave %2: a situação da nota "
                                                      "passa a Cancelado (era Autorizado)")
                                           .arg(nsuEvento, chave)))
            << linhas.value(0);
        EXPECT_EQ(Valor("select count(*) from SITUACAOANTECIPADA").toInt(), 0);

        mensagens.clear();
        consultar(resumo);
        EXPECT_EQ(Linhas(), 1);
        EXPECT_EQ(Valor(situacao).toInt(), int(snCancelado)) << mensagens.join('\n');
        EXPECT_TRUE(mensagens.filter(mudou).isEmpty()) << mensagens.join('\n');
    }
}

TEST_F(Processos, DuasNotasRecusadasDaMesmaChaveNaoParamODownload)
{
    // Both documents of one key are filed under one name; the first sets that file aside, and
    // the second, which finds it gone, is refused with it instead of stopping the download.
    DocDistribuido primeira = NotaCompleta(QStringLiteral("000000000007001"), 31);
    primeira.xml.replace("<vNF>", "<vNF>7");
    DocDistribuido segunda = NotaCompleta(QStringLiteral("000000000007002"), 31);
    segunda.xml.replace("<vNF>", "<vNF>8");
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({primeira, segunda, NotaCompleta(QStringLiteral("000000000007003"), 33)})));
    p->ConsultarSEFAZ();
    EXPECT_EQ(UltNSU(), 7003) << mensagens.join('\n');
    EXPECT_EQ(Linhas(), 1);
    EXPECT_EQ(mensagens.filter(ChaveNotaNumero(31)).size(), 2) << mensagens.join('\n');
    EXPECT_TRUE(mensagens.contains(
        QStringLiteral("Consulta SEFAZ: 3 documento(s) recebido(s), 1 nota(s) nova(s), 2 recusado(s)")))
        << mensagens.join('\n');
}

TEST_F(Processos, NotaRecusadaNuncaSubstituiOArquivoDaMesmaChaveJaAceito)
{
    // A good full invoice filed, recorded and marked by the refresh.
    const QString chave = ChaveNotaNumero(31);
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({NotaCompleta(QStringLiteral("000000000007001"), 31)})));
    p->ConsultarSEFAZ();
    const QString boa = Download("201809/Down/" + chave + "-nfe.xml");
    ASSERT_EQ(Campo(chave, "NFE"), "T") << mensagens.join('\n');
    ASSERT_EQ(Campo(chave, "CAMINHOLOCAL"), boa);
    const QByteArray bytes = Ler(boa);
    const QString texto = Campo(chave, "XML");

    // The same key again, its value edited after signing: kept among the refused, the good
    // file and its row as they were.
    DocDistribuido forjada = NotaCompleta(QStringLiteral("000000000007002"), 31);
    forjada.xml.replace("<vNF>", "<vNF>7");
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({forjada})));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    mensagens.clear();
    p->ConsultarSEFAZ();
    p->AtualizarLista();

    EXPECT_EQ(UltNSU(), 7002) << mensagens.join('\n');
    EXPECT_EQ(Ler(boa), bytes);
    EXPECT_EQ(Campo(chave, "CAMINHOLOCAL"), boa);
    EXPECT_EQ(Campo(chave, "NFE"), "T");
    EXPECT_EQ(Campo(chave, "XML"), texto);
    EXPECT_EQ(Linhas(), 1);
    const QString recusada = Download("Recusados/" + chave + "-nfe.xml");
    EXPECT_TRUE(Ler(recusada).contains("<vNF>7"));
    const QStringList linhas = mensagens.filter(chave);
    ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado ("))) << linhas[0].toStdString();
    EXPECT_TRUE(linhas[0].contains(recusada)) << linhas[0].toStdString();
    // Only the refused document went there; nothing half-written was left behind.
    EXPECT_EQ(QDir(Download("Recusados")).entryList(QDir::Files | QDir::Hidden), QStringList{chave + "-nfe.xml"});
}

TEST_F(Processos, AtualizacaoConfereDeNovoOsArquivosQueNaoConferiu)
{
    // Three invoices filed and marked; then their rows wait again and one file is edited on
    // disk. A refresh by a fresh process (nothing checked yet) files the two intact ones and
    // refuses the edited one.
    ASSERT_NO_FATAL_FAILURE(BaixadasEsperandoDeNovo({41, 42, 43}));
    const QString editada = Download("201809/Down/" + ChaveNotaNumero(42) + "-nfe.xml");
    QByteArray texto = Ler(editada);
    ASSERT_TRUE(texto.contains("<vNF>"));
    texto.replace("<vNF>", "<vNF>7");
    {
        QFile f(editada);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto);
    }
    p = std::make_unique<TProcessosXML>(*dm);
    p->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
    mensagens.clear();
    p->AtualizarLista();
    EXPECT_EQ(Campo(ChaveNotaNumero(41), "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(ChaveNotaNumero(42), "NFE"), "F");
    EXPECT_EQ(Campo(ChaveNotaNumero(43), "NFE"), "T");
    const QStringList recusas = mensagens.filter(QStringLiteral(" recusada ("));
    ASSERT_EQ(recusas.size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(recusas[0].contains(editada)) << recusas[0].toStdString();
}

// A FIFO, a link to an endless device and a UNIX socket at rows' paths neither hold the refresh
// nor exhaust its memory: each is refused with its line, and the refresh files the others and ends.
TEST_F(Processos, FIFOELinkParaDispositivoNoCaminhoDaLinhaSaoRecusados)
{
    ASSERT_NO_FATAL_FAILURE(BaixadasEsperandoDeNovo({61, 62, 63, 64}));
    const QString fifo = Download("201809/Down/" + ChaveNotaNumero(62) + "-nfe.xml");
    const QString zero = Download("201809/Down/" + ChaveNotaNumero(63) + "-nfe.xml");
    const QString soquete = Download("201809/Down/" + ChaveNotaNumero(64) + "-nfe.xml");
    ASSERT_TRUE(QFile::remove(fifo) && QFile::remove(zero) && QFile::remove(soquete));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    // Bound where its name is short enough for a socket, then moved to the row's path.
    const QTemporaryDir curta(QStringLiteral("/tmp/sXXXXXX"));
    ASSERT_TRUE(curta.isValid());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    const auto fechar = qScopeGuard([s] { ::close(s); });
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    const QByteArray nome = QFile::encodeName(curta.filePath(QStringLiteral("s")));
    ASSERT_LT(size_t(nome.size()), sizeof endereco.sun_path);
    std::copy(nome.cbegin(), nome.cend(), endereco.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco), 0);
    ASSERT_EQ(::rename(nome.constData(), QFile::encodeName(soquete).constData()), 0);
    mensagens.clear();
    {
        const testsupport::Vigia vigia("a atualização da lista");
        p->AtualizarLista();
    }
    EXPECT_EQ(Campo(ChaveNotaNumero(61), "NFE"), "T") << mensagens.join('\n');
    const QStringList recusas = mensagens.filter(QStringLiteral(" recusada ("));
    ASSERT_EQ(recusas.size(), 3) << mensagens.join('\n');
    for (const auto& [chave, tipo] : {std::pair{ChaveNotaNumero(62), "um FIFO"}, std::pair{ChaveNotaNumero(63), "um dispositivo"},
                                      std::pair{ChaveNotaNumero(64), ""}}) {
        EXPECT_EQ(Campo(chave, "NFE"), "F");
        const QStringList linha = recusas.filter(chave);
        ASSERT_EQ(linha.size(), 1) << recusas.join('\n');
        // The reader names what a socket is; every path says it in a line of its own.
        const QString causa = *tipo ? QStringLiteral("não é um arquivo comum, é ") + QString::fromUtf8(tipo) + QStringLiteral(");")
                                    : QString();
        EXPECT_TRUE(linha[0].startsWith(QStringLiteral("Atualizar lista: nota de chave ") + chave +
                                        QStringLiteral(" recusada (") + causa))
            << linha[0];
    }
}

// A file replaced after the refresh read and checked it changes nothing: the row and the
// upload get the text that was checked, and no path reads the file again.
TEST_F(Processos, ArquivoTrocadoDepoisDeConferidoNaoChegaALinhaNemAoServidor)
{
    QList<DocDistribuido> docs;
    for (int n : {51, 52})
        docs << NotaCompleta(QStringLiteral("0000000000070%1").arg(n), n);
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
    p->ConsultarSEFAZ();
    ASSERT_EQ(Valor("select count(*) from xmlnfe where NFE = 'T'").toInt(), 2) << mensagens.join('\n');
    dm->ExecutaComando("update xmlnfe set NFE = 'F', ENVIADO = 0, XML = null");
    const QString trocada = Download("201809/Down/" + ChaveNotaNumero(51) + "-nfe.xml");
    const QByteArray conferida = Ler(trocada);
    QByteArray forjada = conferida;
    forjada.replace("<vNF>", "<vNF>7");
    bool trocou = false;
    // The first row's file, once that row was checked and before the rows are written.
    p->Progresso = [&](int posicao, int total) {
        if (trocou || total == 0 || posicao != 1)
            return;
        trocou = true;
        QFile f(trocada);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(forjada);
    };
    QStringList enviados;
    p->SalvaServidor = [&](const TNotaConferida& nota, const QString&) {
        enviados << nota.Texto();
        return true;
    };
    mensagens.clear();
    p->AtualizarLista();
    ASSERT_TRUE(trocou);
    EXPECT_EQ(Campo(ChaveNotaNumero(51), "NFE"), "T") << mensagens.join('\n');
    EXPECT_EQ(Campo(ChaveNotaNumero(51), "XML").toUtf8(), conferida);
    ASSERT_EQ(enviados.size(), 2);
    EXPECT_EQ(enviados.filter(ChaveNotaNumero(51)).value(0).toUtf8(), conferida);
    EXPECT_EQ(Ler(trocada), forjada);
}

TEST_F(Processos, FalhaDoEnvioFicaPendenteENaoParaODownload)
{
    falharEnvio = true;
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    p->ConsultarSEFAZ();
    EXPECT_EQ(Linhas(), 5);
    EXPECT_EQ(UltNSU(), 6902);
    EXPECT_EQ(Campo(kChavePropria, "NFE"), "T");
    EXPECT_EQ(Campo(kChavePropria, "ENVIADO"), "0");
    EXPECT_FALSE(mensagens.filter(QStringLiteral("Envio ao servidor falhou")).isEmpty()) << mensagens.join('\n');
    EXPECT_TRUE(QString::fromUtf8(Ler(dm->ArquivoLogXML())).contains(QStringLiteral("Envio ao servidor falhou")));

    // A later refresh sends them again, once each, and then leaves them alone.
    falharEnvio = false;
    envios.clear();
    p->AtualizarLista();
    EXPECT_EQ(envios.size(), 2);
    EXPECT_EQ(Campo(kChavePropria, "ENVIADO"), "1");
    p->AtualizarLista();
    EXPECT_EQ(envios.size(), 2);
}

// Without an upload server the window gives the workflow no sender: the filed invoices stay
// pending, and the first refresh once there is one sends them, as the start's line says.
TEST_F(Processos, SemServidorAsNotasFicamPendentesEVaoNaAtualizacaoComServidor)
{
    const auto enviar = p->SalvaServidor;
    p->SalvaServidor = nullptr;
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(LoteDistribuido())));
    p->ConsultarSEFAZ();
    EXPECT_EQ(Campo(kChavePropria, "NFE"), "T");
    EXPECT_EQ(Campo(kChavePropria, "ENVIADO"), "0");
    EXPECT_TRUE(envios.isEmpty());
    p->AtualizarLista();
    EXPECT_EQ(Campo(kChavePropria, "ENVIADO"), "0");

    p->SalvaServidor = enviar;
    p->AtualizarLista();
    EXPECT_EQ(envios.size(), 2) << mensagens.join('\n');
    EXPECT_EQ(Campo(kChavePropria, "ENVIADO"), "1");
}

class ProcessosComServidor : public ComServidorUpload<Processos> {
protected:
    void SetUp() override
    {
        Processos::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        IniciarPeer();
    }
    // The uploads go to the peer as the program's do, counted.
    void Usar(const TParametrosServidor& AParametros)
    {
        envio = std::make_unique<TEnvioServidor>(*dm, AParametros);
        tentativas = 0;
        p->SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) {
            ++tentativas;
            return envio->SalvaServidor(nota, rotulo);
        };
        p->UltimaFalhaEnvio = [this] { return envio->UltimaFalha(); };
        mensagens.clear();
    }
    int Pendentes() { return Valor("select count(*) from xmlnfe where NFE = 'T' and ENVIADO = 0").toInt(); }
    // Three full invoices filed by a consultation whose uploads failed: pending.
    void TresPendentes()
    {
        QList<DocDistribuido> docs;
        for (int n : {51, 52, 53})
            docs << NotaCompleta(QStringLiteral("0000000000070%1").arg(n), n);
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
        falharEnvio = true;
        p->ConsultarSEFAZ();
        ASSERT_EQ(Pendentes(), 3) << mensagens.join('\n');
    }

    std::unique_ptr<TEnvioServidor> envio;
    int tentativas = 0;
};

// With the upload server silent past its time-out, down, refusing the login or failing, the
// refresh's pending uploads make one attempt, which ends them: the rows keep ENVIADO 0 and one
// line says how many stay pending, why, and from when the automatic rounds try again; until then
// a refresh or a consultation asks nothing of the server. A refusal in the server's answer is
// each row's own line, in the server's words, and the round goes on.
TEST_F(ProcessosComServidor, EnvioPendenteTerminaNaPrimeiraFalhaDoServidor)
{
    TresPendentes();
    if (HasFatalFailure())
        return;
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEnvio.Relogio = [&] { return agora; };

    const QString resumo =
        QStringLiteral("Envio ao servidor: 0 de 3 arquivo(s) enviado(s); 3 pendente(s) para a próxima atualização ");
    const QString proxima = QStringLiteral(" - próxima tentativa automática a partir de ");
    // Two minutes after the first failure, twice as long after each one in a row, up to an hour.
    int espera = 120;
    for (const auto& c : kServidoresDaRodada) {
        SCOPED_TRACE(c.Caso);
        // Past any wait of the case before.
        agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
        Usar(ParametrosPeer(c));
        p->AtualizarLista();
        EXPECT_EQ(tentativas, c.Recusa ? 3 : 1);
        EXPECT_EQ(Pendentes(), 3);
        ASSERT_EQ(mensagens.filter(resumo).size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(mensagens.last().startsWith(resumo + (c.Recusa ? QStringLiteral("(3") : QString()) + Porque(c)))
            << mensagens.last();
        // Only a refusal has lines of its own, one per row, with what the server said.
        EXPECT_EQ(mensagens.size(), c.Recusa ? 4 : 1) << mensagens.join('\n');
        EXPECT_EQ(mensagens.filter(QStringLiteral("Envio ao servidor falhou (")).size(), c.Recusa ? 3 : 0);
        EXPECT_EQ(mensagens.filter(QStringLiteral(": o servidor de upload recusou o arquivo: ") + c.Erro +
                                   QStringLiteral("; nova tentativa na próxima atualização"))
                      .size(),
                  c.Recusa ? 3 : 0)
            << mensagens.join('\n');
        if (c.Recusa) {
            EXPECT_FALSE(dm->EsperaEnvio.Ate().isValid());
            continue;
        }
        const QDateTime ate = dm->EsperaEnvio.Ate();
        EXPECT_EQ(ate, agora.addSecs(espera));
        espera *= 2;
        EXPECT_TRUE(mensagens.last().endsWith(proxima + TEsperaSefaz::Quando(ate) + u'.')) << mensagens.last();

        // Within the wait a refresh asks nothing of the server and says nothing more.
        const int pedidos = peer->Requisicoes();
        Usar(ParametrosPeer(c));
        agora = ate.addSecs(-1);
        p->AtualizarLista();
        EXPECT_EQ(tentativas, 0);
        EXPECT_EQ(peer->Requisicoes(), pedidos);
        EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join('\n');
    }
    // A consultation refreshes twice: the server down costs it one attempt.
    agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
    Usar(ParametrosPeer(kServidoresDaRodada[1]));
    p->ConsultarSEFAZ();
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 2);
    EXPECT_EQ(tentativas, 1);
    EXPECT_EQ(mensagens.filter(resumo).size(), 1) << mensagens.join('\n');
    EXPECT_EQ(Pendentes(), 3);
    ASSERT_GT(espera, 3600);
    EXPECT_EQ(dm->EsperaEnvio.Ate(), agora.addSecs(3600));

    // Answering again, past the wait: the next refresh sends all three, says nothing more, and
    // the wait is over.
    agora = agora.addSecs(TEsperaEnvio::kMaiorSegundos);
    peer->DefinirModo(testsupport::ServidorUploadTeste::Modo::Normal);
    Usar(ParametrosPeer());
    p->AtualizarLista();
    EXPECT_EQ(tentativas, 3);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(Banco->Consultar("select count(*) from XMLNFE"), QStringList{QStringLiteral("3")});
    EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join('\n');
    EXPECT_FALSE(dm->EsperaEnvio.Ate().isValid());
}

// Closing while the refresh's first upload waits on a silent server: the wait is given up, and
// one line says where the round stopped and counts every row it leaves pending.
TEST_F(ProcessosComServidor, FechamentoDuranteOEnvioDizUmaLinhaComAsContasDaRodada)
{
    TresPendentes();
    if (HasFatalFailure())
        return;
    const QString primeira =
        Valor("select first 1 CHNFE from xmlnfe where NFE = 'T' and ENVIADO = 0 order by ID").toString().trimmed();
    peer->DefinirModo(testsupport::ServidorUploadTeste::Modo::Silencioso);
    Usar(ParametrosPeer());
    // The user closes the program once the request reached the server.
    envio->Cliente().AoAguardar = [this] {
        if (peer->Requisicoes() == 0)
            return true;
        PedirEncerramento();
        return false;
    };
    const auto reabrir = qScopeGuard([] { PedirEncerramento(false); });
    p->AtualizarLista();

    EXPECT_EQ(tentativas, 1);
    EXPECT_EQ(Pendentes(), 3);
    ASSERT_EQ(mensagens.size(), 1) << mensagens.join('\n');
    EXPECT_EQ(mensagens[0], QStringLiteral("Envio ao servidor: parou no fechamento do programa; próximo: chave ") +
                                primeira +
                                QStringLiteral("; 0 de 3 arquivo(s) enviado(s); 3 pendente(s) para a próxima "
                                               "atualização."));
    // Giving the wait up tells nothing about the server.
    EXPECT_FALSE(dm->EsperaEnvio.Ate().isValid());
}

TEST_F(Processos, CadaLojaUsaSuaPropriaConfiguracaoENSU)
{
    dm->ExecutaComando("insert into confsistema (CODLOJA, RAZAOSOCIAL, CNPJ) values (0, 'LOJA ZERO', '1')");
    dm->ExecutaComando("insert into confsistema (CODLOJA, RAZAOSOCIAL, CNPJ) values (7, 'LOJA SETE', '2')");
    NovaConfiguracao(7, 500);
    dm->ExecutaComando("update xmlcfg set ULTNSU = 100 where coalesce(codloja,0) = 0");
    // Both stores use the same certificate: a 137 for the first would make the service block
    // the second's query, so each gets a batch that ends its sequence.
    sim->Roteirizar(Servico::Distribuicao, Resposta::Gerada([](const Pedido& ped) {
                        const QString n = QString::number(ped.Campo("ultNSU").toLongLong() + 1);
                        return RetDistDFeInt(138, QStringLiteral("Documento(s) localizado(s)"), n, n);
                    }));
    p->ConsultarSEFAZ();
    ASSERT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 2) << mensagens.join('\n');
    EXPECT_EQ(NSUDoPedido(0), 100);
    EXPECT_EQ(NSUDoPedido(1), 500);
    EXPECT_EQ(UltNSU(0), 101);
    EXPECT_EQ(UltNSU(7), 501);
    EXPECT_EQ(dm->varcodigolojaatual, 0);
    EXPECT_EQ(dm->TBConfXML.AsInteger("ULTNSU"), 101);
}

TEST_F(Processos, UmaConsultaPorVezMesmoComOTimer)
{
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137()));
    int bombeadas = 0;
    // While the first consultation lets messages run, a tick and a click arrive.
    p->SetCertificadoAtivo = [&] {
        if (bombeadas++ == 0) {
            p->AoDispararTimer();
            p->ConsultarSEFAZ();
        }
    };
    p->ConsultarSEFAZ();
    EXPECT_EQ(sim->Pedidos(Servico::Distribuicao).size(), 1);
    EXPECT_FALSE(p->Ocupado());
}

TEST_F(Processos, CicloContinuo300TicksCurtosDepoisAUTOTIMER)
{
    dm->TBConfXML.Edit();
    dm->TBConfXML.SetField("AUTOTIMER", 7);
    dm->TBConfXML.SetField("AUTOEXECUTE", 1);
    dm->TBConfXML.Post();
    EXPECT_TRUE(dm->AutoExec.isActive());
    EXPECT_EQ(dm->AutoExec.interval(), 7 * 60000);

    // Each tick runs a pass's adjustment, as the consultation does for every store.
    QList<int> intervalos;
    p->ProcessoAutomatico = [&] {
        p->AjustaConsultaContinua();
        intervalos << dm->AutoExec.interval();
    };
    p->ConsultaContinua = true;
    p->AjustaConsultaContinua();
    EXPECT_EQ(dm->Continuo, 1);
    EXPECT_EQ(dm->AutoExec.interval(), 10000);
    // Settings applied meanwhile keep the short interval.
    dm->TBConfXML.Edit();
    dm->TBConfXML.SetField("AUTOTIMER", 5);
    dm->TBConfXML.Post();
    EXPECT_EQ(dm->AutoExec.interval(), 10000);

    for (int i = 0; i < 301; ++i) {
        p->AoDispararTimer();
        ASSERT_TRUE(dm->AutoExec.isActive());
    }
    ASSERT_EQ(intervalos.size(), 301);
    EXPECT_EQ(intervalos[298], 10000);   // tick 299
    EXPECT_EQ(intervalos[299], 300000);  // tick 300 hands back to AUTOTIMER
    EXPECT_EQ(intervalos[300], 300000);
    EXPECT_EQ(dm->AutoExec.interval(), 300000);

    // Switched off by the user during a tick: the tick does not switch it on again.
    p->ConsultaContinua = false;
    p->ProcessoAutomatico = [&] {
        dm->TBConfXML.Edit();
        dm->TBConfXML.SetField("AUTOEXECUTE", 0);
        dm->TBConfXML.Post();
        p->AjustaConsultaContinua();
    };
    p->AoDispararTimer();
    EXPECT_FALSE(dm->AutoExec.isActive());
    EXPECT_EQ(dm->Continuo, -1);
}

// With "Consulta Contínua" on, a consultation that ended on a document it could not keep is not
// asked again every 10 s: the ticks wait 2 minutes, then twice as long at each one that ends on it
// again, the line saying from when; a click asks at once, and a consultation that keeps its
// answer ends the wait.
TEST_F(Processos, ConsultaContinuaEsperaDepoisDeUmDocumentoQueNaoPodeSerGuardado)
{
    QDateTime agora = QDateTime::currentDateTime();
    p->Relogio = [&] { return agora; };
    const DocDistribuido antes = ResumoNota(41, 9600), resumo = ResumoNota(42, 9601);
    const QString noCaminho = Download("201809/Down/" + ChaveNotaNumero(42) + "-resNFe.xml");
    ASSERT_TRUE(QDir().mkpath(noCaminho));
    RoteirizarDownload(*sim, {antes, resumo});
    dm->ExecutaComando("update xmlcfg set ULTNSU = 9599");
    p->ConsultaContinua = true;
    p->AjustaConsultaContinua();
    ASSERT_EQ(dm->Continuo, 1);
    const auto proxima = [](const QDateTime& AMomento) {
        return QStringLiteral(" - próxima tentativa automática a partir de ") + TEsperaSefaz::Quando(AMomento);
    };
    const QString parou = QStringLiteral("1 a receber de novo (do NSU 000000000009601 em diante)");

    p->AoDispararTimer();
    ASSERT_EQ(Consultas(), 1) << mensagens.join('\n');
    EXPECT_EQ(UltNSU(), 9600);
    EXPECT_EQ(mensagens.filter(parou + proxima(agora.addSecs(120))).size(), 1) << mensagens.join('\n');
    EXPECT_TRUE(p->SituacaoConsultaContinua().startsWith(
        QStringLiteral("Consulta Contínua ligada, mas nada é pedido à SEFAZ antes de ") +
        TEsperaSefaz::Quando(agora.addSecs(120))))
        << p->SituacaoConsultaContinua();
    const QDateTime inicio = agora;
    for (int segundos : {10, 60, 119}) {
        agora = inicio.addSecs(segundos);
        p->AoDispararTimer();
        EXPECT_EQ(Consultas(), 1) << segundos;
    }
    // Past the wait the tick asks, meets the same obstacle, and waits twice as long.
    agora = inicio.addSecs(121);
    mensagens.clear();
    p->AoDispararTimer();
    ASSERT_EQ(Consultas(), 2);
    EXPECT_EQ(NSUDoPedido(1), 9600);
    EXPECT_EQ(mensagens.filter(parou + proxima(agora.addSecs(240))).size(), 1) << mensagens.join('\n');
    agora = agora.addSecs(239);
    p->AoDispararTimer();
    EXPECT_EQ(Consultas(), 2);

    // A click asks at once.
    p->ConsultarSEFAZ();
    EXPECT_EQ(Consultas(), 3);
    // With the obstacle gone a click keeps the document, and the wait is over.
    ASSERT_TRUE(QDir(noCaminho).removeRecursively());
    mensagens.clear();
    p->ConsultarSEFAZ();
    ASSERT_EQ(Consultas(), 4);
    EXPECT_EQ(UltNSU(), 9601) << mensagens.join('\n');
    EXPECT_TRUE(mensagens.filter(QStringLiteral("próxima tentativa automática")).isEmpty()) << mensagens.join('\n');
    EXPECT_FALSE(p->SituacaoConsultaContinua().contains(QStringLiteral("nada é pedido à SEFAZ antes de")))
        << p->SituacaoConsultaContinua();
}

TEST_F(Processos, Depois137Ou656NadaSePerguntaNaHoraMesmoDepoisDeReiniciar)
{
    dm->TBConfXML.Edit();
    dm->TBConfXML.SetField("AUTOTIMER", 5);
    dm->TBConfXML.SetField("AUTOEXECUTE", 1);
    dm->TBConfXML.Post();
    struct Caso {
        int cStat;
        QString resposta;
        const char* regra;
    } casos[] = {
        {137, RetDistDFeInt137(QStringLiteral("000000000000500")), "'nenhum documento localizado'"},
        {656, RetDistDFeInt656(), "'consumo indevido'"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cStat);
        sim->LimparRoteiros();
        sim->LimparPedidos();
        mensagens.clear();
        dm->ExecutaComando("update xmlcfg set ULTNSU = 500");
        PassarEspera();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(c.resposta));
        p->ConsultarSEFAZ();
        ASSERT_EQ(Consultas(), 1) << mensagens.join('\n');
        // A 656's ultNSU is not the sequence's: the stored one stays.
        EXPECT_EQ(UltNSU(), 500);
        int cStat = 0;
        const QDateTime proxima = p->ProximaConsultaPermitida(&cStat);
        ASSERT_TRUE(proxima.isValid());
        EXPECT_EQ(cStat, c.cStat);
        EXPECT_GT(proxima, QDateTime::currentDateTime().addSecs(64 * 60));

        // A click is refused with the time; timer ticks and continuous ticks ask nothing and
        // say nothing, while the cycle's refresh still runs.
        p->ConsultarSEFAZ();
        const QString espera = QStringLiteral("Consulta SEFAZ: aguarde até %1 para consultar novamente (regra da SEFAZ após %2)")
                                   .arg(TEsperaSefaz::Quando(proxima), QLatin1String(c.regra));
        EXPECT_TRUE(mensagens.contains(espera)) << mensagens.join('\n');
        int atualizacoes = 0;
        p->MostrarCardDFe = [&] { ++atualizacoes; };
        const int linhasAntes = int(mensagens.size());
        for (int i = 0; i < 30; ++i)
            p->AoDispararTimer();
        p->ConsultaContinua = true;
        p->AjustaConsultaContinua();
        for (int i = 0; i < 30; ++i)
            p->AoDispararTimer();
        p->ConsultaContinua = false;
        p->AjustaConsultaContinua();
        p->MostrarCardDFe = nullptr;
        EXPECT_EQ(Consultas(), 1);
        EXPECT_GE(atualizacoes, 60);
        EXPECT_EQ(mensagens.size(), linhasAntes) << mensagens.join('\n');

        // A restart on the same database keeps the wait.
        p.reset();
        dm.reset();
        dm = std::make_unique<TDM>(pasta.Caminho());
        p = std::make_unique<TProcessosXML>(*dm);
        p->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        p->ConsultarSEFAZ();
        EXPECT_EQ(Consultas(), 1);

        // After the hour one query goes out, from the stored NSU.
        PassarEspera();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000000500"))));
        p->ConsultarSEFAZ();
        ASSERT_EQ(Consultas(), 2) << mensagens.join('\n');
        EXPECT_EQ(NSUDoPedido(1), 500);
    }
}

// Undue consumption of the event service starts its own wait, kept in the database: no tick,
// no "Manifestar Todas" and no restart sends a confirmation until it ends.
TEST_F(Processos, Depois656DosEventosNenhumaConfirmacaoVaiNaHoraMesmoDepoisDeReiniciar)
{
    const QString a = ChaveNotaNumero(31), b = ChaveNotaNumero(32);
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao,
                    Resposta::Mensagem(RetDistDFeInt138({ResumoNota(31, 7001), ResumoNota(32, 7002)})));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(QStringLiteral("000000000007002"))));
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& ped) { return RetEnvEvento(ped, {}, 656); }));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    const auto confirmacoes = [this] { return sim->Pedidos(Servico::RecepcaoEvento).size(); };
    const auto ticks = [this](int n) {
        for (int i = 0; i < n; ++i)
            p->AoDispararTimer();
    };
    p->ManifestarAutomatico = true;

    p->AoDispararTimer();
    ASSERT_EQ(Consultas(), 1) << mensagens.join('\n');
    EXPECT_EQ(confirmacoes(), 1);
    const QDateTime fim = Valor("select PROXIMAMANIFESTACAO from xmlcfg").toDateTime();
    ASSERT_TRUE(fim.isValid());
    EXPECT_EQ(mensagens.filter(QStringLiteral("Manifestação interrompida: 656 - ")).size(), 1) << mensagens.join('\n');
    EXPECT_EQ(mensagens.filter(TManifestacao::TextoAguarde(fim)).size(), 1) << mensagens.join('\n');

    // Ticks (the distribution answers 137 and then waits its own hour) and a click.
    ticks(5);
    TManifestacao manual(*dm);
    QStringList linhas;
    manual.AdicionaMensagem = [&](const QString& m) { linhas << m; };
    manual.ManifestarNotas();
    EXPECT_EQ(confirmacoes(), 1);
    EXPECT_EQ(linhas.filter(TManifestacao::TextoAguarde(fim)).size(), 1) << linhas.join('\n');

    // A restart on the same database keeps it.
    p.reset();
    dm.reset();
    dm = std::make_unique<TDM>(pasta.Caminho());
    p = std::make_unique<TProcessosXML>(*dm);
    p->ManifestarAutomatico = true;
    ticks(5);
    TManifestacao(*dm).ManifestarNotas();
    EXPECT_EQ(confirmacoes(), 1);
    EXPECT_NE(Campo(a, "MANIFESTADA"), "1");
    EXPECT_NE(Campo(b, "MANIFESTADA"), "1");

    // Once it is over, the next tick confirms both.
    dm->ExecutaComando("update xmlcfg set PROXIMAMANIFESTACAO = dateadd(-1 minute to current_timestamp)");
    p->AoDispararTimer();
    EXPECT_EQ(confirmacoes(), 3);
    EXPECT_EQ(Campo(a, "MANIFESTADA"), "1");
    EXPECT_EQ(Campo(b, "MANIFESTADA"), "1");
}

TEST_F(Processos, ConsultaContinuaEsvaziaOAcumuladoSemEsperarEDepoisParaDePerguntar)
{
    // Three batches of a backlog whose last NSU the service announces from the start.
    const QList<DocDistribuido> lote = LoteDistribuido();
    ASSERT_GE(lote.size(), 6);
    const QString maximo = lote.last().nsu;
    const QList<QList<DocDistribuido>> partes = {lote.mid(0, 2), lote.mid(2, 2), lote.mid(4)};
    for (const auto& parte : partes)
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(parte, maximo)));
    p->ConsultaContinua = true;
    p->AjustaConsultaContinua();
    for (int i = 0; i < 5; ++i)
        p->AoDispararTimer();
    // One query per tick while documents waited, none once the last batch reached maxNSU.
    ASSERT_EQ(Consultas(), 3) << mensagens.join('\n');
    EXPECT_EQ(NSUDoPedido(1), lote[1].nsu.toLongLong());
    EXPECT_EQ(NSUDoPedido(2), lote[3].nsu.toLongLong());
    EXPECT_EQ(UltNSU(), maximo.toLongLong());
    EXPECT_EQ(Linhas(), 5);
    EXPECT_FALSE(p->ProximaConsultaPermitida().isValid());
}

TEST_F(Processos, UmaRespostaGravaTudoComSeuUltimoNSUOuNada)
{
    // Fifty summaries of distinct invoices, made from a real one.
    DocDistribuido modelo;
    for (const DocDistribuido& d : LoteDistribuido())
        if (d.schema.startsWith(QStringLiteral("resNFe")))
            modelo = d;
    ASSERT_FALSE(modelo.xml.isEmpty());
    const QByteArray chaveModelo = QRegularExpression(QStringLiteral("<chNFe>([0-9]{44})</chNFe>"))
                                       .match(QString::fromUtf8(modelo.xml))
                                       .captured(1)
                                       .toLatin1();
    QList<DocDistribuido> docs;
    for (int i = 0; i < 50; ++i) {
        DocDistribuido d = modelo;
        d.nsu = QString::number(7001 + i);
        d.xml.replace(chaveModelo, ChaveNotaNumero(500 + i).toLatin1());
        docs << d;
    }
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs)));
    dm->ExecutaComando("update xmlcfg set ULTNSU = 7000");

    // The 30th row cannot be recorded: nothing of the answer stays, the NSU neither.
    p->AposGravarLinha = [](int n) {
        if (n == 30)
            throw Exception(QStringLiteral("disco cheio"));
    };
    p->ConsultarSEFAZ();
    EXPECT_EQ(Linhas(), 0);
    EXPECT_EQ(UltNSU(), 7000);
    EXPECT_TRUE(mensagens.contains(QStringLiteral("Consulta SEFAZ: disco cheio"))) << mensagens.join('\n');

    // The next query asks from the old NSU and files all fifty.
    p->AposGravarLinha = nullptr;
    p->ConsultarSEFAZ();
    ASSERT_EQ(Consultas(), 2);
    EXPECT_EQ(NSUDoPedido(1), 7000);
    EXPECT_EQ(Linhas(), 50);
    EXPECT_EQ(Valor("select count(distinct CHNFE) from xmlnfe").toInt(), 50);
    EXPECT_EQ(UltNSU(), 7050);
}

// What the gate refuses outside the signed part is refused at the download too: nothing of it
// reaches a row or Down/, and one line names the document.
TEST_F(Processos, FormaQueOAnalisadorRecusaNaoChegaALinhaNemAoArquivo)
{
    const auto noNfeProc = [](const QByteArray& atributo) {
        return [atributo](QByteArray x) { return x.insert(x.indexOf("<nfeProc") + 8, " " + atributo); };
    };
    const struct {
        const char* nome;
        std::function<QByteArray(QByteArray)> editar;
        const char* causa;
    } casos[] = {
        {"prefixo sem declaração", noNfeProc("erp:origem=\"ERP-1\""), "o prefixo \"erp\" do atributo erp:origem"},
        {"prefixo declarado vazio", noNfeProc("xmlns:erp=\"\""), "xmlns:erp traz um espaço de nomes vazio"},
        {"xml:space no nfeProc", noNfeProc("xml:space=\"preserve\""), "traz o atributo xml:space"},
        {"comentário com marcação antes do NFe",
         [](QByteArray x) { return x.insert(x.indexOf("<NFe"), "<!-- <vNF>99999.99</vNF> -->"); },
         "marcação em um comentário dentro de <nfeProc>"},
        {"cStat com espaço inseparável",
         [](QByteArray x) { return x.replace("<cStat>100</cStat>", "<cStat>100\xC2\xA0</cStat>"); },
         "o cStat do protocolo deve ter três algarismos"},
    };
    const QString nsu = QStringLiteral("000000000007031");
    const QString chave = ChaveNotaNumero(31);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SemDownloads();
        DocDistribuido doc = NotaCompleta(nsu, 31);
        const QByteArray antes = doc.xml;
        doc.xml = c.editar(doc.xml);
        ASSERT_NE(doc.xml, antes);
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138({doc})));
        p->ConsultarSEFAZ();
        EXPECT_EQ(Linhas(), 0) << mensagens.join('\n');
        EXPECT_FALSE(QFileInfo::exists(Download("201809/Down/" + chave + "-nfe.xml")));
        const QStringList linhas = mensagens.filter(nsu);
        ASSERT_EQ(linhas.size(), 1) << mensagens.join('\n');
        EXPECT_TRUE(linhas[0].contains(QStringLiteral(" recusado (")) && linhas[0].contains(QString::fromUtf8(c.causa)))
            << linhas[0].toStdString();
        EXPECT_FALSE(Ler(Download("Recusados/" + chave + "-nfe.xml")).isEmpty());
    }
}
