/*
 * Turns the prepared pages of the report model into painter calls and sends them to a PDF file, a
 * printer or a preview. PintarPagina scales report units to device pixels from the page's width
 * and hands each element to a drawer by type; text undoes that scale and is drawn in device
 * coordinates. SalvarPDF and PintarDocumentos share one loop in which the first page takes the
 * layout set before painting starts and every later page sets its own layout before newPage.
 * ImprimirDocumentos chooses between the process-wide hook, the preview, the print dialog and
 * direct printing. Status messages go to a hook or to one progress window kept for the whole
 * process.
 */
#include "KerboRLPintura.h"

#include "Exception.h"
#include "KerboUtilArquivo.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QProgressDialog>
#include <QToolBar>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QChildEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <zint.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>

namespace rl {

// Defined in KerboRLReport.cpp: text is drawn with the same font the layout measured, so the drawn
// widths match the widths the lines were broken to.
QFont FonteQt(const TFonteRL& f);

// Encodes with zint into vector output, then divides each rectangle's x span by the extent of all
// rectangles. Example: bars spanning x 10 to 110 give a bar at x 10 to 12 the pair (0, 0.02),
// which the caller stretches over any width.
std::vector<std::pair<double, double>> BarrasCode128(const QString& dados)
{
    std::vector<std::pair<double, double>> barras;
    // The data goes to zint as Latin-1 bytes, one byte per character; empty data gives no bars.
    const QByteArray bytes = dados.toLatin1();
    if (bytes.isEmpty())
        return barras;
    // The deleter frees the symbol on every one of the early returns below.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> s(ZBarcode_Create(), &ZBarcode_Delete);
    if (!s)
        return barras;
    s->symbology = BARCODE_CODE128;
    // No human-readable text and no side whitespace, so the rectangles are only the bars and their
    // min/max span is the symbol's own width.
    s->show_hrt = 0;
    s->whitespace_width = 0;
    if (ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size())) >= ZINT_ERROR)
        return barras;
    if (ZBarcode_Buffer_Vector(s.get(), 0) >= ZINT_ERROR || !s->vector)
        return barras;
    // Sentinels that the first rectangle replaces; with no rectangles they leave a negative width.
    double minX = 1e9;
    double maxX = -1e9;
    for (zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
        minX = std::min(minX, double(r->x));
        maxX = std::max(maxX, double(r->x + r->width));
    }
    const double largura = maxX - minX;
    // Zero or negative width (no rectangles at all) yields no bars instead of dividing by zero.
    if (largura <= 0)
        return barras;
    for (zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
        barras.emplace_back((r->x - minX) / largura, (r->x + r->width - minX) / largura);
    return barras;
}

namespace {

// Text is drawn in device coordinates with the font at its real point size: tiny fonts under a
// scaling transform would be rounded by the PDF engine and grow wider than measured.
void PintarTexto(QPainter& p, const TElemento& e, double escala)
{
    if (e.Linhas.isEmpty())
        return;
    // Saved before the transform is dropped; the restore at the end brings back PintarPagina's
    // scale for the next element.
    p.save();
    p.resetTransform();
    p.setFont(FonteQt(e.Fonte));
    p.setPen(e.Fonte.Cor);
    // The box in device pixels: every report-unit value is multiplied by escala by hand because
    // the transform was reset.
    QRectF caixa(e.Geo.left() * escala, e.Geo.top() * escala, e.Geo.width() * escala, e.Geo.height() * escala);
    if (std::abs(e.Angulo) > 0.1) {
        const QPointF c = caixa.center();
        p.translate(c);
        p.rotate(-e.Angulo);
        // fmod keeps the sign and wraps at 180: 90 and 270 give 90, so width and height swap and
        // the lines run along the box's long side; 0 and 180 give 0 and the box keeps its shape.
        const bool vertical = std::abs(std::fmod(e.Angulo, 180.0)) > 1;
        const QSizeF t = vertical ? QSizeF(caixa.height(), caixa.width()) : caixa.size();
        caixa = QRectF(-t.width() / 2, -t.height() / 2, t.width(), t.height());
    }
    // A line height set by the layout wins; otherwise it comes from the font's metrics. Either way
    // it is in report units and is converted here.
    const double lh = (e.AlturaLinha > 0 ? e.AlturaLinha : AlturaLinha(e.Fonte)) * escala;
    const double bloco = lh * e.Linhas.size();
    // The whole block is aligned, not each line. Example: a 100 px box holding 3 lines of 20 px
    // makes a 60 px block; VCenter starts it at top + 20, AlignBottom at top + 40.
    double y = caixa.top();
    if (e.Alinhamento & Qt::AlignBottom)
        y = caixa.bottom() - bloco;
    else if (e.Alinhamento & Qt::AlignVCenter)
        y = caixa.top() + (caixa.height() - bloco) / 2;
    const Qt::Alignment h = e.Alinhamento & Qt::AlignHorizontal_Mask;
    // 2000 report units of extra room on the side away from the anchor, so a line a little wider
    // than measured is never wrapped or clipped.
    const double folga = 2000 * escala;
    for (const QString& linha : e.Linhas) {
        // Wide enough never to wrap: the lines were broken by the layout.
        QRectF r(caixa.left(), y, caixa.width(), lh);
        // Right-aligned text keeps the right edge and grows to the left, centred text grows both
        // ways, and left-aligned text grows to the right.
        if (h & Qt::AlignRight)
            r.setLeft(caixa.left() - folga);
        else if (h & Qt::AlignHCenter)
            r.adjust(-folga, 0, folga, 0);
        else
            r.setRight(caixa.right() + folga);
        p.drawText(r, int(h | Qt::AlignTop | Qt::TextSingleLine), linha);
        y += lh;
    }
    p.restore();
}

void PintarCodigo(QPainter& p, const TElemento& e)
{
    // Bars are in fractions of the width and are mapped onto the element's box in report units,
    // since the painter still carries the page scale here.
    const auto barras = BarrasCode128(e.Codigo);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const auto& [a, b] : barras)
        p.drawRect(QRectF(e.Geo.left() + a * e.Geo.width(), e.Geo.top(), (b - a) * e.Geo.width(), e.Geo.height()));
    // The brush is cleared so later rectangles on the page are not filled black.
    p.setBrush(Qt::NoBrush);
}

