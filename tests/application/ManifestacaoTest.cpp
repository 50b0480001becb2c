// Confirmation events against the tax-authority simulator: registered (135), already
// registered (573) and rejected events inside a processed batch, a batch that fails, and
// rows already manifested skipped by the list routines. A key not registered is one line
// with the reason; what the service or the transport said goes to the trace log.

#include "AmbienteSefaz.h"

#include "Manifestacao.h"
#include "ProcessosXML.h"
#include "dXML.h"

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "SefazSimulator.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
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

class Manifestacao : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefinirArquivosCA({testsupport::icp::ArquivoCA()});
        sim = SefazSimulador::Iniciar();
        ASSERT_TRUE(sim) << "the tax-authority simulator did not start";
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
        // 135 for A, 494 (rejected) for C, 573 for D; B must never be asked.
        sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& p) {
                            return RetEnvEvento(p, [](const EventoPedido& e) {
                                return e.chNFe == kA ? 135 : e.chNFe == kD ? 573 : 494;
                            });
                        }));
    }
    QByteArray LogDoriant() const
    {
        QFile log(dm->ArquivoLogDoriant());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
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
        QString motivo;     // empty: the transport's own description of its failure
        QByteArray noLog;   // part of the raw answer or error that only the trace log holds
    };
    const auto eventoRecusado = [](const Pedido& p) {
        return RetEnvEvento(p, [](const EventoPedido&) { return 596; });
    };
    const auto loteRecusado = [](const Pedido& p) { return RetEnvEvento(p, {}, 489); };
    const QList<Caso> casos = {
        {"evento recusado", Resposta::Gerada(eventoRecusado), QStringLiteral("596 - ") + XMotivoEvento(596),
         "<cStat>596</cStat>"},
        {"lote recusado", Resposta::Gerada(loteRecusado), QStringLiteral("489 - Rejeição: lote recusado"),
         "<cStat>489</cStat>"},
        {"falha SOAP", Resposta::Erro500(),
         QStringLiteral("HTTP 500 (erro interno do servidor): Erro interno do servidor"),
         "<soap:Reason><soap:Text xml:lang=\"pt-BR\">Erro interno do servidor</soap:Text>"},
        {"conexao derrubada", Resposta::Derrubar(), QString(), "Erro HTTP: 0"},
    };
    for (const Caso& c : casos) {
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::RecepcaoEvento, c.resposta);
        mensagens.clear();
        QFile::remove(dm->ArquivoLogDoriant());

        EXPECT_FALSE(man->ManifestarChave(kA, 1)) << c.nome;
        EXPECT_EQ(Manifestada(1), 0) << c.nome;
        ASSERT_EQ(mensagens.size(), 1) << c.nome << ": " << mensagens.join(u'|').toStdString();
        const QString& linha = mensagens[0];
        QString motivo = c.motivo;
        if (motivo.isEmpty()) {
            motivo = dm->KerboNFe1.SSL()->SSLHttpClass()->LastErrorDesc();
            EXPECT_FALSE(motivo.isEmpty()) << c.nome;
        }
        EXPECT_EQ(linha, NaoRegistrada(kA, motivo)) << c.nome;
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
    sim->LimparRoteiros();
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
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    EXPECT_TRUE(man->ManifestarChave(kC, 3));
    EXPECT_EQ(Manifestada(3), 1);
    EXPECT_EQ(Valor(*dm, QStringLiteral("select count(*) from MANIFESTACAORECUSADA")).toInt(), 0);
}

// What the next round does with a key that was not registered: a failure on the way or a
// service stopped for the moment sends it again; a rejection keeps it apart, silently.
TEST_F(Manifestacao, FalhaNoCaminhoVaiDeNovoERejeicaoFicaDeFora)
{
    const auto lote = [](int cStat) {
        return Resposta::Gerada([cStat](const Pedido& p) { return RetEnvEvento(p, {}, cStat); });
    };
    const auto evento = [](int cStat) {
        return Resposta::Gerada(
            [cStat](const Pedido& p) { return RetEnvEvento(p, [cStat](const EventoPedido&) { return cStat; }); });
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
        {"evento com erro não catalogado (999)", evento(999), true},
        {"evento rejeitado (596)", evento(596), false},
        {"lote rejeitado (489)", lote(489), false},
    };
    // Only A pending.
    dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 1 where ID <> 1"));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID = 1"));
        dm->ExecutaComando(QStringLiteral("delete from MANIFESTACAORECUSADA"));
        sim->LimparRoteiros();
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

// Undue consumption ends the round: each further request would only lengthen the block.
TEST_F(Manifestacao, ConsumoIndevidoEncerraARodada)
{
    for (const bool doEvento : {false, true}) {
        SCOPED_TRACE(doEvento ? "656 do evento" : "656 do lote");
        dm->ExecutaComando(QStringLiteral("update XMLNFE set MANIFESTADA = 0 where ID <> 2"));
        sim->LimparRoteiros();
        sim->LimparPedidos();
        sim->Roteirizar(Servico::RecepcaoEvento,
                        doEvento ? Resposta::Gerada([](const Pedido& p) {
                            return RetEnvEvento(p, [](const EventoPedido&) { return 656; });
                        })
                                 : Resposta::Gerada([](const Pedido& p) { return RetEnvEvento(p, {}, 656); }));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
        sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));

        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 1);
        man->ManifestarNotas();
        EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
        EXPECT_EQ(Manifestada(1), 1);
        EXPECT_EQ(Manifestada(3), 1);
        EXPECT_EQ(Manifestada(4), 1);
    }
}

TEST_F(Manifestacao, GradeManifestaTodosMesmoOsJaManifestados)
{
    dm->ExecutaComando(QStringLiteral("update XMLNFE set NFE = 'T'"));
    dm->TBXMLNFe.Open();
    man->ManifestaTodos();
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento).size(), 4);
    EXPECT_TRUE(mensagens.contains(QStringLiteral("Manifesto concluídos...")));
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
