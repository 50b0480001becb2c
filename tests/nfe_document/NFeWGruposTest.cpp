// The NF-e writer's parties and the groups after the items: the cases where a rule of
// the layout decides whether or how a group comes out.

#include "NFeWComparacao.h"

#include "KerboIBGE.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Each test starts from the valid model of PreencherModelo under a manual -03:00 zone. NFe is
// declared before Escritor, so it is constructed first. The tests edit NFe between calls to Gerar
// and expect the output to change, so they rely on the writer reading this member.
class NFeWGrupos : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time-zone configuration outlives the test, so its state is copied here and put back
        // in TearDown.
        FusoAnterior.Assign(ConfiguracaoFusoHorario());
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        // A manual offset keeps the dhEmi text the same on any machine.
        ConfiguracaoFusoHorario().SetTimeZoneStr(QStringLiteral("-03:00"));
        NFeWComparacao::PreencherModelo(NFe);
    }
    void TearDown() override { ConfiguracaoFusoHorario().Assign(FusoAnterior); }

    // Generates anew on each call, so every check sees the model as it stands at that moment.
    QString Gerar()
    {
        Escritor.GerarXml();
        return Escritor.Gerador().ArquivoFormatoXML;
    }
    // Alerts joined by line feeds; TransportWithSixTrailersVolumesAndSeals compares against this
    // exact joined text.
    QString AlertasTexto() const { return Escritor.Gerador().ListaDeAlertas.join(u'\n'); }

    // The text of the first element named, "" when absent.
    static QString Grupo(const QString& xml, const QString& tag)
    {
        // Only the bare opening "<tag>" matches, so an element with attributes or one written as
        // "<tag/>" gives "".
        const qsizetype i = xml.indexOf(u'<' + tag + u'>');
        if (i < 0)
            return QString();
        const QString fim = QStringLiteral("</") + tag + u'>';
        // The first closing tag after the opening one ends the result.
        const qsizetype j = xml.indexOf(fim, i);
        // The length runs through the closing tag: for "<a><dest>x</dest>", i = 3, j = 10 and the
        // closing tag has 7 characters, so 10 + 7 - 3 = 14 characters, "<dest>x</dest>".
        return xml.mid(i, j + fim.size() - i);
    }

    TTimeZoneConf FusoAnterior;
    TNFe NFe;
    TNFeW Escritor{NFe};
};

// ---------------------------------------------------------------------------
// Parties

