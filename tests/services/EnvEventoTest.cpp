// Event batches end to end: each event signed, the message and each detail validated against
// their schemas, sent to the simulator over HTTPS with the client certificate (PFX and store
// modes), the answer matched to the events and the procEventoNFe of each registered one filed.

#include "KerboNFeAmbienteTest.h"

#include "KerboUtilTexto.h"

#include <QFile>
#include <QFileInfo>

using namespace kerbonfe_teste;
using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

const QString kChave = QStringLiteral("35260111222333000181550010000000011000000011");
const QString kChave2 = QStringLiteral("35260111222333000181550010000000021000000027");

class EnvEvento : public AmbienteNFe {
protected:
    // Appends a new event to the component's collection and returns it; the tests keep these
    // references while adding more events and read the answers through them. With seq left at 0
    // the event still goes out with nSeqEvento 1 and an id ending in "01", as the first test
    // checks.
    TInfEventoCollectionItem& Novo(const QString& chave, TtessalTpEvento tipo, int seq = 0)
    {
        TInfEventoCollectionItem* item = nfe->EventoNFe().Evento.New();
        item->InfEvento.chNFe = chave;
        item->InfEvento.CNPJ = icp::kCNPJ;
        item->InfEvento.dhEvento = Now();
        item->InfEvento.tpEvento = tipo;
        item->InfEvento.nSeqEvento = seq;
        item->InfEvento.tpAmb = taProducao;  // the configured environment wins
        return *item;
    }

    // Full path of an NF-e schema in the source tree, used to validate the filed procEventoNFe on
    // its own.
    QString Schema(const char* nome) const
    {
        return QStringLiteral(TRATAXML_SOURCE_DIR "/third_party_data/Schemas/NFe/") + QLatin1String(nome);
    }

    // The component reads its services from this table text from now on.
    void UsarTabela(const QString& texto)
    {
        // Each call writes a new file (tabela-1.ini, tabela-2.ini, …), so a table already read is
        // never overwritten. An ASSERT failure here returns from this helper only, not from the
        // calling test.
        QFile arquivo(pasta.filePath(QStringLiteral("tabela-%1.ini").arg(++FTabelas)));
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(texto.toUtf8());
        arquivo.close();
        nfe->Configuracoes()->Arquivos()->SetIniServicos(arquivo.fileName());
        // The loaded params are cleared first, so LerParamsIni fills them from this file alone.
        nfe->Configuracoes()->WebServices()->Params().clear();
        nfe->LerParamsIni();
    }

    // Namespace of the event service; SoapActionDaTabelaVence... appends "/nfeRecepcaoEvento" to
    // it to build the action the national service refuses.
    const QString kWsdlEvento = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4");

private:
    // Counter behind the table file names; it starts at 0, so the first table is tabela-1.ini.
    int FTabelas = 0;
};

}  // namespace

