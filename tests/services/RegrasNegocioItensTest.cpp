// The item, interstate, totals and payment rules, and the entry points of the invoice and the
// invoice list: the failure text's layout and its renewal on every run.

#include "RegrasNegocioTest.h"

using namespace regrasteste;

namespace {

// A valid GTIN-13 used throughout. Its check digit holds: the weighted sum of the first twelve
// digits is 47, and 10 − 7 gives the final 3.
const QString kGTIN = QStringLiteral("7891000100103");
// The same digits as kGTIN with only the check digit changed. The item cases expect this to raise
// both the check-digit line (611/612) and the prefix line (882/884).
const QString kGTINDigitoErrado = QStringLiteral("7891000100104");
// Its check digit is correct: the weighted sum is 111, giving 9. So the "882 GTIN prefix" case
// gets only the prefix line and no 611.
const QString kGTINPrefixoInvalido = QStringLiteral("1501234567899");
// The ANP product code that GLP() gives an item. The 854, 855 and 856 cases depend on the item
// carrying it, and 461 fires when LPG shares appear on an item without it.
constexpr int kGLP = 210203001;

// Index 0 is the item reported as "[nItem: 1]". Tests use index 1 or 2 only after AdicionarItem
// has added those items.
TDetCollectionItem& Item(TNFe& n, int i = 0)
{
    return *n.Det[i];
}

// An LPG item that passes its own rules.
void GLP(TNFe& n)
{
    // Sets every LPG field its rules look at, so no LPG rule fires: pGLP 100 alone sums to 100
    // (855), vPart is non-zero (856) and uTrib is kg (854). Each case then spoils exactly one of
    // these.
    TProd& p = Item(n).Prod;
    p.comb.cProdANP = kGLP;
    p.comb.pGLP = 100;
    p.comb.vPart = 1;
    p.uTrib = QStringLiteral("kg");
}

// Appends a traceability batch to the product. dFab and dVal are TDateTime day counts, so kInicio
// + 30 means thirty days after kInicio.
TRastroCollectionItem* Lote(TProd& p, double dFab, double dVal)
{
    TRastroCollectionItem* r = p.rastro.New();
    r->nLote = QStringLiteral("L1");
    r->dFab = TDateTime(dFab);
    r->dVal = TDateTime(dVal);
    return r;
}

// The messages end in "[nItem: ", and this appends the number and the bracket. For example,
// ItemLinha("777-… [nItem: ", 2) gives "777-… [nItem: 2]".
QString ItemLinha(const char* mensagem, int nItem = 1)
{
    return QString::fromUtf8(mensagem) + QString::number(nItem) + u']';
}

}  // namespace

