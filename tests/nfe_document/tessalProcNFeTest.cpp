// The nfeProc builder: from the two texts, from an answer file, from its own fields, and
// the alerts that stop it.

#include "tessalNFe.h"
#include "tessalNFeR.h"
#include "tessalProcNFe.h"

#include "DateTime.h"
#include "tessalAuxiliar.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

const QString Chave = QStringLiteral("13171259594315000157550010000000221000000011");  // state 13, AM
const QString NFeAssinada =
    QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" versao=\"4.00\"><ide>"
                   "<cUF>13</cUF></ide></infNFe><Signature><SignatureValue>sv=</SignatureValue></Signature></NFe>")
        .arg(Chave);

// The previous time-zone settings are saved in SetUp and restored in TearDown, so forcing tzTessal
// here does not leak into other tests, which share that global configuration.
class tessalProcNFe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FPasta.isValid());
        // The saved copy must be taken before SetModoDeteccao, otherwise TearDown would restore
        // the changed mode.
        FFusoSalvo.Assign(ConfiguracaoFusoHorario());
        ConfiguracaoFusoHorario().SetModoDeteccao(tzTessal);
    }
    void TearDown() override { ConfiguracaoFusoHorario().Assign(FFusoSalvo); }

    QString Gravar(const QString& nome, const QString& texto)
    {
        const QString caminho = FPasta.filePath(nome);
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.toUtf8());
        return caminho;
    }

    // The ID part of each alert line, in order.
    static QStringList Ids(const TProcNFe& proc)
    {
        // For "TAG: ID:XR04/NFE(NFE) - Arquivo não encontrado." the text after the first "ID:" and
        // before the first '/' is "XR04".
        QStringList ids;
        for (const QString& linha : proc.Gerador.ListaDeAlertas)
            ids << linha.section(QStringLiteral("ID:"), 1).section(u'/', 0, 0);
        return ids;
    }

    QTemporaryDir FPasta;
    TTimeZoneConf FFusoSalvo;
};

QString Declaracao() { return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); }

// The expected output has the declaration, then the nfeProc opening tag, then the NFe and the
// protocol joined with nothing between them.
QString NfeProc(const QString& versao, const QString& nfe, const QString& prot)
{
    return Declaracao() + QStringLiteral("<nfeProc versao=\"%1\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">").arg(versao) +
           nfe + prot + QStringLiteral("</nfeProc>");
}

}  // namespace

// With both texts set and no paths, GerarXML is expected to wrap them verbatim under the given
// version.
TEST_F(tessalProcNFe, DosDoisTextos)
{
    TProcNFe proc;
    proc.XML_NFe = NFeAssinada;
    proc.XML_prot = QStringLiteral("<protNFe versao=\"4.00\"><infProt><nProt>1</nProt></infProt></protNFe>");
    proc.Versao = QStringLiteral("4.00");
    EXPECT_TRUE(proc.GerarXML());
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, NfeProc(QStringLiteral("4.00"), NFeAssinada, proc.XML_prot));

    // Only one of the two: nothing gathered, nothing written, no alert.
    TProcNFe metade;
    metade.XML_NFe = NFeAssinada;
    // This path does not exist, yet no alert is expected, unlike SemArquivosSoAlertas where the
    // same kind of path alone gives XR04.
    metade.PathNFe = FPasta.filePath(QStringLiteral("nao-existe.xml"));
    EXPECT_TRUE(metade.GerarXML());
    EXPECT_TRUE(metade.Gerador.ArquivoFormatoXML.isEmpty());
    EXPECT_TRUE(metade.XML_prot.isEmpty());
}

// A missing NFe file alone makes GerarXML return false with three alerts in this order: XR04, XR01
// and XR06. Nothing is written.
TEST_F(tessalProcNFe, SemArquivosSoAlertas)
{
    TProcNFe proc;
    proc.PathNFe = FPasta.filePath(QStringLiteral("nao-existe.xml"));
    EXPECT_FALSE(proc.GerarXML());
    EXPECT_EQ(Ids(proc), QStringList({QStringLiteral("XR04"), QStringLiteral("XR01"), QStringLiteral("XR06")}));
    EXPECT_EQ(proc.Gerador.ListaDeAlertas.first(), QStringLiteral("TAG: ID:XR04/NFE(NFE) - Arquivo não encontrado."));
    EXPECT_TRUE(proc.Gerador.ArquivoFormatoXML.isEmpty());

    // Once the NFe file exists, only the missing answer is reported (XR06), and chNFe has already
    // been taken from the Id with its "NFe" prefix removed.
    TProcNFe semResposta;
    semResposta.PathNFe = Gravar(QStringLiteral("nfe.xml"), NFeAssinada);
    semResposta.PathRetConsReciNFe = FPasta.filePath(QStringLiteral("recibo-ausente.xml"));
    EXPECT_FALSE(semResposta.GerarXML());
    EXPECT_EQ(Ids(semResposta), QStringList({QStringLiteral("XR06")}));
    EXPECT_EQ(semResposta.chNFe, Chave);
}

