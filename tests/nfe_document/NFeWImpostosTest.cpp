// The item taxes as the NF-e writer writes them: ICMS in every variant, the rate rule,
// the 938 rule, IPI, II, PIS/COFINS and their ST forms, ISSQN, ICMSUFDest, impostoDevol.

#include "NFeWItensTestDoc.h"
#include "NomeCaso.h"
#include "tessalLayoutTXT.h"
#include "tessalNFeR.h"

#include <gtest/gtest.h>

using namespace NFeWItensTeste;

namespace {

// Every ICMS value positive; the fields that came with 4.00 only from that layout on,
// as a document of the older layouts would hold them.
void PreencherICMS(TICMS& i, double versao)
{
    // Each field gets a nonzero value, so any field the writer drops at zero still shows up here,
    // and the tables below list which of them each variant keeps. Several values agree with their
    // base and rate. For example, vICMS 18 is vBC 100 at pICMS 18%, vFCPST 2.8 is vBCFCPST 140 at
    // 2%, and vICMSEfet 16.2 is vBCEfet 90 at 18%.
    i.orig = oeNacional;
    i.modBC = dbiValorOperacao;
    i.modBCST = dbisMargemValorAgregado;
    i.motDesICMS = mdiOutros;
    i.pRedBC = 10;
    i.vBC = 100;
    i.pICMS = 18;
    i.vICMS = 18;
    i.pMVAST = 40;
    i.pRedBCST = 5;
    i.vBCST = 140;
    i.pICMSST = 18;
    i.vICMSST = Currency(7.2);
    i.vBCSTRet = 50;
    i.vICMSSTRet = 9;
    i.pCredSN = Currency(1.25);
    i.vCredICMSSN = Currency(1.25);
    i.vBCSTDest = 60;
    i.vICMSSTDest = 7;
    i.vICMSDeson = 3;
    i.vICMSOp = 18;
    i.pDif = 33;
    i.vICMSDif = 6;
    // The comparison is against the same literals the tables use (4.00, 3.10, 3.00, 2.00), so 3.10
    // and older leave every FCP, pST, substitute and effective-rate field at its default.
    if (versao >= 4.00) {
        i.vBCFCP = 100;
        i.pFCP = 2;
        i.vFCP = 2;
        i.vBCFCPST = 140;
        i.pFCPST = 2;
        i.vFCPST = Currency(2.8);
        i.vBCFCPSTRet = 50;
        i.pFCPSTRet = 2;
        i.vFCPSTRet = 1;
        i.pST = 18;
        i.vICMSSubstituto = 4;
        i.pRedBCEfet = 10;
        i.vBCEfet = 90;
        i.pICMSEfet = 18;
        i.vICMSEfet = Currency(16.2);
    }
}

// Each row is one parameter of ICMSPorVariante. Both cst and csosn are stored, but only the form
// that `simples` selects through the CRT is expected in the output.
struct TLinhaICMS {
    int modelo;
    double versao;
    bool simples;  // CRT Simples Nacional: the CSOSN form
    TtessalCSTIcms cst;
    TtessalCSOSNIcms csosn;
    const char* elemento;
    // The schema ID does two jobs: it becomes part of the case name, and it names the TXT record
    // that must appear when the layout has one.
    const char* id;
    // An empty code means the CST or CSOSN element is written with no text. The case name then
    // reads "Vazio".
    const char* codigo;  // text of CST or CSOSN
    // The variant's child element names, space-separated and in document order, compared as one
    // string with TNo::NomesFilhos, so a change in order fails just like a missing field.
    const char* campos;
};

// "NFe400_ICMS00_N02_CST00": model and layout, the element and its schema ID, the code.
QString NomeLinha(const TLinhaICMS& l)
{
    // Removing the dot keeps the name to letters, digits and underscores, which gtest requires for
    // parameter names. For example, model 65, version 3.10, ICMS60, N08, CST, "60" gives
    // "NFCe310_ICMS60_N08_CST60". The rows differ in at least one of these parts, so each name is
    // distinct.
    return QString::fromLatin1(l.modelo == 65 ? "NFCe" : "NFe") + QString::number(l.versao, 'f', 2).remove(u'.') +
           u'_' + QString::fromLatin1(l.elemento) + u'_' + QString::fromLatin1(l.id) + u'_' +
           QString::fromLatin1(l.simples ? "CSOSN" : "CST") +
           (*l.codigo ? QString::fromLatin1(l.codigo) : QStringLiteral("Vazio"));
}

// gtest finds this overload through argument-dependent lookup in the same namespace as TLinhaICMS.
// It prints a failing parameter by its case name instead of as raw bytes.
void PrintTo(const TLinhaICMS& l, std::ostream* os)
{
    *os << NomeLinha(l).toStdString();
}

// ICMS10 has no pRedBC, pBCOp or UFST here. PreencherICMS sets no pBCOp, and
// ICMS10SoComPartilhaLevaPRedBC shows those three only appear when a share is present.
constexpr const char* kICMS10 =
    "orig CST modBC vBC pICMS vICMS vBCFCP pFCP vFCP modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST";
// ICMSPart writes pBCOp and UFST even though PreencherICMS leaves both at their defaults.
constexpr const char* kPart =
    "orig CST modBC vBC pRedBC pICMS vICMS vBCFCP pFCP vFCP modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST "
    "pFCPST vFCPST pBCOp UFST";
// These are the fields of ICMS60 when values are present. ICMSST (kICMSST) has the same fields
// plus vBCSTDest and vICMSSTDest after the withheld FCP.
constexpr const char* kICMS60 =
    "orig CST vBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet pRedBCEfet vBCEfet pICMSEfet "
    "vICMSEfet";
constexpr const char* kICMS70 =
    "orig CST modBC pRedBC vBC pICMS vICMS vBCFCP pFCP vFCP modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST "
    "pFCPST vFCPST vICMSDeson motDesICMS";
constexpr const char* kICMS90 =
    "orig CST modBC vBC pRedBC pICMS vICMS vBCFCP pFCP vFCP modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST "
    "pFCPST vFCPST vICMSDeson motDesICMS";
constexpr const char* kICMSST =
    "orig CST vBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet vBCSTDest vICMSSTDest "
    "pRedBCEfet vBCEfet pICMSEfet vICMSEfet";
// Unlike kSN202, this list ends in the credit pair, because PreencherICMS sets both pCredSN and
// vCredICMSSN.
constexpr const char* kSN201 =
    "orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST pCredSN vCredICMSSN";
constexpr const char* kSN202 = "orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST";
constexpr const char* kSN500 =
    "orig CSOSN vBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet pRedBCEfet vBCEfet pICMSEfet "
    "vICMSEfet";
// ICMSSN900 has no own-operation FCP fields (vBCFCP, pFCP, vFCP), even though PreencherICMS sets
// them for 4.00; only the ST FCP fields appear.
constexpr const char* kSN900 =
    "orig CSOSN modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST "
    "pCredSN vCredICMSSN";

// Rows are grouped by model and layout. The expected lists for 3.10 and older lack fields partly
// because PreencherICMS leaves the 4.00-only fields unset. The NF-e 4.00 ICMS00 row has pFCP and
// vFCP but no vBCFCP. Codes 40, 41 and 50 all share ICMS40. CSOSN 102, 103, 300 and 400 share
// ICMSSN102, and 202 and 203 share ICMSSN202.
const TLinhaICMS kTabelaICMS[] = {
    // NF-e 4.00, CST form
    {55, 4.00, false, cst00, csosnVazio, "ICMS00", "N02", "00", "orig CST modBC vBC pICMS vICMS pFCP vFCP"},
    {55, 4.00, false, cst10, csosnVazio, "ICMS10", "N03", "10", kICMS10},
    {55, 4.00, false, cstPart10, csosnVazio, "ICMSPart", "N10a", "10", kPart},
    {55, 4.00, false, cst20, csosnVazio, "ICMS20", "N04", "20",
     "orig CST modBC pRedBC vBC pICMS vICMS vBCFCP pFCP vFCP vICMSDeson motDesICMS"},
    {55, 4.00, false, cst30, csosnVazio, "ICMS30", "N05", "30",
     "orig CST modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST vICMSDeson motDesICMS"},
    {55, 4.00, false, cst40, csosnVazio, "ICMS40", "N06", "40", "orig CST vICMSDeson motDesICMS"},
    {55, 4.00, false, cst41, csosnVazio, "ICMS40", "N06", "41", "orig CST vICMSDeson motDesICMS"},
    {55, 4.00, false, cst50, csosnVazio, "ICMS40", "N06", "50", "orig CST vICMSDeson motDesICMS"},
    {55, 4.00, false, cst51, csosnVazio, "ICMS51", "N07", "51",
     "orig CST modBC pRedBC vBC pICMS vICMSOp pDif vICMSDif vICMS vBCFCP pFCP vFCP"},
    {55, 4.00, false, cst60, csosnVazio, "ICMS60", "N08", "60", kICMS60},
    {55, 4.00, false, cst70, csosnVazio, "ICMS70", "N09", "70", kICMS70},
    {55, 4.00, false, cst80, csosnVazio, "ICMS80", "N10", "80", "orig CST"},
    {55, 4.00, false, cst81, csosnVazio, "ICMS81", "N11", "81", "orig CST"},
    {55, 4.00, false, cst90, csosnVazio, "ICMS90", "N12", "90", kICMS90},
    {55, 4.00, false, cstPart90, csosnVazio, "ICMSPart", "N10a", "90", kPart},
    {55, 4.00, false, cstRep41, csosnVazio, "ICMSST", "N10b", "41", kICMSST},
    {55, 4.00, false, cstRep60, csosnVazio, "ICMSST", "N10b", "60", kICMSST},
    {55, 4.00, false, cst45, csosnVazio, "ICMS", "N", "45", "orig CST"},
    {55, 4.00, false, cstVazio, csosnVazio, "ICMS", "N", "", "orig CST"},
    // NFC-e 4.00: nothing depends on the model
    {65, 4.00, false, cst00, csosnVazio, "ICMS00", "N02", "00", "orig CST modBC vBC pICMS vICMS pFCP vFCP"},
    {65, 4.00, false, cst60, csosnVazio, "ICMS60", "N08", "60", kICMS60},
    // 3.10: no FCP, no pST; the repasse of CST 60 still in ICMS60
    {55, 3.10, false, cst00, csosnVazio, "ICMS00", "N02", "00", "orig CST modBC vBC pICMS vICMS"},
    {55, 3.10, false, cst20, csosnVazio, "ICMS20", "N04", "20",
     "orig CST modBC pRedBC vBC pICMS vICMS vICMSDeson motDesICMS"},
    {55, 3.10, false, cst40, csosnVazio, "ICMS40", "N06", "40", "orig CST vICMSDeson motDesICMS"},
    {55, 3.10, false, cst60, csosnVazio, "ICMS60", "N08", "60", "orig CST vBCSTRet vICMSSTRet"},
    {55, 3.10, false, cstRep60, csosnVazio, "ICMS60", "N10b", "60", "orig CST vBCSTRet vICMSSTRet vBCSTDest vICMSSTDest"},
    {55, 3.10, false, cst90, csosnVazio, "ICMS90", "N12", "90",
     "orig CST modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vICMSDeson motDesICMS"},
    // 3.00: the relief of ICMS70 already, not yet that of ICMS20
    {55, 3.00, false, cst20, csosnVazio, "ICMS20", "N04", "20", "orig CST modBC pRedBC vBC pICMS vICMS"},
    {55, 3.00, false, cst70, csosnVazio, "ICMS70", "N09", "70",
     "orig CST modBC pRedBC vBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vICMSDeson motDesICMS"},
    // 2.00
    {55, 2.00, false, cst40, csosnVazio, "ICMS40", "N06", "40", "orig CST vICMS motDesICMS"},
    {55, 2.00, false, cst60, csosnVazio, "ICMS60", "N08", "60", "orig CST vBCSTRet vICMSSTRet"},
    // Simples Nacional
    {55, 4.00, true, cst00, csosn101, "ICMSSN101", "N10c", "101", "orig CSOSN pCredSN vCredICMSSN"},
    {55, 4.00, true, cst00, csosn102, "ICMSSN102", "N10d", "102", "orig CSOSN"},
    {55, 4.00, true, cst00, csosn103, "ICMSSN102", "N10d", "103", "orig CSOSN"},
    {55, 4.00, true, cst00, csosn300, "ICMSSN102", "N10d", "300", "orig CSOSN"},
    {55, 4.00, true, cst00, csosn400, "ICMSSN102", "N10d", "400", "orig CSOSN"},
    {55, 4.00, true, cst00, csosn201, "ICMSSN201", "N10e", "201", kSN201},
    {55, 4.00, true, cst00, csosn202, "ICMSSN202", "N10f", "202", kSN202},
    {55, 4.00, true, cst00, csosn203, "ICMSSN202", "N10f", "203", kSN202},
    {55, 4.00, true, cst00, csosn500, "ICMSSN500", "N10g", "500", kSN500},
    {55, 4.00, true, cst00, csosn900, "ICMSSN900", "N10h", "900", kSN900},
    {55, 4.00, true, cst00, csosnVazio, "ICMSSN", "N", "0", "orig CSOSN"},
    {65, 4.00, true, cst00, csosn102, "ICMSSN102", "N10d", "102", "orig CSOSN"},
    {55, 3.10, true, cst00, csosn500, "ICMSSN500", "N10g", "500", "orig CSOSN vBCSTRet vICMSSTRet"},
    {55, 3.10, true, cst00, csosn201, "ICMSSN201", "N10e", "201",
     "orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST pCredSN vCredICMSSN"},
};

// This fixture carries no state of its own; every case comes entirely from its TLinhaICMS
// parameter.
class ICMSPorVariante : public ::testing::TestWithParam<TLinhaICMS> {};

}  // namespace

