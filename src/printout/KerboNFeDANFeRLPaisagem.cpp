/*
 * Builds the landscape DANFE template on the rl report engine. Montar creates every band once, in
 * print order: the issuer header, then title bands for recipient, pick-up and delivery, billing,
 * instalments, payments, taxes and transport. After them come column-header bands for the
 * cancelled and contingency banners and the item headings, then a detail band per item with one
 * for its extra information, the continuation summary, and footers for ISSQN and additional data.
 * Bands whose content varies by page get AntesDeImprimir hooks that clear and rebuild their
 * controls: page 1 leaves room for the receipt stub, and later pages use the full width. The hooks
 * run after Montar returns, so they capture values. The only shared state is fNumItem, which
 * AntesDoRegistro sets before the item hooks read it.
 */
#include "KerboNFeDANFeRLPaisagem.h"

#include "DateTime.h"
#include "KerboDFeReportFortes.h"
#include "KerboDFeUtil.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboNFeDANFeRLRetrato.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalConversaoNFe.h"
#include "tessalNFe.h"

#include <QFileInfo>

#include <cmath>

using rl::TBanda;
using rl::TControle;
using rl::TFonteRL;
using rl::TTipoBanda;
using rl::TTipoControle;
using namespace danferl;

namespace {

const QString PortalNacional = QStringLiteral("www.nfe.fazenda.gov.br/portal");
// Fill of the cancelled/denied and contingency banners, behind white bold text.
const QColor CinzaFaixa(0x80, 0x80, 0x80);
// Width of the rotated title column at the left of each block: room for two lines of the
// title's font with a clear gap to the frame on either side.
constexpr double LarguraTitulo = 24;
// Below this a value is no longer read reliably on paper: it is cut instead.
constexpr double TamanhoMinimoValor = 6;
// Width of the right item panel (NCM to the IPI rate).
constexpr double LarguraPainelDireito = 630;

}  // namespace

// A4 height becomes the width and A4 width the height, which is the landscape sheet. Montar sets
// them again before it builds.
TfrlDANFeRLPaisagem::TfrlDANFeRLPaisagem()
{
    RLNFe.Largura = rl::AlturaA4;
    RLNFe.Altura = rl::LarguraA4;
}

TfrlDANFeRLPaisagem::~TfrlDANFeRLPaisagem() = default;

// Example: 7 entries fill 7 slots on (7+4)/5 = 2 rows, a 27+12 = 39 frame and a 40 band. Zero
// still yields one row, and the caller hides the band. More than 15 entries are clamped to 15,
// which is 3 rows and a 51 frame.
TfrlDANFeRLPaisagem::TGrade TfrlDANFeRLPaisagem::Grade(int AEntradas)
{
    TGrade g;
    g.Preenchidos = std::clamp(AEntradas, 0, 15);
    g.Linhas = std::max(1, (g.Preenchidos + 4) / 5);
    g.Moldura = 27 + 12 * (g.Linhas - 1);
    g.Banda = g.Moldura + 1;
    return g;
}

// Offsets are from the right panel's left edge. With a discount column: LQuantidade = 180-126-2 =
// 52, LUnitario = 62, LTotal = 244... = 292-244-3 = 45.
TfrlDANFeRLPaisagem::TColunasDireita TfrlDANFeRLPaisagem::ColunasDireita(bool ADesconto)
{
    TColunasDireita c;
    c.ComDesconto = ADesconto;
    c.NCM = 0;
    c.CST = 46;
    c.CFOP = 74;
    c.Unidade = 100;
    c.Quantidade = 126;
    c.Unitario = 180;
    c.Total = 244;
    c.Desconto = 292;
    c.BaseICMS = 338;
    c.ValorICMS = 388;
    c.BaseST = 436;
    c.ValorST = 486;
    c.ValorIPI = 534;
    c.AliqICMS = 578;
    c.AliqIPI = 604;
    c.Fim = LarguraPainelDireito;
    if (!ADesconto) {
        // Quantity, unit value and total share the freed span in thirds, 4 units apart.
        const double inicio = c.Quantidade + 2;
        // Worked case without discount: inicio 128, terco = round((338-128-12)/3) = 66, Unitario
        // 196, Total 266, Desconto 338. The widths become 68, 68 and 69.
        const double terco = std::round((c.BaseICMS - inicio - 12) / 3);
        c.Unitario = inicio + terco + 4 - 2;
        c.Total = c.Unitario + terco + 4;
        // Putting Desconto on BaseICMS makes the discount column zero wide, and the callers skip
        // its caption and value.
        c.Desconto = c.BaseICMS;
    }
    c.LQuantidade = c.Unitario - c.Quantidade - 2;
    c.LUnitario = c.Total - c.Unitario - 2;
    c.LTotal = c.Desconto - c.Total - 3;
    return c;
}