TEST_F(RegrasNegocio, ItensDeTodosOsModelos)
{
    // Each case gives a name, a change to the invoice that PreencherNFe fills, and the failure
    // lines expected. Where present, a fourth element is a nearby change that keeps the rule.
    Conferir(PreencherNFe, {
        {"777 short NCM", [](TNFe& n) { Item(n).Prod.NCM = QStringLiteral("8471301 "); },
         {ItemLinha("777-Rejeição: Obrigatória a informação do NCM completo [nItem: ")},
         [](TNFe& n) { Item(n).Prod.NCM = QStringLiteral(" 84713012"); }},
        {"856 LPG without starting value", [](TNFe& n) {
             // Starts from a complete LPG item so that the missing starting value is the only LPG
             // fault.
             GLP(n);
             Item(n).Prod.comb.vPart = 0;
         },
         {ItemLinha("856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: ")}, GLP},
        {"528 ICMS off by more than a cent",
         [](TNFe& n) { Item(n).Imposto.ICMS.vICMS = n.Total.ICMSTot.vICMS = Currency(18.0101); },
         {ItemLinha("528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: ")},
         [](TNFe& n) { Item(n).Imposto.ICMS.vICMS = n.Total.ICMSTot.vICMS = Currency(17.99); }},
        {"625 SUFRAMA relief without registration", [](TNFe& n) { Item(n).Imposto.ICMS.motDesICMS = mdiSuframa; },
         {ItemLinha("625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: ")},
         [](TNFe& n) {
             // The SUFRAMA relief stays; giving the recipient a registration is what lets the case
             // pass.
             Item(n).Imposto.ICMS.motDesICMS = mdiSuframa;
             n.Dest.ISUF = QStringLiteral("123");
         }},
        {"530 ISSQN without municipal registration", [](TNFe& n) { Item(n).Imposto.ISSQN.vAliq = 2; },
         {ItemLinha("530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: ")},
         [](TNFe& n) {
             // The same ISSQN rate as the failing case, now with the emitter's municipal
             // registration, so 530 no longer fires.
             Item(n).Imposto.ISSQN.vAliq = 2;
             n.Emit.IM = QStringLiteral("123");
         }},
        {"287 ISSQN municipality digit",
         [](TNFe& n) {
             Item(n).Imposto.ISSQN.cMunFG = 3550309;
             // The registration is set so that 530 stays quiet and the municipality's check digit
             // (287) is the only failure.
             n.Emit.IM = QStringLiteral("123");
         },
         {ItemLinha("287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: ")}},
        {"611 882 GTIN check digit",
         [](TNFe& n) {
             // Only cEAN is spoiled while cEANTrib stays valid, so only the cEAN lines appear and
             // not the 612/884 pair.
             Item(n).Prod.cEAN = kGTINDigitoErrado;
             Item(n).Prod.cEANTrib = kGTIN;
         },
         {ItemLinha("611-Rejeição: GTIN (cEAN) inválido [nItem: "),
          ItemLinha("882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: ")},
         [](TNFe& n) { Item(n).Prod.cEAN = Item(n).Prod.cEANTrib = kGTIN; }},
        {"882 GTIN prefix",
         [](TNFe& n) {
             // cEANTrib stays valid so the prefix rule for cEAN is the only one that fires.
             Item(n).Prod.cEAN = kGTINPrefixoInvalido;
             Item(n).Prod.cEANTrib = kGTIN;
         },
         {ItemLinha("882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: ")}},
        {"885 GTIN without taxable GTIN", [](TNFe& n) { Item(n).Prod.cEAN = kGTIN; },
         {ItemLinha("885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: ")}},
        {"612 884 taxable GTIN check digit",
         [](TNFe& n) {
             // The mirror of the 611/882 case: now only the taxable-unit GTIN has the wrong check
             // digit.
             Item(n).Prod.cEAN = kGTIN;
             Item(n).Prod.cEANTrib = kGTINDigitoErrado;
         },
         {ItemLinha("612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: "),
          ItemLinha("884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: ")}},
        {"886 taxable GTIN without GTIN", [](TNFe& n) { Item(n).Prod.cEANTrib = kGTIN; },
         {ItemLinha("886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: ")}},
        {"889 no GTIN at all", [](TNFe& n) { Item(n).Prod.cEAN = QStringLiteral(" "); },
         {ItemLinha("889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: ")}},
        {"879 non-relevant scale without maker", [](TNFe& n) { Item(n).Prod.indEscala = ieNaoRelevante; },
         {ItemLinha("879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do "
                    "Fabricante [nItem: ")},
         [](TNFe& n) {
             Item(n).Prod.indEscala = ieNaoRelevante;
             // Any CNPJ that passes the 489 check will do here; the recipient's one is reused.
             Item(n).Prod.CNPJFab = kCNPJDestinatario;
         }},
        {"489 maker CNPJ", [](TNFe& n) { Item(n).Prod.CNPJFab = QStringLiteral("00000000000000"); },
         {ItemLinha("489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: ")}},
        {"854 LPG not in kilograms", [](TNFe& n) {
             GLP(n);
             // A complete LPG item whose only fault is the unit, so 854 is the single line.
             Item(n).Prod.uTrib = QStringLiteral("UN");
         },
         {ItemLinha("854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: ")}},
        {"877 made after emission", [](TNFe& n) { Lote(Item(n).Prod, kInicio + kSegundo, kInicio + 30); },
         {ItemLinha("877-Rejeição: Data de fabricação maior que a data de processamento [nItem: ")},
         [](TNFe& n) { Lote(Item(n).Prod, kInicio, kInicio); }},
        {"870 expires before made", [](TNFe& n) { Lote(Item(n).Prod, kInicio - 10, kInicio - 11); },
         {ItemLinha("870-Rejeição: Data de validade incompatível com data de fabricação [nItem: ")}},
        {"873 medicine without batch, one line per entry",
         [](TNFe& n) {
             // Two medicine entries, neither with a batch, give two 873 lines, both for item 1.
             Item(n).Prod.med.New()->cProdANVISA = QStringLiteral("1234567890123");
             Item(n).Prod.med.New()->cProdANVISA = QStringLiteral("1234567890124");
         },
         {ItemLinha("873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: "),
          ItemLinha("873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: ")},
         [](TNFe& n) {
             Item(n).Prod.med.New()->cProdANVISA = QStringLiteral("1234567890123");
             // A batch made ten days before and expiring three hundred days after satisfies 873.
             // It also avoids 877 (made after emission) and 870 (expiring before it was made).
             Lote(Item(n).Prod, kInicio - 10, kInicio + 300);
         }},
        {"461 LPG shares of another product", [](TNFe& n) { Item(n).Prod.comb.pGNi = Currency(0.0001); },
         {ItemLinha("461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto "
                    "diferente de GLP [nItem: ")}},
        {"855 LPG shares not adding up",
         [](TNFe& n) {
             GLP(n);
             // The shares sum to 60.0001 + 40 = 100.0001. One ten-thousandth over 100 is enough
             // for 855; the passing variant sums 60 + 30 + 10 to exactly 100.
             Item(n).Prod.comb.pGLP = Currency(60.0001);
             Item(n).Prod.comb.pGNn = 40;
         },
         {ItemLinha("855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 "
                    "[nItem: ")},
         [](TNFe& n) {
             GLP(n);
             Item(n).Prod.comb.pGLP = 60;
             Item(n).Prod.comb.pGNn = 30;
             Item(n).Prod.comb.pGNi = 10;
         }},
    });
}

