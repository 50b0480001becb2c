// The distDFeInt request: the choice of query, the NSU texts and the party's document.

#include "KerboDFeSSL.h"
#include "KerboDFeUtil.h"
#include "KerboUtilXml.h"
#include "tessalDistDFeInt.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Namespace attribute the writer places in the distDFeInt start tag.
const QString kAtributoNs = QStringLiteral("xmlns=\"http://www.portalfiscal.inf.br/nfe\"");

// Request wrapped in nfeDadosMsg (third argument) with cUFAutor enabled (last argument). The
// fourth and fifth arguments name the key-query elements, consChNFe and chNFe. Tests then set one
// of NSU, Chave or ultNSU.
TDistDFeInt NovoPedido()
{
    TDistDFeInt p(QStringLiteral("1.01"), kAtributoNs, QStringLiteral("nfeDadosMsg"), QStringLiteral("consChNFe"),
                  QStringLiteral("chNFe"), true);
    p.tpAmb = taHomologacao;
    p.cUFAutor = 35;
    p.CNPJCPF = QStringLiteral("11222333000181");
    return p;
}

// Valid 44-character key from fixed parts.
QString ChaveValida()
{
    return MontarChaveAcesso(35, QStringLiteral("11222333000181"), 1, EncodeDate(2024, 3, 10), 142, 1, 10714004);
}

bool TemAlerta(const TGerador& g, const QString& trecho)
{
    for (const QString& a : g.ListaDeAlertas)
        if (a.contains(trecho))
            return true;
    return false;
}

}  // namespace

TEST(DistDFeInt, MensagemCompletaValidaNoSchema)
{
    TDistDFeInt p = NovoPedido();
    // Only ultNSU is set, so distNSU is chosen. 6811 is padded on the left with zeros to 15
    // digits.
    p.ultNSU = QStringLiteral("6811");
    // On failure, prints every alert, one per line.
    ASSERT_TRUE(p.GerarXML()) << p.Gerador.ListaDeAlertas.join(u'\n').toStdString();
    const QString esperado = QStringLiteral(
        "<nfeDadosMsg><distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
        "<cUFAutor>35</cUFAutor><CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000006811</ultNSU></distNSU>"
        "</distDFeInt></nfeDadosMsg>");
    EXPECT_EQ(p.Gerador.ArquivoFormatoXML, esperado);
    // A second call starts from a clean output.
    p.GerarXML();
    EXPECT_EQ(p.Gerador.ArquivoFormatoXML, esperado);

    // Schema folder beside the running executable, found through /proc/self/exe.
    const QString pasta = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Schemas/NFe");
    if (!QFileInfo::exists(pasta + QStringLiteral("/distDFeInt_v1.01.xsd")))
        GTEST_SKIP() << "official NF-e schemas absent";
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    QString msg;
    // Validates only the distDFeInt element taken out of the wrapper, the root the schema
    // describes.
    EXPECT_TRUE(ssl.Validar(ExtrairTagXml(esperado, QStringLiteral("distDFeInt"), true),
                            pasta + QStringLiteral("/distDFeInt_v1.01.xsd"), msg))
        << msg.toStdString();
}

TEST(DistDFeInt, EscolhaDaConsultaENSU)
{
    // One case per request: the NSU, key and last NSU to set, a fragment the output must contain,
    // and the expected GerarXML result.
    struct Caso {
        QString nsu, chave, ult;
        QString trecho;  // expected in the message
        bool semAlertas;
    } casos[] = {
        {QStringLiteral("12345"), ChaveValida(), QStringLiteral("9"),
         QStringLiteral("<consNSU><NSU>000000000012345</NSU></consNSU>"), true},
        {QString(), ChaveValida(), QStringLiteral("9"),
         QStringLiteral("<consChNFe><chNFe>") + ChaveValida() + QStringLiteral("</chNFe></consChNFe>"), true},
        {QString(), QString(), QString(), QStringLiteral("<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"), true},
        // NSUs beyond 32 bits stay the numbers they are: zeros would restart the whole download.
        {QString(), QString(), QStringLiteral("2147483648"),
         QStringLiteral("<ultNSU>000002147483648</ultNSU>"), true},
        {QStringLiteral(" 999999999999999 "), QString(), QString(), QStringLiteral("<NSU>999999999999999</NSU>"), true},
        {QString(), QString(), QStringLiteral("000000000006811"), QStringLiteral("<ultNSU>000000000006811</ultNSU>"), true},
        // Not an NSU: written as given, with an alert, never as zeros.
        {QString(), QString(), QStringLiteral("12a4"), QStringLiteral("<ultNSU>12a4</ultNSU>"), false},
        {QStringLiteral("-5"), QString(), QString(), QStringLiteral("<NSU>-5</NSU>"), false},
        {QString(), QString(), QStringLiteral("1234567890123456"), QStringLiteral("<ultNSU>1234567890123456</ultNSU>"),
         false},
    };
    // The cases show the precedence: NSU over the key, the key over ultNSU. With all three empty,
    // distNSU is written with a zero ultNSU. Spaces around an NSU are trimmed, a value longer than
    // 15 digits or not numeric is written as given, and GerarXML then returns false.
    for (const Caso& c : casos) {
        TDistDFeInt p = NovoPedido();
        p.NSU = c.nsu;
        p.Chave = c.chave;
        p.ultNSU = c.ult;
        EXPECT_EQ(p.GerarXML(), c.semAlertas) << c.trecho.toStdString();
        const QString& xml = p.Gerador.ArquivoFormatoXML;
        EXPECT_TRUE(xml.contains(c.trecho)) << xml.toStdString();
        // Whatever the inputs, exactly one of the three query elements is written.
        EXPECT_EQ(int(xml.contains(QStringLiteral("<consNSU>"))) + int(xml.contains(QStringLiteral("<consChNFe>")))
                      + int(xml.contains(QStringLiteral("<distNSU>"))),
                  1);
        // Each failing case must carry the invalid-content alert.
        if (!c.semAlertas) {
            EXPECT_TRUE(TemAlerta(p.Gerador, QStringLiteral("Conteúdo inválido")));
        }
    }
}