TEST_P(ICMSPorVariante, ElementoIdECampos)
{
    const TLinhaICMS& l = GetParam();
    // The document starts with one item, reached through Item(), in the row's layout version and
    // model.
    TDocumento doc(l.versao, l.modelo);
    // The CRT alone decides whether the CST form or the CSOSN form is written, since both codes
    // are set on the model below.
    doc.NFe.Emit.CRT = l.simples ? crtSimplesNacional : crtRegimeNormal;
    TICMS& icms = doc.Item().Imposto.ICMS;
    PreencherICMS(icms, l.versao);
    // The codes are set after PreencherICMS because that helper fills values only, never CST or
    // CSOSN.
    icms.CST = l.cst;
    icms.CSOSN = l.csosn;

    // The option makes the writer fill e.Txt alongside e.Xml. The TXT record check further down
    // depends on it.
    const TEscrita e = Escrever(doc.NFe, [](TNFeW& w) { w.Opcoes().GerarTXTSimultaneamente = true; });
    // Imposto() is the imposto node of the first item, so the path starts at ICMS.
    const TNo& grupo = e.Imposto().Filho(QStringLiteral("ICMS"));
    // The ICMS group must hold exactly one variant. The written XML is printed so a wrong or
    // doubled variant can be seen.
    ASSERT_EQ(grupo.Filhos.size(), 1u) << e.Xml.toStdString();
    const TNo& variante = grupo.Filhos.front();
    EXPECT_EQ(variante.Nome, QString::fromLatin1(l.elemento));
    EXPECT_EQ(variante.NomesFilhos(), QString::fromLatin1(l.campos));
    // For the cstVazio row the expected text is empty, matching the <CST/> element that
    // CSTVazioEscreveCSTVazioComAlerta checks.
    EXPECT_EQ(variante.Filho(QString::fromLatin1(l.simples ? "CSOSN" : "CST")).Texto, QString::fromLatin1(l.codigo));

    // What was written reads back into a model that writes the same text; except the
    // repasse of CST 60 before 4.00, whose ICMS60 element reads back as a plain CST 60.
    if (!(l.cst == cstRep60 && l.versao < 4.00)) {
        // relido is declared before leitor, so it is destroyed after the reader that holds a
        // pointer to it.
        TNFe relido;
        TNFeR leitor(&relido);
        leitor.Leitor.Arquivo = e.Xml;
        // LerXml reads from Leitor.Arquivo into relido, the TNFe that was handed to the reader's
        // constructor.
        leitor.LerXml();
        // This write uses default options, so only the XML is compared, not the TXT. Any field
        // lost or changed by the reader shows up as a text difference.
        EXPECT_EQ(Escrever(relido).Xml, e.Xml);
    }

    // The group's schema ID names its record of the TXT form, where the layout has one.
    const QString marcador = u'<' + QString::fromLatin1(l.id).toUpper() + u'>';
    const QString versaoTxt = QString::number(l.versao, 'f', 2);
    // When the layout text has no such marker, the TXT check is skipped for this row.
    if (CarregarLayoutTXT(versaoTxt).toUpper().contains(marcador)) {
        // Unlike the marker, the record prefix keeps the id's own case. "N10a|" must therefore
        // start a TXT line exactly as written.
        const QString registro = QString::fromLatin1(l.id) + u'|';
        // TXT records are separated by CRLF, so splitting on "\n" alone would leave a trailing
        // "\r" on each record.
        const QStringList linhas = e.Txt.split(QStringLiteral("\r\n"));
        EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [&](const QString& s) { return s.startsWith(registro); }))
            << l.id << "\n" << e.Txt.toStdString();
    }
}

