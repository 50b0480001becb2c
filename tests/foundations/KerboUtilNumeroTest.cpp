/*
 * Checks the numeric, rounding, version and date helpers from KerboUtilNumero.h against literal
 * expectations, mostly as tables run in a loop. Parameterised tests run once per entry of
 * kRegioes. Each run happens inside a LocaleDeTeste built in SetUp and destroyed in TearDown, so
 * both the process-wide format settings and the start-up snapshot are replaced for that test and
 * then restored. The Brazilian forms must give the same text under every region. TextoParaDataHora
 * without a format, and PreencherFormatSettings, must instead follow the snapshot. Plain TEST
 * cases cover routines that take their settings as an argument or read none.
 */
#include "KerboUtilNumero.h"

#include "Exception.h"
#include "FormatSettings.h"
#include "KerboBase.h"

#include <QDate>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Regional settings the routines must be indifferent to (or follow, where they read them).
struct TRegiao {
    // Becomes the suffix of each instantiated test name through the lambda at the INSTANTIATE
    // line, so it must stay a valid GoogleTest name: letters, digits and underscores only.
    const char* Nome;
    // A factory rather than a stored value, so each SetUp builds its own settings object.
    TFormatSettings (*Criar)();
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure output, so a
// failing case shows the region name instead of a byte dump of the struct.
void PrintTo(const TRegiao& r, std::ostream* os)
{
    *os << r.Nome;
}

// Differs from both the Brazilian and the invariant settings in the thousands separator (a
// non-breaking space), the date and time separators and the order of the short date. If a routine
// that should ignore the region reads it anyway, the output changes here.
TFormatSettings Exotica()
{
    // Blank thousands, dashes and dots for dates and times, year-first short date.
    TFormatSettings fs = TFormatSettings::PtBR();
    fs.ThousandSeparator = QChar(0x00A0);
    fs.DateSeparator = u'-';
    fs.TimeSeparator = u'.';
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    return fs;
}

// Each entry runs every TEST_P once. The first two give comma-decimal and point-decimal settings;
// the third gives separators that neither of the others uses.
const TRegiao kRegioes[] = {
    {"Virgula", &TFormatSettings::PtBR},
    {"Ponto", &TFormatSettings::Invariant},
    {"Exotica", &Exotica},
};

// Swaps both the process-wide settings and the start-up snapshot, and puts both back.
class LocaleDeTeste {
public:
    // FSnapshot is taken in the initialiser list, before anything changes. The new settings are
    // then installed and only after that captured as the snapshot. Swapping the last two steps
    // would leave the old settings in the snapshot.
    explicit LocaleDeTeste(const TFormatSettings& fs) : FSnapshot(LocaleSnapshot())
    {
        FEscopo.emplace(fs);
        CaptureLocaleSnapshot();
    }
    // FEscopo is reset first so the process-wide settings go back to what they were. The saved
    // snapshot is then installed only briefly, just long enough for CaptureLocaleSnapshot to
    // record it again. When antigo leaves scope, the process-wide settings are restored once more.
    ~LocaleDeTeste()
    {
        FEscopo.reset();
        ScopedFormatSettings antigo(FSnapshot);
        CaptureLocaleSnapshot();
    }

private:
    // The start-up snapshot as it stood before this object changed anything.
    TFormatSettings FSnapshot;
    // Optional so the destructor can end the scope before it restores the snapshot; relying on
    // member destruction order would do that step last.
    std::optional<ScopedFormatSettings> FEscopo;
};

// Fixture for the tests that must hold under every region in kRegioes.
class KerboUtilNumeroRegional : public ::testing::TestWithParam<TRegiao> {
protected:
    // Installed before the test body and removed in TearDown, so nothing leaks into the next
    // parameter or the next suite.
    void SetUp() override { FLocale.emplace(GetParam().Criar()); }
    void TearDown() override { FLocale.reset(); }

private:
    // Optional so the LocaleDeTeste can be constructed in SetUp, where GetParam supplies the
    // factory, and destroyed in TearDown.
    std::optional<LocaleDeTeste> FLocale;
};

// Produces names such as KerboUtilNumero/KerboUtilNumeroRegional.TextoQueNaoENumero/Virgula.
INSTANTIATE_TEST_SUITE_P(KerboUtilNumero, KerboUtilNumeroRegional, ::testing::ValuesIn(kRegioes),
                         [](const ::testing::TestParamInfo<TRegiao>& info) { return std::string(info.param.Nome); });

// Decodes the narrow literals as UTF-8, so table cases such as the full-width digit reach the
// routines as the intended characters.
QString Q(const char* s)
{
    return QString::fromUtf8(s);
}

}  // namespace

