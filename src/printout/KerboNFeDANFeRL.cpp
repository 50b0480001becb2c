/*
 * Holds the Brazilian value formats shared by the DANFE templates and the base template's print
 * flow. Preparar has the subclass's Montar build the bands of RLNFe, lays them out through
 * TDFeReportFortes, and then sets the PDF metadata. Imprimir prepares one document per invoice,
 * each from a fresh template made by the factory, and sends them all to one print job. SalvarPDF
 * prepares a single invoice with narrower left-aligned value cells and writes it.
 * CompletarGradeItens and PosicionarMarcaDagua are hooks for finished pages: one extends the item
 * grid down the page, the other moves the watermark behind everything else.
 */
#include "KerboNFeDANFeRL.h"

#include "KerboDFeReportFortes.h"
#include "KerboRLPintura.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalNFe.h"

namespace danferl {

// Goes through a double and the Brazilian grouping, so 1234.5 prints as "1.234,50".
QString Valor(const Currency& c)
{
    return FormatarNumeroBR(c.ToDouble());
}

QString Data(TDateTime d)
{
    return DataOuVazio(d);
}

QString DataHora(TDateTime d)
{
    return DataHoraOuVazio(d);
}

// The mask with PtBR settings shows "," as the "." grouping separator and keeps leading zeros, so
// 1234 gives "000.001.234".
QString Numero9(int n)
{
    return FormatarFloatPorMascara(QStringLiteral("000,000,000"), n, TFormatSettings::PtBR());
}

QString Cep(int cep)
{
    // Zero or a negative number gives an empty cell instead of a masked "00000-000".
    return cep > 0 ? MascararCEPInteiro(cep) : QString();
}

QString Fone(const QString& f)
{
    return f.isEmpty() ? QString() : MascararTelefone(f);
}

// Example: ("Rua A ", "0", " Sala 2", " - ") gives "Rua A - Sala 2". A number of "0" or empty is
// dropped, and a complement that is blank after trimming adds nothing, separator included.
QString Endereco(const QString& xLgr, const QString& nro, const QString& xCpl, const QString& sepCpl)
{
    QString r = Trim(xLgr);
    // The number is compared as it stands, without trimming, so " 0" is still printed.
    if (nro != QStringLiteral("0") && !nro.isEmpty())
        r += QStringLiteral(", ") + nro;
    if (!Trim(xCpl).isEmpty())
        r += sepCpl + Trim(xCpl);
    return r;
}

}  // namespace danferl

TfrlDANFeRL::TfrlDANFeRL() = default;
TfrlDANFeRL::~TfrlDANFeRL() = default;

namespace {
const QString Credito = QStringLiteral("Trata XML - DANFE");
}

// Montar must run before PrepararReport, because the report engine lays out whatever bands RLNFe
// holds at that moment. Without an invoice the title and keywords stay unset, but author and
// creator are always set.
rl::TDocumentoRL TfrlDANFeRL::Preparar()
{
    rl::GarantirAplicacaoGui();
    Montar();
    rl::TDocumentoRL d = TDFeReportFortes::PrepararReport(RLNFe, fpDANFe);
    if (fpNFe) {
        d.Titulo = TituloPDF(*fpNFe);
        d.PalavrasChave = PalavrasChavePDF(*fpNFe);
    }
    d.Autor = Credito;
    d.Criador = Credito;
    return d;
}

QString TfrlDANFeRL::TituloPDF(const TNFe& ANFe)
{
    return QStringLiteral("DANFE - Nota fiscal nº ") +
           FormatarFloatPorMascara(QStringLiteral("000,000,000"), ANFe.Ide.nNF, TFormatSettings::PtBR());
}

QString TfrlDANFeRL::PalavrasChavePDF(const TNFe& ANFe)
{
    // The recipient's CNPJ/CPF goes in unmasked here, unlike the cells printed on the page.
    return QStringLiteral("Número:") + FormatarFloatPorMascara(QStringLiteral("000,000,000"), ANFe.Ide.nNF, TFormatSettings::PtBR()) +
           QStringLiteral("; Data de emissão: ") + DataOuVazio(ANFe.Ide.dEmi) + QStringLiteral("; Destinatário: ") +
           ANFe.Dest.xNome + QStringLiteral("; CNPJ: ") + ANFe.Dest.CNPJCPF + QStringLiteral("; Valor total: ") +
           FormatarNumeroBR(ANFe.Total.ICMSTot.vNF.ToDouble());
}

// An empty list returns before any print options are built, so nothing is shown. Each template
// lives only for its own loop turn, and the prepared document it returns is what outlives it.
void TfrlDANFeRL::Imprimir(TKerboNFeDANFeRL* ADANFe, const std::vector<TNFe*>& ADocumentos, const TFabrica& AFabrica)
{
    if (ADocumentos.empty())
        return;
    // Each invoice is its own report (its own page numbering); the chain is one job.
    std::vector<rl::TDocumentoRL> docs;
    docs.reserve(ADocumentos.size());
    for (TNFe* nfe : ADocumentos) {
        std::unique_ptr<TfrlDANFeRL> form = AFabrica();
        form->fpNFe = nfe;
        form->fpDANFe = ADANFe;
        // Zero means no PDF width reduction for preview or printing.
        form->fpAuxDiferencaPDF = 0;
        docs.push_back(form->Preparar());
    }
    // The pointers are taken only after docs is complete, because a push_back after a pointer was
    // taken could reallocate the vector and leave that pointer dangling.
    std::vector<const rl::TDocumentoRL*> ptrs;
    for (const auto& d : docs)
        ptrs.push_back(&d);
    rl::TOpcoesImpressao opcoes = TDFeReportFortes::AjustarReport(*ADANFe);
    // The dialogs propose the name and folder of the program's own PDF of the first invoice.
    opcoes.ArquivoPDF = ADANFe->NomeArquivoPDF(*ADocumentos.front());
    rl::ImprimirDocumentos(ptrs, opcoes);
}

