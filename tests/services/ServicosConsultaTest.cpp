// Consultation of an invoice (protocol choice, update of the loaded invoice, combined document
// and extracted events), number-range voiding and the register query, through the simulator.

#include "ServicosNFeComum.h"

#include "KerboUtilTexto.h"

#include <QRegularExpression>

#include <algorithm>

using namespace servicos_teste;

namespace {

using ServicosConsulta = ServicosComNotas;

// A fixed 44-digit key is used where no invoice is loaded. Changing its last digit makes it
// invalid, as the first test shows.
const QString kChave = QStringLiteral("35260111222333000181550010000008011000008016");
// The cancellation event's protocol, which the consultation of a cancelled invoice reports as its
// protocol.
const QString kProtCancelamento = QStringLiteral("135260000000999");

// A cancellation registered for the key, as a situation answer lists it.
QString ProcEventoCancelamento(const QString& chave, const QString& id)
{
    // QString::arg fills %1 with the key in both places, %2 with the event Id and %3 with
    // kProtCancelamento.
    return QStringLiteral(
               "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"%2\"><cOrgao>35</cOrgao>"
               "<tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>%1</chNFe>"
               "<dhEvento>2026-01-20T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
               "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
               "<nProt>135260000000001</nProt><xJust>Cancelamento por erro de digitacao</xJust></detEvento>"
               "</infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb>"
               "<verAplic>SIMULADOR</verAplic><cOrgao>35</cOrgao><cStat>135</cStat>"
               "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>%1</chNFe><tpEvento>110111</tpEvento>"
               "<xEvento>Cancelamento</xEvento><nSeqEvento>1</nSeqEvento>"
               "<dhRegEvento>2026-01-20T10:00:05-03:00</dhRegEvento><nProt>%3</nProt></infEvento></retEvento>"
               "</procEventoNFe>")
        .arg(chave, id, kProtCancelamento);
}

// The situation answer of a cancelled invoice: status 101, the authorisation protocol and the
// cancellation event.
QString RetCancelada(const QString& chave, const Protocolo& prot,
                     const QString& idEvento = QString())
{
    // The base answer carries status 101 and the given authorisation protocol, and the
    // cancellation event is spliced in just before its closing tag.
    QString r = RetConsSitNFe(chave, 101, QString(), prot);
    r.replace(QStringLiteral("</retConsSitNFe>"),
              ProcEventoCancelamento(chave, idEvento.isEmpty() ? QStringLiteral("ID110111") + chave + QStringLiteral("01")
                                                               : idEvento) +
                  QStringLiteral("</retConsSitNFe>"));
    return r;
}

}  // namespace

TEST_P(ServicosConsulta, ChaveConferidaEGuardadaSoComDigitos)
{
    TNFeConsulta& ws = nfe->WebServices().Consulta();
    QString pontuada = kChave;
    // The later position is inserted first so that index 2 is still valid for the second
    // insertion. The setter keeps only digits, so the stored key equals kChave.
    pontuada.insert(22, u'.').insert(2, u' ');
    ws.SetNFeChave(pontuada);
    EXPECT_EQ(ws.NFeChave(), kChave);
    QString errada = kChave;
    // The last digit is bumped, with 9 wrapping to 0, so the key fails its check. The setter
    // throws, and the previous key stays.
    errada[43] = errada[43] == u'9' ? u'0' : QChar(errada[43].unicode() + 1);
    EXPECT_EQ(Mensagem([&] { ws.SetNFeChave(errada); }), QStringLiteral("Chave \"") + errada + QStringLiteral("\" inválida."));
    EXPECT_EQ(ws.NFeChave(), kChave);
}

