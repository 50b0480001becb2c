// Items of the NF-e writer: det, prod and the product details (NVE, DI/adi,
// detExport, rastro, veicProd, med, arma, comb, nRECOPI). The taxes of each item are
// in tessalNFeWImpostos.cpp.

#include "tessalNFeW.h"

#include "KerboDFeUtil.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalAuxiliar.h"

using namespace Qt::StringLiterals;

namespace {

// Writes every invoice item of the NF-e as a det element through FGerador, reading the items from
// FNFe and choosing tags, number formats and optional fields by the layout version from
// FNFe->infNFe.Versao(). GerarGrupoDet drives the walk: for each item it calls GerarGrupoProd and
// then the tax writers, and GerarGrupoProd calls the NVE, DI (with its adi), detExport, rastro,
// veicProd, med, arma and comb writers in the order the elements must appear. Every writer fetches
// its item again by index, so the index passed down must be the item's position in FNFe->Det.
// Checks never stop the output: bad content and lists above their limits only raise alerts through
// wAlerta.
const QString kMaisQueMaximo = u"Número de ocorrências maior que o máximo permitido - Máximo "_s;
const QString kConteudoInvalido = u"Conteúdo inválido"_s;
const QString kSemGTIN = u"SEM GTIN"_s;
const QString kNumeroDoItem = u"Numero do item"_s;

// Upper counts handed to AlertarMaximo once a list has been written; a longer list is still
// written in full and only gets an alert.
constexpr int kMaxItens = 990;
constexpr int kMaxNVE = 8;
constexpr int kMaxDI = 100;
constexpr int kMaxAdi = 100;
constexpr int kMaxDetExport = 500;
constexpr int kMaxRastro = 500;
constexpr int kMaxArma = 500;
// med limits picked by version in GerarGrupoMed: up to 500 entries before 4.00, a single entry
// from 4.00.
constexpr int kMaxMedAntes4 = 500;
constexpr int kMaxMedDesde4 = 1;

// Liquefied petroleum gas: the only fuel with the GLP shares.
constexpr int kCodigoANPGLP = 210203001;

// Compares the raw stored amount with zero, so zero and negative amounts both count as not filled
// in; the writers below use this to decide whether an optional group exists.
bool Positivo(const Currency& v)
{
    return v.Raw() > 0;
}

}  // namespace

// Rejects only a text of exactly six characters that is not ISENTO: "123456" gives false, "ISENTO"
// gives true, and any other length, such as a 13-character code or an empty text, gives true.
bool CodigoAnvisaAceito(const QString& Texto)
{
    return !(Texto.length() == 6 && Texto != u"ISENTO"_s);
}

// Raises an alert only when the count is strictly above the limit: 9 NVE codes against a limit of
// 8 add the alert text ending in "Máximo 8", while exactly 8 add nothing.
void TNFeW::AlertarMaximo(const QString& ID, const QString& TAG, const QString& Descricao, int Quantidade,
                          int Maximo)
{
    // The limit is appended as a number to the fixed message, so every alert names the maximum it
    // broke.
    if (Quantidade > Maximo)
        FGerador->wAlerta(ID, TAG, Descricao, kMaisQueMaximo + QString::number(Maximo));
}

void TNFeW::GerarGrupoDet()
{
    // Items are written in list order; nItem comes from the item's own Prod.nItem and is not the
    // loop index, so numbering is whatever the model holds.
    for (int i = 0; i < FNFe->Det.Count(); ++i) {
        const TDetCollectionItem& det = *FNFe->Det.GetItem(i);
        const QString nItem = QString::number(det.Prod.nItem);
        // nItem goes into the det opening tag as an attribute and is also passed to gtCampo under
        // the same name.
        FGerador->wGrupo(u"det nItem=\""_s + nItem + u'"', u"H01"_s);
        FGerador->gtCampo(u"nItem"_s, nItem);
        GerarGrupoProd(i);
        // Taxes come right after prod and before the optional return-tax group, as the det layout
        // requires.
        GerarGrupoImposto(i);
        // The returned-goods tax group is written only when pDevol is above zero.
        if (Positivo(det.pDevol))
            GerarGrupoImpostoDevol(i);
        // The tax writers move the generator's ID level, so it is set back to det's before
        // infAdProd.
        FGerador->IDNivel = u"H01"_s;
        FGerador->wCampo(tcStr, u"V01"_s, u"infAdProd"_s, 1, 500, 0, det.infAdProd,
                        u"Informações adicionais do Produto"_s);
        FGerador->wGrupo(u"/det"_s);
    }
    // The item count is checked once after all items, so a list above 990 is still fully written
    // before the alert.
    AlertarMaximo(u"H02"_s, u"nItem"_s, u"Numero do item"_s, FNFe->Det.Count(), kMaxItens);
}

