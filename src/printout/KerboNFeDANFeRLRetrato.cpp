/*
 * Builds the portrait DANFE layout as a list of report bands on RLNFe, from the NF-e held in fpNFe
 * and the printing options in fpDANFe. Static helpers work out texts and geometry: status marks,
 * protocol and billing data, item column edges, per-item values, volume rows and the split of the
 * additional data. Montar calls them while it creates header, title, column-header, detail,
 * summary and footer bands in print order. Detail bands are filled per record: AntesDoRegistro
 * stores the record index in FNumItem, and each item band's AntesDeImprimir reads it to set its
 * controls. Work that needs a finished page runs in AoFecharPagina.
 */
#include "KerboNFeDANFeRLRetrato.h"

#include "DateTime.h"
#include "KerboDFeReportFortes.h"
#include "KerboDFeUtil.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalConversaoNFe.h"
#include "tessalNFe.h"

#include "KerboNFe.h"

#include <QFileInfo>

#include <cmath>

using rl::TBanda;
using rl::TControle;
using rl::TFonteRL;
using rl::TTipoBanda;
using rl::TTipoControle;

namespace {

// Printed in the key box only when DadosProtocolo sets Portal.
const QString PortalNacional = QStringLiteral("www.nfe.fazenda.gov.br/portal");
// Shared grey fill of the cancelled/denied strip and the contingency notice, both of which print
// white text on it.
const QColor CinzaFaixa(0x80, 0x80, 0x80);
// Below this a value is no longer read reliably on paper: it is cut instead.
constexpr double TamanhoMinimoValor = 6;

using namespace danferl;

}  // namespace

TfrlDANFeRLRetrato::TfrlDANFeRLRetrato() = default;
TfrlDANFeRLRetrato::~TfrlDANFeRLRetrato() = default;

// Works out the three status marks. Status becomes the red text in the key box, Faixa the grey
// strip repeated on every page, and a false Protocolo hides both caption and value of the protocol
// cell. The cancelled flag wins over any cStat. Example: cStat 110 fills Status and Faixa with the
// denied text; cStat 101 fills only Status, so no strip prints; cStat 100 changes nothing.
TfrlDANFeRLRetrato::TMarcas TfrlDANFeRLRetrato::MarcasDeStatus(const TNFe& ANFe, bool ACancelada)
{
    const int cStat = ANFe.procNFe.cStat;
    const TtessalTipoEmissao tp = ANFe.Ide.tpEmis;
    TMarcas m;
    if (ACancelada) {
        m.Status = m.Faixa = QStringLiteral("NF-e CANCELADA");
    } else if (cStat <= 0) {
        if (tp == teNormal || tp == teSCAN) {
            m.Status = QStringLiteral("NF-E NÃO ENVIADA PARA SEFAZ");
            m.Protocolo = false;
        }
    } else if (cStat == 100) {
    } else if (cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155) {
        m.Status = QStringLiteral("NF-e CANCELADA");
    } else if (cStat == 110 || cStat == 205 || cStat == 301 || cStat == 302) {
        m.Status = m.Faixa = QStringLiteral("NF-e DENEGADA");
    } else {
        m.Status = ANFe.procNFe.xMotivo;
        m.Protocolo = false;
    }
    return m;
}

// Caption of the protocol cell. Montar asks for it only while the marks keep the protocol visible.
// The contingency and FSDA caption matches the contingency key that DadosProtocolo puts in the
// value.
QString TfrlDANFeRLRetrato::LegendaProtocolo(const TNFe& ANFe)
{
    const TtessalTipoEmissao tp = ANFe.Ide.tpEmis;
    if (tp == teContingencia || tp == teFSDA)
        return QStringLiteral("DADOS DA NF-E");
    // DPEC without an authorisation number shows the registration supplied through the options,
    // hence this caption.
    if (tp == teDPEC && ANFe.procNFe.nProt.isEmpty())
        return QStringLiteral("NÚMERO DE REGISTRO DO EPEC");
    return QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO");
}

// Left edges of the item columns, built from the right edge leftwards out of fixed widths. Example
// for a width of 752: AliqIPI 728, AliqICMS 702, ValorIPI 662, ValorICMS 618, BaseICMS 570,
// Desconto 525, Total 473, Unitario 423, Quantidade 378, then Unidade 352, CFOP 324, CST 298 and
// NCM 252. Codigo is always 0.
TfrlDANFeRLRetrato::TColunas TfrlDANFeRLRetrato::ColunasItens(double ALargura, int ALarguraCodigo, bool ADesconto)
{
    TColunas c;
    c.ComDesconto = ADesconto;
    c.Fim = ALargura;
    // Right-hand fixed columns, from the right edge.
    c.AliqIPI = ALargura - 24;
    c.AliqICMS = c.AliqIPI - 26;
    c.ValorIPI = c.AliqICMS - 40;
    c.ValorICMS = c.ValorIPI - 44;
    c.BaseICMS = c.ValorICMS - 48;
    // Right edge of the discount column. It stays the same in both layouts, so the tax columns
    // never move when the discount column is dropped.
    const double fimDesconto = c.BaseICMS;
    c.Desconto = fimDesconto - 45;
    c.Total = c.Desconto - 52;
    c.Unitario = c.Total - 50;
    c.Quantidade = c.Unitario - 45;
    if (!ADesconto) {
        // Quantity, unit price and total share the freed space in thirds, 4 units apart.
        const double espaco = fimDesconto - c.Quantidade - 12;
        // In the 752 example without discount: espaco = 570 - 378 - 12 = 180, terco = 60, Unitario
        // 442, Total 506, and each of the three columns is 64 wide, which fills the whole span
        // again (3 × 64 = 180 + 12).
        const double terco = std::round(espaco / 3);
        c.Unitario = c.Quantidade + terco + 4;
        c.Total = c.Unitario + terco + 4;
        // Desconto collapses onto BaseICMS, so LDesconto comes out 0 below.
        c.Desconto = fimDesconto;
    }
    // Widths come from neighbouring edges. With the discount column they are 45, 50, 52 and 45.
    c.LQuantidade = c.Unitario - c.Quantidade;
    c.LUnitario = c.Total - c.Unitario;
    c.LTotal = c.Desconto - c.Total;
    c.LDesconto = fimDesconto - c.Desconto;
    // The columns left of quantity hang from the quantity edge, so they shift with it in both
    // layouts.
    c.Unidade = c.Quantidade - 26;
    c.CFOP = c.Unidade - 28;
    c.CST = c.CFOP - 26;
    c.NCM = c.CST - 46;
    c.Codigo = 0;
    // The description starts right after the code column but never later than 40 units before NCM.
    // In the 752 example it starts at LarguraCodProd + 2 or at 212, whichever is smaller.
    c.Descricao = std::min<double>(ALarguraCodigo + 2, c.NCM - 40);
    return c;
}

// Used both for the second barcode in the key box and, split into blocks, as the protocol value in
// contingency.
QString TfrlDANFeRLRetrato::ChaveContingencia(const TNFe& ANFe)
{
    // The NF-e component owns the rule; this template only prints it.
    return TKerboNFe::GerarChaveContingencia(ANFe);
}

// Chooses the protocol cell's value and which portal lines show. Contingency and FSDA show the
// contingency key in blocks and no portal lines. DPEC always shows the national portal line.
// Off-line emission shows nothing. Every other type shows both portal lines only once cStat is
// positive.
TfrlDANFeRLRetrato::TProtocolo TfrlDANFeRLRetrato::DadosProtocolo(const TNFe& nfe, const TKerboNFeDANFeRL& d,
                                                                  const TMarcas& marcas)
{
    TProtocolo r;
    switch (nfe.Ide.tpEmis) {
    case teContingencia:
    case teFSDA:
        r.Valor = ChaveEmBlocos(ChaveContingencia(nfe));
        break;
    case teDPEC:
        r.Portal = true;
        // Without an authorisation number the DPEC value comes from the options; with one it is
        // the number followed by the receipt date and time.
        if (nfe.procNFe.nProt.isEmpty())
            r.Valor = d.Protocolo;
        else
            r.Valor = nfe.procNFe.nProt + u' ' + DataHora(nfe.procNFe.dhRecbto);
        break;
    case teOffLine:
        break;
    default:
        r.Portal = r.Sefaz = nfe.procNFe.cStat > 0;
        // A protocol text given in the options overrides the one built from nProt and dhRecbto.
        r.Valor = !d.Protocolo.isEmpty() ? d.Protocolo : nfe.procNFe.nProt + u' ' + DataHora(nfe.procNFe.dhRecbto);
        break;
    }
    // Done last, so hidden marks blank the value in every emission type, the contingency key
    // included.
    if (!marcas.Protocolo)
        r.Valor.clear();
    return r;
}

// Returns the text of the billing band's left cell and whether the band shows. The caller passes
// the cash-payment wording.
TfrlDANFeRLRetrato::TFaturaRL TfrlDANFeRLRetrato::DadosFatura(const TNFe& nfe, const TKerboNFeDANFeRL& d, const QString& aVista)
{
    TFaturaRL r;
    const TFat& fat = nfe.Cobr.Fat;
    r.Visivel = d.ExibeCampoFatura;
    r.ComNumero = !fat.nFat.isEmpty();
    // From version 4.0 the left cell has a fixed title. The band shows only when the option is on
    // and the invoice has a number.
    if (nfe.infNFe.Versao() >= 4.0) {
        r.Esquerda = QStringLiteral("DADOS DA FATURA");
        r.Visivel = r.Visivel && r.ComNumero;
        return r;
    }
    // Before 4.0 only "other" payment also demands an invoice number. Cash and term payment keep
    // the visibility given by the option alone.
    switch (nfe.Ide.indPag) {
    case ipVista: r.Esquerda = aVista; break;
    case ipPrazo: r.Esquerda = QStringLiteral("PAGAMENTO A PRAZO"); break;
    case ipOutras:
        r.Esquerda = QStringLiteral("OUTROS");
        r.Visivel = r.Visivel && r.ComNumero;
        break;
    default: break;  // no payment indicator: the cell stays empty
    }
    return r;
}

