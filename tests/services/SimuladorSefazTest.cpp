// The tax-authority simulator seen from a client: the security facade sending SOAP 1.2
// envelopes over HTTPS with the test company's certificate.

#include "SefazSimulator.h"

#include "Exception.h"
#include "IcpPki.h"
#include "IniFiles.h"
#include "KerboCompress.h"
#include "KerboDFeSSL.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace testsupport::sefaz;

namespace {

// These tests check the tax-authority simulator from the client side. Each test starts the
// simulator with the test CA registered and builds a TDFeSSL client loaded with the test company's
// PFX. It wraps hand-written payloads in SOAP 1.2 envelopes and posts them to the simulator's URL
// for one service. Replies are scripted per service with Roteirizar, and the simulator records
// each request it received as a Pedido, so a test checks both what came back and what arrived.
// kSenha protects the generated PFX and is also the password the client opens it with. The cases
// cover status, SOAP contract errors, handshake refusal, distribution, signed events, receipt
// polling, forced failures and the generated services table.
const QString kSenha = QStringLiteral("senha-do-simulador");

std::unique_ptr<TDFeSSL> Cliente(bool comCertificado = true)
{
    // The PFX is static, so it is built once per process and shared by every client, including the
    // one made without a certificate.
    static const QByteArray pfx = icp::Pfx(icp::Empresa(), kSenha);
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetSSLHttpLib(httpOpenSSL);
    ssl->SetSSLXmlSignLib(xsLibXml2);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(kSenha);
    // With false, the client opens the connection without offering its certificate; the handshake
    // test relies on this.
    ssl->SetUseCertificateHTTP(comCertificado);
    // Answers come at once: long, so that a busy machine is never taken for a silent server.
    ssl->SetTimeOut(60000);
    return ssl;
}

// The header is added only on request. Both the header and nfeDadosMsg take the service's wsdl
// namespace from Definicao, so StatusServico with comCabecalho produces the cUF 35 and versaoDados
// 4.00 that the first test reads back from the recorded request.
QString Envelope(Servico s, const QString& mensagem, bool comCabecalho = false)
{
    const DefinicaoServico& d = Definicao(s);
    QString e = QStringLiteral("<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                               "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">");
    if (comCabecalho)
        e += QStringLiteral("<soap12:Header><nfeCabecMsg xmlns=\"%1\"><cUF>35</cUF><versaoDados>4.00</versaoDados>"
                            "</nfeCabecMsg></soap12:Header>")
                 .arg(d.wsdl);
    // The two-argument arg fills %1 and %2 in a single pass, so any %-sequences inside the message
    // are not substituted again.
    return e + QStringLiteral("<soap12:Body><nfeDadosMsg xmlns=\"%1\">%2</nfeDadosMsg></soap12:Body></soap12:Envelope>")
                   .arg(d.wsdl, mensagem);
}

// The first test compares the recorded message to this text character for character, so its
// spacing and attribute order matter.
const QString kConsStatServ = QStringLiteral(
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
    "<xServ>STATUS</xServ></consStatServ>");

// Only Exception is caught; any other exception type escapes the helper. When nothing is thrown,
// the fixed sentinel text is returned, and the tests compare against it.
QString Mensagem(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

// Only the first match is read. An element with attributes or with child elements does not match,
// and neither does a missing one; all of these give an empty string. For example,
// "<x><cStat>107</cStat></x>" with "cStat" gives "107".
QString Tag(const QString& xml, const QString& tag)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(tag));
    return re.match(xml).captured(1);
}

class SimuladorSefaz : public ::testing::Test {
protected:
    // The test CA list is set before the simulator and client are created, and TearDown clears it
    // so later tests do not inherit it. The ASSERT ends SetUp early if the simulator failed to
    // start, so the test body never uses a null sim.
    void SetUp() override
    {
        DefinirArquivosCA({icp::ArquivoCA()});
        sim = SefazSimulador::Iniciar();
        ASSERT_TRUE(sim) << "the tax-authority simulator did not start";
        ssl = Cliente();
    }
    void TearDown() override { DefinirArquivosCA({}); }

