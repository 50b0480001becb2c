// The items as the NF-e writer writes them: det numbering, prod with its checks and
// model updates, and the product details with their occurrence limits.

#include "NFeWItensTestDoc.h"
#include "tessalNFeR.h"

#include <gtest/gtest.h>

using namespace NFeWItensTeste;

namespace {

// Prefix of the writer's occurrence-limit alert. Tests add the limit itself, as in kMaximo +
// "990", so one filter checks both the message and the maximum it reports.
const QString kMaximo = QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo ");

// Collects the text of every direct child named nome, in document order, so a repeated group such
// as NVE is counted in full. Grandchildren are not searched, and no match gives an empty list.
QStringList ValoresDe(const TNo& no, const QString& nome)
{
    QStringList r;
    for (const TNo& f : no.Filhos)
        if (f.Nome == nome)
            r.append(f.Texto);
    return r;
}

}  // namespace

// TDocumento already holds one item, so setting the new item's nItem to 1 makes two items numbered
// 1. The test expects both to be written that way: the writer takes nItem from the model and does
// not number items itself.
TEST(NFeWItens, DetNumeradoPeloModeloSemRenumerar)
{
    TDocumento doc;
    doc.NovoItem().Prod.nItem = 1;
    doc.Item(0).infAdProd = QStringLiteral("LOTE 7");
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Xml.count(QStringLiteral("<det nItem=\"1\">")), 2) << e.Xml.toStdString();
    // infAdProd is written after imposto, as the last child of det.
    EXPECT_EQ(e.Det(0).NomesFilhos(), QStringLiteral("prod imposto infAdProd"));
    EXPECT_EQ(e.Det(0).Filho(QStringLiteral("infAdProd")).Texto, QStringLiteral("LOTE 7"));
}

// Boundary case: 990 items are written with no alert. With 991, every item is still written, and
// one H02 alert names 990 as the maximum.
TEST(NFeWItens, MaisDe990ItensSaoTodosEscritosComUmAlerta)
{
    for (int quantos : {990, 991}) {
        TDocumento doc;
        // Counts up to quantos from whatever the document starts with, so the starting item counts
        // toward the total.
        while (doc.NFe.Det.Count() < quantos)
            doc.NovoItem();
        const TEscrita e = Escrever(doc.NFe);
        EXPECT_EQ(e.Xml.count(QStringLiteral("<det nItem=")), quantos);
        // nItem 991 can appear only when 991 items exist.
        EXPECT_TRUE(e.Xml.contains(QStringLiteral("<det nItem=\"991\">")) == (quantos == 991));
        const QStringList alertas = e.AlertasDe(QStringLiteral("H02"), QStringLiteral("nItem"));
        // ASSERT rather than EXPECT, so front() below is never called on an empty list.
        ASSERT_EQ(alertas.size(), quantos > 990 ? 1 : 0);
        if (!alertas.isEmpty()) {
            EXPECT_TRUE(alertas.front().contains(kMaximo + QStringLiteral("990"))) << alertas.front().toStdString();
        }
    }
}

// From 4.00, an empty or blank GTIN is written as "SEM GTIN", and the model is updated to hold it.
// Under 3.10, the empty value stays an empty element and the model is left as it was. Neither
// layout raises the I03 alert.
TEST(NFeWItens, SemGTINDesde400)
{
    TDocumento doc4(4.00);
    // Text made only of spaces is treated like empty text.
    doc4.Item().Prod.cEAN = QStringLiteral("  ");
    doc4.Item().Prod.cEANTrib.clear();
    TEscrita e = Escrever(doc4.NFe);
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("cEAN")).Texto, QStringLiteral("SEM GTIN"));
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("cEANTrib")).Texto, QStringLiteral("SEM GTIN"));
    // Unlike the homologation text below, this change is stored back in the model.
    EXPECT_EQ(doc4.Item().Prod.cEAN, QStringLiteral("SEM GTIN"));  // the model now holds it
    EXPECT_EQ(doc4.Item().Prod.cEANTrib, QStringLiteral("SEM GTIN"));
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("I03"), QStringLiteral("cEAN")).isEmpty());

    TDocumento doc3(3.10);
    doc3.Item().Prod.cEAN.clear();
    e = Escrever(doc3.NFe);
    // Under 3.10, an empty GTIN is still written, as an empty element.
    EXPECT_TRUE(e.Xml.contains(QStringLiteral("<cEAN/>"))) << e.Xml.toStdString();
    EXPECT_TRUE(doc3.Item().Prod.cEAN.isEmpty());
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("I03"), QStringLiteral("cEAN")).isEmpty());
}