void PintarImagem(QPainter& p, const TElemento& e)
{
    if (e.Imagem.isNull())
        return;
    QRectF alvo = e.Geo;
    // Proporcional fits the image into the box in both directions keeping its aspect ratio;
    // without Esticar an image is kept at its own size and only shrunk when larger than the box;
    // Esticar alone fills the box. Example: a 200x100 image in a 100x100 box becomes 100x50
    // starting at top + 25.
    if (e.Proporcional || !e.Esticar) {
        QSizeF s = e.Imagem.size();
        if (e.Proporcional || s.width() > alvo.width() || s.height() > alvo.height())
            s.scale(alvo.size(), Qt::KeepAspectRatio);
        alvo = QRectF(alvo.left() + (alvo.width() - s.width()) / 2, alvo.top() + (alvo.height() - s.height()) / 2,
                      s.width(), s.height());
    }
    p.drawImage(alvo, e.Imagem);
}

}  // namespace

void PintarPagina(QPainter& p, const TPagina& pagina, bool paisagem)
{
    QPaintDevice* dev = p.device();
    (void)paisagem;
    // A page without its own width is taken as A4 wide.
    const double larguraPagina = pagina.Largura > 0 ? pagina.Largura : LarguraA4;
    // Device pixels per report unit; with no device the painter draws in report units unchanged.
    const double escala = dev ? dev->width() / larguraPagina : 1.0;
    p.save();
    // Lines, frames, fills, images and barcodes are drawn in report units under this scale;
    // PintarTexto undoes it.
    p.scale(escala, escala);
    for (const TElemento& e : pagina.Elementos) {
        switch (e.Tipo) {
        case TTipoControle::Texto:
            PintarTexto(p, e, escala);
            break;
        case TTipoControle::Linha:
            // The line runs between the two ends stored in Geo; a rectangle built from two points
            // is not normalised, so a rising line keeps its direction.
            p.setPen(QPen(Qt::black, e.Caneta, e.EstiloCaneta));
            p.drawLine(e.Geo.topLeft(), e.Geo.bottomRight());
            break;
        case TTipoControle::Retangulo:
            p.setPen(QPen(Qt::black, e.Caneta, e.EstiloCaneta));
            // An invalid background colour gives an outline only.
            p.setBrush(e.Fundo.isValid() ? QBrush(e.Fundo) : QBrush(Qt::NoBrush));
            p.drawRect(e.Geo);
            p.setBrush(Qt::NoBrush);
            break;
        case TTipoControle::Preenchimento:
            p.fillRect(e.Geo, e.Fundo);
            break;
        case TTipoControle::Imagem:
            PintarImagem(p, e);
            break;
        case TTipoControle::CodigoBarras:
            PintarCodigo(p, e);
            break;
        }
    }
    p.restore();
}

