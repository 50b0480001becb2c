#pragma once
// Band-layout report engine on QPainter. A report is a list of bands (page header, title,
// column header, detail, summary, page footer) holding controls (labels, memos, lines,
// rectangles, fills, images, Code 128 barcodes) positioned in report units (96 per inch; an A4
// page is 794 x 1123). Preparing a report runs the bands' before-print hooks, measures memos,
// breaks pages and yields the layout model (TDocumentoRL): every page with every element at its
// place and its text already broken into lines. Painting (KerboRLPintura) only draws that model,
// so the layout rules are checked on the model and the output devices share one painter.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rl {

inline constexpr double LarguraA4 = 794;
inline constexpr double AlturaA4 = 1123;
inline constexpr double UnidadesPorMM = 96.0 / 25.4;

// Tokens replaced after pagination by the page number and the report's page count.
inline const QString TokenPagina = QStringLiteral("{#PAGINA#}");
inline const QString TokenTotal = QStringLiteral("{#TOTAL#}");

enum class TTipoBanda { Cabecalho, Titulo, CabecalhoColuna, Detalhe, Sumario, Rodape };
enum class TTipoControle { Texto, Linha, Retangulo, Preenchimento, Imagem, CodigoBarras };

struct TFonteRL {
    QString Familia = QStringLiteral("Arial");  // Arial, Times New Roman, Courier New (Liberation twins)
    double Tamanho = 8;                          // points
    bool Negrito = false;
    bool Italico = false;
    QColor Cor = Qt::black;
};

struct TControle {
    QString Nome;
    TTipoControle Tipo = TTipoControle::Texto;
    QRectF Geo;  // relative to the band's top-left corner
    bool Visivel = true;

    // Text: a label keeps one line per line break and shrinks its font (down to
    // TamanhoMinimo) until it fits its width; a memo breaks words to its width, and with
    // AutoAltura grows downwards (its band grows with it), else drops lines that do not fit.
    QString Texto;
    TFonteRL Fonte;
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignTop;
    bool Memo = false;
    bool AutoAltura = false;
    double TamanhoMinimo = 4;
    // A label that still does not fit at TamanhoMinimo ends its last kept line with "...".
    bool Reticencias = false;
    double Angulo = 0;  // 90: reads bottom to top

    // Drawings.
    QColor Fundo;  // fill colour (Preenchimento, Retangulo when valid)
    double Caneta = 1;
    Qt::PenStyle EstiloCaneta = Qt::SolidLine;

    // Image and barcode.
    QImage Imagem;
    bool Esticar = true;
    bool Proporcional = false;
    QString Codigo;  // Code 128 data
};

class TBanda {
public:
    TBanda(QString ANome, TTipoBanda ATipo, double AAltura) : Nome(std::move(ANome)), Tipo(ATipo), Altura(AAltura) {}

    QString Nome;
    TTipoBanda Tipo;
    double Altura;
    bool Visivel = true;
    // Set by a before-print hook: print this band at the top of a new page.
    bool NovaPagina = false;
    // Detail and summary bands with a growing memo may be split across pages at its lines.
    bool Divisivel = false;
    std::vector<TControle> Controles;
    // Runs before the band is laid out, with the page number it would print on.
    std::function<void(TBanda&, int APagina)> AntesDeImprimir;

    TControle& Add(const TControle& c);
    TControle& Texto(const QString& nome, double x, double y, double w, double h, const QString& texto,
                     const TFonteRL& fonte, Qt::Alignment al = Qt::AlignLeft | Qt::AlignTop);
    TControle& Memo(const QString& nome, double x, double y, double w, double h, const QString& texto,
                    const TFonteRL& fonte, bool autoAltura);
    TControle& Linha(double x1, double y1, double x2, double y2, double caneta = 1);
    TControle& Retangulo(const QString& nome, double x, double y, double w, double h, double caneta = 1);
    TControle& Preenchimento(const QString& nome, double x, double y, double w, double h, const QColor& cor);
    // The control of that name, or null.
    TControle* Controle(const QString& nome);
};

