// Portrait DANFE on the layout model: status marks, protocol captions, grids, columns,
// continuation pages and the additional-data split.

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboDFeUtil.h"
#include "KerboRLReport.h"
#include "tessalNFe.h"

#include "PaginasDANFe.h"

#include <gtest/gtest.h>

using paginasdanfe::TextoDe;
using paginasdanfe::BandaDe;

namespace {

// Access key used both in the ID built below and in the rllChave check, which compares against
// ChaveEmBlocos of this same value.
const QString Chave = QStringLiteral("35240111222333000181550010000012341000012348");

// Builds an authorised layout 4.0 outgoing invoice (cStat 100, with a protocol number) with
// `itens` products, each with quantity 1 and unit and total value 10. Each test changes only the
// fields it examines.
TNFe NotaBasica(int itens = 2)
{
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe") + Chave;
    n.infNFe.SetVersao(4.0);
    n.Ide.nNF = 1234;
    n.Ide.serie = 1;
    n.Ide.natOp = QStringLiteral("VENDA");
    n.Ide.tpNF = tnSaida;
    n.Ide.dEmi = EncodeDateTime(2024, 1, 15, 10, 0, 0, 0);
    n.Emit.xNome = QStringLiteral("EMITENTE TESTE LTDA");
    n.Emit.CNPJCPF = QStringLiteral("11222333000181");
    n.Dest.xNome = QStringLiteral("DESTINATARIO TESTE");
    n.Dest.CNPJCPF = QStringLiteral("12345678909");
    n.procNFe.cStat = 100;
    n.procNFe.nProt = QStringLiteral("135240000000001");
    // Item codes and descriptions are numbered from 1, so the first item is COD1 / PRODUTO 1.
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem* d = n.Det.New();
        d->Prod.cProd = QStringLiteral("COD%1").arg(i + 1);
        d->Prod.xProd = QStringLiteral("PRODUTO %1").arg(i + 1);
        d->Prod.qCom = 1;
        d->Prod.vUnCom = 10;
        d->Prod.vProd = 10;
    }
    return n;
}

// Runs the shared page preparation with the portrait form, so every test here works on the layout
// model rather than on a rendered file.
rl::TDocumentoRL Preparar(TNFe& n, TKerboNFeDANFeRL& d) { return paginasdanfe::Preparar<TfrlDANFeRLRetrato>(n, d); }

}  // namespace

TEST(DANFeRetrato, StatusMarksByStatus)
{
    struct Caso {
        bool cancelada;
        int cStat;
        TtessalTipoEmissao tpEmis;
        const char* status;
        const char* faixa;
        bool protocolo;
    };
    // Reading the table: the cancelled flag wins over cStat 100 and also fills the band. cStat 0
    // means not sent and no protocol, except under contingency, where both texts are empty and the
    // protocol stays. 101, 135, 151 and 155 give the cancelled text without a band. 110, 205, 301
    // and 302 give the denied text with a band. Another status such as 539 prints xMotivo and
    // hides the protocol.
    const Caso casos[] = {
        {true, 100, teNormal, "NF-e CANCELADA", "NF-e CANCELADA", true},
        {false, 0, teNormal, "NF-E NÃO ENVIADA PARA SEFAZ", "", false},
        {false, 0, teSCAN, "NF-E NÃO ENVIADA PARA SEFAZ", "", false},
        {false, 0, teContingencia, "", "", true},
        {false, 100, teNormal, "", "", true},
        {false, 101, teNormal, "NF-e CANCELADA", "", true},
        {false, 135, teNormal, "NF-e CANCELADA", "", true},
        {false, 151, teNormal, "NF-e CANCELADA", "", true},
        {false, 155, teNormal, "NF-e CANCELADA", "", true},
        {false, 110, teNormal, "NF-e DENEGADA", "NF-e DENEGADA", true},
        {false, 205, teNormal, "NF-e DENEGADA", "NF-e DENEGADA", true},
        {false, 301, teNormal, "NF-e DENEGADA", "NF-e DENEGADA", true},
        {false, 302, teNormal, "NF-e DENEGADA", "NF-e DENEGADA", true},
        {false, 539, teNormal, "Rejeicao: duplicidade", "", false},
    };
    for (const Caso& c : casos) {
        TNFe n = NotaBasica();
        n.procNFe.cStat = c.cStat;
        // xMotivo is set in every case, yet only the 539 row expects it as the status text.
        n.procNFe.xMotivo = QStringLiteral("Rejeicao: duplicidade");
        n.Ide.tpEmis = c.tpEmis;
        const auto m = TfrlDANFeRLRetrato::MarcasDeStatus(n, c.cancelada);
        EXPECT_EQ(m.Status, QString::fromUtf8(c.status)) << c.cStat;
        EXPECT_EQ(m.Faixa, QString::fromUtf8(c.faixa)) << c.cStat;
        EXPECT_EQ(m.Protocolo, c.protocolo) << c.cStat;
    }
}