    // Only a null acao falls back to the service's own SOAP action. An empty but non-null string
    // would be sent as it is, which is why the cases pass QString() to mean "the default".
    QString Enviar(Servico s, const QString& envelope, const QString& acao = QString())
    {
        return ssl->Enviar(envelope, sim->Url(s), acao.isNull() ? Definicao(s).soapAction : acao);
    }

    // A signed event as the services write it: each evento carries its own namespace.
    QString EventoAssinado(const QString& chave, const QString& tpEvento, int seq)
    {
        // For tpEvento 210200 and seq 1, this gives "ID210200" followed by the key and "01"; seq
        // is padded to two digits with zeros.
        const QString id = QStringLiteral("ID%1%2%3").arg(tpEvento, chave).arg(seq, 2, 10, QLatin1Char('0'));
        const QString xml =
            QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                           "<infEvento Id=\"%1\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
                           "<chNFe>%2</chNFe><dhEvento>2026-03-10T10:00:00-03:00</dhEvento><tpEvento>%3</tpEvento>"
                           "<nSeqEvento>%4</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                           "<descEvento>Confirmacao da Operacao</descEvento></detEvento></infEvento></evento>")
                .arg(id, chave, tpEvento)
                .arg(seq);
        // The signature covers infEvento inside evento, and the signed XML is returned for placing
        // in the batch.
        return ssl->Assinar(xml, QStringLiteral("evento"), QStringLiteral("infEvento"));
    }

    std::unique_ptr<SefazSimulador> sim;
    std::unique_ptr<TDFeSSL> ssl;
};

}  // namespace

TEST_F(SimuladorSefaz, StatusComCertificadoDoClienteEAcaoDoServico)
{
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    // The one envelope here includes the header, so the recorded request can show cUF and
    // versaoDados.
    const QString retorno = Enviar(Servico::StatusServico, Envelope(Servico::StatusServico, kConsStatServ, true));

    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_TRUE(retorno.contains(QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"")));
    EXPECT_TRUE(retorno.contains(QStringLiteral("<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                                                "NFeStatusServico4\"><retConsStatServ versao=\"4.00\"")));
    EXPECT_EQ(Tag(retorno, QStringLiteral("cStat")), QStringLiteral("107"));

    const QList<Pedido> pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    const Pedido& p = pedidos.first();
    // The subject seen by the simulator's TLS side proves that the company certificate was
    // actually presented.
    EXPECT_TRUE(p.http.clientCertSubject.contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));
    EXPECT_TRUE(p.soap12);
    // soapActionConfere tells whether the action header matched the service; on failure, the
    // action that was sent is printed.
    EXPECT_TRUE(p.soapActionConfere) << p.soapAction.toStdString();
    EXPECT_EQ(p.cUF, QStringLiteral("35"));
    EXPECT_EQ(p.versaoDados, QStringLiteral("4.00"));
    EXPECT_EQ(p.elementoCorpo, QStringLiteral("nfeDadosMsg"));
    EXPECT_EQ(p.raiz, QStringLiteral("consStatServ"));
    EXPECT_EQ(p.mensagem, kConsStatServ);
    EXPECT_EQ(p.Campo(QStringLiteral("xServ")), QStringLiteral("STATUS"));
}