// NomesDosCasos builds each case name with NomeLinha, and ValuesIn runs one case per table row.
INSTANTIATE_TEST_SUITE_P(Tabela, ICMSPorVariante, ::testing::ValuesIn(kTabelaICMS),
                         testsupport::NomesDosCasos(kTabelaICMS, NomeLinha));

// With no CST the writer still writes the variant as a bare ICMS element holding orig and an empty
// CST. It also raises exactly one alert, found by ID N12 and field CST.
TEST(NFeWImpostos, CSTVazioEscreveCSTVazioComAlerta)
{
    TDocumento doc;
    doc.Item().Imposto.ICMS.CST = cstVazio;
    const TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.AlertasDe(QStringLiteral("N12"), QStringLiteral("CST")).size(), 1) << e.Alertas.join(u'\n').toStdString();
    EXPECT_TRUE(e.Xml.contains(QStringLiteral("<ICMS><ICMS><orig>0</orig><CST/></ICMS></ICMS>"))) << e.Xml.toStdString();
}

// Rates take four decimals from 3.10 and two before; a few keep two in every layout.
TEST(NFeWImpostos, CasasDecimaisDasAliquotas)
{
    // Each case gives a layout, a code, a path below imposto, and the exact text expected, with
    // its decimal places.
    struct Caso {
        double versao;
        TtessalCSTIcms cst;
        const char* caminho;
        const char* esperado;
    } casos[] = {
        {4.00, cst00, "ICMS/ICMS00/pICMS", "18.0000"},
        {3.10, cst00, "ICMS/ICMS00/pICMS", "18.0000"},
        {2.00, cst00, "ICMS/ICMS00/pICMS", "18.00"},
        {4.00, cst10, "ICMS/ICMS10/pMVAST", "40.0000"},
        {4.00, cst90, "ICMS/ICMS90/pMVAST", "40.00"},
        {3.10, cst90, "ICMS/ICMS90/pMVAST", "40.00"},
        {4.00, cstPart10, "ICMS/ICMSPart/pRedBC", "10.00"},
        {4.00, cstPart10, "ICMS/ICMSPart/pBCOp", "100.0000"},
        {4.00, cst20, "ICMS/ICMS20/pRedBC", "10.0000"},
        {2.00, cst20, "ICMS/ICMS20/pRedBC", "10.00"},
    };
    for (const Caso& c : casos) {
        TDocumento doc(c.versao);
        TICMS& icms = doc.Item().Imposto.ICMS;
        PreencherICMS(icms, c.versao);
        icms.CST = c.cst;
        // pBCOp and UFST are set here because PreencherICMS leaves them out, and the ICMSPart case
        // for pBCOp needs a value.
        icms.pBCOp = 100;
        icms.UFST = QStringLiteral("SP");
        const TEscrita e = Escrever(doc.NFe);
        // The cases show, for 4.00, that pMVAST takes four places in ICMS10 but two in ICMS90, and
        // that ICMSPart writes pRedBC with two places but pBCOp with four.
        EXPECT_EQ(e.Imposto().No(QString::fromLatin1(c.caminho)).Texto, QString::fromLatin1(c.esperado))
            << c.versao << " " << c.caminho;
    }
}

