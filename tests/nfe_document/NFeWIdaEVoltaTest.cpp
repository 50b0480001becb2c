// Read, write, read: every NF-e 4.00 written by other projects comes out of the writer
// with the same groups and the same elements field by field, items and taxes included,
// but for the differences listed below, each with its reason.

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
    // Item fields in an order the layout does not have (synthetic documents): the writer
    // keeps the layout's order, and the comparison stops at the first element out of place.
    const QString rastroForaDeOrdem = QStringLiteral("NFe/infNFe/det/prod/rastro/dVal: escrito qLote");
    const QStringList rastroDuasVezes{rastroForaDeOrdem, rastroForaDeOrdem};
    const QStringList rastroProcDuasVezes{QStringLiteral("nfeProc/") + rastroForaDeOrdem, QStringLiteral("nfeProc/") + rastroForaDeOrdem};
    static const QMap<QString, QStringList> m{
        // An NFC-e of the test environment: the first item carries the homologation text,
        // and an empty GTIN becomes "SEM GTIN" from 4.00 (the writer's own model changes).
        {QStringLiteral("nfce_com_qrcode.xml"),
         {QStringLiteral("NFe/infNFe/det/prod/xProd: \"(153 - C2075) -CILINDRO MESTRE DUPLO UN\" / \"NOTA FISCAL EMITIDA "
                         "EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL\""),
          QStringLiteral("NFe/infNFe/det/prod/cEAN: \"\" / \"SEM GTIN\""),
          QStringLiteral("NFe/infNFe/det/prod/cEANTrib: \"\" / \"SEM GTIN\"")}},
        // The new alphanumeric CNPJ: the document fields take digits only.
        {QStringLiteral("danfe_cnpj_alfanumerico.xml"), {QStringLiteral("NFe/infNFe/emit/CNPJ: escrito CPF")}},
        // A product outside any det (schema-invalid on purpose): the model has no place for it.
        {QStringLiteral("nfe_additional_info_continuation_in_product_table.xml"),
         {QStringLiteral("NFe/infNFe/prod: escrito total")}},
        {QStringLiteral("nfe_big_font_size.xml"),
         {QStringLiteral("NFe/infNFe/det/prod/rastro: escrito xPed"), QStringLiteral("NFe/infNFe/det/prod/rastro: escrito xPed"),
          QStringLiteral("NFe/infNFe/det/prod/comb: escrito vUnTrib"), QStringLiteral("NFe/infNFe/det/prod/comb: escrito xPed"),
          QStringLiteral("NFe/infNFe/det/prod/med: escrito xPed"), QStringLiteral("NFe/infNFe/det/prod/med: escrito xPed")}},
        // Regime code 4 (MEI) is not among the code table's values: read as the normal
        // regime, whose items then take the ICMS group by CST.
        {QStringLiteral("nfe_mei.xml"),
         {QStringLiteral("NFe/infNFe/emit/CRT: \"4\" / \"3\""),
          QStringLiteral("NFe/infNFe/det/imposto/ICMS/ICMSSN102: escrito ICMS"),
          QStringLiteral("NFe/infNFe/det/imposto/ICMS/ICMSSN102: escrito ICMS"),
          QStringLiteral("NFe/infNFe/det/imposto/ICMS/ICMSSN102: escrito ICMS")}},
        // A presumed-credit group later than this layout; ISSQNtot without its required
        // dCompet (schema-invalid on purpose): written empty.
        {QStringLiteral("nfe_overload.xml"),
         {QStringLiteral("NFe/infNFe/det/prod/gCred: escrito CFOP"),
          QStringLiteral("NFe/infNFe/total/ISSQNtot/dCompet: a mais na escrita")}},
        // Groups of the tax reform, later than this layout; the emitter's country is always written.
        {QStringLiteral("nfe_reforma_tributaria.xml"),
         {QStringLiteral("nfeProc/NFe/infNFe/ide/gCompraGov: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/emit/enderEmit/xPais: escrito cPais"),
          QStringLiteral("nfeProc/NFe/infNFe/det/imposto/IS: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/det/imposto/IBSCBS: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/total/ISTot: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/total/IBSCBSTot: falta na escrita"),
          QStringLiteral("nfeProc/NFe/infNFe/total/vNFTot: falta na escrita")}},
        // Items without their required imposto group (schema-invalid on purpose): written.
        {QStringLiteral("nfe_semicolon_line_break.xml"),
         {QStringLiteral("NFe/infNFe/det/prod/rastro: escrito xPed"), QStringLiteral("NFe/infNFe/det/imposto: a mais na escrita"),
          QStringLiteral("NFe/infNFe/det/prod/rastro: escrito xPed"), QStringLiteral("NFe/infNFe/det/imposto: a mais na escrita")}},
        {QStringLiteral("nfe_test_anp.xml"), rastroDuasVezes},
        {QStringLiteral("nfe_test_anvisa.xml"), rastroDuasVezes},
        {QStringLiteral("nfe_test_branch.xml"), rastroDuasVezes},
        {QStringLiteral("nfe_with_production_environment.xml"), rastroProcDuasVezes},
        {QStringLiteral("nfe_without_production_environment.xml"), rastroProcDuasVezes},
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
        QStringList dif = NFeWComparacao::Comparar(original, r.Escrito);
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