// A GTIN with a bad check digit is written unchanged. Only the I12 alert for cEANTrib is raised;
// cEAN's I03 is not.
TEST(NFeWItens, GTINInvalidoAlertaComOTextoDoValidador)
{
    TDocumento doc;
    doc.Item().Prod.cEANTrib = QStringLiteral("7891000315508");  // wrong check digit
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("cEANTrib")).Texto, QStringLiteral("7891000315508"));
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("I03"), QStringLiteral("cEAN")).isEmpty());
    const QStringList alertas = e.AlertasDe(QStringLiteral("I12"), QStringLiteral("cEANTrib"));
    ASSERT_EQ(alertas.size(), 1);
    // A message ending in " - ." would mean the validator gave no text, so this checks that its
    // text reaches the alert.
    EXPECT_FALSE(alertas.front().endsWith(QStringLiteral(" - .")));
}

// NCM cases: 8 digits and 2 digits pass, 7 digits and empty fail. "2106.90.90" passes, so its dots
// do not make it invalid.
TEST(NFeWItens, ConferenciaDoNCM)
{
    struct Caso {
        const char* ncm;
        bool invalido;
    } casos[] = {{"21069090", false}, {"21", false}, {"2106909", true}, {"", true}, {"2106.90.90", false}};
    for (const Caso& c : casos) {
        TDocumento doc;
        doc.Item().Prod.NCM = QString::fromLatin1(c.ncm);
        const TEscrita e = Escrever(doc.NFe);
        const QStringList alertas = e.AlertasDe(QStringLiteral("I05"), QStringLiteral("NCM"));
        // Filters on the message, so any other I05 alert on NCM does not change the count.
        EXPECT_EQ(alertas.filter(QStringLiteral("Conteúdo inválido")).size(), c.invalido ? 1 : 0) << c.ncm;
    }
}

// The homologation text replaces xProd only in the first item, only for model 65, and only in the
// homologation environment. Model 55 and production keep the product text.
TEST(NFeWItens, TextoDeHomologacaoNoPrimeiroItemDaNFCe)
{
    const QString texto = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    struct Caso {
        int modelo;
        TtessalTipoAmbiente ambiente;
        bool primeiroTrocado;
    } casos[] = {{65, taHomologacao, true}, {65, taProducao, false}, {55, taHomologacao, false}};
    for (const Caso& c : casos) {
        TDocumento doc(4.00, c.modelo);
        doc.NFe.Ide.tpAmb = c.ambiente;
        doc.NovoItem();
        const TEscrita e = Escrever(doc.NFe);
        EXPECT_EQ(e.Prod(0).Filho(QStringLiteral("xProd")).Texto == texto, c.primeiroTrocado) << c.modelo;
        // The second item is never changed, whatever the model or environment.
        EXPECT_EQ(e.Prod(1).Filho(QStringLiteral("xProd")).Texto, QStringLiteral("PRODUTO"));
        // The change exists only in the written text, unlike the SEM GTIN case.
        EXPECT_EQ(doc.Item().Prod.xProd, QStringLiteral("PRODUTO"));  // the model is left alone
    }
}

