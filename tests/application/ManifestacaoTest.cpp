// Confirmation events against the tax-authority simulator: registered (135), already
// registered (573) and rejected events inside a processed batch, a batch that fails, and
// rows already manifested skipped by the list routines. A key not registered is one line
// with the reason; what the service or the transport said goes to the trace log.

#include "AmbienteSefaz.h"

#include "EsperaEnvio.h"
#include "EsperaSefaz.h"
#include "Manifestacao.h"
#include "ProcessosXML.h"
#include "dXML.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace testsupport::sefaz;

using aplicativo_teste::Valor;

namespace {

const QString kA = QStringLiteral("35260111222333000181550010000000011000000011");
const QString kB = QStringLiteral("35260111222333000181550010000000021000000027");
const QString kC = QStringLiteral("35260111222333000181550010000000031000000032");
const QString kD = QStringLiteral("35260111222333000181550010000000041000000048");
const QString kSenhaPFX = QStringLiteral("senha-pfx-teste");

// A processed batch whose every event gets this status.
Resposta EventoComStatus(int cStat)
{
    return Resposta::Gerada(
        [cStat](const Pedido& p) { return RetEnvEvento(p, [cStat](const EventoPedido&) { return cStat; }); });
}

class Manifestacao : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefinirArquivosCA({testsupport::icp::ArquivoCA()});
        sim = SefazSimulador::Iniciar();
        ASSERT_TRUE(sim) << "the tax-authority simulator did not start";
        Abrir();
        // The store's settings row keeps the event service's wait.
        dm->ExecutaComando(QStringLiteral("insert into xmlcfg (ID, TIMEINTERVAL, IDDFEAUTOINC, SSLLIB, AUTOEXECUTE, "
                                          "AUTOTIMER, UF, CODLOJA) values (1, 1000, 0, '02', 0, 30, 'SP', 0)"));
        Abrir();

        int id = 0;
        for (const auto& [chave, manifestada] :
             QList<std::pair<QString, QString>>{{kA, QStringLiteral("null")}, {kB, QStringLiteral("1")},
                                                {kC, QStringLiteral("0")}, {kD, QStringLiteral("0")}}) {
            dm->ExecutaComando(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA, MANIFESTADA, "
                                              "NSU) values (%1, '%2', 0, 'F', 'F', 0, %3, %4)")
                                   .arg(id + 1)
                                   .arg(chave, manifestada)
                                   .arg(6001 + id));
            ++id;
        }
        // The state's status service answers that it works: that says nothing of the event service.
        sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
        // 135 for A, 494 (rejected) for C, 573 for D; B must never be asked.
        sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& p) {
                            return RetEnvEvento(p, [](const EventoPedido& e) {
                                return e.chNFe == kA ? 135 : e.chNFe == kD ? 573 : 494;
                            });
                        }));
    }
    // The program (again) on the same folder and database: the data module, its NF-e
    // component on the simulator and a confirmation object.
    void Abrir()
    {
        man.reset();
        dm.reset();
        dm = std::make_unique<TDM>(pasta.Caminho());
        auto* c = dm->KerboNFe1.Configuracoes();
        c->Geral()->SetSSLCryptLib(cryOpenSSL);
        c->Geral()->SetSSLHttpLib(httpOpenSSL);
        c->Geral()->SetSSLXmlSignLib(xsLibXml2);
        c->Certificados()->SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), kSenhaPFX));
        c->Certificados()->SetSenha(kSenhaPFX);
        c->WebServices()->SetUF(QStringLiteral("SP"));
        c->WebServices()->SetAmbiente(taHomologacao);
        c->WebServices()->SetTimeOut(20000);
        c->Arquivos()->SetIniServicos(sim->EscreverIniServicos(pasta.Caminho()));
        c->Arquivos()->SetPathSchemas(QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe"));
        c->Arquivos()->SetPathEvento(pasta.Arquivo(QStringLiteral("Evento")));
        c->Geral()->SetSalvar(false);
        man = std::make_unique<TManifestacao>(*dm);
        man->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
    }
    // Every script dropped; the status service keeps saying it works.
    void LimparRoteiros()
    {
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    }
    QByteArray LogDoriant() const
    {
        QFile log(dm->ArquivoLogDoriant());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // The keys of the confirmations sent, in order.
    QStringList Enviadas() const
    {
        QStringList r;
        for (const Pedido& p : sim->Pedidos(Servico::RecepcaoEvento))
            r << p.Campo(QStringLiteral("chNFe"));
        return r;
    }
    static QString NaoRegistrada(const QString& chave, const QString& motivo)
    {
        return QStringLiteral("Manifestação não registrada para a chave %1: %2").arg(chave, motivo);
    }

    void TearDown() override
    {
        man.reset();
        dm.reset();
        if (sim)
            sim->Parar();
        DefinirArquivosCA({});
    }
    int Manifestada(int id) const
    {
        return Valor(*dm, QStringLiteral("select coalesce(MANIFESTADA, 0) from XMLNFE where ID = %1").arg(id)).toInt();
    }

    TPastaPrograma pasta;
    std::unique_ptr<SefazSimulador> sim;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TManifestacao> man;
    QStringList mensagens;
};

