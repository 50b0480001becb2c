/*
 * Builds the NF-e texts that the DANFE prints. For each item, ManterinfAdProd joins the base
 * report's text, the approximate tax value and, when ImprimeDetalhamentoEspecifico is on, the
 * vehicle, medicine, batch, weapon and fuel details; each of these is picked field by field from a
 * Det* set. For the whole note, ManterInformacoesDadosAdicionais chains the protocol, SUFRAMA,
 * payments, referenced documents and the other parts, then turns every ';' into CRLF. Item parts
 * start with SeparadorDetalhamentos(), while note-level parts end with it or with ';', and a part
 * with nothing to show returns an empty string. The tax percentage follows FTributosPercentual,
 * which the two setters keep consistent with the custom value.
 */
#include "KerboNFeDANFEClass.h"

#include "DateTime.h"
#include "KerboDFeUtil.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalConversaoNFe.h"

namespace {

// Line break that ManterInformacoesDadosAdicionais puts in place of each ';'.
const QString CRLF = QStringLiteral("\r\n");

// Brazilian number format with FormatarNumeroBR's default mask, used for money values and for
// rastro quantities.
QString Valor(double v)
{
    return FormatarNumeroBR(v);
}

// Same, with a fixed number of decimals: 3 for medicine quantities and nozzle readings, 4 for fuel
// temperature quantity and CIDE values.
QString ValorCom(double v, int decimais)
{
    return FormatarNumeroBR(v, MascaraDecimais(decimais, true));
}

// An empty date gives an empty string, so no formatted empty date is printed.
QString DataCurta(TDateTime d)
{
    return DataVazia(d) ? QString() : FormatDateTime(FormatSettings().ShortDateFormat, d);
}

}  // namespace

TKerboNFeDANFEClass::TKerboNFeDANFEClass() = default;
TKerboNFeDANFEClass::~TKerboNFeDANFEClass() = default;

void TKerboNFeDANFEClass::SetTributosPercentual(TtessalPercentualTributos AValue)
{
    FTributosPercentual = AValue;
    if (AValue != ptPersonalizado)
        FTributosPercentualPersonalizado = 0;
}

// Call SetTributosPercentual(ptPersonalizado) first. While the mode is anything else, for example
// ptValorNF, a call with 12.5 stores 0.
void TKerboNFeDANFEClass::SetTributosPercentualPersonalizado(double AValue)
{
    FTributosPercentualPersonalizado = FTributosPercentual == ptPersonalizado ? AValue : 0;
}

QString TKerboNFeDANFEClass::ManterinfAdProd(const TNFe& ANFe, int inItem)
{
    // An index with no item gives an empty string before the base report text is requested.
    if (!Item(ANFe, inItem))
        return QString();
    // The approximate tax part always follows the base text, whether or not the specific details
    // are printed.
    QString r = TKerboDFeDANFeReport::ManterinfAdProd(ANFe, inItem) + ManterValAprox(ANFe, inItem);
    // Details follow a fixed order of vehicle, medicines, batches, weapons and fuel; each adds
    // nothing when its group is absent.
    if (ImprimeDetalhamentoEspecifico)
        r += ManterVeiculos(ANFe, inItem) + ManterMedicamentos(ANFe, inItem) + ManterRastro(ANFe, inItem) +
             ManterArma(ANFe, inItem) + ManterCombustivel(ANFe, inItem);
    return r;
}