// With no CEST, indEscala and CNPJFab are left out even though they are set. Once CEST is set,
// they are written between CEST and cBenef.
TEST(NFeWItens, CESTEBeneficioFiscal)
{
    TDocumento doc4;
    TProd& p = doc4.Item().Prod;
    p.cBenef = QStringLiteral("SP123456");
    p.CNPJFab = QStringLiteral("11222333000181");
    p.indEscala = ieRelevante;
    const QString antes = QStringLiteral("cProd cEAN xProd NCM ");
    EXPECT_TRUE(Escrever(doc4.NFe).Prod().NomesFilhos().startsWith(antes + QStringLiteral("cBenef CFOP")));
    // The dots are dropped on output: "01.003.00" is written as "0100300".
    p.CEST = QStringLiteral("01.003.00");
    const TEscrita e = Escrever(doc4.NFe);
    EXPECT_TRUE(e.Prod().NomesFilhos().startsWith(antes + QStringLiteral("CEST indEscala CNPJFab cBenef CFOP")))
        << e.Prod().NomesFilhos().toStdString();
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("CEST")).Texto, QStringLiteral("0100300"));
    // ieRelevante is written as "S".
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("indEscala")).Texto, QStringLiteral("S"));

    TDocumento doc3(3.10);
    doc3.Item().Prod.CEST = QStringLiteral("0100300");
    doc3.Item().Prod.cBenef = QStringLiteral("SP123456");
    // The 3.10 layout has no cBenef, so CEST is followed directly by CFOP.
    EXPECT_TRUE(Escrever(doc3.NFe).Prod().NomesFilhos().startsWith(antes + QStringLiteral("CEST CFOP")));
}

// Decimal places are fixed per field: vUnCom keeps 10 places, qCom 4, vDesc 2. The zero vFrete is
// omitted, and indTot is written as "1" without being set.
TEST(NFeWItens, ValoresUnitariosEQuantidades)
{
    TDocumento doc;
    TProd& p = doc.Item().Prod;
    p.vUnCom = 0.1234567891;
    p.qCom = Currency(2.5);
    p.vDesc = 1;
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("vUnCom")).Texto, QStringLiteral("0.1234567891"));
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("qCom")).Texto, QStringLiteral("2.5000"));
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("vDesc")).Texto, QStringLiteral("1.00"));
    EXPECT_FALSE(e.Prod().Filho(QStringLiteral("vFrete")).Existe());
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("indTot")).Texto, QStringLiteral("1"));
}

// NVE allows 8 entries. All 9 are written anyway, with one I05a alert reporting 8.
TEST(NFeWItens, NVEAcimaDoLimite)
{
    TDocumento doc;
    for (int i = 0; i < 9; ++i)
        doc.Item().Prod.NVE.New()->NVE = QStringLiteral("AA%1").arg(1000 + i);
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(ValoresDe(e.Prod(), QStringLiteral("NVE")).size(), 9);
    const QStringList alertas = e.AlertasDe(QStringLiteral("I05a"), QStringLiteral("NVE"));
    EXPECT_EQ(alertas.filter(kMaximo + u'8').size(), 1);
}