TEST_F(RegrasNegocio, ItensDaNFCe)
{
    // The expected 725 line for item 1, shared by every CFOP case below.
    const QString k725 = ItemLinha("725-Rejeição: NFC-e com CFOP inválido [nItem: ");
    // Returns a change that sets item 1's CFOP, so each case can name its CFOP inline.
    const auto cfop = [](const char* c) { return [c](TNFe& n) { Item(n).Prod.CFOP = QString::fromLatin1(c); }; };
    // NFC-e cases run on the invoice that PreencherNFCe fills, so NF-e-only rules are not in play.
    Conferir(PreencherNFCe, {
        // The CFOP is compared with whole entries of the list: a piece of one is no CFOP of it.
        {"725 part of an entry", cfop("510"), {k725}, cfop("5405")},
        {"725 two digits", cfop("01"), {k725}, cfop("5.933")},
        {"725 interstate CFOP", cfop("6102"), {k725}, cfop("5101")},
        {"725 empty", cfop(""), {k725}, cfop("5667")},
        {"725 743 import CFOP", cfop("3102"),
         {k725, ItemLinha("743-Rejeição: NFC-e com grupo do II [nItem: ")}},
        {"774 and no total", [](TNFe& n) { Item(n).Prod.IndTot = itNaoSomaTotalNFe; },
         {ItemLinha("774-Rejeição: NFC-e com indicador de item não participante do total [nItem: "),
          QStringLiteral("531-Rejeição: Total da BC ICMS difere do somatório dos itens"),
          QStringLiteral("532-Rejeição: Total do ICMS difere do somatório dos itens"),
          QStringLiteral("564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"),
          QStringLiteral("602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"),
          QStringLiteral("603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"),
          QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF."),
          QStringLiteral("685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens")}},
        {"736 vehicle", [](TNFe& n) { Item(n).Prod.veicProd.chassi = QStringLiteral("9BWZZZ377VT004251"); },
         {ItemLinha("736-Rejeição: NFC-e com grupo de Veículos novos [nItem: ")}},
        {"737 medicine", [](TNFe& n) { Item(n).Prod.med.New(); },
         {ItemLinha("737-Rejeição: NFC-e com grupo de Medicamentos [nItem: ")}},
        {"738 weapon", [](TNFe& n) { Item(n).Prod.arma.New(); },
         {ItemLinha("738-Rejeição: NFC-e com grupo de Armamentos [nItem: ")}},
        {"348 RECOPI", [](TNFe& n) { Item(n).Prod.nRECOPI = QStringLiteral("1"); },
         {ItemLinha("348-Rejeição: NFC-e com grupo RECOPI [nItem: ")}},
        {"766 CST 50", [](TNFe& n) { Item(n).Imposto.ICMS.CST = cst50; },
         {ItemLinha("766-Rejeição: NFC-e com CST 50-Suspensão [nItem: ")},
         [](TNFe& n) { Item(n).Imposto.ICMS.CST = cst40; }},
        {"740 CST 51", [](TNFe& n) { Item(n).Imposto.ICMS.CST = cst51; },
         {ItemLinha("740-Rejeição: NFC-e com CST 51-Diferimento [nItem: ")}},
        {"741 sharing", [](TNFe& n) { Item(n).Imposto.ICMS.CST = cstPart90; },
         {ItemLinha("741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: ")}},
        {"742 IPI", [](TNFe& n) { Item(n).Imposto.IPI.cEnq = QStringLiteral("999"); },
         {ItemLinha("742-Rejeição: NFC-e com grupo do IPI [nItem: ")}},
        {"743 II", [](TNFe& n) { Item(n).Imposto.II.vIOF = Currency(0.01); },
         {ItemLinha("743-Rejeição: NFC-e com grupo do II [nItem: ")}},
        {"746 PIS-ST", [](TNFe& n) { Item(n).Imposto.PISST.qBCProd = 1; },
         {ItemLinha("746-Rejeição: NFC-e com grupo do PIS-ST [nItem: ")}},
        {"749 COFINS-ST", [](TNFe& n) { Item(n).Imposto.COFINSST.vAliqProd = 1; },
         {ItemLinha("749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: ")}},
    });
}

