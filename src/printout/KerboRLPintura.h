#pragma once
// Painting of the prepared pages of the report engine: one painter for the PDF writer, the
// printer and the preview. Nothing here decides layout; it draws the model of KerboRLReport.

#include "KerboRLReport.h"

#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPrinter;

namespace rl {

// Bars of a Code 128 symbol (character set C for digit pairs): each bar as [start, end) in
// fractions of the symbol's width. Empty for data that cannot be encoded.
std::vector<std::pair<double, double>> BarrasCode128(const QString& dados);

// Draws one page on a painter whose device is a whole sheet (no margins).
void PintarPagina(QPainter& p, const TPagina& pagina, bool paisagem = false);

// Writes the documents' pages into one PDF file (written under a temporary name and renamed).
// Title, author, creator and keywords (the latter through the XMP metadata) come from the
// first document. Raises Exception when the file cannot be written.
void SalvarPDF(const std::vector<const TDocumentoRL*>& documentos, const QString& arquivo);

struct TOpcoesImpressao {
    QString Impressora;
    int NumCopias = 1;
    bool MostraPreview = true;
    bool MostraSetup = false;
    QString TituloPreview = QStringLiteral("DANFe");
    bool PreviewSempreNoTopo = false;
};

// Every page of the documents in one preview (modal) or one print job.
void ImprimirDocumentos(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes);

// When set, ImprimirDocumentos hands the prepared documents and the options here instead of
// opening the preview or printing (headless runs and tests never block on a modal dialog or
// need a printer). Process-wide; an empty function restores the preview and the printer.
using TDestinoImpressao =
    std::function<void(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes)>;
void DefinirDestinoImpressao(TDestinoImpressao destino);

}  // namespace rl
