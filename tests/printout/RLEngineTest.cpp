// Band-layout engine: page breaks, page-only bands, growing memos, split bands, page numbers.

#include "KerboDFeReportFortes.h"
#include "KerboRLPintura.h"
#include "KerboRLReport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include <memory>

using namespace rl;

namespace {

// Test report shared by the page-break and memo tests: a 50-high header carrying the page label, a
// 100-high title, a 200-high footer shown on page 1 only, and a detail band of the given height
// that prints each record's index. The tests add bands to it before calling Preparar.
struct Relatorio : TRelatorio {
    Relatorio(int registros, double alturaDetalhe)
    {
        GarantirAplicacaoGui();
        // Both margins are 20, so a page leaves 1123 - 40 = 1083 for bands; the tests' page
        // arithmetic and their bottom limit of 1123 - 20 rest on these values.
        MargemSuperior = MargemInferior = 20;
        TBanda& cab = NovaBanda(QStringLiteral("cab"), TTipoBanda::Cabecalho, 50);
        // The text mixes fixed words with the page and total tokens; after Preparar the second of
        // three pages reads "fl. 2/3", so each page gets its own numbers.
        cab.Texto(QStringLiteral("fl"), 0, 0, 100, 12, QStringLiteral("fl. ") + TokenPagina + u'/' + TokenTotal, TFonteRL());
        TBanda& tit = NovaBanda(QStringLiteral("tit"), TTipoBanda::Titulo, 100);
        (void)tit;
        TBanda& rod = NovaBanda(QStringLiteral("rod"), TTipoBanda::Rodape, 200);
        // The hook gets the band and the page number before the band is laid out. Showing the
        // footer on page 1 only gives every later page 200 more for details.
        rod.AntesDeImprimir = [](TBanda& b, int pagina) { b.Visivel = pagina == 1; };
        TBanda& det = NovaBanda(QStringLiteral("det"), TTipoBanda::Detalhe, alturaDetalhe);
        det.Texto(QStringLiteral("n"), 0, 0, 100, 10, QString(), TFonteRL());
        Registros = registros;
        // The band is captured by reference, so the index set before each record lands in the same
        // control the engine prints for that record.
        AntesDoRegistro = [&det](int r) { det.Controle(QStringLiteral("n"))->Texto = QString::number(r); };
    }
};

}  // namespace

TEST(RLEngine, DetailsBreakPagesAroundHeadersAndPageOneFooters)
{
    // Page 1: 1123 - 40 margins - 50 header - 100 title - 200 footer = 733 for details (36 of 20).
    Relatorio r(100, 20);
    const TDocumentoRL d = r.Preparar();
    // Later pages lose only the 50 header: 1083 - 50 = 1033 holds 51 details of 20. With 36 + 51 =
    // 87 placed, the remaining 13 need a third page.
    ASSERT_EQ(d.Paginas.size(), 3u);
    EXPECT_TRUE(d.Paginas[0].TemBanda(QStringLiteral("tit")));
    EXPECT_TRUE(d.Paginas[0].TemBanda(QStringLiteral("rod")));
    EXPECT_FALSE(d.Paginas[1].TemBanda(QStringLiteral("tit")));
    EXPECT_FALSE(d.Paginas[1].TemBanda(QStringLiteral("rod")));
    int detalhes = 0;
    for (const TPagina& p : d.Paginas)
        for (const TBandaImpressa& b : p.Bandas) {
            detalhes += b.Nome == QStringLiteral("det");
            // Every printed band, of any kind, ends above the lower margin; the 0.01 absorbs
            // floating-point rounding of the summed heights.
            EXPECT_LE(b.Geo.bottom(), 1123 - 20 + 0.01);
        }
    EXPECT_EQ(detalhes, 100);
    int naPrimeira = 0;
    for (const TBandaImpressa& b : d.Paginas[0].Bandas)
        naPrimeira += b.Nome == QStringLiteral("det");
    EXPECT_EQ(naPrimeira, 36);
    EXPECT_EQ(d.Paginas[1].Elemento(QStringLiteral("fl"))->Linhas, QStringList{QStringLiteral("fl. 2/3")});
    // Total is the page count set on every page, the same number that fills TokenTotal.
    EXPECT_EQ(d.Paginas[2].Total, 3);
}

