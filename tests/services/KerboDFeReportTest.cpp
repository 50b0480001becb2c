// Printout abstraction: settings, PDF folder and name rules, number formats, not-implemented
// operations and the text builders.

#include "KerboDFeException.h"
#include "KerboDFeReport.h"
#include "KerboNFeDANFEClass.h"
#include "KerboUtilArquivo.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Turns every "/" into the platform separator, so the expected default PDF folder matches on any
// system.
QString Sep(const QString& s)
{
    QString r = s;
    r.replace(u'/', QDir::separator());
    return r;
}

}  // namespace

// Checks the defaults of a fresh NF-e printout, including the nested decimal-places and logo
// objects. Each of these carries its own name and, for CasasDecimais, points back to the printout
// as its owner.
TEST(KerboDFeReport, DefaultsOfEverySetting)
{
    TKerboNFeDANFEClass d;
    EXPECT_TRUE(d.PathPDFArmazenado().isEmpty());
    EXPECT_TRUE(d.NomeDocumento().isEmpty());
    EXPECT_TRUE(d.ArquivoPDF().isEmpty());
    EXPECT_FALSE(d.UsaSeparadorPathPDF);
    EXPECT_EQ(d.NumCopias(), 1);
    EXPECT_TRUE(d.MostraPreview);
    EXPECT_FALSE(d.MostraSetup);
    EXPECT_TRUE(d.MostraStatus);
    EXPECT_DOUBLE_EQ(d.MargemInferior, 8);
    EXPECT_DOUBLE_EQ(d.MargemSuperior, 8);
    EXPECT_DOUBLE_EQ(d.MargemEsquerda, 6);
    EXPECT_DOUBLE_EQ(d.MargemDireita, 5.1);
    EXPECT_EQ(d.NovaEscala, 96);
    EXPECT_EQ(d.CasasDecimais().Formato, tdetInteger);
    EXPECT_EQ(d.CasasDecimais().qCom(), 2);
    EXPECT_EQ(d.CasasDecimais().vUnCom(), 2);
    EXPECT_EQ(d.CasasDecimais().MaskqCom, QStringLiteral(",0.00"));
    EXPECT_EQ(d.CasasDecimais().Name(), QStringLiteral("CasasDecimais"));
    EXPECT_EQ(d.CasasDecimais().Owner(), &d);
    EXPECT_TRUE(d.ExpandeLogoMarcaConfig().Esticar);
    EXPECT_FALSE(d.ExpandeLogoMarcaConfig().Dimensionar);
    EXPECT_EQ(d.ExpandeLogoMarcaConfig().Name(), QStringLiteral("ExpandeLogoMarcaConfig"));
    EXPECT_EQ(d.TipoDANFE(), tiRetrato);
    EXPECT_TRUE(d.QuebraLinhaEmDetalhamentos);
    EXPECT_EQ(d.ImprimeTributos, trbNormal);
    EXPECT_EQ(d.ExibeInforAdicProduto, infDescricao);
    EXPECT_TRUE(d.ImprimeInfContr);
    EXPECT_EQ(d.ImprimeValor, iuComercial);
    EXPECT_EQ(d.PosCanhoto, prCabecalho);
    EXPECT_EQ(d.ExibeCampoDePagamento, eipNunca);
    EXPECT_TRUE(d.DetVeiculos.Contem(dv_chassi));
    EXPECT_FALSE(d.DetVeiculos.Contem(dv_tpOp));
    EXPECT_TRUE(d.DetCombustiveis.Contem(dc_vCIDE));
    EXPECT_EQ(d.KerboNFe(), nullptr);
    EXPECT_FALSE(d.Cancelada);
}

