// Status, situation and receipt messages and the answer to a batch: writers checked against
// the official schemas, readers against answers with the cases the services rely on.

#include "KerboDFeSSL.h"
#include "KerboDFeUtil.h"
#include "TestSupport.h"
#include "tessalConsReciDFe.h"
#include "tessalConsSitNFe.h"
#include "tessalConsStatServ.h"
#include "tessalRetConsReciDFe.h"
#include "tessalRetConsSitNFe.h"
#include "tessalRetConsStatServ.h"
#include "tessalRetEnvNFe.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using testsupport::ReadFixture;

namespace {

// Namespace attribute handed to the request writers. The expected status XML shows it placed in
// the root start tag, before versao.
const QString kAtributoNs = QStringLiteral("xmlns=\"http://www.portalfiscal.inf.br/nfe\"");

// Resolves the folder beside the running executable through /proc/self/exe. Returns an empty
// string unless the status schema is found there, and callers use that empty result to skip the
// schema checks.
QString PastaSchemas()
{
    const QString aoLado = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe");
    return QFileInfo::exists(aoLado + QStringLiteral("/consStatServ_v4.00.xsd")) ? aoLado : QString();
}

// Validates through the libxml2 signing back end. msg receives the validator's text so a failed
// expectation can print it. With an empty PastaSchemas the path would become just "/" plus the
// schema name, so callers test the folder first.
bool ValidaNoSchema(const QString& xml, const QString& schema, QString& msg)
{
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    return ssl.Validar(xml, PastaSchemas() + u'/' + schema, msg);
}

// Substring match over every collected alert, so an alert passes whatever field name or value
// surrounds the fragment.
bool TemAlerta(const TGerador& g, const QString& trecho)
{
    for (const QString& a : g.ListaDeAlertas)
        if (a.contains(trecho))
            return true;
    return false;
}

// Valid access key built from fixed parts. Tests use it whole, or cut or alter its last character
// to make a key that must be rejected.
QString Chave()
{
    return MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1, EncodeDate(2024, 3, 10), 142, 1, 10714004);
}

}  // namespace

