/*
 * Check helpers for the printout suites that run external tools through QProcess and parse their
 * standard output. pdfinfo gives the page count and first page size, pdftotext gives the text and
 * each word's box per page, and pdftoppm renders pages that ZXingReader then scans for Code 128
 * codes. Ferramentas tells whether all four tools are on the path, so a suite can skip checks
 * without them. Carregar reads a fixture invoice file into a TNFe.
 */
#pragma once
// Checks on written PDFs through poppler-utils (text, page count) and ZXing (barcodes), and the
// loading of fixture invoices, shared by the printout suites.

#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <vector>

namespace verificacaopdf {

// Waits up to 120 s and returns only standard output, so stderr is dropped; a program that fails
// to start yields an empty string, and one still running at the limit yields what it wrote so far.
inline QString Executar(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// All four tools must be found; a single one missing gives false.
inline bool Ferramentas()
{
    for (const char* f : {"pdftotext", "pdfinfo", "pdftoppm", "ZXingReader"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(f)).isEmpty())
            return false;
    return true;
}

inline int Paginas(const QString& pdf)
{
    const QString info = Executar(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // -1 when pdfinfo prints no "Pages:" line, as with an unreadable file or no output.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// "Page size: W x H pts" of the first page.
inline QSizeF TamanhoPagina(const QString& pdf)
{
    const QString info = Executar(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

inline QString Texto(const QString& pdf)
{
    // "-" as output file makes pdftotext write the text to standard output.
    return Executar(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
}

inline QString SemEspacos(QString s)
{
    // Every whitespace character is removed, so a text check ignores how pdftotext broke and
    // spaced the lines.
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

struct Palavra {
    QString Texto;
    QRectF Caixa;  // points, top-left origin
};

// Words of each page as pdftotext -bbox places them.
inline std::vector<std::vector<Palavra>> PalavrasPorPagina(const QString& pdf)
{
    const QString html = Executar(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    std::vector<std::vector<Palavra>> paginas;
    // One pattern matches both a page opening and a word, so one pass keeps them in document
    // order; static, it is compiled once.
    static const QRegularExpression re(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        // Each page opening starts a new list, and the words after it go into that list.
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            paginas.emplace_back();
            continue;
        }
        // A word before any page opening has no list to go into and is skipped.
        if (paginas.empty())
            continue;
        Palavra p;
        p.Texto = m.captured(5);
        // Only these four escapes are turned back into characters; any other text is kept as
        // pdftotext wrote it.
        p.Texto.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        p.Texto.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        p.Texto.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        p.Texto.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        // The box runs from (xMin, yMin) to (xMax, yMax) as pdftotext reports them.
        p.Caixa = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        paginas.back().push_back(p);
    }
    return paginas;
}

// The first word of the page with that text, or null.
inline const Palavra* PalavraDe(const std::vector<Palavra>& ps, const QString& texto)
{
    for (const Palavra& p : ps)
        if (p.Texto == texto)
            return &p;
    return nullptr;
}

// Decoded Code 128 texts of each page rendered at 150 dpi, comma-separated per page.
inline QStringList CodigosPorPagina(const QString& pdf, const QString& pasta)
{
    // Pages are written as PNG files with the "pg" prefix inside the given folder.
    Executar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdf,
                                          pasta + QStringLiteral("/pg")});
    QStringList codigos;
    QDir dir(pasta);
    // The files are read in name order, one list entry for each.
    const QStringList pngs = dir.entryList({QStringLiteral("pg*.png")}, QDir::Files, QDir::Name);
    for (const QString& png : pngs) {
        const QString saida = Executar(QStringLiteral("ZXingReader"),
                                       {QStringLiteral("-format"), QStringLiteral("Code128"), QStringLiteral("-1"), dir.filePath(png)});
        QStringList daPagina;
        static const QRegularExpression aspas(QStringLiteral("\"([^\"]*)\""));
        for (const QString& linha : saida.split(u'\n', Qt::SkipEmptyParts)) {
            // The first quoted text on each output line is taken as a decoded code.
            const auto m = aspas.match(linha);
            if (m.hasMatch())
                daPagina << m.captured(1);
        }
        // A page where nothing is decoded still adds an empty entry, keeping one entry per
        // rendered page.
        codigos << daPagina.join(u',');
        // Each image is deleted once read, so a later call on the same folder sees only its own
        // pages.
        QFile::remove(dir.filePath(png));
    }
    return codigos;
}

inline bool Carregar(const QString& caminho, TNFe& nfe)
{
    TNFeR leitor(&nfe);
    // False when the file cannot be loaded, and also when LerXml throws a std::exception.
    if (!leitor.Leitor.CarregarArquivo(caminho))
        return false;
    try {
        leitor.LerXml();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace verificacaopdf