// Out-of-range settings are clamped or ignored instead of throwing: qCom 7 becomes 4, vUnCom is
// held between 0 and 10, and a negative copy count keeps the previous 3.
TEST(KerboDFeReport, ClampsAndIgnoredValues)
{
    TKerboDFeReport r;
    r.CasasDecimais().SetqCom(7);
    r.CasasDecimais().SetvUnCom(-1);
    EXPECT_EQ(r.CasasDecimais().qCom(), 4);
    EXPECT_EQ(r.CasasDecimais().vUnCom(), 0);
    r.CasasDecimais().SetvUnCom(12);
    EXPECT_EQ(r.CasasDecimais().vUnCom(), 10);
    r.SetNumCopias(3);
    r.SetNumCopias(-2);
    EXPECT_EQ(r.NumCopias(), 3);

    // The custom percentage is stored only while the mode is ptPersonalizado. Choosing another
    // mode resets it to 0.
    TKerboNFeDANFEClass d;
    d.SetTributosPercentualPersonalizado(12.5);
    EXPECT_EQ(d.TributosPercentualPersonalizado(), 0);
    d.SetTributosPercentual(ptPersonalizado);
    d.SetTributosPercentualPersonalizado(12.5);
    EXPECT_EQ(d.TributosPercentualPersonalizado(), 12.5);
    d.SetTributosPercentual(ptValorNF);
    EXPECT_EQ(d.TributosPercentualPersonalizado(), 0);
}

