/*
 * Builds the simplified DANFE as a chain of bands on RLNFe: a key band printed only on page 1,
 * then issuer, general data, recipient and item captions, one detail band repeated per item,
 * summary bands for totals, billing, instalments and taxes, and a footer rule. Montar reads the
 * invoice through fpNFe and the print options through fpDANFe, so both must be set before it runs.
 * The detail band and the report's per-record hook share FNumItem: AntesDoRegistro stores the
 * record index, and the band's AntesDeImprimir reads it to fetch that item. The static helpers
 * build the texts that Montar places.
 */
#include "KerboNFeDANFeRLSimplificado.h"

#include "DateTime.h"
#include "KerboDFeReportFortes.h"
#include "KerboDFeUtil.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalConversaoNFe.h"
#include "tessalNFe.h"

using rl::TBanda;
using rl::TControle;
using rl::TFonteRL;
using rl::TTipoBanda;
using rl::TTipoControle;
using namespace danferl;

// Sets a 90 mm wide, 280 mm page with unlimited height, so the sheet grows with its content;
// Montar sets the same values again before laying out.
TfrlDANFeRLSimplificado::TfrlDANFeRLSimplificado()
{
    RLNFe.Largura = 90 * rl::UnidadesPorMM;
    RLNFe.Altura = 280 * rl::UnidadesPorMM;
    RLNFe.AlturaIlimitada = true;
}

TfrlDANFeRLSimplificado::~TfrlDANFeRLSimplificado() = default;

// Does nothing while no component is attached; a stored protocol replaces the one built from
// procNFe in the key band (see TextoProtocolo).
void TfrlDANFeRLSimplificado::ProtocoloNFE(const QString& AProtocolo)
{
    if (fpDANFe)
        fpDANFe->Protocolo = AProtocolo;
}

// Each rule overwrites the previous one. For example, homologation with cStat 101 yields "NF-e
// CANCELADA", and any contingency or FS-DA emission replaces everything with the contingency
// notice.
QString TfrlDANFeRLSimplificado::MensagemDestinatario(const TNFe& ANFe, bool ACancelada)
{
    QString m;
    if (ANFe.Ide.tpAmb == taHomologacao)
        m = QStringLiteral("HOMOLOGAÇÂO - SEM VALOR FISCAL");
    // When cStat is not positive, the status rules are skipped and only the environment and
    // emission-type rules apply. Any positive status other than 100, 110 or the cancellation codes
    // shows the authorizer's own reason text.
    const int cStat = ANFe.procNFe.cStat;
    if (cStat > 0) {
        if (ACancelada || cStat == 101 || cStat == 151 || cStat == 155)
            m = QStringLiteral("NF-e CANCELADA");
        else if (cStat == 110)
            m = QStringLiteral("NF-e DENEGADA");
        else if (cStat != 100)
            m = ANFe.procNFe.xMotivo;
    }
    if (ANFe.Ide.tpEmis == teContingencia || ANFe.Ide.tpEmis == teFSDA)
        m = QStringLiteral("DANFE em Contingencia - impresso em decorrencia de problemas tecnicos");
    return m;
}

QString TfrlDANFeRLSimplificado::TextoTributos(const Currency& AvTotTrib, const Currency& AvNF)
{
    // The guard keeps a zero or negative vNF from dividing. Example: vTotTrib 12,34 and vNF 246,80
    // give 12.34 / 246.80 * 100 = 5, printed as "12,34(5,00%)".
    const double p = AvNF > Currency(0) ? AvTotTrib.ToDouble() / AvNF.ToDouble() * 100 : 0;
    return QStringLiteral("Valor aprox. dos tributos: ") + FormatarNumeroBR(AvTotTrib.ToDouble()) + u'(' + FormatarNumeroBR(p) +
           QStringLiteral("%)(Fonte: IBPT)");
}