TEST(RLEngine, MemosMeasureAndSplitAcrossPages)
{
    Relatorio r(1, 20);
    // A splittable summary of 30 is added after the fixture's own bands, so it follows the single
    // detail record.
    TBanda& sum = r.NovaBanda(QStringLiteral("sum"), TTipoBanda::Sumario, 30);
    sum.Divisivel = true;
    QString longo;
    // 1500 words far exceed what a 300-wide memo holds on one page, so the band must grow and then
    // split over at least two more pages.
    for (int i = 0; i < 1500; ++i)
        longo += QStringLiteral("palavra%1 ").arg(i);
    // The last argument lets the memo grow with its text; the fixed memo in the next test passes
    // false and instead loses what does not fit.
    sum.Memo(QStringLiteral("m"), 5, 5, 300, 20, longo, TFonteRL(), true);
    // Asking for a new page on page 1 moves the whole summary off page 1, which is why page 1 is
    // expected to carry no "sum" band.
    sum.AntesDeImprimir = [](TBanda& b, int pagina) { b.NovaPagina = pagina == 1; };
    const TDocumentoRL d = r.Preparar();
    ASSERT_GE(d.Paginas.size(), 3u);
    EXPECT_FALSE(d.Paginas[0].TemBanda(QStringLiteral("sum")));
    QStringList todas;
    for (const TPagina& p : d.Paginas)
        for (const TElemento& e : p.Elementos)
            if (e.Nome == QStringLiteral("m")) {
                todas << e.Linhas;
                for (const QString& l : e.Linhas)
                    EXPECT_LE(LarguraTexto(l, e.Fonte), 300.01);
                EXPECT_LE(e.Geo.bottom(), 1123 - 20 + 0.01);
            }
    // Joining every piece's lines and collapsing whitespace gives back the original text, so no
    // word is lost or repeated at a line or page break.
    EXPECT_EQ(todas.join(u' ').simplified(), longo.simplified());
}