TEST_P(ServicosConsulta, AutorizadaAtualizaANotaCarregada)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NotaAssinada(801);
    ASSERT_TRUE(nota);
    const QString chave = nota->NumID();
    // The answer is an authorisation whose protocol carries the invoice's own digest, so the
    // protocol is attached to the loaded invoice.
    sim->Roteirizar(Servico::ConsultaProtocolo,
                    Resposta::Mensagem(RetConsSitNFe(chave, 100, QString(),
                                                     Protocolo{chave, 100, QString(), QStringLiteral("135260000000801"),
                                                               nota->NFe().signature.DigestValue})));
    // Consultar without a key consults the loaded invoice. On 100 it updates the invoice, rebuilds
    // its XML as nfeProc and files it.
    ASSERT_TRUE(nfe->Consultar());
    TNFeConsulta& ws = nfe->WebServices().Consulta();
    EXPECT_EQ(ws.cStat, 100);
    EXPECT_EQ(ws.Protocolo, QStringLiteral("135260000000801"));
    EXPECT_EQ(nota->cStat(), 100);
    EXPECT_EQ(nota->NFe().procNFe.nProt, QStringLiteral("135260000000801"));
    EXPECT_TRUE(nota->XMLOriginal().contains(QStringLiteral("<nfeProc")));
    EXPECT_TRUE(QFileInfo::exists(nota->CalcularNomeArquivoCompleto()));
    const auto pedidos = sim->Pedidos(Servico::ConsultaProtocolo);
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("chNFe")), chave);
    EXPECT_TRUE(pedidos[0].soapActionConfere);
}

// Which protocol a cancelled invoice takes, by the answer's protocol and AtualizarXMLCancelado.
TEST_P(ServicosConsulta, EscolhaDoProtocoloDeUmaNotaCancelada)
{
    REQUIRE_NOTA_FIXTURE();
    struct Caso {
        const char* nome;
        int cStatProtocolo;
        bool atualizarCancelado;
        int cStatNota;
        QString nProtNota;  // also the protocol of its document; empty: the document is kept
    };
    // The answer is always 101 with the cancellation event. With an embedded protocol of 100 and
    // AtualizarXMLCancelado off, the invoice keeps status 100 and the authorisation number. With
    // the setting on, it takes 101 and the cancellation protocol. A protocol of 101 leaves the
    // invoice's document as loaded.
    const Caso casos[] = {
        {"autorizacao, sem atualizar", 100, false, 100, QStringLiteral("135260000000001")},
        {"autorizacao, atualizando", 100, true, 101, kProtCancelamento},
        {"protocolo nao processado", 101, false, 101, QString()},
    };
    // Each case loads a fresh invoice with the next number, so the keys differ.
    int nNF = 810;
    for (const Caso& c : casos) {
        nfe->NotasFiscais().Clear();
        NotaFiscal* nota = NotaAssinada(++nNF);
        ASSERT_TRUE(nota);
        const QString chave = nota->NumID();
        nfe->Configuracoes()->Geral()->SetAtualizarXMLCancelado(c.atualizarCancelado);
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::ConsultaProtocolo,
                        Resposta::Mensagem(RetCancelada(chave, Protocolo{chave, c.cStatProtocolo, QString(),
                                                                         QStringLiteral("135260000000001"),
                                                                         nota->NFe().signature.DigestValue})));
        ASSERT_TRUE(nfe->Consultar()) << c.nome;
        TNFeConsulta& ws = nfe->WebServices().Consulta();
        EXPECT_EQ(ws.cStat, 101) << c.nome;
        // The service reports the cancellation protocol in every case, whatever the invoice took.
        EXPECT_EQ(ws.Protocolo, kProtCancelamento) << c.nome;
        ASSERT_EQ(ws.procEventoNFe().Count(), 1) << c.nome;
        EXPECT_EQ(nota->cStat(), c.cStatNota) << c.nome;
        EXPECT_EQ(nota->NFe().procNFe.nProt, c.nProtNota) << c.nome;
        EXPECT_EQ(nota->XMLOriginal().contains(QStringLiteral("<nfeProc")), !c.nProtNota.isEmpty()) << c.nome;
        if (!c.nProtNota.isEmpty()) {
            EXPECT_TRUE(nota->XMLOriginal().contains(QStringLiteral("<nProt>") + c.nProtNota + QStringLiteral("</nProt>")))
                << c.nome;
        }
        // The combined document of the invoice and its events, filed when the invoice was updated.
        EXPECT_TRUE(ws.RetNFeDFe.contains(QStringLiteral("<NFeDFe><procNFe versao=\"4.00\">"))) << c.nome;
        // The NFeDFe file is written only when the protocol was 100, which are the cases where the
        // invoice was updated.
        const bool gravado = std::any_of(ws.ArquivosGravados().begin(), ws.ArquivosGravados().end(), [&](const QString& a) {
            return a.endsWith(chave + QStringLiteral("-NFeDFe.xml"));
        });
        EXPECT_EQ(gravado, c.cStatProtocolo == 100) << c.nome;
    }
}