void TfrlDANFeRLPaisagem::Montar()
{
    TNFe& nfe = *fpNFe;
    TKerboNFeDANFeRL& d = *fpDANFe;
    rl::TRelatorio& R = RLNFe;
    // Clears the bands and resets the landscape size so that a second Montar on the same form
    // starts from nothing.
    R.Bandas.clear();
    R.Largura = rl::AlturaA4;
    R.Altura = rl::LarguraA4;

    // The margins are set before LarguraUtil, whose result depends on them.
    TDFeReportFortes::AjustarMargem(R, d);
    const double WT = R.LarguraUtil();
    const double HT = R.Altura - R.MargemSuperior - R.MargemInferior;
    const double A = d.AltLinhaComun;
    const QString chave = ApenasDigitos(nfe.infNFe.ID);
    const bool continuo = d.FormularioContinuo;

    // Body place on page 1 (beside the stub) and on the later pages (the whole width).
    const double CW = LarguraCanhoto + LarguraDivisao;
    const bool canhotoDireita = d.PosCanhoto == prRodape;
    const double X1 = canhotoDireita ? 0 : CW;
    const double W1 = WT - CW;
    // Only page 1 is narrowed; from page 2 on the body is the whole printable width.
    auto corpoX = [=](int pagina) { return pagina == 1 ? X1 : 0.0; };
    auto corpoW = [=](int pagina) { return pagina == 1 ? W1 : WT; };

    // --- Fonts ---
    const TFonte& F = d.Fonte();
    // Courier gets smaller captions (4.5 against 5.5) and titles (5 against 6), and only Courier
    // overrides the Arial of the information memos.
    const bool courier = F.Nome == nfCourierNew;
    QString familia = QStringLiteral("Times New Roman");
    if (courier)
        familia = QStringLiteral("Courier New");
    else if (F.Nome == nfArial)
        familia = QStringLiteral("Arial");
    TFonteRL legenda;  // field captions
    legenda.Familia = familia;
    legenda.Tamanho = courier ? 4.5 : 5.5;
    TFonteRL titulo = legenda;  // rotated block titles
    titulo.Tamanho = courier ? 5 : 6;
    titulo.Negrito = true;
    TFonteRL valor;  // single values: the value-cell size plus one, in every family
    valor.Familia = familia;
    // With the default TamanhoFonteDemaisCampos of 8, single values print at 9.
    valor.Tamanho = F.TamanhoFonteDemaisCampos + 1;
    valor.Negrito = F.Negrito;
    TFonteRL info;  // information memos keep their own family except in Courier
    info.Familia = courier ? familia : QStringLiteral("Arial");
    info.Tamanho = F.TamanhoFonteInformacoesComplementares;
    TFonteRL item;  // item values stay in the layout's Arial
    item.Familia = QStringLiteral("Arial");
    item.Tamanho = 6;
    TFonteRL cabItem = legenda;  // item-header captions take the family only
    cabItem.Tamanho = 5;
    const double alturaValor = rl::AlturaLinha(valor);
    const double alturaFonteItem = rl::AlturaLinha(item);
    // EspacoEntreProdutos replaces the default 10 or 11 only when it is taller than the 6-point
    // Arial line plus 2. The default of 7 keeps 11.
    double alturaItem = courier ? 10 : 11;
    if (d.EspacoEntreProdutos > alturaFonteItem + 2)
        alturaItem = d.EspacoEntreProdutos;

    // A boxed cell: frame, caption 1 unit below its top, value aligned to its bottom; left-aligned
    // values lose the PDF width reduction.
    // Hooks run after this function returns: everything they use is captured by value.
    auto celula = [=, this](TBanda& b, const QString& nome, double x, double y, double w, double h, const QString& leg,
                      const QString& val, Qt::Alignment al = Qt::AlignLeft, const TFonteRL* fv = nullptr) -> TControle& {
        b.Retangulo(nome + QStringLiteral("_Moldura"), x, y, w, h, 0.7);
        b.Texto(nome + QStringLiteral("_Legenda"), x + 2, y + 1, w - 4, rl::AlturaLinha(legenda), leg, legenda);
        // The reduction applies only to left-aligned values, and it is capped at a quarter of the
        // cell. Example: w 100 with reduction 10 gives max(10, 96-10) = 86, while w 20 gives
        // max(10, 16-5) = 11.
        const double reducao = (al & Qt::AlignLeft) ? fpAuxDiferencaPDF : 0;
        const double lv = std::max(10.0, w - 4 - std::min<double>(reducao, w / 4));
        const TFonteRL& f = fv ? *fv : valor;
        TControle& c = b.Texto(nome, x + 2, y + 8, lv, h - 9, val, f, al | Qt::AlignBottom);
        // A value shrinks down to 6 points, or to its own size if that is smaller, and is then cut
        // with an ellipsis instead of shrinking further.
        c.TamanhoMinimo = std::min(f.Tamanho, TamanhoMinimoValor);
        c.Reticencias = true;
        return c;
    };
    // A rotated block title centred in its column.
    auto tituloRotado = [=](TBanda& b, double x, double h, const QString& l1, const QString& l2 = QString()) {
        // The title frame is 2 narrower than LarguraTitulo, and that gap separates it from the
        // cells, which start at xt.
        b.Retangulo(b.Nome + QStringLiteral("_MolduraTitulo"), x, 0, LarguraTitulo - 2, h, 0.7);
        TControle& t = b.Texto(b.Nome + QStringLiteral("_Titulo"), x + 2, 2, LarguraTitulo - 6, h - 4,
                               l2.isEmpty() ? l1 : l1 + u'\n' + l2, titulo, Qt::AlignHCenter | Qt::AlignVCenter);
        t.Angulo = 90;
        t.TamanhoMinimo = 3;
    };

    // --- Data taken once ---
    QImage logo;
    const bool temLogo = TDFeReportFortes::CarregarLogo(logo, d.Logo);
    QImage marcaDagua;
    // The watermark loads only when the path names an existing file. Otherwise the image stays
    // null and the item header adds no watermark.
    if (!d.MarcadAgua.isEmpty() && QFileInfo(d.MarcadAgua).isFile())
        marcaDagua.load(d.MarcadAgua);
    // Status marks and protocol data come from the portrait template's static helpers, so both
    // layouts decide them the same way.
    const auto marcas = TfrlDANFeRLRetrato::MarcasDeStatus(nfe, d.Cancelada);
    const auto protocolo = TfrlDANFeRLRetrato::DadosProtocolo(nfe, d, marcas);
    const TtessalTipoEmissao tpEmis = nfe.Ide.tpEmis;
    // Only these two emission types print the second, contingency barcode under the key.
    const bool contingenciaComChave = tpEmis == teContingencia || tpEmis == teFSDA;
    // The default stub sentence is stored in the member itself, so later builds reuse it. Every
    // "%s" becomes the issuer's name.
    if (fRecebemoDe.isEmpty())
        fRecebemoDe = QStringLiteral("RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO");
    const QString recebemos = QString(fRecebemoDe).replace(QStringLiteral("%s"), nfe.Emit.xNome);
    QString resumo;
    // A custom TextoResumoCanhoto wins. Otherwise the summary joins issue date, recipient and
    // total, and it stays empty unless ExibeResumoCanhoto is set.
    if (d.ExibeResumoCanhoto)
        resumo = !d.TextoResumoCanhoto.isEmpty()
                     ? d.TextoResumoCanhoto
                     : QStringLiteral("EMISSÃO: ") + Data(nfe.Ide.dEmi) + QStringLiteral("  -  DEST. / REM.: ") +
                           nfe.Dest.xNome + QStringLiteral("  -  VALOR TOTAL: R$ ") + Valor(nfe.Total.ICMSTot.vNF);
    const QString numero = QStringLiteral("Nº ") + Numero9(nfe.Ide.nNF);
    const QString serie = QStringLiteral("SÉRIE ") + QString::number(nfe.Ide.serie);
    // This writes to the component, so later printouts also keep ImprimeTotalLiquido off while
    // percentages are shown.
    if (d.ImprimeDescPorPercentual)
        d.ImprimeTotalLiquido = false;
    const bool comDesconto = d.ManterColunaDesconto(nfe.Total.ICMSTot.vDesc.ToDouble());
    const TColunasDireita col = ColunasDireita(comDesconto);
    const int nItens = nfe.Det.Count();
    // fpQuantItens is the template's copy of the item count, taken here before any band is built.
    fpQuantItens = nItens;

    // --- Header: issuer, DANFE and key boxes, operation and registration rows ---
    const double HB = 126;
    const double alturaEmitente = HB + 2 * A + 2;
    TBanda& bEmit = R.NovaBanda(QStringLiteral("rlbEmitente"), TTipoBanda::Cabecalho, alturaEmitente);
    // Runs before the header prints on each page. It clears the controls and rebuilds them,
    // because the stub exists only on page 1 and the body's x and width change with the page. It
    // reads the invoice and component again through the members.
    auto montarEmitente = [=, this](TBanda& b, int pagina) {
        TNFe& nfe = *fpNFe;
        TKerboNFeDANFeRL& d = *fpDANFe;
        const TFonte& F = d.Fonte();
        b.Controles.clear();
        // The receipt stub strip and the divider beside it (page 1 only).
        auto canhoto = [&](TBanda& b) {
            const double xs = canhotoDireita ? WT - LarguraCanhoto : 0;
            const double xd = canhotoDireita ? WT - CW : LarguraCanhoto;
            // The first stub column is 25 wide when the summary shares it with the "RECEBEMOS DE"
            // sentence, and 15 otherwise.
            const double linha = d.ExibeResumoCanhoto ? 25 : 15;
            const double topoFrase = 112;  // below the number cell
            const double linhaData = HT - 140;
            TFonteRL frase = info;
            frase.Tamanho = std::min(7.0, info.Tamanho);
            auto rotado = [&](const QString& nome, double x, double y, double w, double h, const QString& texto, const TFonteRL& f,
                              Qt::Alignment al = Qt::AlignHCenter | Qt::AlignVCenter) {
                TControle& c = b.Texto(nome, xs + x, y, w, h, texto, f, al);
                c.Angulo = 90;
                c.TamanhoMinimo = 3;
            };
            // With FormularioContinuo the stub's frames, lines and fixed captions are skipped.
            // Only the number and series are drawn.
            if (!continuo) {
                b.Retangulo(QStringLiteral("rlsCanhoto"), xs, 0, LarguraCanhoto, HT, 0.7);
                b.Linha(xs, topoFrase, xs + LarguraCanhoto, topoFrase, 0.7);
                b.Linha(xs + linha, topoFrase, xs + linha, HT, 0.7);
                b.Linha(xs + linha, linhaData, xs + LarguraCanhoto, linhaData, 0.7);
                TFonteRL nf = legenda;
                nf.Tamanho = 10;
                nf.Negrito = true;
                rotado(QStringLiteral("rllCanhotoNFe"), 2, 2, 18, topoFrase - 4, QStringLiteral("NF-e"), nf);
                rotado(QStringLiteral("rllRecebemosDe"), 2, topoFrase + 2, 11, HT - topoFrase - 4, recebemos, frase);
                if (d.ExibeResumoCanhoto)
                    rotado(QStringLiteral("rllResumo"), 13, topoFrase + 2, 11, HT - topoFrase - 4, resumo, frase);
                rotado(QStringLiteral("rllDataRecebimento"), linha + 3, linhaData + 2, 9, HT - linhaData - 4,
                       QStringLiteral("DATA DE RECEBIMENTO"), legenda, Qt::AlignLeft | Qt::AlignTop);
                rotado(QStringLiteral("rllIdentificacao"), linha + 3, topoFrase + 2, 9, linhaData - topoFrase - 4,
                       QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), legenda, Qt::AlignLeft | Qt::AlignTop);
                // The dashed cut line runs down the middle of the divider gap.
                b.Linha(xd + LarguraDivisao / 2, 0, xd + LarguraDivisao / 2, HT, 0.7).EstiloCaneta = Qt::DashLine;
            }
            TFonteRL nn = legenda;
            nn.Tamanho = 8;
            nn.Negrito = true;
            rotado(QStringLiteral("rllNumNF0"), 21, 2, 16, topoFrase - 4, numero, nn);
            rotado(QStringLiteral("rllSerie0"), 38, 2, 16, topoFrase - 4, serie, nn);
        };


        const double x0 = corpoX(pagina), W = corpoW(pagina);
        if (pagina == 1)
            canhoto(b);
        // Example: W 700 gives an issuer box of 280, the DANFE box at x0+282 (124 wide), and the
        // key box at x0+408 taking the remaining 292.
        const double wEmit = std::round(W * 0.40);
        const double xDanfe = x0 + wEmit + 2, wDanfe = 124;
        const double xChave = xDanfe + wDanfe + 2, wChave = x0 + W - xChave;
        if (!continuo) {
            b.Retangulo(QStringLiteral("rliEmitente"), x0, 0, wEmit, HB, 0.7);
            b.Texto(QStringLiteral("rllIdentificacao"), x0 + 2, 2, wEmit - 4, 9, QStringLiteral("IDENTIFICAÇAO DO EMITENTE"),
                    legenda, Qt::AlignHCenter | Qt::AlignTop);
        }
        // These positions hold when no logo is drawn. With a logo, name and address move right of
        // its 89-wide image, starting at x0+97.
        QRectF rNome(x0 + 4, 14, wEmit - 8, 28);
        QRectF rEnd(x0 + 4, 42, wEmit - 8, HB - 15 - 42);
        if (temLogo && !continuo) {
            TControle img;
            img.Nome = QStringLiteral("rliLogo");
            img.Tipo = TTipoControle::Imagem;
            img.Imagem = logo;
            img.Geo = QRectF(x0 + 4, 14, 89, 81);
            img.Proporcional = true;
            // An expanded logo takes the whole box, up to 450 wide, and the name and address are
            // then not printed at all (see the check below).
            if (d.ExpandeLogoMarca) {
                img.Geo = QRectF(x0 + 4, 14, std::min(450.0, wEmit - 8), HB - 20);
                TDFeReportFortes::AjustarLogo(img, d.ExpandeLogoMarcaConfig());
            }
            rNome = QRectF(x0 + 97, 14, wEmit - 101, 28);
            rEnd = QRectF(x0 + 97, 42, wEmit - 101, HB - 15 - 42);
            b.Add(img);
        }
        if (!(d.ExpandeLogoMarca && temLogo) && !continuo) {
            TFonteRL fn = valor;
            fn.Tamanho = F.TamanhoFonteRazaoSocial;
            fn.Negrito = true;
            TControle& nome = b.Memo(QStringLiteral("rlmEmitente"), rNome.x(), rNome.y(), rNome.width(), rNome.height(),
                                     d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant), fn, false);
            nome.Alinhamento = Qt::AlignHCenter | Qt::AlignTop;
            const TenderEmit& e = nfe.Emit.EnderEmit;
            // Built here instead of with Endereco: the complement always gets a leading space,
            // even when it is empty.
            QString l1 = Trim(e.xLgr);
            if (e.nro != QStringLiteral("0") && !e.nro.isEmpty())
                l1 += QStringLiteral(", ") + e.nro;
            l1 += u' ' + Trim(e.xCpl) + QStringLiteral(" - ") + Trim(e.xBairro) + QStringLiteral(" CEP:") + Cep(e.CEP) +
                  QStringLiteral(" - ") + e.xMun + QStringLiteral(" - ") + e.UF;
            QStringList linhas{l1};
            QString tel = QStringLiteral("TEL: ") + Fone(e.fone);
            if (!d.Fax.isEmpty())
                tel += QStringLiteral(" - FAX: ") + Fone(d.Fax);
            linhas << tel;
            if (!d.Site.isEmpty())
                linhas << d.Site;
            if (!d.Email.isEmpty())
                linhas << d.Email;
            TFonteRL fe = valor;
            // A TamanhoFonteEndereco of 0 falls back to 7 points.
            fe.Tamanho = F.TamanhoFonteEndereco > 0 ? F.TamanhoFonteEndereco : 7;
            TControle& end = b.Memo(QStringLiteral("rlmEndereco"), rEnd.x(), rEnd.y(), rEnd.width(), rEnd.height(),
                                    linhas.join(u'\n'), fe, false);
            end.Alinhamento = Qt::AlignHCenter | Qt::AlignTop;
        }

        // DANFE box.
        TFonteRL fs = legenda;
        fs.Tamanho = 7;
        if (!continuo) {
            b.Retangulo(QStringLiteral("rliDANFE"), xDanfe, 0, wDanfe, HB, 0.7);
            TFonteRL fd = fs;
            fd.Tamanho = 14;
            fd.Negrito = true;
            b.Texto(QStringLiteral("rllDANFE"), xDanfe + 2, 4, wDanfe - 4, 20, QStringLiteral("DANFE"), fd, Qt::AlignHCenter | Qt::AlignTop);
            b.Texto(QStringLiteral("rllDocumento1"), xDanfe + 2, 25, wDanfe - 4, 10, QStringLiteral("DOCUMENTO AUXILIAR DA"), fs,
                    Qt::AlignHCenter | Qt::AlignTop);
            b.Texto(QStringLiteral("rllDocumento2"), xDanfe + 2, 36, wDanfe - 4, 10, QStringLiteral("NOTA FISCAL ELETRÔNICA"), fs,
                    Qt::AlignHCenter | Qt::AlignTop);
            b.Texto(QStringLiteral("rllTipoEntrada"), xDanfe + 8, 50, 70, 10, QStringLiteral("0 - ENTRADA"), fs);
            b.Texto(QStringLiteral("rllTipoSaida"), xDanfe + 8, 60, 70, 10, QStringLiteral("1 - SAÍDA"), fs);
            b.Retangulo(QStringLiteral("rliEntradaSaida"), xDanfe + 92, 50, 20, 20, 0.7);
        }
        TFonteRL fes = fs;
        fes.Tamanho = 12;
        fes.Negrito = true;
        // The entry/exit digit, number, series and page count are printed even on a continuous
        // form. Only the frames and fixed captions are skipped.
        b.Texto(QStringLiteral("rllEntradaSaida"), xDanfe + 92, 52, 20, 18, nfe.Ide.tpNF == tnEntrada ? QStringLiteral("0") : QStringLiteral("1"),
                fes, Qt::AlignHCenter | Qt::AlignTop);
        TFonteRL fnum = fs;
        fnum.Tamanho = courier ? 8 : 10;
        fnum.Negrito = true;
        b.Texto(QStringLiteral("rllNumNF1"), xDanfe + 2, courier ? 79 : 78, wDanfe - 4, 14, numero, fnum, Qt::AlignHCenter | Qt::AlignTop);
        TFonteRL fser = fs;
        fser.Tamanho = 10;
        fser.Negrito = true;
        b.Texto(QStringLiteral("rllSERIE1"), xDanfe + 2, 94, wDanfe - 4, 14, serie, fser, Qt::AlignHCenter | Qt::AlignTop);
        TFonteRL ff = fs;
        ff.Tamanho = 8;
        ff.Negrito = true;
        // The page and total tokens are left in the text for the layout to replace with real
        // numbers.
        b.Texto(QStringLiteral("rllPageNumber"), xDanfe + 2, 110, wDanfe - 4, 12,
                QStringLiteral("FL. ") + rl::TokenPagina + u'/' + rl::TokenTotal, ff, Qt::AlignHCenter | Qt::AlignTop);

        // Key box: barcode, key, then the portal lines, the contingency barcode and the status
        // text stacked below the key, each in a place of its own.
        if (!continuo) {
            b.Retangulo(QStringLiteral("rliChave"), xChave, 0, wChave, HB, 0.7);
            b.Linha(xChave, 46, xChave + wChave, 46, 0.7);
            b.Linha(xChave, 68, xChave + wChave, 68, 0.7);
            b.Texto(QStringLiteral("rllChaveLegenda"), xChave + 2, 47, wChave - 4, 8, QStringLiteral("CHAVE DE ACESSO"), legenda);
        }
        TControle bc;
        bc.Nome = QStringLiteral("rliBarCode");
        bc.Tipo = TTipoControle::CodigoBarras;
        bc.Codigo = chave;
        // The barcode is at most 330 wide and keeps at least 12 free on each side, centred in the
        // key box.
        const double wBarra = std::min(wChave - 24, 330.0);
        bc.Geo = QRectF(xChave + (wChave - wBarra) / 2, 5, wBarra, 38);
        b.Add(bc);
        TFonteRL fk = fs;
        fk.Tamanho = courier ? 8 : 9;
        fk.Negrito = true;
        b.Texto(QStringLiteral("rllChave"), xChave + 2, 55, wChave - 12, 12, ChaveEmBlocos(chave), fk, Qt::AlignHCenter | Qt::AlignTop);
        const bool status = !marcas.Status.isEmpty();
        // y tracks the first free top under the key. It starts at 71, moves to topo+passo+12 after
        // the portal lines (94 with a status, 102 without), and moves to the contingency barcode's
        // bottom+1 after that barcode.
        double y = 71;
        if (protocolo.Portal) {
            TFonteRL fp = fs;
            fp.Tamanho = courier ? 7 : 8;
            const double topo = status ? 70 : 76;
            const double passo = status ? 12 : 14;
            b.Texto(QStringLiteral("rllConsulta"), xChave + 2, topo, wChave - 4, 11,
                    QStringLiteral("Consulta de autenticidade no portal nacional da NF-e"), fp, Qt::AlignHCenter | Qt::AlignTop);
            b.Texto(QStringLiteral("rllEnderecoPortal"), xChave + 2, topo + passo, wChave - 4, 11,
                    PortalNacional + QStringLiteral(" ou no site da Sefaz autorizadora"), fp, Qt::AlignHCenter | Qt::AlignTop);
            y = topo + passo + 12;
        }
        if (contingenciaComChave) {
            TControle bc2;
            bc2.Nome = QStringLiteral("rliBarCodeContingencia");
            bc2.Tipo = TTipoControle::CodigoBarras;
            bc2.Codigo = TfrlDANFeRLRetrato::ChaveContingencia(nfe);
            // With a status line the contingency barcode is 26 high to leave room for it. Without
            // one it is 50 high.
            bc2.Geo = status ? QRectF(xChave + (wChave - wBarra) / 2, 71, wBarra, 26) : QRectF(xChave + (wChave - wBarra) / 2, 72, wBarra, 50);
            b.Add(bc2);
            y = bc2.Geo.bottom() + 1;
        }
        if (status) {
            TFonteRL fst = fs;
            fst.Tamanho = 14;
            fst.Negrito = true;
            fst.Cor = Qt::red;
            // The status fills from y+1 down to 3 above the box bottom, centred vertically in red.
            b.Texto(QStringLiteral("rllStatus"), xChave + 2, y + 1, wChave - 4, HB - 3 - (y + 1), marcas.Status, fst,
                    Qt::AlignHCenter | Qt::AlignVCenter);
        }

        // Operation and registration rows.
        celula(b, QStringLiteral("rllNatOperacao"), x0, HB, xChave - x0, A, QStringLiteral("NATUREZA DE OPERAÇÃO"), nfe.Ide.natOp);
        celula(b, QStringLiteral("rllProtocolo"), xChave, HB, wChave, A,
               marcas.Protocolo ? TfrlDANFeRLRetrato::LegendaProtocolo(nfe) : QString(), protocolo.Valor);
        // The last cell takes W - 2*w3, so the rounding of w3 never leaves a gap at the right
        // edge.
        const double w3 = std::round(W / 3);
        celula(b, QStringLiteral("rllInscricaoEstadual"), x0, HB + A, w3, A, QStringLiteral("INSCRIÇÃO ESTADUAL"), nfe.Emit.IE);
        celula(b, QStringLiteral("rllInscrEstSubst"), x0 + w3, HB + A, w3, A, QStringLiteral("INSCRIÇÃO ESTADUAL DO SUBST. TRIB."),
               nfe.Emit.IEST);
        celula(b, QStringLiteral("rllCNPJ"), x0 + 2 * w3, HB + A, W - 2 * w3, A, QStringLiteral("CNPJ"),
               MascararCNPJouCPF(nfe.Emit.CNPJCPF));
    };
    bEmit.AntesDeImprimir = montarEmitente;

    // --- Title bands (page 1 only, beside the stub) ---
    const double xt = X1 + LarguraTitulo;  // first cell's left edge
    const double wt = W1 - LarguraTitulo;  // cells' width
    // Example: with wt 600, em(0.60) is xt+360. Cell edges are rounded fractions, so neighbouring
    // cells share an exact border.
    auto em = [&](double f) { return xt + std::round(wt * f); };  // a fraction of the cells' width
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbDestinatario"), TTipoBanda::Titulo, 3 * A + 2);
        tituloRotado(b, X1, 3 * A, QStringLiteral("DESTINATÁRIO"), QStringLiteral("/ REMETENTE"));
        const TDest& dt = nfe.Dest;
        const TenderDest& e = dt.EnderDest;
        const double r = X1 + W1;
        celula(b, QStringLiteral("rllDestNome"), xt, 0, em(0.60) - xt, A, QStringLiteral("NOME / RAZÃO SOCIAL"), dt.xNome);
        celula(b, QStringLiteral("rllDestCNPJ"), em(0.60), 0, em(0.82) - em(0.60), A, QStringLiteral("CNPJ / CPF"),
               !dt.idEstrangeiro.isEmpty() ? dt.idEstrangeiro : MascararCNPJouCPF(dt.CNPJCPF));
        celula(b, QStringLiteral("rllEmissao"), em(0.82), 0, r - em(0.82), A, QStringLiteral("DATA DA EMISSÃO"), Data(nfe.Ide.dEmi));
        celula(b, QStringLiteral("rllDestEndereco"), xt, A, em(0.46) - xt, A, QStringLiteral("ENDEREÇO"),
               Endereco(e.xLgr, e.nro, e.xCpl, QStringLiteral(" ")));
        celula(b, QStringLiteral("rllDestBairro"), em(0.46), A, em(0.70) - em(0.46), A, QStringLiteral("BAIRRO / DISTRITO"), e.xBairro);
        celula(b, QStringLiteral("rllDestCEP"), em(0.70), A, em(0.82) - em(0.70), A, QStringLiteral("CEP"), Cep(e.CEP));
        celula(b, QStringLiteral("rllSaida"), em(0.82), A, r - em(0.82), A, QStringLiteral("DATA SAÍDA / ENTRADA"), Data(nfe.Ide.dSaiEnt));
        celula(b, QStringLiteral("rllDestCidade"), xt, 2 * A, em(0.40) - xt, A, QStringLiteral("MUNICÍPIO"), e.xMun);
        celula(b, QStringLiteral("rllDestFone"), em(0.40), 2 * A, em(0.58) - em(0.40), A, QStringLiteral("FONE / FAX"), Fone(e.fone));
        celula(b, QStringLiteral("rllDestUF"), em(0.58), 2 * A, em(0.64) - em(0.58), A, QStringLiteral("UF"), e.UF);
        celula(b, QStringLiteral("rllDestIE"), em(0.64), 2 * A, em(0.82) - em(0.64), A, QStringLiteral("INSCRIÇÃO ESTADUAL"), dt.IE);
        QString hora;
        // Version 2.0 keeps the exit time in hSaiEnt, while the other versions take it from
        // dSaiEnt. Either way the hour is printed only when its time part is non-zero.
        const TDateTime h = nfe.infNFe.Versao() == 2.0 ? nfe.Ide.hSaiEnt : nfe.Ide.dSaiEnt;
        if (!h.IsEmpty() && std::abs(TimeOf(h).Value) > 1e-9)
            hora = FormatDateTime(QStringLiteral("hh:nn:ss"), TimeOf(h), TFormatSettings::PtBR());
        celula(b, QStringLiteral("rllHoraSaida"), em(0.82), 2 * A, r - em(0.82), A, QStringLiteral("HORA DA SAÍDA"), hora);
    }
    // Pick-up and delivery values take the font of the recipient's name.
    auto local = [&](const QString& nome, const QString& l2, const TLocalNFe& l) {
        TBanda& b = R.NovaBanda(nome, TTipoBanda::Titulo, 3 * A + 2);
        b.Visivel = !l.xLgr.isEmpty();
        tituloRotado(b, X1, 3 * A, QStringLiteral("INFORMAÇÕES"), l2);
        const double r = X1 + W1;
        celula(b, nome + QStringLiteral("Nome"), xt, 0, em(0.46) - xt, A, QStringLiteral("NOME / RAZÃO SOCIAL"), l.xNome);
        celula(b, nome + QStringLiteral("CNPJ"), em(0.46), 0, em(0.64) - em(0.46), A, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(l.CNPJCPF));
        celula(b, nome + QStringLiteral("IE"), em(0.64), 0, em(0.82) - em(0.64), A, QStringLiteral("INSCRIÇÃO ESTADUAL"), l.IE);
        celula(b, nome + QStringLiteral("Fone"), em(0.82), 0, r - em(0.82), A, QStringLiteral("TELEFONE / FAX"), Fone(l.fone));
        celula(b, nome + QStringLiteral("Endereco"), xt, A, em(0.60) - xt, A, QStringLiteral("ENDEREÇO"),
               Endereco(l.xLgr, l.nro, l.xCpl, QStringLiteral(" - ")));
        celula(b, nome + QStringLiteral("Bairro"), em(0.60), A, em(0.82) - em(0.60), A, QStringLiteral("BAIRRO / DISTRITO"), l.xBairro);
        celula(b, nome + QStringLiteral("CEP"), em(0.82), A, r - em(0.82), A, QStringLiteral("CEP"), Cep(l.CEP));
        celula(b, nome + QStringLiteral("Cidade"), xt, 2 * A, em(0.82) - xt, A, QStringLiteral("MUNICÍPIO"), l.xMun);
        celula(b, nome + QStringLiteral("UF"), em(0.82), 2 * A, r - em(0.82), A, QStringLiteral("UF"), l.UF);
    };
    local(QStringLiteral("rlbRetirada"), QStringLiteral("DE RETIRADA"), nfe.Retirada);
    local(QStringLiteral("rlbEntrega"), QStringLiteral("DE ENTREGA"), nfe.Entrega);

    // Billing: one row AltLinhaComun + 4 high.
    {
        const double h = A + 4;
        TBanda& b = R.NovaBanda(QStringLiteral("RLBFaturaReal"), TTipoBanda::Titulo, h + 2);
        // DadosFatura decides visibility, the left text and whether number and values show.
        const auto df = TfrlDANFeRLRetrato::DadosFatura(nfe, d, QStringLiteral("PAGAMENTO À VISTA"));
        const bool v4 = nfe.infNFe.Versao() >= 4.0;
        const TFat& fat = nfe.Cobr.Fat;
        b.Visivel = df.Visivel;
        tituloRotado(b, X1, h, QStringLiteral("FATURA"));
        b.Retangulo(QStringLiteral("rliFatura"), xt, 0, wt, h, 0.7);
        // From version 4.0 on, the "PAGAMENTO" caption is left out.
        b.Texto(QStringLiteral("rllPagamentoLegenda"), xt + 2, 1, em(0.30) - xt - 4, 8, v4 ? QString() : QStringLiteral("PAGAMENTO"), legenda);
        TFonteRL fb = valor;
        fb.Negrito = true;
        b.Texto(QStringLiteral("rllFatura"), xt + 2, h - alturaValor - 1, em(0.30) - xt - 4, alturaValor, df.Esquerda, fb,
                Qt::AlignLeft | Qt::AlignBottom);
        // Five boundaries bound four cells, and each text is 4 narrower than its slot.
        const double xs[] = {em(0.30), em(0.50), em(0.67), em(0.84), X1 + W1};
        const QString legs[] = {QStringLiteral("NÚMERO"), QStringLiteral("VALOR ORIGINAL"), QStringLiteral("VALOR DESCONTO"),
                                QStringLiteral("VALOR LÍQUIDO")};
        const QString vals[] = {fat.nFat, Valor(fat.vOrig), Valor(fat.vDesc), Valor(fat.vLiq)};
        for (int i = 0; i < 4; ++i) {
            const double w = xs[i + 1] - xs[i] - 4;
            // Without ComNumero, captions and values are still created, but empty.
            b.Texto(QStringLiteral("rllFatLegenda%1").arg(i), xs[i], 1, w, 8, df.ComNumero ? legs[i] : QString(), legenda);
            b.Texto(QStringLiteral("rllFatValor%1").arg(i), xs[i], h - alturaValor - 1, w, alturaValor,
                    df.ComNumero ? vals[i] : QString(), valor, Qt::AlignLeft | Qt::AlignBottom);
        }
    }

    // Instalments and payments: 15 slots, five per row.
    auto grade = [&](const QString& nome, const QString& titulo15, const QString& tituloCurto, int entradas,
                     const QString& prefixo1, const QString& prefixo2, const QString& prefixo3, int base,
                     const QStringList& legendas, const std::function<QStringList(int)>& valores) {
        const TGrade g = Grade(entradas);
        TBanda& b = R.NovaBanda(nome, TTipoBanda::Titulo, g.Banda);
        b.Visivel = g.Preenchidos > 0;
        // With five or fewer filled slots, one row, the short title is used so that it fits the
        // lower band.
        tituloRotado(b, X1, g.Banda, g.Preenchidos < 6 ? tituloCurto : titulo15);
        b.Retangulo(nome + QStringLiteral("_Moldura"), xt, 0, wt, g.Moldura, 0.7);
        const double wg = wt / 5;
        for (int c = 1; c < 5; ++c)
            b.Linha(xt + c * wg, 0, xt + c * wg, g.Moldura, 0.7);
        const int partes = int(legendas.size());
        // Shares of a group: an instalment number such as "00000488-01/01" needs more room than
        // its date; 3 units stay free between neighbouring values.
        const std::vector<double> fracoes = partes == 3 ? std::vector<double>{0.40, 0.29, 0.31} : std::vector<double>{0.62, 0.38};
        const double util = wg - 4;
        std::vector<double> xp(size_t(partes) + 1, 0.0);
        for (int p = 0; p < partes; ++p)
            xp[size_t(p) + 1] = xp[size_t(p)] + util * fracoes[size_t(p)];
        for (int gr = 0; gr < 5; ++gr)
            for (int p = 0; p < partes; ++p)
                b.Texto(nome + QStringLiteral("_Leg%1_%2").arg(gr).arg(p), xt + gr * wg + 2 + xp[size_t(p)], 1,
                        xp[size_t(p) + 1] - xp[size_t(p)] - 3, 8, legendas[p], legenda,
                        p == partes - 1 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        const QString prefixos[] = {prefixo1, prefixo2, prefixo3};
        // Instalment values take the size of every single value; the payment grid keeps its
        // 7-point cap.
        const bool duplicatas = nome == QStringLiteral("rlbFatura");
        TFonteRL fv = valor;
        if (!duplicatas)
            fv.Tamanho = std::min(valor.Tamanho, 7.0);
        // All 15 slots always get controls. Rows past g.Linhas are hidden, and unfilled slots on a
        // shown row print empty. Row lin has its top at 13+12*lin, so its three rows sit at 13, 25
        // and 37.
        for (int i = 0; i < 15; ++i) {
            const int gr = i % 5;
            const int lin = i / 5;
            // valores is called only for filled slots, so it never indexes past the clamped count.
            const QStringList v = i < g.Preenchidos ? valores(i) : QStringList();
            for (int p = 0; p < partes; ++p) {
                TControle& c = b.Texto(prefixos[p] + QString::number(base + i), xt + gr * wg + 2 + xp[size_t(p)], 13 + 12 * lin,
                                       xp[size_t(p) + 1] - xp[size_t(p)] - 3, 11, v.value(p), fv,
                                       p == partes - 1 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
                c.Visivel = lin < g.Linhas;
                c.TamanhoMinimo = std::min(fv.Tamanho, 5.0);
                c.Reticencias = true;
            }
        }
        // No text of the instalment band is larger than its values.
        if (duplicatas)
            for (TControle& c : b.Controles)
                if (c.Tipo == TTipoControle::Texto && c.Fonte.Tamanho > valor.Tamanho) {
                    c.Fonte.Tamanho = valor.Tamanho;
                    c.Fonte.Negrito = valor.Negrito;
                    c.TamanhoMinimo = std::min(c.TamanhoMinimo, valor.Tamanho);
                }
    };
    grade(QStringLiteral("rlbFatura"), QStringLiteral("DUPLICATA"), QStringLiteral("DUPL"), nfe.Cobr.Dup.Count(),
          QStringLiteral("rllFatNum"), QStringLiteral("rllFatData"), QStringLiteral("rllFatValor"), 1,
          {QStringLiteral("Nº DUPLICATA"), QStringLiteral("VENC."), QStringLiteral("VALOR")}, [&](int i) {
              const TDupCollectionItem* dp = nfe.Cobr.Dup.Items(i);
              return QStringList{dp->nDup, Data(dp->dVenc), Valor(dp->vDup)};
          });
    // The payment grid gets entries only in the eipQuadro mode; any other mode passes 0, which
    // hides the band. Its two-part slots leave the third prefix unused, and its control names
    // count from 0 where the instalments count from 1.
    grade(QStringLiteral("rlbPagamentoReal"), QStringLiteral("PAGAMENTO"), QStringLiteral("PAGT"),
          d.ExibeCampoDePagamento == eipQuadro ? nfe.pag.Count() : 0, QStringLiteral("RLPagDescricao"), QStringLiteral("RLPagValor"),
          QString(), 0, {QStringLiteral("DESCRIÇÃO"), QStringLiteral("VALOR")}, [&](int i) {
              const TpagCollectionItem* p = nfe.pag.Items(i);
              return QStringList{FormaPagamentoParaDescricao(p->tPag), Valor(p->vPag)};
          });

    // Taxes: the landscape divider positions.
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbImposto"), TTipoBanda::Titulo, 2 * A + 2);
        tituloRotado(b, X1, 2 * A, QStringLiteral("CÁLCULO"), QStringLiteral("DO IMPOSTO"));
        const TICMSTot& t = nfe.Total.ICMSTot;
        const bool comTributos = t.vTotTrib > Currency(0);
        const double fim = X1 + W1;
        // Divider offsets are from X1. The first cell starts at xt, after the title column, and
        // the last ends at the body's right edge. Values are right-aligned with a 7-unit inset.
        auto linhaCelulas = [&](double y, const std::vector<double>& divisores, const QStringList& nomes, const QStringList& legs,
                                const QStringList& vals) {
            for (int i = 0; i < nomes.size(); ++i) {
                const double x = i == 0 ? xt : X1 + divisores[size_t(i - 1)];
                const double xf = i + 1 < nomes.size() ? X1 + divisores[size_t(i)] : fim;
                b.Retangulo(nomes[i] + QStringLiteral("_Moldura"), x, y, xf - x, A, 0.7);
                b.Texto(nomes[i] + QStringLiteral("_Legenda"), x + 3, y + 1, xf - x - 4, 8, legs[i], legenda);
                b.Texto(nomes[i], x + 7, y + 8, xf - x - 10, A - 9, vals[i], valor, Qt::AlignRight | Qt::AlignBottom);
            }
        };
        // A positive approximate-tax total adds a sixth cell to the first row, which then shares
        // the second row's dividers. Otherwise five wider cells are used.
        if (comTributos)
            linhaCelulas(0, {182, 334, 486, 638, 789},
                         {QStringLiteral("rllBaseICMS"), QStringLiteral("rllValorICMS"), QStringLiteral("rllBaseICMSST"),
                          QStringLiteral("rllValorICMSST"), QStringLiteral("rllTotalTributos"), QStringLiteral("rllValorProdutos")},
                         {QStringLiteral("BASE DE CÁLCULO DO ICMS"), QStringLiteral("VALOR DO ICMS"),
                          QStringLiteral("BASE CÁLC. ICMS SUBSTITUIÇÃO"), QStringLiteral("VALOR DO ICMS SUBSTITUIÇÃO"),
                          QStringLiteral("VALOR APROXIMADO DOS TRIBUTOS"), QStringLiteral("VALOR TOTAL DOS PRODUTOS")},
                         {Valor(t.vBC), Valor(t.vICMS), Valor(t.vBCST), Valor(t.vST), Valor(t.vTotTrib), Valor(t.vProd)});
        else
            linhaCelulas(0, {219, 409, 599, 789},
                         {QStringLiteral("rllBaseICMS"), QStringLiteral("rllValorICMS"), QStringLiteral("rllBaseICMSST"),
                          QStringLiteral("rllValorICMSST"), QStringLiteral("rllValorProdutos")},
                         {QStringLiteral("BASE DE CÁLCULO DO ICMS"), QStringLiteral("VALOR DO ICMS"),
                          QStringLiteral("BASE CÁLC. ICMS SUBSTITUIÇÃO"), QStringLiteral("VALOR DO ICMS SUBSTITUIÇÃO"),
                          QStringLiteral("VALOR TOTAL DOS PRODUTOS")},
                         {Valor(t.vBC), Valor(t.vICMS), Valor(t.vBCST), Valor(t.vST), Valor(t.vProd)});
        linhaCelulas(A, {182, 334, 486, 638, 789},
                     {QStringLiteral("rllValorFrete"), QStringLiteral("rllValorSeguro"), QStringLiteral("rllDescontos"),
                      QStringLiteral("rllAcessorias"), QStringLiteral("rllValorIPI"), QStringLiteral("rllValorTotal")},
                     {QStringLiteral("VALOR DO FRETE"), QStringLiteral("VALOR DO SEGURO"), QStringLiteral("DESCONTO"),
                      QStringLiteral("OUTRAS DESPESAS ACESSÓRIAS"), QStringLiteral("VALOR DO IPI"), QStringLiteral("VALOR TOTAL DA NOTA")},
                     {Valor(t.vFrete), Valor(t.vSeg), Valor(t.vDesc), Valor(t.vOutro), Valor(t.vIPI), Valor(t.vNF)});
    }

    // Transport, with one extra line of values per further volume.
    {
        const TTransp& tr = nfe.Transp;
        // Only volumes after the first add height. With 3 volumes extras is 2, the band grows by
        // 20, and each column stacks two more value lines.
        const int extras = std::max(0, tr.Vol.Count() - 1);
        const double alturaRotulo = 10;
        const double h = 3 * A + extras * alturaRotulo;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbTransp"), TTipoBanda::Titulo, h + 2);
        tituloRotado(b, X1, h, QStringLiteral("TRANSPORTADOR"), QStringLiteral("VOL. TRANSP."));
        const TTransporta& t = tr.Transporta;
        const double v = nfe.infNFe.Versao();
        // Example: version 3.10 maps to ve310 and 4.00 to ve400, which sets the wording of the
        // freight description.
        const TtessalVersaoDF versao = v < 3.0 ? ve200 : v < 3.1 ? ve300 : v < 4.0 ? ve310 : ve400;
        const double r = X1 + W1;
        celula(b, QStringLiteral("rllTransNome"), xt, 0, em(0.34) - xt, A, QStringLiteral("RAZÃO SOCIAL"), t.xNome);
        celula(b, QStringLiteral("rllTransModFrete"), em(0.34), 0, em(0.52) - em(0.34), A, QStringLiteral("FRETE POR CONTA"),
               ModalidadeFreteParaDescricao(tr.modFrete, versao));
        celula(b, QStringLiteral("rllTransCodigoANTT"), em(0.52), 0, em(0.63) - em(0.52), A, QStringLiteral("CÓDIGO ANTT"), tr.veicTransp.RNTC);
        celula(b, QStringLiteral("rllTransPlaca"), em(0.63), 0, em(0.75) - em(0.63), A, QStringLiteral("PLACA DO VEÍCULO"), tr.veicTransp.placa);
        celula(b, QStringLiteral("rllTransUFPlaca"), em(0.75), 0, em(0.80) - em(0.75), A, QStringLiteral("UF"), tr.veicTransp.UF);
        celula(b, QStringLiteral("rllTransCNPJ"), em(0.80), 0, r - em(0.80), A, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(t.CNPJCPF));
        celula(b, QStringLiteral("rllTransEndereco"), xt, A, em(0.45) - xt, A, QStringLiteral("ENDEREÇO"), t.xEnder);
        celula(b, QStringLiteral("rllTransCidade"), em(0.45), A, em(0.75) - em(0.45), A, QStringLiteral("MUNICÍPIO"), t.xMun);
        celula(b, QStringLiteral("rllTransUF"), em(0.75), A, em(0.80) - em(0.75), A, QStringLiteral("UF"), t.UF);
        celula(b, QStringLiteral("rllTransIE"), em(0.80), A, r - em(0.80), A, QStringLiteral("INSCRIÇÃO ESTADUAL"), t.IE);
        const double xs[] = {xt, em(0.12), em(0.30), em(0.48), em(0.64), em(0.82), r};
        const QString legs[] = {QStringLiteral("QUANTIDADE"), QStringLiteral("ESPÉCIE"), QStringLiteral("MARCA"),
                                QStringLiteral("NUMERAÇÃO"), QStringLiteral("PESO BRUTO"), QStringLiteral("PESO LÍQUIDO")};
        const QString nomes[] = {QStringLiteral("rllTransQTDE"), QStringLiteral("rllTransEspecie"), QStringLiteral("rllTransMarca"),
                                 QStringLiteral("rllTransNumeracao"), QStringLiteral("rllTransPesoBruto"), QStringLiteral("rllTransPesoLiq")};
        // ValoresVolume gives six values per volume, in the column order of legs and nomes.
        const QStringList v0 = TfrlDANFeRLRetrato::ValoresVolume(nfe, 0);
        for (int i = 0; i < 6; ++i) {
            // Quantity and the two weights are right-aligned. Only the left-aligned columns lose
            // the PDF reduction.
            const Qt::Alignment al = i == 0 || i >= 4 ? Qt::AlignRight : Qt::AlignLeft;
            const double w = xs[i + 1] - xs[i];
            b.Retangulo(nomes[i] + QStringLiteral("_Moldura"), xs[i], 2 * A, w, A + extras * alturaRotulo, 0.7);
            b.Texto(nomes[i] + QStringLiteral("_Legenda"), xs[i] + 2, 2 * A + 1, w - 4, 8, legs[i], legenda);
            const double reducao = (al & Qt::AlignLeft) ? fpAuxDiferencaPDF : 0;
            b.Texto(nomes[i], xs[i] + 2, 3 * A - alturaValor - 1, w - 4 - reducao, alturaValor, v0[i], valor, al | Qt::AlignBottom);
            for (int k = 1; k <= extras; ++k)
                b.Texto(nomes[i] + QString::number(k), xs[i] + 2, 3 * A - alturaValor - 1 + k * alturaRotulo, w - 4 - reducao, alturaValor,
                        TfrlDANFeRLRetrato::ValoresVolume(nfe, k)[i], valor, al | Qt::AlignBottom);
        }
    }

    // --- Cancelled / denied band and contingency notice (every page, full body width) ---
    {
        // Rebuilt on each page to follow that page's body width. It stays hidden when the status
        // marks carry no banner text.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCanceladaDenegada"), TTipoBanda::CabecalhoColuna, 24);
        const bool visivel = !marcas.Faixa.isEmpty();
        const QString faixa = marcas.Faixa;
        b.AntesDeImprimir = [=](TBanda& band, int pagina) {
            band.Controles.clear();
            band.Visivel = visivel;
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            band.Preenchimento(QStringLiteral("rliCanceladaDenegada"), x0, 2, W, 20, CinzaFaixa);
            TFonteRL f = legenda;
            f.Tamanho = 14;
            f.Negrito = true;
            f.Cor = Qt::white;
            band.Texto(QStringLiteral("rllCanceladaDenegada"), x0 + 2, 3, W - 4, 18, faixa, f, Qt::AlignHCenter | Qt::AlignVCenter);
        };
    }
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbAvisoContingencia"), TTipoBanda::CabecalhoColuna, 34);
        // Shown for any non-normal emission, except DPEC once the invoice has a protocol number.
        const bool visivel = tpEmis != teNormal && !(tpEmis == teDPEC && !nfe.procNFe.nProt.isEmpty());
        const QString aviso = tpEmis == teDPEC
                                  ? QStringLiteral("DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil")
                                  : QStringLiteral("DANFE em Contingência - Impresso em decorrência de problemas técnicos");
        QString linha;
        // The entry date and reason print only when both a positive contingency time and a
        // justification exist.
        if (nfe.Ide.dhCont.Value > 0 && !nfe.Ide.xJust.isEmpty())
            linha = QStringLiteral("Data / Hora da entrada em contingência: ") + DataHora(nfe.Ide.dhCont) +
                    QStringLiteral(" Motivo contingência: ") + nfe.Ide.xJust;
        b.AntesDeImprimir = [=](TBanda& band, int pagina) {
            band.Controles.clear();
            band.Visivel = visivel;
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            band.Preenchimento(QStringLiteral("rliAvisoContingencia"), x0, 2, W, 18, CinzaFaixa);
            TFonteRL f = legenda;
            f.Tamanho = 10;
            f.Negrito = true;
            f.Cor = Qt::white;
            band.Texto(QStringLiteral("rllAvisoContingencia"), x0 + 2, 3, W - 4, 16, aviso, f, Qt::AlignHCenter | Qt::AlignVCenter);
            band.Texto(QStringLiteral("rllDadosContingencia"), x0 + 2, 21, W - 4, 11, linha, valor, Qt::AlignHCenter | Qt::AlignTop);
        };
    }

    // --- Item columns: left panel (code, EAN, description) and right panel ---
    const bool eam = d.ExibeEAN();
    const double wEAN = 70;
    struct TColunasEsquerda {
        double Codigo, EAN, Descricao, Fim;
    };
    const int larguraCodigo = d.LarguraCodProd;
    // Offsets are from the body's left edge. Fim is placed so that the 630-wide right panel ends
    // exactly at the body's right edge. Example: W 700 gives Fim 69, and the right panel starts at
    // x0+70.
    auto colunasEsquerda = [=](double W) {
        TColunasEsquerda c;
        c.Codigo = 0;
        c.EAN = larguraCodigo + 2;
        c.Descricao = eam ? c.EAN + wEAN : c.EAN;
        c.Fim = W - LarguraPainelDireito - 1;
        return c;
    };
    const TFonteRL capItem = cabItem;
    {
        const double alturaCab = 35;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCabecalhoItens"), TTipoBanda::CabecalhoColuna, alturaCab);
        const bool liquido = d.ImprimeTotalLiquido;
        const bool percentual = d.ImprimeDescPorPercentual;
        const bool simples = nfe.Emit.CRT == crtSimplesNacional;
        const double topoAgua = R.MargemSuperior + alturaEmitente;
        b.AntesDeImprimir = [=, this](TBanda& band, int pagina) {
            band.Controles.clear();
            band.Altura = alturaCab;
            // On later pages the item heading is hidden when the invoice has no items.
            band.Visivel = pagina == 1 || nItens > 0;
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            const TColunasEsquerda ce = colunasEsquerda(W);
            band.Texto(QStringLiteral("rlbCabecalhoItens_Titulo"), x0, 0, W, 10,
                       pagina == 1 ? QStringLiteral("DADOS DO PRODUTO / SERVIÇOS") : QStringLiteral("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"),
                       titulo, Qt::AlignLeft | Qt::AlignBottom);
            band.Retangulo(QStringLiteral("rliCabecalhoItens"), x0, 10, W, 24, 0.7);
            const double xr = x0 + ce.Fim + 1;  // the right panel follows the left one
            band.Linha(xr, 10, xr, 34, 0.7);
            auto cap = [&](const QString& nome, double x, double w, const QString& texto, double topo = 12, double h = 20) {
                band.Texto(nome, x + 1, topo, w - 2, h, texto, capItem, Qt::AlignHCenter | Qt::AlignVCenter);
            };
            // Left panel: the code caption 3 below the panel top; the description's by its lines.
            const double wCod = larguraCodigo;
            // The default LarguraCodProd of 54 takes the short caption and breaks it onto two
            // lines after "/". The long caption needs 114, and one line needs more than 90.
            const QString capCod = wCod < 114 ? QStringLiteral("CÓDIGO DO PROD. / SERV.") : QStringLiteral("CÓDIGO DO PRODUTO / SERVIÇO");
            const bool codDuas = wCod <= 90;
            cap(QStringLiteral("lblCodigo"), x0, wCod + 2, codDuas ? QString(capCod).replace(QStringLiteral(" / "), QStringLiteral(" /\n")) : capCod,
                13, codDuas ? 14 : 7);
            band.Linha(x0 + ce.EAN, 10, x0 + ce.EAN, 34, 0.7);
            if (eam) {
                cap(QStringLiteral("lblEAN"), x0 + ce.EAN, wEAN, QStringLiteral("EAN"));
                band.Linha(x0 + ce.Descricao, 10, x0 + ce.Descricao, 34, 0.7);
            }
            const double wDesc = ce.Fim - ce.Descricao - 5;
            // The description caption follows the same rule: shortened below 73, two lines at 128
            // or less.
            const QString capDesc = wDesc < 73 ? QStringLiteral("DESCR. PROD. / SERV.") : QStringLiteral("DESCRIÇÃO DO PRODUTO / SERVIÇO");
            const bool descDuas = wDesc <= 128;
            cap(QStringLiteral("lblDescricao"), x0 + ce.Descricao + 2, wDesc,
                descDuas ? QString(capDesc).replace(QStringLiteral(" / "), QStringLiteral(" /\n")) : capDesc, descDuas ? 16 : 21,
                descDuas ? 14 : 7);
            // Right panel.
            auto capR = [&](const QString& nome, double x, double xf, const QString& texto) {
                // Offset 0 gets no divider, because the line at xr already separates the panels.
                if (x > 0)
                    band.Linha(xr + x, 10, xr + x, 34, 0.7);
                cap(nome, xr + x, xf - x, texto);
            };
            capR(QStringLiteral("lblNCM"), col.NCM, col.CST, QStringLiteral("NCM / SH"));
            TControle* cst = nullptr;
            capR(QStringLiteral("lblCST"), col.CST, col.CFOP, simples ? QStringLiteral("CSOSN") : QStringLiteral("CST"));
            // The caption is resized after it is created: 4 points for the longer "CSOSN", 5 for
            // "CST".
            cst = band.Controle(QStringLiteral("lblCST"));
            cst->Fonte.Tamanho = simples ? 4 : 5;
            capR(QStringLiteral("lblCFOP"), col.CFOP, col.Unidade, QStringLiteral("CFOP"));
            capR(QStringLiteral("lblUnidade"), col.Unidade, col.Quantidade, QStringLiteral("UNID."));
            capR(QStringLiteral("lblQuantidade"), col.Quantidade, col.Unitario, QStringLiteral("QUANTIDADE"));
            capR(QStringLiteral("lblValorUnitario"), col.Unitario, col.Total, QStringLiteral("VALOR\nUNITÁRIO"));
            QString capTotal = QStringLiteral("VALOR\nTOTAL");
            QString capDesconto = (percentual ? QStringLiteral("PERC.(%)") : QStringLiteral("VALOR")) + QStringLiteral("\nDESCONTO");
            // With the net total on, the total column is captioned as discount and the discount
            // column as net value.
            if (liquido) {
                capTotal = QStringLiteral("VALOR\nDESCONTO");
                capDesconto = QStringLiteral("VALOR\nLÍQUIDO");
            }
            capR(QStringLiteral("lblValorTotal"), col.Total, col.Desconto, capTotal);
            if (comDesconto)
                capR(QStringLiteral("lblDesconto"), col.Desconto, col.BaseICMS, capDesconto);
            capR(QStringLiteral("lblBaseICMS"), col.BaseICMS, col.ValorICMS, QStringLiteral("BASE\nCÁLC. ICMS"));
            capR(QStringLiteral("lblValorICMS"), col.ValorICMS, col.BaseST, QStringLiteral("VALOR\nI.C.M.S."));
            capR(QStringLiteral("lblBaseICMSST"), col.BaseST, col.ValorST, QStringLiteral("BASE CALC\nICMS S.T."));
            capR(QStringLiteral("lblValorICMSST"), col.ValorST, col.ValorIPI, QStringLiteral("VALOR\nICMS S.T."));
            capR(QStringLiteral("lblValorIPI"), col.ValorIPI, col.AliqICMS, QStringLiteral("VALOR\nI.P.I."));
            band.Linha(xr + col.AliqICMS, 10, xr + col.AliqICMS, 34, 0.7);
            band.Texto(QStringLiteral("lblAliquotas"), xr + col.AliqICMS + 1, 11, col.Fim - col.AliqICMS - 2, 9, QStringLiteral("ALÍQUOTAS"),
                       capItem, Qt::AlignHCenter | Qt::AlignTop);
            // A thinner line splits the aliquot cell into a shared "ALÍQUOTAS" caption above and
            // ICMS/IPI sub-captions below.
            band.Linha(xr + col.AliqICMS, 21, xr + col.Fim, 21, 0.5);
            cap(QStringLiteral("lblAliqICMS"), xr + col.AliqICMS, col.AliqIPI - col.AliqICMS, QStringLiteral("ICMS"), 22, 11);
            band.Linha(xr + col.AliqIPI, 21, xr + col.AliqIPI, 34, 0.5);
            cap(QStringLiteral("lblAliqIPI"), xr + col.AliqIPI, col.Fim - col.AliqIPI, QStringLiteral("IPI"), 22, 11);
            // The watermark keeps its designed top (300 from the sheet's top from page 2 on).
            if (!marcaDagua.isNull()) {
                TControle wm;
                wm.Nome = QStringLiteral("rliMarcaDagua1");
                wm.Tipo = TTipoControle::Imagem;
                wm.Imagem = marcaDagua;
                wm.Proporcional = true;
                // A 336 by 234 image centred on the body, 40 below this band's top on page 1.
                const double topo = pagina == 1 ? 40 : 300 - topoAgua;
                wm.Geo = QRectF(x0 + (W - 336) / 2, topo, 336, 234);
                band.Add(wm);
            }
        };
    }

    // --- Item line ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbItens"), TTipoBanda::Detalhe, alturaItem);
        b.Divisivel = true;
        const bool alterna = d.AlternaCoresProdutos;
        b.AntesDeImprimir = [=, this, &nfe, &d](TBanda& band, int pagina) {
            band.Controles.clear();
            band.Altura = alturaItem;
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            const TColunasEsquerda ce = colunasEsquerda(W);
            const double xr = x0 + ce.Fim + 1;
            // With alternating colours, odd record indexes (the second, fourth and so on) are
            // shaded. The shade is the template's fpCorDestaqueProdutos.
            const bool destaque = alterna && (fNumItem % 2 == 1);
            TControle& f1 = band.Preenchimento(QStringLiteral("rliFundoEsquerdo"), x0, 0, ce.Fim + 1, alturaItem, fpCorDestaqueProdutos);
            f1.Visivel = destaque;
            // The right fill is the full 630 panel width, starting at the panel's left edge.
            TControle& f2 = band.Preenchimento(QStringLiteral("rliFundoDireito"), xr, 0, col.Fim, alturaItem, fpCorDestaqueProdutos);
            f2.Visivel = destaque;
            // fNumItem has been set by AntesDoRegistro for the record being printed, and it
            // indexes Det directly.
            const TDetCollectionItem* det = nfe.Det.Items(fNumItem);
            const TProd& p = det->Prod;
            const TICMS& icms = det->Imposto.ICMS;
            // The formatted CST, unit, quantity, unit value, total and discount come from the
            // portrait helper, so both layouts print items the same way.
            const auto vi = TfrlDANFeRLRetrato::ValoresItem(nfe, d, fNumItem);
            auto memo = [&](const QString& nome, double x, double w, Qt::Alignment al, const QString& texto) {
                // The memos may grow with their text, and the band is splittable, so a long
                // description can continue onto the next page.
                TControle& c = band.Memo(nome, x + 1, 0, w - 2, alturaItem - 1, texto, item, true);
                c.Alinhamento = al | Qt::AlignTop;
            };
            memo(QStringLiteral("txtCodigo"), x0 + ce.Codigo, ce.EAN - ce.Codigo, Qt::AlignLeft, p.cProd);
            if (eam)
                memo(QStringLiteral("txtEAN"), x0 + ce.EAN, wEAN, Qt::AlignHCenter, p.cEAN);
            memo(QStringLiteral("rlmDescricao"), x0 + ce.Descricao + 2, ce.Fim - ce.Descricao - 5, Qt::AlignLeft, d.ManterXProd(nfe, fNumItem));
            memo(QStringLiteral("txtNCM"), xr + col.NCM, col.CST - col.NCM, Qt::AlignHCenter, p.NCM);
            memo(QStringLiteral("txtCST"), xr + col.CST, col.CFOP - col.CST, Qt::AlignHCenter, vi.CST);
            memo(QStringLiteral("txtCFOP"), xr + col.CFOP, col.Unidade - col.CFOP, Qt::AlignHCenter, p.CFOP);
            memo(QStringLiteral("txtUnidade"), xr + col.Unidade, col.Quantidade - col.Unidade, Qt::AlignHCenter, vi.Unidade);
            memo(QStringLiteral("txtQuantidade"), xr + col.Quantidade + 1, col.LQuantidade + 2, Qt::AlignRight, vi.Quantidade);
            memo(QStringLiteral("txtValorUnitario"), xr + col.Unitario + 1, col.LUnitario + 2, Qt::AlignRight, vi.Unitario);
            memo(QStringLiteral("txtValorTotal"), xr + col.Total + 2, col.LTotal + 2, Qt::AlignRight, vi.Total);
            if (comDesconto)
                memo(QStringLiteral("txtValorDesconto"), xr + col.Desconto, col.BaseICMS - col.Desconto, Qt::AlignRight, vi.Desconto);
            memo(QStringLiteral("txtBaseICMS"), xr + col.BaseICMS, col.ValorICMS - col.BaseICMS, Qt::AlignRight, Valor(icms.vBC));
            memo(QStringLiteral("txtValorICMS"), xr + col.ValorICMS, col.BaseST - col.ValorICMS, Qt::AlignRight, Valor(icms.vICMS));
            memo(QStringLiteral("txtBaseICMSST"), xr + col.BaseST, col.ValorST - col.BaseST, Qt::AlignRight, Valor(icms.vBCST));
            memo(QStringLiteral("txtValorICMSST"), xr + col.ValorST, col.ValorIPI - col.ValorST, Qt::AlignRight, Valor(icms.vICMSST));
            memo(QStringLiteral("txtValorIPI"), xr + col.ValorIPI, col.AliqICMS - col.ValorIPI, Qt::AlignRight, Valor(det->Imposto.IPI.vIPI));
            memo(QStringLiteral("txtAliqICMS"), xr + col.AliqICMS, col.AliqIPI - col.AliqICMS, Qt::AlignRight, Valor(icms.pICMS));
            memo(QStringLiteral("txtAliqIPI"), xr + col.AliqIPI, col.Fim - col.AliqIPI, Qt::AlignRight, Valor(det->Imposto.IPI.pIPI));
            std::vector<double> divisores{x0 + ce.EAN, xr};
            if (eam)
                divisores.push_back(x0 + ce.Descricao);
            for (double x : {col.CST, col.CFOP, col.Unidade, col.Quantidade, col.Unitario, col.Total, col.Desconto, col.BaseICMS,
                             col.ValorICMS, col.BaseST, col.ValorST, col.ValorIPI, col.AliqICMS, col.AliqIPI})
                if (comDesconto || x != col.Desconto)
                    divisores.push_back(xr + x);
            for (double x : divisores)
                band.Linha(x, 0, x, alturaItem, 0.3);
            // The outer edges use the 0.7 frame pen and the inner dividers 0.3, which matches the
            // item heading's frame.
            band.Linha(x0, 0, x0, alturaItem, 0.7);
            band.Linha(x0 + W, 0, x0 + W, alturaItem, 0.7);
            band.Linha(x0, alturaItem, x0 + W, alturaItem, 0.3);
        };
    }
    {
        // One band per item, holding its infAdProd, with each ";" turned into a line break. It is
        // visible only when that text is not empty and ExibeInforAdicProduto is infSeparadamente.
        TBanda& b = R.NovaBanda(QStringLiteral("RLBandInfAd"), TTipoBanda::Detalhe, 10);
        b.Divisivel = true;
        b.AntesDeImprimir = [=, this, &nfe, &d](TBanda& band, int pagina) {
            band.Controles.clear();
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            if (pagina == 1)
                fTamanhoBandInf = W;
            const TColunasEsquerda ce = colunasEsquerda(W);
            QString t = Trim(nfe.Det.Items(fNumItem)->infAdProd);
            t.replace(u';', u'\n');
            TFonteRL fi = item;
            fi.Familia = capItem.Familia;
            band.Memo(QStringLiteral("rlmObsItem"), x0 + ce.Descricao + 3, 0, W - ce.Descricao - 4, 9, t, fi, true);
            band.Linha(x0, 0, x0, 10, 0.7);
            band.Linha(x0 + W, 0, x0 + W, 10, 0.7);
            band.Linha(x0, 10, x0 + W, 10, 0.3);
            band.Visivel = !t.isEmpty() && d.ExibeInforAdicProduto == infSeparadamente;
        };
    }
    // The detail bands repeat once per item. AntesDoRegistro must set fNumItem before their hooks
    // run, since both hooks read Det at that index.
    R.Registros = nItens;
    R.AntesDoRegistro = [this](int r) { fNumItem = r; };

    // --- Additional data: split between the fixed box and the continuation ---
    const double wInfo = W1 - LarguraTitulo - 230 - 4;
    const double alturaInfo = 62;
    QString parte, resto;
    const QString dadosAdicionais = d.ManterInformacoesDadosAdicionais(nfe);
    // With auto-expansion the whole text goes in the fixed box, which then grows. Otherwise
    // DividirDadosAdicionais keeps in parte what fits wInfo by 62 in the info font and puts the
    // rest in resto.
    if (d.ExpandirDadosAdicionaisAuto)
        parte = dadosAdicionais;
    else
        TfrlDANFeRLRetrato::DividirDadosAdicionais(dadosAdicionais, info, wInfo, alturaInfo, parte, resto);
    {
        // Printed only when text overflowed. On page 1 it forces a new page unless
        // ImprimeContinuacaoDadosAdicionaisPrimeiraPagina is set.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbContinuacaoInformacoesComplementares"), TTipoBanda::Sumario, 34);
        b.Visivel = !resto.isEmpty();
        b.Divisivel = true;
        const bool primeira = d.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina;
        b.AntesDeImprimir = [=](TBanda& band, int pagina) {
            band.Controles.clear();
            const double x0 = corpoX(pagina), W = corpoW(pagina);
            band.Texto(QStringLiteral("rlbContinuacao_Titulo"), x0, 0, W, 10, QStringLiteral("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"),
                       titulo, Qt::AlignLeft | Qt::AlignBottom);
            band.Retangulo(QStringLiteral("rliContinuacao"), x0, 10, W, 24, 0.7);
            band.Memo(QStringLiteral("rlmContinuacaoDadosAdicionais"), x0 + 3, 12, W - 6, 20, resto, info, true);
            band.NovaPagina = pagina == 1 && !primeira;
        };
    }
    {
        const TISSQNtot& iss = nfe.Total.ISSQNtot;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbISSQN"), TTipoBanda::Rodape, A + 2);
        // ImprimeDadosISSQN-style forcing comes from ExibeDadosISSQN. Otherwise the band needs a
        // positive sum of the service totals and a municipal registration, and it prints on page 1
        // only.
        const bool mostra = d.ExibeDadosISSQN || ((iss.vServ + iss.vBC + iss.vISS) > Currency(0) && !nfe.Emit.IM.isEmpty());
        b.AntesDeImprimir = [mostra](TBanda& band, int pagina) { band.Visivel = mostra && pagina == 1; };
        tituloRotado(b, X1, A, QStringLiteral("ISSQN"));
        const double w4 = wt / 4;
        celula(b, QStringLiteral("rllISSQNInscricao"), xt, 0, w4, A, QStringLiteral("INSCRIÇÃO MUNICIPAL"), nfe.Emit.IM);
        celula(b, QStringLiteral("rllISSQNValorServicos"), xt + w4, 0, w4, A, QStringLiteral("VALOR TOTAL DOS SERVIÇOS"), Valor(iss.vServ),
               Qt::AlignRight);
        celula(b, QStringLiteral("rllISSQNBaseCalculo"), xt + 2 * w4, 0, w4, A, QStringLiteral("BASE DE CÁLCULO DO ISSQN"), Valor(iss.vBC),
               Qt::AlignRight);
        celula(b, QStringLiteral("rllISSQNValorISSQN"), xt + 3 * w4, 0, w4, A, QStringLiteral("VALOR DO ISSQN"), Valor(iss.vISS), Qt::AlignRight);
    }
    {
        // With auto-expansion the memo is tall enough for the whole text, but never under 62.
        double alturaMemo = alturaInfo;
        if (d.ExpandirDadosAdicionaisAuto)
            alturaMemo = std::max(alturaInfo, rl::AlturaMemo(parte, info, wInfo));
        // The frame reaches 2 units below the memo.
        // The homologation mark has a strip of its own under the text, never over its last line.
        const bool homologacao = nfe.Ide.tpAmb == taHomologacao;
        const double faixaHomologacao = homologacao ? 15 : 0;
        // Example: 62 of memo outside homologation gives a 74 frame and an 86 band. In
        // homologation it gives 89 and 101.
        const double moldura = 10 + alturaMemo + faixaHomologacao + 2;
        TBanda& b = R.NovaBanda(QStringLiteral("rlbDadosAdicionais"), TTipoBanda::Rodape, moldura + 12);
        b.AntesDeImprimir = [](TBanda& band, int pagina) { band.Visivel = pagina == 1; };
        tituloRotado(b, X1, moldura, QStringLiteral("DADOS"), QStringLiteral("ADICIONAIS"));
        const double xf = X1 + W1 - 230;
        b.Retangulo(QStringLiteral("rliDadosAdicionais"), xt, 0, wt, moldura, 0.7);
        b.Linha(xf, 0, xf, moldura, 0.7);
        b.Texto(QStringLiteral("rllInfComplementares"), xt + 3, 1, wInfo, 8, QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), legenda);
        b.Texto(QStringLiteral("rllReservadoFisco"), xf + 2, 1, 224, 8, QStringLiteral("RESERVADO AO FISCO"), legenda);
        if (homologacao) {
            TFonteRL fh = legenda;
            fh.Tamanho = 10;
            fh.Negrito = true;
            fh.Cor = QColor(0x90, 0x90, 0x90);
            b.Texto(QStringLiteral("rllHomologacao"), xt + 3, 10 + alturaMemo, wInfo, 14,
                    QStringLiteral("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"), fh, Qt::AlignHCenter | Qt::AlignVCenter);
        }
        b.Memo(QStringLiteral("rlmDadosAdicionais"), xt + 3, 10, wInfo, alturaMemo, parte, info, false);
        // The fisco memo also takes the homologation strip's height, since that strip is drawn
        // only under the text side.
        b.Memo(QStringLiteral("rlmReservadoFisco"), xf + 3, 10, 224, alturaMemo + faixaHomologacao, nfe.procNFe.xMsg, info, false);
        TFonteRL fr = legenda;
        fr.Tamanho = 6;
        // The print time and user appear only when Usuario is set, and the system name only when
        // Sistema is set.
        if (!d.Usuario.isEmpty())
            b.Texto(QStringLiteral("rllDataHoraImpressao"), xt, moldura + 2, wt / 2, 9,
                    QStringLiteral("DATA / HORA DA IMPRESSÃO: ") + DataHoraParaTextoBR(Now()) + QStringLiteral(" - ") + d.Usuario, fr);
        if (!d.Sistema.isEmpty())
            b.Texto(QStringLiteral("rllSistema"), xt + wt / 2, moldura + 2, wt / 2, 9, d.Sistema, fr, Qt::AlignRight | Qt::AlignTop);
    }

    // The report title is the key's digits.
    R.Titulo = chave;
    // Once a page is complete the item grid reaches the next block; the watermark keeps its top
    // and goes behind everything.
    R.AoFecharPagina = [](rl::TPagina& pg, double limite) {
        CompletarGradeItens(pg, limite);
        PosicionarMarcaDagua(pg, -1);
    };
}