QString TKerboNFeDANFEClass::ManterVeiculos(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    // An empty chassis means the item is not a vehicle, so no block and no separator are added.
    if (!det || det->Prod.veicProd.chassi.isEmpty())
        return QString();
    const TveicProd& v = det->Prod.veicProd;
    const QString sep = SeparadorDetalhamentos();
    QString r = sep;
    // Adds one "label value" line followed by the separator, only when the field's flag is in
    // DetVeiculos.
    auto linha = [&](TDetVeiculo m, const QString& rotulo, const QString& valor) {
        if (DetVeiculos.Contem(m))
            r += rotulo + valor + sep;
    };
    linha(dv_tpOp, QStringLiteral("TIPO DA OPERAÇÃO: "), TipoOperacaoParaDescricao(v.tpOP));
    linha(dv_chassi, QStringLiteral("CHASSI: "), v.chassi);
    linha(dv_cCor, QStringLiteral("CÓDIGO DA COR: "), v.cCor);
    linha(dv_xCor, QStringLiteral("NOME DA COR: "), v.xCor);
    linha(dv_pot, QStringLiteral("POTÊNCIA DO MOTOR: "), v.pot);
    linha(dv_cilin, QStringLiteral("CILINDRADAS: "), v.Cilin);
    linha(dv_pesoL, QStringLiteral("PESO LÍQUIDO: "), v.pesoL);
    linha(dv_pesoB, QStringLiteral("PESO BRUTO: "), v.pesoB);
    linha(dv_nSerie, QStringLiteral("NÚMERO DE SÉRIE: "), v.nSerie);
    linha(dv_tpComb, QStringLiteral("COMBUSTÍVEL: "), TpCombParaDescricao(v.tpComb));
    linha(dv_nMotor, QStringLiteral("NÚMERO DO MOTOR: "), v.nMotor);
    linha(dv_CMT, QStringLiteral("CAP. MÁX. TRAÇÃO: "), v.CMT);
    linha(dv_dist, QStringLiteral("DISTÂNCIA ENTRE EIXOS: "), v.dist);
    // Years and lotação are numbers, so a zero value prints as "0" when its flag is on.
    linha(dv_anoMod, QStringLiteral("ANO DO MODELO: "), QString::number(v.anoMod));
    linha(dv_anoFab, QStringLiteral("ANO DE FABRICAÇÃO: "), QString::number(v.anoFab));
    linha(dv_tpPint, QStringLiteral("TIPO DE PINTURA: "), v.tpPint);
    linha(dv_tpVeic, QStringLiteral("TIPO DE VEÍCULO: "), TpVeicParaDescricao(v.tpVeic));
    linha(dv_espVeic, QStringLiteral("ESPÉCIE DO VEÍCULO: "), EspVeicParaDescricao(v.espVeic));
    linha(dv_VIN, QStringLiteral("VIN (CHASSI): "), VINParaDescricao(v.VIN));
    linha(dv_condVeic, QStringLiteral("CONDIÇÃO DO VEÍCULO: "), CondicaoVeiculoParaDescricao(v.condVeic));
    linha(dv_cMod, QStringLiteral("CÓDIGO MARCA MODELO: "), v.cMod);
    linha(dv_cCorDENATRAN, QStringLiteral("CÓDIGO COR DENATRAN: "), CorDENATRANParaDescricao(v.cCorDENATRAN));
    linha(dv_lota, QStringLiteral("CAPACIDADE MÁXIMA DE LOTAÇÃO: "), QString::number(v.lota));
    linha(dv_tpRest, QStringLiteral("RESTRIÇÃO: "), TpRestParaDescricao(v.tpRest));
    return r;
}

QString TKerboNFeDANFEClass::ManterMedicamentos(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    if (!det || det->Prod.med.Count() == 0)
        return QString();
    const QString sep = SeparadorDetalhamentos();
    // Layouts before 4.0 print the batch fields of each medicine. From 4.0 on, only the ANVISA
    // code is printed, and it ignores DetMedicamentos.
    const bool layout4 = ANFe.infNFe.Versao() >= 4.0;
    QString r = sep;
    for (const TmedCollectionItem* m : det->Prod.med) {
        if (!layout4) {
            if (DetMedicamentos.Contem(dm_nLote))
                r += QStringLiteral("LOTE: ") + m->nLote + sep;
            if (DetMedicamentos.Contem(dm_qLote))
                r += QStringLiteral("QTD: ") + ValorCom(m->qLote.ToDouble(), 3) + sep;
            if (DetMedicamentos.Contem(dm_dFab))
                r += QStringLiteral("FAB: ") + DataCurta(m->dFab) + sep;
            if (DetMedicamentos.Contem(dm_dVal))
                r += QStringLiteral("VAL: ") + DataCurta(m->dVal) + sep;
        } else {
            r += QStringLiteral("C.P. ANVISA ") + m->cProdANVISA + sep;
        }
        // The maximum consumer price is added in both layouts, only when its flag is set and the
        // price is above zero.
        if (DetMedicamentos.Contem(dm_vPMC) && m->vPMC > Currency(0))
            r += QStringLiteral("PMC: R$") + Valor(m->vPMC.ToDouble()) + sep;
    }
    return r;
}

