#pragma once
// Painting of the prepared pages of the report engine: one painter for the PDF writer, the
// printer and the preview. Nothing here decides layout; it draws the model of KerboRLReport.

#include "KerboRLReport.h"

#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QPainter;
class QPrinter;
class QPrintDialog;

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
    // The file the save and print dialogs propose for the PDF (the printout's own name for
    // it); empty: the first document's title + ".pdf".
    QString ArquivoPDF;
};

// What the dialogs propose as the PDF's file: ArquivoPDF, else the first title + ".pdf".
QString ArquivoPDFProposto(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes);
// Puts the file into a print dialog's "print to file" field (Qt otherwise derives one from
// the document name, taking the number's last group for an extension).
void ProporArquivoPDF(QPrintDialog& dialogo, const QString& arquivo);

// The preview's save choice, as its file dialog names it.
inline const QString FiltroPDF = QStringLiteral("Documento PDF (*.pdf)");

// The preview of the documents on the printer, not yet shown, with a "Salvar como PDF" action
// that writes the same pages through SalvarPDF to the file the user picks (AEscolha, when given,
// picks it instead of the file dialog; an empty name cancels). Its dialogs (save, print) propose
// ArquivoPDFProposto. Owned by the caller.
QDialog* CriarPreview(QPrinter& printer, const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes,
                      std::function<QString()> AEscolha = {});

// Progress of a report being prepared or written, shown while MostraStatus is on: a small
// window where widgets run, or the hook below (headless runs, tests). An empty text closes it.
using TDestinoStatus = std::function<void(const QString& mensagem)>;
void DefinirDestinoStatus(TDestinoStatus destino);
void MostrarStatus(const QString& mensagem);

// Every page of the documents in one preview (modal) or one print job.
void ImprimirDocumentos(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes);

// When set, ImprimirDocumentos hands the prepared documents and the options here instead of
// opening the preview or printing (headless runs and tests never block on a modal dialog or
// need a printer). Process-wide; an empty function restores the preview and the printer.
using TDestinoImpressao =
    std::function<void(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes)>;
void DefinirDestinoImpressao(TDestinoImpressao destino);

}  // namespace rl