TEST_F(RegrasNegocio, ToleranciaDoICMSDoItem)
{
    // Only 528 allows a difference: one cent after rounding at the ninth decimal place.
    struct Caso {
        // The item and total ICMS set in this case.
        double vICMS;
        // Whether 528 must appear for that value.
        bool falha;
    };
    // The item's ICMS is 18 on a base of 100 (the service case subtracts those same 100 and 18).
    // So 18.01 and 17.99 are one cent off and pass, while 18.0101 and 17.9899 are just past the
    // cent and fail.
    for (const Caso c : {Caso{18.01, false}, Caso{17.99, false}, Caso{18.0101, true}, Caso{17.9899, true}}) {
        // Tags any failure with the vICMS being tried, since all four values share one assertion.
        SCOPED_TRACE(c.vICMS);
        const std::string falhas = FalhasCom(PreencherNFe, [&](TNFe& n) {
            // The total gets the same value as the item so that 532 (total ICMS) stays quiet and
            // only 528 is judged.
            Item(n).Imposto.ICMS.vICMS = n.Total.ICMSTot.vICMS = Currency(c.vICMS);
        });
        EXPECT_EQ(falhas, c.falha ? Linhas({ItemLinha("528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: ")})
                                  : "");
    }
    // Only normal invoices are held to it, and only for the taxed CSTs.
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe& n) { Item(n).Imposto.ICMS.pICMS = 12; n.Ide.finNFe = fnComplementar;
                                                    // With pICMS 12, the item's ICMS of 18 no longer
                                                    // equals 100 × 12% = 12. Yet a complementary
                                                    // invoice, given a referenced invoice, expects no
                                                    // failure at all.
                                                    n.Ide.NFref.New()->refNFe = QStringLiteral("1"); }),
              "");
    // The same mismatch under CST 90 also gives no failure.
    EXPECT_EQ(FalhasCom(PreencherNFe, [](TNFe& n) { Item(n).Imposto.ICMS.pICMS = 12; Item(n).Imposto.ICMS.CST = cst90; }),
              "");
}

TEST_F(RegrasNegocio, Interestadual)
{
    // The filled invoice's recipient is in the emitter's state, so only idDest needs changing to
    // produce 772.
    const auto interestadualNoMesmoEstado = [](TNFe& n) { n.Ide.idDest = doInterestadual; };
    Conferir(PreencherNFe, {
        {"772 interstate inside the state", interestadualNoMesmoEstado,
         {QStringLiteral("772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente")},
         [](TNFe& n) {
             // to the emitter itself
             n.Ide.idDest = doInterestadual;
             // With the recipient's CNPJ copied from the emitter, the interstate operation gives
             // no failure.
             n.Dest.CNPJCPF = n.Emit.CNPJCPF;
         }},
        {"772 passes once an item's fuel is consumed in another state", interestadualNoMesmoEstado,
         {QStringLiteral("772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente")},
         [](TNFe& n) {
             n.Ide.idDest = doInterestadual;
             AdicionarItem(n);
             // A second item whose fuel is consumed in RJ is enough to keep 772 quiet, although
             // the recipient is still in the same state.
             Item(n, 1).Prod.comb.UFcons = QStringLiteral("RJ");
         }},
    });
}