TEST_P(EnvEvento, ConfirmacaoAssinadaValidadaEnviadaERegistrada)
{
    // Every event of the batch gets status 135. With Salvar on, the batch's request and answer go
    // to disk and the checks below can find them.
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    nfe->Configuracoes()->Geral()->SetSalvar(true);
    TInfEventoCollectionItem& ev = Novo(kChave, teManifDestConfirmacao);

    // The batch number 7 becomes the idLote field and the prefix of the saved request and answer
    // files.
    ASSERT_TRUE(nfe->EnviarEvento(7)) << log.join(u'\n').toStdString();
    // The batch's request and answer are kept under its number.
    const QStringList salvos = ArquivosEm(pasta.filePath(QStringLiteral("Docs")));
    EXPECT_TRUE(salvos.contains(QStringLiteral("7-ped-eve.xml"))) << salvos.join(u' ').toStdString();
    EXPECT_TRUE(salvos.contains(QStringLiteral("7-eve.xml"))) << salvos.join(u' ').toStdString();

    // What the simulator received: one signed event that verifies, completed as sent.
    const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].soapActionConfere) << pedidos[0].soapAction.toStdString();
    EXPECT_TRUE(pedidos[0].http.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA")));
    EXPECT_EQ(pedidos[0].assinaturas, 1);
    EXPECT_TRUE(pedidos[0].assinaturaConfere) << pedidos[0].erroAssinatura.toStdString();
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("idLote")), QStringLiteral("7"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("tpAmb")), QStringLiteral("2"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("nSeqEvento")), QStringLiteral("1"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("cOrgao")), QStringLiteral("35"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("descEvento")), QStringLiteral("Confirmacao da Operacao"));

    // Worked id: "ID" + "210200" (the confirmation's event code) + the 44-digit key + the
    // two-digit sequence "01", taken from the nSeqEvento 1 actually sent.
    EXPECT_EQ(ev.InfEvento.id, QStringLiteral("ID210200") + kChave + QStringLiteral("01"));
    EXPECT_EQ(ev.RetInfEvento.cStat, 135);
    EXPECT_FALSE(ev.RetInfEvento.nProt.isEmpty());
    TNFeEnvEvento& ws = nfe->WebServices().EnvEvento();
    // 128 is the batch-level status of the answer, while 135 belongs to the single event; after
    // the exchange the component is back to stIdle.
    EXPECT_EQ(ws.cStat, 128);
    EXPECT_EQ(nfe->Status(), stIdle);

    // The procEventoNFe: filed under the event's digits, schema-valid, its signature verifies.
    const QString arquivo = ev.RetInfEvento.NomeArquivo;
    // The file name is the event id without its "ID" prefix plus "-procEventoNFe.xml", under the
    // Evento folder of the test's own folder.
    EXPECT_TRUE(arquivo.endsWith(QStringLiteral("210200") + kChave + QStringLiteral("01-procEventoNFe.xml")))
        << arquivo.toStdString();
    EXPECT_TRUE(arquivo.startsWith(pasta.filePath(QStringLiteral("Evento")))) << arquivo.toStdString();
    const QByteArray proc = LerArquivo(arquivo);
    ASSERT_FALSE(proc.isEmpty());
    EXPECT_TRUE(proc.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe versao=\"1.00\""));
    const QString texto = QString::fromLatin1(proc);
    QString erro;
    // The filed document is checked independently of the component's own send-time validation:
    // against the procEventoNFe schema, and with the signature over infEvento verified.
    EXPECT_TRUE(nfe->SSL()->Validar(texto, Schema("procEventoNFe_v1.00.xsd"), erro)) << erro.toStdString();
    EXPECT_TRUE(nfe->SSL()->VerificarAssinatura(texto, erro, QStringLiteral("infEvento"))) << erro.toStdString();
    EXPECT_TRUE(ev.RetInfEvento.XML.contains(QStringLiteral("<retEvento versao=\"1.00\">")));
    // The item of the parsed answer and the event item point to the same filed file.
    EXPECT_EQ(ws.EventoRetorno().retEvento.GetItem(0)->RetInfEvento.NomeArquivo, arquivo);
}

TEST_P(EnvEvento, Item573NaoGeraArquivo)
{
    // A 573 item is answered, but no procEventoNFe is built or filed for it anywhere in the test
    // folder.
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({573}));
    TInfEventoCollectionItem& ev = Novo(kChave, teManifDestCiencia, 1);
    EXPECT_TRUE(nfe->EnviarEvento(8));
    EXPECT_EQ(ev.RetInfEvento.cStat, 573);
    EXPECT_FALSE(ev.RetInfEvento.xMotivo.isEmpty());
    EXPECT_TRUE(ev.RetInfEvento.XML.isEmpty());
    EXPECT_TRUE(ev.RetInfEvento.NomeArquivo.isEmpty());
    EXPECT_TRUE(ArquivosEm(pasta.path()).filter(QStringLiteral("procEventoNFe")).isEmpty());
}

