// Status, authorisation (synchronous and through the receipt), the waiting receipt query and
// the protocols attached to their invoices, through the simulator.

#include "ServicosNFeComum.h"

#include "KerboCompress.h"
#include "KerboUtilXml.h"

using namespace servicos_teste;

using ServicosAutorizacao = ServicosComNotas;

TEST_P(ServicosAutorizacao, StatusEmOperacaoAjustaAEsperaDoRecibo)
{
    // With the adjustment on, a successful status call sets the receipt wait from the answer's
    // tMed: tMed 1 here becomes an AguardarConsultaRet of 1000 ms, as checked below.
    nfe->Configuracoes()->WebServices()->SetAjustaAguardaConsultaRet(true);
    // The simulator answers the next StatusServico request with its default status message, and
    // the assertions read that message back: 107, UF 35 and tMed 1.
    sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(RetConsStatServ()));
    TNFeStatusServico& ws = nfe->WebServices().StatusServico();
    ASSERT_TRUE(ws.Executar());
    EXPECT_EQ(ws.cStat, 107);
    EXPECT_EQ(ws.cUF, 35);
    EXPECT_EQ(ws.TMed, 1);
    EXPECT_EQ(ws.Msg(), QStringLiteral("Serviço em Operação\r\n"));
    EXPECT_EQ(nfe->Configuracoes()->WebServices()->AguardarConsultaRet(), 1000u);
    // The request is checked too: one call, the SOAP action the simulator expects, and the
    // configured UF and the STATUS service in the body.
    const auto pedidos = sim->Pedidos(Servico::StatusServico);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].soapActionConfere) << pedidos[0].soapAction.toStdString();
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("cUF")), QStringLiteral("35"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("xServ")), QStringLiteral("STATUS"));
    // The log hook fills log during the call, and the status code must appear among its lines.
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("Status Código: 107")));

    // Clearing the routes makes the second call get the 108 answer instead of the earlier 107 one.
    sim->LimparRoteiros();
    sim->Roteirizar(Servico::StatusServico,
                    Resposta::Mensagem(RetConsStatServ(108, QStringLiteral("Serviço Paralisado Momentaneamente"))));
    // A 108 answer makes Executar return false rather than throw. Its cStat is still read, and the
    // component goes back to idle.
    EXPECT_FALSE(ws.Executar());
    EXPECT_EQ(ws.cStat, 108);
    EXPECT_EQ(nfe->Status(), stIdle);
}

