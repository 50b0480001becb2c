// DANFE PDFs of real and stress invoices, checked through their text (pdftotext), page count
// (pdfinfo), text positions (pdftotext -bbox) and decoded barcodes (pdftoppm + ZXing).

#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboDFeReportFortes.h"
#include "KerboDFeUtil.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "TestSupport.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds DANFE PDFs from invoice XML fixtures and checks them from outside with command-line tools
// from poppler and ZXing. Executar runs one tool, waits up to 120 seconds (the argument is in
// milliseconds) and returns only its standard output. Paginas and CodigosPorPagina parse that
// output. VerificarPDF loads an invoice with Carregar, prints it, then compares the PDF's text,
// page count and barcodes with the model that TfrlDANFeRLRetrato::Preparar builds for the same
// invoice. Stress fixtures also get word-position checks and a check that every unrotated text
// line fits its box, and the last tests cover the PDF title, file naming, failures while making
// the output folder and Brazilian number formats.
QString Executar(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Looks each tool up on PATH and stops at the first one absent. A missing tool makes the PDF tests
// skip rather than fail, and makes TitleNamesAndFailures expect -1 from Paginas.
bool Ferramentas()
{
    for (const char* f : {"pdftotext", "pdfinfo", "pdftoppm", "ZXingReader"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(f)).isEmpty())
            return false;
    return true;
}

// Takes the count from pdfinfo's "Pages:" line. The result is -1 when that line is absent, as when
// pdfinfo is not installed or no PDF was written, so callers can tell "no count" from a real page
// count.
int Paginas(const QString& pdf)
{
    const QString info = Executar(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Decoded Code 128 texts of each page rendered at 150 dpi.
QStringList CodigosPorPagina(const QString& pdf, const QString& pasta, int paginas)
{
    // Every page image shares the pg prefix, so the listing below picks up exactly these files,
    // and sorting them by name gives them in page order.
    Executar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdf,
                                          pasta + QStringLiteral("/pg")});
    QStringList codigos;
    QDir dir(pasta);
    const QStringList pngs = dir.entryList({QStringLiteral("pg*.png")}, QDir::Files, QDir::Name);
    for (const QString& png : pngs) {
        // ZXingReader is limited to Code 128, and every output line holding a double-quoted text
        // adds that text to this page's list.
        const QString saida = Executar(QStringLiteral("ZXingReader"),
                                       {QStringLiteral("-format"), QStringLiteral("Code128"), QStringLiteral("-1"), dir.filePath(png)});
        QStringList daPagina;
        static const QRegularExpression aspas(QStringLiteral("\"([^\"]*)\""));
        for (const QString& linha : saida.split(u'\n', Qt::SkipEmptyParts)) {
            const auto m = aspas.match(linha);
            if (m.hasMatch())
                daPagina << m.captured(1);
        }
        // Each page adds exactly one entry, with its texts joined by commas. A page without a
        // readable barcode still adds an empty entry, so the list length stays equal to the page
        // count.
        codigos << daPagina.join(u',');
        // Each image is deleted once read, so the temporary folder is left holding the PDF again.
        QFile::remove(dir.filePath(png));
    }
    (void)paginas;
    return codigos;
}

struct Documento {
    QString Arquivo;
    TNFe NFe;
};

// Fills nfe from the XML at caminho. It returns false when the file cannot be loaded or parsing
// throws a std::exception, so a broken fixture fails the caller's ASSERT instead of ending the
// test run.
bool Carregar(const QString& caminho, TNFe& nfe)
{
    TNFeR leitor(&nfe);
    if (!leitor.Leitor.CarregarArquivo(caminho))
        return false;
    try {
        leitor.LerXml();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// stress adds the margin and text-width checks at the end, while the real invoices only get the
// content, page and barcode checks.
void VerificarPDF(const QString& xml, bool stress)
{
    // The tests call this once per fixture, so every failure below is tagged with the XML path.
    SCOPED_TRACE(xml.toStdString());
    TNFe nfe;
    ASSERT_TRUE(Carregar(xml, nfe));
    QTemporaryDir tmp;
    TKerboNFeDANFeRL danfe;
    // The PDF goes into the temporary folder, which is removed together with tmp when this
    // function returns.
    danfe.SetPathPDF(tmp.path());
    danfe.ImprimirDANFEPDF(&nfe);
    const QString pdf = danfe.ArquivoPDF();
    ASSERT_TRUE(QFileInfo(pdf).isFile());
    const QString chave = ApenasDigitos(nfe.infNFe.ID);

    // Text: key, number, parties, every item code.
    const QString texto = Executar(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // pdftotext may split the key and long names with spaces or line breaks, so the searches run
    // on text with every whitespace character removed.
    QString semEspacos = texto;
    semEspacos.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(semEspacos.contains(chave)) << "key";
    // The number is sought as printed: nNF 1234 through mask 000,000,000 gives "Nº 000.001.234",
    // the same form the title test expects.
    EXPECT_TRUE(texto.contains(QStringLiteral("Nº ") +
                               FormatarFloatPorMascara(QStringLiteral("000,000,000"), nfe.Ide.nNF, FormatSettings())));
    // Strips the sought text the same way. An empty or all-blank value counts as found, so an
    // invoice without a recipient name does not fail.
    auto contem = [&](const QString& s) {
        QString alvo = s.simplified();
        alvo.remove(QRegularExpression(QStringLiteral("\\s")));
        return alvo.isEmpty() || semEspacos.contains(alvo);
    };
    EXPECT_TRUE(contem(nfe.Emit.xNome)) << nfe.Emit.xNome.toStdString();
    EXPECT_TRUE(contem(nfe.Dest.xNome)) << nfe.Dest.xNome.toStdString();
    // Pages follow the model, and the model the items.
    TfrlDANFeRLRetrato form;
    form.fpNFe = &nfe;
    form.fpDANFe = &danfe;
    const rl::TDocumentoRL modelo = form.Preparar();

    // Every item code, also one that its cell breaks into several lines.
    QStringList codigosItens;
    // Joining a cell's lines gives back a code the cell wrapped, e.g. lines "ABC12" and "345" join
    // to "ABC12345".
    for (const rl::TPagina& p : modelo.Paginas)
        for (const rl::TElemento& e : p.Elementos)
            if (e.Nome == QStringLiteral("txtCodigo"))
                codigosItens << e.Linhas.join(QString());
    for (const TDetCollectionItem* it : nfe.Det) {
        const QString cod = Trim(it->Prod.cProd);
        EXPECT_TRUE(codigosItens.contains(cod)) << cod.toStdString();
        // First the whole code is sought in the text. When a cell wrapped it over several lines
        // that pdftotext may place apart, each of that cell's lines must be found on its own
        // instead.
        bool achou = contem(cod);
        for (const rl::TPagina& p : modelo.Paginas)
            for (const rl::TElemento& e : p.Elementos)
                if (!achou && e.Nome == QStringLiteral("txtCodigo") && e.Linhas.join(QString()) == cod && e.Linhas.size() > 1)
                    achou = std::all_of(e.Linhas.begin(), e.Linhas.end(), contem);
        EXPECT_TRUE(achou) << cod.toStdString();
    }
    const int paginas = Paginas(pdf);
    EXPECT_EQ(paginas, int(modelo.Paginas.size()));

    // Every page's barcode is the key.
    const QStringList codigos = CodigosPorPagina(pdf, tmp.path(), paginas);
    // ASSERT, not EXPECT, because the loop below indexes codigos by page.
    ASSERT_EQ(codigos.size(), paginas);
    // The key must be one of the page's Code 128 texts; other barcodes on the same page are
    // allowed.
    for (int i = 0; i < paginas; ++i)
        EXPECT_TRUE(codigos[i].split(u',').contains(chave)) << "page " << i + 1 << ": " << codigos[i].toStdString();

    if (!stress)
        return;
    // No word outside the sheet's printable band (the margins the layout keeps).
    const QString bbox = Executar(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // In pdftotext -bbox output each word carries its box in points as xMin, yMin, xMax and yMax,
    // with y measured from the top of the page.
    static const QRegularExpression re(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\""));
    auto it = re.globalMatch(bbox);
    int palavras = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        ++palavras;
        // Points: A4 is 595 x 842; the margins are 6 mm left (17 pt), 5.1 mm right, 8 mm top and bottom.
        EXPECT_GE(m.captured(1).toDouble(), 15.0);
        EXPECT_LE(m.captured(3).toDouble(), 595.0 - 13.0);
        EXPECT_GE(m.captured(2).toDouble(), 20.0);
        EXPECT_LE(m.captured(4).toDouble(), 842.0 - 20.0);
    }
    // More than 50 matches keeps an empty or unparsed bbox output from passing the loop with
    // nothing checked.
    EXPECT_GT(palavras, 50);
    // In the model every memo line fits its box's width.
    for (const rl::TPagina& p : modelo.Paginas) {
        for (const rl::TElemento& e : p.Elementos) {
            // Rotated texts are skipped, since their lines run along the box's height rather than
            // its width.
            if (e.Tipo != rl::TTipoControle::Texto || e.Angulo != 0)
                continue;
            for (const QString& l : e.Linhas)
                EXPECT_LE(rl::LarguraTexto(l, e.Fonte), e.Geo.width() + 1.0) << e.Nome.toStdString() << ": " << l.toStdString();
        }
    }
}

}  // namespace

TEST(DANFePDF, RealInvoices)
{
    REQUIRE_FIXTURES();
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    // Three sample invoices, one of them an NFC-e with a QR code, get only the content, page and
    // barcode checks.
    for (const char* f : {"sped-nfe/nfe_layout4.xml", "sped-nfe/nfe_layout4_com_prot.xml", "sped-nfe/nfce_com_qrcode.xml"})
        VerificarPDF(testsupport::Fixture(QString::fromLatin1(f)), false);
}

TEST(DANFePDF, StressInputs)
{
    REQUIRE_FIXTURES();
    if (!Ferramentas())
        GTEST_SKIP() << "poppler-utils or zxing-cpp-tools missing";
    QDir dir(testsupport::Fixture(QStringLiteral("danfe")));
    const QStringList xmls = dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // An empty fixture folder would otherwise let the test pass without checking anything.
    ASSERT_FALSE(xmls.isEmpty());
    for (const QString& x : xmls)
        VerificarPDF(dir.filePath(x), true);
}

TEST(DANFePDF, TitleNamesAndFailures)
{
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe35240111222333000181550010000012341000012348");
    n.Ide.nNF = 1234;
    // The title pads nNF to nine digits in groups of three separated by dots.
    EXPECT_EQ(TfrlDANFeRL::TituloPDF(n), QStringLiteral("DANFE - Nota fiscal nº 000.001.234"));

    QTemporaryDir tmp;
    TKerboNFeDANFeRL d;
    d.SetPathPDF(tmp.path());
    // The file name is the ID without its NFe prefix plus "-nfe.pdf", placed in the PDF path.
    EXPECT_EQ(d.NomeArquivoPDF(n), tmp.path() + QStringLiteral("/35240111222333000181550010000012341000012348-nfe.pdf"));
    d.ImprimirDANFEPDF(&n);
    EXPECT_EQ(d.ArquivoPDF(), d.NomeArquivoPDF(n));
    // An invoice with only an ID and a number still prints. The page count can be checked only
    // when pdfinfo is installed; otherwise Paginas yields -1.
    EXPECT_EQ(Paginas(d.ArquivoPDF()), Ferramentas() ? 1 : -1);
    // No linked component, no document: nothing written.
    d.ImprimirDANFEPDF(nullptr);
    // A print that produces nothing clears the file name recorded by the earlier print rather than
    // keeping it.
    EXPECT_TRUE(d.ArquivoPDF().isEmpty());

    try {
        // A blank name must throw, so reaching ADD_FAILURE means no exception came.
        TDFeReportFortes::AjustarFiltroPDF(QStringLiteral("  "));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao gerar PDF. Arquivo não informado"));
    }
    // A folder that cannot be made names the folder that refused and why.
    const QString arquivoNoCaminho = QDir(tmp.path()).filePath(QStringLiteral("arquivo"));
    // A plain file sits where a folder is needed, so creating the subfolder beneath it cannot
    // succeed.
    QFile(arquivoNoCaminho).open(QIODevice::WriteOnly);
    const struct {
        QString pdf;
        QString inicio;
        QString motivo;
    } pastas[] = {
        {arquivoNoCaminho + QStringLiteral("/202409/nota.pdf"),
         QStringLiteral("Erro ao gerar PDF. Diretório: ") + arquivoNoCaminho +
             QStringLiteral("/202409 não pode ser criado. Não foi possível gravar na pasta ") + arquivoNoCaminho,
         QStringLiteral(": há um arquivo com esse nome no lugar da pasta")},
        {QStringLiteral("/proc/sem/pasta/nota.pdf"),
         QStringLiteral("Erro ao gerar PDF. Diretório: /proc/sem/pasta não pode ser criado. Não foi possível gravar na "
                        "pasta /proc: "),
         QString()},
    };
    for (const auto& c : pastas) {
        SCOPED_TRACE(c.pdf.toStdString());
        try {
            TDFeReportFortes::AjustarFiltroPDF(c.pdf);
            ADD_FAILURE();
        } catch (const Exception& e) {
            // Start and end are checked separately because the middle of the message holds the
            // system's reason. An empty motivo, as in the /proc case, matches any ending.
            EXPECT_TRUE(e.Message().startsWith(c.inicio)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith(c.motivo)) << e.Message().toStdString();
        }
    }
    // A bare name goes to the program's Documentos folder, never beside the program.
    EXPECT_EQ(TDFeReportFortes::AjustarFiltroPDF(QStringLiteral("nota.pdf")), PastaDocumentosDoAplicativo() + QStringLiteral("nota.pdf"));
}


// Even with invariant process settings, the title and keywords must keep dot thousands separators,
// comma decimals and day/month/year dates.
TEST(DANFePDF, NumbersAndDatesStayBrazilianWhateverTheProcessFormat)
{
    ScopedFormatSettings fs(TFormatSettings::Invariant());
    TNFe n;
    n.infNFe.ID = QStringLiteral("NFe35240111222333000181550010000012341000012348");
    n.Ide.nNF = 1234;
    n.Ide.dEmi = EncodeDate(2024, 3, 5);
    n.Total.ICMSTot.vNF = 1234.5;
    EXPECT_EQ(TfrlDANFeRL::TituloPDF(n), QStringLiteral("DANFE - Nota fiscal nº 000.001.234"));
    // vNF 1234.5 must come out as "1.234,50", not as "1,234.50" or "1234.5".
    EXPECT_TRUE(TfrlDANFeRL::PalavrasChavePDF(n).endsWith(QStringLiteral("; Valor total: 1.234,50")));
    EXPECT_TRUE(TfrlDANFeRL::PalavrasChavePDF(n).contains(QStringLiteral("Data de emissão: 05/03/2024")));
}
