// Text builders of the DANFE (the Manter* family) on documents built in place.

#include "DateTime.h"
#include "KerboDFeUtil.h"
#include "KerboNFeDANFEClass.h"

#include <gtest/gtest.h>

namespace {

// Line break that the builders place between lines of detail. Each multi-line expectation below is
// built with it, so a builder that used "\n" alone would fail every one of them.
const QString CRLF = QStringLiteral("\r\n");

// Adds a detail item through the Det collection's New and fills in a product name and a fixed
// code. The item is returned so the caller can attach fuel, batch, medicine, weapon or tax data to
// it. On a fresh TNFe the first call yields the item at index 0, which is the index the builders
// are asked about.
TDetCollectionItem* NovoItem(TNFe& n, const QString& xProd = QStringLiteral("PRODUTO"))
{
    TDetCollectionItem* d = n.Det.New();
    d->Prod.xProd = xProd;
    d->Prod.cProd = QStringLiteral("C1");
    return d;
}

}  // namespace

// Runs on one printout object. Settings flipped here stay set for every later expectation, so the
// steps must keep their order: ImprimeTotalLiquido and ExibeTotalTributosItem, for example, change
// what ManterVprod and ManterdvTotTrib return further down.
TEST(KerboDFeReportManter, SimpleFieldBuilders)
{
    TKerboNFeDANFEClass d;
    EXPECT_EQ(d.SeparadorDetalhamentos(), CRLF);
    d.ImprimeCodigoEan = true;
    // With EAN printing on, an EAN of "SEM GTIN" falls back to the product code, trimmed: " 123 "
    // comes back as "123".
    EXPECT_EQ(d.ManterCodigo(QStringLiteral("SEM GTIN"), QStringLiteral(" 123 ")), QStringLiteral("123"));
    // An empty EAN also falls back to the code. A real EAN with a leading space is printed trimmed
    // instead of the code.
    EXPECT_EQ(d.ManterCodigo(QString(), QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(d.ManterCodigo(QStringLiteral(" 7891234567895"), QStringLiteral("123")), QStringLiteral("7891234567895"));
    d.ImprimeCodigoEan = false;
    // With EAN printing off, the product code wins even though a valid EAN is present.
    EXPECT_EQ(d.ManterCodigo(QStringLiteral("7891234567895"), QStringLiteral("123")), QStringLiteral("123"));

    // The legal name prints by default. Once ImprimeNomeFantasia is set the trade name wins, but
    // an empty trade name sends it back to the legal name.
    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), QStringLiteral("FANTASIA")), QStringLiteral("RAZAO"));
    d.ImprimeNomeFantasia = true;
    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), QStringLiteral("FANTASIA")), QStringLiteral("FANTASIA"));
    EXPECT_EQ(d.ManterNomeImpresso(QStringLiteral("RAZAO"), QString()), QStringLiteral("RAZAO"));

    // Both units are trimmed and joined by CRLF. A second unit that trims to empty is dropped,
    // leaving a single line.
    EXPECT_EQ(d.ManterUnidades(QStringLiteral(" UN "), QStringLiteral(" CX")), QStringLiteral("UN") + CRLF + QStringLiteral("CX"));
    EXPECT_EQ(d.ManterUnidades(QStringLiteral("UN"), QStringLiteral(" ")), QStringLiteral("UN"));
    // Quantities always show two decimals here. A zero second quantity is left out; a nonzero one
    // adds a line, so 3 and 1.5 give "3,00", CRLF, "1,50". Unit values follow the same rule.
    EXPECT_EQ(d.ManterQuantidades(3, 0), QStringLiteral("3,00"));
    EXPECT_EQ(d.ManterQuantidades(3, 1.5), QStringLiteral("3,00") + CRLF + QStringLiteral("1,50"));
    EXPECT_EQ(d.ManterValoresUnitarios(2, 0), QStringLiteral("2,00"));
    EXPECT_EQ(d.ManterValoresUnitarios(2, 4), QStringLiteral("2,00") + CRLF + QStringLiteral("4,00"));

    // An empty document number gives empty text. 14 digits are formatted with the CNPJ mask and 11
    // digits with the CPF mask, each behind a leading space and its label.
    EXPECT_EQ(d.TrataDocumento(QString()), QString());
    EXPECT_EQ(d.TrataDocumento(QStringLiteral("11222333000181")), QStringLiteral(" CNPJ: 11.222.333/0001-81"));
    EXPECT_EQ(d.TrataDocumento(QStringLiteral("12345678909")), QStringLiteral(" CPF: 123.456.789-09"));

    // With the default net-total setting the discount is taken off: 100 - 10 prints "90,00". After
    // ImprimeTotalLiquido is cleared, the gross value prints with a thousands separator.
    EXPECT_EQ(d.ManterVprod(10, 100), QStringLiteral("90,00"));
    d.ImprimeTotalLiquido = false;
    EXPECT_EQ(d.ManterVprod(10, 1000), QStringLiteral("1.000,00"));
    // The item's tax total prints as "0,00" until ExibeTotalTributosItem is set, and as its own
    // value after that.
    EXPECT_EQ(d.ManterdvTotTrib(5), QStringLiteral("0,00"));
    d.ExibeTotalTributosItem = true;
    EXPECT_EQ(d.ManterdvTotTrib(5), QStringLiteral("5,00"));
    // The Simples Nacional regime picks the CSOSN text. The normal regime picks the CST text from
    // the same arguments.
    EXPECT_EQ(d.ManterCst(crtSimplesNacional, csosn102, cst00), CSOSNIcmsParaTexto(csosn102));
    EXPECT_EQ(d.ManterCst(crtRegimeNormal, csosn102, cst00), CSTIcmsParaTexto(cst00));

    // Discount as percentage.
    EXPECT_DOUBLE_EQ(d.ManterVDesc(2, 50, 10), 10);
    // Before the flag the call already returned 10, the same number as the percentage case, so
    // that pair does not tell the modes apart. With the flag set, the results match the discount
    // as a percent of quantity times unit price: 10 over 2 × 50 = 100 is 10, and 10 over 4 × 50 =
    // 200 is 5.
    d.ImprimeDescPorPercentual = true;
    EXPECT_DOUBLE_EQ(d.ManterVDesc(2, 50, 10), 10);
    EXPECT_DOUBLE_EQ(d.ManterVDesc(4, 50, 10), 5);
    // A zero quantity gives 0 rather than dividing by a zero base. A negative discount also gives
    // 0.
    EXPECT_DOUBLE_EQ(d.ManterVDesc(0, 50, 10), 0);
    EXPECT_DOUBLE_EQ(d.ManterVDesc(2, 50, -1), 0);

    // idaiComValor shows the discount column only for a nonzero value, and 0.01 already counts.
    // idaiNunca hides it even at 5. idaiSempre shows it even at 0.
    d.ImprimeDescAcrescItem = idaiComValor;
    EXPECT_FALSE(d.ManterColunaDesconto(0));
    EXPECT_TRUE(d.ManterColunaDesconto(0.01));
    d.ImprimeDescAcrescItem = idaiNunca;
    EXPECT_FALSE(d.ManterColunaDesconto(5));
    d.ImprimeDescAcrescItem = idaiSempre;
    EXPECT_TRUE(d.ManterColunaDesconto(0));

    // By default the base is the item value: 10 of 200 is 5. A zero item value gives 0. Under
    // ptValorNF the base is the third argument, so 10 of 400 is 2.5. Under ptPersonalizado the
    // custom 7 comes back whatever the values are.
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(10, 200, 400), 5);
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(10, 0, 400), 0);
    d.SetTributosPercentual(ptValorNF);
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(10, 200, 400), 2.5);
    // The mode is switched first because the custom-percentage setter ignores its value in any
    // other mode, and switching away resets it to 0.
    d.SetTributosPercentual(ptPersonalizado);
    d.SetTributosPercentualPersonalizado(7);
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(10, 200, 400), 7);
}

