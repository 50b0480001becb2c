// Read, write, read: every NF-e 4.00 written by other projects comes out of the writer
// with the same groups, and the frame, identification, parties and closing groups equal
// the original's elements field by field.

#include "NFeWComparacao.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// Documents of other projects that go beyond what this writer builds, with the exact
// differences that follow from it; any other difference still fails.
const QMap<QString, QStringList>& DiferencasConhecidas()
{
    static const QMap<QString, QStringList> m{
        // The new alphanumeric CNPJ: the document fields take digits only.
        {QStringLiteral("danfe_cnpj_alfanumerico.xml"), {QStringLiteral("NFe/infNFe/emit/CNPJ: escrito CPF")}},
        // A product outside any det (schema-invalid on purpose): the model has no place for it.
        {QStringLiteral("nfe_additional_info_continuation_in_product_table.xml"),
         {QStringLiteral("NFe/infNFe/prod: escrito total")}},
        // Regime code 4 (MEI) is not among the code table's values.
        {QStringLiteral("nfe_mei.xml"), {QStringLiteral("NFe/infNFe/emit/CRT: \"4\" / \"3\"")}},
        // ISSQNtot without its required dCompet (schema-invalid on purpose): written empty.
        {QStringLiteral("nfe_overload.xml"), {QStringLiteral("NFe/infNFe/total/ISSQNtot/dCompet: a mais na escrita")}},
        // Groups of the tax reform, later than this layout; the emitter's country is always written.
        {QStringLiteral("nfe_reforma_tributaria.xml"),
         {QStringLiteral("nfeProc/NFe/infNFe/ide/gCompraGov: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/emit/enderEmit/xPais: escrito cPais"),
          QStringLiteral("nfeProc/NFe/infNFe/total/ISTot: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/total/IBSCBSTot: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/total/vNFTot: falta na escrita")}},
    };
    return m;
}

QString PastaFixtures()
{
    return QStringLiteral(TRATAXML_FIXTURES_DIR);
}


TEST(NFeWIdaEVoltaFixtures, HaDocumentos400)
{
    if (!QDir(PastaFixtures()).exists())
        GTEST_SKIP() << "pasta de fixtures ausente: " << PastaFixtures().toStdString();
    EXPECT_GE(NFeWComparacao::FixturesNFe400(PastaFixtures()).size(), 3);
}

TEST(NFeWIdaEVoltaFixtures, CadaDocumentoVoltaIgual)
{
    if (!QDir(PastaFixtures()).exists())
        GTEST_SKIP() << "pasta de fixtures ausente: " << PastaFixtures().toStdString();
    for (const QString& caminho : NFeWComparacao::FixturesNFe400(PastaFixtures())) {
        SCOPED_TRACE(caminho.toStdString());
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();

        NFeWComparacao::TIdaEVolta r;
        NFeWComparacao::LerEEscrever(original, r);
        QStringList dif = NFeWComparacao::Comparar(original, r.Escrito, {QStringLiteral("det")});
        if (!r.ChaveCoerente)
            dif = NFeWComparacao::SemDiferencasDaChave(dif);
        EXPECT_EQ(dif.join(u'\n').toStdString(),
                  DiferencasConhecidas().value(QFileInfo(caminho).fileName()).join(u'\n').toStdString());

        // Written again from the model it produced, the text does not move.
        NFeWComparacao::TIdaEVolta r2;
        NFeWComparacao::LerEEscrever(r.Escrito, r2);
        EXPECT_EQ(r.Escrito, r2.Escrito);
    }
}

}  // namespace
