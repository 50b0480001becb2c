// The nfeProc builder over a receipt answer holding many protocols: each protNFe is
// visited once, the one of the invoice's key is taken, and comments are not protocols.

#include "tessalProcNFe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// This key appears twice in the answer: first inside an XML comment with nProt 999, then as the
// last real protocol.
const QString kChave = QStringLiteral("35200159594315000157550010000000011000000019");

// Builds one protNFe for a key and protocol number, with tpAmb 2 and cStat 100.
QString Protocolo(const QString& chave, const QString& nProt)
{
    return QStringLiteral("<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>%1</chNFe>"
                          "<nProt>%2</nProt><cStat>100</cStat></infProt></protNFe>")
        .arg(chave, nProt);
}

// A failed ASSERT here returns from this helper only, and the calling test goes on.
void Gravar(const QString& caminho, const QString& texto)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto.toUtf8());
}

}  // namespace

TEST(tessalProcNFeRespostaLonga, ProtocoloDaChaveEntreMilhares)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString nfe = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" "
                                       "versao=\"4.00\"><ide/></infNFe></NFe>")
                            .arg(kChave);
    // The commented-out protocol comes first, so a builder that looked inside comments would take
    // nProt 999.
    QString resposta = QStringLiteral("<retConsReciNFe><!-- ") + Protocolo(kChave, QStringLiteral("999")) +
                       QStringLiteral(" -->");
    // Each key is a 25-digit prefix plus i padded to 19 digits, so i = 7 ends in eighteen zeros
    // and a 7. All are 44 digits long like kChave, and none equals it, because that would need i =
    // 11000000019.
    for (int i = 0; i < 3000; ++i)
        resposta += Protocolo(QStringLiteral("3520015959431500015755001%1").arg(i, 19, 10, QChar(u'0')),
                              QString::number(100000 + i));
    resposta += Protocolo(kChave, QStringLiteral("135200000000001")) + QStringLiteral("</retConsReciNFe>");
    Gravar(pasta.filePath("nfe.xml"), nfe);
    Gravar(pasta.filePath("recibo.xml"), resposta);

    TProcNFe proc;
    proc.Versao = QStringLiteral("4.00");
    proc.PathNFe = pasta.filePath("nfe.xml");
    proc.PathRetConsReciNFe = pasta.filePath("recibo.xml");
    // The right protocol is the last of 3001, so it is found only if the scan goes past every
    // foreign one.
    EXPECT_TRUE(proc.GerarXML());
    EXPECT_EQ(proc.nProt, QStringLiteral("135200000000001"));
    EXPECT_TRUE(proc.XML_prot.contains(QStringLiteral("<nProt>135200000000001</nProt>")));
    EXPECT_TRUE(proc.Gerador.ArquivoFormatoXML.contains(QStringLiteral("<nProt>135200000000001</nProt>")));
}
