/*
 * Builds the portrait layout of a number-range voiding answer into RLNFeInut for the base class to
 * lay out. Montar clears the bands and sets the margins from the component. It then adds a centred
 * title band, an empty hidden issuer band, a block of framed fields with the answer's data and
 * justification, and a footer with the print time and the system/user text. Fonts follow the
 * component's family setting, and every field uses one row height so rows stack evenly.
 */
#include "KerboNFeDAInutRLRetrato.h"

#include "DateTime.h"
#include "KerboDFeReportFortes.h"
#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalInutNFe.h"

using rl::TBanda;
using rl::TFonteRL;
using rl::TTipoBanda;
using namespace danferl;

TfrmNFeDAInutRLRetrato::TfrmNFeDAInutRLRetrato() = default;
TfrmNFeDAInutRLRetrato::~TfrmNFeDAInutRLRetrato() = default;

const QString& TfrmNFeDAInutRLRetrato::TextoCredito()
{
    static const QString t = QStringLiteral("Impresso por Trata XML");
    return t;
}

QString TfrmNFeDAInutRLRetrato::TextoSistemaUsuario(const QString& ASistema, const QString& AUsuario)
{
    QString t = Trim(ASistema);
    if (!AUsuario.isEmpty())
        t = t.isEmpty() ? AUsuario : t + QStringLiteral(" - ") + AUsuario;
    if (t.isEmpty())
        t = TextoCredito();
    return t;
}