TEST_P(EnvEvento, ItensCasadosPorChaveTipoESequencia)
{
    // Two events of one key: the awareness refused, the confirmation registered. The answer
    // lists the awareness first, so a match by key alone would give both its status.
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& p) {
                        // The answer is built from the request actually sent: each event gets 135
                        // only when its type is 210200, so the awareness with the same key and
                        // sequence gets 573.
                        return RetEnvEvento(p, [](const EventoPedido& e) {
                            return e.tpEvento == QStringLiteral("210200") ? 135 : 573;
                        });
                    }));
    // Accents are kept, so the justification reaches the message unchanged and the last check can
    // find it as sent.
    nfe->Configuracoes()->Geral()->SetRetirarAcentos(false);
    TInfEventoCollectionItem& ciencia = Novo(kChave, teManifDestCiencia, 1);
    TInfEventoCollectionItem& confirmacao = Novo(kChave, teManifDestConfirmacao, 1);
    TInfEventoCollectionItem& outra = Novo(kChave2, teManifDestOperNaoRealizada, 2);
    outra.InfEvento.detEvento.xJust = QStringLiteral("Mercadoria não foi entregue ao destinatário");

    ASSERT_TRUE(nfe->EnviarEvento(9)) << log.join(u'\n').toStdString();
    // The three events travel in one request, each signed on its own.
    EXPECT_EQ(sim->Pedidos(Servico::RecepcaoEvento)[0].assinaturas, 3);
    EXPECT_EQ(ciencia.RetInfEvento.cStat, 573);
    EXPECT_EQ(confirmacao.RetInfEvento.cStat, 135);
    EXPECT_EQ(outra.RetInfEvento.cStat, 573);
    EXPECT_TRUE(ciencia.RetInfEvento.NomeArquivo.isEmpty());
    EXPECT_TRUE(confirmacao.RetInfEvento.NomeArquivo.endsWith(QStringLiteral("210200") + kChave +
                                                               QStringLiteral("01-procEventoNFe.xml")));
    // The accented justification travelled as UTF-8.
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento)[0].mensagem.contains(
        QStringLiteral("Mercadoria não foi entregue ao destinatário")));
}

TEST_P(EnvEvento, DetalheInvalidoNaoEnviaNada)
{
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    Novo(kChave, teManifDestConfirmacao, 1);
    TInfEventoCollectionItem& ruim = Novo(kChave2, teManifDestOperNaoRealizada, 1);
    // "curta" has 5 characters.
    ruim.InfEvento.detEvento.xJust = QStringLiteral("curta");  // below the 15 characters of its schema
    // The detail is validated before sending, so a single bad event stops the whole batch. The
    // valid first event is not sent either, and ruim gets no id.
    const QString msg = Mensagem([&] { nfe->EnviarEvento(10); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Falha na validação"))) << msg.toStdString();
    EXPECT_TRUE(sim->Pedidos(Servico::RecepcaoEvento).isEmpty());
    EXPECT_TRUE(ruim.InfEvento.id.isEmpty());
    EXPECT_EQ(nfe->Status(), stIdle);
}

TEST_P(EnvEvento, LoteRecusadoLevantaComOMotivo)
{
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Gerada([](const Pedido& p) {
                        // No mapping for the events, and batch status 489. The batch is refused as
                        // a whole, so the exception carries the answer's xMotivo.
                        return RetEnvEvento(p, {}, 489);
                    }));
    TInfEventoCollectionItem& ev = Novo(kChave, teManifDestConfirmacao, 1);
    const QString msg = Mensagem([&] { nfe->EnviarEvento(11); });
    EXPECT_EQ(msg, nfe->WebServices().EnvEvento().xMotivo);
    EXPECT_FALSE(msg.isEmpty());
    // 0 is the initial cStat: no event status was filled from the refused batch.
    EXPECT_EQ(ev.RetInfEvento.cStat, 0);  // no event touched
}

TEST_P(EnvEvento, EventoSemChaveCompletadoPelaNotaCarregada)
{
    const QString fixture = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
    // Skips instead of failing when the fixtures folder is not there.
    if (!QFileInfo::exists(fixture))
        GTEST_SKIP() << "fixtures folder absent: " << fixture.toStdString();
    ASSERT_TRUE(nfe->NotasFiscais().LoadFromFile(fixture));
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    TInfEventoCollectionItem& ev = Novo(QString(), teManifDestCiencia, 0);
    // A CNPJ of only spaces counts as missing and is replaced by the loaded note's CNPJ, like the
    // empty key.
    ev.InfEvento.CNPJ = QStringLiteral("  ");

    ASSERT_TRUE(nfe->EnviarEvento(12)) << log.join(u'\n').toStdString();
    const QString chave = QStringLiteral("43180906929383000163550010000000261000010301");
    EXPECT_EQ(ev.InfEvento.chNFe, chave);
    EXPECT_EQ(ev.InfEvento.CNPJ, QStringLiteral("06929383000163"));
    const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("chNFe")), chave);
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("CNPJ")), QStringLiteral("06929383000163"));
    // cOrgao 43 is the first two digits of the loaded note's key.
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("cOrgao")), QStringLiteral("43"));
}