TEST(NFeWImpostos, ICMS10SoComPartilhaLevaPRedBC)
{
    TDocumento doc;
    TICMS& icms = doc.Item().Imposto.ICMS;
    PreencherICMS(icms, 4.00);
    icms.CST = cst10;
    // With a share present, ICMS10 gains pRedBC between vBC and pICMS, and pBCOp and UFST at the
    // end. UFST is written even though it is never set.
    icms.pBCOp = -1;  // a negative share still counts as present
    icms.vBCFCP = -1;
    icms.pFCP = 0;
    icms.vFCP = 0;  // a negative FCP base opens no FCP block
    const TNo v = Escrever(doc.NFe).Imposto().No(QStringLiteral("ICMS/ICMS10"));
    // The ST FCP fields stay, because PreencherICMS left them positive. Only the own-operation FCP
    // trio is gone.
    EXPECT_EQ(v.NomesFilhos(),
              QStringLiteral("orig CST modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST "
                             "vBCFCPST pFCPST vFCPST pBCOp UFST"));
}

TEST(NFeWImpostos, VariantesComValoresZerados)
{
    // These cases start from an unfilled document, so every value is zero and only the fields a
    // variant always writes remain.
    struct Caso {
        double versao;
        TtessalCSTIcms cst;
        const char* esperado;
    } casos[] = {
        {4.00, cst00, "orig CST modBC vBC pICMS vICMS"},
        {4.00, cst51, "orig CST modBC pRedBC vBC pICMS vICMSOp pDif vICMSDif vICMS"},
        {4.00, cst90, "orig CST"},
        {4.00, cst60, "orig CST"},
        {2.00, cst40, "orig CST"},
    };
    // ICMS00 and ICMS51 keep their full base and rate fields at zero, while ICMS90, ICMS60, and
    // ICMS40 in 2.00 shrink to orig and CST.
    for (const Caso& c : casos) {
        TDocumento doc(c.versao);
        doc.Item().Imposto.ICMS.CST = c.cst;
        const TNo icms = Escrever(doc.NFe).Imposto().Filho(QStringLiteral("ICMS"));
        ASSERT_EQ(icms.Filhos.size(), 1u);
        EXPECT_EQ(icms.Filhos.front().NomesFilhos(), QString::fromLatin1(c.esperado)) << c.cst;
    }
    // ICMS00 with a rate but no FCP value still writes both, the value as zero.
    TDocumento doc;
    // The default item writes ICMS00, as the path shows. A rate alone is enough to bring in vFCP,
    // written as "0.00".
    doc.Item().Imposto.ICMS.pFCP = 2;
    const TNo v = Escrever(doc.NFe).Imposto().No(QStringLiteral("ICMS/ICMS00"));
    EXPECT_EQ(v.Filho(QStringLiteral("vFCP")).Texto, QStringLiteral("0.00"));
    // ICMS51 without a base mode has no modBC.
    TDocumento doc51;
    doc51.Item().Imposto.ICMS.CST = cst51;
    // The first case writes modBC for ICMS51 without setting it, so the default base mode is not
    // dbiNenhum. It has to be cleared explicitly here.
    doc51.Item().Imposto.ICMS.modBC = dbiNenhum;
    EXPECT_FALSE(Escrever(doc51.NFe).Imposto().No(QStringLiteral("ICMS/ICMS51/modBC")).Existe());
}

TEST(NFeWImpostos, ICMS40Em200ComMotivoDeDoisDigitos)
{
    TDocumento doc(2.00);
    TICMS& icms = doc.Item().Imposto.ICMS;
    icms.CST = cst40;
    // In 2.00, ICMS40 carries vICMS where later layouts carry vICMSDeson; see the 2.00 row of
    // kTabelaICMS.
    icms.vICMS = 5;
    icms.motDesICMS = mdiDeficienteCondutor;  // "10": too long for this layout's one character
    const TEscrita e = Escrever(doc.NFe);
    // The two-digit reason is written whole, not cut to fit the layout. The only sign of the
    // problem is one alert, found by ID N28.
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ICMS/ICMS40/motDesICMS")).Texto, QStringLiteral("10"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("N28"), QStringLiteral("motDesICMS")).size(), 1);
}