TEST_F(RegrasNegocio, TotaisExatos)
{
    // One ten-thousandth apart is already a difference.
    static constexpr Currency d = Currency::FromRaw(1);
    // Takes a pointer to an ICMSTot field and returns a change that shifts that total by delta,
    // leaving the items alone. Each case therefore breaks exactly one sum.
    const auto total = [](Currency TICMSTot::*campo, Currency delta) {
        return [campo, delta](TNFe& n) { n.Total.ICMSTot.*campo += delta; };
    };
    // Reused below for every case that judges the invoice total.
    const QString k610 = QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");
    Conferir(PreencherNFe, {
        {"531", total(&TICMSTot::vBC, d), {QStringLiteral("531-Rejeição: Total da BC ICMS difere do somatório dos itens")}},
        {"532", total(&TICMSTot::vICMS, -d), {QStringLiteral("532-Rejeição: Total do ICMS difere do somatório dos itens")}},
        {"795", total(&TICMSTot::vICMSDeson, d),
         {QStringLiteral("795-Rejeição: Total do ICMS desonerado difere do somatório dos itens")}},
        {"533", total(&TICMSTot::vBCST, d), {QStringLiteral("533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens")}},
        {"534", total(&TICMSTot::vST, d),
         {QStringLiteral("534-Rejeição: Total do ICMS-ST difere do somatório dos itens")}},
        {"564", total(&TICMSTot::vProd, d),
         {QStringLiteral("564-Rejeição: Total do Produto / Serviço difere do somatório dos itens")}},
        {"535", total(&TICMSTot::vFrete, d), {QStringLiteral("535-Rejeição: Total do Frete difere do somatório dos itens")}},
        {"536", total(&TICMSTot::vSeg, d), {QStringLiteral("536-Rejeição: Total do Seguro difere do somatório dos itens")}},
        {"537", total(&TICMSTot::vDesc, d), {QStringLiteral("537-Rejeição: Total do Desconto difere do somatório dos itens")}},
        {"601", total(&TICMSTot::vII, d), {QStringLiteral("601-Rejeição: Total do II difere do somatório dos itens")}},
        {"538", total(&TICMSTot::vIPI, d), {QStringLiteral("538-Rejeição: Total do IPI difere do somatório dos itens")}},
        {"602", total(&TICMSTot::vPIS, d),
         {QStringLiteral("602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS")}},
        {"603", total(&TICMSTot::vCOFINS, d),
         {QStringLiteral("603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS")}},
        {"604", total(&TICMSTot::vOutro, d), {QStringLiteral("604-Rejeição: Total do vOutro difere do somatório dos itens")}},
        {"608", [&](TNFe& n) { n.Total.ISSQNtot.vPIS = d; },
         {QStringLiteral("608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN")}},
        {"609", [&](TNFe& n) { n.Total.ISSQNtot.vCOFINS = d; },
         {QStringLiteral("609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN")}},
        {"861", total(&TICMSTot::vFCP, d), {QStringLiteral("861-Rejeição: Total do FCP difere do somatório dos itens")}},
        {"862", total(&TICMSTot::vFCPST, d), {QStringLiteral("862-Rejeição: Total do FCP ST difere do somatório dos itens")}},
        {"859", total(&TICMSTot::vFCPSTRet, d),
         {QStringLiteral("859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do "
                         "somatório dos itens")}},
        {"863", total(&TICMSTot::vIPIDevol, d),
         {QStringLiteral("863-Rejeição: Total do IPI devolvido difere do somatório dos itens")}},
        {"610",
         [&](TNFe& n) {
             // vPag is lowered with vNF so the payments still match the total, and 610 is the only
             // line.
             n.Total.ICMSTot.vNF -= d;
             n.pag[0]->vPag -= d;
         },
         {k610}},
        {"685", total(&TICMSTot::vTotTrib, d),
         {QStringLiteral("685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens")}},
    });
    // Each item amount reaches its total and the invoice total with its sign.
    const auto itemETotal = [](auto aplicar) {
        // Hands the test the first item and the totals together, so each amount is set in both.
        // The per-field sum rules stay quiet and only the invoice total (610) is judged.
        return [aplicar](TNFe& n) { aplicar(Item(n), n.Total.ICMSTot); };
    };
    Conferir(PreencherNFe, {
        {"610 with every part added", itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Imposto.ICMS.vICMSST = t.vST = 1;
             i.Prod.vFrete = t.vFrete = 2;
             i.Prod.vSeg = t.vSeg = 3;
             i.Prod.vOutro = t.vOutro = 4;
             i.Imposto.II.vII = t.vII = 5;
             i.Imposto.IPI.vIPI = t.vIPI = 6;
             i.Imposto.ICMS.vFCPST = t.vFCPST = 7;
             i.vIPIDevol = t.vIPIDevol = 8;
             i.Prod.vDesc = t.vDesc = 9;
             i.Imposto.ICMS.vICMSDeson = t.vICMSDeson = 10;
             // 100 + (1 + … + 8) − 9 − 10 = 100 + 36 − 19 = 117. Taking off one ten-thousandth
             // (116.9999) already yields 610.
             t.vNF = Currency(100 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 - 9 - 10) - d;
         }),
         {k610},
         itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Imposto.ICMS.vICMSST = t.vST = 1;
             i.Prod.vFrete = t.vFrete = 2;
             i.Prod.vSeg = t.vSeg = 3;
             i.Prod.vOutro = t.vOutro = 4;
             i.Imposto.II.vII = t.vII = 5;
             i.Imposto.IPI.vIPI = t.vIPI = 6;
             i.Imposto.ICMS.vFCPST = t.vFCPST = 7;
             i.vIPIDevol = t.vIPIDevol = 8;
             i.Prod.vDesc = t.vDesc = 9;
             i.Imposto.ICMS.vICMSDeson = t.vICMSDeson = 10;
             // Exactly 117 passes: ST, freight, insurance, other, II, IPI, FCP-ST and returned IPI
             // add, while discount and relieved ICMS subtract.
             t.vNF = 100 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 - 9 - 10;
         })},
        {"610 accepts the relieved ICMS left in", itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Imposto.ICMS.vICMSDeson = t.vICMSDeson = 10;
             // Here the relieved 10 is not subtracted. vNF 100 passes and 100.0001 fails, so the
             // rule also takes the total with the relief left in.
             t.vNF = Currency(100) + d;
         }),
         {k610},
         itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Imposto.ICMS.vICMSDeson = t.vICMSDeson = 10;
             t.vNF = 100;
         })},
        {"610 direct billing leaves ICMS-ST, FCP-ST and returned IPI out",
         itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Prod.veicProd.tpOP = toFaturamentoDireto;
             i.Imposto.ICMS.vICMSST = t.vST = 1;
             // Counting the ICMS-ST of 1 into vNF (101) fails under direct billing, while 100
             // passes.
             t.vNF = 101;
         }),
         {k610},
         itemETotal([](TDetCollectionItem& i, TICMSTot& t) {
             i.Prod.veicProd.tpOP = toFaturamentoDireto;
             i.Imposto.ICMS.vICMSST = t.vST = 1;
             t.vNF = 100;
         })},
        {"610 not judged with an import CFOP",
         [](TNFe& n) { n.Total.ICMSTot.vNF = n.pag[0]->vPag = 50; },
         {k610},
         [](TNFe& n) {
             // vPag follows vNF so that only 610 is at stake, not the payment rules.
             n.Total.ICMSTot.vNF = n.pag[0]->vPag = 50;
             Item(n).Prod.CFOP = QStringLiteral("3102");
         }},
    });
}