TEST_F(NFeWGrupos, RecipientByModelAndEnvironment)
{
    // An NFC-e without any identification of the buyer has no dest.
    NFe.Ide.modelo = 65;
    // A default group: no CPF, CNPJ, foreign id or name identifies the buyer.
    NFe.Dest = TDest();
    EXPECT_FALSE(Gerar().contains(QStringLiteral("<dest>")));
    EXPECT_TRUE(AlertasTexto().isEmpty()) << AlertasTexto().toStdString();

    // With a CPF it has one, without an address; in homologation the name is the fixed text.
    NFe.Dest.CNPJCPF = QStringLiteral("12345678909");
    // The name was cleared by the reset above, yet homologation writes its own text; indIEDest
    // comes out as 1 from the reset group's default.
    NFe.Ide.tpAmb = taHomologacao;
    EXPECT_EQ(Grupo(Gerar(), QStringLiteral("dest")),
              QStringLiteral("<dest><CPF>12345678909</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                             "</xNome><indIEDest>1</indIEDest></dest>"));

    // An NF-e always has one, even an empty one (and then alerts).
    NFe.Ide.modelo = 55;
    // Back to model 55 with the same empty group: it is written anyway and the missing required
    // fields raise alerts.
    NFe.Dest = TDest();
    EXPECT_TRUE(Gerar().contains(QStringLiteral("<dest>")));
    EXPECT_FALSE(AlertasTexto().isEmpty());
}

TEST_F(NFeWGrupos, ForeignRecipientAddress)
{
    // With the CPF cleared, idEstrangeiro becomes the identification written first.
    NFe.Dest.CNPJCPF.clear();
    NFe.Dest.idEstrangeiro = QStringLiteral("AR123456");
    NFe.Dest.indIEDest = inNaoContribuinte;
    auto& d = NFe.Dest.EnderDest;
    // A Brazilian code and UF are set on purpose: since cPais is not the model's 1058, the
    // expected output replaces them with 9999999, EXTERIOR and EX.
    d.cMun = 3550308;
    d.xMun = QStringLiteral("BUENOS AIRES");
    d.UF = QStringLiteral("SP");
    d.cPais = 639;
    d.xPais = QStringLiteral("ARGENTINA");
    Escritor.Opcoes().NormatizarMunicipios = true;  // changes nothing abroad
    const QString dest = Grupo(Gerar(), QStringLiteral("dest"));
    EXPECT_TRUE(dest.startsWith(QStringLiteral("<dest><idEstrangeiro>AR123456</idEstrangeiro><xNome>CLIENTE TESTE</xNome>")));
    EXPECT_TRUE(dest.contains(QStringLiteral("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF><cPais>639</cPais>"
                                             "<xPais>ARGENTINA</xPais>")))
        << dest.toStdString();
    EXPECT_TRUE(AlertasTexto().isEmpty()) << AlertasTexto().toStdString();
}

TEST_F(NFeWGrupos, StateRegistrations)
{
    struct Caso {
        double versao;
        int modelo;
        QString ie;
        TtessalindIEDest ind;
        QString destEsperado;  // the dest text after enderDest
    };
    // Read top to bottom: no IE for a non-contributor; "ISENTO" kept as given; lower-case "isento"
    // and blanks reduced to digits (an empty IE); dots dropped from a number; inIsento writes no
    // IE even with digits; blanks on model 65 write no IE.
    const Caso casos[] = {
        {4.00, 55, QString(), inNaoContribuinte, QStringLiteral("<indIEDest>9</indIEDest></dest>")},
        {4.00, 55, QStringLiteral("ISENTO"), inContribuinte, QStringLiteral("<indIEDest>1</indIEDest><IE>ISENTO</IE></dest>")},
        {4.00, 55, QStringLiteral("isento"), inContribuinte, QStringLiteral("<indIEDest>1</indIEDest><IE/></dest>")},
        {4.00, 55, QStringLiteral("110.042.490.114"), inContribuinte,
         QStringLiteral("<indIEDest>1</indIEDest><IE>110042490114</IE></dest>")},
        {4.00, 55, QStringLiteral("110042490114"), inIsento, QStringLiteral("<indIEDest>2</indIEDest></dest>")},
        {4.00, 55, QStringLiteral("   "), inContribuinte, QStringLiteral("<indIEDest>1</indIEDest><IE/></dest>")},
        {4.00, 65, QStringLiteral("   "), inContribuinte, QStringLiteral("<indIEDest>1</indIEDest></dest>")},
        // Below 3.10 the indicator is not written and becomes "contribuinte" in the model.
        {2.00, 55, QString(), inNaoContribuinte, QStringLiteral("<IE/></dest>")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ie.toStdString() + " " + std::to_string(c.versao) + " " + std::to_string(c.modelo));
        // The cases share one model, so each sets every field its expectation depends on.
        NFe.infNFe.SetVersao(c.versao);
        NFe.Ide.modelo = c.modelo;
        NFe.Dest.IE = c.ie;
        NFe.Dest.indIEDest = c.ind;
        const QString dest = Grupo(Gerar(), QStringLiteral("dest"));
        // Only the tail after enderDest is compared, which is where indIEDest and IE are written.
        EXPECT_TRUE(dest.endsWith(QStringLiteral("</enderDest>") + c.destEsperado)) << dest.toStdString();
        if (c.versao < 3) {
            EXPECT_EQ(NFe.Dest.indIEDest, inContribuinte);
        }
    }

    // The emitter: "isento" in lower case is no exemption text, its digits (none) are written.
    NFe.Emit.IE = QStringLiteral("isento");
    // CRT 3 is how crtRegimeNormal from PreencherModelo is written.
    EXPECT_TRUE(Gerar().contains(QStringLiteral("</enderEmit><IE/><CRT>3</CRT></emit>")));
}

TEST_F(NFeWGrupos, RegistrationChecksOnlyWhenAsked)
{
    NFe.Emit.IE = QStringLiteral("123");
    NFe.Dest.IE = QStringLiteral("456");
    NFe.Dest.indIEDest = inContribuinte;
    NFe.Dest.ISUF = QStringLiteral("12345678");
    // These registrations are not valid, yet with the option off no content check runs.
    Gerar();
    EXPECT_FALSE(AlertasTexto().contains(QStringLiteral("Conteúdo inválido")));
    Escritor.Opcoes().ValidarInscricoes = true;
    Gerar();
    const QString a = AlertasTexto();
    EXPECT_TRUE(a.contains(QStringLiteral("ID:C17/IE(Inscrição Estadual) - Conteúdo inválido.")));
    EXPECT_TRUE(a.contains(QStringLiteral("ID:E17/IE(Inscrição Estadual) - Conteúdo inválido.")));
    EXPECT_TRUE(a.contains(QStringLiteral("ID:E18/ISUF(Inscrição na SUFRAMA) - Conteúdo inválido.")));
    // With the checks still on, an empty emitter IE gives the missing-value alert instead of the
    // invalid-content one.
    NFe.Emit.IE.clear();
    Gerar();
    EXPECT_TRUE(AlertasTexto().contains(QStringLiteral("ID:C17/IE(Inscrição Estadual) - Nenhum valor informado.")));
}

TEST_F(NFeWGrupos, PickupAndDeliveryPlaces)
{
    // Both places get the same data through their common base type.
    for (TLocalNFe* l : {static_cast<TLocalNFe*>(&NFe.Retirada), static_cast<TLocalNFe*>(&NFe.Entrega)}) {
        l->CNPJCPF = QStringLiteral("11222333000181");
        l->xLgr = QStringLiteral("RUA C");
        l->nro = QStringLiteral("3");
        l->xBairro = QStringLiteral("CENTRO");
        l->cMun = 3550308;
        l->xMun = QStringLiteral("SAO PAULO");
        l->UF = QStringLiteral("SP");
        l->cPais = 639;  // the pickup place follows the emitter's country, not its own
        l->IE = QStringLiteral("ISENTO");
    }
    // Only the delivery place gets a code that is refused, so only its G07 alert is expected.
    NFe.Entrega.cMun = 1234567;
    NFe.Emit.EnderEmit.cPais = 0;  // unset: the emitter is still in Brazil
    const QString xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<retirada><CNPJ>11222333000181</CNPJ><xLgr>RUA C</xLgr><nro>3</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
        "<xMun>SAO PAULO</xMun><UF>SP</UF><cPais>639</cPais><IE>ISENTO</IE></retirada><entrega>")))
        << xml.toStdString();
    EXPECT_TRUE(AlertasTexto().contains(QStringLiteral("ID:G07/cMun(Código do Município) - Conteúdo inválido.")));
    // The pickup place, with a valid municipality, raises none of its F-group alerts.
    EXPECT_FALSE(AlertasTexto().contains(QStringLiteral("ID:F07")));
}

