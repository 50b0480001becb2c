/*
 * Builds the portrait printout of one NF-e event into RLEvento and, once laid out, places a
 * watermark. BandasPorTipo decides which bands show for the event type, TituloPorTipo names the
 * event, and DadosDaChave takes model, series, number and month from the access key. Montar adds
 * the bands in order: header, invoice data, event data, justification, issuer and recipient,
 * conditions of use, correction text and footer. Montar stores the watermark image and its
 * reference band name in FMarcaDagua and FReferencia, which AposPreparar reads after the layout,
 * so Montar must run first.
 */
#include "KerboNFeDANFeEventoRLRetrato.h"

#include "DateTime.h"
#include "KerboDFeReportFortes.h"
#include "KerboDFeUtil.h"
#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalEventoNFe.h"
#include "tessalNFe.h"

#include <QFileInfo>

using rl::TBanda;
using rl::TControle;
using rl::TFonteRL;
using rl::TTipoBanda;
using rl::TTipoControle;
using namespace danferl;

TfrlDANFeEventoRLRetrato::TfrlDANFeEventoRLRetrato() = default;
TfrlDANFeEventoRLRetrato::~TfrlDANFeEventoRLRetrato() = default;

TfrlDANFeEventoRLRetrato::TBandasEvento TfrlDANFeEventoRLRetrato::BandasPorTipo(TtessalTpEvento ATipo)
{
    // Starts from TBandasEvento's defaults and switches bands off per type; the reference names
    // the band the watermark will centre on.
    TBandasEvento b;
    switch (ATipo) {
    case teCCe:
        // CC-e: no justification; the watermark sits on the correction band.
        b.Justificativa = false;
        b.ReferenciaMarcaDagua = QStringLiteral("rlbCorrecao");
        break;
    case teCancelamento:
    case teManifDestConfirmacao:
    case teManifDestCiencia:
    case teManifDestDesconhecimento:
    case teManifDestOperNaoRealizada:
        // Cancellation and the recipient's manifestations: no conditions of use and no correction
        // text; the watermark goes on the recipient band.
        b.CondUso = false;
        b.Correcao = false;
        b.ReferenciaMarcaDagua = QStringLiteral("rlbDestinatario");
        break;
    case teEPECNFe:
        // EPEC: the description block stays, but without its correction legend; no justification
        // and no correction text.
        b.Justificativa = false;
        b.LegendaCorrecao = false;
        b.Correcao = false;
        b.ReferenciaMarcaDagua = QStringLiteral("rlbCorrecao");
        break;
    default:
        break;  // every band as designed
    }
    return b;
}

QString TfrlDANFeEventoRLRetrato::TituloPorTipo(TtessalTpEvento ATipo)
{
    switch (ATipo) {
    case teCCe: return QStringLiteral("CARTA DE CORREÇÃO ELETRÔNICA");
    case teCancelamento: return QStringLiteral("CANCELAMENTO DE NF-E");
    case teManifDestConfirmacao: return QStringLiteral("CONFIRMAÇÃO DA OPERAÇÃO");
    case teManifDestCiencia: return QStringLiteral("CIÊNCIA DA EMISSÃO/OPERAÇÃO");
    case teManifDestDesconhecimento: return QStringLiteral("DESCONHECIMENTO DA OPERAÇÃO");
    case teManifDestOperNaoRealizada: return QStringLiteral("OPERAÇÃO NÃO REALIZADA");
    case teEPECNFe: return QStringLiteral("EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC");
    case teCancSubst: return QStringLiteral("CANCELAMENTO DE NF-E POR SUBSTITUIÇÃO");
    // Any other type prints this placeholder title.
    default: return QStringLiteral("NOME DO EVENTO");
    }
}

