// The NF-e writer's frame and identification: root and protocol, access key written back,
// QR code, referenced documents, alert lines, and the TXT form.

#include "NFeWComparacao.h"

#include "tessalLayoutTXT.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

// Member order matters: NFe is declared before Escritor, so the model exists before the writer is
// given it.
class NFeWTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time zone setting is global; it is saved here and restored in TearDown so one test's
        // zone does not reach the others.
        FusoAnterior.Assign(ConfiguracaoFusoHorario());
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        // A fixed -03:00 offset makes written times such as 2024-05-10T10:20:30-03:00 the same on
        // any machine.
        ConfiguracaoFusoHorario().SetTimeZoneStr(QStringLiteral("-03:00"));
        NFeWComparacao::PreencherModelo(NFe);
    }
    void TearDown() override { ConfiguracaoFusoHorario().Assign(FusoAnterior); }

    QString Gerar()
    {
        // Each call writes again from the current model, so a test can change NFe between calls.
        Escritor.GerarXml();
        return Escritor.Gerador().ArquivoFormatoXML;
    }
    // One alert per line, in the order the writer raised them.
    QString Alertas() const { return Escritor.Gerador().ListaDeAlertas.join(u'\n'); }

    TTimeZoneConf FusoAnterior;
    TNFe NFe;
    TNFeW Escritor{NFe};
};

TEST_F(NFeWTest, ValidModelWritesWithoutAlerts)
{
    const QString xml = Gerar();
    EXPECT_TRUE(Alertas().isEmpty()) << Alertas().toStdString();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</infNFe></NFe>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<dhEmi>2024-05-10T10:20:30-03:00</dhEmi>")));
    // The key's numeric code and check digit go back into the model.
    EXPECT_EQ(NFe.infNFe.ID.size(), 47);
    EXPECT_EQ(NFe.Ide.cNF, 12345678);
    // The check digit is the key's last character.
    EXPECT_EQ(QString::number(NFe.Ide.cDV), NFe.infNFe.ID.right(1));
    EXPECT_TRUE(xml.contains(QStringLiteral("<cNF>12345678</cNF>")));
    EXPECT_EQ(Escritor.ObterNomeArquivo(), NFe.infNFe.ID.mid(3) + QStringLiteral("-nfe.xml"));
    EXPECT_EQ(Escritor.ChaveNFe(), NFe.infNFe.ID.mid(3));
}

TEST_F(NFeWTest, SameModelTwiceGivesTheSameKey)
{
    // mid(35, 8) takes the eight characters just before the check digit, which sits at position 43
    // of the 44-character key.
    struct Caso {
        int cNF;
        const char* codigo;  // the code the key must carry; empty: any drawn code
    };
    // cNF -2 must give eight zeros, 0 lets the writer draw a code, and a valid code is kept as
    // given.
    for (const Caso& c : {Caso{-2, "00000000"}, Caso{0, ""}, Caso{87654321, "87654321"}}) {
        SCOPED_TRACE(c.cNF);
        NFe.Ide.cNF = c.cNF;
        const QString primeiro = Gerar();
        const QString chave = Escritor.ChaveNFe();
        // An empty codigo skips the check on the code.
        if (*c.codigo) {
            EXPECT_EQ(chave.mid(35, 8), QLatin1String(c.codigo));
        }
        // Even a drawn code must stay stable: the second run reuses what the first wrote back, so
        // the XML and the key match.
        EXPECT_EQ(Gerar(), primeiro);
        EXPECT_EQ(Escritor.ChaveNFe(), chave);
    }
}

TEST_F(NFeWTest, RootIsNFeOrNfeProcByProtocol)
{
    EXPECT_TRUE(Gerar().startsWith(QStringLiteral("<NFe ")));

    // Filling the protocol makes nfeProc the root, with protNFe after NFe.
    NFe.procNFe.nProt = QStringLiteral("135240000000001");
    NFe.procNFe.tpAmb = taProducao;
    NFe.procNFe.verAplic = QStringLiteral("SP_NFE_PL009");
    NFe.procNFe.chNFe = QStringLiteral("35240511222333000181550010000001231123456781");
    NFe.procNFe.dhRecbto = EncodeDateTime(2024, 5, 10, 10, 21, 0, 0);
    NFe.procNFe.digVal = QStringLiteral("abc=");
    NFe.procNFe.cStat = 100;
    NFe.procNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    QString xml = Gerar();
    EXPECT_TRUE(xml.startsWith(QStringLiteral(
        "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns=")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral(
        "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009</verAplic>"
        "<chNFe>35240511222333000181550010000001231123456781</chNFe><dhRecbto>2024-05-10T10:21:00-03:00</dhRecbto>"
        "<nProt>135240000000001</nProt><digVal>abc=</digVal><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>")));

    // A message only when there is one; texts of the answer never break the document.
    NFe.procNFe.cMsg = 7;
    NFe.procNFe.xMotivo = QStringLiteral("Rejeição: \"aspas\" & <tags>");
    xml = Gerar();
    // Setting cMsg also writes an empty xMsg next to it.
    EXPECT_TRUE(xml.contains(QStringLiteral("<cMsg>7</cMsg><xMsg></xMsg>")));
    // Quotes, &, < and > in xMotivo are written as entities.
    EXPECT_TRUE(xml.contains(QStringLiteral("<xMotivo>Rejeição: &quot;aspas&quot; &amp; &lt;tags&gt;</xMotivo>")));
    // Parsing the result back shows the text is still well-formed XML.
    EXPECT_TRUE(NFeWComparacao::LerDocumento(xml.toUtf8()) != nullptr);

    // Layout 2.00: no offset after the receipt time.
    NFe.infNFe.SetVersao(2.00);
    xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral("<dhRecbto>2024-05-10T10:21:00</dhRecbto>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<protNFe versao=\"2.00\">")));
}