QString TfrlDANFeRL::SalvarPDF(TKerboNFeDANFeRL* ADANFe, TNFe* ANFe, const QString& AFile)
{
    fpNFe = ANFe;
    fpDANFe = ADANFe;
    const QString arquivo = TDFeReportFortes::AjustarFiltroPDF(AFile);
    // Set before Preparar so that Montar's cell widths already see the PDF reduction of 10.
    fpAuxDiferencaPDF = 10;
    const rl::TDocumentoRL d = Preparar();
    TDFeReportFortes::GravarPDF(d, arquivo, *ADANFe);
    // The returned name is the one AjustarFiltroPDF produced, which may differ from AFile.
    return arquivo;
}

// Works on an already laid-out page. fimItens is the lowest bottom of any item or item-information
// band. proximo is the top of the first other band that starts at or below it, or limite when
// there is none. Example: items end at 400 and a footer starts at 520, so every column line of the
// last item row is copied from 400 to 520 and a 0.7 base line closes the grid at 520. A page with
// no item band, or a gap under 0.5, is left as it is.
void TfrlDANFeRL::CompletarGradeItens(rl::TPagina& pg, double limite)
{
    auto ehItem = [](const QString& nome) { return nome == QStringLiteral("rlbItens") || nome == QStringLiteral("RLBandInfAd"); };
    double fimItens = -1;
    for (const rl::TBandaImpressa& b : pg.Bandas)
        if (ehItem(b.Nome))
            fimItens = std::max(fimItens, b.Geo.bottom());
    if (fimItens < 0)
        return;
    double proximo = limite;
    for (const rl::TBandaImpressa& b : pg.Bandas)
        if (!ehItem(b.Nome) && b.Geo.top() >= fimItens - 0.01)
            proximo = std::min(proximo, b.Geo.top());
    if (proximo - fimItens < 0.5)
        return;
    // The column lines of the last item row on the page, as they stand.
    std::vector<rl::TElemento> colunas;
    double topoUltima = -1;
    // Vertical lines are those whose two x values match within 0.01. The greatest top among them
    // is the top of the lowest item row on the page.
    for (const rl::TElemento& e : pg.Elementos)
        if (e.Banda == QStringLiteral("rlbItens") && e.Tipo == rl::TTipoControle::Linha && std::abs(e.Geo.left() - e.Geo.right()) < 0.01)
            topoUltima = std::max(topoUltima, std::min(e.Geo.top(), e.Geo.bottom()));
    double esquerda = 1e9, direita = -1e9;
    for (const rl::TElemento& e : pg.Elementos)
        if (e.Banda == QStringLiteral("rlbItens") && e.Tipo == rl::TTipoControle::Linha &&
            std::abs(e.Geo.left() - e.Geo.right()) < 0.01 && std::abs(std::min(e.Geo.top(), e.Geo.bottom()) - topoUltima) < 0.01) {
            rl::TElemento l = e;
            l.Nome = QStringLiteral("rlsGradeItens");
            l.Banda = QStringLiteral("rlbGradeItens");
            l.Geo = QRectF(QPointF(e.Geo.left(), fimItens), QPointF(e.Geo.left(), proximo));
            colunas.push_back(l);
            esquerda = std::min(esquerda, e.Geo.left());
            direita = std::max(direita, e.Geo.left());
        }
    if (colunas.empty())
        return;
    // The base line copies the first column line's other properties, then takes a 0.7 pen and
    // spans from the leftmost to the rightmost column.
    rl::TElemento base = colunas.front();
    base.Caneta = 0.7;
    base.Geo = QRectF(QPointF(esquerda, proximo), QPointF(direita, proximo));
    colunas.push_back(base);
    // The grid is also recorded as a band, so later passes over pg.Bandas see the space it fills.
    pg.Bandas.push_back({QStringLiteral("rlbGradeItens"), QRectF(esquerda, fimItens, direita - esquerda, proximo - fimItens)});
    for (auto& l : colunas)
        pg.Elementos.push_back(std::move(l));
}

// Only the first element named rliMarcaDagua1 is moved. It goes to index 0, so it is drawn first
// and everything else paints over it. A negative top leaves its position unchanged.
void TfrlDANFeRL::PosicionarMarcaDagua(rl::TPagina& pg, double topo)
{
    for (size_t i = 0; i < pg.Elementos.size(); ++i)
        if (pg.Elementos[i].Nome == QStringLiteral("rliMarcaDagua1")) {
            rl::TElemento e = std::move(pg.Elementos[i]);
            pg.Elementos.erase(pg.Elementos.begin() + qsizetype(i));
            if (topo >= 0)
                e.Geo.moveTop(topo);
            pg.Elementos.insert(pg.Elementos.begin(), std::move(e));
            return;
        }
}
