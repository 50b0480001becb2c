/*
 * Exercises the tessalAuxiliar helpers with GoogleTest: state codes, dates and daylight-saving
 * seasons, the process-wide time-zone configuration, access-key parsing, XML text escaping and
 * decoding, and several document checks. Tests that change the shared time-zone configuration
 * derive from FusoHorarioTest, which saves that configuration in SetUp and copies it back in
 * TearDown. ZonaDoSistema swaps the TZ environment variable for one scope, so the system offset
 * can be compared with known zones. Most tests run over a table of cases and stream each case's
 * key into the failure message, so a failing row can be identified.
 */
#include "tessalAuxiliar.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace {

// Converting to std::string lets EXPECT_EQ compare the result against the plain C string literals
// held in the case tables.
std::string S(const QString& s)
{
    return s.toStdString();
}

// Year, month and day come first; hour, minute, second and millisecond default to zero, so
// DH(2018, 1, 10) is midnight of that day.
TDateTime DH(int a, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return EncodeDateTime(a, m, d, h, n, s, z);
}

// The process-wide time-zone setting is restored after each test.
class FusoHorarioTest : public testing::Test {
protected:
    // Copying the live configuration before the test body, and back in TearDown, undoes any mode
    // or text a test sets, even when one of its expectations fails.
    void SetUp() override { FSalvo.Assign(ConfiguracaoFusoHorario()); }
    void TearDown() override { ConfiguracaoFusoHorario().Assign(FSalvo); }

    // The mode is set before the text because TTimeZoneConf keeps the text empty outside tzManual.
    // An empty texto skips SetTimeZoneStr entirely.
    static void Modo(TTimeZoneModoDeteccao modo, const QString& texto = QString())
    {
        ConfiguracaoFusoHorario().SetModoDeteccao(modo);
        if (!texto.isEmpty())
            ConfiguracaoFusoHorario().SetTimeZoneStr(texto);
    }

private:
    TTimeZoneConf FSalvo;
};

// Sets TZ for a scope, so the system zone is a known one.
class ZonaDoSistema {
public:
    // TZ is saved only if it is set, so the destructor can tell a value to put back from a
    // variable to remove.
    explicit ZonaDoSistema(const char* tz)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            FAnterior = qgetenv("TZ");
        qputenv("TZ", tz);
    }
    // Puts the saved TZ back, or unsets TZ if none was set when the scope began.
    ~ZonaDoSistema()
    {
        if (FAnterior)
            qputenv("TZ", *FAnterior);
        else
            qunsetenv("TZ");
    }

private:
    // Stays empty when TZ was unset on construction.
    std::optional<QByteArray> FAnterior;
};

// --- State codes ---

TEST(TessalAuxiliarTest, StateCodes)
{
    EXPECT_EQ(SiglaDoCodigoUF(35), QStringLiteral("SP"));
    EXPECT_EQ(SiglaDoCodigoUF(12), QStringLiteral("AC"));
    EXPECT_EQ(SiglaDoCodigoUF(17), QStringLiteral("TO"));
    // Codes 90 and 91 both yield DF, but CodigoDaSiglaUF gives DF as 53, so the two lookups are
    // not inverses for these codes.
    EXPECT_EQ(SiglaDoCodigoUF(90), QStringLiteral("DF"));
    EXPECT_EQ(SiglaDoCodigoUF(91), QStringLiteral("DF"));
    EXPECT_EQ(SiglaDoCodigoUF(99), QString());
    EXPECT_EQ(SiglaDoCodigoUF(0), QString());

    EXPECT_EQ(CodigoDaSiglaUF(QStringLiteral("DF")), 53);
    EXPECT_EQ(CodigoDaSiglaUF(QStringLiteral("SE")), 28);
    // EX has no code, and the lookup is case-sensitive: "sp" gives 0 like an unknown acronym.
    EXPECT_EQ(CodigoDaSiglaUF(QStringLiteral("EX")), 0);
    EXPECT_EQ(CodigoDaSiglaUF(QStringLiteral("sp")), 0);
    EXPECT_EQ(CodigoDaSiglaUF(QString()), 0);

    // EX passes as a valid acronym even though it has no code, while a comma-separated pair of
    // acronyms fails.
    EXPECT_TRUE(SiglaUFEhValida(QStringLiteral("EX")));
    EXPECT_TRUE(SiglaUFEhValida(QStringLiteral("RR")));
    EXPECT_FALSE(SiglaUFEhValida(QStringLiteral("rr")));
    EXPECT_FALSE(SiglaUFEhValida(QString()));
    EXPECT_FALSE(SiglaUFEhValida(QStringLiteral("SP,RJ")));
    EXPECT_TRUE(CodigoUFEhValido(91));
    EXPECT_TRUE(CodigoUFEhValido(11));
    EXPECT_FALSE(CodigoUFEhValido(54));
    EXPECT_FALSE(CodigoUFEhValido(0));

    // Every code maps to an acronym that maps back.
    for (int c = 0; c < 100; ++c) {
        const QString uf = SiglaDoCodigoUF(c);
        // Codes from 90 up are skipped because they map to DF, whose code going back is 53.
        if (uf.isEmpty() || c >= 90)
            continue;
        EXPECT_EQ(CodigoDaSiglaUF(uf), c) << c;
    }
}