// The fields of rejection 938 by the option and the environment.
TEST(NFeWImpostos, Regra938PorAmbiente)
{
    // forcado is true when the option applies in the given environment. In that case both ICMS60
    // and ICMSST gain pST and vICMSSubstituto, even at zero.
    struct Caso {
        TForcarGeracaoTag opcao;
        TtessalTipoAmbiente ambiente;
        bool forcado;
    } casos[] = {
        {fgtNunca, taProducao, false},          {fgtNunca, taHomologacao, false},
        {fgtSempre, taProducao, true},          {fgtSempre, taHomologacao, true},
        {fgtSomenteProducao, taProducao, true}, {fgtSomenteProducao, taHomologacao, false},
        {fgtSomenteHomologacao, taHomologacao, true}, {fgtSomenteHomologacao, taProducao, false},
    };
    for (const Caso& c : casos) {
        TDocumento doc;
        doc.NFe.Ide.tpAmb = c.ambiente;
        doc.Item().Imposto.ICMS.CST = cst60;
        // The second item comes from NovoItem, so e.Imposto(1) below is the repasse item and
        // e.Imposto(0) is the plain CST 60 one.
        TDetCollectionItem& rep = doc.NovoItem();
        rep.Imposto.ICMS.CST = cstRep60;
        // The option is copied to a local so the lambda can capture it by value.
        const auto opcao = c.opcao;
        const TEscrita e = Escrever(doc.NFe, [opcao](TNFeW& w) { w.Opcoes().ForcarGerarTagRejeicao938 = opcao; });

        const TNo& icms60 = e.Imposto(0).No(QStringLiteral("ICMS/ICMS60"));
        const TNo& icmsST = e.Imposto(1).No(QStringLiteral("ICMS/ICMSST"));
        if (c.forcado) {
            // When forced, the zeros are written with their layout's decimal places. pST takes
            // four ("0.0000") and vICMSSubstituto two ("0.00").
            EXPECT_EQ(icms60.NomesFilhos(), QStringLiteral("orig CST vBCSTRet pST vICMSSubstituto vICMSSTRet"));
            EXPECT_EQ(icms60.Filho(QStringLiteral("pST")).Texto, QStringLiteral("0.0000"));
            EXPECT_EQ(icms60.Filho(QStringLiteral("vICMSSubstituto")).Texto, QStringLiteral("0.00"));
            EXPECT_EQ(icmsST.NomesFilhos(),
                      QStringLiteral("orig CST vBCSTRet pST vICMSSubstituto vICMSSTRet vBCSTDest vICMSSTDest"));
        } else {
            // Without forcing, ICMS60 at zero keeps only orig and CST. ICMSST still writes its
            // four retention and destination values, zeros included.
            EXPECT_EQ(icms60.NomesFilhos(), QStringLiteral("orig CST"));
            EXPECT_EQ(icmsST.NomesFilhos(), QStringLiteral("orig CST vBCSTRet vICMSSTRet vBCSTDest vICMSSTDest"));
        }
    }
}

TEST(NFeWImpostos, Regra938NoSimplesNacional)
{
    TDocumento doc;
    doc.NFe.Emit.CRT = crtSimplesNacional;
    doc.Item().Imposto.ICMS.CSOSN = csosn500;
    // With default options, CSOSN 500 in the default document writes only orig and CSOSN, so the
    // default option does not force the rejection 938 fields there.
    const TEscrita sem = Escrever(doc.NFe);
    EXPECT_EQ(sem.Imposto().No(QStringLiteral("ICMS/ICMSSN500")).NomesFilhos(), QStringLiteral("orig CSOSN"));
    const TEscrita com = Escrever(doc.NFe, [](TNFeW& w) { w.Opcoes().ForcarGerarTagRejeicao938 = fgtSempre; });
    EXPECT_EQ(com.Imposto().No(QStringLiteral("ICMS/ICMSSN500")).NomesFilhos(),
              QStringLiteral("orig CSOSN vBCSTRet pST vICMSSubstituto vICMSSTRet"));
}

TEST(NFeWImpostos, SimplesNacional900SemCreditoNaoEscreveCredito)
{
    TDocumento doc;
    doc.NFe.Emit.CRT = crtSimplesNacional;
    TICMS& icms = doc.Item().Imposto.ICMS;
    icms.CSOSN = csosn900;
    // The credit pair is written only with a rate. A credit value with pCredSN at zero leaves
    // ICMSSN900 at orig and CSOSN, while kSN900 with both set ends in pCredSN and vCredICMSSN.
    icms.vCredICMSSN = 5;
    EXPECT_EQ(Escrever(doc.NFe).Imposto().No(QStringLiteral("ICMS/ICMSSN900")).NomesFilhos(),
              QStringLiteral("orig CSOSN"));
}

// ---------------------------------------------------------------------------
// PIS and COFINS

TEST(NFeWImpostos, FormasDePISECOFINSPorCST)
{
    // In campos, pX and vX stand for the rate and value elements. They become pPIS and vPIS for
    // PIS, and pCOFINS and vCOFINS for COFINS.
    struct Caso {
        TtessalCstPis cst;
        const char* forma;
        const char* campos;
    } casos[] = {
        {pis01, "Aliq", "CST vBC pX vX"},     {pis02, "Aliq", "CST vBC pX vX"},
        {pis03, "Qtde", "CST qBCProd vAliqProd vX"},
        {pis04, "NT", "CST"},                 {pis07, "NT", "CST"},
        {pis09, "NT", "CST"},                 {pis49, "Outr", "CST vBC pX vX"},
        {pis50, "Outr", "CST vBC pX vX"},     {pis75, "Outr", "CST vBC pX vX"},
        {pis99, "Outr", "CST vBC pX vX"},
    };
    // With every value zero, the Aliq and Outr forms still write vBC with the rate and value, and
    // NT writes only CST.
    for (const Caso& c : casos) {
        TDocumento doc;
        doc.Item().Imposto.PIS.CST = c.cst;
        // The cast converts by the enumerators' underlying values. The cases rely on TtessalCstPis
        // and TtessalCstCofins listing the same codes in the same order.
        doc.Item().Imposto.COFINS.CST = TtessalCstCofins(c.cst);
        const TEscrita e = Escrever(doc.NFe);
        const QString campos = QString::fromLatin1(c.campos);
        const TNo& pis = e.Imposto().No(QStringLiteral("PIS/PIS") + QString::fromLatin1(c.forma));
        // Copying campos first is needed because replace works in place, and the same list is
        // reused for COFINS below.
        EXPECT_EQ(pis.NomesFilhos(), QString(campos).replace(QStringLiteral("pX"), QStringLiteral("pPIS")).replace(
                                         QStringLiteral("vX"), QStringLiteral("vPIS")))
            << c.cst;
        EXPECT_EQ(pis.Filho(QStringLiteral("CST")).Texto, CstPisParaTexto(c.cst));
        const TNo& cofins = e.Imposto().No(QStringLiteral("COFINS/COFINS") + QString::fromLatin1(c.forma));
        EXPECT_EQ(cofins.NomesFilhos(), QString(campos).replace(QStringLiteral("pX"), QStringLiteral("pCOFINS")).replace(
                                            QStringLiteral("vX"), QStringLiteral("vCOFINS")))
            << c.cst;
    }
}