// The receipt answer holds a foreign protocol before the one for this key, so the choice must go
// by chNFe and not by position.
TEST_F(tessalProcNFe, DaRespostaDoRecibo)
{
    const QString outro = QStringLiteral(
        "<protNFe versao=\"4.00\"><infProt><chNFe>35000000000000000000550010000000011000000010</chNFe>"
        "<nProt>111</nProt><cStat>100</cStat></infProt></protNFe>");
    const QString meu = QStringLiteral("<protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><nProt>222</nProt>"
                                       "<cStat>100</cStat></infProt></protNFe>")
                            .arg(Chave);
    const QString recibo = Gravar(QStringLiteral("recibo.xml"),
                                  QStringLiteral("<retConsReciNFe versao=\"4.00\"><cStat>104</cStat>") + outro + meu +
                                      QStringLiteral("</retConsReciNFe>"));
    const QString pathNFe = Gravar(QStringLiteral("nfe.xml"), NFeAssinada);

    TProcNFe proc;
    proc.PathNFe = pathNFe;
    proc.PathRetConsReciNFe = recibo;
    proc.Versao = QStringLiteral("4.00");
    EXPECT_TRUE(proc.GerarXML());  // the alert of the first, foreign protocol is cleared
    EXPECT_EQ(proc.nProt, QStringLiteral("222"));
    EXPECT_EQ(proc.XML_prot, meu);
    // The NFe read from the file gets "\r\n" appended in XML_NFe, yet the nfeProc below holds it
    // without that ending.
    EXPECT_EQ(proc.XML_NFe, NFeAssinada + QStringLiteral("\r\n"));
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, NfeProc(QStringLiteral("4.00"), NFeAssinada, meu));

    // A protocol number set beforehand takes the first protNFe, whatever its key.
    TProcNFe comNumero;
    comNumero.PathNFe = pathNFe;
    comNumero.PathRetConsReciNFe = recibo;
    // "999" matches neither protocol's nProt, yet the first protNFe is still taken.
    comNumero.nProt = QStringLiteral("999");
    EXPECT_TRUE(comNumero.GerarXML());
    EXPECT_EQ(comNumero.XML_prot, outro);
}

// The protocol expected from a cancelled-situation answer is built from several parts: Id,
// dhRecbto and nProt come from infCanc, verAplic and xMotivo from the outer retConsSitNFe, digVal
// from the original protNFe, cStat is 101, and cMsg and xMsg are empty.
TEST_F(tessalProcNFe, DaRespostaDeSituacaoCancelada)
{
    const QString situacao = QStringLiteral(
        "<retConsSitNFe versao=\"2.01\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006</verAplic><cStat>101</cStat>"
        "<xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>13</cUF><chNFe>%1</chNFe>"
        "<protNFe versao=\"2.00\"><infProt><tpAmb>2</tpAmb><verAplic>AM</verAplic><chNFe>%1</chNFe>"
        "<dhRecbto>2011-01-01T10:00:00</dhRecbto><nProt>113110000000001</nProt><digVal>dv=</digVal>"
        "<cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe>"
        "<retCancNFe versao=\"2.00\"><infCanc Id=\"ID113110000000009\"><tpAmb>2</tpAmb><cStat>101</cStat>"
        "<chNFe>%1</chNFe><dhRecbto>2011-01-02T11:00:00</dhRecbto><nProt>113110000000009</nProt></infCanc>"
        "</retCancNFe></retConsSitNFe>")
                                 .arg(Chave);
    TProcNFe proc;
    proc.PathNFe = Gravar(QStringLiteral("nfe.xml"), NFeAssinada);
    proc.PathRetConsSitNFe = Gravar(QStringLiteral("sit.xml"), situacao);
    proc.Versao = QStringLiteral("2.00");
    EXPECT_TRUE(proc.GerarXML());
    EXPECT_EQ(proc.XML_prot,
              QStringLiteral("<protNFe versao=\"2.00\"><infProt Id=\"ID113110000000009\"><tpAmb>2</tpAmb>"
                             "<verAplic>SP_NFE_PL_006</verAplic><chNFe>%1</chNFe><dhRecbto>2011-01-02T11:00:00</dhRecbto>"
                             "<nProt>113110000000009</nProt><digVal>dv=</digVal><cStat>101</cStat>"
                             "<xMotivo>Cancelamento de NF-e homologado</xMotivo><cMsg></cMsg><xMsg></xMsg>"
                             "</infProt></protNFe>")
                  .arg(Chave));
}