void TNFeW::GerarGrupoProd(int Index)
{
    TProd& prod = FNFe->Det.GetItem(Index)->Prod;
    const double versao = FNFe->infNFe.Versao();

    // From 4.00 an item without a barcode says so explicitly, in the model too.
    if (versao >= 4.00) {
        if (prod.cEAN.trimmed().isEmpty())
            prod.cEAN = kSemGTIN;
        if (prod.cEANTrib.trimmed().isEmpty())
            prod.cEANTrib = kSemGTIN;
    }

    // Checks a barcode only when one is given: empty text and the SEM GTIN marker skip the check,
    // so before 4.00 a blank barcode is written blank with no alert.
    auto conferirGTIN = [this](const QString& gtin, const QString& id, const QString& tag, const QString& desc) {
        if (gtin.isEmpty() || gtin == kSemGTIN)
            return;
        // ErroDoGTIN yields the error text for the code, empty when it passes; any non-empty text
        // becomes the alert message.
        const QString erro = TextoViaAnsi(ErroDoGTIN(gtin));
        if (!erro.isEmpty())
            FGerador->wAlerta(id, tag, desc, erro);
    };

    FGerador->wGrupo(u"prod"_s, u"I01"_s);
    FGerador->wCampo(tcStr, u"I02"_s, u"cProd"_s, 1, 60, 1, prod.cProd, u"Código do produto ou serviço"_s);
    FGerador->wCampo(tcStr, u"I03"_s, u"cEAN"_s, 0, 14, 1, prod.cEAN, u"Código de Barra do Item"_s);
    conferirGTIN(prod.cEAN, u"I03"_s, u"cEAN"_s, u"Código de Barra do Item"_s);

    // Only the first item of an NFC-e (model 65) in the homologation environment qualifies; its
    // description is swapped for the fixed no-fiscal-value text, while other items keep xProd.
    const bool homologacaoNFCe =
        prod.nItem == 1 && FNFe->Ide.tpAmb == taHomologacao && FNFe->Ide.modelo == 65;
    FGerador->wCampo(tcStr, u"I04"_s, u"xProd"_s, 1, 120, 1,
                    homologacaoNFCe ? u"NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"_s
                                    : prod.xProd,
                    u"Descrição do Produto ou Serviço"_s);

    // NCM is written as given, with the argument after the size limits set to 1 from 2.00 and 0
    // before.
    FGerador->wCampo(tcStr, u"I05"_s, u"NCM"_s, 2, 8, versao >= 2.00 ? 1 : 0, prod.NCM, u"Código NCM"_s);
    // The length check counts digits only, so punctuation is ignored: "8471.30.12" has 8 digits
    // and passes, "847130" has 6 and raises an alert.
    const qsizetype digitosNCM = ApenasDigitos(prod.NCM).length();
    if (digitosNCM != 2 && digitosNCM != 8)
        FGerador->wAlerta(u"I05"_s, u"NCM"_s, u"Código NCM"_s, kConteudoInvalido);

    GerarGrupoNVE(Index);

    // CEST is reduced to digits before writing, so "01.001.00" goes out as "0100100".
    const QString digitosCEST = ApenasDigitos(prod.CEST);
    if (versao >= 4.00) {
        // From 4.00 indEscala and CNPJFab go out only together with a CEST that has digits; cBenef
        // is written whatever the CEST.
        if (!digitosCEST.isEmpty()) {
            FGerador->wCampo(tcStr, u"I05c"_s, u"CEST"_s, 7, 7, 1, digitosCEST,
                            u"Código Identificador da Substitução Tributária"_s);
            FGerador->wCampo(tcStr, u"I05d"_s, u"indEscala"_s, 1, 1, 0, IndEscalaParaTexto(prod.indEscala),
                            u"Indicador de Escala de Produção"_s);
            FGerador->wCampo(tcStr, u"I05e"_s, u"CNPJFab"_s, 14, 14, 0, prod.CNPJFab,
                            u"CNPJ do Fabricante da Mercadoria"_s);
        }
        FGerador->wCampo(tcStr, u"I05f"_s, u"cBenef"_s, 8, 10, 0, prod.cBenef,
                        u"Código de Benefício Fiscal na UF aplicado ao item"_s);
    } else {
        // Before 4.00 CEST uses ID I05w and passes 0 where the 4.00 branch passes 1.
        FGerador->wCampo(tcStr, u"I05w"_s, u"CEST"_s, 7, 7, 0, digitosCEST,
                        u"Código Identificador da Substitução Tributária"_s);
    }

    // Unit values get ten decimals from 2.00 and four before; the same type serves vUnCom and
    // vUnTrib.
    const TtessalTipoCampo tipoValorUnitario = versao >= 2.00 ? tcDe10 : tcDe4;
    FGerador->wCampo(tcStr, u"I06"_s, u"EXTIPI"_s, 2, 3, 0, prod.EXTIPI, u"EX_TIPI"_s);
    // CFOP is sent as its digits only, through the tcEsp field type.
    FGerador->wCampo(tcEsp, u"I08"_s, u"CFOP"_s, 4, 4, 1, ApenasDigitos(prod.CFOP), u"CFOP"_s);
    FGerador->wCampo(tcStr, u"I09"_s, u"uCom"_s, 1, 6, 1, prod.uCom, u"Unidade Comercial"_s);
    FGerador->wCampo(tcDe4, u"I10"_s, u"qCom"_s, 0, 15, 1, prod.qCom, u"Quantidade Comercial"_s);
    FGerador->wCampo(tipoValorUnitario, u"I10a"_s, u"vUnCom"_s, 0, 21, 1, prod.vUnCom,
                    u"Valor Unitário de Comercialização"_s);
    FGerador->wCampo(tcDe2, u"I11"_s, u"vProd"_s, 0, 15, 1, prod.vProd,
                    u"Valor Total Bruto dos Produtos ou Serviços"_s);
    FGerador->wCampo(tcStr, u"I12"_s, u"cEANTrib"_s, 0, 14, 1, prod.cEANTrib,
                    u"Código de Barra do Item Tributação"_s);
    conferirGTIN(prod.cEANTrib, u"I12"_s, u"cEANTrib"_s, u"Código de Barra do Item Tributação"_s);
    FGerador->wCampo(tcStr, u"I13"_s, u"uTrib"_s, 1, 6, 1, prod.uTrib, u"Unidade Tributável"_s);
    FGerador->wCampo(tcDe4, u"I14"_s, u"qTrib"_s, 0, 15, 1, prod.qTrib, u"Quantidade Tributável"_s);
    FGerador->wCampo(tipoValorUnitario, u"I14a"_s, u"vUnTrib"_s, 0, 21, 1, prod.vUnTrib,
                    u"Valor unitário de Tributação"_s);
    FGerador->wCampo(tcDe2, u"I15"_s, u"vFrete"_s, 0, 15, 0, prod.vFrete, u"Valor Total do Frete"_s);
    FGerador->wCampo(tcDe2, u"I16"_s, u"vSeg"_s, 0, 15, 0, prod.vSeg, u"Valor Total do Seguro"_s);
    FGerador->wCampo(tcDe2, u"I17"_s, u"vDesc"_s, 0, 15, 0, prod.vDesc, u"Valor do desconto"_s);
    FGerador->wCampo(tcDe2, u"I17a"_s, u"vOutro"_s, 0, 15, 0, prod.vOutro, u"Outras Despesas Acessórias"_s);
    // indTot exists only from 2.00 on; older layouts have no such element.
    if (versao >= 2.00)
        FGerador->wCampo(tcStr, u"I17b"_s, u"indTot"_s, 1, 1, 1, IndicadorTotalParaTexto(prod.IndTot),
                        u"Indicador de soma no total da NFe"_s);

    // DI and detExport sit between indTot and xPed, so they must be written here and not after the
    // order fields.
    GerarGrupoDI(Index);
    GerarGrupoDetExport(Index);

    // Back on prod's own record of the TXT form after its child groups.
    FGerador->IDNivel = u"I01"_s;
    FGerador->wCampo(tcStr, u"I30"_s, u"xPed"_s, 1, 15, 0, prod.xPed, u"Pedido"_s);
    // The purchase-order item number is reduced to its digits before writing.
    FGerador->wCampo(tcStr, u"I31"_s, u"nItemPed"_s, 1, 6, 0, ApenasDigitos(prod.nItemPed),
                    u"Item do Pedido de Compra da DI – adição"_s);
    FGerador->wCampo(tcStr, u"I70"_s, u"nFCI"_s, 36, 36, 0, prod.nFCI, u"Número de Controle da FCI"_s);

    // Traceability batches only exist from 4.00; older layouts keep the lot data inside med.
    if (versao >= 4.00)
        GerarGrupoRastro(Index);
    // The specific-product groups follow in this order; each writer returns without output when
    // its data is absent.
    GerarGrupoVeicProd(Index);
    GerarGrupoMed(Index);
    GerarGrupoArma(Index);
    GerarGrupoComb(Index);

    FGerador->wCampo(tcStr, u"L109"_s, u"nRECOPI"_s, 20, 20, 0, prod.nRECOPI, u"Número do RECOPI"_s);
    // The RECOPI number is checked only when filled in, so a blank value raises no alert.
    if (!prod.nRECOPI.trimmed().isEmpty() && !NumeroRECOPIEhValido(prod.nRECOPI))
        FGerador->wAlerta(u"L109"_s, u"nRECOPI"_s, u"Número do RECOPI"_s, kConteudoInvalido);

    FGerador->wGrupo(u"/prod"_s);
}