TEST(RLEngine, LabelsShrinkAndFixedMemosDropWhatDoesNotFit)
{
    GarantirAplicacaoGui();
    TRelatorio r;
    TBanda& b = r.NovaBanda(QStringLiteral("b"), TTipoBanda::Cabecalho, 100);
    TFonteRL f;
    f.Tamanho = 12;
    // Forty points is too narrow for this text at 12; the label keeps its box and prints at a
    // smaller size.
    b.Texto(QStringLiteral("l"), 0, 0, 40, 12, QStringLiteral("um texto muito longo"), f);
    b.Memo(QStringLiteral("m"), 0, 20, 60, 25, QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v"), f, false);
    const TDocumentoRL d = r.Preparar();
    const TElemento* l = d.Paginas[0].Elemento(QStringLiteral("l"));
    EXPECT_LT(l->Fonte.Tamanho, 12);
    const TElemento* m = d.Paginas[0].Elemento(QStringLiteral("m"));
    // Twenty-five points of height, with 0.5 of tolerance, bound the lines a fixed memo keeps.
    EXPECT_LE(m->Linhas.size() * m->AlturaLinha, 25.5);
}

TEST(RLEngine, Code128OfAKeyHasQuietEdgesAndBars)
{
    const auto barras = BarrasCode128(QStringLiteral("35240111222333000181550010000001231000001230"));
    ASSERT_FALSE(barras.empty());
    // Each bar is a pair of fractions of the symbol's width: the first pair starts at 0 and the
    // last ends at 1. An empty text gives no bars at all.
    EXPECT_DOUBLE_EQ(barras.front().first, 0);
    EXPECT_DOUBLE_EQ(barras.back().second, 1);
    EXPECT_TRUE(BarrasCode128(QString()).empty());
}

TEST(RLEngine, FontHelpersOfTheTemplates)
{
    GarantirAplicacaoGui();
    TControle memo;
    memo.Geo = QRectF(0, 0, 60, 20);
    memo.Texto = QStringLiteral("texto comprido demais");
    memo.Fonte.Tamanho = 12;
    // The second argument is the floor: the font shrinks from 12 to fit the 60 x 20 box but never
    // below 6.
    TDFeReportFortes::DiminuirFonteSeNecessario(memo, 6);
    EXPECT_LT(memo.Fonte.Tamanho, 12);
    EXPECT_GE(memo.Fonte.Tamanho, 6);
    // "A|B" is spaced out to fill the 100 width: the result gains characters yet stays narrower
    // than 100.
    const QString t = TDFeReportFortes::EspacejarTextoGrafico(QStringLiteral("A|B"), 100, TFonteRL());
    EXPECT_GT(t.size(), 3);
    EXPECT_LT(LarguraTexto(t, TFonteRL()), 100);
}

// The save and print dialogs propose the PDF's own file, not one derived from the title
// (whose number's last group would pass for an extension).
TEST(RLEngine, DialogosPropoemOArquivoDoPDF)
{
    GarantirAplicacaoGui();
    TDocumentoRL d;
    d.Titulo = QStringLiteral("DANFE - Nota fiscal nº 000.000.026");
    TOpcoesImpressao o;
    EXPECT_EQ(ArquivoPDFProposto({&d}, o), d.Titulo + QStringLiteral(".pdf"));
    QTemporaryDir pasta;
    o.ArquivoPDF = QDir(pasta.path()).filePath(QStringLiteral("43180906929383000163550010000000261000010301-nfe.pdf"));
    // Once the options name a PDF file, that path is proposed as it stands, whatever the title.
    EXPECT_EQ(ArquivoPDFProposto({&d}, o), o.ArquivoPDF);

    // The print dialog the preview opens for itself, and one opened on its own.
    QPrinter printer;
    printer.setDocName(d.Titulo);
    std::unique_ptr<QDialog> preview(CriarPreview(printer, {&d}, o));
    for (bool doPreview : {true, false}) {
        SCOPED_TRACE(doPreview ? "preview" : "sozinho");
        // With the preview as parent this is the dialog the preview prepares for itself; a
        // parentless dialog gets the proposal only through ProporArquivoPDF.
        auto dialogo = std::make_unique<QPrintDialog>(&printer, doPreview ? preview.get() : nullptr);
        if (!doPreview)
            ProporArquivoPDF(*dialogo, ArquivoPDFProposto({&d}, o));
        dialogo->show();
        // Events are processed after show so the dialog has filled its widgets before the file
        // name field is read.
        QCoreApplication::processEvents();
        auto* campo = dialogo->findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(campo, nullptr);
        // The field shows the path with the platform's native separators.
        EXPECT_EQ(campo->text(), QDir::toNativeSeparators(o.ArquivoPDF));
        dialogo->hide();
    }
}

// The preview's "Salvar como PDF" says in one line what it did: the file written, or why it
// was not (a missing folder, a file where the folder goes).
TEST(RLEngine, SalvarComoPDFDaPreviewDizOArquivoGravadoOuACausa)
{
    GarantirAplicacaoGui();
    Relatorio r(3, 20);
    const TDocumentoRL d = r.Preparar();
    QTemporaryDir pasta;
    const QString arquivo = QDir(pasta.path()).filePath(QStringLiteral("arquivo"));
    // An empty file named "arquivo" lets the third case put a file where a folder is expected.
    QFile(arquivo).open(QIODevice::WriteOnly);
    const struct {
        const char* caso;
        QString nome;  // chosen in the file dialog
        QString texto;
        bool gravado;
    } casos[] = {
        {"gravado", QDir(pasta.path()).filePath(QStringLiteral("danfe")),
         QStringLiteral("PDF gravado em ") + QDir::toNativeSeparators(QDir(pasta.path()).filePath(QStringLiteral("danfe.pdf"))),
         true},
        {"pasta inexistente", QDir(pasta.path()).filePath(QStringLiteral("falta/danfe.pdf")),
         QStringLiteral("Erro ao gerar PDF. Arquivo: ") + QDir(pasta.path()).filePath(QStringLiteral("falta/danfe.pdf")) +
             QStringLiteral(" não pode ser gravado: pasta ou arquivo inexistente"),
         false},
        {"arquivo no lugar da pasta", arquivo + QStringLiteral("/danfe.pdf"),
         QStringLiteral("Erro ao gerar PDF. Arquivo: ") + arquivo +
             QStringLiteral("/danfe.pdf não pode ser gravado: há um arquivo com esse nome no lugar da pasta"),
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QPrinter printer;
        // The last argument replaces the file dialog and returns this case's name; each case
        // builds a fresh preview, so only that case's message box is found.
        std::unique_ptr<QDialog> preview(CriarPreview(printer, {&d}, TOpcoesImpressao(), [&] { return c.nome; }));
        auto* salvar = preview->findChild<QAction*>(QStringLiteral("acaoSalvarPDF"));
        ASSERT_NE(salvar, nullptr);
        salvar->trigger();
        const QList<QMessageBox*> caixas = preview->findChildren<QMessageBox*>();
        ASSERT_EQ(caixas.size(), 1);
        EXPECT_EQ(caixas[0]->text(), c.texto);
        EXPECT_EQ(caixas[0]->icon(), c.gravado ? QMessageBox::Information : QMessageBox::Critical);
        if (c.gravado) {
            QFile pdf(QDir(pasta.path()).filePath(QStringLiteral("danfe.pdf")));
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            // A written PDF starts with the "%PDF" signature, checked on its first five bytes.
            EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
        }
    }
}