// The servers of the virtual authority of Rio Grande do Sul: an hour off outside daylight
// saving is taken back; the same answer from another address, or close to the clock, is kept.
TEST_P(ServicosAutorizacao, StatusCorrigeAHoraDoServidorVirtualDoRS)
{
    // The raw SOAP answer has UF 43 and a receipt time at offset -03:00. OnTransmit returns it for
    // every request, whatever the address, so only the address and the clock change between calls.
    const QString resposta =
        QStringLiteral("<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                       "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">"
                       "<retConsStatServ versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
                       "<verAplic>SVRS</verAplic><cStat>107</cStat><xMotivo>Servico em Operacao</xMotivo>"
                       "<cUF>43</cUF><dhRecbto>2026-06-10T13:00:00-03:00</dhRecbto><tMed>1</tMed>"
                       "</retConsStatServ></nfeResultMsg></soap12:Body></soap12:Envelope>");
    QStringList enderecos;
    // OnTransmit replaces the transport: it records each URL it is asked for and hands back the
    // fixed answer with HTTP 200.
    nfe->OnTransmit = [&](const QString&, const QString& url, const QString&, const QString&, QString& r, int& http,
                          int&) {
        enderecos << url;
        r = resposta;
        http = 200;
    };
    // The simulator's service ini is copied with its base address swapped for the virtual
    // authority's host and written to the test folder, ready for the second call.
    QString ini = sim->TextoIniServicos();
    ini.replace(sim->BaseUrl(), QStringLiteral("https://nfe.svrs.rs.gov.br"));
    QFile arquivo(pasta.filePath(QStringLiteral("svrs.ini")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(ini.toUtf8());
    arquivo.close();

    TNFeStatusServico& ws = nfe->WebServices().StatusServico();
    // Relogio is the clock the correction compares the answer with. Pinning it far from the
    // answered time leaves only the server address to decide the first two results.
    ws.Relogio = [] { return EncodeDateTime(2000, 1, 1, 0, 0, 0, 0); };
    ASSERT_TRUE(ws.Executar());
    // With the simulator's address the time comes back as answered, and this reading is the
    // reference for the next two calls.
    const TDateTime lida = ws.dhRecbto;  // another address: as answered

    // Params is emptied before LerParamsIni reads the rewritten file, so the next request goes to
    // the virtual authority's host.
    nfe->Configuracoes()->Arquivos()->SetIniServicos(arquivo.fileName());
    nfe->Configuracoes()->WebServices()->Params().clear();
    nfe->LerParamsIni();
    ASSERT_TRUE(ws.Executar());
    EXPECT_TRUE(enderecos.last().startsWith(QStringLiteral("https://nfe.svrs.rs.gov.br"))) << enderecos.last().toStdString();
    // The same text now comes from that host with the clock far off, and the receipt time comes
    // back 60 minutes earlier than the first reading.
    EXPECT_DOUBLE_EQ(double(ws.dhRecbto), double(IncMinute(lida, -60)));

    // With the clock 40 minutes after the answered time, the answer counts as close to the clock
    // and is kept as answered.
    ws.Relogio = [&] { return IncMinute(lida, 40); };
    ASSERT_TRUE(ws.Executar());
    EXPECT_DOUBLE_EQ(double(ws.dhRecbto), double(lida));
}

TEST_P(ServicosAutorizacao, SincronoAutorizadoAnexaOProtocoloEGravaONfeProc)
{
    REQUIRE_NOTA_FIXTURE();
    // NovaNota loads invoice number 501 into the component, and the send below carries it.
    NotaFiscal* nota = NovaNota(501);
    ASSERT_TRUE(nota);
    // AutorizacaoSincrona(100) answers the batch directly with status 100, so no receipt query may
    // follow, as checked right after the send.
    sim->Roteirizar(Servico::Autorizacao, AutorizacaoSincrona(100));

    // The batch number is passed as " 42 ". Lote() keeps it trimmed, while the request carries it
    // as given. The final true is what makes indSinc 1 in the request.
    ASSERT_TRUE(nfe->Enviar(QStringLiteral(" 42 "), false, true));
    TNFeRecepcao& ws = nfe->WebServices().Enviar();
    EXPECT_EQ(ws.Lote(), QStringLiteral("42"));
    EXPECT_EQ(ws.cStat, 100);
    EXPECT_FALSE(ws.Protocolo.isEmpty());
    EXPECT_TRUE(sim->Pedidos(Servico::RetAutorizacao).isEmpty());

    // The simulator verifies the signature of the sent invoice and records the indSinc and idLote
    // fields of the single request.
    const auto pedidos = sim->Pedidos(Servico::Autorizacao);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos[0].assinaturaConfere) << pedidos[0].erroAssinatura.toStdString();
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("indSinc")), QStringLiteral("1"));
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("idLote")), QStringLiteral(" 42 "));

    // On 100 the protocol is attached. The invoice is confirmed, carries the service's nProt, and
    // its XML becomes an nfeProc holding protNFe.
    EXPECT_TRUE(nota->Confirmada());
    EXPECT_EQ(nota->NFe().procNFe.nProt, ws.Protocolo);
    EXPECT_TRUE(nota->XMLOriginal().contains(QStringLiteral("<nfeProc")));
    EXPECT_TRUE(nota->XMLOriginal().contains(QStringLiteral("<protNFe")));
    // Filed at its default place, the nfeProc document.
    const QString arquivo = nota->CalcularNomeArquivoCompleto();
    ASSERT_TRUE(QFileInfo::exists(arquivo)) << arquivo.toStdString();
    EXPECT_TRUE(LerArquivo(arquivo).contains("<nfeProc"));
}