// The file of the invoice and its events that the consultation writes loads again as that
// invoice, with its protocol, and verifies.
TEST_P(ServicosConsulta, ArquivoNFeDFeGravadoCarregaEVerifica)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NotaAssinada(830);
    ASSERT_TRUE(nota);
    const QString chave = nota->NumID();
    const QString digest = nota->NFe().signature.DigestValue;
    sim->Roteirizar(Servico::ConsultaProtocolo,
                    Resposta::Mensagem(RetCancelada(
                        chave, Protocolo{chave, 100, QString(), QStringLiteral("135260000000830"), digest})));
    ASSERT_TRUE(nfe->Consultar());
    const QStringList gravados = nfe->WebServices().Consulta().ArquivosGravados();
    // The NFeDFe file is picked out of the files the consultation wrote.
    const auto arquivo = std::find_if(gravados.begin(), gravados.end(), [&](const QString& a) {
        return a.endsWith(chave + QStringLiteral("-NFeDFe.xml"));
    });
    ASSERT_NE(arquivo, gravados.end());
    const QByteArray texto = LerArquivo(*arquivo);
    EXPECT_TRUE(texto.contains("<NFeDFe><procNFe versao=\"4.00\"><NFe")) << texto.left(200).toStdString();

    TNotasFiscais& notas = nfe->NotasFiscais();
    notas.Clear();
    QByteArray lidos;
    // Loading it back reads the whole file, so lidos equals texto. The result is one invoice with
    // its protocol and number, and its signature still verifies.
    ASSERT_TRUE(notas.LoadFromFile(*arquivo, false, &lidos));
    EXPECT_EQ(lidos, texto);
    ASSERT_EQ(notas.Count(), 1);
    EXPECT_EQ(notas[0]->NumID(), chave);
    EXPECT_EQ(notas[0]->cStat(), 100);
    EXPECT_EQ(notas[0]->NFe().procNFe.nProt, QStringLiteral("135260000000830"));
    EXPECT_EQ(notas[0]->NFe().Ide.nNF, 830);
    QString erros;
    EXPECT_TRUE(notas.VerificarAssinatura(erros)) << erros.toStdString();
}

// Events extracted without a loaded invoice: named by their Id only when it is type, key and
// sequence in digits.
TEST_P(ServicosConsulta, EventosExtraidosComNomeSeguro)
{
    struct Caso {
        QString id;
        QString esperado;  // empty: a time stamp
    };
    // The first Id is type, key and sequence in digits and names the file. The second holds path
    // parts and letters, so a 14-digit time stamp names the file instead.
    const Caso casos[] = {
        {QStringLiteral("ID110111") + kChave + QStringLiteral("01"), QStringLiteral("110111") + kChave + QStringLiteral("01")},
        {QStringLiteral("ID../../../../tmp/evento-forjado-000000000000000000000000000000000"), QString()},
    };
    for (const Caso& c : casos) {
        sim->LimparRoteiros();
        sim->Roteirizar(Servico::ConsultaProtocolo,
                        Resposta::Mensagem(RetCancelada(kChave, Protocolo{kChave, 100, QString(), QString(), std::nullopt},
                                                        c.id)));
        // With the key and true, the consultation writes one file: the extracted event.
        ASSERT_TRUE(nfe->Consultar(kChave, true));
        const QStringList gravados = nfe->WebServices().Consulta().ArquivosGravados();
        ASSERT_EQ(gravados.size(), 1);
        const QString nome = QFileInfo(gravados[0]).fileName();
        if (c.esperado.isEmpty())
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}-procEventoNFe\\.xml$")).match(nome).hasMatch())
                << nome.toStdString();
        else
            EXPECT_EQ(nome, c.esperado + QStringLiteral("-procEventoNFe.xml"));
        // Whatever the Id, the file stays under the Evento folder.
        EXPECT_TRUE(gravados[0].startsWith(pasta.filePath(QStringLiteral("Evento")))) << gravados[0].toStdString();
        const QByteArray doc = LerArquivo(gravados[0]);
        // The filed event is wrapped in a version 4.00 procEventoNFe with the portal namespace,
        // although the answer's event was 1.00.
        EXPECT_TRUE(doc.contains("?><procEventoNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento"))
            << doc.left(120).toStdString();
        QFile::remove(gravados[0]);
    }
}