TEST_F(RegrasNegocio, ItemDeServicoEItemForaDoTotal)
{
    const auto servico = [](TNFe& n) {
        // A service item of 50: its PIS and COFINS go to the ISSQN totals, its value not to vProd.
        AdicionarItem(n);
        // Turns the added item into a service: an NCM of "00", an empty ICMS group with CST 41 and
        // an ISSQN base.
        TDetCollectionItem& s = Item(n, 1);
        s.Prod.NCM = QStringLiteral("00");
        s.Imposto.ICMS = TICMS();
        s.Imposto.ICMS.CST = cst41;
        s.Imposto.ISSQN.vBC = 100;
        // Required because an ISSQN base without the emitter's municipal registration raises 530.
        n.Emit.IM = QStringLiteral("123");
        TICMSTot& t = n.Total.ICMSTot;
        // These subtractions take out of ICMSTot the base, ICMS, product value, PIS and COFINS the
        // service item would otherwise add. ICMSTot then holds one goods item's figures.
        t.vBC -= 100;
        t.vICMS -= 18;
        t.vProd -= 100;
        t.vPIS -= Currency(1.65);
        t.vCOFINS -= Currency(7.6);
        // The service's PIS 1.65 and COFINS 7.6 now appear under the ISSQN totals instead.
        n.Total.ISSQNtot.vPIS = Currency(1.65);
        n.Total.ISSQNtot.vCOFINS = Currency(7.6);
    };
    // The service invoice as built passes every rule.
    EXPECT_EQ(FalhasCom(PreencherNFe, servico), "");
    // In an adjustment invoice the service's value is a product value as well (and so counts
    // twice in the invoice total, beside its ISSQN base).
    EXPECT_EQ(FalhasCom(PreencherNFe,
                        [&](TNFe& n) {
                            servico(n);
                            // Same invoice as an adjustment, where the service's value also counts
                            // as product value, so vProd and vNF no longer match.
                            n.Ide.finNFe = fnAjuste;
                        }),
              Linhas({QStringLiteral("564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"),
                      QStringLiteral("610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.")}));
    // An item outside the total adds to no sum, so the totals of one item stand.
    EXPECT_EQ(FalhasCom(PreencherNFe,
                        [](TNFe& n) {
                            AdicionarItem(n);
                            Item(n, 1).Prod.IndTot = itNaoSomaTotalNFe;
                            // An NCM of "1" fails 777, which shows that item rules still run for
                            // an item outside the total.
                            Item(n, 1).Prod.NCM = QStringLiteral("1");
                            // Clears every total so nothing summed for two items remains. Only one
                            // item's figures are then set back: base 100, ICMS 18, PIS 1.65,
                            // COFINS 7.6, vNF 100, tax estimate 10.
                            n.Total.ICMSTot = TICMSTot();
                            n.Total.ICMSTot.vBC = 100;
                            n.Total.ICMSTot.vICMS = 18;
                            n.Total.ICMSTot.vProd = 100;
                            n.Total.ICMSTot.vPIS = Currency(1.65);
                            n.Total.ICMSTot.vCOFINS = Currency(7.6);
                            n.Total.ICMSTot.vNF = 100;
                            n.Total.ICMSTot.vTotTrib = 10;
                            // The payment is kept at vNF so that 865 and 866 stay quiet.
                            n.pag[0]->vPag = 100;
                        }),
              Linhas({ItemLinha("777-Rejeição: Obrigatória a informação do NCM completo [nItem: ", 2)}));
}