// Writes NVE codes as repeated fields directly inside prod, with no wrapping group, checking each
// one and then the count against 8.
void TNFeW::GerarGrupoNVE(int Index)
{
    const TNVECollection& lista = FNFe->Det.GetItem(Index)->Prod.NVE;
    const QString desc = u"Nomenclatura de Valor Aduaneiro e Estatística"_s;
    for (const TNVECollectionItem* nve : lista) {
        FGerador->wCampo(tcStr, u"I05a"_s, u"NVE"_s, 6, 6, 0, nve->NVE, desc);
        if (!CodigoNVEEhValido(nve->NVE))
            FGerador->wAlerta(u"I05a"_s, u"NVE"_s, desc, kConteudoInvalido);
    }
    AlertarMaximo(u"I05a"_s, u"NVE"_s, kNumeroDoItem, lista.Count(), kMaxNVE);
}

// Walks DI entries by index because GerarGrupoAdi needs the DI's position to reach its adi list.
void TNFeW::GerarGrupoDI(int Index)
{
    const TDICollection& lista = FNFe->Det.GetItem(Index)->Prod.DI;
    const double versao = FNFe->infNFe.Versao();
    for (int i = 0; i < lista.Count(); ++i) {
        const TDICollectionItem& di = *lista.GetItem(i);
        FGerador->wGrupo(u"DI"_s, u"I18"_s);
        FGerador->wCampo(tcStr, u"I19"_s, u"nDI"_s, 1, 12, 1, di.nDi,
                        u"Numero do Documento de Importação DI/DSI/DA"_s);
        FGerador->wCampo(tcDat, u"I20"_s, u"dDI"_s, 10, 10, 1, di.dDi, u"Data de registro da DI/DSI/DA"_s);
        FGerador->wCampo(tcStr, u"I21"_s, u"xLocDesemb"_s, 1, 60, 1, di.xLocDesemb, u"Local de Desembaraço"_s);
        const QString descUF = u"Sigla da UF onde ocorreu o Desembaraço Aduaneiro"_s;
        FGerador->wCampo(tcStr, u"I22"_s, u"UFDesemb"_s, 2, 2, 1, di.UFDesemb, descUF);
        // UFDesemb is checked on every DI, so an empty state code raises an alert here.
        if (!SiglaUFEhValida(di.UFDesemb))
            FGerador->wAlerta(u"I22"_s, u"UFDesemb"_s, descUF, kConteudoInvalido);
        FGerador->wCampo(tcDat, u"I23"_s, u"dDesemb"_s, 10, 10, 1, di.dDesemb, u"Data do Desembaraço Aduaneiro"_s);
        if (versao >= 3.00) {
            FGerador->wCampo(tcStr, u"I23a"_s, u"tpViaTransp"_s, 1, 2, 1, TipoViaTranspParaTexto(di.tpViaTransp),
                            u"Via de Transporte Internacional"_s);
            // vAFRMM passes 1 in the argument after its size limits only for maritime transport
            // and 0 for every other route.
            FGerador->wCampo(tcDe2, u"I23b"_s, u"vAFRMM"_s, 0, 15, di.tpViaTransp == tvMaritima ? 1 : 0, di.vAFRMM,
                            u"Valor da AFRMM"_s);
            FGerador->wCampo(tcStr, u"I23c"_s, u"tpIntermedio"_s, 1, 1, 1, TipoIntermedioParaTexto(di.tpIntermedio),
                            u"Forma de Importação"_s);
            FGerador->wCampo(tcStr, u"I23d"_s, u"CNPJ"_s, 14, 14, 0, di.CNPJ, u"CNPJ(MF)"_s);
            FGerador->wCampo(tcStr, u"I23e"_s, u"UFTerceiro"_s, 2, 2, 0, di.UFTerceiro, u"Sigla da UF"_s);
            // UFTerceiro is optional: it is checked only when not empty.
            if (!di.UFTerceiro.isEmpty() && !SiglaUFEhValida(di.UFTerceiro))
                FGerador->wAlerta(u"I23e"_s, u"UFTerceiro"_s, u"Sigla da UF"_s, kConteudoInvalido);
        }
        FGerador->wCampo(tcStr, u"I24"_s, u"cExportador"_s, 1, 60, 1, di.cExportador, u"Código do exportador"_s);
        // The adi entries are nested inside this DI, so they must be written before the DI group
        // is closed.
        GerarGrupoAdi(Index, i);
        FGerador->wGrupo(u"/DI"_s);
    }
    AlertarMaximo(u"I18"_s, u"DI"_s, kNumeroDoItem, lista.Count(), kMaxDI);
}