TEST_F(SimuladorSefaz, PedidoForaDoContratoRecebeFalhaSoap)
{
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    struct Caso {
        const char* nome;
        QString envelope;
        QString acao;
        const char* motivo;
    };
    // There are four breaches of the contract. The first sends the distribution service's action
    // to the status URL, the second puts a consSitNFe payload in the body, the third uses the SOAP
    // 1.1 namespace, and the fourth sends an unfinished envelope.
    const Caso casos[] = {
        {"outra acao", Envelope(Servico::StatusServico, kConsStatServ), Definicao(Servico::Distribuicao).soapAction,
         "Server did not recognize the value of HTTP Header SOAPAction"},
        {"mensagem de outro servico", Envelope(Servico::StatusServico, QStringLiteral("<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>")),
         QString(), "Mensagem consStatServ esperada"},
        {"SOAP 1.1", QString(Envelope(Servico::StatusServico, kConsStatServ))
                          .replace(QStringLiteral("http://www.w3.org/2003/05/soap-envelope"),
                                   QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/")),
         QString(), "SOAP 1.2"},
        {"XML quebrado", QStringLiteral("<soap12:Envelope"), QString(), "SOAP 1.2"},
    };
    for (const Caso& c : casos) {
        const QString msg = Mensagem([&] { Enviar(Servico::StatusServico, c.envelope, c.acao); });
        EXPECT_EQ(ssl->HTTPResultCode(), 500) << c.nome;
        // Either the fault's reason or the status code must appear in the exception text, so the
        // check does not depend on how the client words the failure.
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.motivo)) || msg.contains(QStringLiteral("500")))
            << c.nome << ": " << msg.toStdString();
    }
    // The simulator records requests even when it answers them with a fault, so all four appear.
    EXPECT_EQ(sim->Pedidos().size(), 4) << "refused requests are recorded too";

    // With the check off, another action is accepted.
    sim->VerificarSoapAction(false);
    const QString retorno = Enviar(Servico::StatusServico, Envelope(Servico::StatusServico, kConsStatServ),
                                   QStringLiteral("qualquer"));
    EXPECT_EQ(Tag(retorno, QStringLiteral("cStat")), QStringLiteral("107"));
    // The request is answered, but the recorded mismatch still shows that the action differed.
    EXPECT_FALSE(sim->Pedidos().last().soapActionConfere);
}

TEST_F(SimuladorSefaz, ClienteSemCertificadoEhRecusadoNoHandshake)
{
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    auto semCertificado = Cliente(false);
    const QString msg = Mensagem([&] {
        semCertificado->Enviar(Envelope(Servico::StatusServico, kConsStatServ), sim->Url(Servico::StatusServico),
                               Definicao(Servico::StatusServico).soapAction);
    });
    // A client without a certificate must fail with an exception.
    EXPECT_NE(msg, QStringLiteral("(nenhuma exceção)"));
    // The refusal happens during TLS, before any HTTP request exists, so the simulator records
    // nothing.
    EXPECT_TRUE(sim->Pedidos().isEmpty());
}