QString TfrlDANFeRLSimplificado::LinhaEndereco(const QString& xLgr, const QString& nro, const QString& xCpl,
                                               const QString& xBairro, const QString& xMun, const QString& UF)
{
    QString r = xLgr;
    // A number of "0" or an empty number is left out. Example: "Rua A", "0", "", "Centro", "Lapa",
    // "SP" gives "Rua A, Centro, Lapa/ SP". City and state are appended even when empty.
    if (nro != QStringLiteral("0") && !nro.isEmpty())
        r += QStringLiteral(", ") + nro;
    if (!xCpl.isEmpty())
        r += QStringLiteral(", ") + xCpl;
    if (!xBairro.isEmpty())
        r += QStringLiteral(", ") + xBairro;
    return r + QStringLiteral(", ") + xMun + QStringLiteral("/ ") + UF;
}

QString TfrlDANFeRLSimplificado::DescricaoProtocolo(const TNFe& ANFe)
{
    QString r = QStringLiteral("Protocolo de Autorização:");
    // Emission types other than normal and SCAN keep the generic caption, which has a trailing
    // colon. Known statuses replace it with a caption without a colon, and unknown statuses keep
    // the generic one.
    if (ANFe.Ide.tpEmis != teNormal && ANFe.Ide.tpEmis != teSCAN)
        return r;
    switch (ANFe.procNFe.cStat) {
    case 100: r = QStringLiteral("Protocolo de Autorização"); break;
    case 101:
    case 151:
    case 155: r = QStringLiteral("Protocolo de Homologação de Cancelamento"); break;
    case 110: r = QStringLiteral("Protocolo de Denegação de Uso"); break;
    default: break;
    }
    return r;
}

QString TfrlDANFeRLSimplificado::TextoProtocolo(const TNFe& ANFe, const QString& AProtocolo)
{
    // An explicit protocol text wins; otherwise the protocol number and the receipt date-time are
    // joined by a space.
    if (!AProtocolo.isEmpty())
        return AProtocolo;
    return ANFe.procNFe.nProt + u' ' + DataHora(ANFe.procNFe.dhRecbto);
}

