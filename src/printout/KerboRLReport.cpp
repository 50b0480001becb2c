/*
 * Measures text and lays report bands out into pages of placed elements. Text is measured with Qt
 * metrics on a fixed 960 dpi image, one cached measurer per font per thread, and QuebrarTexto,
 * PrefixoQueCabe and CortarComReticencias break and cut lines with those widths. Preparar builds
 * each page in NovaPaginaRL (headers, titles on page 1, footers reserved, column headers), runs
 * the detail bands once per record and then the summary bands through ColocarNoFluxo, which breaks
 * pages and splits bands at a memo's lines, and ends each page in FecharPagina, which places the
 * footers. Every band passes through PrepararBanda (hook, visibility, scaled copy, grown height)
 * before Colocar turns its controls into elements with final geometry.
 */
#include "KerboRLReport.h"

#include "KerboRLFontes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QApplication>
#include <QHash>

#include <cmath>

namespace rl {

namespace {

// Text is measured on a 960 dpi surface (ten device pixels per report unit) so that the
// widths do not depend on a screen's hinting.
constexpr double FatorMedida = 10.0;

QImage& SuperficieDeMedida()
{
    // Each thread has its own image, so measuring never shares a paint device across threads.
    thread_local QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        // 96 dpi times 10 in dots per metre: 960 / 0.0254 gives 37795.
        const int dpm = int(std::lround(96.0 * FatorMedida / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

// Metricas measures in device pixels of the 960 dpi image; Linha is the line height already in
// report units.
struct Medidor {
    QFontMetricsF Metricas;
    double Linha;
    // Advance of each character met so far (device units), for the one-pass prefix search.
    mutable QHash<char32_t, double> Caracteres;
};

}  // namespace

QFont FonteQt(const TFonteRL& f);

QFont FonteQt(const TFonteRL& f)
{
    // FamiliaQt maps the report family to the face actually drawn, so measuring and painting use
    // the same one.
    QFont q(FamiliaQt(f.Familia));
    // Sizes below 1 pt are measured and drawn at 1 pt.
    q.setPointSizeF(std::max(1.0, f.Tamanho));
    q.setBold(f.Negrito);
    q.setItalic(f.Italico);
    // No hinting and no kerning: a string's width is then the sum of its characters' advances,
    // which PrefixoQueCabe relies on.
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(false);
    return q;
}

static const Medidor& MedidorDe(const TFonteRL& f)
{
    // Never emptied. shared_ptr keeps each Medidor at a fixed address when the hash grows, so the
    // references handed out stay valid.
    thread_local QHash<QString, std::shared_ptr<Medidor>> cache;
    // The key has family, size, bold and italic only; colour is left out because it does not
    // change widths. Example: "Arial|8|bn".
    const QString chave = f.Familia + u'|' + QString::number(f.Tamanho) + u'|' + QChar(f.Negrito ? u'b' : u'n') +
                          QChar(f.Italico ? u'i' : u'n');
    auto it = cache.constFind(chave);
    if (it != cache.constEnd())
        return **it;
    // Font metrics need a GUI application.
    GarantirAplicacaoGui();
    QFontMetricsF m(FonteQt(f), &SuperficieDeMedida());
    // Example: a metric height of 42 device pixels gives a line of 4.2 report units.
    auto med = std::make_shared<Medidor>(Medidor{m, m.height() / FatorMedida, {}});
    cache.insert(chave, med);
    return *med;
}

double LarguraTexto(const QString& texto, const TFonteRL& fonte)
{
    // Measured in 960 dpi pixels and divided back to report units.
    return MedidorDe(fonte).Metricas.horizontalAdvance(texto) / FatorMedida;
}

double AlturaLinha(const TFonteRL& fonte)
{
    return MedidorDe(fonte).Linha;
}

// Returns how many UTF-16 units of the text fit in the width; empty text gives 0, and otherwise at
// least 1 even when nothing fits, so callers that cut a run always move forward.
qsizetype PrefixoQueCabe(const QString& texto, const TFonteRL& fonte, double largura)
{
    if (texto.isEmpty())
        return 0;
    const Medidor& med = MedidorDe(fonte);
    // The width in device pixels, the unit the advances are measured in.
    const double limite = largura * FatorMedida;
    // One pass over the characters' own advances (kerning is off, so they add up)...
    double soma = 0;
    qsizetype n = 0;
    while (n < texto.size()) {
        // A surrogate pair is taken as one character, so its advance is measured whole.
        const qsizetype passo = texto[n].isHighSurrogate() && n + 1 < texto.size() ? 2 : 1;
        const char32_t cp = passo == 2 ? QChar::surrogateToUcs4(texto[n], texto[n + 1]) : char32_t(texto[n].unicode());
        auto it = med.Caracteres.constFind(cp);
        if (it == med.Caracteres.constEnd())
            it = med.Caracteres.insert(cp, med.Metricas.horizontalAdvance(texto.mid(n, passo)));
        // Stops at the first character that would cross the limit.
        if (soma + *it > limite)
            break;
        soma += *it;
        n += passo;
    }
    // ...then settled on the shaped run's real width, which may differ by a character.
    auto cabe = [&](qsizetype k) { return med.Metricas.horizontalAdvance(texto.left(k)) <= limite; };
    // At most four steps each way against the shaped width; shrinking stops at one character.
    for (int i = 0; i < 4 && n > 1 && !cabe(n); ++i)
        --n;
    for (int i = 0; i < 4 && n < texto.size() && cabe(n + 1); ++i)
        ++n;
    // The floor of one character keeps a line from ever being empty.
    return std::max<qsizetype>(n, 1);
}

QString CortarComReticencias(const QString& texto, const TFonteRL& fonte, double largura)
{
    const QString r = QStringLiteral("...");
    const QString t = texto.trimmed();
    // The prefix is searched in the width left after the "..." itself, never less than zero.
    const qsizetype n = PrefixoQueCabe(t, fonte, std::max(0.0, largura - LarguraTexto(r, fonte)));
    QString base = t.left(n);
    // Only when the cut falls inside a word. Example: a 20-character prefix whose last space is at
    // 12 is cut to 12 characters; with the last space at 5 all 20 are kept.
    if (n < t.size() && !t[n].isSpace()) {
        // Rather a whole word than half of one, unless that loses most of the line.
        const qsizetype espaco = base.lastIndexOf(u' ');
        if (espaco > 0 && espaco >= n / 2)
            base = base.left(espaco);
    }
    // Spaces before the dots are dropped; "..." is appended in every case, and its shown caller
    // uses it only on a line it has already cut.
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    return base + r;
}

QStringList QuebrarTexto(const QString& texto, const TFonteRL& fonte, double largura)
{
    QStringList linhas;
    QString t = texto;
    // CRLF and lone CR both become LF, and each LF starts a paragraph; an empty paragraph gives an
    // empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    const QStringList paragrafos = t.split(u'\n');
    for (const QString& par : paragrafos) {
        // A paragraph that fits is kept as written, runs of spaces included.
        if (LarguraTexto(par, fonte) <= largura) {
            linhas << par;
            continue;
        }
        QString atual;
        // Split on single spaces, so a run of spaces gives empty words, which join the line with
        // their space.
        const QStringList palavras = par.split(u' ');
        for (int i = 0; i < palavras.size(); ++i) {
            QString palavra = palavras[i];
            // Greedy filling: each word joins the current line while the joined text fits.
            const QString tentativa = atual.isEmpty() ? palavra : atual + u' ' + palavra;
            if (LarguraTexto(tentativa, fonte) <= largura) {
                atual = tentativa;
                continue;
            }
            // The line so far is closed before the word that did not fit starts the next one.
            if (!atual.isEmpty()) {
                linhas << atual;
                atual.clear();
            }
            // A word wider than the width is cut between characters; each cut is found in one
            // pass over the next line's characters, so a long run costs linear time.
            qsizetype inicio = 0;
            // The last piece of a long word is not closed here: it becomes the current line, so
            // following words may still join it.
            for (;;) {
                const QString resto = palavra.mid(inicio);
                const qsizetype n = PrefixoQueCabe(resto, fonte, largura);
                // A piece of one character is taken whole even if it is wider than the width,
                // which ends the loop.
                if (n >= resto.size() || resto.size() <= 1) {
                    atual = resto;
                    break;
                }
                linhas << resto.left(n);
                inicio += n;
            }
        }
        // The paragraph's last line is added even when empty.
        linhas << atual;
    }
    return linhas;
}

double AlturaMemo(const QString& texto, const TFonteRL& fonte, double largura)
{
    // Example: 3 lines of 4.2 units give 12.6.
    return QuebrarTexto(texto, fonte, largura).size() * AlturaLinha(fonte);
}

// --- Bands ---

TControle& TBanda::Add(const TControle& c)
{
    Controles.push_back(c);
    // The stored copy is returned so the caller can set fields the helpers do not take.
    return Controles.back();
}

TControle& TBanda::Texto(const QString& nome, double x, double y, double w, double h, const QString& texto,
                         const TFonteRL& fonte, Qt::Alignment al)
{
    TControle c;
    c.Nome = nome;
    c.Geo = QRectF(x, y, w, h);
    c.Texto = texto;
    c.Fonte = fonte;
    c.Alinhamento = al;
    return Add(c);
}

TControle& TBanda::Memo(const QString& nome, double x, double y, double w, double h, const QString& texto,
                        const TFonteRL& fonte, bool autoAltura)
{
    // Built as a text control with the default alignment, then marked as a memo.
    TControle& c = Texto(nome, x, y, w, h, texto, fonte);
    c.Memo = true;
    c.AutoAltura = autoAltura;
    return c;
}

TControle& TBanda::Linha(double x1, double y1, double x2, double y2, double caneta)
{
    TControle c;
    c.Tipo = TTipoControle::Linha;
    // Geo keeps the two ends as given, possibly with negative width or height.
    c.Geo = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    c.Caneta = caneta;
    return Add(c);
}

TControle& TBanda::Retangulo(const QString& nome, double x, double y, double w, double h, double caneta)
{
    TControle c;
    c.Nome = nome;
    c.Tipo = TTipoControle::Retangulo;
    c.Geo = QRectF(x, y, w, h);
    c.Caneta = caneta;
    return Add(c);
}

TControle& TBanda::Preenchimento(const QString& nome, double x, double y, double w, double h, const QColor& cor)
{
    TControle c;
    c.Nome = nome;
    c.Tipo = TTipoControle::Preenchimento;
    c.Geo = QRectF(x, y, w, h);
    c.Fundo = cor;
    return Add(c);
}

// The first control with that name, or nullptr when none has it.
TControle* TBanda::Controle(const QString& nome)
{
    for (TControle& c : Controles)
        if (c.Nome == nome)
            return &c;
    return nullptr;
}

// --- Pages ---

const TElemento* TPagina::Elemento(const QString& nome) const
{
    for (const TElemento& e : Elementos)
        if (e.Nome == nome)
            return &e;
    return nullptr;
}

bool TPagina::TemBanda(const QString& nome) const
{
    for (const TBandaImpressa& b : Bandas)
        if (b.Nome == nome)
            return true;
    return false;
}

// The full text of every text element in page order, one per line, for searching and comparing a
// page's content.
QString TPagina::Texto() const
{
    QStringList l;
    for (const TElemento& e : Elementos)
        if (e.Tipo == TTipoControle::Texto)
            l << e.TextoCompleto();
    return l.join(u'\n');
}

// --- Report ---

struct TRelatorio::Estado {
    TDocumentoRL Doc;
    // The number of the page being built; 0 before the first one.
    int Pagina = 0;
    // Y is the next free position; Limite is where the flow must end, above the footers;
    // InicioFluxo is where the flow starts below the page's headers.
    double Y = 0;
    double Limite = 0;
    double InicioFluxo = 0;
    // The page's title bands left no room for the column headers: its flow is empty and the
    // first band of the flow goes to the next page.
    bool SemFluxo = false;
    bool ComTitulos = false;
    // The footers prepared for the current page with their heights, placed by FecharPagina.
    std::vector<std::pair<TBanda*, double>> Rodapes;
};

TRelatorio::TRelatorio() = default;

TBanda& TRelatorio::NovaBanda(const QString& nome, TTipoBanda tipo, double altura)
{
    // Each band is on the heap, so the reference returned stays valid as more bands are added.
    Bandas.push_back(std::make_unique<TBanda>(nome, tipo, altura));
    return *Bandas.back();
}

TBanda* TRelatorio::Banda(const QString& nome)
{
    for (auto& b : Bandas)
        if (b->Nome == nome)
            return b.get();
    return nullptr;
}

TBanda& TRelatorio::Efetiva(TBanda& b)
{
    // The scaled copy when Escala is not 1, otherwise the band itself.
    auto it = fEscaladas.find(&b);
    return it == fEscaladas.end() ? b : *it->second;
}

bool TRelatorio::PrepararBanda(TBanda& original, int pagina, double& altura)
{
    // Reset first so that only the hook can ask for a new page; the hook runs on every
    // preparation, once per page for headers and footers and once per record for details.
    original.NovaPagina = false;
    if (original.AntesDeImprimir)
        original.AntesDeImprimir(original, pagina);
    // A hidden band returns false and leaves altura as it was.
    if (!original.Visivel)
        return false;
    if (std::abs(Escala - 1) > 1e-9) {
        // The band as the hook left it, every size multiplied: the page keeps its size.
        auto copia = std::make_unique<TBanda>(original);
        copia->AntesDeImprimir = nullptr;
        copia->Altura *= Escala;
        for (TControle& c : copia->Controles) {
            c.Geo = QRectF(c.Geo.left() * Escala, c.Geo.top() * Escala, c.Geo.width() * Escala, c.Geo.height() * Escala);
            c.Fonte.Tamanho *= Escala;
            c.TamanhoMinimo *= Escala;
            c.Caneta *= Escala;
        }
        // Refilled in place: the flow may hold a reference to the earlier copy.
        auto& lugar = fEscaladas[&original];
        if (lugar)
            *lugar = std::move(*copia);
        else
            lugar = std::move(copia);
    }
    TBanda& b = Efetiva(original);
    altura = b.Altura;
    // Only visible auto-height memos grow the band. Example: band 10 tall, memo from 2 to 7
    // needing 12 gives max(10, 2 + 12 + 3) = 17.
    for (const TControle& c : b.Controles)
        if (c.Visivel && c.Tipo == TTipoControle::Texto && c.Memo && c.AutoAltura) {
            const double h = std::max(c.Geo.height(), AlturaMemo(c.Texto, c.Fonte, c.Geo.width()));
            altura = std::max(altura, c.Geo.top() + h + (b.Altura - c.Geo.bottom()));
        }
    return true;
}

namespace {

// Copies the control's fields and moves it by the left margin and the band's y on the page; text
// controls also get their final lines.
TElemento ElementoDe(const TControle& c, const QString& banda, double dx, double dy, double crescimento)
{
    TElemento e;
    e.Nome = c.Nome;
    e.Banda = banda;
    e.Tipo = c.Tipo;
    e.Geo = c.Geo.translated(dx, dy);
    e.Fonte = c.Fonte;
    e.Alinhamento = c.Alinhamento;
    e.Angulo = c.Angulo;
    e.Fundo = c.Fundo;
    e.Caneta = c.Caneta;
    e.EstiloCaneta = c.EstiloCaneta;
    e.Imagem = c.Imagem;
    e.Esticar = c.Esticar;
    e.Proporcional = c.Proporcional;
    e.Codigo = c.Codigo;
    if (c.Tipo != TTipoControle::Texto)
        return e;

    // For turned text, 90 or 270 degrees, the box's height is the line width and its width the
    // room for lines.
    const bool vertical = std::abs(std::fmod(c.Angulo, 180.0)) > 1;
    const double largura = vertical ? c.Geo.height() : c.Geo.width();
    const double alturaCaixa = vertical ? c.Geo.width() : c.Geo.height();
    if (c.Memo) {
        e.Linhas = QuebrarTexto(c.Texto, c.Fonte, largura);
        e.AlturaLinha = AlturaLinha(c.Fonte);
        if (c.AutoAltura) {
            // An auto-height memo's element grows to all its lines; the band was already grown to
            // match in PrepararBanda.
            e.Geo.setHeight(std::max(c.Geo.height(), e.Linhas.size() * e.AlturaLinha));
        } else {
            // What does not fit the box is left out rather than drawn over its neighbours.
            const auto cabem = qsizetype(std::floor((alturaCaixa + 0.5) / e.AlturaLinha));
            // At least one line is kept whatever the box's height.
            while (e.Linhas.size() > std::max<qsizetype>(cabem, 1) && e.Linhas.size() > 0)
                e.Linhas.removeLast();
            // A box under one line tall whose only line is empty draws nothing.
            if (cabem < 1 && e.Linhas.size() == 1 && e.Linhas[0].isEmpty())
                e.Linhas.clear();
        }
    } else {
        QString t = c.Texto;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList proprias = t.split(u'\n');
        auto maior = [&](const QStringList& ls) {
            double m = 0;
            for (const QString& l : ls)
                m = std::max(m, LarguraTexto(l, e.Fonte));
            return m;
        };
        // A label shrinks its font until its lines fit (a label of several lines in height
        // too, so they never spill over its frame); where its box has room for more lines it
        // also breaks words; at the smallest size what does not fit the box is left out.
        for (;;) {
            e.AlturaLinha = AlturaLinha(e.Fonte);
            e.Linhas = proprias;
            // A single line always counts as fitting in height; only the width can shrink it.
            const bool cabeAltura = proprias.size() <= 1 || proprias.size() * e.AlturaLinha <= alturaCaixa + 0.5;
            if (cabeAltura && maior(e.Linhas) <= largura + 0.01)
                break;
            const QStringList quebradas = QuebrarTexto(t, e.Fonte, largura);
            // More lines only between words: a word cut in two reads worse than a smaller font.
            const bool entrePalavras = quebradas.join(u' ').split(u' ', Qt::SkipEmptyParts).size() ==
                                       QString(t).replace(u'\n', u' ').split(u' ', Qt::SkipEmptyParts).size();
            // Breaking is only taken when it adds lines, so the loop cannot settle on the same
            // lines it just rejected.
            if (entrePalavras && quebradas.size() * e.AlturaLinha <= alturaCaixa + 0.5 && quebradas.size() > proprias.size()) {
                e.Linhas = quebradas;
                break;
            }
            if (e.Fonte.Tamanho <= c.TamanhoMinimo) {
                e.Linhas = quebradas;
                const auto cabem = std::max<qsizetype>(1, qsizetype(std::floor((alturaCaixa + 0.5) / e.AlturaLinha)));
                const bool cortado = e.Linhas.size() > cabem;
                while (e.Linhas.size() > cabem)
                    e.Linhas.removeLast();
                // With Reticencias, the last kept line ends in "..." so the cut is visible.
                if (cortado && c.Reticencias)
                    e.Linhas.last() = CortarComReticencias(e.Linhas.last(), e.Fonte, largura);
                break;
            }
            // Never below TamanhoMinimo, so the next round meets the stopping case.
            e.Fonte.Tamanho = std::max(c.TamanhoMinimo, e.Fonte.Tamanho - 0.5);
        }
    }
    (void)crescimento;
    return e;
}

}  // namespace

void TRelatorio::Colocar(Estado& e, TBanda& original, double y, double altura)
{
    // The scaled copy is placed when there is one; the same band is recorded on the page at full
    // useful width.
    TBanda& b = Efetiva(original);
    TPagina& pg = e.Doc.Paginas.back();
    pg.Bandas.push_back({b.Nome, QRectF(MargemEsquerda, y, LarguraUtil(), altura)});
    // How much the band grew over its design height, e.g. 17 - 10 = 7 when a memo grew it.
    const double crescimento = altura - b.Altura;
    for (const TControle& c : b.Controles) {
        if (!c.Visivel)
            continue;
        TElemento el = ElementoDe(c, b.Nome, MargemEsquerda, y, crescimento);
        // Frames and lines that reach the band's bottom follow the band when it grows.
        if (crescimento > 0 && c.Tipo == TTipoControle::Linha) {
            // A line's ends that sit on the band's bottom move down with it.
            QPointF a = el.Geo.topLeft(), z = el.Geo.bottomRight();
            // Ends within half a unit of the band's bottom move down. Example: a line from 0 to 10
            // in a band grown from 10 to 17 becomes 0 to 17.
            if (c.Geo.top() >= b.Altura - 0.5)
                a.ry() += crescimento;
            if (c.Geo.bottom() >= b.Altura - 0.5)
                z.ry() += crescimento;
            el.Geo = QRectF(a, z);
        } else if (crescimento > 0 && c.Tipo != TTipoControle::Texto && c.Geo.bottom() >= b.Altura - 0.5) {
            el.Geo.setBottom(el.Geo.bottom() + crescimento);
        }
        pg.Elementos.push_back(std::move(el));
    }
}

void TRelatorio::NovaPaginaRL(Estado& e)
{
    ++e.Pagina;
    // A new page takes the report's size; FecharPagina may change its height later when the height
    // is unlimited.
    e.Doc.Paginas.emplace_back();
    e.Doc.Paginas.back().Numero = e.Pagina;
    e.Doc.Paginas.back().Largura = Largura;
    e.Doc.Paginas.back().Altura = Altura;
    e.Y = MargemSuperior;
    double h = 0;
    for (auto& b : Bandas)
        if (b->Tipo == TTipoBanda::Cabecalho && PrepararBanda(*b, e.Pagina, h)) {
            Colocar(e, *b, e.Y, h);
            e.Y += h;
        }
    e.ComTitulos = false;
    e.SemFluxo = false;
    // Title bands only go on the first page.
    if (e.Pagina == 1)
        for (auto& b : Bandas)
            if (b->Tipo == TTipoBanda::Titulo && PrepararBanda(*b, e.Pagina, h)) {
                Colocar(e, *b, e.Y, h);
                e.Y += h;
                e.ComTitulos = true;
            }
    // Footers are prepared now so the page knows how much room they keep at its bottom.
    e.Rodapes.clear();
    double rodape = 0;
    for (auto& b : Bandas)
        if (b->Tipo == TTipoBanda::Rodape && PrepararBanda(*b, e.Pagina, h)) {
            e.Rodapes.emplace_back(b.get(), h);
            rodape += h;
        }
    // With unlimited height the flow never breaks; otherwise it ends above the footers and the
    // bottom margin.
    e.Limite = AlturaIlimitada ? 1e9 : Altura - MargemInferior - rodape;
    std::vector<std::pair<TBanda*, double>> colunas;
    double alturaColunas = 0;
    for (auto& b : Bandas)
        if (b->Tipo == TTipoBanda::CabecalhoColuna && PrepararBanda(*b, e.Pagina, h)) {
            colunas.emplace_back(b.get(), h);
            alturaColunas += h;
        }
    // Column headers with not even one line under them would print over the footers.
    e.SemFluxo = e.ComTitulos && e.Y + alturaColunas > e.Limite + 0.01;
    if (!e.SemFluxo)
        for (auto& [b, hc] : colunas) {
            Colocar(e, *b, e.Y, hc);
            e.Y += hc;
        }
    // Everything placed in the flow starts from here, which also marks an empty flow for
    // ColocarNoFluxo.
    e.InicioFluxo = e.Y;
}

void TRelatorio::ColocarNoFluxo(Estado& e, TBanda& original, double h)
{
    TBanda& b = Efetiva(original);
    // A band never starts a page twice: at the top of a page it prints even when too tall.
    const bool noInicio = e.Y <= e.InicioFluxo + 0.01;
    // Whether the band would fit on an empty page below the headers.
    const bool cabeNumaPagina = h <= e.Limite - e.InicioFluxo + 0.01;
    // A page whose titles took the room goes on to the next one, which has none.
    const bool semEspaco = e.SemFluxo || (noInicio && e.ComTitulos && e.Y + h > e.Limite + 0.01 && !b.Divisivel);
    // A new page when there is no room, or when the page already holds bands and the band asks for
    // one or overflows and is either indivisible or would fit whole on the next page. Example:
    // Limite 280, Y 250, a 40-unit indivisible band goes to the next page.
    if (semEspaco || (!noInicio && (b.NovaPagina || (e.Y + h > e.Limite + 0.01 && (!b.Divisivel || cabeNumaPagina))))) {
        FecharPagina(e);
        NovaPaginaRL(e);
        // Prepared again so the hook sees the new page number; its height may change.
        PrepararBanda(original, e.Pagina, h);
    }
    // An indivisible band is placed even when it overflows, which only happens at the top of a
    // page.
    if (!b.Divisivel || e.Y + h <= e.Limite + 0.01) {
        Colocar(e, b, e.Y, h);
        e.Y += h;
        return;
    }
    // A band with a growing memo is split at the memo's lines and continued on the next pages.
    TControle* memo = nullptr;
    double maiorAltura = -1;
    for (TControle& c : b.Controles)
        if (c.Visivel && c.Memo && c.AutoAltura) {
            const double a = AlturaMemo(c.Texto, c.Fonte, c.Geo.width());
            if (a > maiorAltura) {
                maiorAltura = a;
                memo = &c;
            }
        }
    // A divisible band with no such memo is placed whole, overflowing.
    if (!memo) {
        Colocar(e, b, e.Y, h);
        e.Y += h;
        return;
    }
    QStringList linhas = QuebrarTexto(memo->Texto, memo->Fonte, memo->Geo.width());
    const double lh = AlturaLinha(memo->Fonte);
    const double acima = memo->Geo.top();
    const double abaixo = std::max(0.0, b.Altura - memo->Geo.bottom());
    bool primeira = true;
    while (!linhas.isEmpty()) {
        const double espaco = e.Limite - e.Y - acima - abaixo;
        // Example: 15 units of room with lines of 4 gives 3 lines.
        qsizetype n = qsizetype(std::floor((espaco + 0.01) / lh));
        // No line fits: a page holding other bands, or titles, is closed; at the top of a page
        // without titles one line is forced instead, so the loop always advances.
        if (n < 1 && (e.Y > e.InicioFluxo + 0.01 || e.ComTitulos)) {
            FecharPagina(e);
            NovaPaginaRL(e);
            continue;
        }
        n = std::clamp<qsizetype>(n, 1, linhas.size());
        // A copy per part; its hook is cleared so it does not run again.
        TBanda parte = b;
        parte.AntesDeImprimir = nullptr;
        for (TControle& c : parte.Controles) {
            if (c.Nome == memo->Nome && c.Memo) {
                c.Texto = linhas.mid(0, n).join(u'\n');
            } else if (!primeira && c.Tipo == TTipoControle::Texto) {
                // After the first part only the memo's text continues; the band's other texts are
                // hidden so they are not repeated.
                c.Visivel = false;
            }
        }
        // Example: 2 units above, 3 lines of 4 and 1 below give a part 15 tall.
        const double altura = acima + n * lh + abaixo;
        Colocar(e, parte, e.Y, altura);
        e.Y += altura;
        linhas = linhas.mid(n);
        primeira = false;
        if (!linhas.isEmpty()) {
            FecharPagina(e);
            NovaPaginaRL(e);
        }
    }
}

void TRelatorio::FecharPagina(Estado& e)
{
    // Footers sit at the flow's limit, against the bottom margin; with unlimited height they
    // follow the content and the page's height is set to end below them.
    double y = e.Limite;
    if (AlturaIlimitada) {
        // Footers follow the content; the sheet ends below them.
        y = e.Y;
        double rodape = 0;
        for (auto& [b, h] : e.Rodapes)
            rodape += h;
        e.Doc.Paginas.back().Altura = e.Y + rodape + MargemInferior;
    }
    for (auto& [b, h] : e.Rodapes) {
        Colocar(e, *b, y, h);
        y += h;
    }
    e.Rodapes.clear();
    if (AoFecharPagina)
        AoFecharPagina(e.Doc.Paginas.back(), AlturaIlimitada ? e.Doc.Paginas.back().Altura - MargemInferior : Altura - MargemInferior);
    if (AoPrepararPagina)
        AoPrepararPagina(e.Pagina);
}

TDocumentoRL TRelatorio::Preparar()
{
    // Scaled copies from an earlier run are dropped, since Escala or the bands may have changed.
    fEscaladas.clear();
    if (AntesDePreparar)
        AntesDePreparar();
    Estado e;
    e.Doc.Titulo = Titulo;
    // The document is landscape when the report is wider than tall.
    e.Doc.Paisagem = Largura > Altura;
    NovaPaginaRL(e);
    double h = 0;
    // For each record every detail band runs in the order the bands were added.
    for (int r = 0; r < Registros; ++r) {
        if (AntesDoRegistro)
            AntesDoRegistro(r);
        for (auto& b : Bandas) {
            if (b->Tipo != TTipoBanda::Detalhe || !PrepararBanda(*b, e.Pagina, h))
                continue;
            ColocarNoFluxo(e, *b, h);
        }
    }
    for (auto& b : Bandas) {
        if (b->Tipo != TTipoBanda::Sumario || !PrepararBanda(*b, e.Pagina, h))
            continue;
        ColocarNoFluxo(e, *b, h);
    }
    // The last page is closed like every other, so it gets its footers and hooks.
    FecharPagina(e);

    // Second pass: page numbers.
    const int total = int(e.Doc.Paginas.size());
    const QString sTotal = QString::number(total);
    for (TPagina& pg : e.Doc.Paginas) {
        pg.Total = total;
        const QString sPag = QString::number(pg.Numero);
        for (TElemento& el : pg.Elementos)
            for (QString& l : el.Linhas)
                if (l.contains(u'{')) {
                    l.replace(TokenPagina, sPag);
                    l.replace(TokenTotal, sTotal);
                }
    }
    return std::move(e.Doc);
}

void GarantirAplicacaoGui()
{
    // Any existing application, even a console one, is kept.
    if (QCoreApplication::instance())
        return;
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char nome[] = "trataxml";
    static char* argv[] = {nome, nullptr};
    // Widgets too: the preview is a dialog.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

}  // namespace rl