TEST_F(NFeWGrupos, ElevenAuthorisedParties)
{
    // One more than the maximum of 10: all eleven are still written, and the excess shows only as
    // the single alert below.
    for (int i = 0; i < 11; ++i)
        NFe.autXML.New()->CNPJCPF = QStringLiteral("12345678909");
    const QString xml = Gerar();
    EXPECT_EQ(xml.count(QStringLiteral("<autXML><CPF>12345678909</CPF></autXML>")), 11);
    EXPECT_EQ(AlertasTexto(), QStringLiteral("TAG: ID:G50/autXML() - Número de ocorrências maior que o máximo permitido - Máximo 10."));
}

TEST_F(NFeWGrupos, MunicipalityNormalisation)
{
    // An emitter municipality code of 0, which the layout refuses.
    NFe.Emit.EnderEmit.cMun = 0;

    // Without the option the code stays 0 (and is refused by the check).
    Gerar();
    EXPECT_TRUE(AlertasTexto().contains(QStringLiteral("ID:C10/cMun(Código do Município) - Conteúdo inválido.")));

    // With it, a lookup that cannot be done is one more alert; the document is still written.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The lookup object is global, so its base address is saved and put back right after the call.
    TKerboIBGE* ibge = ObterIBGEGlobal(pasta.path());
    const QString urlAnterior = ibge->URLBase();
    // Nothing listens on port 1 of the loopback address, so the lookup fails without leaving the
    // machine.
    ibge->SetURLBase(QStringLiteral("http://127.0.0.1:1"));
    Escritor.Opcoes().NormatizarMunicipios = true;
    Escritor.Opcoes().PathArquivoMunicipios = pasta.path();
    // A failed lookup makes GerarXml return false while the text is still written to its end.
    EXPECT_FALSE(Escritor.GerarXml());
    ibge->SetURLBase(urlAnterior);
    EXPECT_TRUE(AlertasTexto().contains(QStringLiteral("ID:/cMun(Código do Município) - Falha na consulta do município: ")))
        << AlertasTexto().toStdString();
    EXPECT_TRUE(Escritor.Gerador().ArquivoFormatoXML.endsWith(QStringLiteral("</NFe>")));
}