TEST_F(Manifestacao, TodasAsNaoManifestadasPeloStatusDoProprioEvento)
{
    dm->TBXmlDfe.Open();
    man->ManifestarNotas();

    const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(pedidos.size(), 3);  // B was already manifested
    QStringList lotes;
    for (const auto& p : pedidos) {
        lotes << p.Campo(QStringLiteral("idLote"));
        EXPECT_EQ(p.Campo(QStringLiteral("tpEvento")), QStringLiteral("210200"));
        EXPECT_EQ(p.Campo(QStringLiteral("cOrgao")), QStringLiteral("91"));
        EXPECT_EQ(p.Campo(QStringLiteral("CNPJ")), QStringLiteral("11222333000181"));
        // The national environment's service, with the operation its own WSDL declares.
        EXPECT_TRUE(p.nacional);
        EXPECT_EQ(p.soapAction,
                  QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF"));
    }
    lotes.sort();
    EXPECT_EQ(lotes, (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(Manifestada(1), 1);
    EXPECT_EQ(Manifestada(2), 1);
    EXPECT_EQ(Manifestada(3), 0);  // rejected inside a processed batch
    EXPECT_EQ(Manifestada(4), 1);  // already registered
    // One line for the refused key, and one that sums the run up.
    EXPECT_EQ(mensagens, (QStringList{NaoRegistrada(kC, QStringLiteral("494 - ") + XMotivoEvento(494)),
                                      QStringLiteral("Manifestação: 2 confirmação(ões) registrada(s); não "
                                                     "registrada(s): ") + kC}));
    EXPECT_TRUE(dm->TBXmlDfe.Active());
}

TEST_F(Manifestacao, NotaAtualJaManifestadaEFalhaDoLote)
{
    dm->TBXmlDfe.Open();
    ASSERT_TRUE(dm->TBXmlDfe.Locate(QStringLiteral("ID"), 2));
    man->ManifestarNota();
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());
    EXPECT_EQ(mensagens, QStringList{QStringLiteral("Manifestação não enviada para a chave %1: nota já manifestada")
                                         .arg(kB)});
    mensagens.clear();

    // A batch the service does not process is a message; the row stays as it was.
    // (Scripted answers play in order: the event answer of the set-up goes to D first.)
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Erro500());
    EXPECT_TRUE(man->ManifestarChave(kD, 4));
    EXPECT_FALSE(man->ManifestarChave(kA, 1));
    EXPECT_EQ(Manifestada(1), 0);
    ASSERT_EQ(mensagens.size(), 1);
    QFile log(dm->ArquivoLogDoriant());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("error 7"));
}

TEST_F(Manifestacao, NaoRegistradaEmUmaLinhaComOMotivo)
{
    struct Caso {
        const char* nome;
        Resposta resposta;
        QString linha;      // "%1": the transport's own description of its failure; "%2": when the
                            // automatic rounds try again
        QByteArray noLog;   // part of the raw answer or error that only the trace log holds
    };
    const auto eventoRecusado = [](const Pedido& p) {
        return RetEnvEvento(p, [](const EventoPedido&) { return 596; });
    };
    const auto loteRecusado = [](const Pedido& p) { return RetEnvEvento(p, {}, 489); };
    const QList<Caso> casos = {
        {"evento recusado", Resposta::Gerada(eventoRecusado),
         NaoRegistrada(kA, QStringLiteral("596 - ") + XMotivoEvento(596)), "<cStat>596</cStat>"},
        // Not about the key: said as the end of the round, with the batch's own status.
        {"lote recusado", Resposta::Gerada(loteRecusado),
         QStringLiteral("Manifestação interrompida: lote não processado pela SEFAZ (489 - Rejeição: lote recusado); "
                        "as notas seguem pendentes"),
         "<cStat>489</cStat>"},
        // The service's failure, not the key's: said as the end of the round.
        {"falha SOAP", Resposta::Erro500(),
         QStringLiteral("Manifestação interrompida: falha do serviço de eventos, sem resposta sobre a chave %1 (HTTP "
                        "500 (erro interno do servidor): Erro interno do servidor); as notas seguem pendentes - "
                        "próxima tentativa automática a partir de %2").arg(kA, QStringLiteral("%2")),
         "<soap:Reason><soap:Text xml:lang=\"pt-BR\">Erro interno do servidor</soap:Text>"},
        {"conexao derrubada", Resposta::Derrubar(),
         QStringLiteral("Manifestação interrompida: falha de comunicação com o serviço de eventos (%1); as notas "
                        "seguem pendentes - próxima tentativa automática a partir de %2"),
         "Erro HTTP: 0"},
    };
    for (const Caso& c : casos) {
        LimparRoteiros();
        sim->Roteirizar(Servico::RecepcaoEvento, c.resposta);
        mensagens.clear();
        QFile::remove(dm->ArquivoLogDoriant());

        EXPECT_FALSE(man->ManifestarChave(kA, 1)) << c.nome;
        EXPECT_EQ(Manifestada(1), 0) << c.nome;
        ASSERT_EQ(mensagens.size(), 1) << c.nome << ": " << mensagens.join(u'|').toStdString();
        const QString& linha = mensagens[0];
        QString esperada = c.linha;
        if (esperada.contains(QLatin1String("%1"))) {
            const QString causa = dm->KerboNFe1.SSL()->SSLHttpClass()->LastErrorDesc();
            EXPECT_FALSE(causa.isEmpty()) << c.nome;
            esperada.replace(QLatin1String("%1"), causa);
        }
        esperada.replace(QLatin1String("%2"), TEsperaSefaz::Quando(dm->EsperaEventos.Ate()));
        EXPECT_EQ(linha, esperada) << c.nome;
        for (const char* bruto : {"<", "\n", "\r", "Erro Interno", "Erro HTTP", "URL"})
            EXPECT_FALSE(linha.contains(QLatin1String(bruto))) << c.nome << ": " << linha.toStdString();

        const QByteArray log = LogDoriant();
        EXPECT_TRUE(log.contains("error 7 " + kA.toUtf8())) << c.nome;
        EXPECT_TRUE(log.contains(c.noLog)) << c.nome << "\n" << log.toStdString();
    }
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
}