TEST_F(SimuladorSefaz, DistribuicaoEntregaDocZipDosDocumentosESegueORoteiro)
{
    REQUIRE_FIXTURES();
    const QString pasta = Fixture(QStringLiteral("sped-nfe/distdfe_decoded"));
    QList<DocDistribuido> docs;
    // The file names are sorted and the first three are taken, so docs[0] is always the same
    // fixture and the NSU checks below are stable.
    for (const QString& nome : QDir(pasta).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name).mid(0, 3))
        docs << DocDistribuido::DeArquivo(QDir(pasta).filePath(nome));
    ASSERT_EQ(docs.size(), 3);
    EXPECT_EQ(docs[0].nsu, QStringLiteral("000000000006762"));
    EXPECT_EQ(docs[0].schema, QStringLiteral("resNFe_v1.01.xsd"));

    // The first call is answered with 138 carrying the three documents and a maxNSU of 6991; the
    // second and later calls get 137 with the last document's NSU.
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt138(docs, QStringLiteral("6991"))));
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt137(docs.last().nsu)));
    const QString pedido = QStringLiteral(
        "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
        "<cUFAutor>35</cUFAutor><CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU>"
        "</distDFeInt>");
    // The body is nested inside nfeDistDFeInteresse, the element the simulator must record as
    // elementoCorpo for this service.
    const QString envelope = QString(Envelope(Servico::Distribuicao, pedido))
                                 .replace(QStringLiteral("<nfeDadosMsg"),
                                          QStringLiteral("<nfeDistDFeInteresse xmlns=\"%1\"><nfeDadosMsg")
                                              .arg(Definicao(Servico::Distribuicao).wsdl))
                                 .replace(QStringLiteral("</nfeDadosMsg>"),
                                          QStringLiteral("</nfeDadosMsg></nfeDistDFeInteresse>"));

    const QString primeiro = Enviar(Servico::Distribuicao, envelope);
    EXPECT_TRUE(primeiro.contains(QStringLiteral("<nfeDistDFeInteresseResponse")));
    EXPECT_TRUE(primeiro.contains(QStringLiteral("<nfeDistDFeInteresseResult><retDistDFeInt")));
    EXPECT_EQ(Tag(primeiro, QStringLiteral("cStat")), QStringLiteral("138"));
    // ultNSU is the NSU of the last document delivered, 6764 for the third fixture, while the
    // given maxNSU "6991" comes back padded to fifteen digits as 000000000006991.
    EXPECT_EQ(Tag(primeiro, QStringLiteral("ultNSU")), QStringLiteral("000000000006764"));
    EXPECT_EQ(Tag(primeiro, QStringLiteral("maxNSU")), QStringLiteral("000000000006991"));
    // Each docZip carries its NSU, its schema and the document compressed and then base64-encoded;
    // the loop undoes both steps and compares the result with the original file.
    const QRegularExpression zip(QStringLiteral("<docZip NSU=\"(\\d+)\" schema=\"([^\"]+)\">([^<]+)</docZip>"));
    auto it = zip.globalMatch(primeiro);
    int n = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        // This stops the test before docs is indexed past its three entries if the reply holds
        // extra docZip elements.
        ASSERT_LT(n, docs.size());
        EXPECT_EQ(m.captured(1), docs[n].nsu);
        EXPECT_EQ(m.captured(2), docs[n].schema);
        EXPECT_EQ(DescompactarDados(QByteArray::fromBase64(m.captured(3).toLatin1())), docs[n].xml);
        ++n;
    }
    EXPECT_EQ(n, 3);

    // Then 137, which repeats as the last scripted answer.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Tag(Enviar(Servico::Distribuicao, envelope), QStringLiteral("cStat")), QStringLiteral("137"));
    // One request got 138 and two got 137, which makes three recorded requests for the service.
    const QList<Pedido> pedidos = sim->Pedidos(Servico::Distribuicao);
    ASSERT_EQ(pedidos.size(), 3);
    EXPECT_EQ(pedidos[0].elementoCorpo, QStringLiteral("nfeDistDFeInteresse"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("ultNSU")), QStringLiteral("000000000000000"));

    // Clearing the scripts drops the repeating 137, so the next call gets only the new answer.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::Distribuicao, Resposta::Mensagem(RetDistDFeInt656()));
    const QString bloqueado = Enviar(Servico::Distribuicao, envelope);
    EXPECT_EQ(Tag(bloqueado, QStringLiteral("cStat")), QStringLiteral("656"));
    EXPECT_EQ(Tag(bloqueado, QStringLiteral("maxNSU")), QStringLiteral("000000000000000"));
}