void TfrmNFeDAInutRLRetrato::Montar()
{
    TKerboNFeDANFeRL& d = *fpDANFe;
    const TRetInutNFe& r = fpInutNFe->RetInutNFe;
    rl::TRelatorio& R = RLNFeInut;
    // Cleared so a second Preparar on the same object does not stack the bands twice.
    R.Bandas.clear();
    TDFeReportFortes::AjustarMargem(R, d);
    R.Titulo = QStringLiteral("Inutilização");
    // Taken after the margins are applied, since the usable width depends on them.
    const double W = R.LarguraUtil();

    const TFonte& F = d.Fonte();
    QString familia = QStringLiteral("Times New Roman");
    double ajuste = 0;
    if (F.Nome == nfCourierNew) {
        familia = QStringLiteral("Courier New");
        // Courier is drawn one point smaller in every font made below; any family other than
        // Courier or Arial falls back to Times New Roman.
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
    const TFonteRL legenda = fonte(6);
    const TFonteRL valor = fonte(9, true);
    const double lhv = rl::AlturaLinha(valor);
    // Row height: 1 above the 9-high legend, the value line, then 2 below. With a value line of
    // 12, A is 24.
    const double A = 10 + lhv + 2;
    // Each field is a 0.5-wide frame of height A. Its legend is inset 2 and sits 1 below the top;
    // the value sits 10 below the top.
    auto campo = [&](TBanda& b, const QString& nome, double x, double y, double w, const QString& tit, const QString& val) {
        b.Retangulo(nome + QStringLiteral("_Moldura"), x, y, w, A, 0.5);
        b.Texto(nome + QStringLiteral("_Legenda"), x + 2, y + 1, w - 4, 9, tit, legenda);
        b.Texto(nome, x + 2, y + 10, w - 4, lhv, val, valor);
    };

    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlb_01_Titulo"), TTipoBanda::Titulo, 64);
        b.Retangulo(QStringLiteral("rliTitulo"), 0, 0, W, 60, 0.5);
        b.Texto(QStringLiteral("rllTitulo"), 4, 6, W - 8, 20, QStringLiteral("INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E"), fonte(14, true),
                Qt::AlignHCenter | Qt::AlignTop);
        b.Texto(QStringLiteral("rllLinha1"), 4, 28, W - 8, 12,
                QStringLiteral("Não possui valor fiscal, simples representação do fato indicado abaixo."), fonte(8),
                Qt::AlignHCenter | Qt::AlignTop);
        b.Texto(QStringLiteral("rllLinha2"), 4, 42, W - 8, 12, QStringLiteral("CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA."),
                fonte(8), Qt::AlignHCenter | Qt::AlignTop);
    }
    {
        // Kept as designed: the voiding names no issuer.
        TBanda& b = R.NovaBanda(QStringLiteral("rlb_02_Emitente"), TTipoBanda::Titulo, 0);
        b.Visivel = false;
    }
    {
        // At least 30 high; longer justifications grow to their wrapped height plus 4.
        const double hJust = std::max(30.0, rl::AlturaMemo(r.xJust, valor, W - 8) + 4);
        // Title 20, three field rows, the 10-high legend, the memo and 6 spare. With A 24 and
        // hJust 30: 20 + 72 + 10 + 30 + 6 = 138.
        TBanda& b = R.NovaBanda(QStringLiteral("rlb_03_Inutilizacao"), TTipoBanda::Titulo, 20 + 3 * A + 10 + hJust + 6);
        // The frame stops 2 short of the band's bottom.
        b.Retangulo(QStringLiteral("rliInutilizacao"), 0, 0, W, b.Altura - 2, 0.5);
        b.Texto(QStringLiteral("rllTituloInutilizacao"), 4, 4, W - 8, 12, QStringLiteral("INUTILIZAÇÃO DE NUMERAÇÃO"), fonte(9, true));
        // Any environment other than production prints as homologation.
        const QString ambiente = r.tpAmb == taProducao ? QStringLiteral("PRODUÇÃO") : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL");
        const double y0 = 18;
        // Each row's widths add up to W: 0.3 + 0.7, then 0.15 × 3 + 0.55, then 0.6 + 0.4.
        campo(b, QStringLiteral("rllOrgao"), 0, y0, W * 0.3, QStringLiteral("ORGÃO"), QString::number(r.cUF));
        campo(b, QStringLiteral("rllTipoAmbiente"), W * 0.3, y0, W * 0.7, QStringLiteral("AMBIENTE"), ambiente);
        campo(b, QStringLiteral("rllAno"), 0, y0 + A, W * 0.15, QStringLiteral("ANO"), QString::number(r.ano));
        campo(b, QStringLiteral("rllModelo"), W * 0.15, y0 + A, W * 0.15, QStringLiteral("MODELO"), QString::number(r.Modelo));
        campo(b, QStringLiteral("rllSerie"), W * 0.30, y0 + A, W * 0.15, QStringLiteral("SÉRIE"), QString::number(r.Serie));
        campo(b, QStringLiteral("rllNumeracao"), W * 0.45, y0 + A, W * 0.55, QStringLiteral("NÚMERAÇÃO INUTILIZADA"),
              QString::number(r.nNFIni) + QStringLiteral(" a ") + QString::number(r.nNFFin));
        campo(b, QStringLiteral("rllStatus"), 0, y0 + 2 * A, W * 0.6, QStringLiteral("STATUS"),
              QString::number(r.cStat) + QStringLiteral(" - ") + r.xMotivo);
        campo(b, QStringLiteral("rllProtocolo"), W * 0.6, y0 + 2 * A, W * 0.4, QStringLiteral("Nº PROTOCOLO"),
              r.nProt + u' ' + DataHora(r.dhRecbto));
        // The justification box starts right under the third row.
        const double yj = y0 + 3 * A;
        b.Retangulo(QStringLiteral("rliJustificativa"), 0, yj, W, 10 + hJust, 0.5);
        b.Texto(QStringLiteral("rllJustificativaLegenda"), 2, yj + 1, W - 4, 9, QStringLiteral("JUSTIFICATIVA"), legenda);
        b.Memo(QStringLiteral("rlmJustificativa"), 4, yj + 10, W - 8, hJust, r.xJust, valor, false);
    }
    {
        TBanda& b = R.NovaBanda(QStringLiteral("rlb_07_Rodape"), TTipoBanda::Rodape, 16);
        b.Linha(0, 1, W, 1, 0.5);
        const TFonteRL fr = fonte(7);
        // The footer splits the width: print time on the left half, the system/user text
        // right-aligned on the other.
        b.Texto(QStringLiteral("rllDataHoraImpressao"), 0, 3, W / 2, 11,
                QStringLiteral("DATA E HORA DA IMPRESSÃO: ") + DataHoraParaTextoBR(Now()), fr);
        b.Texto(QStringLiteral("rllUsuario"), W / 2, 3, W / 2, 11, TextoSistemaUsuario(d.Sistema, d.Usuario), fr,
                Qt::AlignRight | Qt::AlignTop);
    }
}
