// The NF-e reader reads the one document a parser (and so a signature check) sees:
// markup inside comments and processing instructions is never read, and a text holding
// a second infNFe or NFe is refused.

#include "Exception.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <gtest/gtest.h>

namespace {

// Two 44-digit keys: the one that must be read, and one that only appears in forged content.
const QString kChaveReal = QStringLiteral("35200159594315000157550010000000011000000019");
const QString kChaveForjada = QStringLiteral("35200199999999000191550010000099991000099999");

// nNF fills both nNF and cProd ("P" + nNF), so the item shows which group was read: "P1" for the
// real one, "P9999" for the forged one.
QString InfNFe(const QString& chave, const QString& nNF, const QString& cnpj)
{
    return QStringLiteral("<infNFe versao=\"4.00\" Id=\"NFe%1\"><ide><cUF>35</cUF><nNF>%2</nNF>"
                          "<dhEmi>2020-01-02T12:34:56-03:00</dhEmi></ide><emit><CNPJ>%3</CNPJ>"
                          "<xNome>Emitente</xNome></emit><det nItem=\"1\"><prod><cProd>P%2</cProd></prod>"
                          "<imposto/></det><total><ICMSTot><vNF>10.00</vNF></ICMSTot></total></infNFe>")
        .arg(chave, nNF, cnpj);
}

// Empty when LerXml finishes without an Exception; otherwise the exception's message, so tests can
// compare refusals by their text.
QString Falha(TNFe& nfe, const QString& xml)
{
    TNFeR leitor(&nfe);
    // The text is placed on the reader's source before LerXml runs.
    leitor.Leitor.Arquivo = xml;
    try {
        leitor.LerXml();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

TEST(tessalNFeRDocumentoUnico, InfNFeForjadoEmComentarioNaoELido)
{
    const QString real = InfNFe(kChaveReal, QStringLiteral("1"), QStringLiteral("59594315000157"));
    const QString forjado = InfNFe(kChaveForjada, QStringLiteral("9999"), QStringLiteral("99999999000191"));
    // The signature's Reference points at the real key, as a signature check would see it.
    const QString assinatura = QStringLiteral(
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"#NFe%1\">"
        "<DigestValue>ZGlnZXN0</DigestValue></Reference></SignedInfo><SignatureValue>dmFsb3I=</SignatureValue>"
        "</Signature>").arg(kChaveReal);
    // A signature check and a schema check ignore comments and processing instructions.
    const QStringList textos = {
        QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><!--") + forjado + QStringLiteral("-->") +
            real + assinatura + QStringLiteral("</NFe>"),
        QStringLiteral("<?xml version=\"1.0\"?><NFe><?x ") + forjado + QStringLiteral("?>") + real + assinatura +
            QStringLiteral("</NFe>"),
        QStringLiteral("<NFe>") + real + assinatura + QStringLiteral("<!--") + forjado + QStringLiteral("--></NFe>"),
    };
    // The forged group sits in a comment before the real one, in a processing instruction before
    // it, and in a comment after it.
    for (const QString& xml : textos) {
        SCOPED_TRACE(xml.left(80).toStdString());
        TNFe nfe;
        ASSERT_EQ(Falha(nfe, xml), QString());
        // Every field must come from the real group, never from the forged one.
        EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFe") + kChaveReal);
        EXPECT_EQ(nfe.Ide.nNF, 1);
        EXPECT_EQ(nfe.Emit.CNPJCPF, QStringLiteral("59594315000157"));
        ASSERT_EQ(nfe.Det.Count(), 1);
        EXPECT_EQ(nfe.Det[0]->Prod.cProd, QStringLiteral("P1"));
        EXPECT_EQ(nfe.signature.URI, QStringLiteral("#NFe") + kChaveReal);
    }
}

TEST(tessalNFeRDocumentoUnico, SegundoInfNFeOuNFeERecusado)
{
    const QString a = InfNFe(kChaveReal, QStringLiteral("1"), QStringLiteral("59594315000157"));
    const QString b = InfNFe(kChaveForjada, QStringLiteral("2"), QStringLiteral("99999999000191"));
    struct Caso {
        QString xml;
        QString mensagem;
    };
    const QString doisInf = QStringLiteral("O XML contém mais de um grupo infNFe: somente uma NF-e pode ser lida por vez");
    const QString duasNFe = QStringLiteral("O XML contém mais de um elemento NFe: somente uma NF-e pode ser lida por vez");
    // In the second case each NFe holds its own infNFe, and the second infNFe is what is reported;
    // in the third the extra NFe is empty, so it is reported as a second NFe.
    const Caso casos[] = {
        {QStringLiteral("<NFe>") + a + b + QStringLiteral("</NFe>"), doisInf},
        {QStringLiteral("<NFe>") + a + QStringLiteral("</NFe><NFe>") + b + QStringLiteral("</NFe>"), doisInf},
        {QStringLiteral("<nfeProc><NFe>") + a + QStringLiteral("</NFe><NFe xmlns=\"x\"/></nfeProc>"), duasNFe},
        // Attributes on another line count as well.
        {QStringLiteral("<NFe>") + a + QStringLiteral("<infNFe\nId=\"NFe1\"></infNFe></NFe>"), doisInf},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.xml.left(80).toStdString());
        TNFe nfe;
        EXPECT_EQ(Falha(nfe, c.xml), c.mensagem);
        EXPECT_TRUE(nfe.infNFe.ID.isEmpty());  // refused before anything is read
    }
    // The one inside CDATA text is no element.
    TNFe nfe;
    // a.left(a.size() - 9) drops the 9-character "</infNFe>", so infAdic goes inside the real
    // group before it is closed again, and the forged group is only CDATA text.
    EXPECT_EQ(Falha(nfe, QStringLiteral("<NFe>") + a.left(a.size() - 9) +
                             QStringLiteral("<infAdic><infCpl><![CDATA[") + b +
                             QStringLiteral("]]></infCpl></infAdic></infNFe></NFe>")),
              QString());
    // nNF 1 shows that the real group was read.
    EXPECT_EQ(nfe.Ide.nNF, 1);
}

TEST(tessalNFeRDocumentoUnico, MuitosItensRecuados)
{
    // Items separated by line breaks and indentation are all read, in order.
    QString itens;
    // 1500 items with CRLF line breaks and indentation between the tags.
    for (int i = 1; i <= 1500; ++i)
        itens += QStringLiteral("\r\n    <det nItem=\"%1\">\r\n      <prod><cProd>%1</cProd></prod>\r\n    </det>").arg(i);
    const QString xml = QStringLiteral("<NFe><infNFe versao=\"4.00\" Id=\"NFe%1\">").arg(kChaveReal) + itens +
                        QStringLiteral("\r\n<total/></infNFe></NFe>");
    TNFe nfe;
    ASSERT_EQ(Falha(nfe, xml), QString());
    ASSERT_EQ(nfe.Det.Count(), 1500);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(nfe.Det[i]->Prod.cProd, QString::number(i + 1));
}
