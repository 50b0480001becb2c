// Landscape DANFE: PDFs of real and stress invoices, and the layout rules checked on the model
// (stub side, grids, number formats, columns, page-2 widening, PDF width reduction).

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLPaisagem.h"
#include "KerboDFeUtil.h"
#include "KerboRLReport.h"
#include "KerboUtilNumero.h"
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

// Checks the landscape DANFE as PDFs of the fixture invoices and, mostly, through the layout model
// that TfrlDANFeRLPaisagem::Preparar returns, where elements and bands are looked up by name. Nota
// builds a small synthetic invoice whose ID is "NFe" followed by Chave, with a chosen number of
// equally priced items. Preparar runs the landscape form on that invoice with a given DANFE
// component and PDF width reduction, so each test only sets the option it is about. The model
// tests cover grid sizing for instalments and payments, the stub's side and the widening on page
// 2, item columns, fonts and the net-total switch. The last test measures printed word heights in
// the PDF against the model's font sizes.
const QString Chave = QStringLiteral("35240111222333000181550010000001231000012348");

// Every item costs 10 and carries an ICMS ST base of 12.5 and value of 2.25, which the column test
// expects as "12,50" and "2,25". cEAN ends in i % 10, so the first item gets 7890000000000.
TNFe Nota(int itens = 2)
{
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe") + Chave;
    n.infNFe.SetVersao(4.0);
    n.Ide.nNF = 123;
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
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem* d = n.Det.New();
        d->Prod.cProd = QStringLiteral("COD%1").arg(i + 1);
        d->Prod.cEAN = QStringLiteral("789000000000%1").arg(i % 10);
        d->Prod.xProd = QStringLiteral("PRODUTO %1").arg(i + 1);
        d->Prod.qCom = 1;
        d->Prod.vUnCom = 10;
        d->Prod.vProd = 10;
        d->Imposto.ICMS.vBCST = 12.5;
        d->Imposto.ICMS.vICMSST = 2.25;
    }
    return n;
}

// auxPDF becomes fpAuxDiferencaPDF. PdfNarrowsLeftAlignedValues shows that 10 narrows left-aligned
// values by 10, while the default 0 keeps the widths used for printing.
rl::TDocumentoRL Preparar(TNFe& n, TKerboNFeDANFeRL& d, int auxPDF = 0)
{
    TfrlDANFeRLPaisagem f;
    f.fpNFe = &n;
    f.fpDANFe = &d;
    f.fpAuxDiferencaPDF = auxPDF;
    return f.Preparar();
}

// Runs the portrait test's content, page and barcode checks, without its margin checks, and adds a
// check that the sheet is wider than it is tall.
void VerificarPDF(const QString& xml)
{
    SCOPED_TRACE(xml.toStdString());
    TNFe nfe;
    ASSERT_TRUE(Carregar(xml, nfe));
    QTemporaryDir tmp;
    TKerboNFeDANFeRL danfe;
    danfe.SetTipoDANFE(tiPaisagem);
    danfe.SetPathPDF(tmp.path());
    danfe.ImprimirDANFEPDF(&nfe);
    const QString pdf = danfe.ArquivoPDF();
    ASSERT_TRUE(QFileInfo(pdf).isFile());
    const QString chave = ApenasDigitos(nfe.infNFe.ID);
    const QSizeF pagina = TamanhoPagina(pdf);
    EXPECT_GT(pagina.width(), pagina.height()) << "landscape sheet";

    const QString texto = SemEspacos(Texto(pdf));
    EXPECT_TRUE(texto.contains(chave)) << "key";
    const rl::TDocumentoRL modelo = Preparar(nfe, danfe);
    for (const TDetCollectionItem* it : nfe.Det) {
        const QString cod = Trim(it->Prod.cProd);
        bool noModelo = false;
        for (const rl::TPagina& p : modelo.Paginas)
            for (const rl::TElemento& e : p.Elementos)
                noModelo = noModelo || (e.Nome == QStringLiteral("txtCodigo") && e.Linhas.join(QString()) == cod);
        EXPECT_TRUE(noModelo) << cod.toStdString();
        EXPECT_TRUE(texto.contains(SemEspacos(cod))) << cod.toStdString();
    }
    const int paginas = Paginas(pdf);
    EXPECT_EQ(paginas, int(modelo.Paginas.size()));
    const QStringList codigos = CodigosPorPagina(pdf, tmp.path());
    ASSERT_EQ(codigos.size(), paginas);
    for (int i = 0; i < paginas; ++i)
        EXPECT_TRUE(codigos[i].split(u',').contains(chave)) << "page " << i + 1 << ": " << codigos[i].toStdString();
}

}  // namespace

