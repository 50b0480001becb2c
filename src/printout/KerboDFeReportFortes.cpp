/*
 * Applies the printout settings to a report of the rl engine; nothing is kept between calls.
 * AjustarReport turns the settings into print options. PrepararReport scales the layout and lays
 * it out. GravarPDF writes the prepared pages to a file. AjustarFiltroPDF resolves the target name
 * and its folder before anything is written. The logo and font helpers adjust single controls.
 * TFecharStatus ties the status window to a scope, so it is cleared on return or throw.
 */
#include "KerboDFeReportFortes.h"

#include "Ansi.h"
#include "Exception.h"
#include "KerboDFeReport.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Closes the progress window when the work ends, also by an exception.
struct TFecharStatus {
    // Set at construction; when false the destructor leaves the status window alone, so code that
    // never opened it does not clear it.
    bool Ativo;
    ~TFecharStatus()
    {
        if (Ativo)
            rl::MostrarStatus(QString());
    }
};

}  // namespace

rl::TOpcoesImpressao TDFeReportFortes::AjustarReport(const TKerboDFeReport& settings)
{
    rl::TOpcoesImpressao o;
    o.Impressora = settings.Impressora;
    o.NumCopias = settings.NumCopias();
    o.MostraPreview = settings.MostraPreview;
    // The setup dialog is offered only when there is no preview; with preview on this is always
    // false.
    o.MostraSetup = settings.MostraSetup && !settings.MostraPreview;
    return o;
}

rl::TDocumentoRL TDFeReportFortes::PrepararReport(rl::TRelatorio& report, const TKerboDFeReport* settings)
{
    if (settings && settings->AlterarEscalaPadrao && settings->NovaEscala > 0) {
        // The layout is drawn for the screen's density; NovaEscala over it scales every band.
        const QScreen* tela = QGuiApplication::primaryScreen();
        // Falls back to 96 when there is no primary screen or it reports no density. With
        // NovaEscala 120 on a 96 dpi screen, Escala becomes 1.25. A zero or negative NovaEscala
        // leaves Escala untouched.
        const double ppi = tela && tela->logicalDotsPerInch() > 0 ? tela->logicalDotsPerInch() : 96.0;
        report.Escala = settings->NovaEscala / ppi;
    }
    // Lives until the function returns, so the status window is cleared after Preparar ends or
    // throws.
    const TFecharStatus status{settings && settings->MostraStatus};
    if (status.Ativo)
        report.AoPrepararPagina = [](int pagina) { rl::MostrarStatus(QStringLiteral("Preparando página %1").arg(pagina)); };
    return report.Preparar();
}

void TDFeReportFortes::GravarPDF(const rl::TDocumentoRL& documento, const QString& arquivo, const TKerboDFeReport& settings)
{
    const TFecharStatus status{settings.MostraStatus};
    if (status.Ativo)
        rl::MostrarStatus(QStringLiteral("Gerando PDF: ") + arquivo);
    rl::SalvarPDF({&documento}, arquivo);
}

void TDFeReportFortes::AjustarMargem(rl::TRelatorio& report, const TKerboDFeReport& settings)
{
    report.MargemSuperior = settings.MargemSuperior * rl::UnidadesPorMM;
    report.MargemInferior = settings.MargemInferior * rl::UnidadesPorMM;
    report.MargemEsquerda = settings.MargemEsquerda * rl::UnidadesPorMM;
    report.MargemDireita = settings.MargemDireita * rl::UnidadesPorMM;
}

QString TDFeReportFortes::AjustarFiltroPDF(const QString& file)
{
    QString nome = Trim(file);
    if (nome.isEmpty())
        throw Exception(QStringLiteral("Erro ao gerar PDF. Arquivo não informado"));
    // Backslashes become slashes first, so a Windows path counts as having a folder in the check
    // below.
    nome.replace(u'\\', u'/');
    if (!nome.contains(u'/'))
        nome = PastaDocumentosDoAplicativo() + nome;
    // The parent folder of the final name, which must exist or be created before the PDF is
    // written.
    const QString pasta = QFileInfo(nome).path();
    // The folder that refused and why, as the downloads' folder says it.
    if (const QString falha = CriarPastaOuMotivo(pasta); !falha.isEmpty())
        throw Exception(QStringLiteral("Erro ao gerar PDF. Diretório: ") + pasta + QStringLiteral(" não pode ser criado. ") +
                        falha);
    return nome;
}

bool TDFeReportFortes::CarregarLogo(QImage& image, const QString& logo)
{
    image = QImage();
    if (logo.isEmpty())
        return false;
    // An existing file is loaded from disk; any other text is taken as the image data itself.
    if (QFileInfo(logo).isFile())
        return image.load(logo);
    const QByteArray bytes = Ansi::Encode(logo);
    if (!image.loadFromData(bytes)) {
        // Reset to null on failure, matching the false result.
        image = QImage();
        return false;
    }
    return true;
}

void TDFeReportFortes::AjustarLogo(rl::TControle& image, const TExpandeLogoMarcaConfig& config)
{
    image.Proporcional = config.Dimensionar;
    image.Esticar = config.Esticar;
    // Geometry is replaced only when at least one of the four values is positive; all zero keeps
    // the template's rectangle.
    if (config.Altura > 0 || config.Esquerda > 0 || config.Topo > 0 || config.Largura > 0)
        image.Geo = QRectF(config.Esquerda, config.Topo, config.Largura, config.Altura);
}

void TDFeReportFortes::DiminuirFonteSeNecessario(rl::TControle& memo, int minimo)
{
    // A minimum of 0 or less still stops at size 1. Example: size 10 steps to 9, 8, 7 and stops
    // once the text fits the memo width, or at the floor.
    const double piso = std::max(1, minimo);
    while (memo.Fonte.Tamanho > piso && rl::LarguraTexto(memo.Texto, memo.Fonte) > memo.Geo.width())
        memo.Fonte.Tamanho = std::max(piso, memo.Fonte.Tamanho - 1);
}

QString TDFeReportFortes::EspacejarTextoGrafico(const QString& texto, double largura, const rl::TFonteRL& fonte)
{
    QString melhor = texto;
    // Tries lengths from the text's own length up to 999 more, each padded at the '|' marks by
    // JustificarTexto. The last one still narrower than largura wins; if even the first is too
    // wide, the text comes back unchanged.
    for (qsizetype n = texto.size(); n < texto.size() + 1000; ++n) {
        const QString t = JustificarTexto(texto, n, u'|');
        if (rl::LarguraTexto(t, fonte) >= largura)
            break;
        melhor = t;
    }
    return melhor;
}