// "Manifestar Todas" sends every pending row the distribution recorded for the company, the
// full invoices as the summaries; never a row imported from a folder, an invoice the company
// issued or one addressed to someone else. A key refused for good is not sent again; with
// nothing left it says so.
TEST_F(Manifestacao, ManifestarTodasEnviaAsPendentesCompletasENuncaAsDaPasta)
{
    const auto chave = [](int n) { return QStringLiteral("3526011122233300018155001%1").arg(n, 19, 10, QLatin1Char('0')); };
    const QString paraOutro = QStringLiteral(
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe%1\"><emit><CNPJ>06929383000163"
        "</CNPJ></emit><dest><CNPJ>99888777000166</CNPJ></dest></infNFe></NFe></nfeProc>").arg(chave(9));
    const struct {
        int id;
        const char* caso;
        QString nfe, nsu, emitente, caminho, xml;
        bool enviada;
    } linhas[] = {
        {5, "nota completa pendente", "T", "6005", "06929383000163", "", "", true},
        {6, "importada de pasta", "L", "6006", "", "", "", false},
        {7, "emitida pela empresa", "T", "6007", "11222333000181", "", "", false},
        {8, "endereçada a outro (renomeada)", "T", "6008", "06929383000163", "/Down/x-nfe-transp.xml", "", false},
        {9, "endereçada a outro (aguardando)", "F", "6009", "06929383000163", "", paraOutro, false},
        {10, "sem NSU da distribuição", "T", "null", "06929383000163", "", "", false},
    };
    for (const auto& l : linhas) {
        QSqlQuery q(QSqlDatabase::database(dm->NomeConexao()));
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA, MANIFESTADA, NSU, "
                                             "CNPJCPF, CAMINHOLOCAL, XML) values (?, ?, 0, ?, 'T', 0, 0, ?, ?, ?, ?)")));
        for (const QVariant& v : QVariantList{l.id, chave(l.id), l.nfe, l.nsu == "null" ? QVariant() : QVariant(l.nsu),
                                              l.emitente, l.caminho, l.xml})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // C is still refused (494); the others are registered.
    LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& p) {
                        return RetEnvEvento(p, [](const EventoPedido& e) { return e.chNFe == kC ? 494 : 135; });
                    }));
    man->ManifestarNotas();

    QStringList lotes;
    for (const auto& p : sim->Pedidos(Servico::RecepcaoEvento))
        lotes << p.Campo(QStringLiteral("idLote"));
    EXPECT_EQ(lotes, (QStringList{"1", "3", "4", "5"}));
    for (const auto& l : linhas)
        EXPECT_EQ(Manifestada(l.id), l.enviada ? 1 : 0) << l.caso;
    // C was refused: kept apart with its reason, MANIFESTADA still saying "not registered".
    EXPECT_EQ(Valor(*dm, QStringLiteral("select CSTAT from MANIFESTACAORECUSADA where CODLOJA = 0 and CHNFE = '%1'")
                             .arg(kC)).toInt(), 494);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select XMOTIVO from MANIFESTACAORECUSADA where CHNFE = '%1'").arg(kC)).toString(),
              QStringLiteral("494 - ") + XMotivoEvento(494));
    EXPECT_EQ(Manifestada(3), 0);

    mensagens.clear();
    man->ManifestarNotas();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
    EXPECT_EQ(mensagens, QStringList{TManifestacao::kNenhumaPendente});

    // By hand, the grid does not send the company's own invoice either.
    dm->TBXMLNFe.Open();
    ASSERT_TRUE(dm->TBXMLNFe.Locate(QStringLiteral("ID"), 7));
    mensagens.clear();
    man->ManifestaAtual();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
    EXPECT_EQ(mensagens, (QStringList{QStringLiteral("Manifestação não enviada para a chave %1: nota emitida pela "
                                                     "própria empresa").arg(chave(7)),
                                      QStringLiteral("Manifesto concluído...")}));
    // The refused key still goes by hand; registered, it leaves the refused ones.
    LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    EXPECT_TRUE(man->ManifestarChave(kC, 3));
    EXPECT_EQ(Manifestada(3), 1);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);
}

// What the next round does with a key that was not registered: a failure on the way, a
// service stopped for the moment or a refusal that says nothing of the invoice sends it again;
// a refusal about the invoice keeps it apart, silently.
TEST_F(Manifestacao, FalhaNoCaminhoVaiDeNovoERejeicaoFicaDeFora)
{
    const auto lote = [](int cStat) {
        return Resposta::Gerada([cStat](const Pedido& p) { return RetEnvEvento(p, {}, cStat); });
    };
    const struct {
        const char* caso;
        Resposta resposta;
        bool deNovo;
    } casos[] = {
        {"conexão derrubada", Resposta::Derrubar(), true},
        {"HTTP 503", Resposta::Http(503, "Service Unavailable", "text/plain"), true},
        {"falha SOAP", Resposta::Erro500(), true},
        {"serviço paralisado (108)", lote(108), true},
        {"serviço paralisado sem previsão (109)", lote(109), true},
        {"evento com erro não catalogado (999)", EventoComStatus(999), true},
        {"evento rejeitado (596)", EventoComStatus(596), false},
        {"nota cancelada ou denegada (580)", EventoComStatus(580), false},
        {"autor não é o destinatário (575)", EventoComStatus(575), false},
        {"manifestação conclusiva já registrada (655)", EventoComStatus(655), false},
        {"lote rejeitado (489)", lote(489), true},
        {"certificado de assinatura (296)", EventoComStatus(296), true},
        {"CNPJ do autor (489)", EventoComStatus(489), true},
        {"data do evento (578)", EventoComStatus(578), true},
    };
    // Only A pending.
    dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 1 where ID <> 1"));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID = 1"));
        dm->ExecutaComando(QStringLiteral("delete from MANIFESTACAORECUSADA"));
        LimparRoteiros();
        sim->LimparPedidos();
        sim->Roteirizar(Servico::RecepcaoEvento, c.resposta);
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));

        man->ManifestarNotas();
        ASSERT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        EXPECT_EQ(Manifestada(1), 0);
        mensagens.clear();
        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), c.deNovo ? 2 : 1);
        EXPECT_EQ(Manifestada(1), c.deNovo ? 1 : 0);
        if (!c.deNovo) {
            EXPECT_EQ(mensagens, QStringList{TManifestacao::kNenhumaPendente});
        }
    }
}