// Texts of item i for the columns that depend on options. The caller must pass a valid index,
// since the item pointer is used unchecked. The CST cell is the goods origin followed by the CSOSN
// for Simples Nacional issuers, otherwise by the CST.
TfrlDANFeRLRetrato::TValoresItem TfrlDANFeRLRetrato::ValoresItem(const TNFe& nfe, TKerboNFeDANFeRL& d, int i)
{
    const TDetCollectionItem* det = nfe.Det.Items(i);
    const TProd& p = det->Prod;
    const TICMS& icms = det->Imposto.ICMS;
    TValoresItem v;
    v.CST = OrigemMercadoriaParaTexto(icms.orig) +
            (nfe.Emit.CRT == crtSimplesNacional ? CSOSNIcmsParaTexto(icms.CSOSN) : CSTIcmsParaTexto(icms.CST));
    // Both units are printed only when the option asks for both and they differ. With equal units
    // the case falls through to the commercial branch below.
    if (d.ImprimeValor == iuComercialETributavel && p.uCom != p.uTrib) {
        v.Unidade = d.ManterUnidades(p.uCom, p.uTrib);
        v.Quantidade = d.ManterQuantidades(p.qCom.ToDouble(), p.qTrib.ToDouble());
        v.Unitario = d.ManterValoresUnitarios(p.vUnCom, p.vUnTrib);
    } else if (d.ImprimeValor == iuTributavel) {
        v.Unidade = p.uTrib;
        v.Quantidade = d.FormatarQuantidade(p.qTrib.ToDouble(), true);
        v.Unitario = d.FormatarValorUnitario(p.vUnTrib);
    } else {
        v.Unidade = p.uCom;
        v.Quantidade = d.FormatarQuantidade(p.qCom.ToDouble(), true);
        v.Unitario = d.FormatarValorUnitario(p.vUnCom);
    }
    // Montar's captions match the net-total switch. With ImprimeTotalLiquido the total column is
    // captioned as discount and gets this figure, and the discount column is captioned as net and
    // gets vProd minus it.
    const double desc = d.ManterVDesc(p.qCom.ToDouble(), p.vUnCom, p.vDesc.ToDouble());
    if (d.ImprimeTotalLiquido) {
        v.Total = FormatarNumeroBR(desc);
        v.Desconto = FormatarNumeroBR(p.vProd.ToDouble() - desc);
    } else {
        v.Total = Valor(p.vProd);
        v.Desconto = FormatarNumeroBR(desc);
    }
    return v;
}

// Six texts for volume k, in column order: quantity, species, brand, numbering, gross weight, net
// weight. Zero quantity and non-positive weights print empty, and weights use three decimals.
QStringList TfrlDANFeRLRetrato::ValoresVolume(const TNFe& nfe, int k)
{
    const TTransp& tr = nfe.Transp;
    QStringList r;
    // An index past the last volume yields six empty strings. Montar reads volume 0 even when the
    // note has no volumes, and relies on this to index [0..5] without checks.
    if (k >= tr.Vol.Count()) {
        for (int i = 0; i < 6; ++i)
            r << QString();
        return r;
    }
    const TVolCollectionItem* vol = tr.Vol.Items(k);
    const QString m3 = MascaraDecimais(3, true);
    r << (vol->qVol > 0 ? QString::number(vol->qVol) : QString()) << vol->esp << vol->marca << vol->nVol
      << (vol->pesoB > Currency(0) ? FormatarNumeroBR(vol->pesoB.ToDouble(), m3) : QString())
      << (vol->pesoL > Currency(0) ? FormatarNumeroBR(vol->pesoL.ToDouble(), m3) : QString());
    return r;
}

// Splits ATexto into the part that fits a box of ALargura by AAltura in AFonte and the rest. The
// 0.01 tolerance keeps a text that fits exactly from being split by rounding.
void TfrlDANFeRLRetrato::DividirDadosAdicionais(const QString& ATexto, const TFonteRL& AFonte, double ALargura,
                                                 double AAltura, QString& AParte, QString& AResto)
{
    auto cabe = [&](const QString& t) { return rl::AlturaMemo(t, AFonte, ALargura) <= AAltura + 0.01; };
    if (cabe(ATexto)) {
        AParte = ATexto;
        AResto.clear();
        return;
    }
    // Cut points: every space or line break. The longest prefix that still fits is kept.
    std::vector<qsizetype> cortes;
    for (qsizetype i = 0; i < ATexto.size(); ++i)
        if (ATexto[i] == u' ' || ATexto[i] == u'\n' || ATexto[i] == u'\r')
            cortes.push_back(i);
    // Binary search over the cut points for the longest prefix that fits. It assumes a longer
    // prefix never needs less height. With no spaces or line breaks hi is -1, the loop is skipped
    // and melhor stays -1.
    qsizetype lo = 0, hi = qsizetype(cortes.size()) - 1, melhor = -1;
    while (lo <= hi) {
        const qsizetype meio = (lo + hi) / 2;
        // Example: "AAA BBB CCC" has cuts at 3 and 7. If "AAA BBB" fits and the whole does not,
        // AParte is "AAA BBB" and AResto is "CCC".
        if (cabe(ATexto.left(cortes[size_t(meio)]))) {
            melhor = meio;
            lo = meio + 1;
        } else {
            hi = meio - 1;
        }
    }
    // Not even the first word fits: the box stays empty and everything goes to the continuation.
    if (melhor < 0) {
        AParte.clear();
        AResto = ATexto;
        return;
    }
    // The separator at the cut belongs to neither part.
    const qsizetype pos = cortes[size_t(melhor)];
    AParte = ATexto.left(pos);
    qsizetype inicio = pos + 1;
    // A CR LF pair is dropped as one break, so the remainder does not start with an empty line.
    if (ATexto[pos] == u'\r' && inicio < ATexto.size() && ATexto[inicio] == u'\n')
        ++inicio;
    AResto = ATexto.mid(inicio);
}