TEST_F(NFeWTest, QrCodeInCdataUnlessItHoldsTheParameterForm)
{
    const QString url = QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode");
    struct Caso {
        QString qr;
        QString escrito;
        bool alertaTamanho;
    };
    // A QR text in the "?p=" parameter form is written as plain text.
    const QString comP = url + QStringLiteral("?p=") + QString(60, u'1');
    // Without "?p=" the text goes into CDATA. semP88 is 88 characters, and "<![CDATA[" plus "]]>"
    // add 12 to reach 100.
    const QString semP88 = url + u'/' + QString(88 - url.size() - 1, u'2');  // 88 + 12 of CDATA = 100
    // 87 + 12 = 99, one short of 100, so this case expects the qrCode alert.
    const QString semP87 = url + u'/' + QString(87 - url.size() - 1, u'3');
    const Caso casos[] = {
        {comP, QStringLiteral("<qrCode>") + comP + QStringLiteral("</qrCode>"), false},
        {semP88, QStringLiteral("<qrCode><![CDATA[") + semP88 + QStringLiteral("]]></qrCode>"), false},
        {semP87, QStringLiteral("<qrCode><![CDATA[") + semP87 + QStringLiteral("]]></qrCode>"), true},
    };
    // infNFeSupl is checked under model 65.
    NFe.Ide.modelo = 65;
    NFe.infNFeSupl.urlChave = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/consulta");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.qr.toStdString());
        NFe.infNFeSupl.qrCode = c.qr;
        const QString xml = Gerar();
        EXPECT_TRUE(xml.contains(QStringLiteral("</infNFe><infNFeSupl>") + c.escrito +
                                 QStringLiteral("<urlChave>https://www.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl></NFe>")))
            << xml.toStdString();
        EXPECT_EQ(Alertas().contains(QStringLiteral("qrCode")), c.alertaTamanho) << Alertas().toStdString();
    }
    // urlChave from layout 4.00 only.
    NFe.infNFe.SetVersao(3.10);
    EXPECT_FALSE(Gerar().contains(QStringLiteral("urlChave")));
}

TEST_F(NFeWTest, SignatureOnlyWhenSigned)
{
    // With the signature values empty, no Signature element is written.
    EXPECT_FALSE(Gerar().contains(QStringLiteral("<Signature")));
    NFe.signature.DigestValue = QStringLiteral("ZGlnZXN0");
    NFe.signature.SignatureValue = QStringLiteral("c2lnbmF0dXJl");
    NFe.signature.X509Certificate = QStringLiteral("Y2VydA==");
    const QString xml = Gerar();
    // The Reference URI is "#" followed by the Id written on infNFe.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Reference URI=\"#") + NFe.infNFe.ID + QStringLiteral("\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<DigestValue>ZGlnZXN0</DigestValue>")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</Signature></NFe>")));
    // taNunca leaves the signature out even though its values are set.
    Escritor.Opcoes().GerarTagAssinatura = taNunca;
    EXPECT_FALSE(Gerar().contains(QStringLiteral("<Signature")));
}