void TfrlDANFeRLSimplificado::Montar()
{
    // Both pointers are dereferenced without checks. Clearing the bands lets Montar run again
    // without duplicating them.
    TNFe& nfe = *fpNFe;
    TKerboNFeDANFeRL& d = *fpDANFe;
    rl::TRelatorio& R = RLNFe;
    R.Bandas.clear();
    // Resets the page before AjustarMargem applies the component's margins, so W below is the
    // width left between those margins.
    R.Largura = 90 * rl::UnidadesPorMM;
    R.Altura = 280 * rl::UnidadesPorMM;
    R.AlturaIlimitada = true;

    R.Titulo = QStringLiteral("NF-e: ") + Numero9(nfe.Ide.nNF);
    TDFeReportFortes::AjustarMargem(R, d);
    const double W = R.LarguraUtil();
    // Only the digits of the ID are kept. The same string feeds both the barcode and the grouped
    // key text.
    const QString chave = ApenasDigitos(nfe.infNFe.ID);

    TFonteRL texto;
    texto.Familia = QStringLiteral("Times New Roman");
    texto.Tamanho = 7;
    TFonteRL negrito = texto;
    negrito.Negrito = true;
    TFonteRL pequena = texto;
    pequena.Tamanho = 6;
    TFonteRL titulo = negrito;
    titulo.Tamanho = 8;
    // One text line's height is the unit for most vertical positions and band heights below.
    const double lh = rl::AlturaLinha(texto);
    const Qt::Alignment centro = Qt::AlignHCenter | Qt::AlignTop;

    // --- Key: first page only ---
    {
        // The hook hides the band on every page but the first. The initial height of 112 is
        // replaced below to fit the four text rows that start at 59.
        TBanda& b = R.NovaBanda(QStringLiteral("rlb01_Chave"), TTipoBanda::Titulo, 112);
        b.AntesDeImprimir = [](TBanda& band, int pagina) { band.Visivel = pagina == 1; };
        b.Texto(QStringLiteral("rllTitulo"), 0, 2, W, 12, QStringLiteral("DANFE Simplificado da NF-e"), titulo, centro);
        TControle bc;
        bc.Nome = QStringLiteral("rlbCodigoBarras");
        bc.Tipo = TTipoControle::CodigoBarras;
        bc.Codigo = chave;
        bc.Geo = QRectF(rl::UnidadesPorMM, 16, W - 2 * rl::UnidadesPorMM, 40);
        b.Add(bc);
        b.Texto(QStringLiteral("rllChaveLegenda"), 0, 59, W, lh, QStringLiteral("CHAVE DE ACESSO"), negrito, centro);
        b.Texto(QStringLiteral("rllChave"), 0, 59 + lh, W, lh, ChaveEmBlocos(chave), texto, centro);
        b.Texto(QStringLiteral("rllTipoProtocolo"), 0, 61 + 2 * lh, W, lh, DescricaoProtocolo(nfe), negrito, centro);
        b.Texto(QStringLiteral("rllProtocolo"), 0, 61 + 3 * lh, W, lh, TextoProtocolo(nfe, d.Protocolo), texto, centro);
        b.Altura = 64 + 4 * lh;
    }

    // --- Issuer ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("RLb02_Emitente"), TTipoBanda::Titulo, 145);
        QImage logo;
        const bool temLogo = TDFeReportFortes::CarregarLogo(logo, d.Logo);
        // By default the logo sits in an 88 x 65 box centred at the top, and the issuer memo
        // starts 3 units below it inside the default band height of 145.
        QRectF rLogo((W - 88) / 2, 2, 88, 65);
        double topoMemo = rLogo.bottom() + 3;
        if (temLogo) {
            TControle img;
            img.Nome = QStringLiteral("rliLogo");
            img.Tipo = TTipoControle::Imagem;
            img.Imagem = logo;
            img.Proporcional = true;
            img.Geo = rLogo;
            // An expanded logo takes a box 108 high and at most 284 wide (or W - 4). The band
            // grows to 188, and the memo follows the box as AjustarLogo leaves it.
            if (d.ExpandeLogoMarca) {
                img.Geo = QRectF(2, 13, std::min(284.0, W - 4), 108);
                TDFeReportFortes::AjustarLogo(img, d.ExpandeLogoMarcaConfig());
                b.Altura = 188;
                topoMemo = img.Geo.bottom() + 3;
            }
            b.Add(img);
        } else {
            // Without a logo the band shrinks to 80 and the memo moves up to the logo box's top,
            // using the space the logo would have taken.
            b.Altura = 80;
            topoMemo = rLogo.top();
        }
        const TenderEmit& e = nfe.Emit.EnderEmit;
        const QString linhas = d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant) + u'\n' +
                               LinhaEndereco(e.xLgr, e.nro, e.xCpl, e.xBairro, e.xMun, e.UF) + u'\n' + QStringLiteral("CNPJ: ") +
                               MascararCNPJouCPF(nfe.Emit.CNPJCPF) + QStringLiteral(" IE: ") + nfe.Emit.IE;
        // The memo fills the band from topoMemo down to 2 units above its bottom.
        TControle& m = b.Memo(QStringLiteral("rlmEmitente"), 0, topoMemo, W, b.Altura - topoMemo - 2, linhas, texto, true);
        m.Alinhamento = centro;
    }

    // --- General data ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("RLb03_DadosGerais"), TTipoBanda::CabecalhoColuna, 4 * lh + 10);
        b.Linha(0, 1, W, 1, 0.5);
        // Uses the same condition as the contingency notice in MensagemDestinatario, so both agree
        // on when the invoice is in contingency.
        const bool fsda = nfe.Ide.tpEmis == teContingencia || nfe.Ide.tpEmis == teFSDA;
        b.Texto(QStringLiteral("rllTipoEmissao"), 0, 3, W, lh, fsda ? QStringLiteral("CONTINGENCIA FS-DA") : QStringLiteral("EMISSÃO NORMAL"),
                negrito, centro);
        // The tpNF box sits 40 units right of centre. Its caption is right-aligned to end 4 units
        // before the box.
        const double xCaixa = W / 2 + 40;
        b.Texto(QStringLiteral("rllEntradaSaida"), 0, 4 + lh, xCaixa - 4, lh, QStringLiteral("0 - ENTRADA / 1 - SAÍDA"), texto,
                Qt::AlignRight | Qt::AlignTop);
        b.Retangulo(QStringLiteral("rliTipoNF"), xCaixa, 3 + lh, 12, lh + 2, 0.5);
        b.Texto(QStringLiteral("rllTipoNF"), xCaixa, 4 + lh, 12, lh, TipoNFeParaTexto(nfe.Ide.tpNF), negrito, centro);
        b.Texto(QStringLiteral("rllNumeroSerie"), 0, 6 + 2 * lh, W, lh,
                QStringLiteral("Número: ") + Numero9(nfe.Ide.nNF) + QStringLiteral(" - Série: ") +
                    CompletarZerosEsquerda(QString::number(nfe.Ide.serie), 3),
                texto, centro);
        b.Texto(QStringLiteral("rllEmissao"), 0, 6 + 3 * lh, W, lh, QStringLiteral("Emissão: ") + DataHora(nfe.Ide.dEmi), texto,
                centro);
    }

    // --- Recipient ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("RLb04_Destinatario"), TTipoBanda::CabecalhoColuna, 2 * lh + 8);
        b.Linha(0, 1, W, 1, 0.5);
        b.Texto(QStringLiteral("rllDestinatario"), 0, 3, W, lh, QStringLiteral("DESTINATÁRIO"), negrito, centro);
        const QString msg = MensagemDestinatario(nfe, d.Cancelada);
        // When a message shows, y advances by the message's measured wrapped height, so the
        // recipient lines always start below it. The band height then follows y.
        double y = 3 + lh;
        if (!msg.isEmpty()) {
            TControle& m = b.Memo(QStringLiteral("rllMsgTeste"), 0, y, W, lh, msg, negrito, true);
            m.Alinhamento = centro;
            y += rl::AlturaMemo(msg, negrito, W);
        }
        const TenderDest& e = nfe.Dest.EnderDest;
        const QString linhas = nfe.Dest.xNome + u'\n' + LinhaEndereco(e.xLgr, e.nro, e.xCpl, e.xBairro, e.xMun, e.UF) + u'\n' +
                               QStringLiteral("CPF/CNPJ: ") + MascararCNPJouCPF(nfe.Dest.CNPJCPF) + QStringLiteral(" IE: ") + nfe.Dest.IE;
        TControle& m = b.Memo(QStringLiteral("rlmDestinatario"), 0, y, W, lh, linhas, texto, true);
        m.Alinhamento = centro;
        b.Altura = y + lh + 2;
    }

    // --- Item captions ---
    // Row 2 columns: CFOP, tax situation, quantity, unit, unit price, item total.
    const double xs2[] = {0, W * 0.13, W * 0.28, W * 0.46, W * 0.56, W * 0.77, W};
    // Chooses between CSOSN and CST for both the caption and each item's tax-situation text.
    const bool simples = nfe.Emit.CRT == crtSimplesNacional;
    // The unit column (3) is centred, quantity and the money columns (2, 4, 5) are right-aligned,
    // and CFOP and the tax situation are left-aligned.
    auto Alinhamento = [](int coluna) -> Qt::Alignment {
        if (coluna == 3)
            return Qt::AlignHCenter | Qt::AlignTop;
        return coluna >= 2 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop);
    };
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlb05a_Cab_Itens"), TTipoBanda::CabecalhoColuna, 2 * lh + 6);
        b.Linha(0, 1, W, 1, 0.5);
        b.Texto(QStringLiteral("rllItem"), 0, 2, 20, lh, QStringLiteral("Item"), negrito);
        b.Texto(QStringLiteral("rllCodigo"), 22, 2, 60, lh, QStringLiteral("Codigo"), negrito);
        b.Texto(QStringLiteral("rllDescricao"), 84, 2, W - 84, lh, QStringLiteral("Descrição do Produto"), negrito);
        const QString caps[] = {QStringLiteral("Cfop"), simples ? QStringLiteral("Csosn") : QStringLiteral("Cst"), QStringLiteral("Qtd"),
                                QStringLiteral("Und"), QStringLiteral("V.Unit. (R$)"), QStringLiteral("V.Item (R$)")};
        const QString nomes[] = {QStringLiteral("rllCfop"), QStringLiteral("rllCst"), QStringLiteral("rllQtd"), QStringLiteral("rllUnd"),
                                 QStringLiteral("rllVUnit"), QStringLiteral("rllVItem")};
        // Each of the six captions spans from its bound in xs2 to the next one, less 1 unit as a
        // gap.
        for (int i = 0; i < 6; ++i)
            b.Texto(nomes[i], xs2[i], 2 + lh, xs2[i + 1] - xs2[i] - 1, lh, caps[i], negrito,
                    Alinhamento(i));
        b.Linha(0, 2 * lh + 4, W, 2 * lh + 4, 0.5);
    }

    // --- Items ---
    {
        // The band keeps no fixed controls; they are rebuilt for every record. The lambda copies
        // the fonts, lh, xs2, simples and Alinhamento because Montar has returned by print time.
        // It holds nfe and d by reference, so the invoice and component must outlive printing.
        TBanda& b = R.NovaBanda(QStringLiteral("rlb05b_Desc_Itens"), TTipoBanda::Detalhe, 2 * lh + 2);
        b.AntesDeImprimir = [=, this, &nfe, &d](TBanda& band, int) {
            band.Controles.clear();
            const TDetCollectionItem* det = nfe.Det.Items(FNumItem);
            const TProd& p = det->Prod;
            const TICMS& icms = det->Imposto.ICMS;
            QString descricao = p.xProd;
            // Additional item information follows the product name after a blank line, prefixed
            // with "InfAd: ".
            if (!det->infAdProd.isEmpty())
                descricao += QStringLiteral("\r\n\r\nInfAd: ") + det->infAdProd;
            // Measured height, never less than one line.
            const double hDesc = std::max(lh, rl::AlturaMemo(descricao, texto, W - 84));
            // The item number is 1-based and padded to three digits: FNumItem 0 prints "001".
            band.Texto(QStringLiteral("txtItem"), 0, 1, 20, lh, CompletarZerosEsquerda(QString::number(FNumItem + 1), 3), texto);
            band.Memo(QStringLiteral("txtCodigo"), 22, 1, 60, lh, d.ManterCodigo(p.cEAN, p.cProd), texto, true);
            band.Memo(QStringLiteral("txtDescricao"), 84, 1, W - 84, hDesc, descricao, texto, true);
            const double hCod = std::max(lh, rl::AlturaMemo(d.ManterCodigo(p.cEAN, p.cProd), texto, 60));
            // The second row goes below the taller of the description and code memos. With a
            // three-line description and a one-line code, y2 = 1 + 3 * lh.
            const double y2 = 1 + std::max(hDesc, hCod);
            // Origin digit followed by the CSOSN or CST text, chosen by the issuer's tax regime.
            const QString cst = OrigemMercadoriaParaTexto(icms.orig) + (simples ? CSOSNIcmsParaTexto(icms.CSOSN) : CSTIcmsParaTexto(icms.CST));
            const QString vals[] = {p.CFOP, cst, d.FormatarQuantidade(p.qCom.ToDouble(), true), p.uCom, d.FormatarValorUnitario(p.vUnCom),
                                    Valor(p.vProd)};
            const QString nomes[] = {QStringLiteral("txtCfop"), QStringLiteral("txtCst"), QStringLiteral("txtQtd"), QStringLiteral("txtUnd"),
                                     QStringLiteral("txtVUnit"), QStringLiteral("txtVItem")};
            for (int i = 0; i < 6; ++i)
                band.Texto(nomes[i], xs2[i], y2, xs2[i + 1] - xs2[i] - 1, lh, vals[i], texto,
                           Alinhamento(i));
            // The band height follows the content, so long descriptions give taller rows.
            band.Altura = y2 + lh + 2;
        };
    }
    // One record per item drives the repeats of the detail band. The hook sets FNumItem before
    // each record so the band reads the right item.
    R.Registros = nfe.Det.Count();
    R.AntesDoRegistro = [this](int r) { FNumItem = r; };

    // --- Totals ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("RLb06a_Totais"), TTipoBanda::Sumario, 2 * lh + 6);
        b.Linha(0, 1, W, 1, 0.5);
        // The two left lines are captions, and the right memo holds the item count and the invoice
        // total on matching lines.
        b.Memo(QStringLiteral("rlmDescricaoTotais"), 0, 3, W / 2, 2 * lh, QStringLiteral("Qtde Total de Itens\nValor Total"), negrito, false);
        TControle& v = b.Memo(QStringLiteral("rlmValoresTotais"), W / 2, 3, W / 2, 2 * lh,
                              QString::number(nfe.Det.Count()) + u'\n' + Valor(nfe.Total.ICMSTot.vNF), negrito, false);
        v.Alinhamento = Qt::AlignRight | Qt::AlignTop;
    }

    // --- Billing ---
    {
        // Shows only when ExibeCampoFatura is on. Before layout 4.0, indPag labels the payment,
        // and "OUTROS" also needs an invoice number. An unrecognised indPag leaves the label empty
        // and keeps the flag as is. From 4.0 the label is "Fatura" and an invoice number is always
        // required.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbFaturaReal"), TTipoBanda::Sumario, 3 * lh + 6);
        const TFat& fat = nfe.Cobr.Fat;
        const bool comNumero = !fat.nFat.isEmpty();
        bool visivel = d.ExibeCampoFatura;
        QString pagamento;
        if (nfe.infNFe.Versao() < 4.0) {
            switch (nfe.Ide.indPag) {
            case ipVista: pagamento = QStringLiteral("PAGAMENTO A VISTA"); break;
            case ipPrazo: pagamento = QStringLiteral("PAGAMENTO A PRAZO"); break;
            case ipOutras:
                pagamento = QStringLiteral("OUTROS");
                visivel = visivel && comNumero;
                break;
            default: break;
            }
        } else {
            pagamento = QStringLiteral("Fatura");
            visivel = visivel && comNumero;
        }
        b.Visivel = visivel;
        b.Linha(0, 1, W, 1, 0.5);
        b.Texto(QStringLiteral("rllFaturaTitulo"), 0, 2, W, lh, QStringLiteral("FATURA"), negrito, centro);
        const double xs[] = {0, W * 0.30, W * 0.48, W * 0.64, W * 0.82, W};
        // Without an invoice number, every cell but the payment label is emptied. The only
        // exception is the "Desconto" caption, which always stays.
        const QString caps[] = {QStringLiteral("PAGAMENTO"), comNumero ? QStringLiteral("NÚMERO") : QString(),
                                comNumero ? QStringLiteral("Valor") : QString(), QStringLiteral("Desconto"),
                                comNumero ? QStringLiteral("Valor Liquido") : QString()};
        const QString vals[] = {pagamento, comNumero ? fat.nFat : QString(), comNumero ? Valor(fat.vOrig) : QString(),
                                comNumero ? Valor(fat.vDesc) : QString(), comNumero ? Valor(fat.vLiq) : QString()};
        const QString nomes[] = {QStringLiteral("rllFatPagamento"), QStringLiteral("rllFatNumero"), QStringLiteral("rllFatValor"),
                                 QStringLiteral("rllFatDesconto"), QStringLiteral("rllFatLiquido")};
        for (int i = 0; i < 5; ++i) {
            b.Texto(nomes[i] + QStringLiteral("Legenda"), xs[i], 2 + lh, xs[i + 1] - xs[i] - 1, lh, caps[i], pequena);
            b.Texto(nomes[i], xs[i], 2 + 2 * lh, xs[i + 1] - xs[i] - 1, lh, vals[i], pequena);
        }
    }

    // --- Instalments: at most 15, the band 22 units per instalment written ---
    {
        // The count is clamped to 0..15, and the band is 22 units per written instalment: three
        // duplicates give 66, and none give height 0 with the band hidden.
        const int n = ParcelasImpressas(nfe.Cobr.Dup.Count());
        TBanda& b = R.NovaBanda(QStringLiteral("rlbFatura"), TTipoBanda::Sumario, AlturaParcelas(nfe.Cobr.Dup.Count()));
        b.Visivel = n > 0;
        b.Linha(0, 0, W, 0, 0.5);
        b.Texto(QStringLiteral("rllDuplicatasTitulo"), 0, 0, W, 8, QStringLiteral("DUPLICATAS"), negrito, centro);
        const double xs[] = {0, W * 0.40, W * 0.70, W};
        const QString caps[] = {QStringLiteral("Nº DUPLICATA"), QStringLiteral("VENC."), QStringLiteral("VALOR")};
        for (int c = 0; c < 3; ++c)
            b.Texto(QStringLiteral("rllDupLegenda%1").arg(c), xs[c], 8, xs[c + 1] - xs[c] - 1, 7, caps[c], pequena,
                    c == 2 ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        // All 15 slots are always created. Slots at or past n get no duplicate and are made
        // invisible, so only existing items are read.
        for (int i = 0; i < 15; ++i) {
            const TDupCollectionItem* dp = i < n ? nfe.Cobr.Dup.Items(i) : nullptr;
            const double y = 15 + 13 * i;
            // Empty slots stay as designed but print nothing.
            b.Texto(QStringLiteral("rllFatNum%1").arg(i + 1), xs[0], y, xs[1] - xs[0] - 1, 12, dp ? dp->nDup : QString(), pequena).Visivel =
                dp != nullptr;
            b.Texto(QStringLiteral("rllFatData%1").arg(i + 1), xs[1], y, xs[2] - xs[1] - 1, 12, dp ? Data(dp->dVenc) : QString(),
                    pequena)
                .Visivel = dp != nullptr;
            b.Texto(QStringLiteral("rllFatValor%1").arg(i + 1), xs[2], y, xs[3] - xs[2] - 1, 12,
                    dp ? FormatarNumeroBR(dp->vDup.ToDouble()) : QString(), pequena, Qt::AlignRight | Qt::AlignTop)
                .Visivel = dp != nullptr;
        }
    }

    // --- Approximate taxes ---
    {
        // One centred line with the approximate taxes and their share of vNF.
        TBanda& b = R.NovaBanda(QStringLiteral("RLb06b_Tributos"), TTipoBanda::Sumario, lh + 6);
        b.Linha(0, 1, W, 1, 0.5);
        TControle& t = b.Memo(QStringLiteral("rllTributos"), 0, 3, W, lh,
                              TextoTributos(nfe.Total.ICMSTot.vTotTrib, nfe.Total.ICMSTot.vNF), texto, true);
        t.Alinhamento = centro;
    }

    // --- Closing rule ---
    {
        // A footer band that only draws a horizontal rule 3 units down.
        TBanda& b = R.NovaBanda(QStringLiteral("rlb05c_Lin_Itens"), TTipoBanda::Rodape, 6);
        b.Linha(0, 3, W, 3, 0.5);
    }
}