TEST(DANFeRetrato, ProtocolCaptionAndValueByEmissionType)
{
    struct Caso {
        TtessalTipoEmissao tp;
        const char* nProt;
        const char* legenda;
    };
    // The caption follows the emission type. For DPEC it also follows the protocol number: empty
    // gives the EPEC registration caption, a number gives the authorisation caption. Contingency
    // and FS-DA keep the data caption even with a number.
    const Caso casos[] = {
        {teNormal, "135", "PROTOCOLO DE AUTORIZAÇÃO DE USO"},
        {teSVCAN, "135", "PROTOCOLO DE AUTORIZAÇÃO DE USO"},
        {teContingencia, "135", "DADOS DA NF-E"},
        {teFSDA, "", "DADOS DA NF-E"},
        {teDPEC, "", "NÚMERO DE REGISTRO DO EPEC"},
        {teDPEC, "135", "PROTOCOLO DE AUTORIZAÇÃO DE USO"},
    };
    for (const Caso& c : casos) {
        TNFe n = NotaBasica();
        n.Ide.tpEmis = c.tp;
        n.procNFe.nProt = QString::fromUtf8(c.nProt);
        EXPECT_EQ(TfrlDANFeRLRetrato::LegendaProtocolo(n), QString::fromUtf8(c.legenda)) << int(c.tp);
    }

    // Authorised: protocol with its date-time, portal texts, no status text.
    TKerboNFeDANFeRL d;
    TNFe n = NotaBasica();
    // Gives the protocol line its date-time part.
    n.procNFe.dhRecbto = EncodeDateTime(2024, 1, 15, 10, 5, 0, 0);
    rl::TDocumentoRL doc = Preparar(n, d);
    const rl::TPagina& p = doc.Paginas[0];
    // Protocol number and receipt time are joined by a space, with the time as dd/MM/yyyy
    // hh:mm:ss.
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllProtocolo")), QStringLiteral("135240000000001 15/01/2024 10:05:00"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllProtocolo_Legenda")), QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"));
    EXPECT_EQ(p.Elemento(QStringLiteral("rllStatus")), nullptr);
    EXPECT_FALSE(p.TemBanda(QStringLiteral("rlbCanceladaDenegada")));
    EXPECT_NE(p.Elemento(QStringLiteral("rllSefaz")), nullptr);
    // nNF 1234 is zero-padded to nine digits in groups of three, giving 000.001.234. Series 1 pads
    // to three digits.
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllNumNF1")), QStringLiteral("Nº 000.001.234"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllSERIE1")), QStringLiteral("SÉRIE 001"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllChave")), ChaveEmBlocos(Chave));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllPageNumber")), QStringLiteral("fl. 1/1"));

    // FS-DA: contingency key in groups of four, its second barcode, the notice band.
    n.Ide.tpEmis = teFSDA;
    doc = Preparar(n, d);
    const rl::TPagina& q = doc.Paginas[0];
    EXPECT_EQ(TextoDe(q, QStringLiteral("rllProtocolo_Legenda")), QStringLiteral("DADOS DA NF-E"));
    // Spaces are removed before counting, so the check covers 36 characters whatever the grouping.
    EXPECT_EQ(TextoDe(q, QStringLiteral("rllProtocolo")).remove(u' ').size(), 36);
    EXPECT_NE(q.Elemento(QStringLiteral("rliBarCodeContingencia")), nullptr);
    EXPECT_TRUE(q.TemBanda(QStringLiteral("rlbAvisoContingencia")));
    EXPECT_EQ(q.Elemento(QStringLiteral("rllConsulta")), nullptr);
    // Without start date and reason the contingency line prints empty, never a placeholder.
    EXPECT_EQ(TextoDe(q, QStringLiteral("rllDadosContingencia")), QString());
}