TEST(NFeWImpostos, PISDaNFCeSoComValorOuCodigoMantido)
{
    // In the NFC-e, PIS and COFINS at zero are written only for codes 07, 49 and 99 among these
    // cases. Model 55 always writes them.
    struct Caso {
        int modelo;
        TtessalCstPis cst;
        bool escrito;
    } casos[] = {
        {65, pis07, true}, {65, pis49, true}, {65, pis99, true}, {65, pis01, false}, {65, pis50, false},
        {55, pis01, true}, {55, pis50, true},
    };
    for (const Caso& c : casos) {
        TDocumento doc(4.00, c.modelo);
        doc.Item().Imposto.PIS.CST = c.cst;
        doc.Item().Imposto.COFINS.CST = TtessalCstCofins(c.cst);
        const TEscrita e = Escrever(doc.NFe);
        EXPECT_EQ(e.Imposto().Filho(QStringLiteral("PIS")).Existe(), c.escrito) << c.modelo << " " << c.cst;
        EXPECT_EQ(e.Imposto().Filho(QStringLiteral("COFINS")).Existe(), c.escrito) << c.modelo << " " << c.cst;
    }
    // A value keeps the group whatever the code.
    TDocumento doc(4.00, 65);
    // A value alone brings the group back in the NFC-e, here under the default code, which on its
    // own would leave it out.
    doc.Item().Imposto.PIS.vPIS = 1;
    EXPECT_TRUE(Escrever(doc.NFe).Imposto().Filho(QStringLiteral("PIS")).Existe());
}

TEST(NFeWImpostos, OutrasOperacoesComAsDuasFormasAlertaEEscreveAQuantidade)
{
    TDocumento doc;
    TImposto& imp = doc.Item().Imposto;
    imp.PIS.CST = pis99;
    imp.PIS.vBC = 100;
    imp.PIS.pPIS = Currency(1.65);
    imp.PIS.qBCProd = 10;
    imp.PIS.vAliqProd = Currency(0.5);
    imp.PIS.vPIS = 5;
    imp.COFINS.CST = cof99;
    imp.COFINS.vBC = 100;
    imp.COFINS.qBCProd = 10;
    imp.COFINS.vCOFINS = 7;
    const TEscrita e = Escrever(doc.NFe);
    // When both forms are given, the quantity form wins: vBC and pPIS are dropped and qBCProd is
    // written with four places.
    EXPECT_EQ(e.Imposto().No(QStringLiteral("PIS/PISOutr")).NomesFilhos(), QStringLiteral("CST qBCProd vAliqProd vPIS"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("PIS/PISOutr/qBCProd")).Texto, QStringLiteral("10.0000"));
    // COFINS has a base and a quantity but no rate or per-unit value. It still takes the quantity
    // form, writing vAliqProd at zero.
    EXPECT_EQ(e.Imposto().No(QStringLiteral("COFINS/COFINSOutr")).NomesFilhos(),
              QStringLiteral("CST qBCProd vAliqProd vCOFINS"));
    // ASSERT stops the test here if the list is empty, so front() below is never called on an
    // empty list.
    ASSERT_EQ(e.AlertasDe(QStringLiteral("Q05"), QStringLiteral("PISOutr")).size(), 1);
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("Q05"), QStringLiteral("PISOutr"))
                    .front()
                    .contains(QStringLiteral("As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
                                             "<qBCProd> e <vAliqProd>")));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("S05"), QStringLiteral("COFINSOutr")).size(), 1);
}

TEST(NFeWImpostos, PISSTECOFINSST)
{
    TDocumento doc;
    TImposto& imp = doc.Item().Imposto;
    imp.PISST.vPIS = 3;  // only the value: nothing
    imp.COFINSST.vBC = 100;
    imp.COFINSST.pCOFINS = Currency(7.6);
    imp.COFINSST.qBCProd = 2;
    imp.COFINSST.vCOFINS = Currency(7.6);
    TEscrita e = Escrever(doc.NFe);
    EXPECT_FALSE(e.Imposto().Filho(QStringLiteral("PISST")).Existe());
    // Both forms: both elements, the rate form first, and one alert.
    EXPECT_EQ(e.Imposto().NomesFilhos(), QStringLiteral("ICMS PIS COFINS COFINSST COFINSST"));
    EXPECT_EQ(e.Imposto().Filhos.at(3).NomesFilhos(), QStringLiteral("vBC pCOFINS vCOFINS"));
    EXPECT_EQ(e.Imposto().Filhos.at(4).NomesFilhos(), QStringLiteral("qBCProd vAliqProd vCOFINS"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("T01"), QStringLiteral("COFINSST")).size(), 1);

    // The model's rate field is spelled pPis here, while the written element is pPIS. With a rate,
    // PISST is written even though vBC is zero.
    imp.PISST.pPis = Currency(1.65);
    e = Escrever(doc.NFe);
    EXPECT_EQ(e.Imposto().No(QStringLiteral("PISST")).NomesFilhos(), QStringLiteral("vBC pPIS vPIS"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("PISST/pPIS")).Texto, QStringLiteral("1.6500"));
}

// ---------------------------------------------------------------------------
// IPI and II

TEST(NFeWImpostos, PresencaDoIPI)
{
    // esperado holds IPI's child names. An empty string stands for no IPI, because a missing node
    // yields no children.
    struct Caso {
        const char* nome;
        int modelo;
        TtessalCstIpi cst;
        bool ipiNaoTributado;  // GerarTagIPIparaNaoTributado
        const char* esperado;  // children of IPI, empty for no IPI
    } casos[] = {
        {"NFC-e", 65, ipi50, true, ""},
        {"00 sem dados", 55, ipi00, true, ""},
        {"50 sem dados", 55, ipi50, true, "cEnq IPITrib"},
        {"53", 55, ipi53, true, "cEnq IPINT"},
        {"53 sem a opção", 55, ipi53, false, ""},
        {"99 sem a opção", 55, ipi99, false, "cEnq IPITrib"},
    };
    for (const Caso& c : casos) {
        TDocumento doc(4.00, c.modelo);
        doc.Item().Imposto.IPI.CST = c.cst;
        const bool opcao = c.ipiNaoTributado;
        // The NFC-e case gets no IPI even with CST 50 and the option on. CST 53 needs the option
        // to produce IPINT, while CST 99 produces IPITrib without it.
        const TEscrita e =
            Escrever(doc.NFe, [opcao](TNFeW& w) { w.Opcoes().GerarTagIPIparaNaoTributado = opcao; });
        EXPECT_EQ(e.Imposto().Filho(QStringLiteral("IPI")).NomesFilhos(), QString::fromLatin1(c.esperado)) << c.nome;
    }
}

