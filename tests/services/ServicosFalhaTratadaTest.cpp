// A failed step of the authorisation or of the number-range voiding whose error the log hook
// handled: the call stops there and reports false, never going on with what the failed step
// should have given (a receipt query without a receipt number).

#include "ServicosNFeComum.h"

using namespace servicos_teste;

using ServicosFalhaTratada = ServicosComNotas;

// Each case scripts the simulator so that the authorisation fails at a different step, sends a
// freshly numbered invoice, and checks four things. Enviar returns false without throwing, one
// authorisation request and the expected number of receipt queries reached the simulator, the hook
// logged the expected "ERRO: " line, and the invoice stays unconfirmed. The second test does the
// same for voiding a number range through both Inutiliza and Inutilizar, with a refused status and
// an accepted one. In both tests the log hook marks every line as handled.
TEST_P(ServicosFalhaTratada, EnvioParaNoPassoQueFalhou)
{
    // NovaNota loads this fixture file, so the test is skipped rather than failed when it is
    // absent.
    REQUIRE_NOTA_FIXTURE();
    // Every logged line is kept for the checks at the end of each case, and setting tratado marks
    // the error as handled by the hook.
    nfe->OnGerarLog = [this](const QString& linha, bool& tratado) {
        log << linha;
        tratado = true;
    };
    // The accepted-batch template gets an empty receipt and then has its status pair swapped for a
    // rejection; the replace only changes anything if the template holds exactly that
    // cStat/xMotivo text.
    QString loteRecusado = RetEnviNFe103(QString());
    loteRecusado.replace(QStringLiteral("<cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo>"),
                         QStringLiteral("<cStat>225</cStat><xMotivo>Rejeição: Falha no Schema XML do lote</xMotivo>"));
    struct Caso {
        const char* nome;
        bool sincrono;
        QList<Resposta> autorizacao;
        QList<Resposta> recibo;
        // Number of receipt queries the case expects the component to send; only the receipt case
        // expects one.
        int consultasRecibo;
        QString erro;  // the reason logged with "ERRO: "
    };
    // When erro is empty, the filter below looks for "ERRO: " alone, so any logged error line
    // satisfies that case.
    const Caso casos[] = {
        {"lote recusado", false, {Resposta::Mensagem(loteRecusado)}, {}, 0,
         QStringLiteral("Rejeição: Falha no Schema XML do lote")},
        {"servidor com erro", false, {Resposta::Erro500()}, {}, 0, QString()},
        {"síncrono rejeitado", true, {AutorizacaoSincrona(539)}, {}, 0,
         QStringLiteral("Rejeição: status 539 do simulador")},
        {"recibo não localizado", false, {Resposta::Mensagem(RetEnviNFe103(kRecibo))},
         {Resposta::Mensagem(RetConsReciNFe(106, kRecibo))}, 1, QString()},
    };
    // Incremented before use, so the cases get invoice numbers 701, 702, 703 and 704.
    int numero = 700;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Scripts, recorded requests, log and invoice list are reset so that each count refers to
        // this case alone, and so that Items(0) below is the invoice just added.
        sim->LimparRoteiros();
        sim->LimparPedidos();
        log.clear();
        nfe->NotasFiscais().Clear();
        ASSERT_TRUE(NovaNota(++numero));
        for (const Resposta& r : c.autorizacao)
            sim->Roteirizar(Servico::Autorizacao, r);
        for (const Resposta& r : c.recibo)
            sim->Roteirizar(Servico::RetAutorizacao, r);

        // Starts at true, so EXPECT_FALSE passes only if Enviar really ran and returned false.
        bool resultado = true;
        EXPECT_EQ(Mensagem([&] { resultado = nfe->Enviar(numero, false, c.sincrono); }),
                  QStringLiteral("(nenhuma exceção)"));
        EXPECT_FALSE(resultado);
        EXPECT_EQ(sim->Pedidos(Servico::Autorizacao).size(), 1);
        EXPECT_EQ(sim->Pedidos(Servico::RetAutorizacao).size(), c.consultasRecibo);
        // Any receipt query must carry the number that the accepted batch handed out.
        for (const auto& p : sim->Pedidos(Servico::RetAutorizacao))
            EXPECT_EQ(p.Campo(QStringLiteral("nRec")), kRecibo);
        EXPECT_FALSE(log.filter(QStringLiteral("ERRO: ") + c.erro).isEmpty()) << log.join(u'\n').toStdString();
        EXPECT_FALSE(nfe->NotasFiscais().Items(0)->Confirmada());
    }
}

TEST_P(ServicosFalhaTratada, InutilizacaoRecusadaRetornaFalso)
{
    nfe->OnGerarLog = [this](const QString& linha, bool& tratado) {
        log << linha;
        tratado = true;
    };
    // The status 102 is the one expected to succeed; 563 is scripted as a refusal.
    for (const int cStat : {563, 102}) {
        SCOPED_TRACE(cStat);
        sim->LimparRoteiros();
        log.clear();
        sim->Roteirizar(Servico::Inutilizacao, Resposta::Gerada([cStat](const Pedido& p) { return RetInutNFe(cStat, p); }));
        const bool esperado = cStat == 102;
        // The lower-level service call and the component call must agree on the result for the
        // same scripted answer.
        EXPECT_EQ(nfe->WebServices().Inutiliza(QStringLiteral("11222333000181"), QStringLiteral("Numeracao pulada por erro"),
                                               26, 55, 1, 30, 31),
                  esperado);
        EXPECT_EQ(nfe->Inutilizar(QStringLiteral("11222333000181"), QStringLiteral("Numeracao pulada por erro"), 26, 1,
                                  30, 31),
                  esperado);
        // A refusal must be logged once by each of the two calls, which gives 2; an accepted
        // status must log none.
        EXPECT_EQ(log.filter(QStringLiteral("ERRO: Rejeição: status 563 do simulador")).size(), esperado ? 0 : 2)
            << log.join(u'\n').toStdString();
    }
}

// The suite runs only in the PFX certificate mode.
INSTANTIATE_TEST_SUITE_P(Modos, ServicosFalhaTratada, ::testing::Values(ModoCertificado::PFX), NomeModo);