TEST_F(SimuladorSefaz, EventosAssinadosSaoConferidosERespondidosUmAUm)
{
    const QString chave1 = QStringLiteral("35240311222333000181550010000001231123456780");
    const QString chave2 = QStringLiteral("35240311222333000181550010000001241123456785");
    const QString lote = QStringLiteral("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                                        "<idLote>42</idLote>%1%2</envEvento>")
                             .arg(EventoAssinado(chave1, QStringLiteral("210200"), 1),
                                  EventoAssinado(chave2, QStringLiteral("210240"), 2));
    // The statuses are handed out in event order: 135 for the first event and 573 for the second.
    sim->Roteirizar(Servico::RecepcaoEvento, EventosComStatus({135, 573}));

    const QString retorno = Enviar(Servico::RecepcaoEvento, Envelope(Servico::RecepcaoEvento, lote));
    const Pedido p = sim->Pedidos(Servico::RecepcaoEvento).value(0);
    // Both embedded signatures are counted and verified on the request the simulator recorded.
    EXPECT_EQ(p.assinaturas, 2);
    EXPECT_TRUE(p.assinaturaConfere) << p.erroAssinatura.toStdString();
    EXPECT_EQ(Tag(retorno, QStringLiteral("idLote")), QStringLiteral("42"));
    // The batch echoes idLote 42 with its own status 128, which Tag reads because it is the first
    // cStat in the reply.
    EXPECT_EQ(Tag(retorno, QStringLiteral("cStat")), QStringLiteral("128"));

    // Lazy matches keep each hit inside one retEvento, so the captures pair each event's status
    // with its own key, type and sequence.
    const QRegularExpression re(QStringLiteral("<retEvento versao=\"1.00\"><infEvento>.*?<cStat>(\\d+)</cStat>.*?"
                                               "<chNFe>(\\d+)</chNFe><tpEvento>(\\d+)</tpEvento>.*?"
                                               "<nSeqEvento>(\\d+)</nSeqEvento>"));
    QList<QStringList> ecos;
    auto it = re.globalMatch(retorno);
    while (it.hasNext()) {
        const auto m = it.next();
        ecos << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4)};
    }
    ASSERT_EQ(ecos.size(), 2);
    EXPECT_EQ(ecos[0], (QStringList{QStringLiteral("135"), chave1, QStringLiteral("210200"), QStringLiteral("1")}));
    EXPECT_EQ(ecos[1], (QStringList{QStringLiteral("573"), chave2, QStringLiteral("210240"), QStringLiteral("2")}));
    EXPECT_EQ(retorno.count(QStringLiteral("<nProt>")), 1) << "only the registered event gets a protocol";

    // One byte changed after signing: the batch is refused with 297.
    QString alterado = lote;
    // Changing the sequence of the second event after signing breaks its signature, and the error
    // text names that event.
    alterado.replace(QStringLiteral("<nSeqEvento>2</nSeqEvento>"), QStringLiteral("<nSeqEvento>3</nSeqEvento>"));
    const QString recusa = Enviar(Servico::RecepcaoEvento, Envelope(Servico::RecepcaoEvento, alterado));
    EXPECT_EQ(Tag(recusa, QStringLiteral("cStat")), QStringLiteral("297"));
    const Pedido ruim = sim->Pedidos(Servico::RecepcaoEvento).last();
    EXPECT_FALSE(ruim.assinaturaConfere);
    EXPECT_TRUE(ruim.erroAssinatura.contains(QStringLiteral("evento 2"))) << ruim.erroAssinatura.toStdString();

    // An unsigned event is refused the same way.
    const QString semAssinatura =
        QStringLiteral("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
                       "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"ID1\">"
                       "<chNFe>%1</chNFe></infEvento></evento></envEvento>")
            .arg(chave1);
    // An event with no signature at all gets the same 297 refusal.
    EXPECT_EQ(Tag(Enviar(Servico::RecepcaoEvento, Envelope(Servico::RecepcaoEvento, semAssinatura)),
                  QStringLiteral("cStat")),
              QStringLiteral("297"));
}