QString TKerboNFeDANFEClass::ManterArma(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    if (!det || det->Prod.arma.Count() == 0)
        return QString();
    const QString sep = SeparadorDetalhamentos();
    QString r = sep;
    // Each weapon adds its chosen fields in turn, with only the separator between one weapon and
    // the next.
    for (const TarmaCollectionItem* a : det->Prod.arma) {
        if (DetArmamentos.Contem(da_tpArma))
            r += QStringLiteral("TIPO DE ARMA: ") + TipoArmaParaDescricao(a->tpArma) + sep;
        if (DetArmamentos.Contem(da_nSerie))
            r += QStringLiteral("No. SÉRIE ARMA: ") + a->nSerie + sep;
        if (DetArmamentos.Contem(da_nCano))
            r += QStringLiteral("No. SÉRIE CANO: ") + a->nCano + sep;
        if (DetArmamentos.Contem(da_descr))
            r += QStringLiteral("DESCRIÇÃO ARMA: ") + a->descr + sep;
    }
    return r;
}

QString TKerboNFeDANFEClass::ManterCombustivel(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    // A cProdANP of 0 or less means the item is not fuel.
    if (!det || det->Prod.comb.cProdANP <= 0)
        return QString();
    const TComb& c = det->Prod.comb;
    const QString sep = SeparadorDetalhamentos();
    QString r = sep;
    if (DetCombustiveis.Contem(dc_cProdANP))
        r += QStringLiteral("CÓD. PRODUTO ANP: ") + QString::number(c.cProdANP) + sep;
    if (DetCombustiveis.Contem(dc_CODIF) && !c.CODIF.isEmpty())
        r += QStringLiteral("AUTORIZAÇÃO/CODIF: ") + c.CODIF + sep;
    if (DetCombustiveis.Contem(dc_qTemp) && c.qTemp > Currency(0))
        r += QStringLiteral("QTD. FATURADA TEMP. AMBIENTE: ") + ValorCom(c.qTemp.ToDouble(), 4) + sep;
    if (DetCombustiveis.Contem(dc_UFCons))
        r += QStringLiteral("UF DE CONSUMO: ") + c.UFcons + sep;
    // CIDE lines need a positive base quantity. dc_qBCProd, dc_vAliqProd and dc_vCIDE then pick
    // which of the three lines show.
    if (c.CIDE.qBCProd > Currency(0)) {
        if (DetCombustiveis.Contem(dc_qBCProd))
            r += QStringLiteral("BASE DE CÁLCULO CIDE: ") + ValorCom(c.CIDE.qBCProd.ToDouble(), 4) + sep;
        if (DetCombustiveis.Contem(dc_vAliqProd))
            r += QStringLiteral("ALÍQUOTA CIDE: ") + ValorCom(c.CIDE.vAliqProd.ToDouble(), 4) + sep;
        if (DetCombustiveis.Contem(dc_vCIDE))
            r += QStringLiteral("VALOR CIDE: ") + Valor(c.CIDE.vCIDE.ToDouble()) + sep;
    }
    // The encerrante block ignores DetCombustiveis. A positive nozzle number prints it whole, and
    // the pump line appears only when the pump number is positive.
    if (c.encerrante.nBico > 0) {
        r += QStringLiteral("ENCERRANTE") + sep;
        r += QStringLiteral("BICO: ") + QString::number(c.encerrante.nBico) + sep;
        if (c.encerrante.nBomba > 0)
            r += QStringLiteral("BOMBA: ") + QString::number(c.encerrante.nBomba) + sep;
        r += QStringLiteral("TANQUE: ") + QString::number(c.encerrante.nTanque) + sep;
        r += QStringLiteral("NO INÍCIO: ") + ValorCom(c.encerrante.vEncIni.ToDouble(), 3) + sep;
        r += QStringLiteral("NO FINAL: ") + ValorCom(c.encerrante.vEncFin.ToDouble(), 3) + sep;
    }
    return r;
}