// --- Dates ---

TEST(TessalAuxiliarTest, DateTexts)
{
    // Milliseconds are dropped, not rounded: 900 ms and 999 ms both stay in their second.
    EXPECT_EQ(DataHoraParaTextoXml(DH(2019, 3, 5, 8, 7, 6, 900)), QStringLiteral("2019-03-05T08:07:06"));
    EXPECT_EQ(DataHoraParaTextoXml(DH(2024, 12, 31, 23, 59, 59, 999)), QStringLiteral("2024-12-31T23:59:59"));
    EXPECT_EQ(InteiroParaTextoFixo(7, 2), QStringLiteral("07"));
    // When the number is wider than the field, the rightmost digits are kept: 2021 in width 2
    // gives "21".
    EXPECT_EQ(InteiroParaTextoFixo(2021, 2), QStringLiteral("21"));
    EXPECT_EQ(InteiroParaTextoFixo(5, 4), QStringLiteral("0005"));
}

TEST(TessalAuxiliarTest, EasterCarnivalAndSundays)
{
    EXPECT_EQ(DataDaPascoa(2012).ToQDate(), QDate(2012, 4, 8));
    EXPECT_EQ(DataDaPascoa(2019).ToQDate(), QDate(2019, 4, 21));
    EXPECT_EQ(DataDaPascoa(2015).ToQDate(), QDate(2015, 4, 5));
    EXPECT_EQ(DataDaPascoa(2008).ToQDate(), QDate(2008, 3, 23));
    // 2012-02-21 is 47 days before that year's Easter, 2012-04-08, since 2012 is a leap year: 8
    // days left in February, 31 in March and 8 in April.
    EXPECT_EQ(TercaDeCarnaval(2012).ToQDate(), QDate(2012, 2, 21));
    EXPECT_EQ(PrimeiroDomingo(2018, 11).ToQDate(), QDate(2018, 11, 4));
    EXPECT_EQ(PrimeiroDomingo(2017, 10).ToQDate(), QDate(2017, 10, 1));  // the first day itself
    // The third Sunday is the first one plus 14 days: October 1 plus 14 gives October 15.
    EXPECT_EQ(TerceiroDomingo(2017, 10).ToQDate(), QDate(2017, 10, 15));
}