TEST_F(SimuladorSefaz, ReciboEmProcessamentoAteOLoteSerProcessado)
{
    sim->VerificarAssinaturas(false);  // the batch below is not signed
    const QString chave = QStringLiteral("35240311222333000181550010000001231123456780");
    sim->Roteirizar(Servico::Autorizacao, Resposta::Mensagem(RetEnviNFe103(QStringLiteral("351000000000001"))));
    // The first three receipt queries get 105. After that, ProtocolosDoUltimoLote answers from the
    // last batch received, and that answer repeats as the last scripted one.
    sim->Roteirizar(Servico::RetAutorizacao,
                    Resposta::Mensagem(RetConsReciNFe(105, QStringLiteral("351000000000001"))).Vezes(3));
    sim->Roteirizar(Servico::RetAutorizacao, ProtocolosDoUltimoLote(*sim, 100));

    const QString lote =
        QStringLiteral("<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>"
                       "<indSinc>0</indSinc><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                       "<infNFe Id=\"NFe%1\" versao=\"4.00\"/></NFe></enviNFe>")
            .arg(chave);
    // The accepted batch must hand back the receipt number scripted for it.
    EXPECT_EQ(Tag(Enviar(Servico::Autorizacao, Envelope(Servico::Autorizacao, lote)), QStringLiteral("nRec")),
              QStringLiteral("351000000000001"));
    const QString consulta =
        QStringLiteral("<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                       "<nRec>351000000000001</nRec></consReciNFe>");
    QStringList status;
    QString ultimo;
    for (int i = 0; i < 5; ++i) {
        ultimo = Enviar(Servico::RetAutorizacao, Envelope(Servico::RetAutorizacao, consulta));
        // Tag returns the first cStat in the reply, and left(3) keeps only its first three
        // characters. Five queries then read "105,105,105,104,104": three scripted waits followed
        // by the repeated protocol answer.
        status << Tag(ultimo, QStringLiteral("cStat")).left(3);
    }
    EXPECT_EQ(status.join(u','), QStringLiteral("105,105,105,104,104"));
    // The protocol is built from the batch actually sent, so it carries that batch's key and the
    // 100 status of an authorised invoice.
    EXPECT_EQ(Tag(ultimo, QStringLiteral("chNFe")), chave);
    EXPECT_TRUE(ultimo.contains(QStringLiteral("<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>")));
}

TEST_F(SimuladorSefaz, FalhasSobEncomenda)
{
    struct Caso {
        const char* nome;
        Resposta resposta;
        // A value of 200 means no exception and an empty reply, 500 means the client saw the HTTP
        // error, and 0 covers failures that never produce an HTTP status.
        int httpEsperado;
        int tempo;  // the client's time-out
    };
    // Only the stall waits for the client's time-out, which may even run out before the
    // request reaches the simulator on a busy machine.
    const Caso casos[] = {
        {"corpo vazio", Resposta::CorpoVazio(), 200, 60000},
        {"HTTP 500", Resposta::Erro500(), 500, 60000},
        {"conexao derrubada", Resposta::Derrubar(), 0, 60000},
        {"travado alem do tempo", Resposta::Travar(std::chrono::seconds(20)), 0, 1500},
    };
    for (const Caso& c : casos) {
        // Each case sets its own time-out before sending. The stall holds for 20 seconds, so the
        // 1.5-second time-out gives up first.
        ssl->SetTimeOut(c.tempo);
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::StatusServico, c.resposta);
        QString retorno;
        const QString msg = Mensagem([&] {
            retorno = Enviar(Servico::StatusServico, Envelope(Servico::StatusServico, kConsStatServ));
        });
        if (c.httpEsperado == 200) {
            EXPECT_EQ(msg, QStringLiteral("(nenhuma exceção)")) << c.nome;
            EXPECT_TRUE(retorno.isEmpty()) << c.nome;
        } else {
            EXPECT_NE(msg, QStringLiteral("(nenhuma exceção)")) << c.nome;
        }
        if (c.httpEsperado == 500) {
            EXPECT_EQ(ssl->HTTPResultCode(), 500) << c.nome;
        }
    }
    // The dropped connection and the stall may or may not be recorded, depending on how far the
    // request got, so the total is allowed to be 3 or 4.
    EXPECT_GE(sim->Pedidos().size(), 3);
    EXPECT_LE(sim->Pedidos().size(), 4);
}