// A DI by sea: vAFRMM is written even at zero, dates are written as yyyy-MM-dd, and the model's
// nSeqAdi is written as the element nSeqAdic.
TEST(NFeWItens, DeclaracaoDeImportacao)
{
    TDocumento doc;
    TDICollectionItem& di = *doc.Item().Prod.DI.New();
    di.nDi = QStringLiteral("1234567890");
    di.dDi = TDateTime::FromDate(QDate(2024, 5, 1));
    di.xLocDesemb = QStringLiteral("SANTOS");
    di.UFDesemb = QStringLiteral("SP");
    di.dDesemb = TDateTime::FromDate(QDate(2024, 5, 2));
    di.tpViaTransp = tvMaritima;
    di.tpIntermedio = tiContaPropria;
    di.cExportador = QStringLiteral("EXP01");
    TAdiCollectionItem& adi = *di.adi.New();
    adi.nAdicao = 1;
    adi.nSeqAdi = 1;
    adi.cFabricante = QStringLiteral("FAB");
    TEscrita e = Escrever(doc.NFe);
    const TNo& n = e.Prod().Filho(QStringLiteral("DI"));
    EXPECT_EQ(n.NomesFilhos(),
              QStringLiteral("nDI dDI xLocDesemb UFDesemb dDesemb tpViaTransp vAFRMM tpIntermedio cExportador adi"));
    EXPECT_EQ(n.Filho(QStringLiteral("vAFRMM")).Texto, QStringLiteral("0.00"));  // required by sea, even zero
    EXPECT_EQ(n.Filho(QStringLiteral("dDI")).Texto, QStringLiteral("2024-05-01"));
    // The model field nSeqAdi is written as the element nSeqAdic.
    EXPECT_EQ(n.Filho(QStringLiteral("adi")).NomesFilhos(), QStringLiteral("nAdicao nSeqAdic cFabricante"));
    // xPed comes after the DI, back in prod.
    doc.Item().Prod.xPed = QStringLiteral("PED1");
    // di still refers to the DI inside doc, so these changes reach the next write. By road, vAFRMM
    // is no longer written, and UF "XX" raises one I22 alert.
    di.tpViaTransp = tvRodoviaria;
    di.UFDesemb = QStringLiteral("XX");
    e = Escrever(doc.NFe);
    EXPECT_FALSE(e.Prod().No(QStringLiteral("DI/vAFRMM")).Existe());
    // xPed follows the DI group inside prod, after indTot.
    EXPECT_TRUE(e.Prod().NomesFilhos().contains(QStringLiteral("indTot DI xPed")));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("I22"), QStringLiteral("UFDesemb")).size(), 1);
}

// An export given only by key still writes nRE as an empty element before chNFe. qExport is
// written with 4 places.
TEST(NFeWItens, ExportacaoSoComAChave)
{
    TDocumento doc;
    TdetExportCollectionItem& exp = *doc.Item().Prod.detExport.New();
    exp.chNFe = QStringLiteral("35240511222333000181550010000001001123456786");
    exp.qExport = 1;
    const TEscrita e = Escrever(doc.NFe);
    const TNo& n = e.Prod().No(QStringLiteral("detExport/exportInd"));
    EXPECT_EQ(n.NomesFilhos(), QStringLiteral("nRE chNFe qExport"));
    EXPECT_TRUE(n.Filho(QStringLiteral("nRE")).Texto.isEmpty());
    EXPECT_EQ(n.Filho(QStringLiteral("qExport")).Texto, QStringLiteral("1.0000"));
    // The export-registration check accepts the empty text; a malformed number is reported.
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("I53"), QStringLiteral("nRE")).isEmpty());
    // The same item is written again with a malformed registration number, which must give exactly
    // one invalid-content alert.
    exp.nRE = QStringLiteral("12AB");
    EXPECT_EQ(Escrever(doc.NFe).AlertasDe(QStringLiteral("I53"), QStringLiteral("nRE")).filter(
                  QStringLiteral("Conteúdo inválido")).size(),
              1);
}

// rastro exists only from 4.00. Under 3.10, the same model data writes no rastro at all. qLote is
// written with 3 places.
TEST(NFeWItens, RastroSoDesde400)
{
    for (double versao : {3.10, 4.00}) {
        TDocumento doc(versao);
        TRastroCollectionItem& r = *doc.Item().Prod.rastro.New();
        r.nLote = QStringLiteral("L1");
        r.qLote = Currency(1.5);
        r.dFab = TDateTime::FromDate(QDate(2024, 1, 1));
        r.dVal = TDateTime::FromDate(QDate(2025, 1, 1));
        const TEscrita e = Escrever(doc.NFe);
        EXPECT_EQ(e.Prod().Filho(QStringLiteral("rastro")).Existe(), versao >= 4.00);
        if (versao >= 4.00) {
            EXPECT_EQ(e.Prod().No(QStringLiteral("rastro/qLote")).Texto, QStringLiteral("1.500"));
        }
    }
}