TEST_P(ServicosConsulta, NaoEncontradaFalhaComAMensagemESemTocarNaNota)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NotaAssinada(820);
    ASSERT_TRUE(nota);
    // The XML is kept, to show that the failed consultation leaves it unchanged.
    const QString original = nota->XMLOriginal();
    sim->Roteirizar(Servico::ConsultaProtocolo,
                    Resposta::Mensagem(RetConsSitNFe(nota->NumID(), 217,
                                                     QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"))));
    // A 217 answer raises its own reason as the exception.
    EXPECT_EQ(Mensagem([&] { nfe->Consultar(); }), QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"));
    EXPECT_EQ(nota->cStat(), 0);
    EXPECT_EQ(nota->XMLOriginal(), original);

    // With a key the list is emptied first, even when the consultation fails.
    EXPECT_EQ(Mensagem([&] { nfe->Consultar(kChave); }), QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ"));
    // Consultar with a key empties the loaded list even when it fails, so a later call without a
    // key has nothing to consult.
    EXPECT_EQ(nfe->NotasFiscais().Count(), 0);
    EXPECT_EQ(Mensagem([&] { nfe->Consultar(); }),
              QStringLiteral("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!"));
}

// An answer without its dates logs them empty, never as the zero date's 30/12/1899.
TEST_P(ServicosConsulta, RespostaSemDataNaoMostraADataZero)
{
    // Every dh* element is removed, so the answers carry no dates.
    const auto semData = [](QString xml) { return xml.remove(QRegularExpression(QStringLiteral("<dh\\w+>[^<]*</dh\\w+>"))); };
    const struct {
        const char* caso;
        std::function<void()> executar;
    } casos[] = {
        {"status do serviço",
         [&] {
             sim->Roteirizar(Servico::StatusServico, Resposta::Mensagem(semData(RetConsStatServ())));
             nfe->WebServices().StatusServico().Executar();
         }},
        {"consulta sem protocolo",
         [&] {
             sim->Roteirizar(Servico::ConsultaProtocolo,
                             Resposta::Mensagem(semData(RetConsSitNFe(kChave, 217, QStringLiteral("Rejeição: não consta")))));
             Mensagem([&] { nfe->Consultar(kChave); });
         }},
    };
    // Each case clears log and makes one call. The Recebimento line must end empty and never show
    // the zero date.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        log.clear();
        c.executar();
        const QString texto = log.join(u'\n');
        EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("Recebimento: *\r\n")))) << texto.toStdString();
        EXPECT_FALSE(texto.contains(QStringLiteral("1899"))) << texto.toStdString();
    }
}

TEST_P(ServicosConsulta, CancelamentoFalhaComAMensagemOriginal)
{
    REQUIRE_NOTA_FIXTURE();
    NotaFiscal* nota = NotaAssinada(830);
    ASSERT_TRUE(nota);
    const QString chave = nota->NumID();
    // The consultation authorises the invoice, which gives the cancellation a protocol to cite.
    // The event service then fails with HTTP 500.
    sim->Roteirizar(Servico::ConsultaProtocolo,
                    Resposta::Mensagem(RetConsSitNFe(chave, 100, QString(),
                                                     Protocolo{chave, 100, QString(), QStringLiteral("135260000000830"),
                                                               nota->NFe().signature.DigestValue})));
    sim->Roteirizar(Servico::RecepcaoEvento, Resposta::Erro500());
    const QString msg = Mensagem([&] { nfe->Cancelamento(QStringLiteral("Cancelamento por erro de digitacao"), 3); });
    // The transport failure itself, not the empty reason of an answer that never came.
    EXPECT_TRUE(msg.contains(QStringLiteral("Erro HTTP: 500"))) << msg.toStdString();
    // A single event request is sent, of type 110111 and citing the authorisation protocol from
    // the consultation.
    const auto eventos = sim->Pedidos(Servico::RecepcaoEvento);
    ASSERT_EQ(eventos.size(), 1);
    EXPECT_EQ(eventos[0].Campo(QStringLiteral("nProt")), QStringLiteral("135260000000830"));
    EXPECT_EQ(eventos[0].Campo(QStringLiteral("tpEvento")), QStringLiteral("110111"));

    // With no invoices, the cancellation stops with its own message.
    nfe->NotasFiscais().Clear();
    EXPECT_EQ(Mensagem([&] { nfe->Cancelamento(QStringLiteral("Cancelamento por erro de digitacao"), 3); }),
              QStringLiteral("ERRO: Nenhuma Nota Fiscal Eletrônica Informada!"));
}