TEST_P(ServicosAutorizacao, SincronoRejeitadoNaoTocaANota)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NovaNota(502);
    ASSERT_TRUE(nota);
    // With Salvar on, the exchanged documents are filed under Docs, which is where the answer file
    // is looked for below.
    nfe->Configuracoes()->Geral()->SetSalvar(true);
    sim->Roteirizar(Servico::Autorizacao, AutorizacaoSincrona(539));
    // Mensagem runs the call and returns the text of the exception it raised. A 539 answer raises
    // the simulator's rejection reason.
    EXPECT_EQ(Mensagem([&] { nfe->Enviar(7, false, true); }), QStringLiteral("Rejeição: status 539 do simulador"))
        << nfe->WebServices().Enviar().Msg().toStdString();
    // A rejected batch leaves the invoice at status 0, and its XML gets no nfeProc.
    EXPECT_EQ(nota->cStat(), 0);
    EXPECT_FALSE(nota->XMLOriginal().contains(QStringLiteral("<nfeProc")));
    // Without a receipt number the answer is filed under the batch number.
    EXPECT_TRUE(ArquivosEm(pasta.filePath(QStringLiteral("Docs"))).contains(QStringLiteral("7-pro-lot.xml")))
        << ArquivosEm(pasta.filePath(QStringLiteral("Docs"))).join(u' ').toStdString();
}

// 105 twice, then the batch processed: one invoice authorised, the other rejected. The call
// succeeds, says which invoice was not confirmed and files only the authorised one.
TEST_P(ServicosAutorizacao, AssincronoComUmaNotaAutorizadaEOutraRejeitada)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* primeira = NovaNota(601);
    NotaFiscal* segunda = NovaNota(602);
    ASSERT_TRUE(primeira && segunda);
    // The 500 ms interval is below a second, yet the pauses recorded below are 1000 ms each.
    nfe->Configuracoes()->WebServices()->SetIntervaloTentativas(500);
    // The batch is accepted with 103 and a receipt. The receipt query then answers 105 twice, and
    // on the third call protocols for the last batch: 100 for the first invoice and 225 for the
    // second.
    sim->Roteirizar(Servico::Autorizacao, Resposta::Mensagem(RetEnviNFe103(kRecibo)));
    sim->Roteirizar(Servico::RetAutorizacao, Resposta::Mensagem(RetConsReciNFe(105, kRecibo)).Vezes(2));
    sim->Roteirizar(Servico::RetAutorizacao, ProtocolosDoUltimoLote(*sim, {100, 225}));

    // Enviar without synchronous mode sends batch 9 and then polls the receipt.
    ASSERT_TRUE(nfe->Enviar(9, false));
    // Three queries, the first carrying the receipt number; two 105 answers lead to two waits
    // between them.
    EXPECT_EQ(sim->Pedidos(Servico::RetAutorizacao).size(), 3);
    EXPECT_EQ(sim->Pedidos(Servico::RetAutorizacao)[0].Campo(QStringLiteral("nRec")), kRecibo);
    EXPECT_EQ(pausas, (QList<quint32>{1000, 1000}));

    TNFeRetRecepcao& ret = nfe->WebServices().Retorno();
    EXPECT_TRUE(primeira->Confirmada());
    EXPECT_TRUE(primeira->XMLOriginal().contains(QStringLiteral("<nfeProc")));
    EXPECT_EQ(segunda->cStat(), 225);
    EXPECT_FALSE(segunda->XMLOriginal().contains(QStringLiteral("<nfeProc")));
    // Only the rejected invoice is listed as not confirmed. The message starts with its number and
    // status, 602->225, followed by its reason.
    EXPECT_EQ(ret.NaoConfirmadas(), QStringList{segunda->NumID()});
    EXPECT_TRUE(ret.Msg().startsWith(QStringLiteral("Nota(s) não confirmadas:\r\n602->225-")))
        << ret.Msg().toStdString();
    // ChaveNFe and cStat describe the authorised invoice, and only that invoice's file is written.
    EXPECT_EQ(ret.ChaveNFe, primeira->NumID());
    EXPECT_EQ(ret.cStat, 100);
    EXPECT_TRUE(QFileInfo::exists(primeira->CalcularNomeArquivoCompleto()));
}