TEST(Consultas, PedidosValidamNosSchemas)
{
    // The last constructor argument controls whether cUF is written: AlertasDosPedidos builds one
    // with false and expects no cUF element at all.
    TConsStatServ status(QStringLiteral("4.00"), kAtributoNs, QString(), true);
    status.tpAmb = taHomologacao;
    status.cUF = 35;
    ASSERT_TRUE(status.GerarXML());
    // The expected text fixes the element order tpAmb, cUF, xServ, with xServ written as STATUS
    // although the test never sets it.
    EXPECT_EQ(status.Gerador.ArquivoFormatoXML,
              QStringLiteral("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                             "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>"));
    // Only the suffix of the status file name is checked; its prefix is left unchecked.
    EXPECT_TRUE(status.ObterNomeArquivo().endsWith(QStringLiteral("-ped-sta.xml")));

    TConsSitNFe sit;
    sit.tpAmb = taHomologacao;
    sit.chNFe = Chave();
    sit.Versao = QStringLiteral("4.00");
    ASSERT_TRUE(sit.GerarXML());
    // The situation request's file name is the whole access key followed by the suffix.
    EXPECT_EQ(sit.ObterNomeArquivo(), Chave() + QStringLiteral("-ped-sit.xml"));

    TConsReciDFe reci(QStringLiteral("4.00"), kAtributoNs, QStringLiteral("NFe"));
    reci.tpAmb = taHomologacao;
    reci.nRec = QStringLiteral("351000000012345");
    ASSERT_TRUE(reci.GerarXML());
    EXPECT_EQ(reci.ObterNomeArquivo(), QStringLiteral("351000000012345-ped-rec.xml"));
    // With "NFe" as the third argument the root is consReciNFe, so the document type is joined
    // into the element name.
    EXPECT_TRUE(reci.Gerador.ArquivoFormatoXML.startsWith(QStringLiteral("<consReciNFe xmlns=")));

    // The writer checks above run before this point, so they still run where no schema folder
    // exists.
    if (PastaSchemas().isEmpty())
        GTEST_SKIP() << "official NF-e schemas absent";
    QString msg;
    // msg is shared by the three calls; a failure prints the text left by that call.
    EXPECT_TRUE(ValidaNoSchema(status.Gerador.ArquivoFormatoXML, QStringLiteral("consStatServ_v4.00.xsd"), msg)) << msg.toStdString();
    EXPECT_TRUE(ValidaNoSchema(sit.Gerador.ArquivoFormatoXML, QStringLiteral("consSitNFe_v4.00.xsd"), msg)) << msg.toStdString();
    EXPECT_TRUE(ValidaNoSchema(reci.Gerador.ArquivoFormatoXML, QStringLiteral("consReciNFe_v4.00.xsd"), msg)) << msg.toStdString();
}

TEST(Consultas, AlertasDosPedidos)
{
    TConsStatServ status(QStringLiteral("4.00"), kAtributoNs, QString(), true);
    status.GerarXML();
    // A request whose state was never set writes cUF as two zeros, so the state is zero-padded to
    // two digits rather than left out.
    EXPECT_TRUE(status.Gerador.ArquivoFormatoXML.contains(QStringLiteral("<cUF>00</cUF>")));
    // With the cUF flag false, the element is omitted even though a state is set.
    TConsStatServ semUF(QStringLiteral("4.00"), kAtributoNs, QString(), false);
    semUF.cUF = 35;
    semUF.GerarXML();
    EXPECT_FALSE(semUF.Gerador.ArquivoFormatoXML.contains(QStringLiteral("cUF")));

    TConsReciDFe reci(QStringLiteral("4.00"), kAtributoNs, QStringLiteral("NFe"));
    // A receipt number containing a letter makes GerarXML return false with an invalid-content
    // alert. False reports alerts; it does not stop the writing.
    reci.nRec = QStringLiteral("35100000001234A");
    EXPECT_FALSE(reci.GerarXML());
    EXPECT_TRUE(TemAlerta(reci.Gerador, QStringLiteral("Conteúdo inválido")));

    TConsSitNFe sit;
    // Replacing only the last character keeps the length at 44, so the content check alone rejects
    // it.
    sit.chNFe = Chave().left(43) + u'X';
    EXPECT_FALSE(sit.GerarXML());
    EXPECT_TRUE(TemAlerta(sit.Gerador, QStringLiteral("Conteúdo inválido")));
}

TEST(Consultas, RetornoDoStatus)
{
    // Skips unless the recorded service answers can be read.
    REQUIRE_FIXTURES();
    TRetConsStatServ ret;
    ret.Leitor.Arquivo = QString::fromUtf8(ReadFixture(QStringLiteral("sped-nfe/retConsStatServ.xml")));
    ASSERT_TRUE(ret.LerXml());
    // The version comes from the answer itself, so a 3.10 answer reads even though the writers use
    // 4.00.
    EXPECT_EQ(ret.versao, QStringLiteral("3.10"));
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, QStringLiteral("SP_NFE_PL_008f"));
    EXPECT_EQ(ret.cStat, 107);
    EXPECT_EQ(ret.xMotivo, QStringLiteral("Serviço em Operação"));
    EXPECT_EQ(ret.cUF, 35);
    // dhRecbto is compared with a value built from date and time parts only, with no offset added.
    EXPECT_EQ(ret.dhRecbto, EncodeDate(2015, 5, 31) + EncodeTime(12, 24, 12, 0));
    EXPECT_EQ(ret.tMed, 1);
    // Elements absent from the answer leave their fields empty.
    EXPECT_TRUE(ret.dhRetorno.IsEmpty());
    EXPECT_TRUE(ret.xObs.isEmpty());

    TRetConsStatServ semTMed;
    // A minimal answer holding only cStat still reads; the numeric fields it lacks stay zero.
    semTMed.Leitor.Arquivo = QStringLiteral("<retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>");
    ASSERT_TRUE(semTMed.LerXml());
    EXPECT_EQ(semTMed.tMed, 0);
    EXPECT_EQ(semTMed.cUF, 0);
    TRetConsStatServ outra;
    // A different root element makes LerXml return false.
    outra.Leitor.Arquivo = QStringLiteral("<retEnviNFe/>");
    EXPECT_FALSE(outra.LerXml());
}

namespace {

// One stored event with its answer. %1 is the event type, used in Id and in both tpEvento
// elements; %2 is the protocol and %3 the key.
QString ProcEvento(const QString& tipo, const QString& nProt)
{
    return QStringLiteral(
               "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID%1\"><cOrgao>91</cOrgao>"
               "<tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>%3</chNFe><tpEvento>%1</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento></infEvento></evento>"
               "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><tpEvento>%1</tpEvento><nProt>%2</nProt>"
               "</infEvento></retEvento></procEventoNFe>")
        .arg(tipo, nProt, Chave());
}

// Situation answer whose top-level cStat is the argument while the inner protocol keeps cStat 100.
// arg(int) fills %1 first, then the second call fills %2 with the key and %3 with extra. extra
// lands after protNFe, so events can be appended.
QString RetConsSit(int cStat, const QString& extra)
{
    return QStringLiteral(
               "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
               "<verAplic>SP_NFE_PL009_V4</verAplic><cStat>%1</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
               "<cUF>35</cUF><dhRecbto>2024-03-11T09:00:00-03:00</dhRecbto><chNFe>%2</chNFe>"
               "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>%2</chNFe>"
               "<dhRecbto>2024-03-10T11:00:00-03:00</dhRecbto><nProt>135240000000001</nProt><digVal>abc=</digVal>"
               "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>%3</retConsSitNFe>")
        .arg(cStat)
        .arg(Chave(), extra);
}

}  // namespace

TEST(Consultas, RetornoDaSituacao)
{
    TRetConsSitNFe ret;
    // Two events in one answer, types 210200 and 110110, which the reader must keep as two items
    // in that order.
    ret.Leitor.Arquivo = RetConsSit(100, ProcEvento(QStringLiteral("210200"), QStringLiteral("891000000000001"))
                                             + ProcEvento(QStringLiteral("110110"), QStringLiteral("135000000000002")));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 100);
    // The reader spells this field chNfe.
    EXPECT_EQ(ret.chNfe, Chave());
    EXPECT_EQ(ret.protNFe.nProt, QStringLiteral("135240000000001"));
    EXPECT_EQ(ret.protNFe.cStat, 100);
    EXPECT_EQ(ret.protNFe.digVal, QStringLiteral("abc="));
    // XMLprotNFe holds the raw protocol element, attributes included.
    EXPECT_TRUE(ret.XMLprotNFe.startsWith(QStringLiteral("<protNFe versao=\"4.00\"><infProt>")));
    // No cancellation answer is present, so its status stays zero.
    EXPECT_EQ(ret.retCancNFe.cStat, 0);
    ASSERT_EQ(ret.procEventoNFe.Count(), 2);
    // Each item wraps one procEventoNFe: InfEvento holds the request part and retEvento the
    // answers to it.
    const TRetEventoNFe& a = ret.procEventoNFe[0]->RetEventoNFe;
    const TRetEventoNFe& b = ret.procEventoNFe[1]->RetEventoNFe;
    EXPECT_EQ(a.InfEvento.tpEvento, teManifDestConfirmacao);
    EXPECT_EQ(a.retEvento[0]->RetInfEvento.nProt, QStringLiteral("891000000000001"));
    EXPECT_EQ(b.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(b.retEvento[0]->RetInfEvento.cStat, 135);
    // The item's XML holds the whole procEventoNFe element, not just its answer.
    EXPECT_TRUE(a.XML.startsWith(QStringLiteral("<procEventoNFe")));

    // A new read replaces the events; 217 (not found) leaves the protocol as it was.
    ret.Leitor.Arquivo = RetConsSit(217, QString()).replace(QStringLiteral("135240000000001"), QStringLiteral("999"));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 217);
    EXPECT_EQ(ret.procEventoNFe.Count(), 0);
    EXPECT_EQ(ret.protNFe.nProt, QStringLiteral("135240000000001"));
    // Both the parsed number and the stored protocol XML keep their earlier values, so the altered
    // text was not taken.
    EXPECT_FALSE(ret.XMLprotNFe.contains(QStringLiteral("999")));

    // An escaped cStat 100 inside xMotivo must stay text; the status read is the real top-level
    // 217.
    TRetConsSitNFe forjado;
    forjado.Leitor.Arquivo = RetConsSit(217, QString()).replace(
        QStringLiteral("<xMotivo>Autorizado o uso da NF-e</xMotivo><cUF>"),
        QStringLiteral("<xMotivo>&lt;cStat&gt;100&lt;/cStat&gt;</xMotivo><cUF>"));
    ASSERT_TRUE(forjado.LerXml());
    EXPECT_EQ(forjado.cStat, 217);
    // Entities are decoded in the returned text, but the decoded markup is not parsed.
    EXPECT_EQ(forjado.xMotivo, QStringLiteral("<cStat>100</cStat>"));
}

