#pragma once
// Stateless helpers that apply the printout settings to a report of the engine: printer
// options, margins, the PDF target, the logo.

#include "KerboRLPintura.h"
#include "KerboRLReport.h"

#include <QImage>
#include <QString>

class TKerboDFeReport;
class TExpandeLogoMarcaConfig;

class TDFeReportFortes {
public:
    // Progress window, printer choice, duplex off and copies, as the settings ask.
    static rl::TOpcoesImpressao AjustarReport(const TKerboDFeReport& settings);
    // Lays the report out as the settings ask (every template): with AlterarEscalaPadrao every
    // band is scaled by NovaEscala over the screen's density, and while MostraStatus is on each
    // page shows its progress. Without settings the layout is taken as drawn.
    static rl::TDocumentoRL PrepararReport(rl::TRelatorio& report, const TKerboDFeReport* settings);
    // Writes the prepared pages to the file, with the progress shown while MostraStatus is on.
    static void GravarPDF(const rl::TDocumentoRL& documento, const QString& arquivo, const TKerboDFeReport& settings);
    // Margins in millimetres become report units.
    static void AjustarMargem(rl::TRelatorio& report, const TKerboDFeReport& settings);
    // The prepared target name: trimmed; a bare name goes to the program's Documentos folder;
    // the folder is created with its parents. Raises Exception "Erro ao gerar PDF. Arquivo não
    // informado" or "Erro ao gerar PDF. Diretório: <pasta> não pode ser criado".
    static QString AjustarFiltroPDF(const QString& file);
    // A file name, or the picture's bytes themselves (ANSI code page); false when no picture.
    static bool CarregarLogo(QImage& image, const QString& logo);
    static void AjustarLogo(rl::TControle& image, const TExpandeLogoMarcaConfig& config);
    // Lowers the memo's font one point at a time (not below the minimum, at least 1) while its
    // text is wider than the memo.
    static void DiminuirFonteSeNecessario(rl::TControle& memo, int minimo);
    // The text widened with spaces at its "|" marks to the longest form that stays narrower than
    // the width in the font.
    static QString EspacejarTextoGrafico(const QString& texto, double largura, const rl::TFonteRL& fonte);
};