TfrlDANFeEventoRLRetrato::TDadosChave TfrlDANFeEventoRLRetrato::DadosDaChave(const QString& c)
{
    TDadosChave r;
    // Offsets into the access key: model at 20 (2 chars), series at 22 (3), number at 25 (9,
    // grouped by three), year at 2, month at 4. With "000001234" at 25 the number reads
    // "000.001.234"; month "01" and year "24" give "01/24". A short key yields empty or partial
    // parts, since mid past the end returns an empty string.
    r.Modelo = c.mid(20, 2);
    r.Serie = c.mid(22, 3);
    r.Numero = c.mid(25, 3) + u'.' + c.mid(28, 3) + u'.' + c.mid(31, 3);
    r.MesAno = c.mid(4, 2) + u'/' + c.mid(2, 2);
    return r;
}

QString TfrlDANFeEventoRLRetrato::TextoCondicoesDeUso(const QString& AxCondUso)
{
    QString t = AxCondUso;
    // Each semicolon becomes a line break, and a break also follows the colon of every ": I", so
    // each condition prints on its own line.
    t.replace(u';', QStringLiteral("\r\n"));
    t.replace(QStringLiteral(": I"), QStringLiteral(":\r\nI"));
    return t;
}

QString TfrlDANFeEventoRLRetrato::TextoCorrecao(const QString& AxCorrecao)
{
    return QString(AxCorrecao).replace(u';', QStringLiteral("\r\n"));
}