// Writes the additions of one DI; Index picks the item and IndexDI the DI within it.
void TNFeW::GerarGrupoAdi(int Index, int IndexDI)
{
    const TAdiCollection& lista = FNFe->Det.GetItem(Index)->Prod.DI.GetItem(IndexDI)->adi;
    for (const TAdiCollectionItem* adi : lista) {
        FGerador->wGrupo(u"adi"_s, u"I25"_s);
        FGerador->wCampo(tcInt, u"I26"_s, u"nAdicao"_s, 1, 3, 1, adi->nAdicao, u"Numero da Adição"_s);
        // The model field nSeqAdi is written under the tag nSeqAdic.
        FGerador->wCampo(tcInt, u"I27"_s, u"nSeqAdic"_s, 1, 3, 1, adi->nSeqAdi,
                         u"Numero seqüencial do item dentro da adição"_s);
        FGerador->wCampo(tcStr, u"I28"_s, u"cFabricante"_s, 1, 60, 1, adi->cFabricante, u"Fabricante"_s);
        FGerador->wCampo(tcDe2, u"I29"_s, u"vDescDI"_s, 0, 15, 0, adi->vDescDI,
                         u"Valor do desconto do item da DI – adição"_s);
        FGerador->wCampo(tcStr, u"I29a"_s, u"nDraw"_s, 9, 11, 0, adi->nDraw, u"Número do Drawback"_s);
        // The drawback number is validated only when it is not blank.
        if (!adi->nDraw.trimmed().isEmpty() && !NumeroDrawbackEhValido(adi->nDraw))
            FGerador->wAlerta(u"I29a"_s, u"nDraw"_s, u"Número do Drawback"_s, kConteudoInvalido);
        FGerador->wGrupo(u"/adi"_s);
    }
    AlertarMaximo(u"I25"_s, u"adi"_s, kNumeroDoItem, lista.Count(), kMaxAdi);
}

void TNFeW::GerarGrupoDetExport(int Index)
{
    const TdetExportCollection& lista = FNFe->Det.GetItem(Index)->Prod.detExport;
    for (const TdetExportCollectionItem* exp : lista) {
        FGerador->wGrupo(u"detExport"_s, u"I50"_s);
        FGerador->wCampo(tcStr, u"I51"_s, u"nDraw"_s, 9, 11, 0, exp->nDraw, u"Número do Drawback"_s);
        if (!exp->nDraw.trimmed().isEmpty() && !NumeroDrawbackEhValido(exp->nDraw))
            FGerador->wAlerta(u"I51"_s, u"nDraw"_s, u"Número do Drawback"_s, kConteudoInvalido);
        // exportInd is opened when either nRE or chNFe is filled in; once open, both fields are
        // written and both checked, so a filled nRE with an empty key still gets a key alert.
        if (!exp->nRE.isEmpty() || !exp->chNFe.isEmpty()) {
            FGerador->wGrupo(u"exportInd"_s, u"I52"_s);
            const QString descRE = u"Número do Registro de Exportação"_s;
            FGerador->wCampo(tcStr, u"I53"_s, u"nRE"_s, 0, 12, 1, exp->nRE, descRE);
            if (!NumeroREEhValido(exp->nRE))
                FGerador->wAlerta(u"I53"_s, u"nRE"_s, descRE, kConteudoInvalido);
            const QString descChave = u"Chave de acesso das NF-e referenciadas"_s;
            // The key is written as digits only, while ConferirChaveAcesso receives the text as
            // stored.
            FGerador->wCampo(tcEsp, u"I54"_s, u"chNFe"_s, 44, 44, 1, ApenasDigitos(exp->chNFe), descChave);
            if (!ConferirChaveAcesso(exp->chNFe))
                FGerador->wAlerta(u"I54"_s, u"chNFe"_s, descChave, kConteudoInvalido);
            FGerador->wCampo(tcDe4, u"I55"_s, u"qExport"_s, 0, 15, 1, exp->qExport, u"Qtde Exportada"_s);
            FGerador->wGrupo(u"/exportInd"_s);
        }
        FGerador->wGrupo(u"/detExport"_s);
    }
    AlertarMaximo(u"I50"_s, u"detExport"_s, kNumeroDoItem, lista.Count(), kMaxDetExport);
}