// Undue consumption, of the batch or of the event, ends the round and starts the service's
// wait, kept in the database: its end is said at once, and until then no way in sends anything.
TEST_F(Manifestacao, ConsumoIndevidoEsperaAHoraDoServicoSemEnviarNada)
{
    dm->TBXmlDfe.Open();
    dm->TBXMLNFe.Open();
    const std::pair<const char*, std::function<void()>> cliques[] = {
        {"Manifestar Todas", [&] { man->ManifestarNotas(); }},
        {"Manifestar Nota", [&] { man->ManifestarNota(); }},
        {"Manifesta", [&] { man->ManifestaAtual(); }},
        {"Manifesta todos", [&] { man->ManifestaTodos(); }},
        {"uma chave", [&] { man->ManifestarChave(kA, 1); }},
    };
    for (const bool doEvento : {false, true}) {
        SCOPED_TRACE(doEvento ? "656 do evento" : "656 do lote");
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        dm->ExecutaComando(QStringLiteral("update xmlcfg set PROXIMAMANIFESTACAO = null"));
        LimparRoteiros();
        sim->LimparPedidos();
        mensagens.clear();
        sim->Roteirizar(Servico::RecepcaoEvento,
                        doEvento ? Resposta::Gerada([](const Pedido& p) {
                            return RetEnvEvento(p, [](const EventoPedido&) { return 656; });
                        })
                                 : Resposta::Gerada([](const Pedido& p) { return RetEnvEvento(p, {}, 656); }));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));

        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        const QDateTime fim = Valor(*dm, QStringLiteral("select PROXIMAMANIFESTACAO from xmlcfg")).toDateTime();
        ASSERT_TRUE(fim.isValid());
        EXPECT_GT(fim, QDateTime::currentDateTime().addSecs(64 * 60));
        EXPECT_EQ(Valor(*dm, QStringLiteral("select CNPJMANIFESTACAO from xmlcfg")).toString(), testsupport::icp::kCNPJ);
        const QString aguarde = QStringLiteral("aguarde até %1 para manifestar novamente").arg(TEsperaSefaz::Quando(fim));
        EXPECT_EQ(mensagens, QStringList{QStringLiteral("Manifestação interrompida: 656 - %1; %2")
                                             .arg(doEvento ? XMotivoEvento(656) : QStringLiteral("Rejeição: lote "
                                                                                                 "recusado"),
                                                  aguarde)});
        EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);

        for (const auto& [clique, acao] : cliques) {
            SCOPED_TRACE(clique);
            mensagens.clear();
            ASSERT_TRUE(dm->TBXmlDfe.Locate(QStringLiteral("ID"), 1));
            acao();
            EXPECT_EQ(mensagens.filter(aguarde).size(), 1) << mensagens.join(u'\n').toStdString();
        }
        // A restart keeps the wait.
        Abrir();
        dm->TBXmlDfe.Open();
        dm->TBXMLNFe.Open();
        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);

        // After it, the next round sends every pending key.
        dm->ExecutaComando(QStringLiteral("update xmlcfg set PROXIMAMANIFESTACAO = dateadd(-1 minute to "
                                          "current_timestamp)"));
        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
        EXPECT_EQ(Manifestada(1), 1);
        EXPECT_EQ(Manifestada(3), 1);
        EXPECT_EQ(Manifestada(4), 1);
    }
}

// A batch refused as a whole (the transmitter's certificate, its revocation list, the message's
// schema, the environment) says nothing of the keys: the round ends on one line with the
// batch's status, and the next round registers every key.
TEST_F(Manifestacao, LoteRecusadoEncerraARodadaEAsChavesSeguemPendentes)
{
    for (const int cStat : {286, 280, 215, 225, 252, 489}) {
        SCOPED_TRACE(cStat);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        LimparRoteiros();
        sim->LimparPedidos();
        mensagens.clear();
        sim->Roteirizar(Servico::RecepcaoEvento,
                        Resposta::Gerada([cStat](const Pedido& p) { return RetEnvEvento(p, {}, cStat); }));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));

        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        EXPECT_EQ(mensagens, QStringList{QStringLiteral("Manifestação interrompida: lote não processado pela SEFAZ (%1 "
                                                        "- Rejeição: lote recusado); as notas seguem pendentes")
                                             .arg(cStat)});
        EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);
        for (const int id : {1, 3, 4})
            EXPECT_EQ(Manifestada(id), 0) << id;

        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
        for (const int id : {1, 3, 4})
            EXPECT_EQ(Manifestada(id), 1) << id;
    }
}

// A refusal of the event that is not about the invoice (the signing certificate, the
// environment, the author's CNPJ or CPF, the event's date against the authority's clock) would
// meet every key alike: the round ends at the first key on one line with the status, by hand
// each key gets that line, no key is set aside, and the next round sends them all.
TEST_F(Manifestacao, RecusaAlheiaANotaEncerraARodadaSemAfastarAsChaves)
{
    const auto status = std::make_shared<std::atomic<int>>(0);
    LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([status](const Pedido& p) {
                        return RetEnvEvento(p, [status](const EventoPedido&) { return status->load(); });
                    }));
    const QList<std::pair<QString, qint64>> pendentes = {{kA, 1}, {kC, 3}, {kD, 4}};
    for (const int cStat : {296, 290, 298, 252, 489, 490, 578}) {
        SCOPED_TRACE(cStat);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        sim->LimparPedidos();
        mensagens.clear();
        status->store(cStat);
        const QString linha = QStringLiteral("Manifestação interrompida: evento recusado pela SEFAZ por motivo alheio à "
                                             "nota (%1 - %2); as notas seguem pendentes")
                                  .arg(cStat)
                                  .arg(XMotivoEvento(cStat));

        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        EXPECT_EQ(mensagens, QStringList{linha});
        mensagens.clear();
        for (const auto& [chave, id] : pendentes)
            EXPECT_FALSE(man->ManifestarChave(chave, id));
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
        EXPECT_EQ(mensagens, (QStringList{linha, linha, linha}));
        EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);

        status->store(135);
        mensagens.clear();
        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 7);
        for (const auto& [chave, id] : pendentes)
            EXPECT_EQ(Manifestada(int(id)), 1) << chave.toStdString();
        EXPECT_EQ(mensagens, QStringList{QStringLiteral("Manifestação: 3 confirmação(ões) registrada(s)")});
    }
}