TEST_P(ServicosConsulta, Inutilizacao102E563GravamODocumento)
{
    nfe->Configuracoes()->Geral()->SetSalvar(true);
    struct Caso {
        int cStat;
        bool sucesso;
    };
    // 102 succeeds and 563 raises a rejection, yet both file the procInutNFe document and the
    // request under Docs.
    for (const Caso& c : {Caso{102, true}, Caso{563, false}}) {
        sim->LimparRoteiros();
        const int status = c.cStat;
        sim->Roteirizar(Servico::Inutilizacao,
                        Resposta::Gerada([status](const Pedido& p) { return RetInutNFe(status, p); }));
        const QString msg = Mensagem([&] {
            // The CNPJ goes formatted and the justification padded. The request below carries the
            // CNPJ in digits, and the justification comes back trimmed.
            EXPECT_TRUE(nfe->Inutilizar(QStringLiteral("11.222.333/0001-81"), QStringLiteral("  Numeracao pulada por erro  "),
                                        2026, 1, 10, 12));
        });
        TNFeInutilizacao& ws = nfe->WebServices().Inutilizacao();
        EXPECT_EQ(ws.cStat, c.cStat);
        if (c.sucesso)
            EXPECT_EQ(msg, QStringLiteral("(nenhuma exceção)"));
        else
            EXPECT_EQ(msg, QStringLiteral("Rejeição: status 563 do simulador"));
        EXPECT_EQ(ws.Justificativa(), QStringLiteral("Numeracao pulada por erro"));
        const QString digitos = ApenasDigitos(ws.ID());
        // The ID reduced to digits must be 41 long, and that digit string names both filed
        // documents.
        ASSERT_EQ(digitos.size(), 41) << ws.ID().toStdString();
        EXPECT_TRUE(ws.NomeArquivo.endsWith(digitos + QStringLiteral("-procInutNFe.xml")));
        ASSERT_TRUE(QFileInfo::exists(ws.NomeArquivo)) << ws.NomeArquivo.toStdString();
        const QByteArray doc = LerArquivo(ws.NomeArquivo);
        EXPECT_TRUE(doc.contains("<ProcInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><inutNFe"));
        EXPECT_TRUE(doc.contains("<Signature"));
        EXPECT_TRUE(doc.contains("<retInutNFe"));
        EXPECT_TRUE(ArquivosEm(pasta.filePath(QStringLiteral("Docs"))).contains(digitos + QStringLiteral("-inu.xml")));
    }
    const auto pedidos = sim->Pedidos(Servico::Inutilizacao);
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_TRUE(pedidos[0].assinaturaConfere) << pedidos[0].erroAssinatura.toStdString();
    EXPECT_EQ(pedidos[0].Campo(QStringLiteral("CNPJ")), QStringLiteral("11222333000181"));
}