void TfrlDANFeEventoRLRetrato::Montar()
{
    TKerboNFeDANFeRL& d = *fpDANFe;
    const TInfEvento& ev = fpEventoNFe->InfEvento;
    const TRetInfEvento& ret = fpEventoNFe->RetInfEvento;
    rl::TRelatorio& R = RLEvento;
    // Cleared so repeating Preparar does not stack the bands.
    R.Bandas.clear();
    TDFeReportFortes::AjustarMargem(R, d);
    // Usable width once the margins above apply.
    const double W = R.LarguraUtil();

    // Fonts: the family of the settings (Courier one point smaller); values bold by the setting.
    const TFonte& F = d.Fonte();
    QString familia = QStringLiteral("Times New Roman");
    double ajuste = 0;
    if (F.Nome == nfCourierNew) {
        familia = QStringLiteral("Courier New");
        ajuste = -1;
    } else if (F.Nome == nfArial) {
        familia = QStringLiteral("Arial");
    }
    auto fonte = [&](double tamanho, bool negrito = false) {
        TFonteRL f;
        f.Familia = familia;
        f.Tamanho = tamanho + ajuste;
        f.Negrito = negrito;
        return f;
    };
    const TFonteRL legenda = fonte(6);        // field titles
    const TFonteRL blocoTitulo = fonte(8, true);  // block titles
    const TFonteRL linhaCab = fonte(8);       // header lines
    const TFonteRL valor = fonte(8, F.Negrito);  // values
    const double lhv = rl::AlturaLinha(valor);
    // All field and band heights below are built from this row height.
    const double A = 10 + lhv + 2;  // one row of fields

    // Frames here are 0.7 wide; the legend sits 1 below the frame top and the value 10 below it.
    auto campo = [&](TBanda& b, const QString& nome, double x, double y, double w, const QString& tit, const QString& val) {
        b.Retangulo(nome + QStringLiteral("_Moldura"), x, y, w, A, 0.7);
        b.Texto(nome + QStringLiteral("_Legenda"), x + 2, y + 1, w - 4, 9, tit, legenda);
        b.Texto(nome, x + 2, y + 10, w - 4, lhv, val, valor);
    };
    auto tituloBloco = [&](TBanda& b, const QString& nome, const QString& texto) -> TControle& {
        // Block titles sit at the band's top, bottom-aligned in 12 units; the control is returned
        // so a caller can move or hide it.
        return b.Texto(nome, 0, 2, W, 12, texto, blocoTitulo, Qt::AlignLeft | Qt::AlignBottom);
    };

    const TBandasEvento vis = BandasPorTipo(ev.tpEvento);
    const QString titulo = TituloPorTipo(ev.tpEvento);
    R.Titulo = titulo;

    // --- Header ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCabecalho"), TTipoBanda::Cabecalho, 72);
        b.Retangulo(QStringLiteral("rliCabecalho"), 0, 0, W, 70, 0.7);
        QImage logo;
        const bool temLogo = TDFeReportFortes::CarregarLogo(logo, d.Logo);
        if (temLogo) {
            TControle img;
            img.Nome = QStringLiteral("rliLogo");
            img.Tipo = TTipoControle::Imagem;
            img.Imagem = logo;
            img.Proporcional = true;
            img.Geo = QRectF(2, 2, 100, 66);
            b.Add(img);
        }
        // Without a logo the text column starts at 8 and may be 730 wide; either way it stops 4
        // short of the right edge.
        const double x = temLogo ? 88 : 8;
        const double w = std::min(temLogo ? 650.0 : 730.0, W - x - 4);
        b.Texto(QStringLiteral("rllTituloEvento"), x, 8, w, 20, titulo, fonte(13, true), Qt::AlignHCenter | Qt::AlignTop);
        b.Texto(QStringLiteral("rllLinha1"), x, 32, w, 12, QStringLiteral("Não possui valor fiscal. Simples representação do evento indicado abaixo."),
                linhaCab, Qt::AlignHCenter | Qt::AlignTop);
        b.Texto(QStringLiteral("rllLinha2"), x, 46, w, 12, QStringLiteral("CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA."), linhaCab,
                Qt::AlignHCenter | Qt::AlignTop);
        // Loaded only from an existing file; it is placed after the layout by AposPreparar, not
        // here.
        if (!d.MarcadAgua.isEmpty() && QFileInfo(d.MarcadAgua).isFile())
            FMarcaDagua.load(d.MarcadAgua);
        // Name of the band the watermark centres on, chosen by event type.
        FReferencia = vis.ReferenciaMarcaDagua;
    }

    // --- Invoice block: from the key alone ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbNFe"), TTipoBanda::Titulo, 16 + 2 * A);
        tituloBloco(b, QStringLiteral("rllTituloNFe"), QStringLiteral("NOTA FISCAL ELETRÔNICA"));
        // Model, series, number and month come from the key, so this block prints even without the
        // invoice.
        const TDadosChave k = DadosDaChave(ev.chNFe);
        // The fields take the left 55%; the barcode frame fills the rest, two rows high.
        const double wd = W * 0.55;
        campo(b, QStringLiteral("rllModelo"), 0, 14, wd * 0.2, QStringLiteral("MODELO"), k.Modelo);
        campo(b, QStringLiteral("rllSerie"), wd * 0.2, 14, wd * 0.2, QStringLiteral("SÉRIE"), k.Serie);
        campo(b, QStringLiteral("rllNumNFe"), wd * 0.4, 14, wd * 0.3, QStringLiteral("NÚMERO"), k.Numero);
        campo(b, QStringLiteral("rllEmissao"), wd * 0.7, 14, wd * 0.3, QStringLiteral("MÊS / ANO DA EMISSÃO"), k.MesAno);
        campo(b, QStringLiteral("rllChave"), 0, 14 + A, wd, QStringLiteral("CHAVE DE ACESSO"), ChaveEmBlocos(ev.chNFe));
        b.Retangulo(QStringLiteral("rliCodigoBarras"), wd, 14, W - wd, 2 * A, 0.7);
        TControle bc;
        bc.Nome = QStringLiteral("rlbCodigoBarras");
        bc.Tipo = TTipoControle::CodigoBarras;
        bc.Codigo = ev.chNFe;
        // The barcode is at most 300 wide, keeps at least 8 on each side and is centred in its
        // frame. With W 760: wd 418, space 342, width 300, left edge 439.
        const double wb = std::min(W - wd - 16, 300.0);
        bc.Geo = QRectF(wd + (W - wd - wb) / 2, 18, wb, 2 * A - 8);
        b.Add(bc);
    }

    // --- Event ---
    {
        // Title plus four rows: origin/environment/time, then type/description/sequence/version,
        // then status, then protocol/registration.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbEvento"), TTipoBanda::Titulo, 16 + 4 * A);
        tituloBloco(b, QStringLiteral("rllTituloEvento2"), titulo);
        const QString ambiente = ev.tpAmb == taProducao ? QStringLiteral("PRODUÇÃO") : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL");
        campo(b, QStringLiteral("rllOrgao"), 0, 14, W * 0.15, QStringLiteral("ORGAO"), QString::number(ev.cOrgao()));
        campo(b, QStringLiteral("rllTipoAmbiente"), W * 0.15, 14, W * 0.45, QStringLiteral("AMBIENTE"), ambiente);
        campo(b, QStringLiteral("rllEmissaoEvento"), W * 0.60, 14, W * 0.40, QStringLiteral("DATA / HORA DO EVENTO"), DataHora(ev.dhEvento));
        campo(b, QStringLiteral("rllTipoEvento"), 0, 14 + A, W * 0.15, QStringLiteral("EVENTO"), ev.TipoEvento());
        campo(b, QStringLiteral("rllDescricaoEvento"), W * 0.15, 14 + A, W * 0.45, QStringLiteral("DESCRIÇÃO DO EVENTO"), ev.DescEvento());
        campo(b, QStringLiteral("rllSequencia"), W * 0.60, 14 + A, W * 0.20, QStringLiteral("SEQUÊNCIA DO EVENTO"), QString::number(ev.nSeqEvento));
        campo(b, QStringLiteral("rllVersaoEvento"), W * 0.80, 14 + A, W * 0.20, QStringLiteral("VERSÃO DO EVENTO"), ev.versaoEvento);
        campo(b, QStringLiteral("rllStatus"), 0, 14 + 2 * A, W, QStringLiteral("STATUS"),
              QString::number(ret.cStat) + QStringLiteral(" - ") + ret.xMotivo);
        campo(b, QStringLiteral("rllProtocolo"), 0, 14 + 3 * A, W * 0.5, QStringLiteral("PROTOCOLO"), ret.nProt);
        campo(b, QStringLiteral("rllDataHoraRegistro"), W * 0.5, 14 + 3 * A, W * 0.5, QStringLiteral("DATA / HORA DO REGISTRO"),
              DataHora(ret.dhRegEvento));
    }

    // --- Justification ---
    {
        QString just;
        // Cancellation and operation-not-performed print the justification as it is. Substitution
        // adds the replaced key on a new line. Any other type leaves it empty.
        if (ev.tpEvento == teCancelamento || ev.tpEvento == teManifDestOperNaoRealizada)
            just = ev.detEvento.xJust;
        else if (ev.tpEvento == teCancSubst)
            just = ev.detEvento.xJust + QStringLiteral("\r\n") + ev.detEvento.chNFeRef;
        // Fixed height: the title's 16 and a 30-high frame.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbJustificativa"), TTipoBanda::Titulo, 16 + 30);
        b.Visivel = vis.Justificativa;
        tituloBloco(b, QStringLiteral("rllTituloJustificativa"), QStringLiteral("JUSTIFICATIVA"));
        b.Retangulo(QStringLiteral("rliJustificativa"), 0, 14, W, 30, 0.7);
        b.Memo(QStringLiteral("rlmJustificativa"), 3, 16, W - 6, 26, just, valor, true);
    }

    // --- Issuer and recipient: only with the invoice ---
    auto partes = [&](const QString& banda, const QString& tit, const QString& pre, const QString& nome, const QString& doc,
                      const QString& lgr, const QString& nro, const QString& cpl, const QString& bairro, int cep, const QString& mun,
                      const QString& fone, const QString& uf, const QString& ie) {
        TBanda& b = R.NovaBanda(banda, TTipoBanda::Titulo, 16 + 3 * A);
        // partes is called only when the invoice exists, so this is true whenever it runs.
        b.Visivel = fpNFe != nullptr;
        tituloBloco(b, banda + QStringLiteral("_Titulo"), tit);
        // Street and number are joined by a comma; the complement, when present, follows after a
        // space.
        QString endereco = lgr + QStringLiteral(", ") + nro;
        if (!cpl.isEmpty())
            endereco += u' ' + cpl;
        campo(b, pre + QStringLiteral("Nome"), 0, 14, W * 0.70, QStringLiteral("NOME / RAZÃO SOCIAL"), nome);
        campo(b, pre + QStringLiteral("CNPJ"), W * 0.70, 14, W * 0.30, QStringLiteral("CNPJ / CPF"), MascararCNPJouCPF(doc));
        campo(b, pre + QStringLiteral("Endereco"), 0, 14 + A, W * 0.50, QStringLiteral("ENDEREÇO"), endereco);
        campo(b, pre + QStringLiteral("Bairro"), W * 0.50, 14 + A, W * 0.30, QStringLiteral("BAIRRO / DISTRITO"), bairro);
        campo(b, pre + QStringLiteral("CEP"), W * 0.80, 14 + A, W * 0.20, QStringLiteral("CEP"), Cep(cep));
        campo(b, pre + QStringLiteral("Municipio"), 0, 14 + 2 * A, W * 0.40, QStringLiteral("MUNICÍPIO"), mun);
        campo(b, pre + QStringLiteral("Fone"), W * 0.40, 14 + 2 * A, W * 0.25, QStringLiteral("FONE / FAX"), Fone(fone));
        campo(b, pre + QStringLiteral("UF"), W * 0.65, 14 + 2 * A, W * 0.10, QStringLiteral("UF"), uf);
        campo(b, pre + QStringLiteral("IE"), W * 0.75, 14 + 2 * A, W * 0.25, QStringLiteral("INSCRIÇÃO ESTADUAL"), ie);
    };
    if (fpNFe) {
        const TEmit& e = fpNFe->Emit;
        const TenderEmit& ee = e.EnderEmit;
        partes(QStringLiteral("rlbEmitente"), QStringLiteral("EMITENTE"), QStringLiteral("rllRazaoEmitente"), e.xNome, e.CNPJCPF, ee.xLgr,
               ee.nro, ee.xCpl, ee.xBairro, ee.CEP, ee.xMun, ee.fone, ee.UF, e.IE);
        const TDest& t = fpNFe->Dest;
        const TenderDest& te = t.EnderDest;
        partes(QStringLiteral("rlbDestinatario"), QStringLiteral("DESTINATÁRIO / REMETENTE"), QStringLiteral("rllRazaoDestinatario"), t.xNome,
               t.CNPJCPF, te.xLgr, te.nro, te.xCpl, te.xBairro, te.CEP, te.xMun, te.fone, te.UF, t.IE);
    } else {
        // Without the invoice both bands still exist under the same names, hidden and zero-high.
        R.NovaBanda(QStringLiteral("rlbEmitente"), TTipoBanda::Titulo, 0).Visivel = false;
        R.NovaBanda(QStringLiteral("rlbDestinatario"), TTipoBanda::Titulo, 0).Visivel = false;
    }

    // --- Conditions of use (CC-e) or EPEC description ---
    {
        QString tituloCond = QStringLiteral("CONDIÇÕES DE USO");
        QString cond;
        if (ev.tpEvento == teCCe) {
            cond = TextoCondicoesDeUso(ev.detEvento.xCondUso());
        } else if (ev.tpEvento == teEPECNFe) {
            // EPEC reuses this block to describe the recipient and the amounts.
            tituloCond = QStringLiteral("DESCRIÇÃO");
            cond = QStringLiteral("Destinatário    : ") + ev.detEvento.dest.CNPJCPF + QStringLiteral("\r\n") +
                   QStringLiteral("Valor da Nota   : ") + FormatarNumeroPorMascara(4, ev.detEvento.vNF.ToDouble()) + QStringLiteral("\r\n") +
                   QStringLiteral("Valor do ICMS   : ") + FormatarNumeroPorMascara(4, ev.detEvento.vICMS.ToDouble()) + QStringLiteral("\r\n") +
                   QStringLiteral("Valor do ICMS ST: ") + FormatarNumeroPorMascara(4, ev.detEvento.vST.ToDouble());
        }
        TFonteRL fc = valor;
        // The conditions text is never bold, whatever the settings say.
        fc.Negrito = false;
        // The memo is at least 30 high, or its wrapped height plus 4.
        const double hMemo = std::max(30.0, rl::AlturaMemo(cond, fc, W - 6) + 4);
        // Title 16, the frame (memo + 4) and 14 for the correction legend beneath it.
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCondUso"), TTipoBanda::Titulo, 16 + hMemo + 4 + 14);
        b.Visivel = vis.CondUso;
        tituloBloco(b, QStringLiteral("rllTituloCondUso"), tituloCond);
        b.Retangulo(QStringLiteral("rliCondUso"), 0, 14, W, hMemo + 4, 0.7);
        b.Memo(QStringLiteral("rlmCondUso"), 3, 16, W - 6, hMemo, cond, fc, false);
        TControle& leg = tituloBloco(b, QStringLiteral("rllCorrecao"), QStringLiteral("CORREÇÃO"));
        // The legend moves from the band's top to just under the frame.
        leg.Geo.moveTop(16 + hMemo + 4);
        leg.Visivel = vis.LegendaCorrecao;
    }

    // --- Correction text: a new page when it does not fit ---
    {
        // Only a CC-e carries correction text; other types get an empty memo.
        const QString correcao = ev.tpEvento == teCCe ? TextoCorrecao(ev.detEvento.xCorrecao) : QString();
        TBanda& b = R.NovaBanda(QStringLiteral("rlbCorrecao"), TTipoBanda::Sumario, 34);
        b.Visivel = vis.Correcao;
        b.Retangulo(QStringLiteral("rliCorrecao"), 0, 0, W, 34, 0.7);
        b.Memo(QStringLiteral("rlmCorrecao"), 3, 2, W - 6, 30, correcao, valor, true);
    }

    // --- Footer ---
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlbUsuario"), TTipoBanda::Rodape, 14);
        const TFonteRL fr = fonte(6);
        // The print time shows only with a user name; the system name shows only when set.
        if (!d.Usuario.isEmpty())
            b.Texto(QStringLiteral("rllDataHoraImpressao"), 0, 2, W / 2, 10,
                    QStringLiteral("DATA / HORA DA IMPRESSÃO: ") + DataHoraParaTextoBR(Now()) + QStringLiteral(" - ") + d.Usuario, fr);
        if (!d.Sistema.isEmpty())
            b.Texto(QStringLiteral("rllSistema"), W / 2, 2, W / 2, 10, d.Sistema, fr, Qt::AlignRight | Qt::AlignTop);
    }
}