// ---------------------------------------------------------------------------
// Totals, transport, billing, payment and the closing groups

TEST_F(NFeWGrupos, PaymentsByVersionAndModel)
{
    struct Caso {
        double versao;
        int modelo;
        bool comPagamento;
        QString esperado;  // "" : no pag at all
    };
    // Version 3.10 model 55 writes no pag at all; 3.10 model 65 writes one pag per payment and no
    // vTroco; 4.00 groups the payments as detPag and adds vTroco; 4.00 with no payment still
    // writes pag holding vTroco alone.
    const Caso casos[] = {
        {3.10, 55, true, QString()},
        {3.10, 65, true, QStringLiteral("<pag><tPag>01</tPag><vPag>10.00</vPag></pag><pag><tPag>03</tPag><vPag>5.00</vPag>"
                                        "<card><tpIntegra>1</tpIntegra></card></pag>")},
        {4.00, 55, true, QStringLiteral("<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag><detPag><tPag>03</tPag>"
                                        "<vPag>5.00</vPag><card><tpIntegra>1</tpIntegra></card></detPag><vTroco>0.50</vTroco></pag>")},
        {4.00, 55, false, QStringLiteral("<pag><vTroco>0.50</vTroco></pag>")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.versao) + " " + std::to_string(c.modelo));
        NFe.infNFe.SetVersao(c.versao);
        NFe.Ide.modelo = c.modelo;
        // The payments from PreencherModelo or the previous case are dropped, so each case holds
        // only its own.
        NFe.pag.Clear();
        NFe.pag.vTroco = Currency(0.5);
        if (c.comPagamento) {
            auto* p = NFe.pag.New();
            p->tPag = fpDinheiro;
            p->vPag = Currency(10);
            p = NFe.pag.New();
            p->tPag = fpCartaoCredito;  // integration type without CNPJ: card holds only it
            p->tpIntegra = tiPagIntegrado;
            p->vPag = Currency(5);
        }
        const QString xml = Gerar();
        if (c.esperado.isEmpty())
            EXPECT_FALSE(xml.contains(QStringLiteral("<pag>")));
        else
            EXPECT_TRUE(xml.contains(c.esperado)) << xml.toStdString();
    }

    // A debit card with neither CNPJ nor integration type: no card.
    NFe.pag.Clear();
    // fpCartaoDebito without CNPJ or tpIntegra gives no card group, unlike the credit card above.
    NFe.pag.New()->tPag = fpCartaoDebito;
    EXPECT_FALSE(Gerar().contains(QStringLiteral("<card>")));
}