// Only reached from 4.00; writes one rastro group per batch and alerts when there are more than
// 500.
void TNFeW::GerarGrupoRastro(int Index)
{
    const TRastroCollection& lista = FNFe->Det.GetItem(Index)->Prod.rastro;
    for (const TRastroCollectionItem* r : lista) {
        FGerador->wGrupo(u"rastro"_s, u"I80"_s);
        FGerador->wCampo(tcStr, u"I81"_s, u"nLote"_s, 1, 20, 1, r->nLote, u"Número do Lote do medicamento"_s);
        // Batch quantity uses three decimals.
        FGerador->wCampo(tcDe3, u"I82"_s, u"qLote"_s, 0, 11, 1, r->qLote,
                        u"Quantidade de produto no Lote do medicamento"_s);
        FGerador->wCampo(tcDat, u"I83"_s, u"dFab"_s, 10, 10, 1, r->dFab, u"Data de fabricação"_s);
        FGerador->wCampo(tcDat, u"I84"_s, u"dVal"_s, 10, 10, 1, r->dVal, u"Data de validade"_s);
        FGerador->wCampo(tcStr, u"I85"_s, u"cAgreg"_s, 1, 20, 0, r->cAgreg, u"Código de Agregação"_s);
        FGerador->wGrupo(u"/rastro"_s);
    }
    AlertarMaximo(u"I80"_s, u"rastro"_s, kNumeroDoItem, lista.Count(), kMaxRastro);
}

void TNFeW::GerarGrupoVeicProd(int Index)
{
    const TveicProd& v = FNFe->Det.GetItem(Index)->Prod.veicProd;
    // A blank chassi means the item is no vehicle, and nothing of veicProd is written.
    if (v.chassi.trimmed().isEmpty())
        return;
    const bool desde2 = FNFe->infNFe.Versao() >= 2.00;
    FGerador->wGrupo(u"veicProd"_s, u"J01"_s);
    FGerador->wCampo(tcStr, u"J02"_s, u"tpOp"_s, 1, 1, 1, TipoOperacaoParaTexto(v.tpOP), u"Tipo da operação"_s);
    FGerador->wCampo(tcStr, u"J03"_s, u"chassi"_s, 17, 17, 1, v.chassi, u"Número do chassi"_s);
    FGerador->wCampo(tcStr, u"J04"_s, u"cCor"_s, 1, 4, 1, v.cCor, u"Cor do Veículo"_s);
    FGerador->wCampo(tcStr, u"J05"_s, u"xCor"_s, 1, 40, 1, v.xCor, u"Descrição da Cor"_s);
    FGerador->wCampo(tcStr, u"J06"_s, u"pot"_s, 1, 4, 1, v.pot, u"Potência Motor"_s);
    // Before 2.00 the cylinder field is named CM3 with a fixed length of 4; from 2.00 it is cilin
    // with 1 to 4 characters, from the same model field.
    if (desde2)
        FGerador->wCampo(tcStr, u"J07"_s, u"cilin"_s, 1, 4, 1, v.Cilin, u"Cilindradas"_s);
    else
        FGerador->wCampo(tcStr, u"J07"_s, u"CM3"_s, 4, 4, 1, v.Cilin, u"Cilindradas"_s);
    FGerador->wCampo(tcStr, u"J08"_s, u"pesoL"_s, 0, 9, 1, v.pesoL, u"Peso Líquido (em kg)"_s);
    FGerador->wCampo(tcStr, u"J09"_s, u"pesoB"_s, 0, 9, 1, v.pesoB, u"Peso Bruto (em kg)"_s);
    FGerador->wCampo(tcStr, u"J10"_s, u"nSerie"_s, 0, 9, 1, v.nSerie, u"Número de série"_s);
    FGerador->wCampo(tcStr, u"J11"_s, u"tpComb"_s, 2, 2, 1, v.tpComb, u"Tipo de combustível"_s);
    FGerador->wCampo(tcStr, u"J12"_s, u"nMotor"_s, 0, 21, 1, v.nMotor, u"Número de Motor"_s);
    // Same split for traction: CMKG with a fixed 9 characters before 2.00, CMT with 1 to 9 from
    // 2.00.
    if (desde2)
        FGerador->wCampo(tcStr, u"J13"_s, u"CMT"_s, 1, 9, 1, v.CMT, u"Capacidade Máxima de Tração"_s);
    else
        FGerador->wCampo(tcStr, u"J13"_s, u"CMKG"_s, 9, 9, 1, v.CMT, u"Capacidade Máxima de Tração"_s);
    FGerador->wCampo(tcStr, u"J14"_s, u"dist"_s, 0, 4, 1, v.dist, u"Distância entre os eixos"_s);
    FGerador->wCampo(tcInt, u"J16"_s, u"anoMod"_s, 0, 4, 1, v.anoMod, u"Ano do Modelo de Fabricação"_s);
    FGerador->wCampo(tcInt, u"J17"_s, u"anoFab"_s, 0, 4, 1, v.anoFab, u"Ano de Fabricação"_s);
    FGerador->wCampo(tcStr, u"J18"_s, u"tpPint"_s, 0, 1, 1, v.tpPint, u"Tipo de Pintura"_s);
    FGerador->wCampo(tcInt, u"J19"_s, u"tpVeic"_s, 0, 2, 1, v.tpVeic, u"Tipo de Veículo"_s);
    FGerador->wCampo(tcInt, u"J20"_s, u"espVeic"_s, 0, 1, 1, v.espVeic, u"Espécie de veículo"_s);
    FGerador->wCampo(tcStr, u"J21"_s, u"VIN"_s, 0, 1, 1, v.VIN, u"Condição do VIN"_s);
    FGerador->wCampo(tcStr, u"J22"_s, u"condVeic"_s, 0, 1, 1, CondicaoVeiculoParaTexto(v.condVeic),
                    u"Condições do Veículo"_s);
    FGerador->wCampo(tcStr, u"J23"_s, u"cMod"_s, 0, 6, 1, v.cMod, u"Modelo do Veículo"_s);
    // Color code, seating capacity and restriction exist only from 2.00.
    if (desde2) {
        FGerador->wCampo(tcStr, u"J24"_s, u"cCorDENATRAN"_s, 0, 2, 1, v.cCorDENATRAN, u"Código da Cor DENATRAN"_s);
        FGerador->wCampo(tcInt, u"J25"_s, u"lota"_s, 1, 3, 1, v.lota, u"Indicador de lotação"_s);
        FGerador->wCampo(tcInt, u"J26"_s, u"tpRest"_s, 1, 1, 1, v.tpRest, u"Restrição"_s);
    }
    FGerador->wGrupo(u"/veicProd"_s);
}