// --- Reading numbers: comma or point, the last mark decides ---

TEST_P(KerboUtilNumeroRegional, TextoParaNumeroLeVirgulaOuPonto)
{
    // Whichever of comma and point comes last is the decimal mark, and the other is grouping. For
    // "1.234,56" the comma is last, so the result is 1234.56. When only one kind of mark appears,
    // the earlier ones group and the last is decimal: "1.234.567" gives 1234.567. In "-1.234,5e1",
    // 1234.5 times ten gives 12345, then negated.
    const struct {
        const char* texto;
        double esperado;
    } casos[] = {
        {"1.234,56", 1234.56}, {"1,234.56", 1234.56}, {"1.234.567", 1234.567}, {"1,234,567", 1234.567},
        {" 10,5 ", 10.5},      {"-0.5", -0.5},        {"+3", 3},             {"1e3", 1000},
        {"1,5E-2", 0.015},     {",5", 0.5},           {"7.", 7},             {"0", 0},
        {"\t42\n", 42},        {"-1.234,5e1", -12345},
    };
    // Every valid case also goes through the defaulted form, so the -99 default must never come
    // back for valid text.
    for (const auto& c : casos) {
        EXPECT_DOUBLE_EQ(TextoParaNumero(Q(c.texto)), c.esperado) << c.texto;
        EXPECT_DOUBLE_EQ(TextoParaNumeroDef(Q(c.texto), -99), c.esperado) << c.texto;
    }
}

TEST_P(KerboUtilNumeroRegional, TextoQueNaoENumero)
{
    // Covers blank input, a space between digits, a doubled sign, lone marks, named values,
    // hexadecimal, a mark after the exponent, an exponent that overflows, a full-width digit and
    // two decimal marks around an exponent. Each must throw, and the defaulted form must return -1
    // instead.
    const char* casos[] = {"",   "   ", "abc", "1a",  "1e",   "--1", "1 234", ".",    "-",
                           ",.", "inf", "nan", "0x10", "1e5,3", "1e999", "１",    "1,5e1.0"};
    for (const char* c : casos) {
        EXPECT_THROW(TextoParaNumero(Q(c)), EConvertError) << c;
        EXPECT_EQ(TextoParaNumeroDef(Q(c), -1), -1) << c;
    }
    // The message must quote the rejected text; FAIL() is reached only if nothing was thrown.
    try {
        TextoParaNumero(QStringLiteral("12x"));
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("'12x'"))) << e.what();
    }
}

// --- Writing numbers ---