// Tentativas and the pause: at most Tentativas + 1 queries, the pause never below a second.
TEST_P(ServicosAutorizacao, TentativasEIntervaloDoRecibo)
{
    struct Caso {
        int tentativas;
        quint32 intervalo;
        quint32 aguardar;
        int emProcessamento;  // answers 105 before the batch is processed (-1: always 105)
        // consultas is the expected number of receipt queries and pausas the expected waits, in
        // order.
        int consultas;
        QList<quint32> pausas;
    };
    // With Tentativas 1 and 105 forever, two queries are made with one 1000 ms wait; with 5, six
    // queries and five waits. A 500 ms interval is raised to 1000, and the 104 on the second query
    // stops the loop. An AguardarConsultaRet of 2500 adds a 2500 ms wait before the first query,
    // then 3000 between each of the three queries.
    const Caso casos[] = {
        {1, 1000, 0, -1, 2, {1000}},
        {5, 1000, 0, -1, 6, {1000, 1000, 1000, 1000, 1000}},
        {5, 500, 0, 1, 2, {1000}},
        {5, 3000, 2500, 2, 3, {2500, 3000, 3000}},
    };
    // Each case starts from empty routes, requests and pauses, so the counts of one case don't
    // carry into the next.
    for (const Caso& c : casos) {
        sim->LimparRoteiros();
        sim->LimparPedidos();
        pausas.clear();
        auto* ws = nfe->Configuracoes()->WebServices();
        ws->SetTentativas(c.tentativas);
        ws->SetIntervaloTentativas(c.intervalo);
        ws->SetAguardarConsultaRet(c.aguardar);
        // A single route without Vezes serves 105 on every query. Otherwise 105 is served
        // emProcessamento times and then 104.
        if (c.emProcessamento < 0) {
            sim->Roteirizar(Servico::RetAutorizacao, Resposta::Mensagem(RetConsReciNFe(105, kRecibo)));
        } else {
            sim->Roteirizar(Servico::RetAutorizacao,
                            Resposta::Mensagem(RetConsReciNFe(105, kRecibo)).Vezes(c.emProcessamento));
            sim->Roteirizar(Servico::RetAutorizacao, Resposta::Mensagem(RetConsReciNFe(104, kRecibo)));
        }
        TNFeRetRecepcao& ret = nfe->WebServices().Retorno();
        // The receipt is set directly, so only the query loop runs, with no send before it.
        ret.SetRecibo(kRecibo);
        std::vector<TStatusKerboNFe> estados;
        // OnStatusChange records each status the component passes through during Executar and is
        // removed right after.
        nfe->OnStatusChange = [&] { estados.push_back(nfe->Status()); };
        // No invoice is loaded, so even a processed batch confirms none.
        EXPECT_FALSE(ret.Executar());
        nfe->OnStatusChange = nullptr;
        EXPECT_EQ(sim->Pedidos(Servico::RetAutorizacao).size(), c.consultas) << c.tentativas << "/" << c.intervalo;
        EXPECT_EQ(pausas, c.pausas) << c.tentativas << "/" << c.intervalo;
        // The last answer is kept: 105 when the attempts ran out, 104 when the batch was
        // processed.
        EXPECT_EQ(ret.cStat, c.emProcessamento < 0 ? 105 : 104);
        // The receipt status stays visible through the whole loop.
        EXPECT_EQ(estados, (std::vector<TStatusKerboNFe>{stNFeRetRecepcao, stIdle}));
    }
}