// For 2.00 the dhRecbto is expected without a zone suffix. For 4.00 it carries the zone of a
// state: the key's state when verAplic begins with "SV", and SP's zone for a verAplic beginning
// with "SP".
TEST_F(tessalProcNFe, DosProprioCampos)
{
    const TDateTime recebido = EncodeDateTime(2017, 12, 1, 10, 0, 0, 0);  // daylight saving in the south
    // The contingency server ("SV") takes the state from the key: AM, not RS.
    ASSERT_NE(FusoHorarioPorUF(QStringLiteral("AM"), recebido), FusoHorarioPorUF(QStringLiteral("RS"), recebido));
    struct Caso {
        const char* versao;
        const char* verAplic;
        const char* nProt;
        QString fuso;
        const char* id;
    } casos[] = {
        {"2.00", "SP_NFE_PL_008i2", "113170000000001", QString(), "ID113170000000001"},
        {"4.00", "SVRS201712010000", "113170000000001", FusoHorarioPorUF(QStringLiteral("AM"), recebido),
         "ID113170000000001"},
        {"4.00", "SP_NFE_PL_008i2", "ID113170000000001", FusoHorarioPorUF(QStringLiteral("SP"), recebido),
         "ID113170000000001"},
    };
    const QString pathNFe = Gravar(QStringLiteral("nfe.xml"), NFeAssinada);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.verAplic);
        TProcNFe proc;
        proc.PathNFe = pathNFe;
        proc.Versao = QString::fromLatin1(c.versao);
        proc.tpAmb = taHomologacao;
        proc.verAplic = QString::fromLatin1(c.verAplic);
        proc.dhRecbto = recebido;
        proc.nProt = QString::fromLatin1(c.nProt);
        proc.digVal = QStringLiteral("dv=");
        proc.cStat = 100;
        proc.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
        EXPECT_TRUE(proc.GerarXML());
        // Id is "ID" plus nProt, but an nProt that already begins with "ID" is used as it is. The
        // nProt element keeps whatever was set, and cMsg is expected as 0 here.
        EXPECT_EQ(proc.XML_prot,
                  QStringLiteral("<protNFe versao=\"%1\"><infProt Id=\"%2\"><tpAmb>2</tpAmb><verAplic>%3</verAplic>"
                                 "<chNFe>%4</chNFe><dhRecbto>2017-12-01T10:00:00%5</dhRecbto><nProt>%6</nProt>"
                                 "<digVal>dv=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                                 "<cMsg>0</cMsg><xMsg></xMsg></infProt></protNFe>")
                      .arg(proc.Versao, QString::fromLatin1(c.id), proc.verAplic, Chave, c.fuso, proc.nProt));
    }
}

TEST_F(tessalProcNFe, NfeProcDeDocumentoRealVoltaAoLeitor)
{
    // A real signed document and a protocol from the own fields: the result is well
    // formed and the reader finds the protocol in it.
    REQUIRE_FIXTURES();
    TProcNFe proc;
    proc.PathNFe = testsupport::Fixture(QStringLiteral("sped-nfe/nfe_layout4.xml"));
    proc.Versao = QStringLiteral("4.00");
    proc.verAplic = QStringLiteral("RS20180925");
    proc.tpAmb = taHomologacao;
    proc.dhRecbto = EncodeDateTime(2018, 9, 25, 15, 20, 0, 0);
    proc.nProt = QStringLiteral("143180000000001");
    proc.cStat = 100;
    proc.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    ASSERT_TRUE(proc.GerarXML()) << proc.Gerador.ListaDeAlertas.join(u'\n').toStdString();

    const QByteArray xml = proc.Gerador.ArquivoFormatoXML.toUtf8();
    // XML_PARSE_NONET keeps libxml2 off the network; a null result means the output is not
    // well-formed XML.
    xmlDoc* doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);

    TNFe nfe;
    // The reader fills the given TNFe, so procNFe must hold the protocol data after LerXml.
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = proc.Gerador.ArquivoFormatoXML;
    leitor.LerXml();
    EXPECT_EQ(nfe.procNFe.chNFe, QStringLiteral("43180906929383000163550010000000261000010301"));
    EXPECT_EQ(nfe.procNFe.nProt, proc.nProt);
    EXPECT_EQ(nfe.procNFe.cStat, 100);
    // The receipt time, written with its zone, must read back as the same TDateTime that was set.
    EXPECT_EQ(nfe.procNFe.dhRecbto, proc.dhRecbto);
    EXPECT_EQ(nfe.Det.Count(), 1);
}

// Assign copies the data fields (number, NFe text, date) but not Gerador, so the copy starts with
// no alerts.
TEST(tessalProcNFeCopia, AssignCopiaTudoMenosOGerador)
{
    TProcNFe origem;
    origem.nProt = QStringLiteral("1");
    origem.XML_NFe = QStringLiteral("<NFe/>");
    origem.dhRecbto = EncodeDate(2020, 1, 2);
    origem.Gerador.ListaDeAlertas << QStringLiteral("alerta");
    TProcNFe copia;
    copia.Assign(origem);
    EXPECT_EQ(copia.nProt, QStringLiteral("1"));
    EXPECT_EQ(copia.XML_NFe, QStringLiteral("<NFe/>"));
    EXPECT_EQ(copia.dhRecbto, origem.dhRecbto);
    EXPECT_TRUE(copia.Gerador.ListaDeAlertas.isEmpty());
}
