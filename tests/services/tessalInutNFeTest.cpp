// Number-range voiding, register query and CSC administration messages.

#include "IcpPki.h"
#include "KerboDFeSSL.h"
#include "KerboUtilXml.h"
#include "TestSupport.h"
#include "tessalAdmCSCNFCe.h"
#include "tessalConsCad.h"
#include "tessalInutNFe.h"
#include "tessalRetAdmCSCNFCe.h"
#include "tessalRetConsCad.h"
#include "tessalRetInutNFe.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using testsupport::ReadFixture;

namespace {

// Returns the Schemas/NFe folder beside the running test binary, found through the Linux
// /proc/self/exe link with symlinks resolved, but only when inutNFe_v4.00.xsd is present there;
// otherwise it returns an empty string, which the caller treats as the signal to skip schema
// validation.
QString PastaSchemas()
{
    const QString aoLado = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe");
    return QFileInfo::exists(aoLado + QStringLiteral("/inutNFe_v4.00.xsd")) ? aoLado : QString();
}

// True when any alert the generator collected contains trecho as a substring, so a test needs to
// match only the fixed wording and not the whole alert text.
bool TemAlerta(const TGerador& g, const QString& trecho)
{
    for (const QString& a : g.ListaDeAlertas)
        if (a.contains(trecho))
            return true;
    return false;
}

// Builds a request that generates without alerts: a four-digit year, a range with nNFIni below
// nNFFin, and a justification long enough to pass the minimum-length check; tests call this first
// and then change only the field they exercise.
void Preencher(TinutNFe& i)
{
    i.tpAmb = taHomologacao;
    i.cUF = 35;
    i.ano = 2024;
    i.CNPJ = testsupport::icp::kCNPJ;
    i.modelo = 55;
    i.serie = 1;
    i.nNFIni = 10;
    i.nNFFin = 12;
    i.xJust = QStringLiteral("Numeracao pulada por falha no sistema");
    i.Versao = QStringLiteral("4.00");
}

}  // namespace

TEST(InutNFe, IdTrabalhadoEValidacaoNoSchema)
{
    TinutNFe inut;
    Preencher(inut);
    // On failure the alerts are joined one per line, so the reason appears in the test output.
    ASSERT_TRUE(inut.GerarXML()) << inut.Gerador.ListaDeAlertas.join(u'\n').toStdString();
    // The ID is built from ID + cUF 35 + two-digit year 24 + CNPJ + model 55 + series padded to 3
    // (001) + nNFIni padded to 9 (000000010) + nNFFin padded to 9 (000000012); 2+2+2+14+2+3+9+9
    // gives the 43 characters checked next.
    EXPECT_EQ(inut.ID, QStringLiteral("ID3524") + testsupport::icp::kCNPJ + QStringLiteral("55001000000010000000012"));
    EXPECT_EQ(inut.ID.size(), 43);
    // GerarXML shortens ano on the object itself from 2024 to 24, not just in the written text.
    EXPECT_EQ(inut.ano, 24);
    EXPECT_TRUE(inut.Gerador.ArquivoFormatoXML.contains(QStringLiteral("<ano>24</ano>")));
    // The file name is the ID without its leading "ID", plus the -ped-inu.xml suffix.
    EXPECT_EQ(inut.ObterNomeArquivo(), inut.ID.mid(2) + QStringLiteral("-ped-inu.xml"));

    // The ID and file-name checks above still run when the XSDs are absent; only signing and
    // validation are skipped.
    if (PastaSchemas().isEmpty())
        GTEST_SKIP() << "official NF-e schemas absent";
    const QString senha = QStringLiteral("s");
    TDFeSSL ssl;
    ssl.SetNameSpaceURI(QStringLiteral("http://www.portalfiscal.inf.br/nfe"));
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    // The PFX is built with the same password that SetSenha receives; if the two differ, the
    // certificate cannot be opened for signing.
    ssl.SetDadosPFX(testsupport::icp::Pfx(testsupport::icp::Empresa(), senha));
    ssl.SetSenha(senha);
    // The signature is placed in the inutNFe root and references the infInut element, whose Id
    // attribute carries the ID.
    const QString assinado = ssl.Assinar(inut.Gerador.ArquivoFormatoXML, QStringLiteral("inutNFe"), QStringLiteral("infInut"));
    QString msg;
    EXPECT_TRUE(ssl.Validar(assinado, PastaSchemas() + QStringLiteral("/inutNFe_v4.00.xsd"), msg)) << msg.toStdString();

    // Read back, signature included; writing it again gives the same document.
    TinutNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(assinado));
    EXPECT_EQ(lido.ID, inut.ID);
    EXPECT_EQ(lido.ano, 24);
    EXPECT_EQ(lido.nNFFin, 12);
    EXPECT_EQ(lido.Versao, QStringLiteral("4.00"));
    // The signature reference is the infInut Id with a leading '#', which ties the signature to
    // the element it covers.
    EXPECT_EQ(lido.signature.URI, u'#' + inut.ID);
    EXPECT_FALSE(lido.signature.SignatureValue.isEmpty());
    ASSERT_TRUE(lido.GerarXML());
    // The infInut rewritten from the read object must equal the signed one exactly; any change in
    // field order or formatting would make the regenerated document differ from what was signed.
    EXPECT_EQ(ExtrairTagXml(lido.Gerador.ArquivoFormatoXML, QStringLiteral("infInut"), true),
              ExtrairTagXml(assinado, QStringLiteral("infInut"), true));
    // The signature read back is written out again, not dropped, when the document is regenerated.
    EXPECT_TRUE(lido.Gerador.ArquivoFormatoXML.contains(lido.signature.SignatureValue));
}