TEST(DANFeRetrato, CancelledPrintMarksEveryPageAndNeverSentHasNoProtocol)
{
    TKerboNFeDANFeRL d;
    // 150 items overflow the first page, so the check covers continuation pages too.
    TNFe n = NotaBasica(150);
    d.Cancelada = true;
    rl::TDocumentoRL doc = Preparar(n, d);
    ASSERT_GE(doc.Paginas.size(), 2u);
    for (const rl::TPagina& p : doc.Paginas) {
        EXPECT_TRUE(p.TemBanda(QStringLiteral("rlbCanceladaDenegada")));
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllStatus")), QStringLiteral("NF-e CANCELADA"));
    }
    // Resets the flag on the same settings object; left true, it would override the not-sent case.
    d.Cancelada = false;
    n.procNFe.cStat = 0;
    doc = Preparar(n, d);
    EXPECT_EQ(TextoDe(doc.Paginas[0], QStringLiteral("rllStatus")), QStringLiteral("NF-E NÃO ENVIADA PARA SEFAZ"));
    EXPECT_EQ(TextoDe(doc.Paginas[0], QStringLiteral("rllProtocolo")), QString());
}

TEST(DANFeRetrato, DuplicateSlotsAndGridHeight)
{
    TKerboNFeDANFeRL d;
    // Five duplicates fit the grid; 61 is one more than the 60 filled slots expected.
    for (int quantas : {5, 61}) {
        TNFe n = NotaBasica();
        for (int i = 0; i < quantas; ++i) {
            auto* dup = n.Cobr.Dup.New();
            // Duplicate numbers are zero-padded to three digits, so the 61st is 061, which the
            // check further down expects nowhere on the page.
            dup->nDup = QStringLiteral("%1").arg(i + 1, 3, 10, QChar(u'0'));
            dup->vDup = 10;
        }
        const rl::TDocumentoRL doc = Preparar(n, d);
        const rl::TPagina& p = doc.Paginas[0];
        int preenchidos = 0;
        // Counts filled slots by their element ending in _0, so 5 duplicates give 5 and 61 give
        // 60.
        for (const rl::TElemento& e : p.Elementos)
            if (e.Nome.startsWith(QStringLiteral("rlbFatura_Slot")) && e.Nome.endsWith(QStringLiteral("_0")))
                ++preenchidos;
        EXPECT_EQ(preenchidos, std::min(quantas, 60));
        // Five duplicates expect a frame of 40; 61 expect 27 + 13 * 14 = 209.
        EXPECT_EQ(p.Elemento(QStringLiteral("rlbFatura_Moldura"))->Geo.height(), quantas == 5 ? 40 : 27 + 13 * 14);
        if (quantas == 61) {
            EXPECT_FALSE(p.Texto().contains(QStringLiteral("061")));
        }
    }
}

TEST(DANFeRetrato, ColumnWidthChoices)
{
    // The second argument equals the default LarguraCodProd of 54 checked at the end of this file.
    const auto com = TfrlDANFeRLRetrato::ColunasItens(752, 54, true);
    EXPECT_EQ(com.LQuantidade, 45);
    EXPECT_EQ(com.LUnitario, 50);
    EXPECT_EQ(com.LTotal, 52);
    const auto sem = TfrlDANFeRLRetrato::ColunasItens(752, 54, false);
    // With the third argument false, the test expects the same quantity value and a Desconto value
    // equal to BaseICMS of the other layout. It also expects quantity and unit widths equal and
    // above 48.
    EXPECT_EQ(sem.Quantidade, com.Quantidade);
    EXPECT_EQ(sem.Desconto, com.BaseICMS);
    EXPECT_NEAR(sem.LQuantidade, sem.LUnitario, 0.01);
    EXPECT_GT(sem.LQuantidade, 48);

    TKerboNFeDANFeRL d;
    TNFe n = NotaBasica();
    rl::TDocumentoRL doc = Preparar(n, d);
    const rl::TPagina& p = doc.Paginas[0];
    // At the default code width the headers use the short captions broken over lines.
    EXPECT_EQ(TextoDe(p, QStringLiteral("rlsLinhaCodigo")), QStringLiteral("CÓDIGO DO PROD. /\nSERV."));
    EXPECT_EQ(TextoDe(p, QStringLiteral("lblQuantidade")), QStringLiteral("QUANT."));
    EXPECT_EQ(TextoDe(p, QStringLiteral("lblValorUnitario")), QStringLiteral("VALOR\nUNITÁRIO"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("lblCST")), QStringLiteral("CST"));
    // A code width of 120 switches to the full captions. idaiNunca drops the discount column, and
    // a Simples Nacional CRT relabels CST as CSOSN.
    d.LarguraCodProd = 120;
    d.ImprimeDescAcrescItem = idaiNunca;
    n.Emit.CRT = crtSimplesNacional;
    doc = Preparar(n, d);
    const rl::TPagina& q = doc.Paginas[0];
    EXPECT_EQ(TextoDe(q, QStringLiteral("rlsLinhaCodigo")), QStringLiteral("CÓDIGO DO PRODUTO / SERVIÇO"));
    EXPECT_EQ(TextoDe(q, QStringLiteral("lblQuantidade")), QStringLiteral("QUANTIDADE"));
    EXPECT_EQ(q.Elemento(QStringLiteral("lblDesconto")), nullptr);
    EXPECT_EQ(TextoDe(q, QStringLiteral("lblCST")), QStringLiteral("CSOSN"));

    // Discount as percentage: gross totals, caption PERC.(%).
    d.ImprimeDescAcrescItem = idaiSempre;
    d.ImprimeDescPorPercentual = true;
    // Discount on the first item, so the percentage mode has a value to show.
    n.Det.Items(0)->Prod.vDesc = 2;
    doc = Preparar(n, d);
    // Preparation leaves ImprimeTotalLiquido false in percentage mode, so item totals stay gross.
    EXPECT_FALSE(d.ImprimeTotalLiquido);
    EXPECT_EQ(TextoDe(doc.Paginas[0], QStringLiteral("lblDesconto")), QStringLiteral("PERC.(%)\nDESCONTO"));
}