// Two med groups are both written, with one K01 alert for a maximum of 1. The 4.00 form holds only
// cProdANVISA and vPMC.
TEST(NFeWItens, MedicamentosPorLayoutELimite)
{
    TDocumento doc;
    for (int i = 0; i < 2; ++i) {
        TmedCollectionItem& m = *doc.Item().Prod.med.New();
        m.cProdANVISA = QStringLiteral("1234567890123");
        m.vPMC = 10;
    }
    TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Prod().Contar(QStringLiteral("med")), 2);
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("med")).NomesFilhos(), QStringLiteral("cProdANVISA vPMC"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("K01"), QStringLiteral("med")).filter(kMaximo + u'1').size(), 1);

    // The 3.10 form is different: nLote, qLote, dFab, dVal and vPMC. qLote is written even though
    // it was never set.
    TDocumento doc3(3.10);
    TmedCollectionItem& m = *doc3.Item().Prod.med.New();
    m.nLote = QStringLiteral("L");
    m.dFab = TDateTime::FromDate(QDate(2024, 1, 1));
    m.dVal = TDateTime::FromDate(QDate(2025, 1, 1));
    e = Escrever(doc3.NFe);
    EXPECT_EQ(e.Prod().Filho(QStringLiteral("med")).NomesFilhos(), QStringLiteral("nLote qLote dFab dVal vPMC"));
}

// For every code, CodigoAnvisaAceito and the writer's K01a alert must agree. "ISENTO", 13 digits,
// 5 digits and empty are accepted; lowercase "isento" and 6 digits are not.
TEST(NFeWItens, CodigoAnvisa)
{
    struct Caso {
        const char* codigo;
        bool aceito;
    } casos[] = {{"ISENTO", true}, {"isento", false}, {"123456", false}, {"1234567890123", true}, {"", true},
                 {"12345", true}};
    for (const Caso& c : casos) {
        EXPECT_EQ(CodigoAnvisaAceito(QString::fromLatin1(c.codigo)), c.aceito) << c.codigo;
        TDocumento doc;
        TmedCollectionItem& m = *doc.Item().Prod.med.New();
        m.cProdANVISA = QString::fromLatin1(c.codigo);
        const TEscrita e = Escrever(doc.NFe);
        EXPECT_EQ(e.AlertasDe(QStringLiteral("K01a"), QStringLiteral("cProdANVISA"))
                      .filter(QStringLiteral("Valor inválido."))
                      .size(),
                  c.aceito ? 0 : 1)
            << c.codigo;
    }
}

// arma allows 500 entries. All 501 are written, with one L01 alert reporting 500.
TEST(NFeWItens, ArmasAcimaDoLimite)
{
    TDocumento doc;
    for (int i = 0; i < 501; ++i) {
        TarmaCollectionItem& a = *doc.Item().Prod.arma.New();
        a.nSerie = QStringLiteral("S");
        a.nCano = QStringLiteral("C");
        a.descr = QStringLiteral("ARMA");
    }
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Prod().Contar(QStringLiteral("arma")), 501);
    EXPECT_EQ(e.AlertasDe(QStringLiteral("L01"), QStringLiteral("arma")).filter(kMaximo + QStringLiteral("500")).size(), 1);
}

// veicProd is written only when chassi is set: cCor alone writes nothing. Once written, every
// field appears in layout order, and unset ones get defaults such as anoMod "0".
TEST(NFeWItens, VeiculoSoComChassi)
{
    TDocumento doc;
    TveicProd& v = doc.Item().Prod.veicProd;
    v.cCor = QStringLiteral("1");
    EXPECT_FALSE(Escrever(doc.NFe).Prod().Filho(QStringLiteral("veicProd")).Existe());
    v.chassi = QStringLiteral("9BWZZZ377VT004251");
    v.tpComb = QStringLiteral("16");
    const TNo n = Escrever(doc.NFe).Prod().Filho(QStringLiteral("veicProd"));
    EXPECT_EQ(n.NomesFilhos(), QStringLiteral("tpOp chassi cCor xCor pot cilin pesoL pesoB nSerie tpComb nMotor CMT dist "
                                              "anoMod anoFab tpPint tpVeic espVeic VIN condVeic cMod cCorDENATRAN lota "
                                              "tpRest"));
    EXPECT_EQ(n.Filho(QStringLiteral("anoMod")).Texto, QStringLiteral("0"));
    EXPECT_EQ(n.Filho(QStringLiteral("tpComb")).Texto, QStringLiteral("16"));
}