TEST_F(NFeWTest, SignedDocumentWrittenOverAndOverKeepsItsStateFlat)
{
    // A real certificate is longer than the layout's 999 characters: one alert per call.
    NFe.signature.DigestValue = QStringLiteral("ZGlnZXN0");
    NFe.signature.SignatureValue = QStringLiteral("c2lnbmF0dXJl");
    NFe.signature.X509Certificate = QString(1500, u'M');
    const QString primeiro = Gerar();
    // The signature has its own generator, so its alert is kept there and the writer's list, read
    // by Alertas(), stays empty.
    const TGerador& assinatura = NFe.signature.Gerador;
    const qsizetype nivel = assinatura.FTagNivel.size();
    const QStringList alertas = assinatura.ListaDeAlertas;
    ASSERT_EQ(alertas.size(), 1);
    EXPECT_TRUE(alertas.at(0).contains(QStringLiteral("X509Certificate"))) << alertas.at(0).toStdString();
    // 1000 more runs must give the same XML and leave the tag-level stack, the alerts and the
    // indentation level where the first run left them, so nothing builds up across calls.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Gerar(), primeiro) << "call " << i;
    EXPECT_EQ(assinatura.FTagNivel.size(), nivel);
    EXPECT_EQ(assinatura.ListaDeAlertas, alertas);
    EXPECT_EQ(assinatura.Opcoes.FNivelIdentacao, 0);
    EXPECT_TRUE(Alertas().isEmpty()) << Alertas().toStdString();
}

TEST_F(NFeWTest, ReferencedDocumentsAllWrittenThenOneAlert)
{
    // This first run only supplies a key whose check digit the writer computed.
    Gerar();
    const QString chave = Escritor.ChaveNFe();  // a key whose check digit is right
    // 501 entries, one over the maximum of 500.
    for (int i = 0; i < 501; ++i)
        NFe.Ide.NFref.New()->refNFe = chave;
    // Both children of one entry share its NFref.
    NFe.Ide.NFref[0]->RefNF.cUF = 35;
    NFe.Ide.NFref[0]->RefNF.AAMM = QStringLiteral("2405");
    NFe.Ide.NFref[0]->RefNF.CNPJ = QStringLiteral("11222333000181");
    NFe.Ide.NFref[0]->RefNF.modelo = 1;
    NFe.Ide.NFref[0]->RefNF.serie = 1;
    NFe.Ide.NFref[0]->RefNF.nNF = 10;
    const QString xml = Gerar();
    // All 501 are written; going over the limit only raises the one alert.
    EXPECT_EQ(xml.count(QStringLiteral("<NFref>")), 501);
    EXPECT_TRUE(xml.contains(QStringLiteral("<NFref><refNFe>") + chave + QStringLiteral("</refNFe>"
                                            "<refNF><cUF>35</cUF><AAMM>2405</AAMM><CNPJ>11222333000181</CNPJ><mod>01</mod>"
                                            "<serie>1</serie><nNF>10</nNF></refNF></NFref>")));
    // From 3.10 the references follow the contingency fields, at the end of ide.
    EXPECT_TRUE(xml.contains(QStringLiteral("</NFref></ide>")));
    EXPECT_EQ(Alertas(), QStringLiteral("TAG:<ide> ID:B12a/NFref(Quantidade de Documento Fiscal) - Número de ocorrências "
                                        "maior que o máximo permitido - Máximo 500."));
}

TEST_F(NFeWTest, AlertLinesInTheDefaultFormat)
{
    // An invalid municipality code and an empty natOp give two lines, natOp (B04) before cMunFG
    // (B12).
    NFe.Ide.cMunFG = 1234567;
    NFe.Ide.natOp.clear();
    Gerar();
    // Each line reads "TAG:<group> ID:code/tag(description) - message".
    EXPECT_EQ(Alertas(), QStringLiteral("TAG:<ide> ID:B04/natOp(Descrição da Natureza da Operação) - Nenhum valor informado.\n"
                                        "TAG:<ide> ID:B12/cMunFG(Código do Município FG) - Conteúdo inválido."));
}