// A key's own answer that is neither a registration nor a refusal about the invoice (the event
// dated before the invoice's issue, 577, or its authorisation, 579, both pass later) says that
// key's line and leaves it pending, while the round goes on with the keys behind it. The next
// round does not say the unchanged line again; by hand the key gets it.
TEST_F(Manifestacao, RespostaDaPropriaChaveNaoSeguraAsOutras)
{
    const QMap<QString, int> ids = {{kA, 1}, {kC, 3}, {kD, 4}};
    const struct {
        int cStat;
        QStringList chaves;  // answered cStat at every request; the others are registered
    } casos[] = {{577, {kA}}, {579, {kA}}, {579, {kC}}, {577, {kA, kC}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.cStat << " " << c.chaves.join(u' ').toStdString());
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        LimparRoteiros();
        sim->LimparPedidos();
        sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([c](const Pedido& p) {
                            return RetEnvEvento(
                                p, [c](const EventoPedido& e) { return c.chaves.contains(e.chNFe) ? c.cStat : 135; });
                        }));
        QStringList linhas;
        for (const QString& chave : c.chaves)
            linhas << NaoRegistrada(chave, QStringLiteral("%1 - %2").arg(c.cStat).arg(XMotivoEvento(c.cStat)));
        const QString naoRegistradas = QStringLiteral("; não registrada(s): ") + c.chaves.join(QStringLiteral(", "));

        for (const int rodada : {1, 2}) {
            mensagens.clear();
            man->ManifestarNotas();
            EXPECT_EQ(mensagens, (rodada == 1 ? linhas : QStringList()) +
                                     QStringList{QStringLiteral("Manifestação: %1 confirmação(ões) registrada(s)")
                                                          .arg(rodada == 1 ? 3 - c.chaves.size() : 0) +
                                                      naoRegistradas})
                << "rodada " << rodada;
            for (const auto& [chave, id] : ids.asKeyValueRange())
                EXPECT_EQ(Manifestada(id), c.chaves.contains(chave) ? 0 : 1) << chave.toStdString();
            EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);
        }
        // The next round sent only what was still pending.
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 3 + c.chaves.size());

        mensagens.clear();
        EXPECT_FALSE(man->ManifestarChave(c.chaves[0], ids[c.chaves[0]]));
        EXPECT_EQ(mensagens, linhas.mid(0, 1));
    }
}

// Three invoices whose events the authority dates before their issue (577) at every request, ahead
// of seventeen that register: one round registers the seventeen, each of the three has its own
// line, and the next tick sends the three again without saying the same lines. An answer that
// changes is said again.
TEST_F(Manifestacao, TresChavesComRespostaPropriaNaFrenteNaoSeguramAsOutras)
{
    dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 1"));
    const auto chave = [](int n) {
        return QStringLiteral("3526011122233300018155001%1").arg(100 + n, 19, 10, QLatin1Char('0'));
    };
    for (int n = 1; n <= 20; ++n)
        dm->ExecutaComando(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA, MANIFESTADA, NSU) "
                                          "values (%1, '%2', 0, 'T', 'F', 0, 0, %3)")
                               .arg(10 + n)
                               .arg(chave(n))
                               .arg(7000 + n));
    const QStringList presas{chave(1), chave(2), chave(3)};
    const auto status = std::make_shared<std::atomic<int>>(577);
    LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([presas, status](const Pedido& p) {
                        return RetEnvEvento(
                            p, [&](const EventoPedido& e) { return presas.contains(e.chNFe) ? status->load() : 135; });
                    }));
    const auto linhas = [&](int cStat) {
        QStringList r;
        for (const QString& c : presas)
            r << NaoRegistrada(c, QStringLiteral("%1 - %2").arg(cStat).arg(XMotivoEvento(cStat)));
        return r;
    };
    const auto tique = [&] {
        mensagens.clear();
        man->IniciarRodada();
        man->ManifestarPendentes();
        man->EncerrarRodada();
    };
    const QString resumo = QStringLiteral("; não registrada(s): ") + presas.join(QStringLiteral(", "));

    tique();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 20);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from XMLNFE where MANIFESTADA = 1 and ID > 13")).toInt(), 17);
    EXPECT_EQ(mensagens, linhas(577) + QStringList{QStringLiteral("Manifestação: 17 confirmação(ões) registrada(s)") +
                                                   resumo});
    // The answers were the keys' own: no other server was asked.
    EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());

    tique();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 23);
    EXPECT_EQ(mensagens, QStringList{QStringLiteral("Manifestação: 0 confirmação(ões) registrada(s)") + resumo});

    status->store(579);
    tique();
    EXPECT_EQ(mensagens, linhas(579) + QStringList{QStringLiteral("Manifestação: 0 confirmação(ões) registrada(s)") +
                                                   resumo});
    // A day later the unchanged lines are said once more.
    dm->ExecutaComando(QStringLiteral("update MANIFESTACAOPENDENTE set DITA = dateadd(-25 hour to DITA)"));
    tique();
    EXPECT_EQ(mensagens.mid(0, 3), linhas(579));
    tique();
    EXPECT_EQ(mensagens.size(), 1) << mensagens.join(u'\n').toStdString();

    status->store(135);
    tique();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Manifestada(10 + n), 1) << n;
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAOPENDENTE")).toInt(), 0);
}