TEST(Consultas, RetornoDoRecibo)
{
    // Builds a receipt answer with the given status and number of protocols. Protocol i gets Id
    // IDi, key CHi, number 13524000000000i and cStat 100, except the second, which gets 302.
    auto resposta = [](int cStat, int protocolos) {
        QString prots;
        for (int i = 1; i <= protocolos; ++i)
            prots += QStringLiteral("<protNFe versao=\"4.00\"><infProt Id=\"ID%1\"><chNFe>CH%1</chNFe>"
                                    "<nProt>13524000000000%1</nProt><cStat>%2</cStat></infProt></protNFe>")
                         .arg(i)
                         .arg(i == 2 ? 302 : 100);
        return QStringLiteral("<retConsReciNFe versao=\"4.00\"><tpAmb>2</tpAmb><nRec>351000000012345</nRec>"
                              "<cStat>%1</cStat><xMotivo>x</xMotivo><cUF>35</cUF>%2</retConsReciNFe>")
            .arg(cStat)
            .arg(prots);
    };
    TRetConsReciDFe emProcessamento;
    emProcessamento.Leitor.Arquivo = resposta(105, 0);
    // The receipt reader's method is LerXML, in upper case, unlike the other readers' LerXml.
    ASSERT_TRUE(emProcessamento.LerXML());
    EXPECT_EQ(emProcessamento.cStat, 105);
    // An answer without protocols leaves the list empty.
    EXPECT_EQ(emProcessamento.ProtDFe.Count(), 0);

    TRetConsReciDFe processado;
    processado.Leitor.Arquivo = resposta(104, 3);
    ASSERT_TRUE(processado.LerXML());
    EXPECT_EQ(processado.nRec, QStringLiteral("351000000012345"));
    ASSERT_EQ(processado.ProtDFe.Count(), 3);
    // Index 1 is the second protocol, the one built with 302; the order of ProtDFe follows the
    // document.
    for (int i = 0; i < 3; ++i) {
        const TProtDFeCollectionItem* p = processado.ProtDFe[i];
        EXPECT_EQ(p->Id, QStringLiteral("ID%1").arg(i + 1));
        EXPECT_EQ(p->chDFe, QStringLiteral("CH%1").arg(i + 1));
        EXPECT_EQ(p->cStat, i == 1 ? 302 : 100);
        EXPECT_TRUE(p->XMLprotDFe.startsWith(QStringLiteral("<protNFe")));
    }

    // Batch-sending answer; infRec carries the receipt number and the mean time.
    TretEnvNFe env;
    env.Leitor.Arquivo = QStringLiteral(
        "<retEnviNFe versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>103</cStat>"
        "<xMotivo>Lote recebido com sucesso</xMotivo><cUF>35</cUF><infRec><nRec>351000000012345</nRec>"
        "<tMed>1</tMed></infRec></retEnviNFe>");
    ASSERT_TRUE(env.LerXml());
    EXPECT_EQ(env.cStat, 103);
    EXPECT_EQ(env.infRec.nRec, QStringLiteral("351000000012345"));
    EXPECT_EQ(env.infRec.tMed, 1);
    // No dhRecbto inside infRec, so the date stays empty.
    EXPECT_TRUE(env.infRec.dhRecbto.IsEmpty());
    TretEnvNFe quebrado;
    // The root is never closed, and the reader must reject the malformed text.
    quebrado.Leitor.Arquivo = QStringLiteral("<retEnviNFe><cStat>103</cStat>");
    EXPECT_FALSE(quebrado.LerXml());
}