// One TNFe is filled in step by step. Each part of the additional-information block is checked on
// its own, then the joined text, which therefore sees every field set above it.
TEST(KerboDFeReportManter, AdditionalInformationParts)
{
    TKerboNFeDANFEClass d;
    TNFe n;
    n.InfAdic.infAdFisco = QStringLiteral("FISCO");
    // With no complementary text the fisco text stands alone. Once infCpl exists, "; " is appended
    // so the two parts split. A fisco text that already ends in ";" is left as it is.
    EXPECT_EQ(d.ManterInfAdFisco(n), QStringLiteral("FISCO"));
    n.InfAdic.infCpl = QStringLiteral("A;B");
    EXPECT_EQ(d.ManterInfAdFisco(n), QStringLiteral("FISCO; "));
    n.InfAdic.infAdFisco = QStringLiteral("FISCO;");
    EXPECT_EQ(d.ManterInfAdFisco(n), QStringLiteral("FISCO;"));

    // Controller observations print as "campo: texto". The entries are joined by ";" and the list
    // closes with "; ". An empty collection gives empty text.
    EXPECT_EQ(d.ManterInfContr(n), QString());
    auto* oc = n.InfAdic.obsCont.New();
    oc->xCampo = QStringLiteral("C1");
    oc->xTexto = QStringLiteral("T1");
    oc = n.InfAdic.obsCont.New();
    oc->xCampo = QStringLiteral("C2");
    oc->xTexto = QStringLiteral("T2");
    EXPECT_EQ(d.ManterInfContr(n), QStringLiteral("C1: T1;C2: T2; "));
    // Clearing ImprimeInfContr empties that part even though entries exist. Fisco observations use
    // the same "campo: texto; " shape and are not affected by that flag.
    d.ImprimeInfContr = false;
    EXPECT_EQ(d.ManterInfContr(n), QString());
    auto* of = n.InfAdic.obsFisco.New();
    of->xCampo = QStringLiteral("F");
    of->xTexto = QStringLiteral("X");
    EXPECT_EQ(d.ManterObsFisco(n), QStringLiteral("F: X; "));

    // Each referenced process prints its number and the description of its origin indicator.
    // Entries are separated by ";" and the list closes with "; ".
    EXPECT_EQ(d.ManterProcreferenciado(n), QString());
    auto* p = n.InfAdic.procRef.New();
    p->nProc = QStringLiteral("111");
    p->indProc = ipSEFAZ;
    p = n.InfAdic.procRef.New();
    p->nProc = QStringLiteral("222");
    p->indProc = ipOutros;
    EXPECT_EQ(d.ManterProcreferenciado(n),
              QStringLiteral("PROCESSO OU ATO CONCESSÓRIO Nº: 111 - ORIGEM: ") + IndicadorProcessoParaDescricao(ipSEFAZ) +
                  QStringLiteral(";PROCESSO OU ATO CONCESSÓRIO Nº: 222 - ORIGEM: ") +
                  IndicadorProcessoParaDescricao(ipOutros) + QStringLiteral("; "));

    // The recipient's ISUF yields the SUFRAMA line, ending in ";" so that the join below breaks
    // it.
    n.Dest.ISUF = QStringLiteral("123");
    EXPECT_EQ(d.ManterSuframa(n), QStringLiteral("INSCRIÇÃO SUFRAMA: 123;"));

    // Every ";" of every part, inside infCpl too, becomes a line break.
    const QString tudo = d.ManterInformacoesDadosAdicionais(n);
    // No ";" is left after the join. The start shows SUFRAMA before the fisco text, each followed
    // by CRLF. The end shows infCpl split at its own ";" into "A" and "B", so the complementary
    // text comes last.
    EXPECT_FALSE(tudo.contains(u';'));
    EXPECT_TRUE(tudo.startsWith(QStringLiteral("INSCRIÇÃO SUFRAMA: 123") + CRLF + QStringLiteral("FISCO") + CRLF));
    EXPECT_TRUE(tudo.endsWith(QStringLiteral("A") + CRLF + QStringLiteral("B")));
}

