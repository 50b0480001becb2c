// Writing the INI form: the key check and its message, the section order without empty lines,
// the conditions of the item sub-sections and taxes, numbering without gaps, the change of the
// last payment, the regional format, and the pieces of a document that come back whole.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"

#include "Exception.h"
#include "FormatSettings.h"
#include "KerboBase.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts from the TKerboNFe made in SetUp, so every invoice that Nota and Relida add
// lands in the same NotasFiscais list of that one test, and nothing carries over between tests.
class NFeIniEscrita : public ::testing::Test {
protected:
    void SetUp() override { nfe = std::make_unique<TKerboNFe>(); }

    // A document whose fields make a valid access key.
    NotaFiscal& Nota()
    {
        // Each call appends a new invoice, so a test that calls Nota twice gets two separate
        // documents; the fields set below are the ones GerarXML builds the key from.
        NotaFiscal& n = *nfe->NotasFiscais().Add();
        TNFe& d = n.NFe();
        d.Ide.cUF = 35;
        d.Ide.modelo = 55;
        d.Ide.serie = 1;
        d.Ide.nNF = 10;
        d.Ide.cNF = 12345678;
        d.Ide.dEmi = EncodeDateTime(2024, 3, 5, 10, 20, 30, 0);
        d.Emit.CNPJCPF = QStringLiteral("11222333000181");
        d.Emit.EnderEmit.UF = QStringLiteral("SP");
        return n;
    }

    QString Ini(NotaFiscal& n)
    {
        // GerarXML comes first because it fills infNFe.ID from the document's fields; GerarNFeIni
        // then checks that ID and throws when it does not hold, as the first test shows by
        // overwriting the ID afterwards.
        n.GerarXML();
        return n.GerarNFeIni();
    }

    // The model of the text read back into a new invoice.
    const TNFe& Relida(const QString& ini)
    {
        // The text is read into another invoice appended to the list, so the one it was written
        // from is left as it was and the two can be compared.
        NotaFiscal& r = *nfe->NotasFiscais().Add();
        r.LerIniDeTexto(ini);
        return r.NFe();
    }

    // Returns the body of one section with each CRLF turned into ";", so for A the text
    // "[A]\r\nx=1\r\ny=2\r\n[B]" gives "x=1;y=2;"; the header is matched case-sensitively together
    // with its CRLF, and a missing section gives the "(ausente)" marker.
    static QString Secao(const QString& ini, const QString& nome)
    {
        const qsizetype i = ini.indexOf(u'[' + nome + QStringLiteral("]\r\n"));
        if (i < 0)
            return QStringLiteral("(ausente)");
        const qsizetype inicio = ini.indexOf(u'\n', i) + 1;
        // The body ends at the next "["; when there is none, mid with -1 takes the rest of the
        // text, which is how the last section is read.
        const qsizetype fim = ini.indexOf(u'[', inicio);
        return ini.mid(inicio, fim < 0 ? -1 : fim - inicio).replace(QStringLiteral("\r\n"), QStringLiteral(";"));
    }

    std::unique_ptr<TKerboNFe> nfe;
};

TEST_F(NFeIniEscrita, ChaveInvalidaNaoEscreveNada)
{
    NotaFiscal& n = Nota();
    n.GerarXML();
    // Set after GerarXML so that it is not rebuilt from the fields; the check refuses this ID for
    // this document.
    n.NFe().infNFe.ID = QStringLiteral("NFe3524031122233300018155001000000010112345678");
    // The document's own modelo stays 55; only the configured ModeloDF changes, and the message
    // names whichever model the configuration holds.
    for (const auto& [modelo, esperado] :
         {std::pair{moNFe, "NFe Inconsistente para gerar INI. Chave Inválida."},
          std::pair{moNFCe, "NFCe Inconsistente para gerar INI. Chave Inválida."}}) {
        nfe->Configuracoes()->Geral()->SetModeloDF(modelo);
        try {
            n.GerarNFeIni();
            ADD_FAILURE() << "no exception";
        } catch (const EKerboNFeException& e) {
            EXPECT_EQ(e.Message().toStdString(), esperado);
        }
    }
    // An empty ID is refused as well, and the list-level GerarIni passes the exception on instead
    // of skipping the invoice.
    n.NFe().infNFe.ID.clear();
    EXPECT_THROW(n.GerarNFeIni(), EKerboNFeException);
    EXPECT_THROW(nfe->NotasFiscais().GerarIni(), EKerboNFeException);
    nfe->NotasFiscais().Clear();
    // With no invoices the list writes an empty string and raises nothing.
    EXPECT_EQ(nfe->NotasFiscais().GerarIni(), QString());
}