TEST_F(RegrasNegocio, Pagamentos)
{
    // Returns a change that appends one payment entry of the given type and value.
    const auto pagamento = [](TtessalFormaPagamento t, Currency v) {
        return [t, v](TNFe& n) {
            TpagCollectionItem* p = n.pag.New();
            p->tPag = t;
            p->vPag = v;
        };
    };
    // Returns a change that sets the first payment's value and the change given. The tests judge
    // these against a vNF of 100.
    const auto troco = [](Currency vPag, Currency vTroco) {
        return [vPag, vTroco](TNFe& n) {
            n.pag[0]->vPag = vPag;
            n.pag.vTroco = vTroco;
        };
    };
    const QString k865 = QStringLiteral("865-Rejeição: Total dos pagamentos menor que o total da nota");
    const QString k866 =
        QStringLiteral("866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota");
    const QString k869 = QStringLiteral("869-Rejeição: Valor do troco incorreto");
    Conferir(PreencherNFCe, {
        {"899 one line for the first 'no payment' entry",
         [&](TNFe& n) {
             // The first entry is zeroed, so the two "no payment" entries of 50 carry the 100.
             // Only one 899 line is expected, however many such entries there are.
             n.pag[0]->vPag = 0;
             pagamento(fpSemPagamento, 50)(n);
             pagamento(fpSemPagamento, 50)(n);
         },
         {QStringLiteral("899-Rejeição: Informado incorretamente o campo meio de pagamento")},
         [&](TNFe& n) {
             // The passing variant splits the 100 as 50 + 50 with a card entry and no "no payment"
             // entry.
             n.pag[0]->vPag = 50;
             pagamento(fpCartaoCredito, 50)(n);
         }},
        {"865 paid less", troco(Currency(99.9999), 0), {k865}},
        {"866 paid more without change", troco(Currency(100.0001), 0), {k866}, troco(150, 50)},
        {"869 wrong change", troco(150, Currency(49.99)), {k869}},
        {"767 below 4.00 only", [](TNFe& n) {
             // Below layout 4.00 only 767 applies. A payment of 99 against 100 fails it, and the
             // change of 7 adds no other line.
             n.infNFe.SetVersao(3.1);
             n.pag[0]->vPag = 99;
             n.pag.vTroco = 7;
         },
         {QStringLiteral("767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal")},
         [](TNFe& n) {
             // no other payment rule below 4.00
             n.infNFe.SetVersao(3.1);
             // With the type "no payment" and the same change of 7, version 3.1 gives no failure
             // at all.
             n.pag[0]->tPag = fpSemPagamento;
             n.pag.vTroco = 7;
         }},
    });
    const QString k871 =
        QStringLiteral("871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento");
    // Makes the NF-e a return with a referenced key, the setting in which 871 applies.
    const auto devolucao = [](TNFe& n) {
        n.Ide.finNFe = fnDevolucao;
        n.Ide.NFref.New()->refNFe = QStringLiteral("35260311222333000181550010000000051000000050");
    };
    Conferir(PreencherNFe, {
        {"866 in an NF-e", troco(101, 0), {k866}},
        {"871 one line per paid entry of a return",
         [&](TNFe& n) {
             // Of the four entries, three have a type other than "no payment": the first entry,
             // the cheque and the other. Each gives one 871 line, whatever its value.
             devolucao(n);
             pagamento(fpSemPagamento, 0)(n);
             pagamento(fpCheque, 0)(n);
             pagamento(fpOutro, 0)(n);
         },
         {k871, k871, k871},
         [&](TNFe& n) {
             // A return whose single entry is "no payment" with value 0 passes, even with a change
             // of 5.
             devolucao(n);
             n.pag[0]->tPag = fpSemPagamento;
             n.pag[0]->vPag = 0;
             n.pag.vTroco = 5;
         }},
        {"none below 4.00 for an NF-e",
         [](TNFe& n) {
             n.infNFe.SetVersao(3.1);
             // Below 4.00 an NF-e must carry no payment group at all, so having one gives 768.
             n.pag[0]->vPag = 500;
         },
         {QStringLiteral("768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento")}},
    });
}

TEST_F(RegrasNegocio, OutroModeloRodaSoAsRegrasComuns)
{
    // Neither NFC-e nor NF-e rules run; the common ones and 866, 869 and 871 do.
    EXPECT_EQ(FalhasCom(PreencherNFCe,
                        [](TNFe& n) {
                            // Model 59 is neither NFC-e nor NF-e. The interstate CFOP and the
                            // PIS-ST group would otherwise raise 725 and 746, and the emptied
                            // payments 899 or 768.
                            n.Ide.modelo = 59;
                            n.Ide.tpImp = tiRetrato;
                            n.pag.Clear();
                            Item(n).Prod.CFOP = QStringLiteral("6102");
                            Item(n).Imposto.PISST.vPIS = 1;
                            n.Total.ICMSTot.vFCPST = 1;
                            TpagCollectionItem* p = n.pag.New();
                            p->vPag = 100;
                            // A payment of 100 against vNF 100 leaves no change due, so declaring
                            // 1 is the single expected failure, 869.
                            n.pag.vTroco = 1;
                        }),
              Linhas({QStringLiteral("869-Rejeição: Valor do troco incorreto")}));
}

// --- Entry points --------------------------------------------------------------------------------

class RegrasNegocioNota : public RegrasNegocio {
protected:
    // Adds a homologation environment and a filled NF-e to the shared fixture, so each test starts
    // from an invoice that passes.
    void SetUp() override
    {
        RegrasNegocio::SetUp();
        componente.Configuracoes()->WebServices()->SetAmbiente(taHomologacao);
        PreencherNFe(N());
        // The run takes the machine's clock: the invoice is issued now.
        N().Ide.dEmi = Now();
        AtualizarChave(N());
    }
};