// The plain receipt query reads the same answer as the waiting one, but asks once, succeeds
// only on a processed batch and leaves the loaded invoices alone.
TEST_P(ServicosAutorizacao, ConsultaSimplesDoReciboNaoTocaAsNotas)
{
    REQUIRE_NOTA_FIXTURE();
    // NotaAssinada loads a signed invoice, whose key the protocol below names.
    NotaFiscal* nota = NotaAssinada(801);
    ASSERT_TRUE(nota);
    struct Caso {
        int cStat;
        bool sucesso;
        QString motivo;
        int protocolos;
    };
    // Only 104 succeeds, and the expected protocol count is 1 only for 104. On 105 and 106 ProtDFe
    // is expected empty, although the answer is built with the same protocol.
    const Caso casos[] = {
        {104, true, QStringLiteral("Lote processado"), 1},
        {105, false, QStringLiteral("Lote em processamento"), 0},
        {106, false, QStringLiteral("Lote não localizado"), 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cStat);
        sim->LimparRoteiros();
        sim->LimparPedidos();
        Protocolo protocolo;
        protocolo.chNFe = nota->NumID();
        // The protocol names the loaded invoice's key, so any update of that invoice would show in
        // its status or XML, and none must happen.
        sim->Roteirizar(Servico::RetAutorizacao, Resposta::Mensagem(RetConsReciNFe(c.cStat, kRecibo, {protocolo})));
        TNFeRecibo& ws = nfe->WebServices().Recibo();
        ws.Recibo = kRecibo;
        EXPECT_EQ(ws.Executar(), c.sucesso);
        ASSERT_EQ(sim->Pedidos(Servico::RetAutorizacao).size(), 1);
        EXPECT_EQ(sim->Pedidos(Servico::RetAutorizacao)[0].Campo(QStringLiteral("nRec")), kRecibo);
        EXPECT_EQ(ws.cStat, c.cStat);
        EXPECT_EQ(ws.xMotivo, c.motivo);
        // Msg is the answer's reason itself, with no prefix or status in front of it.
        EXPECT_EQ(ws.Msg(), c.motivo);
        EXPECT_EQ(ws.verAplic, QStringLiteral("SIMULADOR"));
        EXPECT_EQ(ws.cUF, 35);
        EXPECT_EQ(ws.NFeRetorno().ProtDFe.Count(), c.protocolos);
        EXPECT_EQ(nota->cStat(), 0);
        EXPECT_FALSE(nota->XMLOriginal().contains(QStringLiteral("<nfeProc")));
        // No wait is recorded: the plain query asks once and never sleeps, unlike the loop of
        // TNFeRetRecepcao.
        EXPECT_TRUE(pausas.isEmpty());
    }
}

// The digest of an authorised protocol must be exactly that of the invoice's signature.
TEST_P(ServicosAutorizacao, DigestDoProtocoloConferidoExatamente)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NotaAssinada(701);
    ASSERT_TRUE(nota);
    // The digest of the invoice's own signature is the reference the protocol's digVal is compared
    // with.
    const QString digest = nota->NFe().signature.DigestValue;
    ASSERT_FALSE(digest.isEmpty());
    struct Caso {
        const char* nome;
        std::optional<QString> digVal;
    };
    // Swapping the case of every letter gives a digest equal except for case, and it must still be
    // refused, just like a protocol with no digVal.
    QString outraCaixa = digest;
    for (QChar& ch : outraCaixa)
        ch = ch.isUpper() ? ch.toLower() : ch.toUpper();
    const Caso casos[] = {{"caixa trocada", outraCaixa}, {"sem digest", QString()}};
    for (const Caso& c : casos) {
        sim->LimparRoteiros();
        const QString chave = nota->NumID();
        sim->Roteirizar(Servico::RetAutorizacao, Resposta::Mensagem(RetConsReciNFe(
                                                     104, kRecibo, {Protocolo{chave, 100, QString(), QString(), c.digVal}})));
        TNFeRetRecepcao& ret = nfe->WebServices().Retorno();
        // Clear resets the service between cases, before the receipt is set again.
        ret.Clear();
        ret.SetRecibo(kRecibo);
        // Either mismatch raises an exception naming the key, and the invoice keeps an XML without
        // nfeProc.
        EXPECT_EQ(Mensagem([&] { ret.Executar(); }),
                  QStringLiteral("DigestValue do documento ") + chave + QStringLiteral(" não confere."))
            << c.nome;
        EXPECT_FALSE(nota->XMLOriginal().contains(QStringLiteral("<nfeProc"))) << c.nome;
    }
}