// The national environment's event service declares its own operation; the states' services keep
// theirs. The same with the simulator's table taking its action sections from the built-in one
// and with a table naming no SOAP action at all (an installation's own "UrlsTXT.txt"): the
// program's defaults must then choose the same actions. A request with another action would get
// the simulator's HTTP 500.
TEST_P(EnvEvento, AcaoSoapDoNacionalEDosEstados)
{
    // Prefix shared by both expected actions; each case appends its operation name after the
    // trailing slash.
    const QString kAcoes = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/");
    struct Caso {
        const char* nome;
        QStringList chaves;
        TtessalTpEvento tipo;
        bool nacional;
        const char* acao;
    };
    // The national case sets cOrgao 91 on each of its two keys. The state cancellations leave
    // cOrgao to the component, which takes it from the key: "29..." gives 29.
    const Caso casos[] = {
        {"confirmacao", {kChave, kChave2}, teManifDestConfirmacao, true, "nfeRecepcaoEventoNF"},
        {"cancelamento SP", {QStringLiteral("35260111222333000181550010000000051000000053")}, teCancelamento, false,
         "nfeRecepcaoEvento"},
        {"cancelamento BA", {QStringLiteral("29260111222333000181550010000000051000000056")}, teCancelamento, false,
         "nfeRecepcaoEvento"},  // its section names an action section of its own
        {"cancelamento SC", {QStringLiteral("42260111222333000181550010000000051000000058")}, teCancelamento, false,
         "nfeRecepcaoEvento"},  // redirected to the virtual authority
    };
    // The route is set once and serves all eight sends; LimparPedidos below clears what was
    // recorded, so each case sees only its own request.
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    // Batch numbers run 21 to 28 over the two tables times four cases.
    int lote = 20;
    for (const auto acoes : {SefazSimulador::Acoes::DaTabelaInterna, SefazSimulador::Acoes::SemSoapAction}) {
        const bool semAcao = acoes == SefazSimulador::Acoes::SemSoapAction;
        UsarTabela(sim->TextoIniServicos(acoes));
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.nome) + (semAcao ? " (tabela sem SoapAction)" : ""));
            sim->LimparPedidos();
            // The collection is emptied per case so the batch holds only this case's events; the
            // previous case's references are not used after this.
            nfe->EventoNFe().Evento.Clear();
            for (const QString& chave : c.chaves) {
                TInfEventoCollectionItem& ev = Novo(chave, c.tipo, 1);
                if (c.tipo == teCancelamento) {
                    ev.InfEvento.detEvento.nProt = QStringLiteral("135260000000005");
                    ev.InfEvento.detEvento.xJust = QStringLiteral("Cancelamento por erro de digitacao");
                } else {
                    // 91 sends the event to the national environment, as the nacional flag checked
                    // below confirms.
                    ev.InfEvento.SetcOrgao(91);
                }
            }
            ASSERT_TRUE(nfe->EnviarEvento(++lote)) << log.join(u'\n').toStdString();
            for (int i = 0; i < nfe->EventoNFe().Evento.Count(); ++i)
                EXPECT_EQ(nfe->EventoNFe().Evento.GetItem(i)->RetInfEvento.cStat, 135) << i;
            const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
            ASSERT_EQ(pedidos.size(), 1);
            EXPECT_EQ(pedidos[0].nacional, c.nacional);
            EXPECT_EQ(pedidos[0].soapAction, kAcoes + QLatin1String(c.acao));
            EXPECT_TRUE(pedidos[0].soapActionConfere);
            QStringList orgaos;
            // Expected cOrgao per key in request order: "91" for national events, otherwise the
            // key's first two digits.
            for (const QString& chave : c.chaves)
                orgaos << (c.nacional ? QStringLiteral("91") : chave.left(2));
            EXPECT_EQ(pedidos[0].Campos(QStringLiteral("cOrgao")), orgaos);
        }
    }
}