TEST_F(NFeIniEscrita, OrdemDasSecoesSemLinhasVazias)
{
    const QString ini = Ini(Nota());
    EXPECT_TRUE(ini.startsWith(QStringLiteral("[infNFe]\r\nID=NFe35")));
    EXPECT_TRUE(ini.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(ini.contains(QStringLiteral("\r\n\r\n")));
    // Together with the check above this means no empty lines and no line ending in a bare LF:
    // every LF follows a CR.
    EXPECT_FALSE(ini.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
    QStringList secoes;
    // With MultilineOption "^" and "$" match around each LF, so a header line is "[name]" followed
    // by the CR that ends it.
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("^\\[(.*)\\]\\r$"),
                                                               QRegularExpression::MultilineOption)
                                                .globalMatch(ini))
        secoes << m.captured(1);
    // A minimal document without items still gets all these sections in this order, ISSQNtot,
    // retTrib, cana and procNFe included; no item section appears because Det is empty.
    EXPECT_EQ(secoes.join(u' ').toStdString(),
              "infNFe Identificacao Emitente Destinatario Total ISSQNtot retTrib Transportador Fatura infIntermed "
              "DadosAdicionais cana infRespTec procNFe");
    EXPECT_EQ(Secao(ini, QStringLiteral("infNFe")).section(u';', 1, 1), QStringLiteral("Versao=4"));
    EXPECT_EQ(nfe->NotasFiscais().GerarIni(), ini);
}