// Creates every band in print order. The NF-e and option objects are captured by reference in
// print callbacks, so they must outlive the report run.
void TfrlDANFeRLRetrato::Montar()
{
    TNFe& nfe = *fpNFe;
    TKerboNFeDANFeRL& d = *fpDANFe;
    rl::TRelatorio& R = RLNFe;
    // Montar starts from no bands, so a second call rebuilds the layout instead of appending to
    // it.
    R.Bandas.clear();

    // Step 1: margins, item line height.
    TDFeReportFortes::AjustarMargem(R, d);
    // All x positions below are in these usable-width units. Several cells end at W so the last
    // one absorbs whatever width is left.
    const double W = R.LarguraUtil();
    const double A = d.AltLinhaComun;
    // Item lines are at least 12 high. A spacing of 10 gives 12, 13 or more is used as given.
    const double alturaItem = d.EspacoEntreProdutos < 13 ? 12 : d.EspacoEntreProdutos;
    // Non-digit characters are stripped from the ID; the same digits feed the barcodes and the
    // printed key.
    R.Titulo = ApenasDigitos(nfe.infNFe.ID);
    const QString chave = ApenasDigitos(nfe.infNFe.ID);

    // Fonts.
    TFonteRL base;
    // Any font choice other than Courier New and Arial falls back to Times New Roman.
    switch (d.Fonte().Nome) {
    case nfCourierNew: base.Familia = QStringLiteral("Courier New"); break;
    case nfArial: base.Familia = QStringLiteral("Arial"); break;
    default: base.Familia = QStringLiteral("Times New Roman"); break;
    }
    const bool courier = d.Fonte().Nome == nfCourierNew;
    TFonteRL legenda = base;
    legenda.Tamanho = 5.5;
    TFonteRL titulo = base;
    titulo.Tamanho = 6.5;
    titulo.Negrito = true;
    TFonteRL valor = base;
    // Courier values are one point smaller than the configured size.
    valor.Tamanho = d.Fonte().TamanhoFonteDemaisCampos - (courier ? 1 : 0);
    valor.Negrito = d.Fonte().Negrito;
    TFonteRL info;  // additional-information memos keep the layout's family
    info.Familia = QStringLiteral("Arial");
    info.Tamanho = d.Fonte().TamanhoFonteInformacoesComplementares;
    TFonteRL item;
    item.Familia = QStringLiteral("Arial");
    item.Tamanho = 6.5;

    // Height of one value line, used to bottom-align single-line values in the billing and volume
    // rows.
    const double alturaValor = rl::AlturaLinha(valor);
    // A boxed cell: frame, caption one unit below its top, value aligned to its bottom.
    auto celula = [&](TBanda& b, const QString& nome, double x, double y, double w, double h, const QString& leg,
                      const QString& val, Qt::Alignment al = Qt::AlignLeft) -> TControle& {
        b.Retangulo(nome + QStringLiteral("_Moldura"), x, y, w, h, 0.7);
        b.Texto(nome + QStringLiteral("_Legenda"), x + 2, y + 1, w - 4, rl::AlturaLinha(legenda), leg, legenda);
        // Left-aligned values lose fpAuxDiferencaPDF of width, capped at a quarter of the cell and
        // never leaving less than 10. Example: w 160 and a reduction of 8 give a value width of
        // 148.
        const double reducao = (al & Qt::AlignLeft) ? fpAuxDiferencaPDF : 0;
        const double lv = std::max(10.0, w - 4 - std::min(reducao, w / 4));
        // The value may take the room below the caption when it needs a second line; it
        // shrinks no further than the smallest legible size and is then cut with "...".
        TControle& c = b.Texto(nome, x + 2, y + 9, lv, h - 10, val, valor, al | Qt::AlignBottom);
        // A value font already below 6 keeps its own size as the minimum rather than being allowed
        // to grow.
        c.TamanhoMinimo = std::min(valor.Tamanho, TamanhoMinimoValor);
        c.Reticencias = true;
        return c;
    };
    // Every band's title takes its top 10 units, which is why band contents start at y 10.
    auto tituloBanda = [&](TBanda& b, const QString& texto) {
        b.Texto(b.Nome + QStringLiteral("_Titulo"), 0, 0, W, 10, texto, titulo, Qt::AlignLeft | Qt::AlignBottom);
    };

    // Steps 2-4: logo, watermark, status marks, receipt summary.
    QImage logo;
    const bool temLogo = TDFeReportFortes::CarregarLogo(logo, d.Logo);
    QImage marcaDagua;
    // The watermark loads only from an existing file. Otherwise the image stays null and no
    // watermark control is added.
    if (!d.MarcadAgua.isEmpty() && QFileInfo(d.MarcadAgua).isFile())
        marcaDagua.load(d.MarcadAgua);
    const TMarcas marcas = MarcasDeStatus(nfe, d.Cancelada);
    const TtessalTipoEmissao tpEmis = nfe.Ide.tpEmis;
    // Selects the second barcode in the key box.
    const bool contingenciaComChave = tpEmis == teContingencia || tpEmis == teFSDA;

    // The default phrase is stored in the member, so later calls keep whatever text is there.
    // Every %s becomes the issuer name.
    if (FRecebemoDe.isEmpty())
        FRecebemoDe = QStringLiteral("RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO");
    const QString recebemos = QString(FRecebemoDe).replace(QStringLiteral("%s"), nfe.Emit.xNome);
    QString resumo;
    // A custom summary text wins over the built one, which is issue date, recipient and total.
    if (d.ExibeResumoCanhoto)
        resumo = !d.TextoResumoCanhoto.isEmpty()
                     ? d.TextoResumoCanhoto
                     : QStringLiteral("EMISSÃO: ") + Data(nfe.Ide.dEmi) + QStringLiteral("  -  DEST. / REM.: ") +
                           nfe.Dest.xNome + QStringLiteral("  -  VALOR TOTAL: R$ ") + Valor(nfe.Total.ICMSTot.vNF);
    const QString numero = QStringLiteral("Nº ") + Numero9(nfe.Ide.nNF);
    // The series is padded to three digits, so series 1 prints as "SÉRIE 001".
    const QString serie = QStringLiteral("SÉRIE ") + CompletarZerosEsquerda(QString::number(nfe.Ide.serie), 3);
    // With continuous forms, frames and fixed captions are left out throughout and mostly data is
    // printed.
    const bool continuo = d.FormularioContinuo;

    // --- Receipt stub and cut line ---
    const TTipoBanda tipoCanhoto = d.PosCanhoto == prRodape ? TTipoBanda::Rodape : TTipoBanda::Cabecalho;
    // Hides a band on every page after the first.
    auto soPagina1 = [](TBanda& b, int pagina) { b.Visivel = pagina == 1; };
    // The cut line band is 12 high with a dashed line through its middle, drawn only on
    // non-continuous forms.
    auto criarCorte = [&] {
        TBanda& corte = R.NovaBanda(QStringLiteral("rlbDivisaoRecibo"), tipoCanhoto, 12);
        corte.AntesDeImprimir = soPagina1;
        if (!continuo)
            corte.Linha(0, 6, W, 6, 0.7).EstiloCaneta = Qt::DashLine;
    };
    // Bands of a kind print in the order they are made: at the top the stub comes first and the
    // cut line under it; at the foot the cut line comes first, between the additional data and
    // the stub.
    auto criarCanhoto = [&] {
        if (d.PosCanhoto == prRodape)
            criarCorte();
        TFonteRL frase = info;
        frase.Tamanho = std::min(7.0, info.Tamanho);
        // Two stub layouts: the standard one with a number box on the right, and a taller one with
        // the key barcode there.
        if (d.PosCanhotoLayout == prlPadrao) {
            // Height of the phrase row. The resumo line adds 10.
            const double linha = d.ExibeResumoCanhoto ? 25 : 15;
            TBanda& b = R.NovaBanda(QStringLiteral("rlbReciboHeader"), tipoCanhoto, linha + 27);
            b.AntesDeImprimir = soPagina1;
            // The right 112 units hold the NF-e number box. The left part is split into the phrase
            // row above and the date and signature cells below.
            const double xd = W - 112;
            if (!continuo) {
                b.Retangulo(QStringLiteral("rlsRecibo"), 0, 0, W, linha + 25, 0.7);
                b.Linha(xd, 0, xd, linha + 25, 0.7);
                b.Linha(0, linha, xd, linha, 0.7);
                b.Linha(130, linha, 130, linha + 25, 0.7);
            }
            b.Texto(QStringLiteral("rllRecebemosDe"), 3, 2, xd - 6, 11, continuo ? QString() : recebemos, frase);
            if (d.ExibeResumoCanhoto)
                b.Texto(QStringLiteral("rllResumo"), 3, 13, xd - 6, 10, resumo, frase);
            if (!continuo) {
                b.Texto(QStringLiteral("rllDataRecebimento"), 3, linha + 1, 125, 8, QStringLiteral("DATA DE RECEBIMENTO"), legenda);
                b.Texto(QStringLiteral("rllIdentificacao"), 133, linha + 1, xd - 136, 8,
                        QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), legenda);
            }
            TFonteRL nf = base;
            nf.Tamanho = 12;
            nf.Negrito = true;
            b.Texto(QStringLiteral("rllNFe"), xd + 2, 2, 108, 16, QStringLiteral("NF-e"), nf, Qt::AlignHCenter | Qt::AlignTop);
            TFonteRL nn = base;
            nn.Tamanho = 9;
            nn.Negrito = true;
            b.Texto(QStringLiteral("rllNumNF0"), xd + 2, 20, 108, 12, numero, nn, Qt::AlignHCenter | Qt::AlignTop);
            b.Texto(QStringLiteral("rllSerie0"), xd + 2, 33, 108, 12, serie, nn, Qt::AlignHCenter | Qt::AlignTop);
        } else {
            // The barcode layout is 65 or 85 high and reserves the right 250 units for number,
            // series and the barcode of the key.
            const double alt = d.ExibeResumoCanhoto ? 85 : 65;
            const double linha = d.ExibeResumoCanhoto ? 25 : 15;
            TBanda& b = R.NovaBanda(QStringLiteral("rlbReciboHeaderBarra"), tipoCanhoto, alt);
            b.AntesDeImprimir = soPagina1;
            const double xd = W - 250;
            if (!continuo) {
                b.Retangulo(QStringLiteral("rlsReciboBarra"), 0, 0, W, alt - 2, 0.7);
                b.Linha(xd, 0, xd, alt - 2, 0.7);
            }
            b.Texto(QStringLiteral("rllRecebemosDeBarra"), 3, 2, xd - 6, 11, continuo ? QString() : recebemos, frase);
            if (d.ExibeResumoCanhoto)
                b.Texto(QStringLiteral("rllResumoBarra"), 3, 13, xd - 6, 10, resumo, frase);
            if (!continuo) {
                b.Linha(0, linha + 20, xd, linha + 20, 0.7);
                b.Texto(QStringLiteral("rllDataRecebimentoBarra"), 3, linha + 23, 125, 8, QStringLiteral("DATA DE RECEBIMENTO"), legenda);
                b.Texto(QStringLiteral("rllIdentificacaoBarra"), 133, linha + 23, xd - 136, 8,
                        QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), legenda);
            }
            TFonteRL nn = base;
            nn.Tamanho = 9;
            nn.Negrito = true;
            b.Texto(QStringLiteral("rllNumNFBarra"), xd + 4, 2, 242, 12, QStringLiteral("NF-e  ") + numero + u' ' + u' ' + serie, nn,
                    Qt::AlignHCenter | Qt::AlignTop);
            TControle bc;
            bc.Nome = QStringLiteral("rlbCodigoBarrasRecibo");
            bc.Tipo = TTipoControle::CodigoBarras;
            bc.Codigo = chave;
            bc.Geo = QRectF(xd + 8, 18, 234, 36);
            b.Add(bc);
        }
        if (d.PosCanhoto != prRodape)
            criarCorte();
    };
    // A header stub is made here, before the issuer band. A footer stub is made only after the
    // additional data, so it prints below it.
    if (d.PosCanhoto != prRodape)
        criarCanhoto();

    // --- Issuer, DANFE and key boxes ---
    const double HB = 132;
    // The band is the three boxes of height HB plus two rows of cells of height A.
    TBanda& bEmit = R.NovaBanda(QStringLiteral("rlbEmitente"), TTipoBanda::Cabecalho, HB + 2 * A + 2);
    {
        // Three boxes side by side: issuer 0–300, DANFE 302–428, and the key box from 430 to the
        // right edge.
        const double xDanfe = 302, wDanfe = 126, xChave = 430, wChave = W - 430;
        if (!continuo) {
            bEmit.Retangulo(QStringLiteral("rliEmitente"), 0, 0, 300, HB, 0.7);
            bEmit.Texto(QStringLiteral("rllIdentificacao"), 2, 2, 296, 9, QStringLiteral("IDENTIFICAÇAO DO EMITENTE"), legenda,
                       Qt::AlignHCenter | Qt::AlignTop);
        }
        QRectF rNome(4, 14, 292, 28);
        QRectF rEnd(4, 42, 292, HB - 15 - 42);
        // The logo is drawn only when it loaded and the form is not continuous. The expand option
        // replaces its geometry before AjustarLogo. Logo on top moves it to a wide strip at the
        // top, otherwise name and address move right of the logo to x 96.
        if (temLogo && !continuo) {
            TControle img;
            img.Nome = QStringLiteral("rliLogo");
            img.Tipo = TTipoControle::Imagem;
            img.Imagem = logo;
            img.Geo = QRectF(4, 14, 88, HB - 20);
            img.Proporcional = true;
            if (d.ExpandeLogoMarca) {
                img.Geo = QRectF(2, 14, 268, 101);
                TDFeReportFortes::AjustarLogo(img, d.ExpandeLogoMarcaConfig());
            }
            if (d.LogoemCima) {
                img.Geo = QRectF(8, 16, 258, 42);
            } else {
                rNome = QRectF(96, 14, 200, 28);
                rEnd = QRectF(96, 42, 200, HB - 15 - 42);
            }
            bEmit.Add(img);
        }
        if (d.LogoemCima) {
            // The last step of the preparation: these places win over the logo's.
            rNome = QRectF(8, 58, 255, 28);
            rEnd = QRectF(8, 80, 255, 25);
        }
        // Name and address are skipped under an expanded logo, which takes their place, and on
        // continuous forms.
        if (!(d.ExpandeLogoMarca && temLogo) && !continuo) {
            TFonteRL fn = base;
            fn.Tamanho = d.Fonte().TamanhoFonteRazaoSocial;
            fn.Negrito = true;
            TControle& nome = bEmit.Memo(QStringLiteral("rlmEmitente"), rNome.x(), rNome.y(), rNome.width(), rNome.height(),
                                        d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant), fn, false);
            nome.Alinhamento = Qt::AlignHCenter | Qt::AlignTop;
            const TenderEmit& e = nfe.Emit.EnderEmit;
            QStringList linhas;
            // One address line: street with number and complement, district, CEP, city and state.
            // Phone, fax, site and e-mail follow on their own lines when present.
            linhas << Endereco(e.xLgr, e.nro, e.xCpl, QStringLiteral(" ")) + QStringLiteral(" - ") + Trim(e.xBairro) +
                          QStringLiteral(" - CEP:") + Cep(e.CEP) + QStringLiteral(" - ") + e.xMun + QStringLiteral(" - ") + e.UF;
            QString tel = QStringLiteral("TEL: ") + Fone(e.fone);
            if (!d.Fax.isEmpty())
                tel += QStringLiteral(" - FAX: ") + Fone(d.Fax);
            linhas << tel;
            if (!d.Site.isEmpty())
                linhas << d.Site;
            if (!d.Email.isEmpty())
                linhas << d.Email;
            TFonteRL fe = base;
            // A zero or negative configured size falls back to 7.
            fe.Tamanho = d.Fonte().TamanhoFonteEndereco > 0 ? d.Fonte().TamanhoFonteEndereco : 7;
            TControle& end = bEmit.Memo(QStringLiteral("rlmEndereco"), rEnd.x(), rEnd.y(), rEnd.width(), rEnd.height(),
                                       linhas.join(u'\n'), fe, false);
            end.Alinhamento = Qt::AlignHCenter | Qt::AlignTop;
        }

        // DANFE box.
        if (!continuo) {
            bEmit.Retangulo(QStringLiteral("rliDANFE"), xDanfe, 0, wDanfe, HB, 0.7);
            TFonteRL fd = base;
            fd.Tamanho = 14;
            fd.Negrito = true;
            bEmit.Texto(QStringLiteral("rllDANFE"), xDanfe + 2, 4, wDanfe - 4, 20, QStringLiteral("DANFE"), fd, Qt::AlignHCenter | Qt::AlignTop);
            TFonteRL fs = base;
            fs.Tamanho = 7;
            bEmit.Texto(QStringLiteral("rllDocumento1"), xDanfe + 2, 25, wDanfe - 4, 10, QStringLiteral("DOCUMENTO AUXILIAR DA"), fs,
                       Qt::AlignHCenter | Qt::AlignTop);
            bEmit.Texto(QStringLiteral("rllDocumento2"), xDanfe + 2, 36, wDanfe - 4, 10, QStringLiteral("NOTA FISCAL ELETRÔNICA"), fs,
                       Qt::AlignHCenter | Qt::AlignTop);
            bEmit.Texto(QStringLiteral("rllTipoEntrada"), xDanfe + 8, 50, 70, 10, QStringLiteral("0 - ENTRADA"), fs);
            bEmit.Texto(QStringLiteral("rllTipoSaida"), xDanfe + 8, 60, 70, 10, QStringLiteral("1 - SAÍDA"), fs);
            bEmit.Retangulo(QStringLiteral("rliEntradaSaida"), xDanfe + 92, 50, 20, 20, 0.7);
        }
        TFonteRL fe = base;
        fe.Tamanho = 12;
        fe.Negrito = true;
        // The entry/exit digit, number, series and page count print even on continuous forms; only
        // the frames and captions are left out.
        bEmit.Texto(QStringLiteral("rllEntradaSaida"), xDanfe + 92, 52, 20, 18, nfe.Ide.tpNF == tnEntrada ? QStringLiteral("0") : QStringLiteral("1"),
                   fe, Qt::AlignHCenter | Qt::AlignTop);
        TFonteRL fn = base;
        fn.Tamanho = courier ? 7 : 10;
        fn.Negrito = true;
        bEmit.Texto(QStringLiteral("rllNumNF1"), xDanfe + 2, courier ? 79 : 78, wDanfe - 4, 14, numero, fn, Qt::AlignHCenter | Qt::AlignTop);
        bEmit.Texto(QStringLiteral("rllSERIE1"), xDanfe + 2, 94, wDanfe - 4, 14, serie, fn, Qt::AlignHCenter | Qt::AlignTop);
        TFonteRL ff = base;
        ff.Tamanho = 8;
        ff.Negrito = true;
        // Page and total tokens of the report engine, giving the "fl. n/total" text.
        bEmit.Texto(QStringLiteral("rllPageNumber"), xDanfe + 2, 112, wDanfe - 4, 12,
                   QStringLiteral("fl. ") + rl::TokenPagina + u'/' + rl::TokenTotal, ff, Qt::AlignHCenter | Qt::AlignTop);

        // Key box: barcode, key, then the portal texts, the contingency barcode and the status
        // text stacked below the key, each in a place of its own.
        if (!continuo)
            bEmit.Retangulo(QStringLiteral("rliChave"), xChave, 0, wChave, HB, 0.7);
        TControle bc;
        bc.Nome = QStringLiteral("rliBarCode");
        bc.Tipo = TTipoControle::CodigoBarras;
        bc.Codigo = chave;
        // Barcode of the access key across the top of the key box.
        bc.Geo = QRectF(xChave + 12, 5, wChave - 24, 38);
        bEmit.Add(bc);
        if (!continuo) {
            bEmit.Linha(xChave, 46, W, 46, 0.7);
            bEmit.Texto(QStringLiteral("rllChaveLegenda"), xChave + 2, 47, wChave - 4, 8, QStringLiteral("CHAVE DE ACESSO"), legenda);
        }
        TFonteRL fk = base;
        fk.Tamanho = courier ? 7 : 8;
        fk.Negrito = true;
        bEmit.Texto(QStringLiteral("rllChave"), xChave + 2, 55, wChave - 12, 12, ChaveEmBlocos(chave), fk,
                   Qt::AlignHCenter | Qt::AlignTop);
        if (!continuo)
            bEmit.Linha(xChave, 68, W, 68, 0.7);

        // Protocol value and portal flags. The value is already blank when the marks hide the
        // protocol.
        const TProtocolo dp = DadosProtocolo(nfe, d, marcas);
        const bool portal = dp.Portal;
        const bool sefaz = dp.Sefaz;
        const QString protocolo = dp.Valor;
        const bool status = !marcas.Status.isEmpty();
        TFonteRL fp = base;
        fp.Tamanho = courier ? 6 : 7;
        // With a status text below them the portal lines close up from the key's line.
        double y = status ? 71 : 74;
        // Line step of the portal texts: 10 with a status text, 11 without.
        const double passo = status ? 10 : 11;
        if (portal) {
            bEmit.Texto(QStringLiteral("rllConsulta"), xChave + 2, y, wChave - 4, 10,
                       QStringLiteral("Consulta de autenticidade no portal nacional da NF-e"), fp, Qt::AlignHCenter | Qt::AlignTop);
            bEmit.Texto(QStringLiteral("rllEnderecoPortal"), xChave + 2, y + passo, wChave - 4, 10, PortalNacional, fp,
                       Qt::AlignHCenter | Qt::AlignTop);
            y += 2 * passo;
        }
        if (sefaz) {
            bEmit.Texto(QStringLiteral("rllSefaz"), xChave + 2, y, wChave - 4, 10, QStringLiteral("ou no site da Sefaz Autorizadora"),
                       fp, Qt::AlignHCenter | Qt::AlignTop);
            y += passo;
        }
        // The contingency barcode has a fixed place regardless of the portal lines above. It is
        // shorter (28) when a status text must fit below it, and y moves under it.
        if (contingenciaComChave) {
            TControle bc2;
            bc2.Nome = QStringLiteral("rliBarCodeContingencia");
            bc2.Tipo = TTipoControle::CodigoBarras;
            bc2.Codigo = ChaveContingencia(nfe);
            bc2.Geo = status ? QRectF(xChave + 12, 72, wChave - 24, 28) : QRectF(xChave + 12, 74, wChave - 24, 50);
            bEmit.Add(bc2);
            y = bc2.Geo.bottom() + 1;
        }
        if (status) {
            TFonteRL fst = base;
            fst.Tamanho = 14;
            fst.Negrito = true;
            fst.Cor = Qt::red;
            // The status starts below whatever came before and fills down to 3 above the box
            // bottom. Example: no portal, no contingency, y 71, so top 72 and height 132 - 3 - 72
            // = 57. With both portal lines, y is 91, top 92 and height 37.
            const double topo = std::max(y + 1, 71.0);
            bEmit.Texto(QStringLiteral("rllStatus"), xChave + 2, topo, wChave - 4, HB - 3 - topo, marcas.Status, fst,
                       Qt::AlignHCenter | Qt::AlignVCenter);
        }

        // Operation and registration rows.
        celula(bEmit, QStringLiteral("rllNatOperacao"), 0, HB, xChave, A, QStringLiteral("NATUREZA DE OPERAÇÃO"), nfe.Ide.natOp);
        // Hidden marks blank the caption here and, through DadosProtocolo, the value.
        TControle& prot = celula(bEmit, QStringLiteral("rllProtocolo"), xChave, HB, wChave, A,
                                 marcas.Protocolo ? LegendaProtocolo(nfe) : QString(), protocolo);
        (void)prot;
        celula(bEmit, QStringLiteral("rllInscricaoEstadual"), 0, HB + A, 250, A, QStringLiteral("INSCRIÇÃO ESTADUAL"), nfe.Emit.IE);
        celula(bEmit, QStringLiteral("rllInscrEstSubst"), 250, HB + A, 250, A, QStringLiteral("INSCRIÇÃO ESTADUAL DO SUBST. TRIB."),
               nfe.Emit.IEST);
        celula(bEmit, QStringLiteral("rllCNPJ"), 500, HB + A, W - 500, A, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(nfe.Emit.CNPJCPF));
    }

    // --- Recipient ---
    {
        // Ten units of title plus three rows of cells, each cell A high.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbDestinatario"), TTipoBanda::Titulo, 10 + 3 * A + 2);
        tituloBanda(b, QStringLiteral("DESTINATÁRIO / REMETENTE"));
        const TDest& dt = nfe.Dest;
        const TenderDest& e = dt.EnderDest;
        celula(b, QStringLiteral("rllDestNome"), 0, 10, 440, A, QStringLiteral("NOME / RAZÃO SOCIAL"), dt.xNome);
        celula(b, QStringLiteral("rllDestCNPJ"), 440, 10, 160, A, QStringLiteral("CNPJ / CPF"),
               !dt.idEstrangeiro.isEmpty() ? dt.idEstrangeiro : MascararCNPJouCPF(dt.CNPJCPF));
        celula(b, QStringLiteral("rllEmissao"), 600, 10, W - 600, A, QStringLiteral("DATA DA EMISSÃO"), Data(nfe.Ide.dEmi));
        celula(b, QStringLiteral("rllDestEndereco"), 0, 10 + A, 330, A, QStringLiteral("ENDEREÇO"),
               Endereco(e.xLgr, e.nro, e.xCpl, QStringLiteral(" ")));
        celula(b, QStringLiteral("rllDestBairro"), 330, 10 + A, 190, A, QStringLiteral("BAIRRO / DISTRITO"), e.xBairro);
        celula(b, QStringLiteral("rllDestCEP"), 520, 10 + A, 80, A, QStringLiteral("CEP"), Cep(e.CEP));
        celula(b, QStringLiteral("rllSaida"), 600, 10 + A, W - 600, A, QStringLiteral("DATA SAÍDA / ENTRADA"), Data(nfe.Ide.dSaiEnt));
        celula(b, QStringLiteral("rllDestCidade"), 0, 10 + 2 * A, 300, A, QStringLiteral("MUNICÍPIO"), e.xMun);
        celula(b, QStringLiteral("rllDestFone"), 300, 10 + 2 * A, 130, A, QStringLiteral("FONE / FAX"), Fone(e.fone));
        celula(b, QStringLiteral("rllDestUF"), 430, 10 + 2 * A, 40, A, QStringLiteral("UF"), e.UF);
        celula(b, QStringLiteral("rllDestIE"), 470, 10 + 2 * A, 130, A, QStringLiteral("INSCRIÇÃO ESTADUAL"), dt.IE);
        QString hora;
        // Version 2.0 keeps the exit time in a field of its own; other versions take the time part
        // of dSaiEnt. A date whose time part is zero leaves the cell blank.
        const TDateTime h = nfe.infNFe.Versao() == 2.0 ? nfe.Ide.hSaiEnt : nfe.Ide.dSaiEnt;
        if (!h.IsEmpty() && std::abs(TimeOf(h).Value) > 1e-9)
            hora = FormatDateTime(QStringLiteral("hh:nn:ss"), TimeOf(h), TFormatSettings::PtBR());
        celula(b, QStringLiteral("rllHoraSaida"), 600, 10 + 2 * A, W - 600, A, QStringLiteral("HORA DA SAÍDA"), hora);
    }

    // --- Pick-up and delivery ---
    auto local = [&](const QString& nome, const QString& tit, const TLocalNFe& l) {
        TBanda& b = R.NovaBanda(nome, TTipoBanda::Titulo, 10 + 3 * A + 2);
        b.Visivel = !l.xLgr.isEmpty();
        tituloBanda(b, tit);
        celula(b, nome + QStringLiteral("Nome"), 0, 10, 440, A, QStringLiteral("NOME / RAZÃO SOCIAL"), l.xNome);
        celula(b, nome + QStringLiteral("CNPJ"), 440, 10, 160, A, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(l.CNPJCPF));
        celula(b, nome + QStringLiteral("IE"), 600, 10, W - 600, A, QStringLiteral("INSCRIÇÃO ESTADUAL"), l.IE);
        celula(b, nome + QStringLiteral("Endereco"), 0, 10 + A, 360, A, QStringLiteral("ENDEREÇO"),
               Endereco(l.xLgr, l.nro, l.xCpl, QStringLiteral(" - ")));
        celula(b, nome + QStringLiteral("Bairro"), 360, 10 + A, 240, A, QStringLiteral("BAIRRO / DISTRITO"), l.xBairro);
        celula(b, nome + QStringLiteral("CEP"), 600, 10 + A, W - 600, A, QStringLiteral("CEP"), Cep(l.CEP));
        celula(b, nome + QStringLiteral("Cidade"), 0, 10 + 2 * A, 360, A, QStringLiteral("MUNICÍPIO"), l.xMun);
        celula(b, nome + QStringLiteral("UF"), 360, 10 + 2 * A, 60, A, QStringLiteral("UF"), l.UF);
        celula(b, nome + QStringLiteral("Fone"), 420, 10 + 2 * A, W - 420, A, QStringLiteral("TELEFONE / FAX"), Fone(l.fone));
    };
    local(QStringLiteral("rlbRetirada"), QStringLiteral("INFORMAÇÕES DO LOCAL DE RETIRADA"), nfe.Retirada);
    local(QStringLiteral("rlbEntrega"), QStringLiteral("INFORMAÇÕES DO LOCAL DE ENTREGA"), nfe.Entrega);

    // --- Billing ---
    {
        // Visibility and the left text come from DadosFatura; from 4.0 on the "PAGAMENTO" caption
        // is left out.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbFaturaReal"), TTipoBanda::Titulo, 10 + A + 2);
        const bool v4 = nfe.infNFe.Versao() >= 4.0;
        const TFat& fat = nfe.Cobr.Fat;
        const TFaturaRL df = DadosFatura(nfe, d, QStringLiteral("PAGAMENTO A VISTA"));
        const QString esquerda = df.Esquerda;
        const bool visivel = df.Visivel;
        b.Visivel = visivel;
        tituloBanda(b, QStringLiteral("FATURA"));
        b.Retangulo(QStringLiteral("rliFatura"), 0, 10, W, A, 0.7);
        b.Texto(QStringLiteral("rllPagamentoLegenda"), 2, 11, 258, 8, v4 ? QString() : QStringLiteral("PAGAMENTO"), legenda);
        TFonteRL fb = valor;
        fb.Negrito = true;
        // Bottom-aligns a one-line value so its bottom sits 1 unit above the cell's bottom edge.
        b.Texto(QStringLiteral("rllFatura"), 2, 10 + A - alturaValor - 1, 258, alturaValor, esquerda, fb, Qt::AlignLeft | Qt::AlignBottom);
        const bool comNumero = !fat.nFat.isEmpty();
        // Column edges on a 752 scale, scaled to W and held at least 40 from the right edge. At W
        // 752 the first three columns are 171, 98 and 107 wide, and the last runs from 652 to W
        // minus 4.
        const double xs[] = {264, 439, 541, 652};
        const QString legs[] = {QStringLiteral("NÚMERO"), QStringLiteral("VALOR ORIGINAL"), QStringLiteral("VALOR DESCONTO"),
                                QStringLiteral("VALOR LÍQUIDO")};
        const QString vals[] = {fat.nFat, Valor(fat.vOrig), Valor(fat.vDesc), Valor(fat.vLiq)};
        for (int i = 0; i < 4; ++i) {
            const double x = std::min(xs[i] * W / 752.0, W - 40);
            const double w = (i < 3 ? std::min(xs[i + 1] * W / 752.0, W - 40) : W) - x - 4;
            // Without an invoice number the captions and values stay blank, while a pre-4.0 band
            // can still show its left cell.
            b.Texto(QStringLiteral("rllFatLegenda%1").arg(i), x, 11, w, 8, comNumero ? legs[i] : QString(), legenda);
            b.Texto(QStringLiteral("rllFatValor%1").arg(i), x, 10 + A - alturaValor - 1, w, alturaValor,
                    comNumero ? vals[i] : QString(), valor, Qt::AlignLeft | Qt::AlignBottom);
        }
    }

    // --- Duplicates and payments: one grid procedure ---
    auto grade = [&](const QString& nome, const QString& tit, int vagas, int preenchidos, const QStringList& legendas,
                     const std::function<QStringList(int)>& valores) {
        const int n = std::min(preenchidos, vagas);
        const int linhas = std::max(1, (n + 3) / 4);
        const double moldura = 27 + 13 * (linhas - 1);
        TBanda& b = R.NovaBanda(nome, TTipoBanda::Titulo, moldura + 17);
        b.Visivel = n > 0;
        tituloBanda(b, tit);
        b.Retangulo(nome + QStringLiteral("_Moldura"), 0, 10, W, moldura, 0.7);
        const double wg = W / 4;
        for (int c = 1; c < 4; ++c)
            b.Linha(c * wg, 10, c * wg, 10 + moldura, 0.7);
        const int partes = int(legendas.size());
        // Captions repeat in all four groups whatever the number of filled slots.
        for (int g = 0; g < 4; ++g)
            for (int p = 0; p < partes; ++p)
                b.Texto(nome + QStringLiteral("_Leg%1_%2").arg(g).arg(p), g * wg + 2 + p * (wg - 4) / partes, 11, (wg - 4) / partes, 8,
                        legendas[p], legenda);
        TFonteRL fv = valor;
        fv.Tamanho = std::min(7.0, valor.Tamanho);
        for (int i = 0; i < n; ++i) {
            const int g = i % 4;
            const int lin = i / 4;
            const QStringList v = valores(i);
            for (int p = 0; p < partes; ++p)
                b.Texto(nome + QStringLiteral("_Slot%1_%2").arg(i).arg(p), g * wg + 2 + p * (wg - 4) / partes, 10 + 14 + 13 * lin,
                        (wg - 4) / partes - 1, 12, v.value(p), fv, p == partes - 1 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        }
    };
    // Up to 60 instalments, 15 rows of four; any beyond are not printed.
    grade(QStringLiteral("rlbFatura"), QStringLiteral("DUPLICATAS"), 60, nfe.Cobr.Dup.Count(),
          {QStringLiteral("Nº DUPLICATA"), QStringLiteral("VENC."), QStringLiteral("VALOR")}, [&](int i) {
              const TDupCollectionItem* dp = nfe.Cobr.Dup.Items(i);
              return QStringList{dp->nDup, Data(dp->dVenc), Valor(dp->vDup)};
          });
    // Payments are listed only in the quadro display mode. Otherwise zero slots hide the band.
    grade(QStringLiteral("rlbPagamentoReal"), QStringLiteral("PAGAMENTO"), 16,
          d.ExibeCampoDePagamento == eipQuadro ? nfe.pag.Count() : 0, {QStringLiteral("DESCRIÇÃO"), QStringLiteral("VALOR")},
          [&](int i) {
              const TpagCollectionItem* p = nfe.pag.Items(i);
              return QStringList{FormaPagamentoParaDescricao(p->tPag), Valor(p->vPag)};
          });

    // --- Taxes ---
    {
        // Two rows of tax cells under the title, all values right-aligned.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbImposto"), TTipoBanda::Titulo, 10 + 2 * A + 2);
        tituloBanda(b, QStringLiteral("CÁLCULO DO IMPOSTO"));
        const TICMSTot& t = nfe.Total.ICMSTot;
        std::vector<std::pair<QString, QString>> l1 = {{QStringLiteral("BASE DE CÁLCULO DO ICMS"), Valor(t.vBC)},
                                                       {QStringLiteral("VALOR DO ICMS"), Valor(t.vICMS)},
                                                       {QStringLiteral("BASE CÁLC. ICMS SUBST."), Valor(t.vBCST)},
                                                       {QStringLiteral("VALOR DO ICMS SUBST."), Valor(t.vST)}};
        // The approximate-taxes cell exists only for a positive amount. It turns the first row
        // from five cells into six.
        if (t.vTotTrib > Currency(0))
            l1.emplace_back(QStringLiteral("VALOR APROX. DOS TRIBUTOS"), Valor(t.vTotTrib));
        l1.emplace_back(QStringLiteral("VALOR TOTAL DOS PRODUTOS"), Valor(t.vProd));
        const QStringList n1 = {QStringLiteral("rllBaseICMS"), QStringLiteral("rllValorICMS"), QStringLiteral("rllBaseICMSST"),
                                QStringLiteral("rllValorICMSST"), QStringLiteral("rllTotalTributos"), QStringLiteral("rllValorProdutos")};
        // Fixed dividers: with the approximate taxes the cells left of its divider (460) are 116
        // wide; without it those four are 144 wide, the last divider staying at 576.
        std::vector<double> x1;
        if (l1.size() == 6)
            x1 = {0, 460 - 3 * 116, 460 - 2 * 116, 460 - 116, 460, 576};
        else
            x1 = {0, 576 - 3 * 144, 576 - 2 * 144, 576 - 144, 576};
        // Below 600 units of width the fixed dividers scale by W/752; otherwise they stay as
        // given. The last cell always reaches W.
        const double escala1 = W < 600 ? W / 752.0 : 1.0;
        for (size_t i = 0; i < l1.size(); ++i) {
            // With five cells the fifth is the products total and keeps the control name
            // rllValorProdutos in both layouts.
            const QString nome = (l1.size() == 6 || i < 4) ? n1[int(i)] : n1[5];
            const double x = x1[i] * escala1;
            const double xf = i + 1 < l1.size() ? x1[i + 1] * escala1 : W;
            celula(b, nome, x, 10, xf - x, A, l1[i].first, l1[i].second, Qt::AlignRight);
        }
        const std::pair<QString, QString> l2[] = {{QStringLiteral("VALOR DO FRETE"), Valor(t.vFrete)},
                                                  {QStringLiteral("VALOR DO SEGURO"), Valor(t.vSeg)},
                                                  {QStringLiteral("DESCONTO"), Valor(t.vDesc)},
                                                  {QStringLiteral("OUTRAS DESP. ACESS."), Valor(t.vOutro)},
                                                  {QStringLiteral("VALOR DO IPI"), Valor(t.vIPI)},
                                                  {QStringLiteral("VALOR TOTAL DA NOTA"), Valor(t.vNF)}};
        const QStringList n2 = {QStringLiteral("rllValorFrete"), QStringLiteral("rllValorSeguro"), QStringLiteral("rllDescontos"),
                                QStringLiteral("rllAcessorias"), QStringLiteral("rllValorIPI"), QStringLiteral("rllValorTotal")};
        // The second row is six equal cells across the full width.
        for (int i = 0; i < 6; ++i)
            celula(b, n2[i], i * W / 6, 10 + A, W / 6, A, l2[i].first, l2[i].second, Qt::AlignRight);
    }

    // --- Transport ---
    {
        const TTransp& tr = nfe.Transp;
        // Each volume beyond the first adds one line of 10. Example: 3 volumes give extras 2,
        // making the band and the volume row 20 higher.
        const int extras = std::max(0, tr.Vol.Count() - 1);
        const double alturaRotulo = 10;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbTransp"), TTipoBanda::Titulo, 10 + 3 * A + 2 + extras * alturaRotulo);
        tituloBanda(b, QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS"));
        const TTransporta& t = tr.Transporta;
        TtessalVersaoDF versao = ve400;
        const double v = nfe.infNFe.Versao();
        // Below 3.0 maps to ve200, below 3.1 to ve300, below 4.0 to ve310, anything else to ve400.
        // The value selects the wording of the freight mode.
        versao = v < 3.0 ? ve200 : v < 3.1 ? ve300 : v < 4.0 ? ve310 : ve400;
        celula(b, QStringLiteral("rllTransNome"), 0, 10, 250, A, QStringLiteral("RAZÃO SOCIAL"), t.xNome);
        celula(b, QStringLiteral("rllTransModFrete"), 250, 10, 140, A, QStringLiteral("FRETE POR CONTA"),
               ModalidadeFreteParaDescricao(tr.modFrete, versao));
        celula(b, QStringLiteral("rllTransCodigoANTT"), 390, 10, 80, A, QStringLiteral("CÓDIGO ANTT"), tr.veicTransp.RNTC);
        celula(b, QStringLiteral("rllTransPlaca"), 470, 10, 90, A, QStringLiteral("PLACA DO VEÍCULO"), tr.veicTransp.placa);
        celula(b, QStringLiteral("rllTransUFPlaca"), 560, 10, 40, A, QStringLiteral("UF"), tr.veicTransp.UF);
        celula(b, QStringLiteral("rllTransCNPJ"), 600, 10, W - 600, A, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(t.CNPJCPF));
        celula(b, QStringLiteral("rllTransEndereco"), 0, 10 + A, 330, A, QStringLiteral("ENDEREÇO"), t.xEnder);
        celula(b, QStringLiteral("rllTransCidade"), 330, 10 + A, 230, A, QStringLiteral("MUNICÍPIO"), t.xMun);
        celula(b, QStringLiteral("rllTransUF"), 560, 10 + A, 40, A, QStringLiteral("UF"), t.UF);
        celula(b, QStringLiteral("rllTransIE"), 600, 10 + A, W - 600, A, QStringLiteral("INSCRIÇÃO ESTADUAL"), t.IE);
        // Fixed edges of the six volume columns; the last one ends at W.
        const double xs[] = {0, 90, 230, 370, 490, 620, W};
        const QString legs[] = {QStringLiteral("QUANTIDADE"), QStringLiteral("ESPÉCIE"), QStringLiteral("MARCA"),
                                QStringLiteral("NUMERAÇÃO"), QStringLiteral("PESO BRUTO"), QStringLiteral("PESO LÍQUIDO")};
        const QString nomes[] = {QStringLiteral("rllTransQTDE"), QStringLiteral("rllTransEspecie"), QStringLiteral("rllTransMarca"),
                                 QStringLiteral("rllTransNumeracao"), QStringLiteral("rllTransPesoBruto"), QStringLiteral("rllTransPesoLiq")};
        auto valoresVol = [&](int k) { return ValoresVolume(nfe, k); };
        const double alturaLinha3 = A + extras * alturaRotulo;
        const QStringList v0 = valoresVol(0);
        for (int i = 0; i < 6; ++i) {
            // Quantity and both weights are right-aligned, the text columns left-aligned.
            const Qt::Alignment al = i == 0 || i >= 4 ? Qt::AlignRight : Qt::AlignLeft;
            b.Retangulo(nomes[i] + QStringLiteral("_Moldura"), xs[i], 10 + 2 * A, xs[i + 1] - xs[i], alturaLinha3, 0.7);
            b.Texto(nomes[i] + QStringLiteral("_Legenda"), xs[i] + 2, 10 + 2 * A + 1, xs[i + 1] - xs[i] - 4, 8, legs[i], legenda);
            b.Texto(nomes[i], xs[i] + 2, 10 + 2 * A + A - alturaValor - 1, xs[i + 1] - xs[i] - 4, alturaValor, v0[i], valor,
                    al | Qt::AlignBottom);
            // Each extra volume gets its own control per column, named with its index, one line
            // lower than the previous.
            for (int k = 1; k <= extras; ++k) {
                const QStringList vk = valoresVol(k);
                b.Texto(nomes[i] + QString::number(k), xs[i] + 2, 10 + 2 * A + A - alturaValor - 1 + k * alturaRotulo,
                        xs[i + 1] - xs[i] - 4, alturaValor, vk[i], valor, al | Qt::AlignBottom);
            }
        }
    }

    // --- Cancelled / denied band and contingency notice (column headers: every page) ---
    {
        // A column-header band, repeated on every page, shown only when the marks set a strip
        // text.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCanceladaDenegada"), TTipoBanda::CabecalhoColuna, 26);
        b.Visivel = !marcas.Faixa.isEmpty();
        b.Preenchimento(QStringLiteral("rliCanceladaDenegada"), 0, 2, W, 22, CinzaFaixa);
        TFonteRL f = base;
        f.Tamanho = 14;
        f.Negrito = true;
        f.Cor = Qt::white;
        b.Texto(QStringLiteral("rllCanceladaDenegada"), 2, 4, W - 4, 18, marcas.Faixa, f, Qt::AlignHCenter | Qt::AlignVCenter);
    }
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbAvisoContingencia"), TTipoBanda::CabecalhoColuna, 34);
        // Shown for every emission type other than normal, except DPEC once it carries an
        // authorisation number.
        b.Visivel = tpEmis != teNormal && !(tpEmis == teDPEC && !nfe.procNFe.nProt.isEmpty());
        b.Preenchimento(QStringLiteral("rliAvisoContingencia"), 0, 2, W, 18, CinzaFaixa);
        TFonteRL f = base;
        f.Tamanho = 10;
        f.Negrito = true;
        f.Cor = Qt::white;
        b.Texto(QStringLiteral("rllAvisoContingencia"), 2, 3, W - 4, 16,
                tpEmis == teDPEC ? QStringLiteral("DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil")
                                 : QStringLiteral("DANFE em Contingência - Impresso em decorrência de problemas técnicos"),
                f, Qt::AlignHCenter | Qt::AlignVCenter);
        // Without both the start and the reason the line prints empty.
        QString linha;
        if (nfe.Ide.dhCont.Value > 0 && !nfe.Ide.xJust.isEmpty())
            linha = QStringLiteral("Data / Hora da entrada em contingência: ") + DataHora(nfe.Ide.dhCont) +
                    QStringLiteral(" Motivo contingência: ") + nfe.Ide.xJust;
        b.Texto(QStringLiteral("rllDadosContingencia"), 2, 21, W - 4, 11, linha, valor, Qt::AlignHCenter | Qt::AlignTop);
    }

    // --- Item column header and columns ---
    const bool comDesconto = d.ManterColunaDesconto(nfe.Total.ICMSTot.vDesc.ToDouble());
    const TColunas col = ColunasItens(W, d.LarguraCodProd, comDesconto);
    // Percentage discounts turn the net-total mode off in the options object itself, before the
    // captions below and the per-item values read it.
    if (d.ImprimeDescPorPercentual)
        d.ImprimeTotalLiquido = false;
    const int nItens = nfe.Det.Count();
    // Item count kept for the class's other code.
    fpQuantItens = nItens;
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCabecalhoItens"), TTipoBanda::CabecalhoColuna, 34);
        b.Texto(QStringLiteral("rlbCabecalhoItens_Titulo"), 0, 0, W, 10, QStringLiteral("DADOS DO PRODUTO / SERVIÇOS"), titulo,
                Qt::AlignLeft | Qt::AlignBottom);
        // The header shows on page 1 always and on later pages only when there are items. From
        // page 2 its title switches to the continuation wording.
        b.AntesDeImprimir = [nItens](TBanda& band, int pagina) {
            band.Visivel = pagina == 1 || nItens > 0;
            band.Controle(QStringLiteral("rlbCabecalhoItens_Titulo"))->Texto =
                pagina == 1 ? QStringLiteral("DADOS DO PRODUTO / SERVIÇOS") : QStringLiteral("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS");
        };
        b.Retangulo(QStringLiteral("rliCabecalhoItens"), 0, 10, W, 22, 0.7);
        // The code caption's width follows from the description's start.
        const double wCod = col.Descricao - col.Codigo - 2;
        const double wDesc = col.NCM - col.Descricao;
        // Each caption has a divider at its left edge, except at x 0 where the frame already draws
        // one.
        auto cap = [&](const QString& nome, double x, double w, const QString& texto, bool divisor = true) {
            if (divisor && x > 0)
                b.Linha(x, 10, x, 32, 0.7);
            TFonteRL f = legenda;
            b.Texto(nome, x + 1, 12, w - 2, 19, texto, f, Qt::AlignHCenter | Qt::AlignVCenter);
        };
        // The code caption is abbreviated below 114 and broken onto two lines at 90 or less.
        // Example: a width of 80 gives "CÓDIGO DO PROD. /" over "SERV.".
        const QString capCod = wCod < 114 ? QStringLiteral("CÓDIGO DO PROD. / SERV.") : QStringLiteral("CÓDIGO DO PRODUTO / SERVIÇO");
        cap(QStringLiteral("rlsLinhaCodigo"), 0, wCod + 2,
            wCod <= 90 ? QString(capCod).replace(QStringLiteral(" / "), QStringLiteral(" /\n")) : capCod);
        // The description caption is abbreviated below 73 and broken onto two lines at 128 or
        // less.
        const QString capDesc = wDesc < 73 ? QStringLiteral("DESCR. PROD. / SERV.") : QStringLiteral("DESCRIÇÃO DO PRODUTO / SERVIÇO");
        cap(QStringLiteral("lblDescricao"), col.Descricao, wDesc,
            wDesc <= 128 ? QString(capDesc).replace(QStringLiteral(" / "), QStringLiteral(" /\n")) : capDesc);
        cap(QStringLiteral("lblNCM"), col.NCM, col.CST - col.NCM, QStringLiteral("NCM / SH"));
        cap(QStringLiteral("lblCST"), col.CST, col.CFOP - col.CST,
            nfe.Emit.CRT == crtSimplesNacional ? QStringLiteral("CSOSN") : QStringLiteral("CST"));
        cap(QStringLiteral("lblCFOP"), col.CFOP, col.Unidade - col.CFOP, QStringLiteral("CFOP"));
        cap(QStringLiteral("lblUnidade"), col.Unidade, col.Quantidade - col.Unidade, QStringLiteral("UNID."));
        cap(QStringLiteral("lblQuantidade"), col.Quantidade, col.LQuantidade,
            col.LQuantidade < 48 ? QStringLiteral("QUANT.") : QStringLiteral("QUANTIDADE"));
        cap(QStringLiteral("lblValorUnitario"), col.Unitario, col.LUnitario,
            col.LUnitario < 62 ? QStringLiteral("VALOR\nUNITÁRIO") : QStringLiteral("VALOR UNITÁRIO"));
        const bool liquido = d.ImprimeTotalLiquido;
        QString capTotal = col.LTotal < 53 ? QStringLiteral("VALOR\nTOTAL") : QStringLiteral("VALOR TOTAL");
        QString capDesconto = (d.ImprimeDescPorPercentual ? QStringLiteral("PERC.(%)") : QStringLiteral("VALOR")) + QStringLiteral("\nDESCONTO");
        // In net-total mode the captions swap to match ValoresItem. The total column is headed as
        // the discount value and the discount column as the net value.
        if (liquido) {
            capTotal = (col.LTotal < 53 ? QStringLiteral("VALOR\n") : QStringLiteral("VALOR ")) + QStringLiteral("DESCONTO");
            capDesconto = QStringLiteral("VALOR\nLÍQUIDO");
        }
        cap(QStringLiteral("lblValorTotal"), col.Total, col.LTotal, capTotal);
        if (comDesconto)
            cap(QStringLiteral("lblDesconto"), col.Desconto, col.LDesconto, capDesconto);
        cap(QStringLiteral("lblBaseICMS"), col.BaseICMS, col.ValorICMS - col.BaseICMS, QStringLiteral("BASE\nCÁLC. ICMS"));
        cap(QStringLiteral("lblValorICMS"), col.ValorICMS, col.ValorIPI - col.ValorICMS, QStringLiteral("VALOR\nI.C.M.S."));
        cap(QStringLiteral("lblValorIPI"), col.ValorIPI, col.AliqICMS - col.ValorIPI, QStringLiteral("VALOR\nI.P.I."));
        cap(QStringLiteral("lblAliqICMS"), col.AliqICMS, col.AliqIPI - col.AliqICMS, QStringLiteral("ALÍQ.\nICMS"));
        cap(QStringLiteral("lblAliqIPI"), col.AliqIPI, col.Fim - col.AliqIPI, QStringLiteral("ALÍQ.\nIPI"));
        // The watermark rides in the column header band at a provisional place. AoFecharPagina
        // moves it once the page is complete.
        if (!marcaDagua.isNull()) {
            TControle wm;
            wm.Nome = QStringLiteral("rliMarcaDagua1");
            wm.Tipo = TTipoControle::Imagem;
            wm.Imagem = marcaDagua;
            wm.Proporcional = true;
            wm.Geo = QRectF((W - 327) / 2, 60, 327, 234);
            b.Add(wm);
        }
    }

    // --- Item line (sub-detail) ---
    {
        // One line per item; Divisivel lets a tall line break across pages.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbItens"), TTipoBanda::Detalhe, alturaItem);
        b.Divisivel = true;
        const double y = 1;
        const double h = alturaItem - 2;
        auto memo = [&](const QString& nome, double x, double w, Qt::Alignment al) -> TControle& {
            // Memos start empty; their texts are set per record just before printing.
            TControle& c = b.Memo(nome, x + 1, y, w - 2, h, QString(), item, true);
            c.Alinhamento = al | Qt::AlignTop;
            return c;
        };
        // Background for alternating colours, made visible per record.
        b.Preenchimento(QStringLiteral("rliFundoItem"), 0, 0, W, alturaItem, fpCorDestaqueProdutos);
        memo(QStringLiteral("txtCodigo"), col.Codigo, col.Descricao - col.Codigo, Qt::AlignLeft);
        memo(QStringLiteral("rlmDescricao"), col.Descricao, col.NCM - col.Descricao - 2, Qt::AlignLeft);
        memo(QStringLiteral("txtNCM"), col.NCM, col.CST - col.NCM, Qt::AlignHCenter);
        memo(QStringLiteral("txtCST"), col.CST, col.CFOP - col.CST, Qt::AlignHCenter);
        memo(QStringLiteral("txtCFOP"), col.CFOP, col.Unidade - col.CFOP, Qt::AlignHCenter);
        memo(QStringLiteral("txtUnidade"), col.Unidade, col.Quantidade - col.Unidade, Qt::AlignHCenter);
        memo(QStringLiteral("txtQuantidade"), col.Quantidade, col.LQuantidade, Qt::AlignRight);
        memo(QStringLiteral("txtValorUnitario"), col.Unitario, col.LUnitario, Qt::AlignRight);
        memo(QStringLiteral("txtValorTotal"), col.Total, col.LTotal, Qt::AlignRight);
        if (comDesconto)
            memo(QStringLiteral("txtValorDesconto"), col.Desconto, col.LDesconto, Qt::AlignRight);
        memo(QStringLiteral("txtBaseICMS"), col.BaseICMS, col.ValorICMS - col.BaseICMS, Qt::AlignRight);
        memo(QStringLiteral("txtValorICMS"), col.ValorICMS, col.ValorIPI - col.ValorICMS, Qt::AlignRight);
        memo(QStringLiteral("txtValorIPI"), col.ValorIPI, col.AliqICMS - col.ValorIPI, Qt::AlignRight);
        memo(QStringLiteral("txtAliqICMS"), col.AliqICMS, col.AliqIPI - col.AliqICMS, Qt::AlignRight);
        memo(QStringLiteral("txtAliqIPI"), col.AliqIPI, col.Fim - col.AliqIPI, Qt::AlignRight);
        // Vertical dividers between item columns. Edges at or past Fim are not drawn.
        for (double x : {col.Descricao, col.NCM, col.CST, col.CFOP, col.Unidade, col.Quantidade, col.Unitario, col.Total,
                         col.Desconto, col.BaseICMS, col.ValorICMS, col.ValorIPI, col.AliqICMS, col.AliqIPI})
            if (x < col.Fim - 0.5 && (comDesconto || x != col.Desconto))
                b.Linha(x, 0, x, alturaItem, 0.3);
        b.Linha(0, 0, 0, alturaItem, 0.7);
        b.Linha(W, 0, W, alturaItem, 0.7);
        b.Linha(0, alturaItem, W, alturaItem, 0.3);

        const bool alterna = d.AlternaCoresProdutos;
        // Fills the line for record FNumItem, set by AntesDoRegistro. The fill shows on odd
        // indices, which are the second, fourth and following lines, when alternation is on. set
        // ignores missing controls, so the discount text is skipped when that column was not
        // created.
        b.AntesDeImprimir = [this, &nfe, &d, alterna, comDesconto](TBanda& band, int) {
            const TDetCollectionItem* det = nfe.Det.Items(FNumItem);
            const TProd& p = det->Prod;
            const TICMS& icms = det->Imposto.ICMS;
            auto set = [&](const QString& nome, const QString& texto) {
                if (TControle* c = band.Controle(nome))
                    c->Texto = texto;
            };
            band.Controle(QStringLiteral("rliFundoItem"))->Visivel = alterna && (FNumItem % 2 == 1);
            set(QStringLiteral("txtCodigo"), d.ManterCodigo(p.cEAN, p.cProd));
            set(QStringLiteral("rlmDescricao"), d.ManterXProd(nfe, FNumItem));
            set(QStringLiteral("txtNCM"), p.NCM);
            // Computed at print time, so it sees ImprimeTotalLiquido as adjusted above.
            const TValoresItem vi = ValoresItem(nfe, d, FNumItem);
            set(QStringLiteral("txtCST"), vi.CST);
            set(QStringLiteral("txtCFOP"), p.CFOP);
            set(QStringLiteral("txtUnidade"), vi.Unidade);
            set(QStringLiteral("txtQuantidade"), vi.Quantidade);
            set(QStringLiteral("txtValorUnitario"), vi.Unitario);
            set(QStringLiteral("txtValorTotal"), vi.Total);
            set(QStringLiteral("txtValorDesconto"), vi.Desconto);
            (void)comDesconto;
            set(QStringLiteral("txtBaseICMS"), Valor(icms.vBC));
            set(QStringLiteral("txtValorICMS"), Valor(icms.vICMS));
            set(QStringLiteral("txtValorIPI"), Valor(det->Imposto.IPI.vIPI));
            set(QStringLiteral("txtAliqICMS"), Valor(icms.pICMS));
            set(QStringLiteral("txtAliqIPI"), Valor(det->Imposto.IPI.pIPI));
        };
    }
    {
        // Additional product information printed under its item, over the columns from the
        // description onwards.
        TBanda& b = R.NovaBanda(QStringLiteral("RLBandInfAd"), TTipoBanda::Detalhe, 10);
        b.Divisivel = true;
        b.Memo(QStringLiteral("rlmObsItem"), col.Descricao + 1, 0, col.Fim - col.Descricao - 2, 9, QString(), item, true);
        b.Linha(0, 0, 0, 10, 0.7);
        b.Linha(W, 0, W, 10, 0.7);
        b.Linha(0, 10, W, 10, 0.3);
        // Semicolons become line breaks. The band shows only for non-empty text and when the
        // option asks for separate printing.
        b.AntesDeImprimir = [this, &nfe, &d](TBanda& band, int) {
            QString t = Trim(nfe.Det.Items(FNumItem)->infAdProd);
            t.replace(u';', u'\n');
            band.Controle(QStringLiteral("rlmObsItem"))->Texto = t;
            band.Visivel = !t.isEmpty() && d.ExibeInforAdicProduto == infSeparadamente;
        };
    }
    // One record per item. The index is stored before that record's detail bands are printed.
    R.Registros = nItens;
    R.AntesDoRegistro = [this](int r) { FNumItem = r; };

    // --- Additional data: the split between the fixed box and the continuation ---
    const double wInfo = W - 230 - 4;
    const double alturaInfo = 120;
    QString parte, resto;
    const QString dadosAdicionais = d.ManterInformacoesDadosAdicionais(nfe);
    // Auto-expand puts the whole text in the box and grows the box (see below), so nothing is left
    // for the continuation.
    if (d.ExpandirDadosAdicionaisAuto) {
        parte = dadosAdicionais;
    } else {
        DividirDadosAdicionais(dadosAdicionais, info, wInfo, alturaInfo, parte, resto);
    }
    {
        // Summary band carrying the part that did not fit; hidden when nothing is left over.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares"), TTipoBanda::Sumario, 14 + 20);
        b.Visivel = !resto.isEmpty();
        b.Divisivel = true;
        tituloBanda(b, QStringLiteral("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"));
        b.Retangulo(QStringLiteral("rliContinuacao"), 0, 10, W, 24, 0.7);
        b.Memo(QStringLiteral("rlmContinuacaoDadosAdicionais"), 3, 12, W - 6, 20, resto, info, true);
        const bool primeira = d.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina;
        // On page 1 the continuation is pushed to a new page unless the option allows it on the
        // first page.
        b.AntesDeImprimir = [primeira](TBanda& band, int pagina) { band.NovaPagina = pagina == 1 && !primeira; };
    }
    {
        const TISSQNtot& iss = nfe.Total.ISSQNtot;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbISSQN"), TTipoBanda::Rodape, 10 + A + 2);
        // Shown when the option asks for it, or when the ISSQN sums are positive and the issuer
        // has a municipal registration; first page only.
        const bool mostra = d.ExibeDadosISSQN || ((iss.vServ + iss.vBC + iss.vISS) > Currency(0) && !nfe.Emit.IM.isEmpty());
        b.AntesDeImprimir = [mostra](TBanda& band, int pagina) { band.Visivel = mostra && pagina == 1; };
        tituloBanda(b, QStringLiteral("CÁLCULO DO ISSQN"));
        celula(b, QStringLiteral("rllISSQNInscricao"), 0, 10, W / 4, A, QStringLiteral("INSCRIÇÃO MUNICIPAL"), nfe.Emit.IM);
        celula(b, QStringLiteral("rllISSQNValorServicos"), W / 4, 10, W / 4, A, QStringLiteral("VALOR TOTAL DOS SERVIÇOS"),
               Valor(iss.vServ), Qt::AlignRight);
        celula(b, QStringLiteral("rllISSQNBaseCalculo"), W / 2, 10, W / 4, A, QStringLiteral("BASE DE CÁLCULO DO ISSQN"),
               Valor(iss.vBC), Qt::AlignRight);
        celula(b, QStringLiteral("rllISSQNValorISSQN"), 3 * W / 4, 10, W / 4, A, QStringLiteral("VALOR DO ISSQN"), Valor(iss.vISS),
               Qt::AlignRight);
    }
    {
        double alturaMemo = alturaInfo;
        // Auto-expand grows the box to the text's height but never below 120.
        if (d.ExpandirDadosAdicionaisAuto)
            alturaMemo = std::max(alturaInfo, rl::AlturaMemo(parte, info, wInfo));
        // The homologation mark has a strip of its own under the text, never over its last line.
        const bool homologacao = nfe.Ide.tpAmb == taHomologacao;
        const double faixaHomologacao = homologacao ? 16 : 0;
        // Caption 10 + memo + homologation strip + 4. Example: 120 without homologation gives a
        // frame of 134 and a band of 166.
        const double moldura = 10 + alturaMemo + faixaHomologacao + 4;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbDadosAdicionais"), TTipoBanda::Rodape, 10 + moldura + 22);
        b.AntesDeImprimir = soPagina1;
        tituloBanda(b, QStringLiteral("DADOS ADICIONAIS"));
        b.Retangulo(QStringLiteral("rliDadosAdicionais"), 0, 10, W, moldura, 0.7);
        b.Linha(W - 230, 10, W - 230, 10 + moldura, 0.7);
        b.Texto(QStringLiteral("rllInfComplementares"), 3, 11, wInfo, 8, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), legenda);
        b.Texto(QStringLiteral("rllReservadoFisco"), W - 228, 11, 224, 8, QStringLiteral("RESERVADO AO FISCO"), legenda);
        if (homologacao) {
            TFonteRL fh = base;
            fh.Tamanho = 10;
            fh.Negrito = true;
            fh.Cor = QColor(0x90, 0x90, 0x90);
            // Placed just below the memo's last line, inside its own strip.
            b.Texto(QStringLiteral("rllHomologacao"), 3, 20 + alturaMemo + 1, wInfo, 14,
                    QStringLiteral("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"), fh, Qt::AlignHCenter | Qt::AlignVCenter);
        }
        b.Memo(QStringLiteral("rlmDadosAdicionais"), 3, 20, wInfo, alturaMemo, parte, info, false);
        // The fisco memo spans the homologation strip too, since that strip lies only under the
        // left box.
        b.Memo(QStringLiteral("rlmReservadoFisco"), W - 227, 20, 224, alturaMemo + faixaHomologacao, nfe.procNFe.xMsg, info, false);
        TFonteRL fr = legenda;
        fr.Tamanho = 6;
        // The print date and time line appears only when a user name is set.
        if (!d.Usuario.isEmpty())
            b.Texto(QStringLiteral("rllDataHoraImpressao"), 0, 10 + moldura + 2, W / 2, 9,
                    QStringLiteral("DATA / HORA DA IMPRESSÃO: ") + DataHoraParaTextoBR(Now()) + QStringLiteral(" - ") + d.Usuario, fr);
        if (!d.Sistema.isEmpty())
            b.Texto(QStringLiteral("rllSistema"), W / 2, 10 + moldura + 2, W / 2, 9, d.Sistema, fr, Qt::AlignRight | Qt::AlignTop);
    }
    // A footer stub is created last, so its cut line falls between the additional data and the
    // stub.
    if (d.PosCanhoto == prRodape)
        criarCanhoto();

    // Once a page is complete: the item grid reaches the next block, and the watermark is
    // centred between the item header and the additional data (300 from the top from page 2).
    R.AoFecharPagina = [](rl::TPagina& pg, double limite) {
        CompletarGradeItens(pg, limite);
        double topo = -1;
        // Only pages that carry the watermark are adjusted; without it topo stays -1.
        if (const rl::TElemento* wm = pg.Elemento(QStringLiteral("rliMarcaDagua1"))) {
            if (pg.Numero == 1) {
                double cab = -1, dados = -1;
                for (const rl::TBandaImpressa& b : pg.Bandas) {
                    if (b.Nome == QStringLiteral("rlbCabecalhoItens"))
                        cab = b.Geo.top();
                    else if (b.Nome == QStringLiteral("rlbDadosAdicionais"))
                        dados = b.Geo.top();
                }
                // Example: header at 300, additional data at 700 and a watermark 234 high give a
                // top of 300 + (400 - 234) / 2 = 383. Without both bands in that order topo stays
                // -1.
                if (cab >= 0 && dados > cab)
                    topo = cab + (dados - cab - wm->Geo.height()) / 2;
            } else {
                // From page 2 the watermark top is fixed at 300.
                topo = 300;
            }
        }
        PosicionarMarcaDagua(pg, topo);
    };
}