// A table's own SoapAction still wins over the default: one naming the states' operation for the
// national service gets that service's refusal, as the real one gives it.
TEST_P(EnvEvento, SoapActionDaTabelaVenceEONacionalRecusaAcaoErrada)
{
    // Starts from the table with no actions and appends a SOAP_ERRADA section that gives
    // RecepcaoEvento_4.00 the states' operation.
    QString texto = sim->TextoIniServicos(SefazSimulador::Acoes::SemSoapAction);
    const QString errada = kWsdlEvento + QStringLiteral("/nfeRecepcaoEvento");
    texto += QStringLiteral("\n[SOAP_ERRADA]\nRecepcaoEvento_4.00=%1\n").arg(errada);
    for (const char* secao : {"[NFe_AN_P]\n", "[NFe_AN_H]\n"}) {
        // The insert point is just past the header line, newline included, so
        // "SoapAction=SOAP_ERRADA" becomes the first entry of both national sections.
        const qsizetype i = texto.indexOf(QLatin1String(secao));
        ASSERT_GE(i, 0) << secao;
        texto.insert(i + qsizetype(qstrlen(secao)), QStringLiteral("SoapAction=SOAP_ERRADA\n"));
    }
    UsarTabela(texto);

    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135}));
    TInfEventoCollectionItem& ev = Novo(kChave, teManifDestConfirmacao, 1);
    ev.InfEvento.SetcOrgao(91);
    // The simulator answers the unknown action with HTTP 500, so EnviarEvento throws; the body
    // text names the action received.
    const QString msg = Mensagem([&] { nfe->EnviarEvento(30); });
    EXPECT_TRUE(msg.contains(QStringLiteral("Erro HTTP: 500"))) << msg.toStdString();
    EXPECT_EQ(nfe->SSL()->HTTPResultCode(), 500);
    EXPECT_TRUE(QString::fromUtf8(nfe->SSL()->SSLHttpClass()->DataResp())
                    .contains(QStringLiteral("Server did not recognize the value of HTTP Header SOAPAction: ") +
                              errada))
        << nfe->SSL()->SSLHttpClass()->DataResp().toStdString();
    const auto pedidos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].nacional);
    EXPECT_EQ(pedidos[0].soapAction, errada);
    EXPECT_FALSE(pedidos[0].soapActionConfere);
    // No event status is filled when the transport fails.
    EXPECT_EQ(ev.RetInfEvento.cStat, 0);
}

// Every EnvEvento test runs twice, with the certificate from a PFX file and from the store, named
// by NomeModo.
INSTANTIATE_TEST_SUITE_P(Modos, EnvEvento, ::testing::Values(ModoCertificado::PFX, ModoCertificado::Repositorio),
                         NomeModo);