TEST(DANFeRetrato, ContinuationPagesAndAdditionalData)
{
    TKerboNFeDANFeRL d;
    // 120 items and 300 repeated phrases overflow both the item grid and the additional-data box,
    // giving at least three pages.
    TNFe n = NotaBasica(120);
    QString longo;
    for (int i = 0; i < 300; ++i)
        longo += QStringLiteral("informacao complementar numero %1; ").arg(i);
    n.InfAdic.infCpl = longo;
    const rl::TDocumentoRL doc = Preparar(n, d);
    ASSERT_GE(doc.Paginas.size(), 3u);
    const rl::TPagina& p1 = doc.Paginas[0];
    EXPECT_TRUE(p1.TemBanda(QStringLiteral("rlbReciboHeader")));
    EXPECT_TRUE(p1.TemBanda(QStringLiteral("rlbDadosAdicionais")));
    EXPECT_EQ(TextoDe(p1, QStringLiteral("rlbCabecalhoItens_Titulo")), QStringLiteral("DADOS DO PRODUTO / SERVIÇOS"));
    // Continuation pages keep the issuer band and barcode but drop the receipt, recipient, tax,
    // transport, ISSQN and additional-data bands. Each page is numbered against the total page
    // count.
    for (size_t i = 1; i < doc.Paginas.size(); ++i) {
        const rl::TPagina& p = doc.Paginas[i];
        EXPECT_TRUE(p.TemBanda(QStringLiteral("rlbEmitente")));
        EXPECT_NE(p.Elemento(QStringLiteral("rliBarCode")), nullptr);
        for (const char* ausente : {"rlbReciboHeader", "rlbDestinatario", "rlbImposto", "rlbTransp", "rlbISSQN", "rlbDadosAdicionais"})
            EXPECT_FALSE(p.TemBanda(QString::fromLatin1(ausente))) << ausente << " page " << i + 1;
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllPageNumber")),
                  QStringLiteral("fl. %1/%2").arg(i + 1).arg(doc.Paginas.size()));
    }
    EXPECT_EQ(TextoDe(doc.Paginas[1], QStringLiteral("rlbCabecalhoItens_Titulo")),
              QStringLiteral("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"));
    EXPECT_FALSE(p1.TemBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares")));
    // The text prints whole: the fixed box plus the continuation, in order.
    QString impresso = TextoDe(p1, QStringLiteral("rlmDadosAdicionais"));
    // Gathers every continuation memo on every page after the first-page box, joined by spaces.
    for (const rl::TPagina& p : doc.Paginas)
        for (const rl::TElemento& e : p.Elementos)
            if (e.Nome == QStringLiteral("rlmContinuacaoDadosAdicionais"))
                impresso += u' ' + e.TextoCompleto();
    // Each ';' becomes a space and both sides are whitespace-simplified. The comparison tolerates
    // line breaks and holds only if no text is lost or reordered.
    QString esperado = longo;
    esperado.replace(u';', u' ');
    EXPECT_EQ(impresso.simplified(), esperado.simplified());
    // No near-blank page: every page carries items or continuation text.
    for (const rl::TPagina& p : doc.Paginas)
        EXPECT_TRUE(p.TemBanda(QStringLiteral("rlbItens")) || p.TemBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares")));
}

TEST(DANFeRetrato, ContinuationOfAOnePageInvoiceGoesToAPageOfItsOwn)
{
    TKerboNFeDANFeRL d;
    // With one item the items fit page 1, so the continuation alone makes page 2.
    TNFe n = NotaBasica(1);
    n.InfAdic.infCpl = QString(QStringLiteral("texto longo ")).repeated(300);
    rl::TDocumentoRL doc = Preparar(n, d);
    ASSERT_EQ(doc.Paginas.size(), 2u);
    EXPECT_TRUE(doc.Paginas[1].TemBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares")));
    // With this flag the continuation starts on page 1 itself.
    d.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = true;
    doc = Preparar(n, d);
    EXPECT_TRUE(doc.Paginas[0].TemBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares")));
    // Automatic expansion with 200 repetitions grows the fixed box beyond 120 instead of adding a
    // continuation band. The first-page flag set above stays on.
    d.ExpandirDadosAdicionaisAuto = true;
    n.InfAdic.infCpl = QString(QStringLiteral("texto longo ")).repeated(200);
    doc = Preparar(n, d);
    EXPECT_FALSE(doc.Paginas[0].TemBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares")));
    EXPECT_GT(doc.Paginas[0].Elemento(QStringLiteral("rlmDadosAdicionais"))->Geo.height(), 120);
}

TEST(DANFeRetrato, VolumesGrowTheTransportBoxAndHomologationShows)
{
    TKerboNFeDANFeRL d;
    TNFe n = NotaBasica();
    n.Ide.tpAmb = taHomologacao;
    // Three volumes with qVol 1 to 3, each with gross weight 1.5.
    for (int i = 0; i < 3; ++i) {
        auto* v = n.Transp.Vol.New();
        v->qVol = i + 1;
        v->pesoB = 1.5;
    }
    const rl::TDocumentoRL doc = Preparar(n, d);
    const rl::TPagina& p = doc.Paginas[0];
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllTransQTDE")), QStringLiteral("1"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllTransQTDE2")), QStringLiteral("3"));
    // Weights print with a decimal comma and three places.
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllTransPesoBruto1")), QStringLiteral("1,500"));
    // Three volumes add 20 to the common line height, 30 by default, so the frame is 50.
    EXPECT_EQ(p.Elemento(QStringLiteral("rllTransQTDE_Moldura"))->Geo.height(), d.AltLinhaComun + 20);
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllHomologacao")), QStringLiteral("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"));
}

TEST(DANFeRetrato, PaymentsInTheirBoxOrInTheAdditionalData)
{
    TKerboNFeDANFeRL d;
    TNFe n = NotaBasica();
    // Four cash payments of 5 each.
    for (int i = 0; i < 4; ++i) {
        auto* p = n.pag.New();
        p->tPag = fpDinheiro;
        p->vPag = 5;
    }
    d.ExibeCampoDePagamento = eipQuadro;
    rl::TDocumentoRL doc = Preparar(n, d);
    EXPECT_TRUE(doc.Paginas[0].TemBanda(QStringLiteral("rlbPagamentoReal")));
    // Four payments fit a frame 27 high.
    EXPECT_EQ(doc.Paginas[0].Elemento(QStringLiteral("rlbPagamentoReal_Moldura"))->Geo.height(), 27);
    d.ExibeCampoDePagamento = eipAdicionais;
    doc = Preparar(n, d);
    EXPECT_FALSE(doc.Paginas[0].TemBanda(QStringLiteral("rlbPagamentoReal")));
    // With eipAdicionais the payments appear in the additional data under the Pagamento(s):
    // heading.
    EXPECT_TRUE(TextoDe(doc.Paginas[0], QStringLiteral("rlmDadosAdicionais")).contains(QStringLiteral("Pagamento(s):")));
}

TEST(DANFeRetrato, ExibeEANFollowsTipoDANFE)
{
    TKerboNFeDANFeRL d;
    // Under the default type the request does not take effect, and ExibeEAN reads false.
    d.SetExibeEAN(true);
    EXPECT_FALSE(d.ExibeEAN());
    d.SetTipoDANFE(tiPaisagem);
    d.SetExibeEAN(true);
    EXPECT_TRUE(d.ExibeEAN());
    // Switching back to portrait hides it again, so EAN shows only on landscape here.
    d.SetTipoDANFE(tiRetrato);
    EXPECT_FALSE(d.ExibeEAN());
    EXPECT_EQ(d.Fonte().Nome, nfTimesNewRoman);
    EXPECT_EQ(d.Fonte().Name(), QStringLiteral("Fonte"));
    // The width and transport-box checks above rely on these defaults.
    EXPECT_EQ(d.LarguraCodProd, 54);
    EXPECT_EQ(d.AltLinhaComun, 30);
}