TEST_F(NFeIniEscrita, CondicoesDasSecoesDoItem)
{
    NotaFiscal& n = Nota();
    auto novoItem = [&n] {
        TDetCollectionItem* d = n.NFe().Det.New();
        d->Prod.cProd = QStringLiteral("P");
        return d;
    };
    novoItem();  // 1: every tax at its initial values
    TDetCollectionItem* d2 = novoItem();
    d2->Imposto.IPI.cEnq = QStringLiteral("999");
    d2->Imposto.PIS.CST = pis04;
    d2->Imposto.COFINS.CST = cof50;
    d2->Imposto.COFINS.vBC = 10;
    d2->Prod.rastro.New();  // no batch number: left out, the next one takes its number
    d2->Prod.rastro.New()->nLote = QStringLiteral("L2");
    d2->Prod.detExport.New()->nRE = QStringLiteral("RE");
    d2->Prod.comb.cProdANP = 210203001;
    d2->Prod.comb.encerrante.nBico = 4;
    TDetCollectionItem* d3 = novoItem();
    d3->Imposto.IPI.cEnq = QStringLiteral("301");
    d3->Imposto.IPI.CST = ipi53;
    d3->Imposto.ICMS.CST = cstPart10;
    const QString ini = Ini(n);

    // Item sections carry the item's place in three digits and sub-list sections add the entry's
    // place in three more. Item 1, at its initial values, gets an ICMSUFDEST section but no IPI,
    // II, PIS-ST or ISSQN one; only the items that set cEnq get IPI; PIS with CST 04 writes the
    // CST alone; unset dates are written as 30/12/1899; no fuel section appears without a fuel
    // code, and ICMSInter is left out while its base is zero.
    struct {
        const char* secao;
        const char* esperado;
    } casos[] = {
        {"ICMSUFDEST001", "vBCUFDest=0;vBCFCPUFDest=0;pICMSUFDest=0;pICMSInter=0;pICMSInterPart=0;vICMSUFDest=0;"
                          "vICMSUFRemet=0;pFCPUFDest=0;vFCPUFDest=0;"},
        {"IPI001", "(ausente)"},
        {"II001", "(ausente)"},
        {"PISST001", "(ausente)"},
        {"ISSQN001", "(ausente)"},
        {"IPI002", "CST=00;cEnq=999;clEnq=;CNPJProd=;cSelo=;qSelo=0;vBC=0;qUnid=0;vUnid=0;pIPI=0;vIPI=0;"},
        {"IPI003", "CST=53;cEnq=301;clEnq=;CNPJProd=;cSelo=;qSelo=0;vBC=0;qUnid=0;vUnid=0;pIPI=0;vIPI=0;"},
        {"PIS002", "CST=04;"},
        {"COFINS002", "CST=50;vBC=10;pCOFINS=0;qBCProd=0;vAliqProd=0;vCOFINS=0;"},
        {"Rastro002001", "nLote=L2;qLote=0;dFab=30/12/1899;dVal=30/12/1899;cAgreg=;"},
        {"Rastro002002", "(ausente)"},
        {"detExport002001", "nDraw=;nRe=RE;chNFe=;qExport=0;"},
        {"encerrante002", "nBico=4;nBomba=0;nTanque=0;vEncIni=0;vEncFin=0;"},
        {"ICMSInter002", "(ausente)"},
        {"Combustivel001", "(ausente)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.secao);
        EXPECT_EQ(Secao(ini, QString::fromLatin1(c.secao)).toStdString(), c.esperado);
    }
    // The ";" on both sides means CST=10part is a whole line, and not the first one, of the third
    // item's ICMS section.
    EXPECT_TRUE(Secao(ini, QStringLiteral("ICMS003")).contains(QStringLiteral(";CST=10part;")));

    // What was written comes back: batch, export detail, fuel pump, the partition kind.
    const TNFe& r = Relida(ini);
    ASSERT_EQ(r.Det.Count(), 3);
    // Only the batch with nLote was written, so one comes back where two were added.
    EXPECT_EQ(r.Det[1]->Prod.rastro.Count(), 1);
    EXPECT_EQ(r.Det[1]->Prod.detExport[0]->nRE, QStringLiteral("RE"));
    EXPECT_EQ(r.Det[1]->Prod.comb.encerrante.nBico, 4);
    EXPECT_EQ(r.Det[1]->Imposto.COFINS.vBC, Currency(10));
    EXPECT_EQ(r.Det[2]->Imposto.ICMS.CST, cstPart10);
    EXPECT_EQ(r.Det[2]->Imposto.IPI.CST, ipi53);
}

TEST_F(NFeIniEscrita, ListasSemLacunasETroco)
{
    NotaFiscal& n = Nota();
    TNFe& d = n.NFe();
    d.Ide.NFref.New();  // no kind: nothing written, no number taken
    // This entry is written as NFRef001 because the empty one before it took no number.
    d.Ide.NFref.New()->refNFe = QStringLiteral("35240311222333000181550010000000011000000015");
    d.Ide.NFref.New()->RefECF.nCOO = QStringLiteral("123");
    d.Ide.NFref[2]->RefECF.modelo = ECFModRef2D;
    d.autXML.New()->CNPJCPF = QStringLiteral("11222333000181");
    d.pag.New()->tPag = fpDinheiro;
    d.pag.New()->tPag = fpCartaoCredito;
    d.pag.vTroco = 2.5;
    const QString ini = Ini(n);

    EXPECT_EQ(Secao(ini, QStringLiteral("NFRef001")).left(9), QStringLiteral("Tipo=NFe;"));
    // The ECF reference, third in the list, becomes NFRef002 with its model written as 2D.
    EXPECT_EQ(Secao(ini, QStringLiteral("NFRef002")), QStringLiteral("Tipo=ECF;modelo=2D;nECF=;nCOO=123;"));
    EXPECT_FALSE(Secao(ini, QStringLiteral("pag001")).contains(QStringLiteral("vTroco")));
    // The change is written once, at the end of the last payment section, with a decimal comma
    // under the default format.
    EXPECT_TRUE(Secao(ini, QStringLiteral("pag002")).endsWith(QStringLiteral("vTroco=2,5;")));

    const TNFe& r = Relida(ini);
    ASSERT_EQ(r.Ide.NFref.Count(), 2);
    EXPECT_EQ(r.Ide.NFref[1]->RefECF.modelo, ECFModRef2D);
    ASSERT_EQ(r.autXML.Count(), 1);
    EXPECT_EQ(r.pag.Count(), 2);
    EXPECT_EQ(r.pag.vTroco, Currency(2.5));

    // Without payments there is no change to write.
    NotaFiscal& semPagamento = Nota();
    semPagamento.NFe().pag.vTroco = 1;
    EXPECT_FALSE(Ini(semPagamento).contains(QStringLiteral("vTroco")));
}

TEST_F(NFeIniEscrita, CamposQueVoltamInteiros)
{
    NotaFiscal& n = Nota();
    TNFe& d = n.NFe();
    // Below version 4 a medicine entry is kept by its nLote; from 4 on it would need cProdANVISA,
    // which this entry does not set.
    d.infNFe.SetVersao(3.10);
    d.Ide.dhCont = EncodeDateTime(2024, 3, 5, 9, 8, 7, 0);
    // The third line looks like a key, so the test also shows that a break inside the value cannot
    // start a new key: vNF must stay zero after reading.
    d.Ide.xJust = QStringLiteral("Linha um\nLinha dois\nvNF=1");
    d.Dest.IM = QStringLiteral("123");
    d.Retirada.CNPJCPF = QStringLiteral("11222333000181");
    d.Retirada.xNome = QStringLiteral("Depósito");
    d.exporta.UFSaidaPais = QStringLiteral("SP");
    d.exporta.xLocExporta = QStringLiteral("Santos");
    d.compra.xCont = QStringLiteral("C1");
    TDetCollectionItem* det = d.Det.New();
    det->Prod.cProd = QStringLiteral("P");
    TmedCollectionItem* med = det->Prod.med.New();
    med->nLote = QStringLiteral("L1");
    med->qLote = 3;
    med->vPMC = 9.99;
    const QString ini = Ini(n);
    EXPECT_EQ(Secao(ini, QStringLiteral("Medicamento001001")),
              QStringLiteral("nLote=L1;qLote=3;dFab=30/12/1899;dVal=30/12/1899;vPMC=9,99;"));

    const TNFe& r = Relida(ini);
    EXPECT_EQ(r.Ide.dhCont, d.Ide.dhCont);
    // A line break would end the value: it is written as the layout's ";".
    EXPECT_EQ(r.Ide.xJust, QStringLiteral("Linha um;Linha dois;vNF=1"));
    EXPECT_TRUE(r.Total.ICMSTot.vNF.IsZero());
    EXPECT_EQ(r.Dest.IM, QStringLiteral("123"));
    EXPECT_EQ(r.Retirada.xNome, QStringLiteral("Depósito"));
    EXPECT_EQ(r.exporta.xLocExporta, QStringLiteral("Santos"));
    EXPECT_EQ(r.compra.xCont, QStringLiteral("C1"));
    ASSERT_EQ(r.Det[0]->Prod.med.Count(), 1);
    EXPECT_EQ(r.Det[0]->Prod.med[0]->qLote, Currency(3));
    EXPECT_EQ(r.Ide.dEmi, d.Ide.dEmi);
}

TEST_F(NFeIniEscrita, FormatoRegional)
{
    struct {
        TFormatSettings formato;
        const char* valor;
    } casos[] = {{TFormatSettings::PtBR(), "vDesc=10,5"}, {TFormatSettings::Invariant(), "vDesc=10.5"}};
    QStringList textos;
    for (const auto& c : casos) {
        // Each pass writes under one format; the decimal separator of vDesc follows it while dates
        // keep dd/mm/yyyy.
        ScopedFormatSettings escopo(c.formato);
        CaptureLocaleSnapshot();
        NotaFiscal& n = Nota();
        n.NFe().Cobr.Fat.vDesc = 10.5;
        const QString ini = Ini(n);
        EXPECT_TRUE(Secao(ini, QStringLiteral("Fatura")).contains(QString::fromLatin1(c.valor)));
        EXPECT_TRUE(Secao(ini, QStringLiteral("Identificacao")).contains(QStringLiteral("dEmi=05/03/2024 10:20:30;")));
        EXPECT_TRUE(Secao(ini, QStringLiteral("Identificacao")).contains(QStringLiteral("dSaiEnt=30/12/1899;")));
        textos << ini;
    }
    CaptureLocaleSnapshot();
    // Either text reads the same under either format.
    for (const auto& c : casos) {
        ScopedFormatSettings escopo(c.formato);
        CaptureLocaleSnapshot();
        for (const QString& ini : textos) {
            // Every text is read under every format, so the comma text is read under the point
            // format and the other way round; both must give 10.5.
            const TNFe& r = Relida(ini);
            EXPECT_EQ(r.Cobr.Fat.vDesc, Currency(10.5));
            // The written 30/12/1899 reads back as an empty date.
            EXPECT_TRUE(r.Ide.dSaiEnt.IsEmpty());
        }
    }
    CaptureLocaleSnapshot();
}

}  // namespace