void TNFeW::GerarGrupoMed(int Index)
{
    const TmedCollection& lista = FNFe->Det.GetItem(Index)->Prod.med;
    const bool desde4 = FNFe->infNFe.Versao() >= 4.00;
    for (const TmedCollectionItem* med : lista) {
        FGerador->wGrupo(u"med"_s, u"K01"_s);
        // From 4.00 med holds the ANVISA code and exemption reason; before, it holds the lot
        // number, quantity and dates.
        if (desde4) {
            const QString descAnvisa = u"Código de Produto da ANVISA"_s;
            FGerador->wCampo(tcStr, u"K01a"_s, u"cProdANVISA"_s, 6, 13, 1, med->cProdANVISA, descAnvisa);
            // Uses CodigoAnvisaAceito, so a 6-character code other than ISENTO gets the "Valor
            // inválido." alert.
            if (!CodigoAnvisaAceito(med->cProdANVISA))
                FGerador->wAlerta(u"K01a"_s, u"cProdANVISA"_s, descAnvisa, u"Valor inválido."_s);
            FGerador->wCampo(tcStr, u"K01b"_s, u"xMotivoIsencao"_s, 1, 255, 0, med->xMotivoIsencao,
                            u"Motivo da isenção da ANVISA"_s);
        } else {
            FGerador->wCampo(tcStr, u"K02"_s, u"nLote"_s, 1, 20, 1, med->nLote, u"Número do Lote do medicamento"_s);
            FGerador->wCampo(tcDe3, u"K03"_s, u"qLote"_s, 0, 11, 1, med->qLote,
                            u"Quantidade de produto no Lote do medicamento"_s);
            FGerador->wCampo(tcDat, u"K04"_s, u"dFab"_s, 10, 10, 1, med->dFab, u"Data de fabricação"_s);
            FGerador->wCampo(tcDat, u"K05"_s, u"dVal"_s, 10, 10, 1, med->dVal, u"Data de validade"_s);
        }
        FGerador->wCampo(tcDe2, u"K06"_s, u"vPMC"_s, 0, 15, 1, med->vPMC, u"Preço Máximo ao Consumidor"_s);
        FGerador->wGrupo(u"/med"_s);
    }
    // The limit follows the version: two med entries in a 4.00 item give an alert with "Máximo 1",
    // while up to 500 pass before 4.00.
    AlertarMaximo(u"K01"_s, u"med"_s, kNumeroDoItem, lista.Count(), desde4 ? kMaxMedDesde4 : kMaxMedAntes4);
}

// Writes one arma group per firearm with type, serial numbers and description, alerting above 500
// entries.
void TNFeW::GerarGrupoArma(int Index)
{
    const TarmaCollection& lista = FNFe->Det.GetItem(Index)->Prod.arma;
    for (const TarmaCollectionItem* arma : lista) {
        FGerador->wGrupo(u"arma"_s, u"L01"_s);
        FGerador->wCampo(tcStr, u"L02"_s, u"tpArma"_s, 1, 1, 1, TipoArmaParaTexto(arma->tpArma),
                        u"Indicador do tipo de arma de fogo"_s);
        FGerador->wCampo(tcStr, u"L03"_s, u"nSerie"_s, 1, 15, 1, arma->nSerie, u"Número de série"_s);
        FGerador->wCampo(tcStr, u"L04"_s, u"nCano"_s, 1, 15, 1, arma->nCano, u"Numero de série do cano"_s);
        FGerador->wCampo(tcStr, u"L05"_s, u"descr"_s, 1, 256, 1, arma->descr, u"Descrição completa"_s);
        FGerador->wGrupo(u"/arma"_s);
    }
    AlertarMaximo(u"L01"_s, u"arma"_s, kNumeroDoItem, lista.Count(), kMaxArma);
}