// Fuel: the GLP shares, the 4.00 description and the form by layout.
TEST(NFeWItens, CombustivelGLP)
{
    // pGLP cases: 100 is written as "100.00", while 60 and 0 get four places. pGNn at 100 is
    // written as "100.00".
    struct Caso {
        Currency pGLP;
        const char* esperado;
    } casos[] = {{100, "100.00"}, {60, "60.0000"}, {0, "0.0000"}};
    for (const Caso& c : casos) {
        TDocumento doc;
        TComb& comb = doc.Item().Prod.comb;
        comb.cProdANP = 210203001;
        comb.descANP = QStringLiteral("GLP");
        comb.pGLP = c.pGLP;
        comb.pGNn = 100;
        comb.UFcons = QStringLiteral("SP");
        const TEscrita e = Escrever(doc.NFe);
        const TNo& n = e.Prod().Filho(QStringLiteral("comb"));
        // pGNi and vPart are written even though never set; vPart is written as "0.00".
        EXPECT_EQ(n.NomesFilhos(), QStringLiteral("cProdANP descANP pGLP pGNn pGNi vPart UFCons"));
        EXPECT_EQ(n.Filho(QStringLiteral("pGLP")).Texto, QString::fromLatin1(c.esperado));
        EXPECT_EQ(n.Filho(QStringLiteral("pGNn")).Texto, QStringLiteral("100.00"));
        EXPECT_EQ(n.Filho(QStringLiteral("vPart")).Texto, QStringLiteral("0.00"));
    }
    // Any other fuel has no shares.
    TDocumento doc;
    // With a fuel other than the GLP one above, pGLP is set but no share fields are written. CIDE
    // and encerrante follow UFCons.
    TComb& comb = doc.Item().Prod.comb;
    comb.cProdANP = 320102001;
    comb.descANP = QStringLiteral("GASOLINA COMUM");
    comb.pGLP = 60;
    comb.UFcons = QStringLiteral("SP");
    comb.CIDE.qBCProd = 100;
    comb.encerrante.nBico = 1;
    comb.encerrante.nTanque = 2;
    comb.encerrante.vEncFin = Currency(1000.5);
    const TNo n = Escrever(doc.NFe).Prod().Filho(QStringLiteral("comb"));
    EXPECT_EQ(n.NomesFilhos(), QStringLiteral("cProdANP descANP UFCons CIDE encerrante"));
    // vEncIni is written though unset, while the unset nBomba is not. vEncFin gets 3 places.
    EXPECT_EQ(n.Filho(QStringLiteral("encerrante")).NomesFilhos(), QStringLiteral("nBico nTanque vEncIni vEncFin"));
    EXPECT_EQ(n.No(QStringLiteral("encerrante/vEncFin")).Texto, QStringLiteral("1000.500"));
}

// The comb form depends on the layout version. Under 1.10 with ICMS, ICMSComb and ICMSCons are
// written and UFCons is not. Under 2.00, the ICMS groups are not written. pMixGN is set only from
// 3.10, where it comes before UFCons.
TEST(NFeWItens, CombustivelPorLayout)
{
    struct Caso {
        double versao;
        bool comICMS;
        const char* esperado;
    } casos[] = {
        {1.10, true, "cProdANP ICMSComb ICMSCons"},
        {1.10, false, "cProdANP UFCons"},
        {2.00, true, "cProdANP UFCons"},
        {3.10, false, "cProdANP pMixGN UFCons"},
    };
    for (const Caso& c : casos) {
        TDocumento doc(c.versao);
        TComb& comb = doc.Item().Prod.comb;
        comb.cProdANP = 320102001;
        comb.UFcons = QStringLiteral("SP");
        if (c.versao >= 3)
            comb.pMixGN = 5;
        if (c.comICMS) {
            comb.ICMS.vBCICMS = 100;
            comb.ICMSCons.UFcons = QStringLiteral("RJ");
        }
        EXPECT_EQ(Escrever(doc.NFe).Prod().Filho(QStringLiteral("comb")).NomesFilhos(), QString::fromLatin1(c.esperado))
            << c.versao;
    }
}