TEST_F(RegrasNegocioNota, TextoDeFalhasECorrecao)
{
    // The untouched fixture passes and leaves an empty failure text.
    ASSERT_TRUE(nota->ValidarRegrasdeNegocios());
    EXPECT_EQ(nota->ErroRegrasdeNegocios(), QString());

    // The NFC-e print type in an NF-e gives 710. NCM "1" on items 1 and 3 gives two 777 lines,
    // while the middle item stays valid, so the text lists 710 first and then the items in order.
    N().Ide.tpImp = tiNFCe;
    Item(N()).Prod.NCM = QStringLiteral("1");
    AdicionarItem(N());
    AdicionarItem(N());
    Item(N(), 2).Prod.NCM = QStringLiteral("1");
    EXPECT_FALSE(nota->ValidarRegrasdeNegocios());
    EXPECT_EQ(nota->ErroRegrasdeNegocios().toStdString(),
              "Erro(s) nas Regras de negócios da nota: 123\r\n"
              "710-Rejeição: NF-e com formato de DANFE inválido\r\n"
              "777-Rejeição: Obrigatória a informação do NCM completo [nItem: 1]\r\n"
              "777-Rejeição: Obrigatória a informação do NCM completo [nItem: 3]\r\n");

    // A clean run leaves no trace of the earlier failure; the invoice itself was not touched.
    N().Ide.tpImp = tiRetrato;
    // Items 1 and 3 are restored together in one assignment chain.
    Item(N()).Prod.NCM = Item(N(), 2).Prod.NCM = QStringLiteral("84713012");
    EXPECT_TRUE(nota->ValidarRegrasdeNegocios());
    EXPECT_EQ(nota->ErroRegrasdeNegocios(), QString());
    // Running the rules leaves the invoice's original XML empty.
    EXPECT_EQ(nota->XMLOriginal(), QString());
}

TEST_F(RegrasNegocioNota, ConfiguracaoDoComponente)
{
    // Production, SCAN contingency and RJ in the component's settings clash with the invoice's own
    // state, environment and emission type. That yields 226, 571 and 252 without touching the
    // invoice.
    auto* conf = componente.Configuracoes();
    conf->WebServices()->SetAmbiente(taProducao);
    conf->Geral()->SetFormaEmissao(teSCAN);
    conf->WebServices()->SetUF(QStringLiteral("RJ"));
    EXPECT_FALSE(nota->ValidarRegrasdeNegocios());
    EXPECT_EQ(nota->ErroRegrasdeNegocios().toStdString(),
              "Erro(s) nas Regras de negócios da nota: 123\r\n"
              "226-Rejeição: Código da UF do Emitente diverge da UF autorizadora\r\n"
              "571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN\r\n"
              "252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere "
              "do ambiente do Web Service)\r\n");
}

TEST_F(RegrasNegocioNota, ListaJuntaOsTextosDasNotasQueFalham)
{
    // The second invoice copies the passing first one but takes number 124 and the NFC-e print
    // type, so it fails 710 and its key is rebuilt for the new number.
    NotaFiscal* segunda = componente.NotasFiscais().Add();
    segunda->NFe() = N();
    segunda->NFe().Ide.nNF = 124;
    segunda->NFe().Ide.tpImp = tiNFCe;
    AtualizarChave(segunda->NFe());
    NotaFiscal* terceira = componente.NotasFiscais().Add();
    // An identical third copy shows that each failing invoice adds its own block, even when the
    // texts repeat.
    terceira->NFe() = segunda->NFe();

    // Pre-filled so the check shows the list replaces the text instead of appending to it.
    QString erros = QStringLiteral("antes");
    EXPECT_FALSE(componente.NotasFiscais().ValidarRegrasdeNegocios(erros));
    const QString texto = QStringLiteral("Erro(s) nas Regras de negócios da nota: 124\r\n"
                                         "710-Rejeição: NF-e com formato de DANFE inválido\r\n");
    // Only the two failing invoices appear, each block followed by an extra CRLF. The valid first
    // invoice adds nothing and keeps an empty text of its own.
    EXPECT_EQ(erros.toStdString(), (texto + QStringLiteral("\r\n") + texto + QStringLiteral("\r\n")).toStdString());
    EXPECT_TRUE(nota->ErroRegrasdeNegocios().isEmpty());

    // Restoring the portrait print type on both copies makes the whole list pass, and the output
    // text is emptied on success.
    segunda->NFe().Ide.tpImp = terceira->NFe().Ide.tpImp = tiRetrato;
    EXPECT_TRUE(componente.NotasFiscais().ValidarRegrasdeNegocios(erros));
    EXPECT_EQ(erros, QString());
}