TEST(DistDFeInt, ChaveDe43Digitos)
{
    TDistDFeInt p = NovoPedido();
    // A 43-character key is still written as given, and two alerts follow: one for the length and
    // one for the key itself.
    p.Chave = ChaveValida().left(43);
    EXPECT_FALSE(p.GerarXML());
    EXPECT_TRUE(p.Gerador.ArquivoFormatoXML.contains(QStringLiteral("<chNFe>") + p.Chave + QStringLiteral("</chNFe>")));
    EXPECT_TRUE(TemAlerta(p.Gerador, QStringLiteral("Tamanho menor que o mínimo permitido")));
    EXPECT_TRUE(TemAlerta(p.Gerador, QStringLiteral("Chave do DFe inválida")));
}

TEST(DistDFeInt, UFDoAutorEDocumento)
{
    // Each case gives a state code, a document, a fragment, and whether that fragment must appear.
    struct Caso {
        int uf;
        QString doc;
        QString trecho;
        bool presente;
    } casos[] = {
        {0, QStringLiteral("11222333000181"), QStringLiteral("<cUFAutor>"), false},
        {35, QStringLiteral("11222333000181"), QStringLiteral("<cUFAutor>35</cUFAutor>"), true},
        {5, QStringLiteral("11222333000181"), QStringLiteral("<cUFAutor>05</cUFAutor>"), true},
        {35, QStringLiteral("1234567890"), QStringLiteral("<CPF>01234567890</CPF>"), true},
        {35, QStringLiteral("11.222.333/0001-81"), QStringLiteral("<CNPJ>11222333000181</CNPJ>"), true},
        {35, QStringLiteral("1222333000181"), QStringLiteral("<CNPJ>01222333000181</CNPJ>"), true},
    };
    // The cases show that state 0 drops cUFAutor and state 5 becomes 05. A 10-digit document
    // becomes an 11-digit CPF and a 13-digit one a 14-digit CNPJ, both left-padded with zeros, and
    // punctuation is stripped.
    for (const Caso& c : casos) {
        TDistDFeInt p = NovoPedido();
        p.cUFAutor = c.uf;
        p.CNPJCPF = c.doc;
        p.GerarXML();
        EXPECT_EQ(p.Gerador.ArquivoFormatoXML.contains(c.trecho), c.presente) << c.trecho.toStdString();
    }
    // No wrapper name and the flag false: the root is distDFeInt itself and cUFAutor is omitted
    // even when set.
    TDistDFeInt semUF(QStringLiteral("1.01"), kAtributoNs, QString(), QStringLiteral("consChNFe"),
                      QStringLiteral("chNFe"), false);
    semUF.cUFAutor = 35;
    semUF.GerarXML();
    EXPECT_FALSE(semUF.Gerador.ArquivoFormatoXML.contains(QStringLiteral("cUFAutor")));
    EXPECT_TRUE(semUF.Gerador.ArquivoFormatoXML.startsWith(QStringLiteral("<distDFeInt ")));
    EXPECT_TRUE(semUF.ObterNomeArquivo().endsWith(QStringLiteral("-con-dist-dfe.xml")));
    // 31 characters: the 17-character suffix plus 14 before it.
    EXPECT_EQ(semUF.ObterNomeArquivo().size(), 14 + 17);
}