TEST(InutNFe, CasosDoPedido)
{
    struct Caso {
        const char* nome;
        int ano, ini, fin;
        QString just;
        QString trecho;   // expected in the message
        QString alerta;   // expected alert, empty for none
    } casos[] = {
        {"ano 2000", 2000, 1, 1, QStringLiteral("Justificativa valida aqui"), QStringLiteral("<ano>00</ano>"), QString()},
        {"ano de dois digitos", 24, 1, 1, QStringLiteral("Justificativa valida aqui"), QStringLiteral("<ano>24</ano>"), QString()},
        {"final menor", 2024, 12, 10, QStringLiteral("Justificativa valida aqui"),
         QStringLiteral("<nNFIni>12</nNFIni><nNFFin>10</nNFFin>"),
         QStringLiteral("O numero final não pode ser menor que o inicial")},
        {"quebra de linha", 2024, 1, 1, QStringLiteral("Primeira linha\nsegunda linha"),
         QStringLiteral("<xJust>Primeira linha;segunda linha</xJust>"), QString()},
        {"e comercial", 2024, 1, 1, QStringLiteral("Falha A & B no sistema"),
         QStringLiteral("<xJust>Falha A &amp; B no sistema</xJust>"), QString()},
        {"curta", 2024, 1, 1, QStringLiteral("14 caracteres!"), QStringLiteral("<xJust>14 caracteres!</xJust>"),
         QStringLiteral("Tamanho menor que o mínimo permitido")},
    };
    // Year 2000 becomes "00" and a year already given as 24 stays 24; a reversed range is still
    // written but raises an alert; a newline in xJust becomes ';' and '&' is escaped; a
    // 14-character justification falls below the minimum and raises an alert.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TinutNFe inut;
        Preencher(inut);
        inut.ano = c.ano;
        inut.nNFIni = c.ini;
        inut.nNFFin = c.fin;
        inut.xJust = c.just;
        // GerarXML returns false whenever an alert is raised, yet it still produces the XML, which
        // is why the expected fragment is checked in every case.
        EXPECT_EQ(inut.GerarXML(), c.alerta.isEmpty());
        EXPECT_TRUE(inut.Gerador.ArquivoFormatoXML.contains(c.trecho)) << inut.Gerador.ArquivoFormatoXML.toStdString();
        if (!c.alerta.isEmpty()) {
            EXPECT_TRUE(TemAlerta(inut.Gerador, c.alerta));
        }
    }
    // The year reduction also feeds the ID: 2000 must appear as "00" right after cUF 35, giving
    // the ID3500 prefix. The return value is ignored because this request is valid.
    TinutNFe ano2000;
    Preencher(ano2000);
    ano2000.ano = 2000;
    ano2000.GerarXML();
    EXPECT_TRUE(ano2000.ID.startsWith(QStringLiteral("ID3500")));
}