TEST(KerboDFeReport, PathPDFAndNomeDocumento)
{
    TKerboDFeReport r;
    // With no folder set, PathPDF falls back to Documentos/pdf under the application folder. While
    // EmDesenho is set it returns empty text.
    EXPECT_EQ(r.PathPDF(), PastaDoAplicativo() + Sep(QStringLiteral("Documentos/pdf/")));
    r.EmDesenho = true;
    EXPECT_EQ(r.PathPDF(), QString());
    r.EmDesenho = false;

    // Surrounding spaces are trimmed. A trailing name ending in ".pdf" is split off into
    // NomeDocumento, and the folder keeps its final "/".
    r.SetPathPDF(QStringLiteral("  /tmp/x/nota.pdf "));
    EXPECT_EQ(r.PathPDF(), QStringLiteral("/tmp/x/"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota.pdf"));

    // A folder whose name has a dot is still a folder: only ".pdf" marks a file name.
    r.SetPathPDF(QStringLiteral("/tmp/pasta.v2"));
    EXPECT_EQ(r.PathPDF(), QStringLiteral("/tmp/pasta.v2/"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota.pdf"));

    // Windows-style separators of stored settings.
    r.SetPathPDF(QStringLiteral("C:\\x\\nota2.PDF"));
    // Backslashes become "/", and an upper-case ".PDF" still marks a file name. An empty path
    // afterwards leaves the folder as it was.
    EXPECT_EQ(r.PathPDF(), QStringLiteral("C:/x/"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota2.PDF"));

    r.SetPathPDF(QString());
    EXPECT_EQ(r.PathPDF(), QStringLiteral("C:/x/"));

    // ".pdf" is appended unless the name already ends with it, even after another dot. An empty
    // name keeps the previous one. A name with a folder sets both the folder and the name.
    r.SetNomeDocumento(QStringLiteral("nota"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota.pdf"));
    r.SetNomeDocumento(QStringLiteral("nota.v2"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota.v2.pdf"));
    r.SetNomeDocumento(QString());
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("nota.v2.pdf"));
    r.SetNomeDocumento(QStringLiteral("/tmp/y/outra"));
    EXPECT_EQ(r.PathPDF(), QStringLiteral("/tmp/y/"));
    EXPECT_EQ(r.NomeDocumento(), QStringLiteral("outra.pdf"));

    // No component linked: the separator rule leaves the folder as it is, with its separator.
    r.SetPathPDF(QStringLiteral("/tmp/z"));
    // With nothing linked, UsaSeparadorPathPDF changes nothing. This holds on the base report and
    // on the NF-e printout alike.
    r.UsaSeparadorPathPDF = true;
    EXPECT_EQ(r.PathPDF(), QStringLiteral("/tmp/z/"));
    TKerboNFeDANFEClass d;
    d.UsaSeparadorPathPDF = true;
    d.SetPathPDF(QStringLiteral("/tmp/z"));
    EXPECT_EQ(d.PathPDF(), QStringLiteral("/tmp/z/"));
}

// Whole numbers print bare unless decimals are forced. Fractions get two decimals, thousands are
// grouped with "." and negatives keep their sign.
TEST(KerboDFeReport, FormatarQuantidadeEValorUnitario)
{
    struct Caso {
        double valor;
        bool forcar;
        const char* esperado;
    };
    TKerboDFeReport r;
    for (const Caso& c : {Caso{3, false, "3"}, Caso{3, true, "3,00"}, Caso{2.5, false, "2,50"},
                          Caso{1234.5, true, "1.234,50"}, Caso{-2, false, "-2"}, Caso{0, true, "0,00"}})
        EXPECT_EQ(r.FormatarQuantidade(c.valor, c.forcar), QString::fromUtf8(c.esperado)) << c.valor;
    // Unit values default to two decimals. After setting 4 and 10 places, both formats pad to
    // those counts.
    EXPECT_EQ(r.FormatarValorUnitario(3), QStringLiteral("3,00"));
    r.CasasDecimais().SetqCom(4);
    r.CasasDecimais().SetvUnCom(10);
    EXPECT_EQ(r.FormatarQuantidade(1.5), QStringLiteral("1,5000"));
    EXPECT_EQ(r.FormatarValorUnitario(1.5), QStringLiteral("1,5000000000"));
    // In mask mode the masks decide: ",0.0##" groups thousands and shows one to three decimals,
    // while "0.000" does no grouping and shows exactly three.
    r.CasasDecimais().Formato = tdetMascara;
    r.CasasDecimais().MaskqCom = QStringLiteral(",0.0##");
    r.CasasDecimais().MaskvUnCom = QStringLiteral("0.000");
    EXPECT_EQ(r.FormatarQuantidade(1234.5), QStringLiteral("1.234,5"));
    EXPECT_EQ(r.FormatarValorUnitario(1234.5), QStringLiteral("1234,500"));
    {
        // Whole numbers follow the process's format, the masks are always Brazilian.
        ScopedFormatSettings fs(TFormatSettings::Invariant());
        EXPECT_EQ(r.FormatarQuantidade(3, false), QStringLiteral("3"));
        EXPECT_EQ(r.FormatarQuantidade(2.25, false), QStringLiteral("2,25"));
    }
}

TEST(KerboDFeReport, PrintOperationsNotImplementedNameTheirClass)
{
    // Each print operation of the base class is called through a member pointer on the NF-e
    // printout. Each must throw an exception naming the operation and the concrete class.
    TKerboNFeDANFEClass d;
    using Op = void (TKerboDFeDANFeReport::*)(TNFe*);
    const std::pair<Op, const char*> ops[] = {
        {&TKerboDFeDANFeReport::ImprimirDANFE, "ImprimirDANFE"},
        {&TKerboDFeDANFeReport::ImprimirDANFEResumido, "ImprimirDANFEResumido"},
        {&TKerboDFeDANFeReport::ImprimirDANFEPDF, "ImprimirDANFEPDF"},
        {&TKerboDFeDANFeReport::ImprimirDANFEResumidoPDF, "ImprimirDANFEResumidoPDF"},
        {&TKerboDFeDANFeReport::ImprimirEVENTO, "ImprimirEVENTO"},
        {&TKerboDFeDANFeReport::ImprimirEVENTOPDF, "ImprimirEVENTOPDF"},
        {&TKerboDFeDANFeReport::ImprimirINUTILIZACAO, "ImprimirINUTILIZACAO"},
        {&TKerboDFeDANFeReport::ImprimirINUTILIZACAOPDF, "ImprimirINUTILIZACAOPDF"},
        {&TKerboDFeDANFeReport::ImprimirDANFECancelado, "ImprimirDANFE"},
    };
    for (const auto& [op, nome] : ops) {
        try {
            (d.*op)(nullptr);
            ADD_FAILURE() << nome;
        } catch (const EKerboNFeException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(nome) + QStringLiteral(" não implementado em: TKerboNFeDANFEClass"));
        }
        // Cancelada stays false after every call. That includes ImprimirDANFECancelado, whose
        // message names ImprimirDANFE.
        EXPECT_FALSE(d.Cancelada) << nome;
    }
}

TEST(KerboDFeReport, LinkRefusesWhatIsNotAnNFeComponent)
{
    // Linking to a report that is not a TKerboNFe throws and leaves the link empty. nullptr is
    // accepted and yields no documents.
    TKerboNFeDANFEClass d;
    TKerboDFeReport outro;
    try {
        d.SetKerboNFe(&outro);
        FAIL();
    } catch (const EKerboNFeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("KerboDANFE.NFE deve ser do tipo TKerboNFe"));
    }
    EXPECT_EQ(d.KerboNFe(), nullptr);
    d.SetKerboNFe(nullptr);
    EXPECT_EQ(d.KerboNFe(), nullptr);
    EXPECT_TRUE(d.NotasDoComponente().empty());
}