QString TKerboNFeDANFEClass::ManterRastro(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    // An empty DetRastros skips the block entirely, so not even the leading separator is returned.
    if (!det || DetRastros.Vazio() || det->Prod.rastro.Count() == 0)
        return QString();
    const QString sep = SeparadorDetalhamentos();
    QString r = sep;
    for (const TRastroCollectionItem* x : det->Prod.rastro) {
        if (DetRastros.Contem(dr_nLote))
            r += QStringLiteral("LOTE: ") + x->nLote + sep;
        // Batch quantity uses Valor's default mask, unlike medicine quantities, which use 3
        // decimals.
        if (DetRastros.Contem(dr_qLote))
            r += QStringLiteral("QTD: ") + Valor(x->qLote.ToDouble()) + sep;
        if (DetRastros.Contem(dr_dFab))
            r += QStringLiteral("FAB: ") + DataOuVazio(x->dFab) + sep;
        if (DetRastros.Contem(dr_dVal))
            r += QStringLiteral("VAL: ") + DataOuVazio(x->dVal) + sep;
        if (DetRastros.Contem(dr_cAgreg) && !x->cAgreg.isEmpty())
            r += QStringLiteral("C.AGREGAÇÃO: ") + x->cAgreg + sep;
    }
    return r;
}

// With ImprimeDescPorPercentual, the discount becomes a percent of the gross item value. For
// example, qCom 10, vUnCom 5.00 and vDesc 7.50 give 7.50*100/50 = 15. Without that option the
// value passes through unchanged.
double TKerboNFeDANFEClass::ManterVDesc(double dQCom, double dVUnCom, double dVDesc) const
{
    if (!ImprimeDescPorPercentual)
        return dVDesc;
    // Written as a negated comparison so that a NaN discount also returns 0.
    if (!(dVDesc > 0))
        return 0;
    // A zero or negative quantity or price gives 0 instead of dividing by zero.
    if (dVUnCom > 0 && dQCom > 0)
        return dVDesc * 100 / (dVUnCom * dQCom);
    return 0;
}