void TNFeW::GerarGrupoComb(int Index)
{
    const TComb& comb = FNFe->Det.GetItem(Index)->Prod.comb;
    // Zero or a negative ANP code means the item is no fuel, so the whole comb group is skipped.
    if (comb.cProdANP <= 0)
        return;
    const double versao = FNFe->infNFe.Versao();

    FGerador->wGrupo(u"comb"_s, u"L01"_s);
    FGerador->wCampo(tcInt, u"L102"_s, u"cProdANP"_s, 9, 9, 1, comb.cProdANP, u"Código do produto ANP"_s);
    // Before 4.00 the natural gas percentage is written; from 4.00 the ANP description takes its
    // place.
    if (versao < 4.00)
        FGerador->wCampo(tcDe4, u"L102a"_s, u"pMixGN"_s, 0, 6, 0, comb.pMixGN, u"Percentual de Gás Natural"_s);
    else
        FGerador->wCampo(tcStr, u"LA03"_s, u"descANP"_s, 2, 95, 1, comb.descANP,
                        u"Descrição do produto conforme ANP"_s);

    // The GLP shares and vPart are written only from 4.00 and only for the GLP ANP code; any other
    // fuel skips all four.
    if (versao >= 4.00 && comb.cProdANP == kCodigoANPGLP) {
        // A share of exactly 100% goes with two decimals, every other with four.
        auto parcela = [this](const QString& id, const QString& tag, const Currency& valor, const QString& desc) {
            // For example 100 goes out as a two-decimal value with 0 in the argument after the
            // limits, while 12.5 goes out with four decimals and 1 there.
            if (valor == Currency(100))
                FGerador->wCampo(tcDe2, id, tag, 1, 7, 0, valor, desc);
            else
                FGerador->wCampo(tcDe4, id, tag, 1, 7, 1, valor, desc);
        };
        parcela(u"LA03a"_s, u"pGLP"_s, comb.pGLP, u"Percentual do GLP derivado do petróleo no produto GLP"_s);
        parcela(u"LA03b"_s, u"pGNn"_s, comb.pGNn,
                u"Percentual de Gás Natural Nacional – GLGNn para o produto GLP"_s);
        parcela(u"LA03c"_s, u"pGNi"_s, comb.pGNi,
                u"Percentual de Gás Natural Importado – GLGNi para o produto GLP"_s);
        FGerador->wCampo(tcDe2, u"LA03d"_s, u"vPart"_s, 1, 15, 1, comb.vPart, u"Valor de partida"_s);
    }

    // CODIF is written only when not blank, and qTemp only when not zero.
    if (!comb.CODIF.trimmed().isEmpty())
        FGerador->wCampo(tcEsp, u"L103"_s, u"CODIF"_s, 0, 21, 1, comb.CODIF,
                        u"Código de autorização / registro do CODIF"_s);
    if (!comb.qTemp.IsZero())
        FGerador->wCampo(tcDe4, u"L104"_s, u"qTemp"_s, 1, 16, 1, comb.qTemp,
                        u"Quantidade de combustível faturada à temperatura ambiente."_s);

    // The old-layout form applies only below 2.00 and only when at least one of the eight ICMS
    // amounts is above zero; a pre-2.00 fuel with all of them zero takes the other branch.
    const bool forma110 =
        versao < 2.00 &&
        (Positivo(comb.ICMS.vBCICMS) || Positivo(comb.ICMS.vICMS) || Positivo(comb.ICMS.vBCICMSST) ||
         Positivo(comb.ICMS.vICMSST) || Positivo(comb.ICMSInter.vBCICMSSTDest) ||
         Positivo(comb.ICMSInter.vICMSSTDest) || Positivo(comb.ICMSCons.vBCICMSSTCons) ||
         Positivo(comb.ICMSCons.vICMSSTCons));
    // In the old form UFCons is written inside ICMSCons, not directly under comb.
    if (forma110) {
        GerarGrupoCIDE(Index);
        GerarGrupoICMSComb(Index);
        GerarGrupoICMSInter(Index);
        GerarGrupoICMSCons(Index);
    } else {
        const QString descUF = u"Sigla da UF de consumo"_s;
        // Otherwise UFCons is written directly and always checked, so an empty state code raises
        // an alert.
        FGerador->wCampo(tcStr, u"L120"_s, u"UFCons"_s, 2, 2, 1, comb.UFcons, descUF);
        if (!SiglaUFEhValida(comb.UFcons))
            FGerador->wAlerta(u"L120"_s, u"UFcons"_s, descUF, kConteudoInvalido);
        GerarGrupoCIDE(Index);
        // The pump-meter group is written only when a nozzle number above zero is set.
        if (comb.encerrante.nBico > 0)
            GerarGrupoEncerrante(Index);
    }
    FGerador->wGrupo(u"/comb"_s);
}