TEST_F(NFeWGrupos, TotalsSkipEmptyServiceAndRetentionGroups)
{
    // Competence date and deduction are set but vServ stays 0, and the group is left out all the
    // same.
    NFe.Total.ISSQNtot.cRegTrib = RTISSNenhum;
    NFe.Total.ISSQNtot.dCompet = EncodeDate(2024, 5, 10);
    NFe.Total.ISSQNtot.vDeducao = Currency(1);
    QString total = Grupo(Gerar(), QStringLiteral("total"));
    EXPECT_FALSE(total.contains(QStringLiteral("ISSQNtot")));
    EXPECT_FALSE(total.contains(QStringLiteral("retTrib")));
    // The version 4.00 totals are written even when zero.
    EXPECT_TRUE(total.contains(QStringLiteral("<vFCP>0.00</vFCP>")));
    EXPECT_TRUE(total.contains(QStringLiteral("<vIPIDevol>0.00</vIPIDevol>")));

    // A non-zero vServ brings ISSQNtot back with the fields already set; a non-zero vIRRF brings
    // retTrib with that field alone.
    NFe.Total.ISSQNtot.vServ = Currency(100);
    NFe.Total.retTrib.vIRRF = Currency(1.5);
    total = Grupo(Gerar(), QStringLiteral("total"));
    EXPECT_TRUE(total.contains(QStringLiteral("<ISSQNtot><vServ>100.00</vServ><dCompet>2024-05-10</dCompet>"
                                              "<vDeducao>1.00</vDeducao></ISSQNtot><retTrib><vIRRF>1.50</vIRRF></retTrib>")))
        << total.toStdString();

    // Version 2.00 drops the fields that later versions added, even though the model still holds
    // them.
    NFe.infNFe.SetVersao(2.00);
    total = Grupo(Gerar(), QStringLiteral("total"));
    for (const char* tag : {"vICMSDeson", "vFCP", "vFCPST", "vIPIDevol", "dCompet", "vDeducao"})
        EXPECT_FALSE(total.contains(QLatin1String(tag))) << tag;
}

TEST_F(NFeWGrupos, TransportWithSixTrailersVolumesAndSeals)
{
    // Six trailers against a maximum of 5: all six are written and one alert follows.
    for (int i = 0; i < 6; ++i) {
        auto* r = NFe.Transp.Reboque.New();
        r->placa = QStringLiteral("ABC1D2") + QString::number(i);
        r->UF = QStringLiteral("SP");
    }
    auto* v = NFe.Transp.Vol.New();
    v->qVol = 2;
    // Written as 12.500, with three decimals.
    v->pesoB = Currency(12.5);
    v->Lacres.New()->nLacre = QStringLiteral("L1");
    v->Lacres.New()->nLacre = QStringLiteral("L2");
    NFe.Transp.Transporta.CNPJCPF = QStringLiteral("11222333000181");
    // The blanks around ISENTO are trimmed in the output.
    NFe.Transp.Transporta.IE = QStringLiteral(" ISENTO ");
    // An invalid UF is still written as given, with the X10 alert.
    NFe.Transp.Transporta.UF = QStringLiteral("XX");
    const QString transp = Grupo(Gerar(), QStringLiteral("transp"));
    EXPECT_EQ(transp.count(QStringLiteral("<reboque>")), 6);
    EXPECT_TRUE(transp.contains(QStringLiteral("<transporta><CNPJ>11222333000181</CNPJ><IE>ISENTO</IE><UF>XX</UF></transporta>")))
        << transp.toStdString();
    EXPECT_TRUE(transp.contains(QStringLiteral("<vol><qVol>2</qVol><pesoB>12.500</pesoB><lacres><nLacre>L1</nLacre></lacres>"
                                               "<lacres><nLacre>L2</nLacre></lacres></vol>")));
    // The transporta alert comes before the reboque one.
    EXPECT_EQ(AlertasTexto(), QStringLiteral("TAG:<transp><transporta> ID:X10/UF(Sigla da UF) - Conteúdo inválido.\n"
                                             "TAG:<transp> ID:X22/reboque(Reboque) - Número de ocorrências maior que o máximo "
                                             "permitido - Máximo 5."));
}