// An answer of the event service that is not about the key (an HTTP error, a SOAP fault, the
// service stopped, no retEvento for the key, a status the program does not know) ends the round
// at that key, whatever another server says: one request, one line naming the cause, what stays
// pending and when the automatic rounds try again. The key goes behind the others; the automatic
// rounds within the wait send nothing, a click sends at once, and the wait doubles at each
// failure in a row until the service answers about a key. A key's own answer goes on as before.
TEST_F(Manifestacao, FalhaDoServicoDeEventosEncerraARodadaEEsperaNasAutomaticas)
{
    const auto lote = [](int cStat) {
        return Resposta::Gerada([cStat](const Pedido& p) { return RetEnvEvento(p, {}, cStat); });
    };
    // A processed batch (128) that carries no answer for the key sent, or one for another key.
    const auto semRetEvento = [](bool outraChave) {
        return Resposta::Gerada([outraChave](const Pedido& p) {
            QString r = RetEnvEvento(p);
            if (outraChave)
                return r.replace(p.Campo(QStringLiteral("chNFe")), kB);
            return r.remove(QRegularExpression(QStringLiteral("<retEvento[ >].*</retEvento>"),
                                               QRegularExpression::DotMatchesEverythingOption));
        });
    };
    const QByteArray faltaSoap =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
        "<soap:Text xml:lang=\"pt-BR\">Servidor ocupado</soap:Text></soap:Reason></soap:Fault></soap:Body>"
        "</soap:Envelope>";
    const QString servico = QStringLiteral("falha do serviço de eventos, sem resposta sobre a chave %1 (%2)");
    const struct {
        const char* caso;
        Resposta resposta;
        QString motivo;  // empty: the key's own answer, the round goes on
    } casos[] = {
        {"HTTP 500", Resposta::Erro500(), QStringLiteral("HTTP 500 (erro interno do servidor): Erro interno do servidor")},
        {"HTTP 503", Resposta::Http(503, "Service Unavailable", "text/plain"),
         QStringLiteral("HTTP 503 (serviço indisponível)")},
        {"falha SOAP com HTTP 200", Resposta::Envelope(faltaSoap), QStringLiteral("falha SOAP: Servidor ocupado")},
        {"lote: serviço paralisado (108)", lote(108), QStringLiteral("108 - Rejeição: lote recusado")},
        {"lote: serviço paralisado sem previsão (109)", lote(109), QStringLiteral("109 - Rejeição: lote recusado")},
        {"lote: status não catalogado (999)", lote(999), QStringLiteral("999 - Rejeição: lote recusado")},
        {"evento: serviço paralisado (108)", EventoComStatus(108), QStringLiteral("108 - ") + XMotivoEvento(108)},
        {"evento: status não catalogado (703)", EventoComStatus(703), QStringLiteral("703 - ") + XMotivoEvento(703)},
        {"sem retEvento", semRetEvento(false), QStringLiteral("sem retEvento para a chave")},
        {"retEvento de outra chave", semRetEvento(true), QStringLiteral("sem retEvento para a chave")},
        {"evento antes da emissão (577)", EventoComStatus(577), QString()},
        {"evento antes da autorização (579)", EventoComStatus(579), QString()},
    };
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEventos.Relogio = [&] { return agora; };
    const auto tique = [&] {
        man->IniciarRodada();
        man->ManifestarPendentes();
        man->EncerrarRodada();
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        dm->ExecutaComando(QStringLiteral("delete from MANIFESTACAOPENDENTE"));
        dm->EsperaEventos.Enviou();
        LimparRoteiros();
        sim->LimparPedidos();
        // The first round's key meets the scripted answer, and so does the click's after it; the
        // others would be registered.
        Resposta resposta = c.resposta;
        sim->Roteirizar(Servico::RecepcaoEvento, resposta.Vezes(c.motivo.isEmpty() ? 1 : 2));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        mensagens.clear();

        tique();
        if (c.motivo.isEmpty()) {
            EXPECT_EQ(Enviadas(), (QStringList{kA, kC, kD}));
            EXPECT_FALSE(dm->EsperaEventos.Ate().isValid());
            EXPECT_EQ(mensagens.size(), 2) << mensagens.join(u'\n').toStdString();
            EXPECT_TRUE(mensagens.value(0).startsWith(NaoRegistrada(kA, QString()))) << mensagens.join(u'\n').toStdString();
            // The next tick sends the key again.
            tique();
            EXPECT_EQ(Enviadas(), (QStringList{kA, kC, kD, kA}));
            continue;
        }
        EXPECT_EQ(Enviadas(), QStringList{kA});
        EXPECT_EQ(dm->EsperaEventos.Ate(), agora.addSecs(TEsperaEnvio::kPrimeiraSegundos));
        EXPECT_EQ(mensagens.size(), 1) << mensagens.join(u'\n').toStdString();
        if (Enviadas().size() != 1 || mensagens.size() != 1)
            continue;
        const QString fim = QStringLiteral("; as notas seguem pendentes - próxima tentativa automática a partir de ") +
                            TEsperaSefaz::Quando(agora.addSecs(TEsperaEnvio::kPrimeiraSegundos));
        EXPECT_EQ(mensagens[0], QStringLiteral("Manifestação interrompida: ") + servico.arg(kA, c.motivo) + fim);
        for (const int id : {1, 3, 4})
            EXPECT_EQ(Manifestada(id), 0) << id;

        // Within the wait the automatic rounds send nothing, the download's key by key neither.
        agora = agora.addSecs(60);
        mensagens.clear();
        tique();
        man->IniciarRodada();
        EXPECT_FALSE(man->ManifestarPendente(kC, 3));
        man->EncerrarRodada();
        EXPECT_EQ(Enviadas().size(), 1);
        EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join(u'\n').toStdString();

        // A click sends at once, A behind the others; failing again, the wait doubles.
        man->ManifestarNotas();
        EXPECT_EQ(Enviadas(), (QStringList{kA, kC}));
        EXPECT_EQ(dm->EsperaEventos.Ate(), agora.addSecs(2 * TEsperaEnvio::kPrimeiraSegundos));

        // Past the wait, with the service back, the next tick registers every key, the ones the
        // service failed on last.
        agora = agora.addSecs(2 * TEsperaEnvio::kPrimeiraSegundos);
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        tique();
        EXPECT_EQ(Enviadas(), (QStringList{kA, kC, kD, kA, kC}));
        for (const int id : {1, 3, 4})
            EXPECT_EQ(Manifestada(id), 1) << id;
        EXPECT_FALSE(dm->EsperaEventos.Ate().isValid());

        // The service answered about the keys: its next failure waits the shortest again.
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID = 1"));
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Erro500());
        man->ManifestarNotas();
        EXPECT_EQ(Enviadas().size(), 6);
        EXPECT_EQ(dm->EsperaEventos.Ate(), agora.addSecs(TEsperaEnvio::kPrimeiraSegundos));
    }
    // Nothing another server says decides: the status service is never asked.
    EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());
}