TEST(DANFePaisagem, RealAndStressInvoicesToPDF)
{
    REQUIRE_FIXTURES();
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    QStringList xmls;
    // The sample invoices and every stress fixture go through the same checks.
    for (const char* f : {"sped-nfe/nfe_layout4.xml", "sped-nfe/nfe_layout4_com_prot.xml", "sped-nfe/nfce_com_qrcode.xml"})
        xmls << testsupport::Fixture(QString::fromLatin1(f));
    QDir dir(testsupport::Fixture(QStringLiteral("danfe")));
    for (const QString& x : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        xmls << dir.filePath(x);
    for (const QString& x : xmls)
        VerificarPDF(x);
}

TEST(DANFePaisagem, InstalmentAndPaymentGrids)
{
    // dup instalments or pag payments are added to the invoice. banda is the band that must hold
    // them, linhas and moldura are the row count and frame height Grade gives for that total, and
    // titulo is the band title, shortened when a single row leaves little height.
    struct Caso {
        int dup, pag;
        const char* banda;
        int linhas;
        double moldura;
        const char* titulo;
    };
    // Frame height grows by 12 per row: 27 for one row, 39 for two, 51 for three. Four or five
    // entries fit one row, six or seven need two, and 20 instalments stay at three rows because
    // only 15 slots exist.
    const Caso casos[] = {
        {20, 0, "rlbFatura", 3, 51, "DUPLICATA"},
        {4, 0, "rlbFatura", 1, 27, "DUPL"},
        {6, 0, "rlbFatura", 2, 39, "DUPLICATA"},
        {0, 7, "rlbPagamentoReal", 2, 39, "PAGAMENTO"},
        {0, 5, "rlbPagamentoReal", 1, 27, "PAGT"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.banda + std::to_string(c.dup + c.pag));
        TNFe n = Nota();
        for (int i = 0; i < c.dup; ++i) {
            TDupCollectionItem* dp = n.Cobr.Dup.New();
            // Instalment numbers are zero-padded to three digits, e.g. "001".
            dp->nDup = QStringLiteral("%1").arg(i + 1, 3, 10, QChar(u'0'));
            dp->dVenc = EncodeDate(2024, 2, 1);
            dp->vDup = 10;
        }
        for (int i = 0; i < c.pag; ++i) {
            TpagCollectionItem* p = n.pag.New();
            p->tPag = fpDinheiro;
            p->vPag = 5;
        }
        TKerboNFeDANFeRL d;
        d.SetTipoDANFE(tiPaisagem);
        // With this payment display, payments are laid out in the rlbPagamentoReal band checked
        // here.
        d.ExibeCampoDePagamento = eipQuadro;
        const rl::TDocumentoRL doc = Preparar(n, d);
        const rl::TPagina& p1 = doc.Paginas.front();
        const QString banda = QString::fromLatin1(c.banda);
        const TfrlDANFeRLPaisagem::TGrade g = TfrlDANFeRLPaisagem::Grade(c.dup + c.pag);
        EXPECT_EQ(g.Linhas, c.linhas);
        EXPECT_DOUBLE_EQ(g.Moldura, c.moldura);
        // The band is one unit taller than its frame, e.g. 28 for a frame of 27.
        EXPECT_DOUBLE_EQ(BandaDe(p1, banda).height(), c.moldura + 1);
        EXPECT_EQ(TextoDe(p1, banda + QStringLiteral("_Titulo")), QString::fromUtf8(c.titulo));
        if (c.dup > 0) {
            // Slots stop at 15, so with 20 instalments the last slot is rllFatNum15 holding "015",
            // and rllFatNum16 must not exist.
            const int n15 = std::min(c.dup, 15);
            EXPECT_EQ(TextoDe(p1, QStringLiteral("rllFatNum%1").arg(n15)), QStringLiteral("%1").arg(n15, 3, 10, QChar(u'0')));
            EXPECT_EQ(TextoDe(p1, QStringLiteral("rllFatData1")), QStringLiteral("01/02/2024"));
            EXPECT_EQ(p1.Elemento(QStringLiteral("rllFatNum16")), nullptr);
            // Slot 6 opens the second row, five slots to a row.
            if (c.dup >= 6) {
                EXPECT_GT(p1.Elemento(QStringLiteral("rllFatNum6"))->Geo.top(), p1.Elemento(QStringLiteral("rllFatNum5"))->Geo.top());
            }
        } else {
            // Payment slots count from 0, so the last of five payments is RLPagValor4, showing 5
            // as "5,00".
            EXPECT_EQ(TextoDe(p1, QStringLiteral("RLPagValor%1").arg(c.pag - 1)), QStringLiteral("5,00"));
        }
    }
}

TEST(DANFePaisagem, NumberSeriesStubSideAndLaterPages)
{
    // 120 items are enough to push the layout onto at least two pages.
    TNFe n = Nota(120);
    for (auto pos : {prCabecalho, prRodape}) {
        TKerboNFeDANFeRL d;
        d.SetTipoDANFE(tiPaisagem);
        d.PosCanhoto = pos;
        const rl::TDocumentoRL doc = Preparar(n, d);
        ASSERT_GE(doc.Paginas.size(), 2u);
        EXPECT_TRUE(doc.Paisagem);
        const rl::TPagina& p1 = doc.Paginas[0];
        const rl::TPagina& p2 = doc.Paginas[1];
        // Both rllNumNF0 and rllNumNF1 carry number 123 through the nine-digit mask.
        EXPECT_EQ(TextoDe(p1, QStringLiteral("rllNumNF1")), QStringLiteral("Nº 000.000.123"));
        EXPECT_EQ(TextoDe(p1, QStringLiteral("rllSERIE1")), QStringLiteral("SÉRIE 1"));
        EXPECT_EQ(TextoDe(p1, QStringLiteral("rllNumNF0")), QStringLiteral("Nº 000.000.123"));
        EXPECT_EQ(TextoDe(p1, QStringLiteral("rllPageNumber")), QStringLiteral("FL. 1/%1").arg(doc.Paginas.size()));
        const rl::TElemento* canhoto = p1.Elemento(QStringLiteral("rlsCanhoto"));
        ASSERT_NE(canhoto, nullptr);
        const QRectF chave1 = p1.Elemento(QStringLiteral("rliChave"))->Geo;
        const QRectF emit1 = p1.Elemento(QStringLiteral("rliEmitente"))->Geo;
        // prRodape puts the stub right of the key box, and prCabecalho puts it left of the issuer
        // box.
        if (pos == prRodape)
            EXPECT_GE(canhoto->Geo.left(), chave1.right()) << "stub at the right edge";
        else
            EXPECT_LE(canhoto->Geo.right(), emit1.left()) << "stub at the left edge";
        EXPECT_EQ(p1.Elemento(QStringLiteral("rllRecebemosDe"))->Angulo, 90);
        // Page 2: no stub, the boxes and the item header take the whole width.
        EXPECT_EQ(p2.Elemento(QStringLiteral("rlsCanhoto")), nullptr);
        EXPECT_FALSE(p2.TemBanda(QStringLiteral("rlbDestinatario")));
        const QRectF chave2 = p2.Elemento(QStringLiteral("rliChave"))->Geo;
        const QRectF cab1 = p1.Elemento(QStringLiteral("rliCabecalhoItens"))->Geo;
        const QRectF cab2 = p2.Elemento(QStringLiteral("rliCabecalhoItens"))->Geo;
        // Page 2 gains exactly the stub's width plus the divider's width, since neither is drawn
        // there.
        const double w = TfrlDANFeRLPaisagem::LarguraCanhoto + TfrlDANFeRLPaisagem::LarguraDivisao;
        EXPECT_NEAR(cab2.width() - cab1.width(), w, 0.01);
        EXPECT_GT(chave2.width(), chave1.width());
        EXPECT_EQ(TextoDe(p2, QStringLiteral("rlbCabecalhoItens_Titulo")), QStringLiteral("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"));
        EXPECT_FALSE(p2.TemBanda(QStringLiteral("rlbDadosAdicionais")));
    }
}

TEST(DANFePaisagem, ItemColumnsEANAndICMSST)
{
    TNFe n = Nota(1);
    for (bool ean : {false, true}) {
        TKerboNFeDANFeRL d;
        d.SetTipoDANFE(tiPaisagem);
        d.SetExibeEAN(ean);
        const rl::TDocumentoRL doc = Preparar(n, d);
        const rl::TPagina& p = doc.Paginas.front();
        EXPECT_EQ(TextoDe(p, QStringLiteral("txtCodigo")), QStringLiteral("COD1"));
        EXPECT_EQ(TextoDe(p, QStringLiteral("txtValorICMSST")), QStringLiteral("2,25"));
        EXPECT_EQ(TextoDe(p, QStringLiteral("txtBaseICMSST")), QStringLiteral("12,50"));
        EXPECT_EQ(TextoDe(p, QStringLiteral("lblValorICMSST")), QStringLiteral("VALOR\nICMS S.T."));
        const rl::TElemento* desc = p.Elemento(QStringLiteral("rlmDescricao"));
        const rl::TElemento* cod = p.Elemento(QStringLiteral("txtCodigo"));
        if (ean) {
            EXPECT_EQ(TextoDe(p, QStringLiteral("txtEAN")), QStringLiteral("7890000000000"));
            // With EAN shown, the description starts right of the EAN cell. When it is hidden,
            // neither the EAN value nor its label exists, and the description moves to within 10
            // of the code cell.
            EXPECT_GT(desc->Geo.left(), p.Elemento(QStringLiteral("txtEAN"))->Geo.right());
        } else {
            EXPECT_EQ(p.Elemento(QStringLiteral("txtEAN")), nullptr);
            EXPECT_EQ(p.Elemento(QStringLiteral("lblEAN")), nullptr);
            EXPECT_LT(desc->Geo.left() - cod->Geo.right(), 10);
        }
    }
    // The discount column shown: quantity 51 wide at 128, unit value 62 at 182, total 43 at 247.
    const auto c = TfrlDANFeRLPaisagem::ColunasDireita(true);
    EXPECT_DOUBLE_EQ(c.Quantidade + 2, 128);
    EXPECT_DOUBLE_EQ(c.LQuantidade, 52);
    EXPECT_DOUBLE_EQ(c.Unitario + 2, 182);
    EXPECT_DOUBLE_EQ(c.LUnitario, 62);
    EXPECT_DOUBLE_EQ(c.Total + 3, 247);
    EXPECT_DOUBLE_EQ(c.LTotal, 45);
    // Hidden: the three share the span up to the discount cell's right edge.
    const auto s = TfrlDANFeRLPaisagem::ColunasDireita(false);
    // Without the discount column, the discount position takes the ICMS base's position, and the
    // total column grows wider than its 45.
    EXPECT_DOUBLE_EQ(s.Desconto, c.BaseICMS);
    EXPECT_GT(s.LTotal, c.LTotal);
}

TEST(DANFePaisagem, PdfNarrowsLeftAlignedValues)
{
    TNFe n = Nota(1);
    TKerboNFeDANFeRL d;
    d.SetTipoDANFE(tiPaisagem);
    const rl::TDocumentoRL impressao = Preparar(n, d, 0);
    // The same invoice and component are prepared with a reduction of 0 and of 10, and each
    // left-aligned value must lose exactly 10 of width.
    const rl::TDocumentoRL pdf = Preparar(n, d, 10);
    for (const char* nome : {"rllDestNome", "rllNatOperacao", "rllDestEndereco"}) {
        const QString s = QString::fromLatin1(nome);
        EXPECT_DOUBLE_EQ(impressao.Paginas[0].Elemento(s)->Geo.width() - pdf.Paginas[0].Elemento(s)->Geo.width(), 10) << nome;
    }
    // Right-aligned amounts keep their width.
    EXPECT_DOUBLE_EQ(impressao.Paginas[0].Elemento(QStringLiteral("rllValorTotal"))->Geo.width(),
                     pdf.Paginas[0].Elemento(QStringLiteral("rllValorTotal"))->Geo.width());
}

TEST(DANFePaisagem, FontSettingsAndPercentDiscount)
{
    TNFe n = Nota(1);
    n.Emit.EnderEmit.xLgr = QStringLiteral("RUA A");
    n.Emit.EnderEmit.nro = QStringLiteral("0");
    n.Emit.EnderEmit.xBairro = QStringLiteral("CENTRO");
    // CEP 1311000 must print padded to eight digits as "01311-000".
    n.Emit.EnderEmit.CEP = 1311000;
    n.Emit.EnderEmit.xMun = QStringLiteral("SAO PAULO");
    n.Emit.EnderEmit.UF = QStringLiteral("SP");
    struct Caso {
        TNomeFonte nome;
        const char* familia;
        bool negrito;
    };
    // Only Courier New is tried in bold, so the test sees the bold flag reach the values as well
    // as its absence.
    for (const Caso& c : {Caso{nfCourierNew, "Courier New", true}, Caso{nfArial, "Arial", false}, Caso{nfTimesNewRoman, "Times New Roman", false}}) {
        TKerboNFeDANFeRL d;
        d.SetTipoDANFE(tiPaisagem);
        d.Fonte().Nome = c.nome;
        d.Fonte().Negrito = c.negrito;
        d.Fonte().TamanhoFonteDemaisCampos = 9;
        d.Fonte().TamanhoFonteRazaoSocial = 12;
        d.Fonte().TamanhoFonteInformacoesComplementares = 6;
        const rl::TPagina p = Preparar(n, d).Paginas.front();
        const rl::TElemento* v = p.Elemento(QStringLiteral("rllDestNome"));
        EXPECT_EQ(v->Fonte.Familia, QString::fromLatin1(c.familia));
        // rllDestNome gets 10, one more than TamanhoFonteDemaisCampos 9.
        EXPECT_DOUBLE_EQ(v->Fonte.Tamanho, 10);
        EXPECT_EQ(v->Fonte.Negrito, c.negrito);
        // The company-name size goes to rlmEmitente unchanged. With these settings the address
        // gets 7 rather than 9, and the complementary information gets its own 6.
        EXPECT_DOUBLE_EQ(p.Elemento(QStringLiteral("rlmEmitente"))->Fonte.Tamanho, 12);
        EXPECT_DOUBLE_EQ(p.Elemento(QStringLiteral("rlmEndereco"))->Fonte.Tamanho, 7);
        EXPECT_DOUBLE_EQ(p.Elemento(QStringLiteral("rlmDadosAdicionais"))->Fonte.Tamanho, 6);
        // The item values keep the layout's Arial.
        EXPECT_EQ(p.Elemento(QStringLiteral("txtCodigo"))->Fonte.Familia, QStringLiteral("Arial"));
        // The issuer's address joins district and postal code with " CEP:", without number "0".
        EXPECT_TRUE(TextoDe(p, QStringLiteral("rlmEndereco")).startsWith(QStringLiteral("RUA A  - CENTRO CEP:01311-000 - SAO PAULO - SP")))
            << TextoDe(p, QStringLiteral("rlmEndereco")).toStdString();
    }

    // The percent discount turns the net total off for this and every later printout.
    TKerboNFeDANFeRL d;
    d.SetTipoDANFE(tiPaisagem);
    d.ImprimeDescPorPercentual = true;
    d.ImprimeTotalLiquido = true;
    n.Total.ICMSTot.vDesc = 1;
    const rl::TPagina p = Preparar(n, d).Paginas.front();
    // Preparar writes back into the component itself, so ImprimeTotalLiquido stays off for every
    // later printout made with d.
    EXPECT_FALSE(d.ImprimeTotalLiquido);
    EXPECT_EQ(TextoDe(p, QStringLiteral("lblDesconto")), QStringLiteral("PERC.(%)\nDESCONTO"));
}

TEST(DANFePaisagem, InstalmentBandFollowsTheValueSize)
{
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    // "VENDA" (the operation) is a single value at TamanhoFonteDemaisCampos + 1; the
    // instalment values print at that size whatever it is, and no caption of the band is larger.
    for (int tamanho : {4, 6, 8, 10}) {
        SCOPED_TRACE(tamanho);
        TNFe n = Nota(1);
        // Six instalments, D1 to D6, fill more than one row of the grid.
        for (int i = 0; i < 6; ++i) {
            TDupCollectionItem* dp = n.Cobr.Dup.New();
            dp->nDup = QStringLiteral("D%1").arg(i + 1);
            dp->dVenc = EncodeDate(2024, 2, 1);
            dp->vDup = 10;
        }
        QTemporaryDir tmp;
        TKerboNFeDANFeRL d;
        d.SetTipoDANFE(tiPaisagem);
        d.SetPathPDF(tmp.path());
        d.MostraStatus = false;
        d.Fonte().TamanhoFonteDemaisCampos = tamanho;
        d.ImprimirDANFEPDF(&n);
        const auto paginas = PalavrasPorPagina(d.ArquivoPDF());
        ASSERT_FALSE(paginas.empty());
        const auto& ps = paginas[0];
        const Palavra* valor = PalavraDe(ps, QStringLiteral("VENDA"));
        ASSERT_NE(valor, nullptr);
        // The height of the "VENDA" box measures the printed size TamanhoFonteDemaisCampos + 1,
        // and the instalment values must match it within 3%.
        const double h = valor->Caixa.height();
        for (const char* w : {"D1", "D6"}) {
            const Palavra* p = PalavraDe(ps, QString::fromLatin1(w));
            ASSERT_NE(p, nullptr) << w;
            EXPECT_NEAR(p->Caixa.height(), h, h * 0.03) << w;
        }
        // The band's captions (5.5 points as laid out) come down to the value size below it.
        const Palavra* legenda = PalavraDe(ps, QStringLiteral("VENC."));
        ASSERT_NE(legenda, nullptr);
        // Captions are laid out at 5.5. With tamanho 4 the value size 5 is below that, so the
        // caption comes down to 5 and matches; with 6, 8 or 10 the value is larger, so the caption
        // must stay clearly smaller.
        if (tamanho + 1 < 5.5)
            EXPECT_NEAR(legenda->Caixa.height(), h, h * 0.03);
        else
            EXPECT_LT(legenda->Caixa.height(), h * 0.97);
        // The rotated title too.
        const rl::TDocumentoRL modelo = Preparar(n, d);
        for (const rl::TElemento& e : modelo.Paginas[0].Elementos) {
            if (e.Banda == QStringLiteral("rlbFatura") && e.Tipo == rl::TTipoControle::Texto) {
                EXPECT_LE(e.Fonte.Tamanho, tamanho + 1) << e.Nome.toStdString();
            }
        }
    }
}