TEST_F(NFeWTest, LayoutVersionsOfIde)
{
    // Exit date and time and the intermediary field are set to see how each layout writes them.
    NFe.Ide.dSaiEnt = EncodeDateTime(2024, 5, 11, 8, 0, 0, 0);
    NFe.Ide.hSaiEnt = EncodeTime(8, 0, 0, 0);
    NFe.Ide.indIntermed = iiOperacaoSemIntermediador;

    QString xml = Gerar();
    // Layout 4.00 writes one dhSaiEnt with its offset, before tpNF.
    EXPECT_TRUE(xml.contains(QStringLiteral("<dhSaiEnt>2024-05-11T08:00:00-03:00</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<indPres>1</indPres><indIntermed>0</indIntermed><procEmi>")));
    // indPag is left out in 4.00; in 3.10 it is written after natOp with 0.
    EXPECT_FALSE(xml.contains(QStringLiteral("<indPag>")));

    NFe.infNFe.SetVersao(3.10);
    xml = Gerar();
    EXPECT_TRUE(xml.contains(QStringLiteral("<natOp>VENDA</natOp><indPag>0</indPag><mod>55</mod>")));
    // Of the versions here, only 4.00 writes indIntermed.
    EXPECT_FALSE(xml.contains(QStringLiteral("indIntermed")));

    NFe.infNFe.SetVersao(2.00);
    xml = Gerar();
    // Layout 2.00 writes the date and the time separately with no offset, and has neither idDest
    // nor indFinal.
    EXPECT_TRUE(xml.contains(QStringLiteral("<dEmi>2024-05-10</dEmi><dSaiEnt>2024-05-11</dSaiEnt><hSaiEnt>08:00:00</hSaiEnt>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("idDest")));
    EXPECT_FALSE(xml.contains(QStringLiteral("indFinal")));
}

// ---------------------------------------------------------------------------
// TXT form

TEST(NFeWLayoutTXT, TemplatesPerVersion)
{
    struct Caso {
        const char* versao;
        int linhas;
    };
    // Number of lines per template: 130, 118, 105 and 87, from 4.00 down to 1.10.
    for (const Caso& c : {Caso{"4.00", 130}, Caso{"3.10", 118}, Caso{"2.00", 105}, Caso{"1.10", 87}}) {
        SCOPED_TRACE(c.versao);
        const QString t = CarregarLayoutTXT(QLatin1String(c.versao));
        // The three equal counts show that every line ends in "\n\r" (LF then CR) and that no lone
        // \n or \r occurs.
        EXPECT_EQ(t.count(QStringLiteral("\n\r")), c.linhas);
        EXPECT_EQ(t.count(u'\n'), c.linhas);
        EXPECT_EQ(t.count(u'\r'), c.linhas);
        EXPECT_TRUE(t.endsWith(QStringLiteral("\n\r")));
        EXPECT_EQ(t, t.toUpper());
        EXPECT_TRUE(t.contains(QStringLiteral("|") + QLatin1String(c.versao) + QStringLiteral("|^ID^")));
    }
    // Only exact version strings load; a near match such as "4.0", or one with a trailing space,
    // gives an empty template.
    for (const char* v : {"3.00", "4.0", "4.00 ", ""})
        EXPECT_TRUE(CarregarLayoutTXT(QLatin1String(v)).isEmpty()) << v;

    const QString t400 = CarregarLayoutTXT(QStringLiteral("4.00"));
    // Each line starts with a tag in angle brackets padded with spaces, followed by the TXT record
    // whose field names carry U+00A8.
    EXPECT_TRUE(t400.startsWith(QStringLiteral("<B>     NOTA FISCAL|1\n\r<B01>   A|4.00|^ID^\n\r<B01>   B|CUF\u00A8|CNF\u00A8|")));
    EXPECT_TRUE(t400.contains(QStringLiteral("<N01>   N|\n\r")));
    EXPECT_TRUE(t400.endsWith(QStringLiteral("<ZD07>  ZD07|IDCSRT\u00A8|HASHCSRT\u00A8\n\r")));
    // In 3.10 the N01 line has no "|" after N, unlike 4.00.
    EXPECT_TRUE(CarregarLayoutTXT(QStringLiteral("3.10")).contains(QStringLiteral("<N01>   N\n\r")));
    EXPECT_TRUE(CarregarLayoutTXT(QStringLiteral("2.00")).startsWith(QStringLiteral("<B01>   NOTA FISCAL|1\n\r<B01>   A|2.00|^ID^")));
    EXPECT_TRUE(CarregarLayoutTXT(QStringLiteral("1.10")).contains(QStringLiteral("<L00>   L|TPARMA\u00A8")));
}

TEST_F(NFeWTest, TxtFormFilledAlongsideTheXml)
{
    Escritor.Opcoes().GerarTXTSimultaneamente = true;
    Gerar();
    const QStringList linhas = tessalGerador::DividirEmLinhas(Escritor.Gerador().ArquivoFormatoTXT);
    ASSERT_GE(linhas.size(), 3);
    // The first TXT line is record A with the version and the full Id, prefix included.
    EXPECT_EQ(linhas[0], QStringLiteral("A|4.00|") + NFe.infNFe.ID);
    // The B line holds the ide values in template order, separated by "|", with dhEmi including
    // its offset.
    EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("B|35|12345678|VENDA|55|1|123|2024-05-10T10:20:30-03:00||1|1|3550308|")))
        << linhas[1].toStdString();
    EXPECT_TRUE(linhas.contains(QStringLiteral("C02|11222333000181")));
    // The U+00A8 marks of the template are not left in the written TXT.
    EXPECT_FALSE(Escritor.Gerador().ArquivoFormatoTXT.contains(QChar(0x00A8)));

    // Without the option there is no TXT form, and runs do not pile up.
    Escritor.Opcoes().GerarTXTSimultaneamente = false;
    Gerar();
    // With the option off, the TXT of the previous run is cleared rather than kept.
    EXPECT_TRUE(Escritor.Gerador().ArquivoFormatoTXT.isEmpty());
}

}  // namespace