TEST_F(SimuladorSefaz, TabelaDeServicosApontaCadaChaveParaOSimulador)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The simulator writes its services table into the temporary directory and returns the file
    // path that is read below.
    const QString arquivo = sim->EscreverIniServicos(pasta.path());
    TMemIniFile ini(arquivo);
    const struct {
        const char* secao;
        const char* chave;
        Servico servico;
        // When nacional is set, the key must point at the simulator's national URL for the service
        // instead of the regular one.
        bool nacional = false;
    } casos[] = {
        {"NFe_AN_H", "NFeDistribuicaoDFe_1.01", Servico::Distribuicao},
        {"NFe_AN_P", "RecepcaoEvento_1.00", Servico::RecepcaoEvento, true},
        {"NFe_AN_H", "RecepcaoEvento_4.00", Servico::RecepcaoEvento, true},
        {"NFe_AN_H", "RecepcaoEvento", Servico::RecepcaoEvento, true},
        {"NFe_SP_H", "RecepcaoEvento_4.00", Servico::RecepcaoEvento},
        {"NFe_SP_H", "NfeStatusServico_4.00", Servico::StatusServico},
        {"NFe_RS_P", "NfeAutorizacao_4.00", Servico::Autorizacao},
        {"NFe_MG_H", "NfeRetAutorizacao_4.00", Servico::RetAutorizacao},
        {"NFe_SVRS_H", "NfeConsultaProtocolo_4.00", Servico::ConsultaProtocolo},
        {"NFe_PR_H", "NfeInutilizacao_4.00", Servico::Inutilizacao},
        {"NFe_BA_H", "NfeConsultaCadastro_4.00", Servico::ConsultaCadastro},
        {"NFCe_SP_H", "AdministrarCSCNFCe_1.00", Servico::AdministrarCSC},
        {"NFe_SP_H", "NfeStatusServico", Servico::StatusServico},
    };
    for (const auto& c : casos) {
        // Each listed section and key must hold exactly the URL the simulator reports for that
        // service, whatever the state, environment or key suffix.
        EXPECT_EQ(ini.ReadString(QLatin1String(c.secao), QLatin1String(c.chave), QString()),
                  sim->Url(c.servico, c.nacional))
            << c.secao << ' ' << c.chave;
    }
    EXPECT_TRUE(sim->Url(Servico::StatusServico).startsWith(QStringLiteral("https://localhost:")));
    EXPECT_NE(sim->Url(Servico::RecepcaoEvento, true), sim->Url(Servico::RecepcaoEvento));
    // Status has no national variant, so asking for one gives the same URL.
    EXPECT_EQ(sim->Url(Servico::StatusServico, true), sim->Url(Servico::StatusServico));  // no national one

    // The SOAP actions are the program's own: each section's action and namespace sections and
    // those sections themselves, as the built-in table has them.
    const TMemIniFile interna(QStringLiteral(":/servicos/KerboNFeServicos.ini"));
    ASSERT_TRUE(interna.SectionExists(QStringLiteral("SOAP_V4_AN")));
    for (const QString& secao : ini.ReadSections()) {
        // State sections differ in their URLs, so only their SoapAction and WSDL keys must match;
        // every other section must be copied whole.
        if (secao.startsWith(u"NFe_") || secao.startsWith(u"NFCe_")) {
            for (const char* chave : {"SoapAction", "WSDL"})
                EXPECT_EQ(ini.ReadString(secao, QLatin1String(chave), QString()),
                          interna.ReadString(secao, QLatin1String(chave), QString()))
                    << qPrintable(secao) << ' ' << chave;
        } else {
            EXPECT_EQ(ini.ReadSectionValues(secao), interna.ReadSectionValues(secao)) << qPrintable(secao);
        }
    }
    // Comparing in the other direction catches any built-in non-state section that the generated
    // file left out.
    for (const QString& secao : interna.ReadSections())
        if (!secao.startsWith(u"NFe_") && !secao.startsWith(u"NFCe_")) {
            EXPECT_TRUE(ini.SectionExists(secao)) << qPrintable(secao);
        }
    // The national production section refers to SOAP_V4_AN as its action section, which also
    // exists in the built-in table.
    EXPECT_EQ(ini.ReadString(QStringLiteral("NFe_AN_P"), QStringLiteral("SoapAction"), QString()),
              QStringLiteral("SOAP_V4_AN"));

    // An installation's kind of table: the same addresses and namespaces, no SOAP action.
    const TMemIniFile semAcao(
        sim->EscreverIniServicos(pasta.path(), QStringLiteral("UrlsTXT.txt"), SefazSimulador::Acoes::SemSoapAction));
    for (const QString& secao : ini.ReadSections()) {
        EXPECT_TRUE(semAcao.ReadString(secao, QStringLiteral("SoapAction"), QString()).isEmpty()) << qPrintable(secao);
        for (const QString& chave : ini.ReadSection(secao))
            if (chave.compare(QLatin1String("SoapAction"), Qt::CaseInsensitive) != 0) {
                EXPECT_EQ(semAcao.ReadString(secao, chave, QString()), ini.ReadString(secao, chave, QString()))
                    << qPrintable(secao) << ' ' << qPrintable(chave);
            }
    }
}