QString TKerboNFeDANFEClass::ManterDocreferenciados(const TNFe& ANFe) const
{
    if (!ExibeDadosDocReferenciados || ANFe.Ide.NFref.Count() == 0)
        return QString();
    QString r;
    QString rotuloAnterior;
    // The label is written again whenever the kind of document changes, so each value stands
    // right after its own kind.
    auto parte = [&](const QString& rotulo, const QString& valor) {
        // The first part always opens with its label. For example, two NFe keys and then a CTe
        // give "NFe Ref.:(k1), (k2), CTe Ref.:(k3)".
        if (r.isEmpty())
            r = rotulo;
        else {
            r += QStringLiteral(", ");
            if (rotulo != rotuloAnterior)
                r += rotulo;
        }
        r += u'(' + valor + u')';
        rotuloAnterior = rotulo;
    };
    // One reference may carry several kinds. Each filled kind is added as its own part, in the
    // order NFe, CTe, ECF, NF, NFP.
    for (const TNFrefCollectionItem* ref : ANFe.Ide.NFref) {
        if (!ref->refNFe.isEmpty()) {
            // The two characters at offset 20 of the key choose the label: "59" gives CFe-SAT,
            // "65" gives NFCe and anything else gives NFe.
            const QString modelo = ref->refNFe.mid(20, 2);
            const QString rotulo = modelo == QStringLiteral("59")   ? QStringLiteral("CFe-SAT Ref.:")
                                   : modelo == QStringLiteral("65") ? QStringLiteral("NFCe Ref.:")
                                                                    : QStringLiteral("NFe Ref.:");
            parte(rotulo, ChaveEmBlocos(ref->refNFe));
        }
        if (!ref->refCTe.isEmpty())
            parte(QStringLiteral("CTe Ref.:"), ChaveEmBlocos(ref->refCTe));
        if (ref->RefECF.modelo != ECFModRefVazio)
            parte(QStringLiteral("ECF Ref.:"), QStringLiteral("modelo: ") + ECFModRefParaTexto(ref->RefECF.modelo) +
                                                   QStringLiteral(" ECF: ") + ref->RefECF.nECF +
                                                   QStringLiteral(" COO: ") + ref->RefECF.nCOO);
        if (!ref->RefNF.CNPJ.isEmpty())
            parte(QStringLiteral("NF Ref.:"), QStringLiteral("série: ") + QString::number(ref->RefNF.serie) +
                                                  QStringLiteral(" número: ") + QString::number(ref->RefNF.nNF) +
                                                  QStringLiteral(" emit: ") + MascararCNPJouCPF(ref->RefNF.CNPJ) +
                                                  QStringLiteral(" modelo: ") + QString::number(ref->RefNF.modelo));
        if (ref->RefNFP.nNF > 0)
            parte(QStringLiteral("NFP Ref.:"),
                  QStringLiteral("série: ") + QString::number(ref->RefNFP.serie) + QStringLiteral(" número: ") +
                      QString::number(ref->RefNFP.nNF) + QStringLiteral(" modelo: ") + ref->RefNFP.modelo +
                      QStringLiteral(" emit: ") + MascararCNPJouCPF(ref->RefNFP.CNPJCPF) + QStringLiteral(" IE: ") +
                      ref->RefNFP.IE + QStringLiteral(" UF: ") + CodigoUFParaSigla(ref->RefNFP.cUF));
    }
    return r + SeparadorDetalhamentos();
}

QString TKerboNFeDANFEClass::ManterContingencia(const TNFe& ANFe) const
{
    switch (ANFe.Ide.tpEmis) {
    case teNormal:
        return QString();
    // DPEC lists start time and reason as ';'-separated fields. A missing time or reason becomes a
    // single space, so each label is still followed by a value.
    case teDPEC: {
        const QString inicio = DataVazia(ANFe.Ide.dhCont)
                                   ? QStringLiteral(" ")
                                   : FormatDateTime(QStringLiteral("c"), ANFe.Ide.dhCont, FormatSettings());
        const QString motivo = ANFe.Ide.xJust.isEmpty() ? QStringLiteral(" ") : ANFe.Ide.xJust;
        return QStringLiteral("DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL "
                              "DO BRASIL;DATA/HORA INÍCIO: ") +
               inicio + QStringLiteral(";MOTIVO CONTINGÊNCIA: ") + motivo + u';';
    }
    // Every emission type other than normal and DPEC gets the technical-problems notice.
    default:
        return QStringLiteral("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;");
    }
}

double TKerboNFeDANFEClass::ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const
{
    // For example, ptValorProdutos with vTotTrib 30 and vProd 200 gives 15. A zero or negative
    // base gives 0.
    switch (FTributosPercentual) {
    case ptValorProdutos:
        return dVProd > 0 ? dVTotTrib * 100 / dVProd : 0;
    case ptValorNF:
        return dVNF > 0 ? dVTotTrib * 100 / dVNF : 0;
    case ptPersonalizado:
        // The custom mode ignores the three arguments and returns the stored percentage.
        return FTributosPercentualPersonalizado;
    }
    return 0;
}