// A justification too short stops the voiding even when the log hook handles the failure: the
// previous justification is never sent in its place.
TEST_P(ServicosConsulta, JustificativaDaInutilizacao)
{
    sim->Roteirizar(Servico::Inutilizacao, Resposta::Gerada([](const Pedido& p) { return RetInutNFe(102, p); }));
    const QString curta = QStringLiteral("A justificativ");  // 14
    const QString justa = QStringLiteral("A justificativa");  // 15
    // A padded 15-character justification passes once trimmed and is sent trimmed.
    ASSERT_TRUE(nfe->Inutilizar(QStringLiteral("11222333000181"), QStringLiteral(" ") + justa + QStringLiteral(" "), 26,
                                1, 20, 20));
    EXPECT_EQ(sim->Pedidos(Servico::Inutilizacao).last().Campo(QStringLiteral("xJust")), justa);

    // Whether or not OnGerarLog marks the failure as handled, a short or blank justification still
    // throws, and no further request is sent.
    for (const bool tratado : {false, true}) {
        nfe->OnGerarLog = [&](const QString& linha, bool& t) {
            log << linha;
            t = tratado;
        };
        EXPECT_EQ(Mensagem([&] { nfe->Inutilizar(QStringLiteral("11222333000181"), curta, 26, 1, 21, 21); }),
                  QStringLiteral("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no "
                                 "minimo 15 caracteres"));
        EXPECT_EQ(Mensagem([&] { nfe->Inutilizar(QStringLiteral("11222333000181"), QStringLiteral("   "), 26, 1, 21, 21); }),
                  QStringLiteral("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"));
        EXPECT_EQ(sim->Pedidos(Servico::Inutilizacao).size(), 1) << tratado;
    }
    // The refused justification is also logged with the ERRO: prefix.
    EXPECT_TRUE(log.join(u'\n').contains(QStringLiteral("ERRO: A Justificativa para Inutilização")));
}

TEST_P(ServicosConsulta, CadastroDeMTEDeSP)
{
    TNFeConsultaCadastro& ws = nfe->WebServices().ConsultaCadastro();
    // The body element is saved before the calls, to show that switching per UF leaves the
    // service's own setting unchanged.
    const QString corpoAntes = ws.BodyElement();
    sim->Roteirizar(Servico::ConsultaCadastro, Resposta::Mensagem(RetConsCad(111, QStringLiteral("MT"))));
    // For MT the request uses consultaCadastro as the body element, with ConsCad wrapped in
    // nfeDadosMsg. For SP, nfeDadosMsg is the body element itself.
    for (const QString& uf : {QStringLiteral("MT"), QStringLiteral("SP")}) {
        sim->LimparPedidos();
        ws.UF = uf;
        ws.SetCNPJ(QStringLiteral("11222333000181"));
        ASSERT_TRUE(ws.Executar()) << uf.toStdString();
        EXPECT_EQ(ws.cStat, 111);
        EXPECT_EQ(ws.RetConsCad().InfCad.Count(), 1);
        EXPECT_EQ(ws.BodyElement(), corpoAntes);
        const auto pedidos = sim->Pedidos(Servico::ConsultaCadastro);
        ASSERT_EQ(pedidos.size(), 1);
        const bool mt = uf == u"MT";
        EXPECT_EQ(pedidos[0].elementoCorpo, mt ? QStringLiteral("consultaCadastro") : QStringLiteral("nfeDadosMsg"));
        EXPECT_EQ(pedidos[0].http.body.contains("<nfeDadosMsg><ConsCad"), mt) << uf.toStdString();
        EXPECT_EQ(pedidos[0].Campo(QStringLiteral("UF")), uf);
        EXPECT_EQ(pedidos[0].Campo(QStringLiteral("CNPJ")), QStringLiteral("11222333000181"));
    }

    // Setting a CPF clears the CNPJ, and clearing CPF and IE leaves the CNPJ empty.
    ws.SetCPF(QStringLiteral("12345678909"));
    EXPECT_TRUE(ws.CNPJ().isEmpty());
    ws.SetCPF(QString());
    ws.SetIE(QString());
    EXPECT_TRUE(ws.CNPJ().isEmpty());
    sim->LimparRoteiros();
    // A 259 answer makes Executar return false without throwing, and Msg carries the rejection
    // reason.
    sim->Roteirizar(Servico::ConsultaCadastro, Resposta::Mensagem(RetConsCad(259)));
    ws.SetIE(QStringLiteral("110042490114"));
    EXPECT_FALSE(ws.Executar());
    EXPECT_EQ(ws.Msg(), QStringLiteral("Rejeição: status 259 do simulador"));
}

// The suite is instantiated only for the PFX certificate mode.
INSTANTIATE_TEST_SUITE_P(Modos, ServicosConsulta, ::testing::Values(ModoCertificado::PFX), NomeModo);