TEST(TessalAuxiliarTest, DaylightSavingSeasons)
{
    // Each row describes the season that begins in year inicio: its first day and the day it ends
    // in the following year.
    struct {
        int inicio;
        QDate comeca;
        QDate termina;
    } estacoes[] = {
        {2008, QDate(2008, 10, 19), QDate(2009, 2, 15)},
        {2011, QDate(2011, 10, 16), QDate(2012, 2, 26)},  // third Sunday is Carnival Sunday: a week later
        {2014, QDate(2014, 10, 19), QDate(2015, 2, 22)},  // shifted too
        {2017, QDate(2017, 10, 15), QDate(2018, 2, 18)},
        {2018, QDate(2018, 11, 4), QDate(2019, 2, 17)},
    };
    for (const auto& e : estacoes) {
        EXPECT_EQ(InicioHorarioVerao(e.inicio).ToQDate(), e.comeca) << e.inicio;
        // FimHorarioVerao takes the year in which the season ends, hence inicio + 1.
        EXPECT_EQ(FimHorarioVerao(e.inicio + 1).ToQDate(), e.termina) << e.inicio;
        const QString sp = QStringLiteral("SP");
        const TDateTime inicio = TDateTime::FromDate(e.comeca);
        const TDateTime fim = TDateTime::FromDate(e.termina);
        // Midnight of the start day is in force and one second earlier is not. Midnight of the end
        // day is still in force, but 00:00:01 on that day is not.
        EXPECT_TRUE(HorarioVeraoEmVigor(sp, inicio)) << e.inicio;
        EXPECT_FALSE(HorarioVeraoEmVigor(sp, IncSecond(inicio, -1))) << e.inicio;
        EXPECT_TRUE(HorarioVeraoEmVigor(sp, fim)) << e.inicio;
        EXPECT_FALSE(HorarioVeraoEmVigor(sp, IncSecond(fim, 1))) << e.inicio;
    }
    // There is no season starting in 2019 or ending in 2020; both calls return a TDateTime whose
    // Value is zero.
    EXPECT_EQ(InicioHorarioVerao(2019).Value, 0.0);
    EXPECT_EQ(FimHorarioVerao(2020).Value, 0.0);
    EXPECT_FALSE(HorarioVeraoEmVigor(QStringLiteral("SP"), DH(2019, 11, 10)));
    EXPECT_FALSE(HorarioVeraoEmVigor(QStringLiteral("SP"), DH(2020, 1, 10)));
    EXPECT_FALSE(HorarioVeraoEmVigor(QStringLiteral("SP"), DH(2030, 1, 10)));
    // January 2019 still falls in the season that began in 2018.
    EXPECT_TRUE(HorarioVeraoEmVigor(QStringLiteral("SP"), DH(2019, 1, 10)));
    EXPECT_FALSE(HorarioVeraoEmVigor(QStringLiteral("SP"), DH(2018, 7, 1)));

    // The states of the season, compared whole.
    const TDateTime verao = DH(2018, 1, 10, 12);
    for (const char* uf : {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"})
        EXPECT_TRUE(HorarioVeraoEmVigor(QString::fromLatin1(uf), verao)) << uf;
    // Lowercase, the code "90" and texts that only contain SP are all refused, so no substring or
    // case-insensitive match takes place.
    for (const char* uf : {"", "AM", "BA", "AC", "EX", "sp", "SP.PR", ".SP.", "P.S", "S", "90"})
        EXPECT_FALSE(HorarioVeraoEmVigor(QString::fromLatin1(uf), verao)) << uf;
}

TEST_F(FusoHorarioTest, OffsetByState)
{
    // In tzTessal mode the offset depends on both the state and the date.
    Modo(tzTessal);
    // Notable rows: the empty text and "90" get -02:00 in January 2018 and "91" gets -03:00 in
    // July. Lowercase, unknown and piped acronyms give -03:00. RS switches from -03:00 to -02:00
    // at midnight of 2018-11-04, the start of that season.
    struct {
        const char* uf;
        TDateTime quando;
        const char* fuso;
    } casos[] = {
        {"SP", DH(2018, 1, 10), "-02:00"},  {"SP", DH(2020, 1, 10), "-03:00"}, {"MT", DH(2018, 1, 10), "-03:00"},
        {"MT", DH(2018, 7, 10), "-04:00"},  {"AM", DH(2018, 1, 10), "-04:00"}, {"AC", DH(2018, 1, 10), "-05:00"},
        {"EX", DH(2018, 1, 10), "-03:00"},  {"BA", DH(2018, 1, 10), "-03:00"}, {"", DH(2018, 1, 10), "-02:00"},
        {"90", DH(2018, 1, 10), "-02:00"},  {"91", DH(2018, 7, 10), "-03:00"}, {"sp", DH(2018, 1, 10), "-03:00"},
        {"RO", DH(2018, 1, 10), "-04:00"},  {"MS", DH(2018, 1, 10), "-03:00"}, {"RS", DH(2018, 11, 3, 23), "-03:00"},
        {"RS", DH(2018, 11, 4), "-02:00"},  {"XX", DH(2018, 1, 10), "-03:00"}, {"AM|MT", DH(2018, 7, 10), "-03:00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(S(FusoHorarioPorUF(QString::fromLatin1(c.uf), c.quando)), c.fuso) << c.uf;
}

TEST_F(FusoHorarioTest, ManualAndSystemModes)
{
    // Manual mode returns the configured text whatever the state.
    Modo(tzManual, QStringLiteral("+05:30"));
    EXPECT_EQ(FusoHorarioPorUF(QStringLiteral("SP"), DH(2018, 1, 10)), QStringLiteral("+05:30"));
    EXPECT_EQ(FusoHorarioPorUF(QStringLiteral("AC"), DH(2018, 1, 10)), QStringLiteral("+05:30"));

    Modo(tzSistema);
    // System mode ignores the state and returns the system offset.
    EXPECT_EQ(FusoHorarioPorUF(QStringLiteral("AC"), DH(2018, 1, 10)), FusoHorarioDoSistema());
}

TEST(TessalAuxiliarTest, SystemOffsetFollowsTheSystemZone)
{
    struct {
        const char* tz;
        const char* fuso;
    } casos[] = {
        {"America/Sao_Paulo", "-03:00"}, {"UTC", "+00:00"}, {"Asia/Kolkata", "+05:30"},
        {"America/Rio_Branco", "-05:00"}, {"Asia/Kathmandu", "+05:45"},
    };
    for (const auto& c : casos) {
        // The guard lives inside the loop body, so each row's TZ is undone before the next row
        // sets its own.
        ZonaDoSistema zona(c.tz);
        // GTEST_SKIP returns from the test, so on platforms that ignore TZ the remaining rows are
        // not run; the guard's destructor still restores TZ.
        if (QTimeZone::systemTimeZoneId() != QByteArray(c.tz))
            GTEST_SKIP() << "the system zone does not follow TZ here";
        EXPECT_EQ(S(FusoHorarioDoSistema()), c.fuso) << c.tz;
    }
}

TEST(TessalAuxiliarTest, TimeZoneConfKeepsTextAndModeConsistent)
{
    // A default-built configuration is in tzSistema mode with an empty text.
    TTimeZoneConf c;
    EXPECT_EQ(c.ModoDeteccao(), tzSistema);
    EXPECT_TRUE(c.TimeZoneStr().isEmpty());

    // Outside tzManual the text stays empty, whatever is written.
    c.SetTimeZoneStr(QStringLiteral("-03:00"));
    EXPECT_TRUE(c.TimeZoneStr().isEmpty());
    c.SetTimeZoneStr(QStringLiteral("lixo"));
    EXPECT_TRUE(c.TimeZoneStr().isEmpty());

    // Entering tzManual with no text takes the system's offset.
    c.SetModoDeteccao(tzManual);
    EXPECT_EQ(c.TimeZoneStr(), FusoHorarioDoSistema());
    c.SetTimeZoneStr(QStringLiteral("-03:00"));
    EXPECT_EQ(c.TimeZoneStr(), QStringLiteral("-03:00"));
    c.SetModoDeteccao(tzManual);  // same mode: nothing changes
    EXPECT_EQ(c.TimeZoneStr(), QStringLiteral("-03:00"));
    // In tzManual, a text made only of blanks falls back to the system offset.
    c.SetTimeZoneStr(QStringLiteral("   "));
    EXPECT_EQ(c.TimeZoneStr(), FusoHorarioDoSistema());
    // +14:00 and -11:59 are both accepted; the error messages below give the hour range as -11 to
    // +14.
    c.SetTimeZoneStr(QStringLiteral("+14:00"));
    c.SetTimeZoneStr(QStringLiteral("-11:59"));
    EXPECT_EQ(c.TimeZoneStr(), QStringLiteral("-11:59"));

    // Each text must throw an Exception with exactly this message. The texts fail the checks in
    // order: length 6, sign first, colon fourth, hour range, then minute range. A non-numeric hour
    // or minute is reported as out of range.
    struct {
        const char* valor;
        const char* erro;
    } invalidos[] = {
        {"-3:00", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {" -03:00", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {"003:00", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
        {"-03.00", "Quarto caractere deve ser \":\". Ex: -03:00"},
        {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-xx:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-03:-1", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-03:ab", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
    };
    for (const auto& i : invalidos) {
        try {
            c.SetTimeZoneStr(QString::fromLatin1(i.valor));
            // This line runs only when no exception was thrown.
            ADD_FAILURE() << "accepted " << i.valor;
        } catch (const Exception& e) {
            EXPECT_EQ(S(e.Message()), i.erro) << i.valor;
        }
        // A rejected text leaves the last accepted value in place.
        EXPECT_EQ(c.TimeZoneStr(), QStringLiteral("-11:59"));
    }

    // Leaving tzManual empties the text; Assign copies without the setters' rules.
    TTimeZoneConf copia;
    // Assign copies both the mode and the text, so copia ends up in tzManual with -11:59.
    copia.Assign(c);
    EXPECT_EQ(copia.ModoDeteccao(), tzManual);
    EXPECT_EQ(copia.TimeZoneStr(), QStringLiteral("-11:59"));
    c.SetModoDeteccao(tzTessal);
    EXPECT_TRUE(c.TimeZoneStr().isEmpty());
    // Assigning from nullptr leaves copia unchanged.
    copia.Assign(nullptr);
    EXPECT_EQ(copia.TimeZoneStr(), QStringLiteral("-11:59"));
}

TEST(TessalAuxiliarTest, OneProcessWideInstance)
{
    // ConfiguracaoFusoHorario returns the same object on every call, which is why FusoHorarioTest
    // must restore it.
    EXPECT_EQ(&ConfiguracaoFusoHorario(), &ConfiguracaoFusoHorario());
}

// --- Access key ---

const QString kChave = QStringLiteral("35240112345678000195550010000001231123456781");
// According to AccessKeyParts, this key has model 55, series 910, and an 11-digit CPF with three
// leading zeros in the 14-digit emitter field.
const QString kChaveCPF = QStringLiteral("35240100012345678909559100000001231123456784");

TEST(TessalAuxiliarTest, AccessKeyDigit)
{
    // dv starts at -1, so the test shows that the call writes the digit.
    int dv = -1;
    EXPECT_TRUE(CalcularDigitoChave(dv, kChave.left(43)));
    EXPECT_EQ(dv, 1);
    // Separators are dropped first.
    EXPECT_TRUE(CalcularDigitoChave(dv, QStringLiteral("3524 0112 3456 7800 0195 5500 1000 0001 2311 2345 678")));
    EXPECT_EQ(dv, 1);
    // A whole key gives the digit of its first 43 digits, and false.
    dv = -1;
    EXPECT_FALSE(CalcularDigitoChave(dv, kChave));
    EXPECT_EQ(dv, 1);
    // Forty-two digits are too few to compute a digit.
    EXPECT_FALSE(CalcularDigitoChave(dv, kChave.left(42)));
}

TEST(TessalAuxiliarTest, AccessKeyConferral)
{
    EXPECT_TRUE(ConferirChaveAcesso(kChave));
    EXPECT_TRUE(ConferirChaveAcesso(kChaveCPF));
    // A leading "NFe" is ignored when checking the key.
    EXPECT_TRUE(ConferirChaveAcesso(QStringLiteral("NFe") + kChave));
    EXPECT_FALSE(ConferirChaveAcesso(kChave.left(43)));
    // A 45-digit text is refused even though its first 44 digits form a valid key.
    EXPECT_FALSE(ConferirChaveAcesso(kChave + u'0'));
    EXPECT_FALSE(ConferirChaveAcesso(kChave.left(43) + u'2'));  // check digit
    // Each with a correct check digit: state 54, month 13, wrong CNPJ.
    EXPECT_FALSE(ConferirChaveAcesso(QStringLiteral("54240112345678000195550010000001231123456787")));
    EXPECT_FALSE(ConferirChaveAcesso(QStringLiteral("35241312345678000195550010000001231123456781")));
    EXPECT_FALSE(ConferirChaveAcesso(QStringLiteral("35240112345678000196550010000001231123456783")));
    EXPECT_FALSE(ConferirChaveAcesso(QString()));
}

TEST(TessalAuxiliarTest, AccessKeyParts)
{
    // Fields in the model 55 layout, counting from 1: state 1-2, year and month 3-6, emitter 7-20,
    // model 21-22, series 23-25, number 26-34, emission type 35, numeric code 36-43, check digit
    // 44.
    EXPECT_EQ(ModeloDaChave(kChave), QStringLiteral("55"));
    EXPECT_EQ(CodigoUFDaChave(kChave), 35);
    EXPECT_EQ(SerieDaChave(kChave), 1);
    EXPECT_EQ(CodigoNumericoDaChave(kChave), 12345678);
    EXPECT_EQ(TipoEmissaoDaChave(kChave), 1);
    EXPECT_EQ(DigitoDaChave(kChave), 1);
    EXPECT_EQ(DocumentoEmitenteDaChave(kChave), QStringLiteral("12345678000195"));
    // EmitenteDaChave gives the CPF as 11 digits, without the padding zeros.
    EXPECT_EQ(EmitenteDaChave(kChaveCPF), QStringLiteral("12345678909"));

    // Model 59: series in 23-31, numeric code in 38-43, no emission type.
    const QString sat = QStringLiteral("35240112345678000195591234567890001231234568");
    EXPECT_EQ(SerieDaChave(sat), 123456789);
    EXPECT_EQ(CodigoNumericoDaChave(sat), 123456);
    EXPECT_EQ(TipoEmissaoDaChave(sat), 0);
    EXPECT_EQ(DocumentoEmitenteDaChave(sat), QStringLiteral("12345678000195"));

    // CPF series: 910-969 for models 55 and 65, 920-969 for 58.
    struct {
        const char* chave;
        const char* emitente;
    } casos[] = {
        {"35240100012345678909559100000001231123456784", "12345678909"},
        {"35240100012345678909659690000001231123456781", "12345678909"},
        {"35240100012345678909589200000001231123456780", "12345678909"},
        {"35240100012345678909589190000001231123456782", "00012345678909"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(S(DocumentoEmitenteDaChave(QString::fromLatin1(c.chave))), c.emitente) << c.chave;

    // A key typed with separators gives the same emitter.
    EXPECT_EQ(DocumentoEmitenteDaChave(QStringLiteral("3524 0100 0123 4567 8909 5591 0000 0001 2311 2345 6784")),
              QStringLiteral("12345678909"));
    EXPECT_EQ(DocumentoEmitenteDaChave(QStringLiteral("NFe") + kChave), QStringLiteral("12345678000195"));
    // Short or empty keys give zeros and empty texts, never a failure.
    EXPECT_EQ(SerieDaChave(QStringLiteral("3524")), 0);
    EXPECT_EQ(CodigoNumericoDaChave(QString()), 0);
    EXPECT_EQ(DigitoDaChave(QStringLiteral("abc")), 0);
    EXPECT_EQ(DocumentoEmitenteDaChave(QString()), QString());
    // The model is read from the text as given.
    EXPECT_EQ(ModeloDaChave(QStringLiteral("NFe") + kChave), QStringLiteral("19"));
}

// --- Texts ---

TEST(TessalAuxiliarTest, TratarTextoParaXml)
{
    // espacos collapses runs of whitespace and trims the ends, acentos removes accents, and
    // quebras replaces each CR LF, CR or LF with the quebra text. An existing entity such as &amp;
    // is escaped again.
    struct {
        bool espacos;
        const char* texto;
        bool acentos;
        bool quebras;
        const char* quebra;
        const char* xml;
    } casos[] = {
        {false, "a < b & 'c' \"d\" > e", false, false, "", "a &lt; b &amp; &#39;c&#39; &quot;d&quot; &gt; e"},
        {false, "&amp;", false, false, "", "&amp;amp;"},
        {false, "Ação  €", false, false, "", "Ação  €"},
        {false, "seta → aqui", false, false, "", "seta ? aqui"},  // outside the code page
        {true, "a     b  c", false, false, "", "a b c"},
        {false, "a     b", false, false, "", "a     b"},
        {false, "Ação ÉÜ", true, false, "", "Acao EU"},
        {false, "l1\r\nl2\rl3\nl4", false, true, "|", "l1|l2|l3|l4"},
        {false, "l1\r\nl2", false, true, "", "l1l2"},
        {false, "l1\r\nl2", false, false, "|", "l1\r\nl2"},
        {true, " \t x  \r\n", false, false, "", "x"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(S(TratarTextoParaXml(c.espacos, QString::fromUtf8(c.texto), c.acentos, c.quebras,
                                       QString::fromUtf8(c.quebra))),
                  c.xml)
            << c.texto;

    // What the writer escapes, the reader gives back.
    for (const char* t : {"a < b & 'c' \"d\" > e", "&amp; &lt; &#x41;", "Ação € ç"}) {
        // Round trip: escaping with every option off and then decoding must give back the original
        // text, entities and non-ASCII characters included.
        const QString texto = QString::fromUtf8(t);
        EXPECT_EQ(DecodificarTextoXml(TratarTextoParaXml(false, texto, false, false, QString())), texto) << t;
    }
}

TEST(TessalAuxiliarTest, DecodificarTextoXml)
{
    // Only &amp;, &lt;, &gt;, &quot;, &#39; and hexadecimal &#x..; are decoded, and &apos;,
    // &eacute; and decimal &#65; stay as written. A CDATA section is kept literally after the
    // outer text is trimmed, and its first "]]>" closes it.
    struct {
        const char* xml;
        const char* texto;
    } casos[] = {
        {"a &amp; b", "a & b"},
        {"&lt;tag&gt; &quot;x&quot; &#39;y&#39;", "<tag> \"x\" 'y'"},
        {"&amp;amp;", "&amp;"},   // one level undone
        {"&amp;lt;", "&lt;"},     // decoded once
        {"&amp;#x41;", "&#x41;"},
        {"&#x20AC;", "€"},
        {"&#xE7;&#xe3;o", "ção"},
        {"&#x41;&#x41;", "AA"},
        {"&#x1F600;", "😀"},
        {"&#xZZ;", "ZZ"},        // not hexadecimal: the digits stay
        {"&#xD800;", "D800"},    // no character
        {"&#x41", "A"},          // no ";": up to the end
        {"&#x;b", "b"},
        {"&apos; &eacute; &#65;", "&apos; &eacute; &#65;"},
        {"&", "&"},
        {"  <![CDATA[ a &amp; <b> ]]>  ", "a &amp; <b>"},
        {"<![CDATA[x]]>]]>", "x]]>"},
        {"  texto \r\n", "texto"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(S(DecodificarTextoXml(QString::fromUtf8(c.xml))), c.texto) << c.xml;
}

TEST(TessalAuxiliarTest, ListsAndSearch)
{
    // The list is a pipe-separated set of items, with a separator at each end.
    const QString lista = QStringLiteral("|emit|dest|");
    EXPECT_TRUE(ComecaComItemDaLista(QStringLiteral("emit"), lista));
    EXPECT_TRUE(ComecaComItemDaLista(QStringLiteral("dest Id=\"1\""), lista));
    // The text only has to start with an item: "emitente" matches "emit". The comparison is
    // case-sensitive.
    EXPECT_TRUE(ComecaComItemDaLista(QStringLiteral("emitente"), lista));
    EXPECT_FALSE(ComecaComItemDaLista(QStringLiteral("xemit"), lista));
    EXPECT_FALSE(ComecaComItemDaLista(QStringLiteral("Emit"), lista));
    EXPECT_FALSE(ComecaComItemDaLista(QString(), lista));
    EXPECT_FALSE(ComecaComItemDaLista(QStringLiteral("emit"), QString()));
    EXPECT_FALSE(ComecaComItemDaLista(QStringLiteral("emit"), QStringLiteral("||")));
    EXPECT_TRUE(ComecaComItemDaLista(QStringLiteral("a|dest"), lista));
    EXPECT_TRUE(ComecaComItemDaLista(QStringLiteral("emit"), QStringLiteral("Xemit|")));  // any opening character

    // Positions are 1-based and 0 means not found. The start is 1-based too: from 4 the next "na"
    // is at 5, and from 6 only "a" is left.
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("na"), QStringLiteral("banana")), 3);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("na"), QStringLiteral("banana"), 4), 5);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("na"), QStringLiteral("banana"), 5), 5);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("na"), QStringLiteral("banana"), 6), 0);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("na"), QStringLiteral("banana"), 60), 0);
    // An empty text to find gives 0.
    EXPECT_EQ(PosicaoAPartirDe(QString(), QStringLiteral("banana"), 2), 0);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("x"), QStringLiteral("banana")), 0);

    EXPECT_TRUE(TextoEhNumerico(QStringLiteral("0123")));
    EXPECT_FALSE(TextoEhNumerico(QString()));
    EXPECT_FALSE(TextoEhNumerico(QStringLiteral("12.3")));

    EXPECT_EQ(CondicionalVariant(true, QVariant(1), QVariant(QStringLiteral("b"))), QVariant(1));
    EXPECT_EQ(CondicionalVariant(false, QVariant(1), QVariant(QStringLiteral("b"))), QVariant(QStringLiteral("b")));
}

// --- Checks ---

TEST(TessalAuxiliarTest, CountryCodes)
{
    // Returns 1 for a listed country, 0 for an unlisted code whose check digit fits, and -1 when
    // the check digit does not fit. Only the last four digits are compared, so 11058 matches 1058.
    EXPECT_EQ(ConferirCodigoPais(1058), 1);
    EXPECT_EQ(ConferirCodigoPais(132), 1);    // 0132
    EXPECT_EQ(ConferirCodigoPais(6653), 1);   // last of the list
    EXPECT_EQ(ConferirCodigoPais(11058), 1);  // the last four digits
    EXPECT_EQ(ConferirCodigoPais(1066), 0);   // unlisted, check digit fits
    EXPECT_EQ(ConferirCodigoPais(1067), -1);
    EXPECT_EQ(ConferirCodigoPais(0), 0);
}

TEST(TessalAuxiliarTest, MunicipalityCodes)
{
    // 9999999 is accepted. Codes of six or eight digits, zero, negative values and codes starting
    // with 54 are refused.
    struct {
        int codigo;
        bool valido;
    } casos[] = {
        {9999999, true},  {3550308, true},  {3304557, true},  {5300108, true},  {4106902, true},
        {3550307, false}, {2201919, true},  {2202251, true},  {5203962, true},  {2201918, false},
        {2201910, false}, {3500006, false}, {355030, false},  {35503080, false}, {5403930, false},
        {0, false},       {-3550308, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CodigoMunicipioEhValido(c.codigo), c.valido) << c.codigo;
}

TEST(TessalAuxiliarTest, ServiceItemsModelsPeriodsAndCodes)
{
    for (int item : {101, 108, 201, 302, 423, 713, 716, 1001, 1010, 1217, 1413, 1518, 1706, 1708, 1724, 2504, 4001})
        EXPECT_TRUE(ItemListaServicoValido(item)) << item;
    for (int item : {0, 100, 109, 202, 301, 714, 715, 1011, 1301, 1707, 1725, 2505, 4002, 4101})
        EXPECT_FALSE(ItemListaServicoValido(item)) << item;
    // Counting every item below 10000 pins the table's size at 193, so any added or removed item
    // shows up here.
    int total = 0;
    for (int item = 0; item < 10000; ++item)
        total += ItemListaServicoValido(item) ? 1 : 0;
    EXPECT_EQ(total, 193);

    // Reference model 2 is refused under version 3.10 and accepted from 4.00; model 4 is refused
    // under 4.00.
    EXPECT_TRUE(ModeloReferenciadoEhValido(1, 3.10));
    EXPECT_FALSE(ModeloReferenciadoEhValido(2, 3.10));
    EXPECT_TRUE(ModeloReferenciadoEhValido(2, 4.00));
    EXPECT_FALSE(ModeloReferenciadoEhValido(4, 4.00));

    // Exactly four digits, year then month, with the month from 01 to 12.
    EXPECT_TRUE(AnoMesEhValido(QStringLiteral("2401")));
    EXPECT_TRUE(AnoMesEhValido(QStringLiteral("0012")));
    EXPECT_FALSE(AnoMesEhValido(QStringLiteral("2413")));
    EXPECT_FALSE(AnoMesEhValido(QStringLiteral("2400")));
    EXPECT_FALSE(AnoMesEhValido(QStringLiteral("24011")));
    EXPECT_FALSE(AnoMesEhValido(QStringLiteral("24-1")));

    // Punctuation is ignored, and the ten-digit form is accepted too.
    EXPECT_TRUE(InscricaoSuframaEhValida(QStringLiteral("10.0100.104")));
    EXPECT_TRUE(InscricaoSuframaEhValida(QStringLiteral("1001001049")));
    EXPECT_FALSE(InscricaoSuframaEhValida(QStringLiteral("100100105")));
    EXPECT_FALSE(InscricaoSuframaEhValida(QStringLiteral("10010010")));

    // Of these values only 87654321 is accepted. Among the refused ones, 4321 is passed as both
    // arguments.
    EXPECT_FALSE(CodigoNumericoAceito(12345678, 1));
    EXPECT_FALSE(CodigoNumericoAceito(1234567, 1));
    EXPECT_FALSE(CodigoNumericoAceito(0, 1));
    EXPECT_FALSE(CodigoNumericoAceito(99999999, 1));
    EXPECT_FALSE(CodigoNumericoAceito(4321, 4321));
    EXPECT_TRUE(CodigoNumericoAceito(87654321, 1));
}

TEST(TessalAuxiliarTest, DocumentChecks)
{
    // Punctuated CNPJ and CPF texts are accepted; a CPF of repeated digits is refused.
    EXPECT_TRUE(CNPJEhValido(QStringLiteral("12.345.678/0001-95")));
    EXPECT_FALSE(CNPJEhValido(QString()));
    EXPECT_TRUE(CPFEhValido(QStringLiteral("123.456.789-09")));
    EXPECT_FALSE(CPFEhValido(QStringLiteral("111.111.111-11")));
    EXPECT_TRUE(CNPJouCPFEhValido(QStringLiteral("12345678909")));
    EXPECT_TRUE(CNPJouCPFEhValido(QStringLiteral("12345678000195")));
    EXPECT_TRUE(GTINEhValido(QStringLiteral("7891000315507")));
    EXPECT_FALSE(GTINEhValido(QStringLiteral("7891000315508")));
    EXPECT_TRUE(PrefixoGTINEhValido(QStringLiteral("789-1000-31550-7")));
    EXPECT_FALSE(PrefixoGTINEhValido(QStringLiteral("1400000000007")));
    // ISENTO passes even with no state, but the same registration number passes for SP and fails
    // for RJ.
    EXPECT_TRUE(IEEhValida(QStringLiteral("ISENTO"), QString()));
    EXPECT_TRUE(IEEhValida(QStringLiteral("110.042.490.114"), QStringLiteral("SP")));
    EXPECT_FALSE(IEEhValida(QStringLiteral("110.042.490.114"), QStringLiteral("RJ")));
}

}  // namespace