TEST_P(KerboUtilNumeroRegional, FormatarNumeroBRIgnoraORegional)
{
    // An empty mask means grouped with two decimals. A mask may carry up to three sections
    // separated by ';' (positive, negative, zero); the negative section prints no minus sign of
    // its own. Quoted text in ' or " is copied as it stands. Rounding can carry into a new group:
    // 999.995 becomes "1.000,00".
    const struct {
        double valor;
        const char* mascara;
        const char* esperado;
    } casos[] = {
        {1234.5, "", "1.234,50"},
        {-0.5, "", "-0,50"},
        {-0.001, "", "0,00"},  // no minus sign on a zero
        {0.005, "0.00", "0,01"},
        {1.005, "0.00", "1,01"},  // rounds the 15-digit decimal expansion, half away from zero
        {2.675, "0.00", "2,68"},
        {-2.675, "0.00", "-2,68"},
        {999.995, ",0.00", "1.000,00"},
        {1234567.891, "#,##0.00", "1.234.567,89"},
        {1234, "000,000,000", "000.001.234"},
        {5, "#00%", "05%"},
        {123.4, "#00%", "123%"},  // the percent sign does not scale
        {12345678, "00000-000", "12345-678"},
        {0.5, "#.##", ",5"},
        {5, "0.##", "5"},
        {5.1, "0.0#", "5,1"},
        {0, "#", ""},
        {1.5, "'R$ '#,##0.00", "R$ 1,50"},
        {-1.5, "\"R$ \"#,##0.00", "-R$ 1,50"},
        {-1.5, "0.00;(0.00)", "(1,50)"},
        {0, "0.00;(0.00);'zero'", "zero"},
        {1e20, ",0", "100.000.000.000.000.000.000"},
        {0.1 + 0.2, "0.00000000000000000", "0,30000000000000000"},
        {std::nan(""), ",0.00", "NAN"},
        {-std::numeric_limits<double>::infinity(), ",0.00", "-INF"},
    };
    // The region fixture is active, yet every expected string uses the point for grouping and the
    // comma for decimals.
    for (const auto& c : casos)
        EXPECT_EQ(FormatarNumeroBR(c.valor, Q(c.mascara)), Q(c.esperado)) << c.valor << " " << c.mascara;
    // Leaving out the mask gives the same text as the empty mask.
    EXPECT_EQ(FormatarNumeroBR(1234.5), QStringLiteral("1.234,50"));
}

