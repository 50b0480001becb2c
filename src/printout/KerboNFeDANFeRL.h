#pragma once
// Base of the DANFE templates: the document and component fields, and the procedures that
// print a set of invoices as one chained job and write one invoice as PDF.

#include "KerboRLReport.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TNFe;
class TKerboNFeDANFeRL;
class Currency;
struct TDateTime;

// Value formats shared by the DANFE templates (Brazilian forms whatever the process's format).
namespace danferl {
QString Valor(const Currency& c);        // "1.234,50"
QString Data(TDateTime d);               // empty for the zero date
QString DataHora(TDateTime d);           // empty for the zero date
QString Numero9(int n);                  // "000.001.234"
QString Cep(int cep);                    // empty for 0
QString Fone(const QString& f);          // masked, empty for none
// Street, ", " + number unless "0", then the separator and the complement when there is one.
QString Endereco(const QString& xLgr, const QString& nro, const QString& xCpl, const QString& sepCpl);
}  // namespace danferl

class TfrlDANFeRL {
public:
    TfrlDANFeRL();
    virtual ~TfrlDANFeRL();

    rl::TRelatorio RLNFe;
    TNFe* fpNFe = nullptr;
    TKerboNFeDANFeRL* fpDANFe = nullptr;
    QColor fpCorDestaqueProdutos = QColor(0xE5, 0xE5, 0xE5);
    int fpLinhasUtilizadas = 0;
    int fpAuxDiferencaPDF = 0;  // value cells are this much narrower in a PDF
    int fpQuantItens = 0;
    int fpItemAtual = 0;

    // Lays the invoice out (the template's handlers run here): the pages of the model.
    rl::TDocumentoRL Preparar();

    using TFabrica = std::function<std::unique_ptr<TfrlDANFeRL>()>;
    // Every document in one preview or print job, each numbering its own pages.
    static void Imprimir(TKerboNFeDANFeRL* ADANFe, const std::vector<TNFe*>& ADocumentos, const TFabrica& AFabrica);
    // Writes one invoice; returns the file name actually written.
    QString SalvarPDF(TKerboNFeDANFeRL* ADANFe, TNFe* ANFe, const QString& AFile);

    // "DANFE - Nota fiscal nº 000.001.234" and the keywords of the PDF.
    static QString TituloPDF(const TNFe& ANFe);
    static QString PalavrasChavePDF(const TNFe& ANFe);

    // Carries the item grid's column lines from the page's last item row down to the next
    // block (or the bottom of the printable area), closing the grid there.
    static void CompletarGradeItens(rl::TPagina& APagina, double ALimite);
    // The watermark image goes behind everything on the page; with ATopo >= 0 its top moves there.
    static void PosicionarMarcaDagua(rl::TPagina& APagina, double ATopo);

protected:
    // Builds the bands of RLNFe for fpNFe and fpDANFe.
    virtual void Montar() = 0;
};