// Within the wait every click sends at once ("Manifestar Todas", "Manifestar Nota", the grid's
// "Manifesta" and "Manifesta todos"), and each stops at the service's failure: one request each.
TEST_F(Manifestacao, CliqueTentaNaHoraDuranteAEsperaDoServicoDeEventos)
{
    // A in the DF-e list; C and D in the downloaded-invoices grid.
    dm->ExecutaComando(QStringLiteral("update XMLNFE set NFE = 'T' where ID in (3, 4)"));
    QDateTime agora = QDateTime::currentDateTime();
    dm->EsperaEventos.Relogio = [&] { return agora; };
    LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Erro500());
    man->IniciarRodada();
    man->ManifestarPendentes();
    man->EncerrarRodada();
    ASSERT_EQ(Enviadas(), QStringList{kA});
    ASSERT_TRUE(dm->EsperaEventos.Ate().isValid());

    dm->TBXmlDfe.Open();
    dm->TBXMLNFe.Open();
    const std::pair<const char*, std::function<void()>> cliques[] = {
        {"Manifestar Todas", [&] { man->ManifestarNotas(); }},
        {"Manifestar Nota", [&] { ASSERT_TRUE(dm->TBXmlDfe.Locate(QStringLiteral("ID"), 1)); man->ManifestarNota(); }},
        {"Manifesta", [&] { man->ManifestaAtual(); }},
        {"Manifesta todos", [&] { man->ManifestaTodos(); }},
    };
    int pedidos = 1;
    for (const auto& [clique, acao] : cliques) {
        SCOPED_TRACE(clique);
        mensagens.clear();
        acao();
        EXPECT_EQ(Enviadas().size(), ++pedidos);
        EXPECT_EQ(mensagens.filter(QStringLiteral("Manifestação interrompida: falha do serviço de eventos")).size(), 1)
            << mensagens.join(u'\n').toStdString();
    }
    EXPECT_TRUE(sim->Pedidos(Servico::StatusServico).isEmpty());
}

// A confirmation that fails before anything is sent (here the message's schemas are missing) is
// neither the key's nor the service's: the round ends on one line with the cause, every key stays
// pending and the next automatic round tries at once.
TEST_F(Manifestacao, FalhaAntesDoEnvioNaoEDoServico)
{
    const QString vazia = pasta.Arquivo(QStringLiteral("SemSchemas"));
    ASSERT_TRUE(QDir().mkpath(vazia));
    auto* arquivos = dm->KerboNFe1.Configuracoes()->Arquivos();
    const QString schemas = arquivos->PathSchemas();
    arquivos->SetPathSchemas(vazia);
    const auto tique = [&] {
        man->IniciarRodada();
        man->ManifestarPendentes();
        man->EncerrarRodada();
    };
    tique();
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());
    ASSERT_EQ(mensagens.size(), 1) << mensagens.join(u'\n').toStdString();
    EXPECT_TRUE(mensagens[0].startsWith(QStringLiteral("Manifestação interrompida: evento não enviado (")))
        << mensagens[0].toStdString();
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral("); as notas seguem pendentes"))) << mensagens[0].toStdString();
    EXPECT_FALSE(dm->EsperaEventos.Ate().isValid());

    arquivos->SetPathSchemas(schemas);
    tique();
    EXPECT_EQ(Enviadas(), (QStringList{kA, kC, kD}));
}

// No answer at all (time-out, refused connection, TLS) costs one attempt per round, not one
// per key: the round ends at the first key, says why, and every key waits for the next.
TEST_F(Manifestacao, FalhaDeComunicacaoEncerraARodadaNaPrimeiraChave)
{
    const struct {
        const char* caso;
        std::function<void()> preparar;
        QString causa;
    } casos[] = {
        {"tempo esgotado",
         [&] {
             dm->KerboNFe1.Configuracoes()->WebServices()->SetTimeOut(1000);
             sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Travar(std::chrono::seconds(30)));
         },
         QStringLiteral("Tempo limite esgotado")},
        {"conexão derrubada", [&] { sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Derrubar()); },
         QStringLiteral("Resposta vazia")},
        {"servidor não confiável", [] { DefinirArquivosCA({}); }, QStringLiteral("Certificado do servidor não é confiável")},
        {"conexão recusada", [&] { sim->Parar(); }, QStringLiteral("Não foi possível conectar ao servidor")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        LimparRoteiros();
        sim->LimparPedidos();
        mensagens.clear();
        c.preparar();

        man->ManifestarNotas();
        EXPECT_LE(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        ASSERT_EQ(mensagens.size(), 1) << mensagens.join(u'\n').toStdString();
        EXPECT_TRUE(mensagens[0].startsWith(
            QStringLiteral("Manifestação interrompida: falha de comunicação com o serviço de eventos (") + c.causa))
            << mensagens[0].toStdString();
        EXPECT_TRUE(mensagens[0].endsWith(
            QStringLiteral("); as notas seguem pendentes - próxima tentativa automática a partir de ") +
            TEsperaSefaz::Quando(dm->EsperaEventos.Ate())))
            << mensagens[0].toStdString();
        EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);

        // Back in service, the next round registers them all, the key the service did not answer
        // last.
        if (std::string_view(c.caso) == "conexão recusada")
            break;
        sim->Soltar();
        DefinirArquivosCA({testsupport::icp::ArquivoCA()});
        dm->KerboNFe1.Configuracoes()->WebServices()->SetTimeOut(20000);
        LimparRoteiros();
        sim->LimparPedidos();
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        man->ManifestarNotas();
        EXPECT_EQ(Enviadas(), (QStringList{kC, kD, kA}));
        for (const int id : {1, 3, 4})
            EXPECT_EQ(Manifestada(id), 1) << id;
    }
    for (const int id : {1, 3, 4})
        EXPECT_EQ(Manifestada(id), 0) << id;
}