TEST(NFeWImpostos, IPITributadoSemEnquadramentoLevaO999)
{
    TDocumento doc;
    TIPI& ipi = doc.Item().Imposto.IPI;
    ipi.CST = ipi50;
    // The IPI alias is a reference into the document, so the writer's change to cEnq can be read
    // back from the model after writing.
    const TEscrita e = Escrever(doc.NFe);
    const TNo& n = e.Imposto().Filho(QStringLiteral("IPI"));
    // An empty cEnq is written as "999", and the zero base and rate still appear with two and four
    // places.
    EXPECT_EQ(n.Filho(QStringLiteral("cEnq")).Texto, QStringLiteral("999"));
    EXPECT_EQ(n.Filho(QStringLiteral("IPITrib")).NomesFilhos(), QStringLiteral("CST vBC pIPI vIPI"));
    EXPECT_EQ(n.No(QStringLiteral("IPITrib/CST")).Texto, QStringLiteral("50"));
    EXPECT_EQ(n.No(QStringLiteral("IPITrib/vBC")).Texto, QStringLiteral("0.00"));
    EXPECT_EQ(n.No(QStringLiteral("IPITrib/pIPI")).Texto, QStringLiteral("0.0000"));
    EXPECT_EQ(ipi.cEnq, QStringLiteral("999"));  // the model keeps it
}

TEST(NFeWImpostos, ClasseDeEnquadramentoSoAntesDe400)
{
    // The same clEnq and cEnq go through 3.10 and 4.00. Only 3.10 writes the class, and cEnq comes
    // out as given in both.
    for (double versao : {3.10, 4.00}) {
        TDocumento doc(versao);
        TIPI& ipi = doc.Item().Imposto.IPI;
        ipi.CST = ipi50;
        ipi.clEnq = QStringLiteral("ABC");
        ipi.cEnq = QStringLiteral("123");
        const TNo n = Escrever(doc.NFe).Imposto().Filho(QStringLiteral("IPI"));
        EXPECT_EQ(n.Filho(QStringLiteral("clEnq")).Existe(), versao < 4.00) << versao;
        EXPECT_EQ(n.Filho(QStringLiteral("cEnq")).Texto, QStringLiteral("123"));
    }
}

TEST(NFeWImpostos, IPIPorUnidade)
{
    TDocumento doc;
    TIPI& ipi = doc.Item().Imposto.IPI;
    ipi.CST = ipi50;
    ipi.qUnid = 10;
    ipi.vUnid = Currency(0.5);
    ipi.vIPI = 5;
    // Per-unit values alone give the unit form with no O07 alert; vUnid takes four places.
    TEscrita e = Escrever(doc.NFe);
    EXPECT_EQ(e.Imposto().No(QStringLiteral("IPI/IPITrib")).NomesFilhos(), QStringLiteral("CST qUnid vUnid vIPI"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("IPI/IPITrib/vUnid")).Texto, QStringLiteral("0.5000"));
    EXPECT_TRUE(e.AlertasDe(QStringLiteral("O07"), QStringLiteral("IPITrib")).isEmpty());

    // Adding a base and rate does not switch forms: IPITrib keeps qUnid and vUnid, and only an O07
    // alert reports the conflict.
    ipi.vBC = 100;
    ipi.pIPI = 5;
    e = Escrever(doc.NFe);
    EXPECT_EQ(e.Imposto().No(QStringLiteral("IPI/IPITrib")).NomesFilhos(), QStringLiteral("CST qUnid vUnid vIPI"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("O07"), QStringLiteral("IPITrib")).size(), 1);
}

TEST(NFeWImpostos, PresencaDoII)
{
    struct Caso {
        const char* cfop;
        Currency vII;
        bool escrito;
    } casos[] = {{"3102", 0, true}, {"5102", 0, false}, {"5102", 2, true}};
    for (const Caso& c : casos) {
        TDocumento doc;
        doc.Item().Prod.CFOP = QString::fromLatin1(c.cfop);
        doc.Item().Imposto.II.vII = c.vII;
        const TNo ii = Escrever(doc.NFe).Imposto().Filho(QStringLiteral("II"));
        ASSERT_EQ(ii.Existe(), c.escrito) << c.cfop;
        if (c.escrito) {
            EXPECT_EQ(ii.NomesFilhos(), QStringLiteral("vBC vDespAdu vII vIOF"));
        }
    }
    TDocumento doc;
    doc.Item().Prod.CFOP = QStringLiteral("3102");
    // A written II always has all four fields, unset ones as "0.00".
    EXPECT_EQ(Escrever(doc.NFe).Imposto().No(QStringLiteral("II/vIOF")).Texto, QStringLiteral("0.00"));
}

// ---------------------------------------------------------------------------
// Service items, ISSQN, ICMSUFDest, vTotTrib, impostoDevol

TEST(NFeWImpostos, ItemDeServicoContraItemDeMercadoria)
{
    struct Caso {
        double versao;
        // cSitTrib and cListServ decide whether the item is treated as a service, depending on the
        // layout.
        bool sitTrib;    // cSitTrib set
        bool listaServ;  // cListServ set
        const char* grupos;
    } casos[] = {
        {4.00, true, true, "IPI ISSQN PIS COFINS"},
        {4.00, false, true, "IPI ISSQN PIS COFINS"},
        {3.10, false, true, "IPI ISSQN PIS COFINS"},
        {3.00, false, true, "ICMS IPI II PIS COFINS"},
        {3.00, true, true, "IPI ISSQN PIS COFINS"},
        {2.00, true, true, "ISSQN PIS COFINS"},
        {2.00, false, true, "ICMS IPI II PIS COFINS"},
    };
    // In 3.10 and 4.00 cListServ alone makes a service item, while 3.00 and 2.00 also need
    // cSitTrib. A service item drops ICMS and II, and in 2.00 IPI as well.
    for (const Caso& c : casos) {
        TDocumento doc(c.versao);
        TDetCollectionItem& det = doc.Item();
        det.Prod.CFOP = QStringLiteral("3102");  // II is written whenever it is called
        det.Imposto.IPI.CST = ipi50;
        det.Imposto.ICMS.CST = cst41;
        det.Imposto.ISSQN.vBC = 100;
        det.Imposto.ISSQN.cMunFG = 3550308;
        if (c.sitTrib)
            det.Imposto.ISSQN.cSitTrib = ISSQNcSitTribNORMAL;
        if (c.listaServ)
            det.Imposto.ISSQN.cListServ = c.versao >= 3.10 ? QStringLiteral("14.01") : QStringLiteral("1401");
        EXPECT_EQ(Escrever(doc.NFe).Imposto().NomesFilhos(), QString::fromLatin1(c.grupos)) << c.versao;
    }
}