namespace {

QString EscaparXml(const QString& s)
{
    return s.toHtmlEscaped();
}

// Every field is escaped so that &, < and > in a title cannot break the XML; the four-argument arg
// substitutes in one pass, so a % in the text is not read as a placeholder.
QByteArray MetadadosXmp(const TDocumentoRL& d)
{
    const QString xmp =
        QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                       "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                       "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
                       "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>"
                       "<pdf:Keywords>%3</pdf:Keywords>"
                       "<xmp:CreatorTool>%4</xmp:CreatorTool>"
                       "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
            .arg(EscaparXml(d.Titulo), EscaparXml(d.Autor), EscaparXml(d.PalavrasChave), EscaparXml(d.Criador));
    return xmp.toUtf8();
}

// A4 in its orientation, or the page's own size (receipt-style paper).
QPageLayout LayoutDaPagina(const TPagina& pg)
{
    // Within one unit of A4 in either orientation the named A4 size is used, its orientation taken
    // from width against height.
    const bool a4 = std::abs(std::min(pg.Largura, pg.Altura) - LarguraA4) < 1 && std::abs(std::max(pg.Largura, pg.Altura) - AlturaA4) < 1;
    if (a4)
        return QPageLayout(QPageSize(QPageSize::A4), pg.Largura > pg.Altura ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0));
    // Exactly the page's size: a near standard size would cut or pad the receipt.
    return QPageLayout(QPageSize(QSizeF(pg.Largura / UnidadesPorMM, pg.Altura / UnidadesPorMM), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

namespace {

// "Erro ao gerar PDF. Arquivo: <file> não pode ser gravado: <cause>", the cause in the words the
// download folder's failures use: a missing folder or a file in its place.
[[noreturn]] void FalhaGravacaoPDF(const QString& arquivo, int erro)
{
    // DescreverErroSistema words the errno value, the same way the download folder's own failures
    // are worded.
    throw Exception(QStringLiteral("Erro ao gerar PDF. Arquivo: ") + arquivo + QStringLiteral(" não pode ser gravado: ") +
                    DescreverErroSistema(erro));
}

}  // namespace

void SalvarPDF(const std::vector<const TDocumentoRL*>& documentos, const QString& arquivo)
{
    // Fonts and the PDF writer need a GUI application, which is created here when the process has
    // none.
    GarantirAplicacaoGui();
    // No documents: nothing is written and no file is made.
    if (documentos.empty())
        return;
    // Told before the pages are painted.
    const QFileInfo pasta(QFileInfo(arquivo).absolutePath());
    // The folder is checked before any page is painted, so the failure comes without the cost of
    // painting.
    if (!pasta.exists())
        FalhaGravacaoPDF(arquivo, ENOENT);
    if (!pasta.isDir())
        FalhaGravacaoPDF(arquivo, ENOTDIR);
    // Painted in memory, then put on disk whole by the one writer: a PDF that is not there
    // whole is never reported as made.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const TDocumentoRL& primeiro = *documentos.front();
    {
        // The writer lives in this block only; p.end() completes the PDF into the buffer before
        // its bytes are read below.
        QPdfWriter w(&buffer);
        // At 600 dpi the page's device width in pixels, and so escala in PintarPagina, follows
        // from the page size.
        w.setResolution(600);
        // The first page's layout has to be set before the painter begins; later pages set theirs
        // just before newPage.
        if (!primeiro.Paginas.empty())
            w.setPageLayout(LayoutDaPagina(primeiro.Paginas.front()));
        else
            w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        w.setTitle(primeiro.Titulo);
        w.setCreator(primeiro.Criador);
        w.setDocumentXmpMetadata(MetadadosXmp(primeiro));
        QPainter p;
        // A painter that cannot start on the writer is reported with the same prefix as the other
        // PDF failures.
        if (!p.begin(&w))
            throw Exception(QStringLiteral("Erro ao gerar PDF. Arquivo: ") + arquivo +
                            QStringLiteral(" não pode ser gravado: o PDF não pôde ser montado"));
        // The flag keeps the first page from calling newPage, which would leave an empty sheet at
        // the start.
        bool inicio = true;
        for (const TDocumentoRL* d : documentos)
            for (const TPagina& pg : d->Paginas) {
                if (!inicio) {
                    w.setPageLayout(LayoutDaPagina(pg));
                    w.newPage();
                }
                inicio = false;
                PintarPagina(p, pg, d->Paisagem);
            }
        p.end();
    }
    try {
        // Only EInOutError is reworded with the PDF prefix; any other exception passes to the
        // caller unchanged.
        GravarArquivoInteiro(arquivo, buffer.data());
    } catch (const EInOutError& e) {
        throw Exception(QStringLiteral("Erro ao gerar PDF. ") + e.Message());
    }
}

namespace {
// Constructed on first use and empty until DefinirDestinoImpressao sets it, so by default the
// preview and the printer are used.
TDestinoImpressao& DestinoImpressao()
{
    static TDestinoImpressao destino;
    return destino;
}
}  // namespace

void DefinirDestinoImpressao(TDestinoImpressao destino) { DestinoImpressao() = std::move(destino); }

namespace {

// The same page loop as SalvarPDF, on a printer the caller has already set up; if the painter
// cannot begin, nothing is printed and nothing is reported.
void PintarDocumentos(QPrinter* alvo, const std::vector<const TDocumentoRL*>& documentos)
{
    QPainter p;
    if (!p.begin(alvo))
        return;
    bool inicio = true;
    for (const TDocumentoRL* d : documentos)
        for (const TPagina& pg : d->Paginas) {
            // Each page after the first sets its own layout before the new page, so A4 and receipt
            // pages can be mixed in one job.
            if (!inicio) {
                alvo->setPageLayout(LayoutDaPagina(pg));
                alvo->newPage();
            }
            inicio = false;
            PintarPagina(p, pg, d->Paisagem);
        }
    p.end();
}

TDestinoStatus& DestinoStatus()
{
    static TDestinoStatus destino;
    return destino;
}

}  // namespace

void DefinirDestinoStatus(TDestinoStatus destino) { DestinoStatus() = std::move(destino); }

void MostrarStatus(const QString& mensagem)
{
    // The hook, when set, takes every message, the empty one too, and no window is made.
    if (DestinoStatus()) {
        DestinoStatus()(mensagem);
        return;
    }
    // Only where a window can be seen: never in offscreen or console runs.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QStringLiteral("offscreen") || QGuiApplication::platformName() == QStringLiteral("minimal"))
        return;
    // One window for the process, created by the first message and deleted by an empty one; the
    // next message makes a new one.
    static QProgressDialog* janela = nullptr;
    if (mensagem.isEmpty()) {
        delete janela;
        janela = nullptr;
        return;
    }
    if (!janela) {
        janela = new QProgressDialog;
        janela->setWindowTitle(QStringLiteral("DANFe"));
        janela->setCancelButton(nullptr);
        // A 0..0 range shows a busy indicator; a minimum duration of 0 shows the window at once,
        // and it has no cancel button.
        janela->setRange(0, 0);
        janela->setMinimumDuration(0);
    }
    janela->setLabelText(mensagem);
    janela->show();
    // Lets the label paint while the caller goes on working on this thread.
    QCoreApplication::processEvents();
}

QString ArquivoPDFProposto(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes)
{
    if (!opcoes.ArquivoPDF.isEmpty())
        return opcoes.ArquivoPDF;
    // Example: a document titled "NF 123" proposes "NF 123.pdf"; with no documents the result is
    // empty, which ProporArquivoPDF ignores.
    return documentos.empty() ? QString() : documentos.front()->Titulo + QStringLiteral(".pdf");
}

void ProporArquivoPDF(QPrintDialog& dialogo, const QString& arquivo)
{
    if (arquivo.isEmpty())
        return;
    // Looks for a child line edit named "filename"; when the dialog has none, it is left as it is.
    if (auto* campo = dialogo.findChild<QLineEdit*>(QStringLiteral("filename")))
        campo->setText(QDir::toNativeSeparators(arquivo));
}

namespace {

// The print dialog the preview opens for itself proposes the PDF's file too.
class TPropostaNoDialogo : public QObject {
public:
    // Parented to the preview dialog, so the filter is deleted with it.
    TPropostaNoDialogo(QObject* APai, QString AArquivo) : QObject(APai), FArquivo(std::move(AArquivo)) {}

protected:
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override
    {
        // ChildPolished arrives for each polished child of the preview; only a print dialog among
        // them gets the proposed file.
        if (AEvento->type() == QEvent::ChildPolished)
            if (auto* dialogo = qobject_cast<QPrintDialog*>(static_cast<QChildEvent*>(AEvento)->child()))
                ProporArquivoPDF(*dialogo, FArquivo);
        // The base result is returned, so the event is never swallowed.
        return QObject::eventFilter(AObjeto, AEvento);
    }

private:
    QString FArquivo;
};

}  // namespace

QDialog* CriarPreview(QPrinter& printer, const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes,
                      std::function<QString()> escolha)
{
    // Created without a parent; the caller owns it and must delete it.
    auto* dlg = new QPrintPreviewDialog(&printer);
    dlg->setWindowTitle(opcoes.TituloPreview);
    if (opcoes.PreviewSempreNoTopo)
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Captures the vector of pointers by value; the documents themselves must live as long as the
    // dialog, since the preview repaints on each paintRequested.
    QObject::connect(dlg, &QPrintPreviewDialog::paintRequested, dlg, [documentos](QPrinter* alvo) { PintarDocumentos(alvo, documentos); });
    auto* salvar = new QAction(QStringLiteral("Salvar como PDF"), dlg);
    salvar->setObjectName(QStringLiteral("acaoSalvarPDF"));
    salvar->setToolTip(QStringLiteral("Salvar como ") + FiltroPDF);
    const QString proposto = ArquivoPDFProposto(documentos, opcoes);
    // The filter proposes the file in the print dialog that the preview opens for itself.
    dlg->installEventFilter(new TPropostaNoDialogo(dlg, proposto));
    // The action is a child of the dialog, so the raw dlg pointer the lambda keeps cannot outlive
    // it.
    QObject::connect(salvar, &QAction::triggered, dlg, [dlg, documentos, escolha, proposto] {
        QString nome = escolha ? escolha() : QFileDialog::getSaveFileName(dlg, QStringLiteral("Salvar como PDF"), proposto, FiltroPDF);
        if (nome.isEmpty())
            return;
        // The extension is added unless the name already ends in ".pdf" in any case.
        if (!nome.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            nome += QStringLiteral(".pdf");
        // One line either way: the file written, or why it was not.
        bool gravou = false;
        QString texto;
        try {
            SalvarPDF(documentos, nome);
            gravou = true;
            texto = QStringLiteral("PDF gravado em ") + QDir::toNativeSeparators(nome);
        } catch (const std::exception& e) {
            texto = MensagemDe(e);
        }
        // Opened without blocking and deleted on close, so the preview stays usable while it
        // shows.
        auto* caixa = new QMessageBox(gravou ? QMessageBox::Information : QMessageBox::Critical, dlg->windowTitle(), texto,
                                      QMessageBox::Ok, dlg);
        caixa->setObjectName(QStringLiteral("caixaSalvarPDF"));
        caixa->setAttribute(Qt::WA_DeleteOnClose);
        caixa->open();
    });
    // Goes on the preview's toolbar when one is found; otherwise it only joins the dialog's action
    // list.
    if (QToolBar* barra = dlg->findChild<QToolBar*>())
        barra->addAction(salvar);
    else
        dlg->addAction(salvar);
    return dlg;
}

void ImprimirDocumentos(const std::vector<const TDocumentoRL*>& documentos, const TOpcoesImpressao& opcoes)
{
    if (documentos.empty())
        return;
    // With the hook set, nothing is shown or printed and no printer is touched.
    if (DestinoImpressao()) {
        DestinoImpressao()(documentos, opcoes);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    // The printer is only changed when a different one is named; an empty name keeps the default.
    if (!opcoes.Impressora.isEmpty() && opcoes.Impressora != printer.printerName())
        printer.setPrinterName(opcoes.Impressora);
    printer.setDuplex(QPrinter::DuplexNone);
    // Zero or negative copy counts keep the printer's own count.
    if (opcoes.NumCopias > 0 && opcoes.NumCopias != printer.copyCount())
        printer.setCopyCount(opcoes.NumCopias);
    // The first page's layout; later pages set their own in PintarDocumentos.
    if (!documentos.front()->Paginas.empty())
        printer.setPageLayout(LayoutDaPagina(documentos.front()->Paginas.front()));
    printer.setDocName(documentos.front()->Titulo);

    // The preview only runs in a widgets application; it prints through its own print action, so
    // nothing is printed here after exec returns.
    if (opcoes.MostraPreview && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::unique_ptr<QDialog> dlg(CriarPreview(printer, documentos, opcoes));
        dlg->exec();
        return;
    }
    if (opcoes.MostraSetup && !opcoes.MostraPreview && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QPrintDialog dlg(&printer);
        ProporArquivoPDF(dlg, ArquivoPDFProposto(documentos, opcoes));
        // A cancelled print dialog prints nothing.
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    // Without widgets or without any dialog asked for, the pages go straight to the printer.
    PintarDocumentos(&printer, documentos);
}

}  // namespace rl