TEST_P(KerboUtilNumeroRegional, MascarasPredefinidas)
{
    // Masks 0 to 5 give two grouped decimals, 6 and 7 give three and four, and 8 gives an
    // ungrouped rounded percent.
    const char* esperados[] = {
        "1.234.567,89", "1.234.567,89", "1.234.567,89", "1.234.567,89", "1.234.567,89",
        "1.234.567,89", "1.234.567,891", "1.234.567,8910", "1234568%",
    };
    // The bound 9 matches the number of entries in esperados.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(FormatarNumeroPorMascara(i, 1234567.891), Q(esperados[i])) << i;
    // Index 9 and index -1 are outside the predefined range, and both give the grouped two-decimal
    // form.
    EXPECT_EQ(FormatarNumeroPorMascara(9, 1234567.891), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(FormatarNumeroPorMascara(-1, 0.5), QStringLiteral("0,50"));
}

TEST_P(KerboUtilNumeroRegional, NumeroParaTextoComSeparadorSemMilhares)
{
    // Grouping never appears, even when the mask asks for it, and the given character replaces the
    // decimal mark. An empty mask gives the shortest text: 0.1 + 0.2 prints as "0.3", 1e20 and
    // -1.5e-7 switch to an E exponent, while 0.00001 and a 15-digit integer stay in plain
    // notation.
    const struct {
        double valor;
        char16_t separador;
        const char* mascara;
        const char* esperado;
    } casos[] = {
        {1234.5, u'.', "0.00", "1234.50"},
        {1234.5, u'.', ",0.00", "1234.50"},
        {1234567.891, u',', "#,##0.000", "1234567,891"},
        {-0.125, u'.', "0.00", "-0.13"},
        {10.5, u'.', "", "10.5"},
        {0.1 + 0.2, u'.', "", "0.3"},
        {100, u'.', "", "100"},
        {0, u'.', "", "0"},
        {0.00001, u'.', "", "0.00001"},
        {1e20, u'.', "", "1E20"},
        {-1.5e-7, u'.', "", "-1.5E-7"},
        {123456789012345.0, u'.', "", "123456789012345"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NumeroParaTextoComSeparador(c.valor, QChar(c.separador), Q(c.mascara)), Q(c.esperado))
            << c.valor << " " << c.mascara;
}

// These routines take their settings as an argument, so there is no region fixture: the output
// must change with the settings passed.
TEST(KerboUtilNumero, FloatParaTextoSegueOsSeparadoresDados)
{
    EXPECT_EQ(FloatParaTexto(10.5, TFormatSettings::PtBR()), QStringLiteral("10,5"));
    EXPECT_EQ(FloatParaTexto(10.5, TFormatSettings::Invariant()), QStringLiteral("10.5"));
    EXPECT_EQ(FormatarFloatPorMascara(QStringLiteral(",0.00"), 1234.5, TFormatSettings::Invariant()),
              QStringLiteral("1,234.50"));
}

// A count of zero or less gives "0". The flag adds a leading ',' for grouping; for example, 2 and
// true give ",0.00".
TEST(KerboUtilNumero, MascaraDecimais)
{
    EXPECT_EQ(MascaraDecimais(0, true), QStringLiteral("0"));
    EXPECT_EQ(MascaraDecimais(-1, false), QStringLiteral("0"));
    EXPECT_EQ(MascaraDecimais(2, true), QStringLiteral(",0.00"));
    EXPECT_EQ(MascaraDecimais(3, false), QStringLiteral("0.000"));
}

// --- Rounding and comparison ---

TEST(KerboUtilNumero, ArredondamentoMetadeLongeDoZero)
{
    // A negative digit counts decimal places and a positive one counts powers of ten. At 2, 1250
    // rounds to 1300 and 1249 to 1200. Halves go away from zero in both signs, so 0.125 at -2
    // gives 0.13.
    const struct {
        double valor;
        int digito;
        double esperado;
    } casos[] = {
        {2.5, 0, 3},       {-2.5, 0, -3},     {2.4999, 0, 2},          {1234.5678, -2, 1234.57},
        {-1234.5678, -2, -1234.57}, {0.125, -2, 0.13}, {1250, 2, 1300}, {1249, 2, 1200},
        {-1250, 2, -1300}, {0, -2, 0},
    };
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ: each result must be exactly the double written in
    // the table.
    for (const auto& c : casos)
        EXPECT_EQ(ArredondarNoDigito(c.valor, c.digito), c.esperado) << c.valor << " " << c.digito;
}

TEST(KerboUtilNumero, TruncarSemResiduo)
{
    // A shortfall of 4e-10 below 3 still counts as 3, while a shortfall of 1e-9 truncates to 2.
    // Negatives behave the same way toward -3.
    EXPECT_EQ(TruncarSemResiduo(2.9999999996), 3);
    EXPECT_EQ(TruncarSemResiduo(2.999999999), 2);
    EXPECT_EQ(TruncarSemResiduo(-2.9999999996), -3);
    EXPECT_EQ(TruncarSemResiduo(0.29 * 100), 29);  // 28.999999999999996 in binary
    // Values beyond the qint64 range saturate at its maximum.
    EXPECT_EQ(TruncarSemResiduo(1e30), std::numeric_limits<qint64>::max());
}

TEST(KerboUtilNumero, CompararComTolerancia)
{
    // A difference within the tolerance counts as equal: 1.004 against 1.0 differs by 0.004, which
    // is no more than 0.005. With zero tolerance, 0.1 + 0.2 still equals 0.3, but a difference of
    // 1e-7 does not.
    EXPECT_EQ(CompararComTolerancia(1.004, 1.0, 0.005), 0);
    EXPECT_EQ(CompararComTolerancia(1.0, 1.01, 0.005), -1);
    EXPECT_EQ(CompararComTolerancia(1.01, 1.0, 0.005), 1);
    EXPECT_EQ(CompararComTolerancia(0.1 + 0.2, 0.3, 0), 0);  // binary residue below the ninth place
    EXPECT_EQ(CompararComTolerancia(1.0, 1.0000001, 0), -1);
}

TEST(KerboUtilNumero, InteiroComZeros)
{
    // Zeros go on the left up to the width. Longer text is cut and keeps its start, so 123456 at 3
    // gives "123". The minus sign stays with the digits and the zeros come before it: "00-5".
    // Width 0 gives empty text even for 0. Both variants must agree on every case.
    const struct {
        qint64 valor;
        int largura;
        const char* esperado;
    } casos[] = {
        {42, 5, "00042"}, {123456, 3, "123"}, {-5, 4, "00-5"}, {7, 1, "7"}, {0, 0, ""},
        {Q_INT64_C(9223372036854775807), 20, "09223372036854775807"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(InteiroComZeros(c.valor, c.largura), Q(c.esperado)) << c.valor;
        EXPECT_EQ(InteiroComZerosAlt(c.valor, c.largura), Q(c.esperado)) << c.valor;
    }
}

// --- Versions ---

TEST(KerboUtilNumero, NormalizarSegmentoVersao)
{
    // A null segment gives nine zeros, but a blank one gives empty text.
    EXPECT_EQ(NormalizarSegmentoVersao(QString()), QStringLiteral("000000000"));
    EXPECT_EQ(NormalizarSegmentoVersao(QStringLiteral(" 12 ")), QStringLiteral("000000012"));
    // Numeric segments are trimmed, then padded or cut to nine digits.
    EXPECT_EQ(NormalizarSegmentoVersao(QStringLiteral("1234567890")), QStringLiteral("123456789"));
    // A segment holding a letter is only trimmed.
    EXPECT_EQ(NormalizarSegmentoVersao(QStringLiteral(" 1g ")), QStringLiteral("1g"));
    EXPECT_EQ(NormalizarSegmentoVersao(QStringLiteral("   ")), QString());
}

TEST(KerboUtilNumero, OrdemEntreVersoes)
{
    // Only the sign of the result is checked. Missing segments compare like zero ("1.2" equals
    // "1.2.0"), segments compare by number so 1.10 is above 1.9, and a letter suffix ranks above
    // the bare segment.
    const struct {
        const char* a;
        const char* b;
        int sinal;
    } casos[] = {
        {"1.1.0", "1.1.0", 0},   {"1.0.2", "1.1.0", -1}, {"3.0", "1.1.0", 1},     {" 1.1.0 ", "1.1.0", 0},
        {"1.2", "1.2.0", 0},     {"1.10", "1.9", 1},     {"2.0", "10.0", -1},     {"2.0.0", "1.9.9", 1},
        {"1.1.1g", "1.1.1", 1},  {"01.01.01.07F", "1.1.0", 1}, {"1.0.9", "1.1", -1},
    };
    for (const auto& c : casos) {
        const double r = OrdemEntreVersoes(Q(c.a), Q(c.b), u'.');
        // (r > 0) - (r < 0) folds any double into -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sinal) << c.a << " x " << c.b << " = " << r;
    }
    // The weight of the first differing segment outweighs everything after it.
    EXPECT_EQ(OrdemEntreVersoes(QStringLiteral("2-0-0"), QStringLiteral("1-9-9"), u'-'), 100 - 10 - 1);
}

// --- Dates and times ---

TEST_P(KerboUtilNumeroRegional, DatasBrasileirasEmQualquerRegional)
{
    // The Exotica region uses '-' and '.', yet the output must keep '/' and ':' in day-month-year
    // order.
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(DataHoraParaTextoBR(dt), QStringLiteral("05/03/2024 14:07:09"));
    EXPECT_EQ(DataParaTextoBR(dt), QStringLiteral("05/03/2024"));
    // DataParaTextoBR drops the time, so "hh:nn" prints as zeros; "nn" is minutes.
    EXPECT_EQ(DataParaTextoBR(dt, QStringLiteral("DD/MM/YYYY hh:nn")), QStringLiteral("05/03/2024 00:00"));
    // Right after "hh", "mm" means minutes, not month.
    EXPECT_EQ(DataHoraParaTextoBR(dt, QStringLiteral("hh:mm")), QStringLiteral("14:07"));
    // Fourteen digits: year, month, day, hour, minute, second.
    EXPECT_EQ(DataHoraParaTextoCompacto(dt), QStringLiteral("20240305140709"));
    // Before the epoch the whole part is negative and the time still counts forward.
    EXPECT_EQ(DataParaTextoBR(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), QStringLiteral("29/12/1899"));
}

TEST_P(KerboUtilNumeroRegional, TextoParaDataHoraComFormatoDado)
{
    // A zero value stands for an empty date: both "0" and empty text read as 0.0.
    const QString dia = QStringLiteral("DD/MM/YYYY");
    const TDateTime natal = EncodeDate(2020, 12, 25);
    EXPECT_EQ(TextoParaDataHora(QStringLiteral("0")).Value, 0.0);
    EXPECT_EQ(TextoParaDataHora(QString()).Value, 0.0);
    // The separator in the text need not match the format. The format decides only whether day or
    // month comes first, unless the first number has four digits, which makes it the year.
    // "2020-12-25T10:30:15.5" shows a 'T' before the time and a fraction read as 500 ms; "PM" adds
    // twelve hours.
    const struct {
        const char* texto;
        const char* formato;
        TDateTime esperado;
    } casos[] = {
        {"25-12-2020", "DD/MM/YYYY", natal},
        {"25/12/2020", "DD/MM/YYYY", natal},
        {" 25/12/2020 ", "dd-mm-yyyy", natal},
        {"12/25/2020", "MM/DD/YYYY", natal},
        {"2020-12-25", "DD/MM/YYYY", natal},  // a four-digit first number starts with the year
        {"2020/12/25", "yyyy/mm/dd", natal},
        {"25/12/20", "DD/MM/YYYY", natal},
        {"25/12/2020 10:30:15", "DD/MM/YYYY", EncodeDateTime(2020, 12, 25, 10, 30, 15, 0)},
        {"25/12/2020 10:30", "DD/MM/YYYY", EncodeDateTime(2020, 12, 25, 10, 30, 0, 0)},
        {"2020-12-25T10:30:15.5", "DD/MM/YYYY", EncodeDateTime(2020, 12, 25, 10, 30, 15, 500)},
        {"25/12/2020 02:00 PM", "DD/MM/YYYY", EncodeDateTime(2020, 12, 25, 14, 0, 0, 0)},
        {"10:30", "DD/MM/YYYY", EncodeTime(10, 30, 0, 0)},
        // Without a year: the current one, day and month in the format's order.
        {"25/12", "DD/MM/YYYY", EncodeDate(QDate::currentDate().year(), 12, 25)},
        {"12/25", "MM/DD/YYYY", EncodeDate(QDate::currentDate().year(), 12, 25)},
        {"12/25", "YYYY/MM/DD", EncodeDate(QDate::currentDate().year(), 12, 25)},
    };
    // Compares the raw double Value, so the date and the time fraction must match exactly.
    for (const auto& c : casos)
        EXPECT_EQ(TextoParaDataHora(Q(c.texto), Q(c.formato)).Value, c.esperado.Value) << c.texto;
    // Each must throw: an impossible day, hour or minute, trailing text, a time-zone offset, 13
    // with PM, and a lone separator.
    const char* invalidos[] = {"31/02/2020", "abc", "25/12/2020 25:00", "25/12/2020 10:61", "25/12/2020x",
                               "2020-12-25T10:00:00-03:00", "25/12/2020 13:00 PM", "/"};
    for (const char* t : invalidos)
        EXPECT_THROW(TextoParaDataHora(Q(t), dia), EConvertError) << t;
}

TEST(KerboUtilNumero, TextoParaDataHoraLeOInstantaneoDoInicio)
{
    // Not parameterised, because it installs its own snapshot in month-first order.
    TFormatSettings americano = TFormatSettings::Invariant();
    americano.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    {
        LocaleDeTeste local(americano);
        EXPECT_EQ(TextoParaDataHora(QStringLiteral("12/25/2020")).Value, EncodeDate(2020, 12, 25).Value);
        // The record copies the snapshot, not whatever the process switches to afterwards.
        ScopedFormatSettings depois(TFormatSettings::PtBR());
        // The process-wide settings are now day-first, but the snapshot still says month-first, so
        // the text still reads as the 25th of December.
        EXPECT_EQ(TextoParaDataHora(QStringLiteral("12/25/2020")).Value, EncodeDate(2020, 12, 25).Value);
        // Read month-first, 25 is not a valid month.
        EXPECT_THROW(TextoParaDataHora(QStringLiteral("25/12/2020")), EConvertError);
    }
    LocaleDeTeste brasileiro(TFormatSettings::PtBR());
    // With a day-first snapshot the same routine now reads the day first.
    EXPECT_EQ(TextoParaDataHora(QStringLiteral("25/12/2020")).Value, EncodeDate(2020, 12, 25).Value);
}

TEST(KerboUtilNumero, TextoCompactoParaDataHora)
{
    // Eight, ten or fourteen digits are accepted after trimming. A bad month, day, zero year, hour
    // 24, non-digits or empty text give an empty TDateTime instead of throwing.
    const struct {
        const char* texto;
        TDateTime esperado;
    } casos[] = {
        {"20240305140709", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {" 20240305 ", EncodeDate(2024, 3, 5)},
        {"2024030514", EncodeDateTime(2024, 3, 5, 14, 0, 0, 0)},
        {"20241305000000", TDateTime()},
        {"20240230000000", TDateTime()},
        {"00000101000000", TDateTime()},
        {"20240305240000", TDateTime()},
        {"2024ab05", TDateTime()},
        {"", TDateTime()},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoCompactoParaDataHora(Q(c.texto)).Value, c.esperado.Value) << c.texto;
    const TDateTime dt = EncodeDateTime(2031, 1, 2, 3, 4, 5, 0);
    // Writing the compact text and reading it back must give the same Value.
    EXPECT_EQ(TextoCompactoParaDataHora(DataHoraParaTextoCompacto(dt)).Value, dt.Value);
}

TEST(KerboUtilNumero, PreencherFormatSettingsCopiaOInstantaneo)
{
    // Each of the sixteen fields gets a value different from the Brazilian default, so a field
    // left uncopied would show up as a mismatch.
    TFormatSettings origem = TFormatSettings::PtBR();
    origem.CurrencyString = QStringLiteral("US$");
    origem.CurrencyFormat = 1;
    origem.NegCurrFormat = 3;
    origem.ThousandSeparator = u'\'';
    origem.DecimalSeparator = u'.';
    origem.CurrencyDecimals = 3;
    origem.DateSeparator = u'-';
    origem.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    origem.LongDateFormat = QStringLiteral("dddd");
    origem.TimeSeparator = u'h';
    origem.TimeAMString = QStringLiteral("am");
    origem.TimePMString = QStringLiteral("pm");
    origem.ShortTimeFormat = QStringLiteral("h");
    origem.LongTimeFormat = QStringLiteral("hh");
    origem.TwoDigitYearCenturyWindow = 10;
    origem.ListSeparator = u'|';
    origem.LongMonthNames[0] = QStringLiteral("Janvier");  // not one of the sixteen fields

    LocaleDeTeste local(origem);
    // The process-wide settings change after the snapshot, so the copy must come from the
    // snapshot.
    ScopedFormatSettings depois(TFormatSettings::PtBR());
    TFormatSettings fs;
    PreencherFormatSettings(fs);
    EXPECT_EQ(fs.CurrencyString, origem.CurrencyString);
    EXPECT_EQ(fs.CurrencyFormat, origem.CurrencyFormat);
    EXPECT_EQ(fs.NegCurrFormat, origem.NegCurrFormat);
    EXPECT_EQ(fs.ThousandSeparator, origem.ThousandSeparator);
    EXPECT_EQ(fs.DecimalSeparator, origem.DecimalSeparator);
    EXPECT_EQ(fs.CurrencyDecimals, origem.CurrencyDecimals);
    EXPECT_EQ(fs.DateSeparator, origem.DateSeparator);
    EXPECT_EQ(fs.ShortDateFormat, origem.ShortDateFormat);
    EXPECT_EQ(fs.LongDateFormat, origem.LongDateFormat);
    EXPECT_EQ(fs.TimeSeparator, origem.TimeSeparator);
    EXPECT_EQ(fs.TimeAMString, origem.TimeAMString);
    EXPECT_EQ(fs.TimePMString, origem.TimePMString);
    EXPECT_EQ(fs.ShortTimeFormat, origem.ShortTimeFormat);
    EXPECT_EQ(fs.LongTimeFormat, origem.LongTimeFormat);
    EXPECT_EQ(fs.TwoDigitYearCenturyWindow, origem.TwoDigitYearCenturyWindow);
    EXPECT_EQ(fs.ListSeparator, origem.ListSeparator);
    // Month names are not copied: the result keeps the Portuguese name instead of the snapshot's.
    EXPECT_EQ(fs.LongMonthNames[0], QStringLiteral("janeiro"));
    // The Brazilian forms override the separators they fix, whatever the snapshot says.
    EXPECT_EQ(FormatarNumeroBR(1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(DataHoraParaTextoBR(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), QStringLiteral("05/03/2024 14:07:09"));
}