TEST(NFeWImpostos, ISSQNPorLayout)
{
    TDocumento doc(2.00);
    TISSQN& iss = doc.Item().Imposto.ISSQN;
    iss.cSitTrib = ISSQNcSitTribRETIDA;
    iss.vBC = 100;
    iss.vAliq = 5;
    iss.vISSQN = 5;
    iss.cMunFG = 3550308;
    iss.cListServ = QStringLiteral("1401");
    TEscrita e = Escrever(doc.NFe);
    // In 2.00 cSitTrib ends the group, and vAliq takes two places.
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN")).NomesFilhos(),
              QStringLiteral("vBC vAliq vISSQN cMunFG cListServ cSitTrib"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN/cListServ")).Texto, QStringLiteral("1401"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN/vAliq")).Texto, QStringLiteral("5.00"));

    TDocumento doc4(4.00);
    TISSQN& iss4 = doc4.Item().Imposto.ISSQN;
    iss4.vBC = 100;
    // From 4.00 on the group gains vISSRet, indISS and indIncentivo, and vAliq takes four places
    // even at zero.
    iss4.cMunFG = 0;  // written as seven zeros, and rejected by the municipality check
    iss4.cListServ = QStringLiteral("14.01");
    iss4.vISSRet = 1;
    e = Escrever(doc4.NFe);
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN")).NomesFilhos(),
              QStringLiteral("vBC vAliq vISSQN cMunFG cListServ vISSRet indISS indIncentivo"));
    // A zero municipality code is padded to seven digits rather than left out.
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN/cMunFG")).Texto, QStringLiteral("0000000"));
    EXPECT_EQ(e.Imposto().No(QStringLiteral("ISSQN/vAliq")).Texto, QStringLiteral("0.0000"));
    EXPECT_EQ(e.AlertasDe(QStringLiteral("U05"), QStringLiteral("cMunFG")).size(), 1);
}

TEST(NFeWImpostos, ValidacaoDaListaDeServicosSoComAOpcao)
{
    struct Caso {
        const char* lista;
        bool opcao;
        bool alerta;
    } casos[] = {{"14.01", true, false}, {"99.99", true, true}, {"AB.CD", true, true}, {"99.99", false, false}};
    for (const Caso& c : casos) {
        TDocumento doc;
        doc.Item().Imposto.ISSQN.cMunFG = 3550308;
        doc.Item().Imposto.ISSQN.cListServ = QString::fromLatin1(c.lista);
        const bool opcao = c.opcao;
        const TEscrita e = Escrever(doc.NFe, [opcao](TNFeW& w) { w.Opcoes().ValidarListaServicos = opcao; });
        EXPECT_EQ(e.AlertasDe(QStringLiteral("U06"), QStringLiteral("cListServ")).size(), c.alerta ? 1 : 0)
            << c.lista << " " << c.opcao;
    }
}

TEST(NFeWImpostos, ICMSUFDestPorPartilhaEVersao)
{
    for (double versao : {3.10, 4.00}) {
        TDocumento doc(versao);
        TICMSUFDest& uf = doc.Item().Imposto.ICMSUFDest;
        uf.vBCUFDest = 100;
        uf.pICMSInter = 12;
        uf.pICMSUFDest = 18;
        uf.vICMSUFDest = 6;
        // Without pICMSInterPart the group is not written, even though the other destination
        // values are set.
        EXPECT_FALSE(Escrever(doc.NFe).Imposto().Filho(QStringLiteral("ICMSUFDest")).Existe());
        // uf is a reference into the document, so setting the share here changes what the second
        // write sees.
        uf.pICMSInterPart = 100;
        const TNo n = Escrever(doc.NFe).Imposto().Filho(QStringLiteral("ICMSUFDest"));
        // 4.00 adds vBCFCPUFDest after vBCUFDest, while pFCPUFDest and vFCPUFDest are written in
        // both layouts.
        EXPECT_EQ(n.NomesFilhos(), versao >= 4.00 ? QStringLiteral("vBCUFDest vBCFCPUFDest pFCPUFDest pICMSUFDest "
                                                                   "pICMSInter pICMSInterPart vFCPUFDest vICMSUFDest "
                                                                   "vICMSUFRemet")
                                                  : QStringLiteral("vBCUFDest pFCPUFDest pICMSUFDest pICMSInter "
                                                                   "pICMSInterPart vFCPUFDest vICMSUFDest vICMSUFRemet"));
        // pICMSInter keeps two places in both layouts, and pICMSInterPart takes four.
        EXPECT_EQ(n.Filho(QStringLiteral("pICMSInter")).Texto, QStringLiteral("12.00"));
        EXPECT_EQ(n.Filho(QStringLiteral("pICMSInterPart")).Texto, QStringLiteral("100.0000"));
    }
}

TEST(NFeWImpostos, TotalDeTributosEDevolucao)
{
    TDocumento doc;
    TEscrita e = Escrever(doc.NFe);
    // A document with neither value writes no vTotTrib and no impostoDevol.
    EXPECT_FALSE(e.Imposto().Filho(QStringLiteral("vTotTrib")).Existe());
    EXPECT_FALSE(e.Det().Filho(QStringLiteral("impostoDevol")).Existe());

    doc.Item().Imposto.vTotTrib = Currency(3.5);
    doc.Item().pDevol = 50;
    e = Escrever(doc.NFe);
    // vTotTrib is written as the first child of imposto, before the ICMS group.
    EXPECT_EQ(e.Imposto().Filhos.front().Nome, QStringLiteral("vTotTrib"));
    EXPECT_EQ(e.Imposto().Filho(QStringLiteral("vTotTrib")).Texto, QStringLiteral("3.50"));
    EXPECT_EQ(e.Det().NomesFilhos(), QStringLiteral("prod imposto impostoDevol"));
    EXPECT_EQ(e.Det().No(QStringLiteral("impostoDevol/pDevol")).Texto, QStringLiteral("50.00"));
    // impostoDevol follows imposto in det, and its IPI part writes vIPIDevol as "0.00" even though
    // it was never set.
    EXPECT_EQ(e.Det().No(QStringLiteral("impostoDevol/IPI/vIPIDevol")).Texto, QStringLiteral("0.00"));
}