TEST_F(NFeWGrupos, BillingWithDuplicatesOnlyAndRequiredInvoiceFields)
{
    // Installments with no fat group: cobr holds the dup alone.
    auto* d = NFe.Cobr.Dup.New();
    d->nDup = QStringLiteral("001");
    d->dVenc = EncodeDate(2024, 6, 10);
    d->vDup = Currency(10);
    EXPECT_TRUE(Gerar().contains(QStringLiteral(
        "<cobr><dup><nDup>001</nDup><dVenc>2024-06-10</dVenc><vDup>10.00</vDup></dup></cobr>")));

    // A fat with only vOrig: by default nFat is then required, hence the Y03 alert.
    NFe.Cobr.Fat.vOrig = Currency(10);
    Gerar();
    EXPECT_TRUE(AlertasTexto().contains(QStringLiteral("ID:Y03/nFat(Número da fatura) - Nenhum valor informado.")));
    // With the option off, the same fat is written with vOrig alone and no alert.
    Escritor.Opcoes().CamposFatObrigatorios = false;
    EXPECT_TRUE(Gerar().contains(QStringLiteral("<cobr><fat><vOrig>10.00</vOrig></fat><dup>")));
    EXPECT_TRUE(AlertasTexto().isEmpty()) << AlertasTexto().toStdString();
}

TEST_F(NFeWGrupos, ObservationsKeepOrTrimTheFieldNameAndNeverBreakTheXml)
{
    auto* c = NFe.InfAdic.obsCont.New();
    c->xCampo = QStringLiteral(" Campo ");
    c->xTexto = QStringLiteral("texto");
    auto* f = NFe.InfAdic.obsFisco.New();
    f->xCampo = QStringLiteral(" Campo ");
    f->xTexto = QStringLiteral("texto");
    auto* q = NFe.InfAdic.obsCont.New();
    // A quote and an ampersand inside the attribute must come out escaped for the XML to stay well
    // formed.
    q->xCampo = QStringLiteral("a\" b=\"c & d");
    q->xTexto = QStringLiteral("x");
    // With space trimming off, obsCont keeps " Campo " as given, while obsFisco is still trimmed
    // to "Campo".
    Escritor.Gerador().Opcoes.RetirarEspacos = false;
    const QString xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral("<obsCont xCampo=\" Campo \"><xTexto>texto</xTexto></obsCont>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<obsCont xCampo=\"a&quot; b=&quot;c &amp; d\"><xTexto>x</xTexto></obsCont>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<obsFisco xCampo=\"Campo\"><xTexto>texto</xTexto></obsFisco>")));
    // libxml2 parses the written text back, which shows the escaping kept the document well
    // formed.
    EXPECT_TRUE(NFeWComparacao::LerDocumento(xml.toUtf8()) != nullptr);

    // Field name checks and the limit of ten.
    c->xCampo = QStringLiteral("   ");
    f->xCampo = QString(21, u'x');
    // Two obsCont already exist, so ten more make twelve, over the limit of 10.
    for (int i = 0; i < 10; ++i) {
        auto* o = NFe.InfAdic.obsCont.New();
        o->xCampo = QStringLiteral("c");
        o->xTexto = QStringLiteral("t");
    }
    Gerar();
    const QString a = AlertasTexto();
    EXPECT_TRUE(a.contains(QStringLiteral("ID:Z04/obsCont(Observações de interesse do contribuite) - Número de ocorrências "
                                          "maior que o máximo permitido - Máximo 10.")));
    EXPECT_TRUE(a.contains(QStringLiteral("ID:ZO5/xCampo(Identificação do Campo) - Nenhum valor informado.")));
    EXPECT_TRUE(a.contains(QStringLiteral("ID:ZO8/xCampo(Identificação do Campo) - Tamanho maior que o máximo permitido.")));
}