// Keys that an older version set aside for a refusal that says nothing of them (of the whole
// batch, or of the event for the signing certificate, the environment, the author's CNPJ or
// CPF, the event's date) are pending again after the upgrade, whether that version had the
// event service's wait or not; keys refused for the invoice itself stay apart.
TEST_F(Manifestacao, AtualizacaoDoBancoLiberaAsChavesAfastadasPorRecusaAlheiaANota)
{
    const auto afastar = [&](const QString& chave, const QVariant& cStat) {
        QSqlQuery q(QSqlDatabase::database(dm->NomeConexao()));
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into MANIFESTACAORECUSADA (CODLOJA, CHNFE, CSTAT, XMOTIVO, DATA) "
                                             "values (0, ?, ?, 'x', current_timestamp)")));
        q.addBindValue(chave);
        q.addBindValue(cStat);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    };
    const auto afastadas = [&] {
        QStringList r;
        QSqlQuery q(QSqlDatabase::database(dm->NomeConexao()));
        EXPECT_TRUE(q.exec(QStringLiteral("select CHNFE from MANIFESTACAORECUSADA order by CHNFE")));
        while (q.next())
            r << q.value(0).toString();
        return r;
    };
    const QList<std::pair<QVariant, bool>> recusas = {
        {238, false}, {286, false}, {409, false}, {410, false}, {411, false}, {491, false},  {492, false},
        {493, false}, {252, false}, {489, false}, {490, false}, {290, false}, {296, false},  {298, false},
        {578, false}, {999, false}, {QVariant(QMetaType(QMetaType::Int)), false},
        {494, true},  {596, true},  {580, true},  {575, true},  {655, true},  {236, true},
    };
    for (const bool comEspera : {false, true}) {
        SCOPED_TRACE(comEspera ? "versão com a espera do serviço de eventos" : "versão sem a espera");
        dm->ExecutaComando(QStringLiteral("delete from MANIFESTACAORECUSADA"));
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        afastar(kA, 296);
        afastar(kC, 494);
        afastar(kD, 489);
        QStringList ficam{kC};
        for (int i = 0; i < recusas.size(); ++i) {
            const QString chave = QStringLiteral("3526011122233300018155001%1").arg(900 + i, 19, 10, QLatin1Char('0'));
            afastar(chave, recusas[i].first);
            if (recusas[i].second)
                ficam << chave;
        }
        ficam.sort();
        if (!comEspera) {
            dm->TBConfXML.Close();
            for (const char* coluna : {"PROXIMAMANIFESTACAO", "CSTATMANIFESTACAO", "CNPJMANIFESTACAO"})
                dm->ExecutaComando(QStringLiteral("alter table XMLCFG drop %1").arg(QLatin1String(coluna)));
        }

        Abrir();
        EXPECT_EQ(afastadas(), ficam);
        LimparRoteiros();
        sim->LimparPedidos();
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        man->ManifestarNotas();
        EXPECT_EQ(Enviadas(), (QStringList{kA, kD}));
    }
}

// The grid's "Manifesta todos" sends its rows manifested or not, but never an invoice addressed
// to someone else (its text names another recipient, or the refresh filed it as another's):
// those get the one line "Manifestar Nota" gives.
TEST_F(Manifestacao, GradeManifestaTodosMesmoOsJaManifestadosMenosOsDeOutroDestinatario)
{
    const QString paraOutro = QStringLiteral("35260111222333000181550010000000051000000053");
    const QString transportada = QStringLiteral("35260111222333000181550010000000061000000059");
    QSqlQuery q(QSqlDatabase::database(dm->NomeConexao()));
    ASSERT_TRUE(q.prepare(QStringLiteral("insert into XMLNFE (ID, CHNFE, VNF, NFE, DFE, CODLOJA, NSU, CAMINHOLOCAL, XML) "
                                         "values (?, ?, 0, 'T', 'T', 0, ?, ?, ?)")));
    for (const QVariantList& linha :
         {QVariantList{5, paraOutro, 6005, QString(),
                       QStringLiteral("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><dest><CNPJ>"
                                      "99888777000166</CNPJ></dest></infNFe></NFe></nfeProc>")},
          QVariantList{6, transportada, 6006, QStringLiteral("/Down/") + transportada + QStringLiteral("-transp.xml"),
                       QString()}}) {
        for (const QVariant& v : linha)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    dm->ExecutaComando(QStringLiteral("update XMLNFE set NFE = 'T'"));
    dm->TBXMLNFe.Open();
    man->ManifestaTodos();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
    EXPECT_TRUE(mensagens.contains(QStringLiteral("Manifesto concluídos...")));
    EXPECT_TRUE(mensagens.contains(QStringLiteral("Manifestação não enviada para a chave %1: nota endereçada a outro "
                                                  "destinatário (99888777000166)").arg(paraOutro)))
        << mensagens.join(u'\n').toStdString();
    EXPECT_TRUE(mensagens.contains(QStringLiteral("Manifestação não enviada para a chave %1: nota endereçada a outro "
                                                  "destinatário").arg(transportada)))
        << mensagens.join(u'\n').toStdString();
    EXPECT_EQ(Manifestada(1), 1);
    EXPECT_EQ(Manifestada(3), 0);
}

}  // namespace

namespace {

// No certificate in the settings: every way in says where to fill it in, and nothing is sent.
TEST_F(Manifestacao, SemCertificadoDizOndeInformarENadaEnvia)
{
    auto* c = dm->KerboNFe1.Configuracoes()->Certificados();
    c->SetDadosPFX(QByteArray());
    c->SetArquivoPFX(QString());
    c->SetNumeroSerie(QString());
    dm->TBXmlDfe.Open();
    dm->TBXMLNFe.Open();
    for (const auto& [caso, acao] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"Manifestar Nota", [&] { man->ManifestarNota(); }},
             {"Manifestar Todas", [&] { man->ManifestarNotas(); }},
             {"nota atual", [&] { man->ManifestaAtual(); }},
             {"todas da grade", [&] { man->ManifestaTodos(); }}}) {
        mensagens.clear();
        acao();
        EXPECT_EQ(mensagens, QStringList{TProcessosXML::kNenhumCertificado}) << caso;
    }
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(Manifestada(id), id == 2 ? 1 : 0);
}

}  // namespace