TEST(InutNFe, LeituraDeDocumentoGuardado)
{
    REQUIRE_FIXTURES();
    const QString pedido = QString::fromUtf8(ReadFixture(QStringLiteral("sped-nfe/exemplo_xml_inutiliza.xml")));
    ASSERT_FALSE(pedido.isEmpty());
    const QString resposta = QStringLiteral(
        "<retInutNFe versao=\"4.00\"><infInut Id=\"ID135220000000001\"><tpAmb>1</tpAmb><verAplic>SP_NFE</verAplic>"
        "<cStat>102</cStat><xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>22</ano>"
        "<CNPJ>93623057000128</CNPJ><mod>55</mod><serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin>"
        "<dhRecbto>2022-05-02T10:00:00-03:00</dhRecbto><nProt>135220000000001</nProt></infInut></retInutNFe>");
    // Wraps the inutNFe element taken from the stored request, followed by the hand-written
    // answer, in a procInutNFe envelope, matching the layout of a saved processed request.
    const QString proc = QStringLiteral("<procInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">")
                         + ExtrairTagXml(pedido, QStringLiteral("inutNFe"), true) + resposta
                         + QStringLiteral("</procInutNFe>");
    TinutNFe inut;
    ASSERT_TRUE(inut.LerXMLFromString(proc));
    // The ID breaks down as cUF 35, year 22, CNPJ 93623057000128, model 55, series 001, and range
    // 000000001 to 000000010.
    EXPECT_EQ(inut.ID, QStringLiteral("ID35229362305700012855001000000001000000010"));
    EXPECT_EQ(inut.xJust, QStringLiteral("Testando Inutilização"));
    EXPECT_EQ(inut.nNFFin, 10);
    EXPECT_EQ(inut.RetInutNFe.cStat, 102);
    EXPECT_EQ(inut.RetInutNFe.nProt, QStringLiteral("135220000000001"));
    // The answer's own Id attribute differs from the request ID, and the answer has no xJust, so
    // RetInutNFe's Id and xJust here come from the request part of the envelope.
    EXPECT_EQ(inut.RetInutNFe.Id, inut.ID);
    EXPECT_EQ(inut.RetInutNFe.xJust, QStringLiteral("Testando Inutilização"));
    EXPECT_EQ(inut.RetInutNFe.Modelo, 55);
    // Written again from what was read, the identifier comes out the same.
    inut.GerarXML();
    EXPECT_EQ(inut.ID, QStringLiteral("ID35229362305700012855001000000001000000010"));

    TRetInutNFe so;
    so.Leitor.Arquivo = resposta;
    ASSERT_TRUE(so.LerXml());
    EXPECT_EQ(so.cStat, 102);
    // Read on its own, the answer leaves Id empty; the Id attribute of its infInut element is not
    // taken.
    EXPECT_TRUE(so.Id.isEmpty());
    TRetInutNFe nada;
    nada.Leitor.Arquivo = QStringLiteral("<retConsCad/>");
    // A document whose root is not retInutNFe makes LerXml return false.
    EXPECT_FALSE(nada.LerXml());
}

// Only one identifier is written, directly after UF, chosen in this order: IE over CNPJ over CPF.
// When all three are empty, infCons closes right after UF.
TEST(ConsCad, IdentificadorPorPrecedencia)
{
    struct Caso {
        QString ie, cnpj, cpf;
        QString trecho;
    } casos[] = {
        {QStringLiteral("111111111111"), QStringLiteral("11222333000181"), QStringLiteral("12345678909"),
         QStringLiteral("<UF>SP</UF><IE>111111111111</IE></infCons>")},
        {QString(), QStringLiteral("11222333000181"), QStringLiteral("12345678909"),
         QStringLiteral("<UF>SP</UF><CNPJ>11222333000181</CNPJ></infCons>")},
        {QString(), QString(), QStringLiteral("12345678909"), QStringLiteral("<UF>SP</UF><CPF>12345678909</CPF></infCons>")},
        {QString(), QString(), QString(), QStringLiteral("<UF>SP</UF></infCons>")},
    };
    for (const Caso& c : casos) {
        TConsCad cad;
        cad.Versao = QStringLiteral("2.00");
        cad.UF = QStringLiteral("SP");
        cad.IE = c.ie;
        cad.CNPJ = c.cnpj;
        cad.CPF = c.cpf;
        cad.GerarXML();
        EXPECT_TRUE(cad.Gerador.ArquivoFormatoXML.contains(c.trecho)) << cad.Gerador.ArquivoFormatoXML.toStdString();
        // Every request starts with the namespaced ConsCad root carrying versao, followed by xServ
        // CONS-CAD as the first child of infCons.
        EXPECT_TRUE(cad.Gerador.ArquivoFormatoXML.startsWith(
            QStringLiteral("<ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><infCons>"
                           "<xServ>CONS-CAD</xServ>")));
    }
}

TEST(ConsCad, RetornoComESemRegistros)
{
    // The answer's cStat is 259 when no infCad records follow and 111 otherwise. Its CNPJ is
    // deliberately given with only 13 digits.
    auto resposta = [](const QString& registros) {
        return QStringLiteral("<retConsCad versao=\"2.00\"><infCons><verAplic>SP</verAplic><cStat>%1</cStat>"
                              "<xMotivo>x</xMotivo><UF>SP</UF><CNPJ>1222333000181</CNPJ>"
                              "<dhCons>2024-03-11T10:00:00-03:00</dhCons><cUF>35</cUF>%2</infCons></retConsCad>")
            .arg(registros.isEmpty() ? 259 : 111)
            .arg(registros);
    };
    TRetConsCad vazio;
    vazio.Leitor.Arquivo = resposta(QString());
    ASSERT_TRUE(vazio.LerXML());
    EXPECT_EQ(vazio.cStat, 259);
    EXPECT_EQ(vazio.InfCad.Count(), 0);
    // The 13-digit CNPJ is left-padded with a zero to 14 digits when read; the same padding
    // applies to the CNPJ of each record.
    EXPECT_EQ(vazio.CNPJ, QStringLiteral("01222333000181"));

    QString registros;
    // For i from 1 to 3, each record differs by IE, name, street and start date 2001-02-0i, so the
    // test can check that the order is preserved.
    for (int i = 1; i <= 3; ++i)
        registros += QStringLiteral("<infCad><IE>11111111111%1</IE><CNPJ>1222333000181</CNPJ><UF>SP</UF>"
                                    "<cSit>1</cSit><xNome>EMPRESA %1</xNome><dIniAtiv>2001-02-0%1</dIniAtiv>"
                                    "<ender><xLgr>RUA %1</xLgr><cMun>3550308</cMun><CEP>1001000</CEP></ender></infCad>")
                         .arg(i);
    TRetConsCad tres;
    tres.Leitor.Arquivo = resposta(registros);
    ASSERT_TRUE(tres.LerXML());
    ASSERT_EQ(tres.InfCad.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TInfCadCollectionItem* c = tres.InfCad[i];
        EXPECT_EQ(c->xNome, QStringLiteral("EMPRESA %1").arg(i + 1));
        EXPECT_EQ(c->CNPJ, QStringLiteral("01222333000181"));
        EXPECT_EQ(c->xLgr, QStringLiteral("RUA %1").arg(i + 1));
        // dIniAtiv is parsed from text into a date value; the absent indCredNFe reads as 0 and the
        // absent dBaixa stays empty.
        EXPECT_EQ(c->dIniAtiv, EncodeDate(2001, 2, i + 1));
        EXPECT_EQ(c->cMun, 3550308);
        EXPECT_EQ(c->cSit, 1);
        EXPECT_EQ(c->indCredNFe, 0);
        EXPECT_TRUE(c->dBaixa.IsEmpty());
    }
}

TEST(AdmCSCNFCe, PedidoERetorno)
{
    TAdmCSCNFCe revoga;
    revoga.Versao = QStringLiteral("1.00");
    revoga.tpAmb = taHomologacao;
    revoga.indOP = ioRevogaCSC;
    revoga.raizCNPJ = QStringLiteral("11222333");
    revoga.idCsc = 2;
    revoga.codigoCsc = QStringLiteral("0123456789ABCDEF");
    ASSERT_TRUE(revoga.GerarXML()) << revoga.Gerador.ListaDeAlertas.join(u'\n').toStdString();
    // The revoke operation is written as indOp 3, the homologation environment as tpAmb 2, and
    // idCsc is zero-padded to six digits, so 2 becomes 000002.
    EXPECT_EQ(revoga.Gerador.ArquivoFormatoXML,
              QStringLiteral("<admCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
                             "<indOp>3</indOp><raizCNPJ>11222333</raizCNPJ><dadosCsc><idCsc>000002</idCsc>"
                             "<codigoCsc>0123456789ABCDEF</codigoCsc></dadosCsc></admCscNFCe>"));
    EXPECT_TRUE(revoga.ObterNomeArquivo().endsWith(QStringLiteral("-ped-csc.xml")));
    // Left at its defaults apart from raizCNPJ, the request carries no dadosCsc group; the result
    // of GerarXML is not checked.
    TAdmCSCNFCe consulta;
    consulta.raizCNPJ = QStringLiteral("11222333");
    consulta.GerarXML();
    EXPECT_FALSE(consulta.Gerador.ArquivoFormatoXML.contains(QStringLiteral("dadosCsc")));

    TRetAdmCSCNFCe dois;
    dois.Leitor.Arquivo = QStringLiteral(
        "<retAdmCscNFCe versao=\"1.00\"><tpAmb>2</tpAmb><indOp>1</indOp><cStat>150</cStat><xMotivo>ok</xMotivo>"
        "<dadosCsc><idCsc>1</idCsc><codigoCsc>A</codigoCsc></dadosCsc>"
        "<dadosCsc><idCsc>2</idCsc><codigoCsc>B</codigoCsc></dadosCsc></retAdmCscNFCe>");
    ASSERT_TRUE(dois.LerXml());
    EXPECT_EQ(dois.cStat, 150);
    // indOp 1 in the answer maps to ioConsultaCSC, and the two dadosCsc groups are kept in
    // document order.
    EXPECT_EQ(dois.indOP, ioConsultaCSC);
    ASSERT_EQ(dois.dadosCsc.Count(), 2);
    EXPECT_EQ(dois.dadosCsc[1]->idCsc, 2);
    EXPECT_EQ(dois.dadosCsc[1]->codigoCsc, QStringLiteral("B"));

    TRetAdmCSCNFCe nenhum;
    nenhum.Leitor.Arquivo = QStringLiteral("<retAdmCscNFCe versao=\"1.00\"><cStat>152</cStat></retAdmCscNFCe>");
    ASSERT_TRUE(nenhum.LerXml());
    // Even with no dadosCsc in the answer, the collection holds one item, with idCsc 0, rather
    // than being empty.
    ASSERT_EQ(nenhum.dadosCsc.Count(), 1);
    EXPECT_EQ(nenhum.dadosCsc[0]->idCsc, 0);
}