// The CIDE group is skipped unless at least one of its three values is above zero; once one is,
// all three are written, zeros included.
void TNFeW::GerarGrupoCIDE(int Index)
{
    const TCIDE& cide = FNFe->Det.GetItem(Index)->Prod.comb.CIDE;
    if (!Positivo(cide.qBCProd) && !Positivo(cide.vAliqProd) && !Positivo(cide.vCIDE))
        return;
    FGerador->wGrupo(u"CIDE"_s, u"L105"_s);
    FGerador->wCampo(tcDe4, u"L106"_s, u"qBCProd"_s, 1, 16, 1, cide.qBCProd, u"BC da CIDE"_s);
    FGerador->wCampo(tcDe4, u"L107"_s, u"vAliqProd"_s, 1, 15, 1, cide.vAliqProd, u"Valor da alíquota (em reais)"_s);
    FGerador->wCampo(tcDe2, u"L108"_s, u"vCIDE"_s, 1, 15, 1, cide.vCIDE, u"Valor da CIDE"_s);
    FGerador->wGrupo(u"/CIDE"_s);
}

// Only called when nBico is above zero; nBomba passes 0 in the argument after its limits, while
// the other fields pass 1.
void TNFeW::GerarGrupoEncerrante(int Index)
{
    const Tencerrante& enc = FNFe->Det.GetItem(Index)->Prod.comb.encerrante;
    FGerador->wGrupo(u"encerrante"_s, u"LA11"_s);
    FGerador->wCampo(tcInt, u"LA12"_s, u"nBico"_s, 1, 3, 1, enc.nBico, u"Número de identificação do bico"_s);
    FGerador->wCampo(tcInt, u"LA13"_s, u"nBomba"_s, 1, 3, 0, enc.nBomba, u"Número de identificação da bomba"_s);
    FGerador->wCampo(tcInt, u"LA14"_s, u"nTanque"_s, 1, 3, 1, enc.nTanque, u"Número de identificação do tanque"_s);
    FGerador->wCampo(tcDe3, u"LA15"_s, u"vEncIni"_s, 1, 15, 1, enc.vEncIni,
                    u"Valor do Encerrante no início do abastecimento"_s);
    FGerador->wCampo(tcDe3, u"LA16"_s, u"vEncFin"_s, 1, 15, 1, enc.vEncFin,
                    u"Valor do Encerrante no final do abastecimento"_s);
    FGerador->wGrupo(u"/encerrante"_s);
}

// Has no check of its own, so in the old form it is written in full even when its four values are
// zero, for example when only the ICMSInter amounts are set.
void TNFeW::GerarGrupoICMSComb(int Index)
{
    const TICMSComb& icms = FNFe->Det.GetItem(Index)->Prod.comb.ICMS;
    FGerador->wGrupo(u"ICMSComb"_s, u"L109"_s);
    FGerador->wCampo(tcDe2, u"L110"_s, u"vBCICMS"_s, 1, 15, 1, icms.vBCICMS, u"BC do ICMS"_s);
    FGerador->wCampo(tcDe2, u"L111"_s, u"vICMS"_s, 1, 15, 1, icms.vICMS, u"Valor do ICMS"_s);
    FGerador->wCampo(tcDe2, u"L112"_s, u"vBCICMSST"_s, 1, 15, 1, icms.vBCICMSST, u"BC do ICMS ST retido"_s);
    FGerador->wCampo(tcDe2, u"L113"_s, u"vICMSST"_s, 1, 15, 1, icms.vICMSST,
                    u"Valor do ICMS Substituição Tributaria"_s);
    FGerador->wGrupo(u"/ICMSComb"_s);
}

void TNFeW::GerarGrupoICMSInter(int Index)
{
    const TICMSInter& inter = FNFe->Det.GetItem(Index)->Prod.comb.ICMSInter;
    // Skipped when neither destination amount is above zero.
    if (!Positivo(inter.vBCICMSSTDest) && !Positivo(inter.vICMSSTDest))
        return;
    FGerador->wGrupo(u"ICMSInter"_s, u"L114"_s);
    FGerador->wCampo(tcDe2, u"L115"_s, u"vBCICMSSTDest"_s, 1, 15, 1, inter.vBCICMSSTDest,
                    u"BC do ICMS ST da UF de destino"_s);
    FGerador->wCampo(tcDe2, u"L116"_s, u"vICMSSTDest"_s, 1, 15, 1, inter.vICMSSTDest,
                    u"Valor do ICMS Substituição Tributaria da UF de Destino"_s);
    FGerador->wGrupo(u"/ICMSInter"_s);
}

void TNFeW::GerarGrupoICMSCons(int Index)
{
    const TICMSCons& cons = FNFe->Det.GetItem(Index)->Prod.comb.ICMSCons;
    // Written when either amount is above zero or a state code is given; the code is then always
    // checked, so positive amounts with a blank state raise an alert.
    if (!Positivo(cons.vBCICMSSTCons) && !Positivo(cons.vICMSSTCons) && cons.UFcons.trimmed().isEmpty())
        return;
    FGerador->wGrupo(u"ICMSCons"_s, u"L117"_s);
    FGerador->wCampo(tcDe2, u"L118"_s, u"vBCICMSSTCons"_s, 1, 15, 1, cons.vBCICMSSTCons,
                    u"Valor do ICMS ST da UF de consumo"_s);
    FGerador->wCampo(tcDe2, u"L119"_s, u"vICMSSTCons"_s, 1, 15, 1, cons.vICMSSTCons,
                    u"Valor do ICMS Substituição Tributaria da UF de Consumo"_s);
    const QString descUF = u"Sigla da UF de consumo"_s;
    FGerador->wCampo(tcStr, u"L120"_s, u"UFCons"_s, 2, 2, 1, cons.UFcons, descUF);
    if (!SiglaUFEhValida(cons.UFcons))
        FGerador->wAlerta(u"L120"_s, u"UFcons"_s, descUF, kConteudoInvalido);
    FGerador->wGrupo(u"/ICMSCons"_s);
}