TEST_F(NFeWGrupos, TechnicalResponsibleWithHashCSRT)
{
    NFe.infRespTec.CNPJ = QStringLiteral("11222333000181");
    NFe.infRespTec.xContato = QStringLiteral("Fulano");
    NFe.infRespTec.email = QStringLiteral("fulano@exemplo.com");
    NFe.infRespTec.fone = QStringLiteral("1133334444");
    // Without a CSRT the group ends at fone, with no hashCSRT.
    QString xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral("<fone>1133334444</fone></infRespTec>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("hashCSRT")));

    // The published example: CSRT and key give this digest.
    Escritor.SetIdCSRT(1);
    Escritor.SetCSRT(QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"));
    NFe.Ide.cUF = 41;
    NFe.Ide.dEmi = EncodeDateTime(2018, 6, 1, 10, 0, 0, 0);
    NFe.Emit.CNPJCPF = QStringLiteral("78393592000146");
    NFe.Ide.modelo = 55;
    NFe.Ide.serie = 890;
    NFe.Ide.nNF = 604;
    NFe.Ide.tpEmis = teNormal;
    NFe.Ide.cNF = 2819069;
    xml = Gerar();
    // The key splits as 41 | 1806 | 78393592000146 | 55 | 890 | 000000604 | 1 | 02819069 | 7: cUF,
    // year and month of dEmi, CNPJ, model, series, nNF, tpEmis, cNF padded to eight digits, check
    // digit. ASSERT stops the test here, so a wrong key does not also report the digest.
    ASSERT_EQ(Escritor.ChaveNFe(), QStringLiteral("41180678393592000146558900000006041028190697"));
    // idCSRT 1 is written with two digits.
    EXPECT_TRUE(xml.contains(QStringLiteral("<idCSRT>01</idCSRT><hashCSRT>aWv6LeEM4X6u4+qBI2OYZ8grigw=</hashCSRT></infRespTec>")))
        << xml.toStdString();
}

TEST_F(NFeWGrupos, ExportPurchaseAndSugarCane)
{
    NFe.exporta.UFSaidaPais = QStringLiteral("SP");
    NFe.exporta.xLocExporta = QStringLiteral("SANTOS");
    NFe.compra.xPed = QStringLiteral("P1");
    NFe.cana.safra = QStringLiteral("2024/2025");
    NFe.cana.ref = QStringLiteral("05/2024");
    auto* d = NFe.cana.fordia.New();
    d->dia = 1;
    d->qtde = Currency(10);
    // Both quantities are written with ten decimals.
    NFe.cana.qTotMes = 10;
    const QString xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral("<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>SANTOS</xLocExporta></exporta>"
                                            "<compra><xPed>P1</xPed></compra><cana><safra>2024/2025</safra><ref>05/2024</ref>"
                                            "<forDia dia=\"1\"><qtde>10.0000000000</qtde></forDia><qTotMes>10.0000000000</qTotMes>")))
        << xml.toStdString();

    // In 2.00 exporta uses the UFEmbarq and xLocEmbarq names, and UFSaidaPais, though still set,
    // is not written.
    NFe.infNFe.SetVersao(2.00);
    NFe.exporta.UFembarq = QStringLiteral("RJ");
    NFe.exporta.xLocEmbarq = QStringLiteral("RIO");
    EXPECT_TRUE(Gerar().contains(QStringLiteral("<exporta><UFEmbarq>RJ</UFEmbarq><xLocEmbarq>RIO</xLocEmbarq></exporta>")));
}

}  // namespace