QString TKerboNFeDANFEClass::ManterValAprox(const TNFe& ANFe, int inItem) const
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    // A zero vTotTrib, or ExibeTotalTributosItem off, prints nothing for the item.
    if (!det || !ExibeTotalTributosItem || det->Imposto.vTotTrib.IsZero())
        return QString();
    const TProd& p = det->Prod;
    Currency base = p.vProd;
    // With ptValorNF, the item base adds freight, other charges, insurance, IPI and ICMS ST to
    // vProd. Every other mode, ptPersonalizado included, uses vProd alone.
    if (FTributosPercentual == ptValorNF)
        base = p.vProd + p.vFrete + p.vOutro + p.vSeg + det->Imposto.IPI.vIPI + det->Imposto.ICMS.vICMSST;
    const double total = det->Imposto.vTotTrib.ToDouble();
    QString r = SeparadorDetalhamentos() + QStringLiteral("Val Aprox Tributos: ") + Valor(total);
    // A zero base leaves the percentage out. Otherwise a total of 12.00 over a base of 80.00
    // prints 15 as the percentage.
    if (!base.IsZero())
        r += QStringLiteral(" (") + Valor(total * 100 / base.ToDouble()) + QStringLiteral("%)");
    return r;
}

bool TKerboNFeDANFEClass::ManterColunaDesconto(double dvDesc) const
{
    // idaiComValor shows the column only for a positive discount. A value outside the three cases
    // falls through to showing it.
    switch (ImprimeDescAcrescItem) {
    case idaiSempre: return true;
    case idaiNunca: return false;
    case idaiComValor: return dvDesc > 0;
    }
    return true;
}

QString TKerboNFeDANFEClass::ManterProtocolo(const TNFe& ANFe) const
{
    // The protocol appears here only for contingency and FSDA emissions whose cStat is 100.
    if ((ANFe.Ide.tpEmis == teContingencia || ANFe.Ide.tpEmis == teFSDA) && ANFe.procNFe.cStat == 100)
        return QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO: ") + ANFe.procNFe.nProt + u' ' +
               DataHoraOuVazio(ANFe.procNFe.dhRecbto) + u';';
    return QString();
}

QString TKerboNFeDANFEClass::ManterSuframa(const TNFe& ANFe) const
{
    if (ANFe.Dest.ISUF.isEmpty())
        return QString();
    return QStringLiteral("INSCRIÇÃO SUFRAMA: ") + ANFe.Dest.ISUF + u';';
}

QString TKerboNFeDANFEClass::ManterPagamentos(const TNFe& ANFe) const
{
    // Payments go into the additional data only when ExibeCampoDePagamento is eipAdicionais.
    // Entries are "<form> R$<value>" joined with ", ".
    if (ExibeCampoDePagamento != eipAdicionais || ANFe.pag.Count() == 0)
        return QString();
    QStringList partes;
    for (const TpagCollectionItem* p : ANFe.pag)
        partes << FormaPagamentoParaDescricao(p->tPag) + QStringLiteral(" R$") + Valor(p->vPag.ToDouble());
    return QStringLiteral("Pagamento(s): (") + partes.join(QStringLiteral(", ")) + u')' + SeparadorDetalhamentos();
}

QString TKerboNFeDANFEClass::ManterInformacoesDadosAdicionais(const TNFe& ANFe)
{
    // The order of the calls is the order of the printed text; each part returns empty when it has
    // nothing to add.
    QString r = ManterProtocolo(ANFe) + ManterSuframa(ANFe) + ManterPagamentos(ANFe) + ManterDocreferenciados(ANFe) +
                ManterInfAdFisco(ANFe) + ManterObsFisco(ANFe) + ManterProcreferenciado(ANFe) + ManterInfContr(ANFe) +
                ManterInfCompl(ANFe) + ManterContingencia(ANFe);
    // Any ';' inside a part's own text also becomes a line break, not only the ones the builders
    // add.
    r.replace(u';', CRLF);
    return r;
}
