// The business rules against invoices written by other projects. Each run is made at the
// moment of emission, under settings that match the invoice (state, environment, emission
// type), so only what the document itself carries can fail.

#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeNotasFiscaisRegras.h"
#include "NomeCaso.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

using namespace KerboNFeNotasFiscaisRegras;

namespace {

const QString kFixtures = QStringLiteral(TRATAXML_FIXTURES_DIR);

// The codes of the failed lines, in order, with the item of item rules ("889/2").
QString Codigos(const QString& falhas)
{
    QStringList codigos;
    static const QRegularExpression linha(QStringLiteral("^(\\d{3})-[^\\r\\n]*?(?:\\[nItem: (\\d+)\\])?\\r?$"),
                                          QRegularExpression::MultilineOption);
    for (auto it = linha.globalMatch(falhas); it.hasNext();) {
        const auto m = it.next();
        codigos << (m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + u'/' + m.captured(2));
    }
    return codigos.join(u' ');
}

QString FalhasNaEmissao(const QString& arquivo)
{
    TKerboNFe componente;
    if (!componente.NotasFiscais().LoadFromFile(kFixtures + u'/' + arquivo))
        return QStringLiteral("(não carregou)");
    const NotaFiscal& nota = *componente.NotasFiscais()[0];
    TParametrosRegras p;
    p.UFCodigo = nota.NFe().Ide.cUF;
    p.Ambiente = nota.NFe().Ide.tpAmb;
    p.FormaEmissao = nota.NFe().Ide.tpEmis;
    p.Inicio = nota.NFe().Ide.dEmi;
    return FalhasRegrasdeNegocios(nota, p);
}

struct Caso {
    const char* arquivo;
    const char* codigos;
};

// The case is named after its file, without folder and extension ("nfce_com_qrcode").
QString NomeArquivo(const Caso& c)
{
    return QFileInfo(QString::fromLatin1(c.arquivo)).completeBaseName();
}

void PrintTo(const Caso& c, std::ostream* os)
{
    *os << c.arquivo;
}

class RegrasNegocioFixtures : public ::testing::TestWithParam<Caso> {
protected:
    void SetUp() override
    {
        if (!QDir(kFixtures).exists())
            GTEST_SKIP() << "fixtures of other projects not found at " << kFixtures.toStdString();
    }
};

TEST_P(RegrasNegocioFixtures, FalhamSoAsRegrasQueODocumentoQuebra)
{
    EXPECT_EQ(Codigos(FalhasNaEmissao(QString::fromLatin1(GetParam().arquivo))).toStdString(), GetParam().codigos);
}

// The two real NF-e pass everything. The NFC-e really breaks what it gets: its cNF equals nNF
// (897), its key ends in 9 where the digit is 8 (253), cMunFG 5108402 is in MT while the emitter
// is in BA (271), it entered contingency seven hours after it was issued (558), the emitter's
// cMun 2908402 and IE 130796832 fail their check digits (272, 209), and item 2 has no cEAN (889).
const Caso kReais[] = {Caso{"sped-nfe/nfe_layout4.xml", ""},
                       Caso{"sped-nfe/nfe_layout4_com_prot.xml", ""},
                       Caso{"sped-nfe/nfce_com_qrcode.xml", "897 253 271 558 272 209 889/2"}};
INSTANTIATE_TEST_SUITE_P(Reais, RegrasNegocioFixtures, ::testing::ValuesIn(kReais),
                         testsupport::NomesDosCasos(kReais, NomeArquivo));

// The printout stress inputs are synthetic: their keys belong to another emitter or number (502;
// one also ends in 0 where the digit is 3, 253), their batches were made after the 2020 emission
// (877) and two medicines have none (873), their instalments fall due years before the emission
// (894, 867), a delivery place in SP carries 9999999 (279), their item lists were cut or grown
// without touching the totals (531 and the other sums, 610, 685), one pays more than it costs
// without change (866), and the alphanumeric CNPJ does not pass the emitter check (207).
const Caso kSinteticas[] = {
        Caso{"danfe/danfe_cnpj_alfanumerico.xml", "502 207"},
        Caso{"danfe/nfe_additional_info_continuation_in_next_page.xml", "502 531 532 564 602 603 610"},
        Caso{"danfe/nfe_additional_info_continuation_in_product_table.xml", "502 531 532 564 602 603 610"},
        Caso{"danfe/nfe_big_font_size.xml",
             "502 877/1 877/1 877/2 877/2 873/6 873/7 531 532 533 534 564 602 603 610 866"},
        Caso{"danfe/nfe_mei.xml", "502 253 564 610 685"},
        Caso{"danfe/nfe_multi_page_products.xml", "502 531 532 564 602 603 610"},
        Caso{"danfe/nfe_multi_page_products_landscape.xml", "502 531 532 564 602 603 610"},
        Caso{"danfe/nfe_overload.xml", "502 279 894 867 531 532 564 602 603 610"},
        Caso{"danfe/nfe_reforma_tributaria.xml",
             "502 894 867 894 894 531 532 533 534 564 535 536 537 602 603 604 610"},
        Caso{"danfe/nfe_retirada.xml", ""}, Caso{"danfe/nfe_retirada_entrega.xml", ""},
        Caso{"danfe/nfe_semicolon_line_break.xml", "502 877/1 877/1 877/2 877/2 531 532 533 534 564 602 603 610"},
        Caso{"danfe/nfe_test_1.xml", "502"}, Caso{"danfe/nfe_test_anp.xml", "502 877/1 877/1"},
        Caso{"danfe/nfe_test_anvisa.xml", "502 877/1 877/1"}, Caso{"danfe/nfe_test_branch.xml", "502 877/1 877/1"},
        Caso{"danfe/nfe_test_sn.xml", "502"}, Caso{"danfe/nfe_with_production_environment.xml", "502 877/1 877/1"},
        Caso{"danfe/nfe_without_production_environment.xml", "502 877/1 877/1"}};
INSTANTIATE_TEST_SUITE_P(Sinteticas, RegrasNegocioFixtures, ::testing::ValuesIn(kSinteticas),
                         testsupport::NomesDosCasos(kSinteticas, NomeArquivo));

}  // namespace