TEST_P(ServicosAutorizacao, EnviarSemNotasOuComMaisDeCinquenta)
{
    // With no invoice loaded, Enviar fails with this message.
    EXPECT_EQ(Mensagem([&] { nfe->Enviar(1); }), QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
    // 51 empty invoices go past the limit of 50. The count is refused with the current quantity,
    // and no request reaches the simulator.
    for (int i = 0; i < 51; ++i)
        nfe->NotasFiscais().Add();
    EXPECT_EQ(Mensagem([&] { nfe->Enviar(1); }),
              QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51"));
    EXPECT_TRUE(sim->Pedidos().isEmpty());
}

// A compressed batch goes as the base64 text of its gzip, under the ZIP action and body element.
TEST_P(ServicosAutorizacao, LoteCompactado)
{
    REQUIRE_NOTA_FIXTURE();
    ASSERT_TRUE(NotaAssinada(901));
    QString envelope, acao;
    // OnTransmit captures the envelope and SOAP action and answers with a 103 and the receipt,
    // wrapped in an authorisation result.
    nfe->OnTransmit = [&](const QString& dados, const QString&, const QString& soapAction, const QString&, QString& r,
                          int& http, int&) {
        envelope = dados;
        acao = soapAction;
        r = QStringLiteral("<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                           "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">") +
            RetEnviNFe103(kRecibo) + QStringLiteral("</nfeResultMsg></soap12:Body></soap12:Envelope>");
        http = 200;
    };
    TNFeRecepcao& ws = nfe->WebServices().Enviar();
    ws.Clear();
    ws.SetLote(QStringLiteral("5"));
    // Zipado switches both the SOAP action and the body element to the compressed forms checked
    // below.
    ws.Zipado = true;
    ASSERT_TRUE(ws.Executar()) << ws.Msg().toStdString();
    EXPECT_EQ(ws.Recibo(), kRecibo);
    EXPECT_TRUE(acao.endsWith(QStringLiteral("/nfeAutorizacaoLoteZIP"))) << acao.toStdString();
    // The compressed body lies between the nfeDadosMsgZip tags, whose namespace is the service's
    // own.
    const QString corpo = TextoEntreMarcadores(envelope, QStringLiteral("<nfeDadosMsgZip xmlns=\"") + ws.Servico() +
                                                             QStringLiteral("\">"),
                                               QStringLiteral("</nfeDadosMsgZip>"));
    ASSERT_FALSE(corpo.isEmpty()) << envelope.left(300).toStdString();
    // Decoding the base64 and then decompressing gives back the enviNFe batch with idLote 5 and
    // the signed invoice.
    const QByteArray lote = DescompactarDados(QByteArray::fromBase64(corpo.toLatin1()));
    EXPECT_TRUE(lote.startsWith("<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>5</idLote>"))
        << lote.left(200).toStdString();
    EXPECT_TRUE(lote.contains("<Signature"));
}

TEST_P(ServicosAutorizacao, NotaDeOutroAmbienteNaoEhEnviada)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NovaNota(902);
    ASSERT_TRUE(nota);
    // The invoice is marked as production while the component is configured otherwise, so Enviar
    // refuses before sending and goes back to idle.
    nota->NFe().Ide.tpAmb = taProducao;
    EXPECT_EQ(Mensagem([&] { nfe->Enviar(1, false); }),
              QStringLiteral("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                             "(Configuracoes.WebServices.Ambiente)"));
    EXPECT_TRUE(sim->Pedidos().isEmpty());
    EXPECT_EQ(nfe->Status(), stIdle);
}

// The suite is instantiated only for the PFX certificate mode.
INSTANTIATE_TEST_SUITE_P(Modos, ServicosAutorizacao, ::testing::Values(ModoCertificado::PFX), NomeModo);