// The payment, authorization-protocol and contingency texts are each printed only under their own
// condition.
TEST(KerboDFeReportManter, PaymentsProtocolAndContingency)
{
    TKerboNFeDANFEClass d;
    TNFe n;
    // Two cash payments, one of them large enough to need a thousands separator in its printed
    // value.
    for (double v : {10.0, 1234.5}) {
        auto* p = n.pag.New();
        p->tPag = fpDinheiro;
        p->vPag = v;
    }
    // The default payment-display setting prints nothing. eipAdicionais lists each payment as
    // "forma R$valor", joined by ", " inside parentheses and closed by CRLF.
    EXPECT_EQ(d.ManterPagamentos(n), QString());
    d.ExibeCampoDePagamento = eipAdicionais;
    const QString forma = FormaPagamentoParaDescricao(fpDinheiro);
    EXPECT_EQ(d.ManterPagamentos(n), QStringLiteral("Pagamento(s): (") + forma + QStringLiteral(" R$10,00, ") + forma +
                                         QStringLiteral(" R$1.234,50)") + CRLF);

    // Authorization data is present, yet with the document's initial emission type the protocol
    // line stays empty. With teFSDA it prints the number and then the receipt time as dd/MM/yyyy
    // HH:mm:ss, ending in ";".
    n.procNFe.cStat = 100;
    n.procNFe.nProt = QStringLiteral("135");
    n.procNFe.dhRecbto = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(d.ManterProtocolo(n), QString());
    n.Ide.tpEmis = teFSDA;
    EXPECT_EQ(d.ManterProtocolo(n), QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO: 135 05/03/2024 14:07:09;"));

    n.Ide.tpEmis = teNormal;
    // Normal emission gives no contingency text. teSVCAN gives the single line about technical
    // problems.
    EXPECT_EQ(d.ManterContingencia(n), QString());
    n.Ide.tpEmis = teSVCAN;
    EXPECT_EQ(d.ManterContingencia(n), QStringLiteral("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS;"));
    // teDPEC adds start-time and reason lines. With dhCont and xJust unset both values are blank,
    // which leaves two spaces after each colon.
    n.Ide.tpEmis = teDPEC;
    EXPECT_EQ(d.ManterContingencia(n),
              QStringLiteral("DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL;"
                             "DATA/HORA INÍCIO:  ;MOTIVO CONTINGÊNCIA:  ;"));
    // Once they are set, the start time uses the same dd/MM/yyyy HH:mm:ss form and the reason
    // follows. On failure the streamed value shows the actual text.
    n.Ide.dhCont = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    n.Ide.xJust = QStringLiteral("QUEDA");
    EXPECT_TRUE(d.ManterContingencia(n).endsWith(QStringLiteral("DATA/HORA INÍCIO: 05/03/2024 14:07:09;MOTIVO CONTINGÊNCIA: QUEDA;")))
        << d.ManterContingencia(n).toStdString();
}

// Entries print in collection order. A label is printed only when the kind changes from the
// previous entry, so k1 and k2 share one "NFe Ref.:", while k1 after k59 gets the label again.
TEST(KerboDFeReportManter, ReferencedDocumentsRepeatTheLabelWhenTheKindChanges)
{
    TKerboNFeDANFEClass d;
    TNFe n;
    // Access keys used only as text. Each one is printed through ChaveEmBlocos.
    const QString k1 = QStringLiteral("35240111222333000181550010000001231000001230");
    const QString k2 = QStringLiteral("35240111222333000181550010000004561000004560");
    const QString kc = QStringLiteral("35240111222333000181570010000000011000000010");
    const QString k59 = QStringLiteral("35240111222333000181590010000000011000000010");
    for (const QString& k : {k1, k2})
        n.Ide.NFref.New()->refNFe = k;
    n.Ide.NFref.New()->refCTe = kc;
    // k59 is stored in refNFe yet is expected under "CFe-SAT Ref.:", so the label comes from the
    // key itself and not only from the field that holds it.
    n.Ide.NFref.New()->refNFe = k59;
    n.Ide.NFref.New()->refNFe = k1;
    // A paper note reference prints series, number, the issuer's CNPJ formatted with its mask, and
    // the model.
    auto* nf = n.Ide.NFref.New();
    nf->RefNF.CNPJ = QStringLiteral("11222333000181");
    nf->RefNF.serie = 1;
    nf->RefNF.nNF = 77;
    nf->RefNF.modelo = 1;
    // A producer note reference prints the CPF formatted, the IE as given, and cUF 35 as the state
    // code "SP".
    auto* nfp = n.Ide.NFref.New();
    nfp->RefNFP.nNF = 5;
    nfp->RefNFP.serie = 2;
    nfp->RefNFP.modelo = QStringLiteral("04");
    nfp->RefNFP.CNPJCPF = QStringLiteral("12345678909");
    nfp->RefNFP.IE = QStringLiteral("ISENTO");
    nfp->RefNFP.cUF = 35;
    // The ECF reference prints the model enum ECFModRef2D as "2D", then the ECF and COO numbers as
    // stored.
    auto* ecf = n.Ide.NFref.New();
    ecf->RefECF.modelo = ECFModRef2D;
    ecf->RefECF.nECF = QStringLiteral("001");
    ecf->RefECF.nCOO = QStringLiteral("000123");

    const QString esperado = QStringLiteral("NFe Ref.:(") + ChaveEmBlocos(k1) + QStringLiteral("), (") + ChaveEmBlocos(k2) +
                             QStringLiteral("), CTe Ref.:(") + ChaveEmBlocos(kc) + QStringLiteral("), CFe-SAT Ref.:(") +
                             ChaveEmBlocos(k59) + QStringLiteral("), NFe Ref.:(") + ChaveEmBlocos(k1) +
                             QStringLiteral("), NF Ref.:(série: 1 número: 77 emit: 11.222.333/0001-81 modelo: 1)") +
                             QStringLiteral(", NFP Ref.:(série: 2 número: 5 modelo: 04 emit: 123.456.789-09 IE: ISENTO UF: SP)") +
                             QStringLiteral(", ECF Ref.:(modelo: 2D ECF: 001 COO: 000123)") + CRLF;
    // The whole list is one line: entries are joined by ", " and CRLF comes only at the end.
    // Clearing ExibeDadosDocReferenciados suppresses all of it.
    EXPECT_EQ(d.ManterDocreferenciados(n), esperado);
    d.ExibeDadosDocReferenciados = false;
    EXPECT_EQ(d.ManterDocreferenciados(n), QString());
}

// The item builders all read item 0 of a single document. Settings and item fields set here carry
// over into later sections of this test.
TEST(KerboDFeReportManter, ItemTextsAndDetails)
{
    TKerboNFeDANFEClass d;
    TNFe n;
    // The layout version decides what the medicine builder prints. It is switched to 3.10 further
    // down.
    n.infNFe.SetVersao(4.0);
    TDetCollectionItem* it = NovoItem(n, QStringLiteral("GASOLINA"));
    it->infAdProd = QStringLiteral(" linha1;linha2 ");
    // The default infDescricao appends infAdProd to the name, trimmed and split at ";" into CRLF
    // lines. Index 1 is past the only item and gives empty text, as does index -1 for
    // ManterinfAdProd.
    EXPECT_EQ(d.ManterXProd(n, 0), QStringLiteral("GASOLINA") + CRLF + QStringLiteral("linha1") + CRLF + QStringLiteral("linha2"));
    EXPECT_EQ(d.ManterXProd(n, 1), QString());
    EXPECT_EQ(d.ManterinfAdProd(n, -1), QString());
    // infSeparadamente keeps the additional text out of the description.
    d.ExibeInforAdicProduto = infSeparadamente;
    EXPECT_EQ(d.ManterXProd(n, 0), QStringLiteral("GASOLINA"));
    d.ExibeInforAdicProduto = infDescricao;
    // With line breaks in details turned off, the pieces are joined by " - " instead of CRLF.
    d.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(d.ManterXProd(n, 0), QStringLiteral("GASOLINA - linha1 - linha2"));
    it->infAdProd.clear();

    // Fuel with no selected line still prints the pump lines.
    it->Prod.comb.cProdANP = 320102001;
    // With an empty DetCombustiveis selection only the encerrante part prints. The meter readings
    // use three decimals, so 100.5 becomes "100,500".
    it->Prod.comb.encerrante.nBico = 3;
    it->Prod.comb.encerrante.nTanque = 1;
    it->Prod.comb.encerrante.vEncIni = 100.5;
    it->Prod.comb.encerrante.vEncFin = 200;
    d.DetCombustiveis = TDetCombustiveis{};
    EXPECT_EQ(d.ManterCombustivel(n, 0),
              QStringLiteral(" - ENCERRANTE - BICO: 3 - TANQUE: 1 - NO INÍCIO: 100,500 - NO FINAL: 200,000 - "));
    // Selecting the ANP code, consumption UF, CIDE base and CIDE value puts those parts before the
    // encerrante. The base prints with four decimals and the value with two.
    d.DetCombustiveis = TDetCombustiveis{dc_cProdANP, dc_UFCons, dc_qBCProd, dc_vCIDE};
    it->Prod.comb.UFcons = QStringLiteral("SP");
    it->Prod.comb.CIDE.qBCProd = 10;
    it->Prod.comb.CIDE.vCIDE = 1.5;
    EXPECT_TRUE(d.ManterCombustivel(n, 0).startsWith(
        QStringLiteral(" - CÓD. PRODUTO ANP: 320102001 - UF DE CONSUMO: SP - BASE DE CÁLCULO CIDE: 10,0000 - VALOR CIDE: 1,50 - ENCERRANTE")));

    // Batches.
    auto* r = it->Prod.rastro.New();
    // A batch prints number, quantity with two decimals, and manufacture and expiry dates as
    // dd/MM/yyyy, framed by " - ". An empty DetRastros selection removes the whole batch text.
    r->nLote = QStringLiteral("L1");
    r->qLote = 2;
    r->dFab = EncodeDate(2024, 1, 2);
    r->dVal = EncodeDate(2025, 1, 2);
    EXPECT_EQ(d.ManterRastro(n, 0), QStringLiteral(" - LOTE: L1 - QTD: 2,00 - FAB: 02/01/2024 - VAL: 02/01/2025 - "));
    d.DetRastros = TDetRastros{};
    EXPECT_EQ(d.ManterRastro(n, 0), QString());

    // Medicines: from layout 4.00 the ANVISA code replaces batch data.
    auto* m = it->Prod.med.New();
    // At layout 4.00 only the ANVISA code and the PMC print. The batch number L9 is left out.
    m->cProdANVISA = QStringLiteral("123");
    m->nLote = QStringLiteral("L9");
    m->vPMC = 9.9;
    EXPECT_EQ(d.ManterMedicamentos(n, 0), QStringLiteral(" - C.P. ANVISA 123 - PMC: R$9,90 - "));
    // At 3.10 the batch fields replace the ANVISA code. Quantity uses three decimals (1.5 becomes
    // "1,500") and the PMC still comes last.
    n.infNFe.SetVersao(3.10);
    m->qLote = 1.5;
    m->dFab = EncodeDate(2024, 1, 2);
    m->dVal = EncodeDate(2025, 1, 2);
    EXPECT_EQ(d.ManterMedicamentos(n, 0),
              QStringLiteral(" - LOTE: L9 - QTD: 1,500 - FAB: 02/01/2024 - VAL: 02/01/2025 - PMC: R$9,90 - "));

    // Weapons and vehicles.
    auto* a = it->Prod.arma.New();
    // A weapon prints the description of its type, the weapon and barrel serial numbers, and the
    // free description, in that order.
    a->tpArma = taUsoRestrito;
    a->nSerie = QStringLiteral("S1");
    a->nCano = QStringLiteral("C1");
    a->descr = QStringLiteral("D");
    EXPECT_EQ(d.ManterArma(n, 0), QStringLiteral(" - TIPO DE ARMA: ") + TipoArmaParaDescricao(taUsoRestrito) +
                                      QStringLiteral(" - No. SÉRIE ARMA: S1 - No. SÉRIE CANO: C1 - DESCRIÇÃO ARMA: D - "));
    // An item without vehicle data gives empty text. With only chassis and model year selected,
    // only those two print.
    EXPECT_EQ(d.ManterVeiculos(n, 0), QString());
    it->Prod.veicProd.chassi = QStringLiteral("9BW");
    it->Prod.veicProd.anoMod = 2024;
    d.DetVeiculos = TDetVeiculos{dv_chassi, dv_anoMod};
    EXPECT_EQ(d.ManterVeiculos(n, 0), QStringLiteral(" - CHASSI: 9BW - ANO DO MODELO: 2024 - "));

    // Approximate taxes: with its percentage over the chosen base.
    d.ExibeTotalTributosItem = true;
    // A tax of 25 on vProd 200 with vFrete 50 gives 12,50% by default, since 25 / 200 = 12.5, so
    // freight is outside the item base. Under ptValorNF the 10,00% result implies a base of 250,
    // the value plus freight.
    it->Prod.vProd = 200;
    it->Prod.vFrete = 50;
    it->Imposto.vTotTrib = 25;
    EXPECT_EQ(d.ManterValAprox(n, 0), QStringLiteral(" - Val Aprox Tributos: 25,00 (12,50%)"));
    d.SetTributosPercentual(ptValorNF);
    EXPECT_EQ(d.ManterValAprox(n, 0), QStringLiteral(" - Val Aprox Tributos: 25,00 (10,00%)"));
    // With both values zero the percentage is left out entirely instead of dividing by zero.
    it->Prod.vProd = 0;
    it->Prod.vFrete = 0;
    EXPECT_EQ(d.ManterValAprox(n, 0), QStringLiteral(" - Val Aprox Tributos: 25,00"));

    // The NF-e builder chains the details after the item text.
    d.ImprimeDetalhamentoEspecifico = false;
    // With specific details off, only the tax line remains. The item's infAdProd was cleared
    // earlier, so there is no text to chain it after.
    EXPECT_EQ(d.ManterinfAdProd(n, 0), QStringLiteral(" - Val Aprox Tributos: 25,00"));
}