// One placed element of a prepared page (page coordinates, report units).
struct TElemento {
    QString Nome;
    QString Banda;
    TTipoControle Tipo = TTipoControle::Texto;
    QRectF Geo;
    QStringList Linhas;
    TFonteRL Fonte;
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignTop;
    double AlturaLinha = 0;
    double Angulo = 0;
    QColor Fundo;
    double Caneta = 1;
    Qt::PenStyle EstiloCaneta = Qt::SolidLine;
    QImage Imagem;
    bool Esticar = true;
    bool Proporcional = false;
    QString Codigo;

    QString TextoCompleto() const { return Linhas.join(u'\n'); }
};

struct TBandaImpressa {
    QString Nome;
    QRectF Geo;
};

struct TPagina {
    int Numero = 0;  // 1-based within its report
    int Total = 0;
    // Sheet size in report units (a page of unlimited length is as long as its content).
    double Largura = LarguraA4;
    double Altura = AlturaA4;
    std::vector<TBandaImpressa> Bandas;
    std::vector<TElemento> Elementos;

    const TElemento* Elemento(const QString& nome) const;
    bool TemBanda(const QString& nome) const;
    QString Texto() const;  // every text of the page, one element per line
};

struct TDocumentoRL {
    QString Titulo;
    QString PalavrasChave;
    QString Autor;
    QString Criador;
    bool Paisagem = false;
    std::vector<TPagina> Paginas;
};

// Text measuring shared by layout and templates (report units).
double LarguraTexto(const QString& texto, const TFonteRL& fonte);
double AlturaLinha(const TFonteRL& fonte);
// Greedy word wrap at the width; line breaks (CR LF, LF, CR) are kept; a word wider than the
// width is cut between characters.
QStringList QuebrarTexto(const QString& texto, const TFonteRL& fonte, double largura);
// Height a memo needs for the text at that width.
double AlturaMemo(const QString& texto, const TFonteRL& fonte, double largura);
// Number of leading characters of the text whose width stays within the width (at least one
// when the text is not empty), found in one measuring pass.
qsizetype PrefixoQueCabe(const QString& texto, const TFonteRL& fonte, double largura);
// The text cut to the width and ended with "..." (at a word when one ends in the kept part).
QString CortarComReticencias(const QString& texto, const TFonteRL& fonte, double largura);

class TRelatorio {
public:
    TRelatorio();

    double Largura = LarguraA4;
    double Altura = AlturaA4;
    double MargemSuperior = 0;  // report units
    double MargemInferior = 0;
    double MargemEsquerda = 0;
    double MargemDireita = 0;
    QString Titulo;
    // One page as long as its content instead of breaking (receipt-style paper).
    bool AlturaIlimitada = false;
    // Every band's size, place and font multiplied by this (the sheet and margins stay).
    double Escala = 1;

    std::vector<std::unique_ptr<TBanda>> Bandas;
    // Number of records of the detail bands, and the hook that loads one before its bands.
    int Registros = 0;
    std::function<void(int ARegistro)> AntesDoRegistro;
    // Runs once before the layout starts.
    std::function<void()> AntesDePreparar;
    // Runs when a page is complete (footers placed), with the bottom of its printable area:
    // for drawings that depend on where the bands ended up.
    std::function<void(TPagina& APagina, double ALimite)> AoFecharPagina;
    // Runs after each page is laid out (progress windows).
    std::function<void(int APagina)> AoPrepararPagina;

    TBanda& NovaBanda(const QString& nome, TTipoBanda tipo, double altura);
    TBanda* Banda(const QString& nome);
    double LarguraUtil() const { return Largura - MargemEsquerda - MargemDireita; }

    // Lays out every page (pass 1) and fills in page numbers and the page count (pass 2).
    TDocumentoRL Preparar();

private:
    struct Estado;
    // Scaled copies of the bands, made after their hooks ran.
    std::map<const TBanda*, std::unique_ptr<TBanda>> fEscaladas;
    TBanda& Efetiva(TBanda& b);
    void NovaPaginaRL(Estado& e);
    void FecharPagina(Estado& e);
    // Runs the hook and sizes the band; false when it does not print.
    bool PrepararBanda(TBanda& b, int pagina, double& altura);
    void Colocar(Estado& e, TBanda& b, double y, double altura);
    void ColocarNoFluxo(Estado& e, TBanda& b, double altura);
};

// A QGuiApplication for programs without one (tests, benchmarks): fonts need it.
void GarantirAplicacaoGui();

}  // namespace rl