// nRECOPI is written as the last child of prod, and this value raises exactly one L109 alert.
TEST(NFeWItens, RECOPIConferido)
{
    TDocumento doc;
    doc.Item().Prod.nRECOPI = QStringLiteral("20240101123456789012");
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Prod().Filhos.back().Nome, QStringLiteral("nRECOPI"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("L109"), QStringLiteral("nRECOPI")).size(), 1);
}

// Every product detail and tax group at once: what was written reads back into a model
// that writes the same text.
TEST(NFeWItens, RelidoEscreveOMesmoTexto)
{
    // The first item fills every product detail and tax group. The second item, added below, is a
    // service item with ISSQN only.
    TDocumento doc;
    TDetCollectionItem& det = doc.Item();
    TProd& p = det.Prod;
    p.NVE.New()->NVE = QStringLiteral("AA1234");
    p.CEST = QStringLiteral("0100300");
    p.indEscala = ieNaoRelevante;
    p.cBenef = QStringLiteral("SP123456");
    p.EXTIPI = QStringLiteral("01");
    p.vFrete = Currency(1.5);
    p.vOutro = 2;
    TDICollectionItem& di = *p.DI.New();
    di.nDi = QStringLiteral("1234567890");
    di.dDi = TDateTime::FromDate(QDate(2024, 5, 1));
    di.xLocDesemb = QStringLiteral("SANTOS");
    di.UFDesemb = QStringLiteral("SP");
    di.dDesemb = TDateTime::FromDate(QDate(2024, 5, 2));
    di.tpViaTransp = tvMaritima;
    di.vAFRMM = 10;
    di.tpIntermedio = tiContaOrdem;
    di.CNPJ = QStringLiteral("11222333000181");
    di.UFTerceiro = QStringLiteral("RJ");
    di.cExportador = QStringLiteral("EXP01");
    TAdiCollectionItem& adi = *di.adi.New();
    adi.nAdicao = 1;
    adi.nSeqAdi = 2;
    adi.cFabricante = QStringLiteral("FAB");
    adi.vDescDI = 1;
    TdetExportCollectionItem& exp = *p.detExport.New();
    exp.chNFe = QStringLiteral("35240511222333000181550010000001001123456786");
    exp.qExport = 1;
    p.xPed = QStringLiteral("PED1");
    p.nItemPed = QStringLiteral("1");
    p.nFCI = QStringLiteral("B01F70AF-10BF-4B1F-848C-65FF57F616FE");
    TRastroCollectionItem& r = *p.rastro.New();
    r.nLote = QStringLiteral("L1");
    r.qLote = 5;
    r.dFab = TDateTime::FromDate(QDate(2024, 1, 1));
    r.dVal = TDateTime::FromDate(QDate(2025, 1, 1));
    r.cAgreg = QStringLiteral("AG");
    TmedCollectionItem& m = *p.med.New();
    m.cProdANVISA = QStringLiteral("ISENTO");
    m.xMotivoIsencao = QStringLiteral("RESOLUCAO 1");
    m.vPMC = 30;
    TComb& comb = p.comb;
    comb.cProdANP = 210203001;
    comb.descANP = QStringLiteral("GLP");
    comb.pGLP = 60;
    comb.pGNn = 25;
    comb.pGNi = 15;
    comb.vPart = 100;
    comb.CODIF = QStringLiteral("123");
    comb.qTemp = Currency(13.5);
    comb.UFcons = QStringLiteral("SP");
    comb.CIDE.qBCProd = 100;
    comb.CIDE.vAliqProd = Currency(0.1);
    comb.CIDE.vCIDE = 10;
    comb.encerrante.nBico = 1;
    comb.encerrante.nBomba = 2;
    comb.encerrante.nTanque = 3;
    comb.encerrante.vEncIni = 100;
    comb.encerrante.vEncFin = Currency(113.5);
    TImposto& imp = det.Imposto;
    imp.vTotTrib = 4;
    imp.ICMS.CST = cst70;
    imp.ICMS.vBC = 100;
    imp.ICMS.pICMS = 18;
    imp.ICMS.vICMS = 18;
    imp.ICMS.vBCST = 120;
    imp.ICMS.pFCP = 2;
    imp.ICMS.vICMSDeson = 1;
    imp.ICMS.motDesICMS = mdiOutros;
    imp.IPI.CST = ipi50;
    imp.IPI.cEnq = QStringLiteral("999");
    imp.IPI.vBC = 100;
    imp.IPI.pIPI = 5;
    imp.IPI.vIPI = 5;
    imp.II.vII = 3;
    imp.PIS.CST = pis03;
    imp.PIS.qBCProd = 10;
    imp.PIS.vAliqProd = Currency(0.2);
    imp.PIS.vPIS = 2;
    imp.PISST.vBc = 100;
    imp.PISST.pPis = Currency(1.65);
    imp.PISST.vPIS = Currency(1.65);
    imp.COFINS.CST = cof49;
    imp.COFINS.vBC = 100;
    imp.COFINS.pCOFINS = Currency(7.6);
    imp.COFINS.vCOFINS = Currency(7.6);
    imp.COFINSST.qBCProd = 10;
    imp.COFINSST.vAliqProd = Currency(0.3);
    imp.COFINSST.vCOFINS = 3;
    imp.ICMSUFDest.vBCUFDest = 100;
    imp.ICMSUFDest.pICMSInter = 12;
    imp.ICMSUFDest.pICMSInterPart = 100;
    imp.ICMSUFDest.vICMSUFDest = 6;
    det.pDevol = 10;
    det.vIPIDevol = Currency(0.5);
    det.infAdProd = QStringLiteral("ITEM COMPLETO");
    // The service item sets only ISSQN, yet PIS and COFINS are still written after it, and ICMS is
    // not.
    TDetCollectionItem& servico = doc.NovoItem();
    servico.Imposto.ISSQN.vBC = 50;
    servico.Imposto.ISSQN.vAliq = 5;
    servico.Imposto.ISSQN.vISSQN = Currency(2.5);
    servico.Imposto.ISSQN.cMunFG = 3550308;
    servico.Imposto.ISSQN.cListServ = QStringLiteral("14.01");
    servico.Imposto.ISSQN.indISS = iiIsencao;
    servico.Imposto.ISSQN.indIncentivo = iiNao;
    servico.Imposto.ISSQN.cServico = QStringLiteral("SERV1");

    const TEscrita e = Escrever(doc.NFe);
    // The full order of prod children: any field written out of place, or missing, changes this
    // string.
    EXPECT_EQ(e.Prod().NomesFilhos(),
              QStringLiteral("cProd cEAN xProd NCM NVE CEST indEscala cBenef EXTIPI CFOP uCom qCom vUnCom vProd cEANTrib "
                             "uTrib qTrib vUnTrib vFrete vOutro indTot DI detExport xPed nItemPed nFCI rastro med comb"));
    EXPECT_EQ(e.Imposto().NomesFilhos(), QStringLiteral("vTotTrib ICMS IPI II PIS PISST COFINS COFINSST ICMSUFDest"));
    EXPECT_EQ(e.Imposto(1).NomesFilhos(), QStringLiteral("ISSQN PIS COFINS"));
    // The output is read back and written again. The two texts must match exactly, so any field
    // the reader drops, or formats differently, shows up here.
    TNFe relido;
    TNFeR leitor(&relido);
    leitor.Leitor.Arquivo = e.Xml;
    leitor.LerXml();
    const TEscrita de_novo = Escrever(relido);
    EXPECT_EQ(de_novo.Xml, e.Xml);
}
