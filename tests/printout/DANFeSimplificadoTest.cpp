// Simplified DANFE: PDFs of real and stress invoices on receipt-width paper, and its rules on
// the model (instalments, billing box, recipient message precedence, taxes, address line).

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLSimplificado.h"
#include "KerboDFeUtil.h"
#include "KerboRLReport.h"
#include "KerboUtilTexto.h"
#include "TestSupport.h"
#include "VerificacaoPDF.h"
#include "tessalNFe.h"

#include "PaginasDANFe.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace verificacaopdf;

using paginasdanfe::TextoDe;
using paginasdanfe::BandaDe;

namespace {

// Same authorised invoice as the portrait tests, but without nature of operation, note type or tax
// IDs. It has `itens` products of value 10 each.
TNFe Nota(int itens = 2)
{
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe35240111222333000181550010000012341000012348");
    n.infNFe.SetVersao(4.0);
    n.Ide.nNF = 1234;
    n.Ide.serie = 1;
    n.Ide.dEmi = EncodeDateTime(2024, 1, 15, 10, 0, 0, 0);
    n.Emit.xNome = QStringLiteral("EMITENTE TESTE LTDA");
    n.Dest.xNome = QStringLiteral("DESTINATARIO TESTE");
    n.procNFe.cStat = 100;
    n.procNFe.nProt = QStringLiteral("135240000000001");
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

// Prepares the layout model with the simplified form. It is used for the rule checks and to read
// how item code cells were split.
rl::TDocumentoRL Preparar(TNFe& n, TKerboNFeDANFeRL& d) { return paginasdanfe::Preparar<TfrlDANFeRLSimplificado>(n, d); }

}  // namespace

TEST(DANFeSimplificado, RealAndStressInvoicesToPDF)
{
    // Skips when fixture files are absent, and when the PDF text and barcode tools are missing.
    REQUIRE_FIXTURES();
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    QStringList xmls;
    // Three sample invoices, plus every XML in the danfe fixture folder in name order.
    for (const char* f : {"sped-nfe/nfe_layout4.xml", "sped-nfe/nfe_layout4_com_prot.xml", "sped-nfe/nfce_com_qrcode.xml"})
        xmls << testsupport::Fixture(QString::fromLatin1(f));
    QDir dir(testsupport::Fixture(QStringLiteral("danfe")));
    for (const QString& x : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        xmls << dir.filePath(x);
    QTemporaryDir tmp;
    for (const QString& xml : xmls) {
        SCOPED_TRACE(xml.toStdString());
        TNFe nfe;
        ASSERT_TRUE(Carregar(xml, nfe));
        TKerboNFeDANFeRL d;
        // The PDF goes to the temporary folder, and its path is read back from ArquivoPDF.
        d.SetTipoDANFE(tiSimplificado);
        d.SetPathPDF(tmp.path());
        d.ImprimirDANFEPDF(&nfe);
        const QString pdf = d.ArquivoPDF();
        ASSERT_TRUE(QFileInfo(pdf).isFile());
        // Exactly one page is expected, its length following the content.
        EXPECT_EQ(Paginas(pdf), 1);
        // 90 mm wide (255 pt), as long as its content.
        const QSizeF tam = TamanhoPagina(pdf);
        EXPECT_NEAR(tam.width(), 255.1, 1.0);
        // The key is the digits of the ID, so the letter prefix drops out.
        const QString chave = ApenasDigitos(nfe.infNFe.ID);
        // Spaces are stripped from the extracted text, so spaced or wrapped key groups still
        // match.
        const QString texto = SemEspacos(Texto(pdf));
        EXPECT_TRUE(texto.contains(chave));
        // Every item code, also one that its cell breaks into several lines.
        const rl::TDocumentoRL modelo = Preparar(nfe, d);
        for (const TDetCollectionItem* it : nfe.Det) {
            const QString cod = Trim(it->Prod.cProd);
            bool achou = false;
            // A cell matches when its lines joined give the trimmed code. Once a matching cell has
            // all its lines in the PDF text, later cells are skipped.
            for (const rl::TElemento& e : modelo.Paginas.front().Elementos)
                if (!achou && e.Nome == QStringLiteral("txtCodigo") && e.Linhas.join(QString()) == cod)
                    achou = std::all_of(e.Linhas.begin(), e.Linhas.end(), [&](const QString& l) { return texto.contains(SemEspacos(l)); });
            EXPECT_TRUE(achou) << cod.toStdString();
        }
        // One comma-separated list of decoded barcodes per page; the key must be among those of
        // the single page.
        const QStringList codigos = CodigosPorPagina(pdf, tmp.path());
        ASSERT_EQ(codigos.size(), 1);
        EXPECT_TRUE(codigos[0].split(u',').contains(chave)) << codigos[0].toStdString();
        QFile::remove(pdf);
    }
}

TEST(DANFeSimplificado, InstalmentsAndBillingBox)
{
    struct Caso {
        int parcelas;
        bool visivel;
        double altura;
    };
    // 20 and 3 instalments give band heights 330 and 66, each 22 times min(parcelas, 15). With no
    // instalments there is no band.
    for (const Caso& c : {Caso{20, true, 330}, Caso{3, true, 66}, Caso{0, false, 0}}) {
        TNFe n = Nota();
        for (int i = 0; i < c.parcelas; ++i) {
            TDupCollectionItem* dp = n.Cobr.Dup.New();
            dp->nDup = QStringLiteral("%1").arg(i + 1, 3, 10, QChar(u'0'));
            // All instalments share one due date, printed as dd/MM/yyyy, with value 10,00.
            dp->dVenc = EncodeDate(2024, 2, 1);
            dp->vDup = 10;
        }
        TKerboNFeDANFeRL d;
        const rl::TPagina p = Preparar(n, d).Paginas.front();
        EXPECT_EQ(p.TemBanda(QStringLiteral("rlbFatura")), c.visivel) << c.parcelas;
        if (!c.visivel)
            continue;
        EXPECT_DOUBLE_EQ(BandaDe(p, QStringLiteral("rlbFatura")).height(), c.altura);
        // For 20 instalments the last number checked is 015, and the slot after it must not exist.
        const int n15 = std::min(c.parcelas, 15);
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllFatNum%1").arg(n15)), QStringLiteral("%1").arg(n15, 3, 10, QChar(u'0')));
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllFatData1")), QStringLiteral("01/02/2024"));
        EXPECT_EQ(TextoDe(p, QStringLiteral("rllFatValor1")), QStringLiteral("10,00"));
        EXPECT_EQ(p.Elemento(QStringLiteral("rllFatNum%1").arg(n15 + 1)), nullptr);
    }

    // Layout 4.00 without an invoice number: no box even when asked for.
    TNFe v4 = Nota();
    TKerboNFeDANFeRL d;
    d.ExibeCampoFatura = true;
    // Layout 4.00 without nFat shows no real-billing box, even with ExibeCampoFatura set.
    EXPECT_FALSE(Preparar(v4, d).Paginas.front().TemBanda(QStringLiteral("rlbFaturaReal")));
    // A number and an original value bring the box back with the Fatura caption and 20,00.
    v4.Cobr.Fat.nFat = QStringLiteral("FAT-1");
    v4.Cobr.Fat.vOrig = 20;
    const rl::TPagina pf = Preparar(v4, d).Paginas.front();
    EXPECT_EQ(TextoDe(pf, QStringLiteral("rllFatPagamento")), QStringLiteral("Fatura"));
    EXPECT_EQ(TextoDe(pf, QStringLiteral("rllFatNumero")), QStringLiteral("FAT-1"));
    EXPECT_EQ(TextoDe(pf, QStringLiteral("rllFatValor")), QStringLiteral("20,00"));
    // Layout 3.10 paid in cash without a number: the box with empty number and value cells.
    TNFe v3 = Nota();
    // Same settings on layout 3.10 with cash payment: the box shows the cash caption, an empty
    // number and value, and still the discount caption.
    v3.infNFe.SetVersao(3.10);
    v3.Ide.indPag = ipVista;
    const rl::TPagina p3 = Preparar(v3, d).Paginas.front();
    ASSERT_TRUE(p3.TemBanda(QStringLiteral("rlbFaturaReal")));
    EXPECT_EQ(TextoDe(p3, QStringLiteral("rllFatPagamento")), QStringLiteral("PAGAMENTO A VISTA"));
    EXPECT_EQ(TextoDe(p3, QStringLiteral("rllFatNumero")), QString());
    EXPECT_EQ(TextoDe(p3, QStringLiteral("rllFatValorLegenda")), QString());
    EXPECT_EQ(TextoDe(p3, QStringLiteral("rllFatDescontoLegenda")), QStringLiteral("Desconto"));
}

TEST(DANFeSimplificado, RecipientMessagePrecedence)
{
    struct Caso {
        TtessalTipoAmbiente amb;
        int cStat;
        bool cancelada;
        TtessalTipoEmissao tpEmis;
        const char* msg;
    };
    // Reading the table, contingency emission wins over homologation and a cancelled status. Next
    // come a cancelled or denied status, or the cancelled flag on cStat 100, then homologation.
    // Another status prints xMotivo. Production with 100 or 0 prints nothing, as does the flag
    // with cStat 0.
    const Caso casos[] = {
        {taProducao, 100, false, teNormal, ""},
        {taProducao, 0, false, teNormal, ""},
        {taHomologacao, 100, false, teNormal, "HOMOLOGAÇÂO - SEM VALOR FISCAL"},
        {taHomologacao, 0, false, teNormal, "HOMOLOGAÇÂO - SEM VALOR FISCAL"},
        {taHomologacao, 101, false, teNormal, "NF-e CANCELADA"},
        {taProducao, 100, true, teNormal, "NF-e CANCELADA"},
        {taProducao, 0, true, teNormal, ""},
        {taProducao, 155, false, teNormal, "NF-e CANCELADA"},
        {taProducao, 110, false, teNormal, "NF-e DENEGADA"},
        {taProducao, 539, false, teNormal, "Rejeicao: duplicidade"},
        {taHomologacao, 101, false, teFSDA, "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos"},
        {taProducao, 100, false, teContingencia, "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos"},
    };
    for (const Caso& c : casos) {
        TNFe n = Nota();
        n.Ide.tpAmb = c.amb;
        n.Ide.tpEmis = c.tpEmis;
        n.procNFe.cStat = c.cStat;
        n.procNFe.xMotivo = QStringLiteral("Rejeicao: duplicidade");
        EXPECT_EQ(TfrlDANFeRLSimplificado::MensagemDestinatario(n, c.cancelada), QString::fromUtf8(c.msg)) << c.cStat;
    }
    // On the printout the label shows only with a message.
    TNFe n = Nota();
    n.Ide.tpAmb = taHomologacao;
    TKerboNFeDANFeRL d;
    EXPECT_EQ(TextoDe(Preparar(n, d).Paginas.front(), QStringLiteral("rllMsgTeste")), QStringLiteral("HOMOLOGAÇÂO - SEM VALOR FISCAL"));
    n.Ide.tpAmb = taProducao;
    // In production with cStat 100 the message is empty and the label element is left out.
    EXPECT_EQ(Preparar(n, d).Paginas.front().Elemento(QStringLiteral("rllMsgTeste")), nullptr);
}

TEST(DANFeSimplificado, TaxesProtocolAndAddressTexts)
{
    // A zero second argument gives 0,00% rather than a division; 25 of 100 gives 25,00%.
    EXPECT_EQ(TfrlDANFeRLSimplificado::TextoTributos(Currency(12.5), Currency(0)),
              QStringLiteral("Valor aprox. dos tributos: 12,50(0,00%)(Fonte: IBPT)"));
    EXPECT_EQ(TfrlDANFeRLSimplificado::TextoTributos(Currency(25), Currency(100)),
              QStringLiteral("Valor aprox. dos tributos: 25,00(25,00%)(Fonte: IBPT)"));
    // Number "0", an empty complement and an empty district are skipped, leaving street, city and
    // state.
    EXPECT_EQ(TfrlDANFeRLSimplificado::LinhaEndereco(QStringLiteral("RUA A"), QStringLiteral("0"), QString(), QString(),
                                                     QStringLiteral("SAO PAULO"), QStringLiteral("SP")),
              QStringLiteral("RUA A, SAO PAULO/ SP"));
    EXPECT_EQ(TfrlDANFeRLSimplificado::LinhaEndereco(QStringLiteral("RUA A"), QStringLiteral("12"), QStringLiteral("SALA 3"),
                                                     QStringLiteral("CENTRO"), QStringLiteral("SAO PAULO"), QStringLiteral("SP")),
              QStringLiteral("RUA A, 12, SALA 3, CENTRO, SAO PAULO/ SP"));

    TNFe n = Nota();
    n.procNFe.dhRecbto = EncodeDateTime(2024, 1, 15, 10, 5, 7, 0);
    EXPECT_EQ(TfrlDANFeRLSimplificado::DescricaoProtocolo(n), QStringLiteral("Protocolo de Autorização"));
    // An empty second argument builds the number plus the receipt time; a non-empty one is
    // returned unchanged.
    EXPECT_EQ(TfrlDANFeRLSimplificado::TextoProtocolo(n, QString()), QStringLiteral("135240000000001 15/01/2024 10:05:07"));
    EXPECT_EQ(TfrlDANFeRLSimplificado::TextoProtocolo(n, QStringLiteral("P")), QStringLiteral("P"));
    // The caption follows the status: 151 gives the cancellation caption and 110 the denial
    // caption.
    n.procNFe.cStat = 151;
    EXPECT_EQ(TfrlDANFeRLSimplificado::DescricaoProtocolo(n), QStringLiteral("Protocolo de Homologação de Cancelamento"));
    n.procNFe.cStat = 110;
    EXPECT_EQ(TfrlDANFeRLSimplificado::DescricaoProtocolo(n), QStringLiteral("Protocolo de Denegação de Uso"));
    // FS-DA with cStat still 110 gives the authorisation caption with a colon, so the emission
    // type outranks the status.
    n.Ide.tpEmis = teFSDA;
    EXPECT_EQ(TfrlDANFeRLSimplificado::DescricaoProtocolo(n), QStringLiteral("Protocolo de Autorização:"));

    // Item lines: number, description with the item's additional text, Simples Nacional caption.
    TNFe s = Nota(1);
    // vNF of 10 for the one item, read back in the totals memo as item count, then amount.
    s.Total.ICMSTot.vNF = 10;
    s.Emit.CRT = crtSimplesNacional;
    s.Det.Items(0)->infAdProd = QStringLiteral("LOTE 7");
    TKerboNFeDANFeRL d;
    const rl::TPagina p = Preparar(s, d).Paginas.front();
    EXPECT_EQ(TextoDe(p, QStringLiteral("txtItem")), QStringLiteral("001"));
    // The item's additional text follows the description after a blank line, behind InfAd:.
    EXPECT_EQ(TextoDe(p, QStringLiteral("txtDescricao")), QStringLiteral("PRODUTO 1\n\nInfAd: LOTE 7"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllCst")), QStringLiteral("Csosn"));
    // Number and series are padded as on the portrait DANFE.
    EXPECT_EQ(TextoDe(p, QStringLiteral("rllNumeroSerie")), QStringLiteral("Número: 000.001.234 - Série: 001"));
    EXPECT_EQ(TextoDe(p, QStringLiteral("rlmValoresTotais")), QStringLiteral("1\n10,00"));
}