void TfrlDANFeEventoRLRetrato::AposPreparar(rl::TDocumentoRL& ADoc)
{
    // Nothing to place without an image, a reference band or pages.
    if (FMarcaDagua.isNull() || FReferencia.isEmpty() || ADoc.Paginas.empty())
        return;
    // Centred horizontally; its vertical centre at half of the reference band's bottom edge.
    for (rl::TPagina& p : ADoc.Paginas)
        for (const rl::TBandaImpressa& b : p.Bandas) {
            if (b.Nome != FReferencia)
                continue;
            rl::TElemento e;
            e.Nome = QStringLiteral("rliMarcaDagua1");
            e.Tipo = TTipoControle::Imagem;
            e.Imagem = FMarcaDagua;
            e.Proporcional = true;
            // 400 by 280, scaled like the layout.
            const double w = 400 * RLEvento.Escala, h = 280 * RLEvento.Escala;
            // Example at Escala 1: page width 600 and reference bottom 300 give left (600 − 400) /
            // 2 = 100 and top 150 − 140 = 10.
            e.Geo = QRectF((p.Largura - w) / 2, b.Geo.bottom() / 2 - h / 2, w, h);
            // Put first among the page's elements.
            p.Elementos.insert(p.Elementos.begin(), e);
            // Returns after the first match, so only the first page holding the reference band
            // gets a watermark.
            return;
        }
}
