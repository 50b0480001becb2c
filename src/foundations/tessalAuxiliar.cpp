/*
 * Field helpers for fiscal documents: state code and acronym tables, UTC offsets by state with a
 * daylight-saving calendar, access-key fields and check digits, text cleaning for XML, and
 * validators for country, municipality, service-item and similar codes. Offsets come from one
 * process-wide TTimeZoneConf, returned by ConfiguracaoFusoHorario. Its mode decides whether
 * FusoHorarioPorUF gives the system offset, the manual string, or the per-state table, with
 * daylight saving worked out from Easter and carnival. The access-key functions strip the key to
 * digits and read fields by 1-based positions through PedacoDaChave. ConferirChaveAcesso chains
 * those reads with the check-digit, state, year-month and issuer-document checks.
 */
#include "tessalAuxiliar.h"

#include "Ansi.h"
#include "Exception.h"
#include "KerboUtilTexto.h"
#include "KerboUtilXml.h"
#include "KerboValidador.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace {

// A state's numeric code paired with its two-letter acronym; every lookup below scans the table in
// order.
struct TUF {
    int Codigo;
    const char16_t* Sigla;
};

constexpr TUF UFs[] = {
    {12, u"AC"}, {27, u"AL"}, {16, u"AP"}, {13, u"AM"}, {29, u"BA"}, {23, u"CE"}, {53, u"DF"},
    {32, u"ES"}, {52, u"GO"}, {21, u"MA"}, {51, u"MT"}, {50, u"MS"}, {31, u"MG"}, {15, u"PA"},
    {25, u"PB"}, {41, u"PR"}, {26, u"PE"}, {22, u"PI"}, {33, u"RJ"}, {24, u"RN"}, {43, u"RS"},
    {11, u"RO"}, {14, u"RR"}, {42, u"SC"}, {35, u"SP"}, {28, u"SE"}, {17, u"TO"},
};
// Stops the build if an entry is added to or dropped from the 27 states.
static_assert(std::size(UFs) == 27);

// 90 and 91 (special codes of the federal revenue) stand for DF.
constexpr int kCodigosDF[] = {90, 91};

// Codes that ConferirCodigoPais accepts outright, before its check-digit rule; std::find scans
// linearly, so order has no effect.
constexpr int CodigosPais[] = {
    132,  7560, 175,  230,  370,  400,  418,  434,  477,  531,  590,  639,  647,  655,  698,  728,
    736,  779,  809,  817,  833,  850,  876,  884,  2291, 906,  973,  981,  1015, 1058, 1082, 1112,
    310,  1155, 1198, 1279, 1457, 1414, 1490, 1511, 1546, 1376, 1538, 7889, 1589, 1600, 1635, 5118,
    7412, 1651, 1694, 1732, 1775, 8885, 1830, 1872, 1902, 1937, 1961, 1988, 1953, 1996, 2321, 7838,
    2356, 2402, 6874, 2445, 2399, 2437, 2470, 2461, 2453, 2496, 2518, 2534, 2550, 2593, 8702, 2674,
    2712, 1619, 2755, 2810, 2852, 2895, 2917, 2933, 2976, 3018, 3050, 3093, 3131, 3174, 1504, 3379,
    3255, 3298, 3344, 3310, 3417, 3450, 3514, 3557, 3573, 3611, 3654, 3727, 3697, 3751, 3794, 3832,
    3867, 3913, 3999, 1508, 3964, 4030, 4111, 4200, 4235, 4260, 4278, 4316, 4340, 4383, 4405, 4421,
    4456, 4472, 4499, 4502, 4525, 4553, 4588, 4618, 4642, 4677, 3595, 4723, 4740, 4766, 4774, 4855,
    4880, 4936, 930,  4995, 4901, 5053, 4944, 4952, 4979, 4985, 5010, 5070, 5088, 5177, 5215, 5258,
    5282, 5312, 5355, 5380, 5428, 5487, 5568, 5665, 5738, 5754, 5800, 5452, 5762, 5860, 5894, 5932,
    5991, 6033, 6114, 6076, 6238, 6254, 6289, 6408, 6475, 6602, 6700, 6750, 6769, 6858, 6781, 6777,
    6904, 6912, 6971, 7102, 7153, 6955, 7005, 7056, 7285, 7358, 7370, 7315, 7447, 7480, 7501, 7544,
    7595, 7641, 7676, 7706, 7722, 7765, 7803, 7919, 7820, 7951, 8001, 8109, 8052, 8150, 8206, 8230,
    8249, 8273, 8281, 8311, 8338, 8451, 8478, 5517, 8486, 8508, 8583, 8630, 8664, 8737, 8907, 6653,
};
// Guards the table size, so a lost or doubled entry breaks the build.
static_assert(std::size(CodigosPais) == 240);

// Items of the municipal service list without their dot (1401 is item 14.01), as inclusive ranges.
struct TFaixaItens {
    int Inicio;
    int Fim;
};

// ItemListaServicoValido accepts only codes inside a range, so a gap such as 714–715 or 1414 is
// rejected while 1401 and 1413 pass.
constexpr TFaixaItens ItensListaServico[] = {
    {101, 108},   {201, 201},   {302, 305},   {401, 423},   {501, 509},   {601, 605},   {701, 713},
    {716, 722},   {801, 802},   {901, 903},   {1001, 1010}, {1101, 1104}, {1201, 1217}, {1302, 1305},
    {1401, 1413}, {1501, 1518}, {1601, 1601}, {1701, 1706}, {1708, 1724}, {1801, 1801}, {1901, 1901},
    {2001, 2003}, {2101, 2101}, {2201, 2201}, {2301, 2301}, {2401, 2401}, {2501, 2504}, {2601, 2601},
    {2701, 2701}, {2801, 2801}, {2901, 2901}, {3001, 3001}, {3101, 3101}, {3201, 3201}, {3301, 3301},
    {3401, 3401}, {3501, 3501}, {3601, 3601}, {3701, 3701}, {3801, 3801}, {3901, 3901}, {4001, 4001},
};

// Adds up each inclusive range, e.g. {401, 423} counts 23 items, so the static_assert below can
// check the whole table.
constexpr int ContarItens()
{
    int n = 0;
    for (const TFaixaItens& f : ItensListaServico)
        n += f.Fim - f.Inicio + 1;
    return n;
}
static_assert(ContarItens() == 193);

// Municipalities whose check digit does not follow the rule.
constexpr int MunicipiosExcecao[] = {2201919, 2202251, 2201988, 2611533, 3117836,
                                     3152131, 4305871, 5203939, 5203962};

// Values that CodigoNumericoAceito refuses whatever the document number is.
constexpr int CodigosNumericosProibidos[] = {
    0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999,
    12345678, 23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567,
};
static_assert(std::size(CodigosNumericosProibidos) == 20);

// Offsets of the tzTessal mode; a state not listed (and "EX") takes -03:00.
struct TFusoUF {
    const char16_t* UFs;
    const char16_t* Normal;
    const char16_t* Verao;
};

constexpr TFusoUF FusosPorUF[] = {
    {u"AM|RR|RO|MT|MS", u"-04:00", u"-03:00"},
    {u"AP|PA|MA|PI|TO|GO|CE|RN|PB|PE|AL|SE|BA|MG|ES|RJ|SP|PR|SC|RS|DF", u"-03:00", u"-02:00"},
    {u"AC", u"-05:00", u"-05:00"},
};

// Only these acronyms can make HorarioVeraoEmVigor true; any other state always gets its standard
// offset.
constexpr const char16_t* kUFsComHorarioVerao = u"MT|MS|GO|MG|ES|RJ|SP|PR|SC|RS|DF";

// Splits on "|" and compares whole items case-sensitively, so "S" does not match "SP" and an empty
// value matches nothing in these lists.
bool NaLista(const char16_t* lista, const QString& valor)
{
    return QStringView(lista).split(u'|').contains(QStringView(valor));
}

// Optional sign and ASCII digits; anything else (the empty text too) gives the default.
int InteiroDef(QStringView s, int padrao)
{
    if (s.isEmpty())
        return padrao;
    qsizetype i = (s.front() == u'+' || s.front() == u'-') ? 1 : 0;
    // A sign with no digits gives the default. More than ten characters also gives it, which caps
    // the loop below at ten digits so v cannot leave qint64.
    if (i == s.size() || s.size() > 10)
        return padrao;
    qint64 v = 0;
    for (qsizetype j = i; j < s.size(); ++j) {
        if (!EhDigito(s[j]))
            return padrao;
        v = v * 10 + (s[j].unicode() - u'0');
    }
    if (s.front() == u'-')
        v = -v;
    // A result outside int falls back, e.g. "3000000000" gives padrao rather than a wrapped value.
    return (v < INT_MIN || v > INT_MAX) ? padrao : int(v);
}

QString Digitos(const QString& chave)
{
    return ApenasDigitos(chave);
}

// 1-based positions of the digits-only key, as an integer (0 when it does not read).
int PedacoDaChave(const QString& digitos, int inicio, int tamanho)
{
    // mid(inicio - 1) turns the 1-based position into Qt's 0-based one; a key too short for the
    // field yields empty text and so 0.
    return InteiroDef(QStringView(digitos).mid(inicio - 1).left(tamanho), 0);
}

// Minutes to "±HH:MM": -180 gives "-03:00", 330 gives "+05:30", and zero gets a "+" sign.
QString TextoDoFuso(int minutos)
{
    const QChar sinal = minutos < 0 ? u'-' : u'+';
    const int m = std::abs(minutos);
    return sinal + QStringLiteral("%1:%2").arg(m / 60, 2, 10, QChar(u'0')).arg(m % 60, 2, 10, QChar(u'0'));
}

}  // namespace

// --- TTimeZoneConf ---

void TTimeZoneConf::Assign(const TTimeZoneConf* Source)
{
    // A null source or the object itself leaves it unchanged; the fields are copied straight,
    // without the checks in the setters.
    if (!Source || Source == this)
        return;
    FModoDeteccao = Source->FModoDeteccao;
    FTimeZoneStr = Source->FTimeZoneStr;
}

// Leaving tzManual clears the stored string. Entering it with no string takes the system's current
// offset, so manual mode starts with a usable value.
void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao AValue)
{
    if (AValue == FModoDeteccao)
        return;
    FModoDeteccao = AValue;
    if (FModoDeteccao != tzManual)
        FTimeZoneStr.clear();
    else if (FTimeZoneStr.isEmpty())
        FTimeZoneStr = FusoHorarioDoSistema();
}

// Outside tzManual any value is dropped and the string cleared. In manual mode a blank value takes
// the system offset, and anything else must be "±HH:MM" or an Exception is raised.
void TTimeZoneConf::SetTimeZoneStr(const QString& AValue)
{
    if (AValue == FTimeZoneStr)
        return;
    if (FModoDeteccao != tzManual) {
        FTimeZoneStr.clear();
        return;
    }
    if (Trim(AValue).isEmpty()) {
        FTimeZoneStr = FusoHorarioDoSistema();
        return;
    }
    // Each message is converted by TextoParaNativo before it is thrown, so the first failed check
    // decides the error text.
    auto falha = [](const char* msg) { throw Exception(TextoParaNativo(QString::fromUtf8(msg))); };
    if (AValue.size() != 6)
        falha("Tamanho de TimeZone deve ser 6. Ex: -03:00");
    if (AValue.at(0) != u'+' && AValue.at(0) != u'-')
        falha("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
    if (AValue.at(3) != u':')
        falha("Quarto caractere deve ser \":\". Ex: -03:00");
    // The hours are read from the two digits after the sign, without the sign: "-03:00" gives 3
    // and "+15:00" fails. Non-digits give -99, which every range check rejects.
    const int horas = InteiroDef(QStringView(AValue).mid(1, 2), -99);
    if (horas < -11 || horas > 14)
        falha("Hora deve estar entre -11 a +14. Ex: -03:00");
    const int minutos = InteiroDef(QStringView(AValue).mid(4, 2), -99);
    if (minutos < 0 || minutos > 59)
        falha("Minuto deve estar entre 0 a 59. Ex: -03:00");
    FTimeZoneStr = AValue;
}

// A function-local static built on first call; FusoHorarioPorUF and every caller share this one
// configuration.
TTimeZoneConf& ConfiguracaoFusoHorario()
{
    static TTimeZoneConf instancia;
    return instancia;
}

// --- State codes ---

bool CodigoUFEhValido(int ACodigo)
{
    // Accepts the 27 table codes and also 90 and 91, which stand for DF.
    for (const TUF& uf : UFs)
        if (uf.Codigo == ACodigo)
            return true;
    return std::find(std::begin(kCodigosDF), std::end(kCodigosDF), ACodigo) != std::end(kCodigosDF);
}

// "EX" is accepted besides the table; the comparison is case-sensitive, so "sp" fails.
bool SiglaUFEhValida(const QString& ASigla)
{
    if (ASigla == QStringLiteral("EX"))
        return true;
    for (const TUF& uf : UFs)
        if (ASigla == QStringView(uf.Sigla))
            return true;
    return false;
}

// 90 and 91 map to "DF"; an unknown code gives an empty string.
QString SiglaDoCodigoUF(int ACodigo)
{
    if (std::find(std::begin(kCodigosDF), std::end(kCodigosDF), ACodigo) != std::end(kCodigosDF))
        return QStringLiteral("DF");
    for (const TUF& uf : UFs)
        if (uf.Codigo == ACodigo)
            return QString::fromUtf16(uf.Sigla);
    return QString();
}

// "EX", lowercase acronyms and unknown text give 0.
int CodigoDaSiglaUF(const QString& ASigla)
{
    for (const TUF& uf : UFs)
        if (ASigla == QStringView(uf.Sigla))
            return uf.Codigo;
    return 0;
}

// --- Dates and offsets ---

QString DataHoraParaTextoXml(TDateTime ADataHora)
{
    // Date and time only: milliseconds are dropped and no offset is appended.
    int a, m, d, h, n, s, z;
    DecodeDateTime(ADataHora, a, m, d, h, n, s, z);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", a, m, d, h, n, s);
}

// Prefixes ALargura zeros and keeps the rightmost ALargura characters: (42, 5) gives "00042", and
// (12345, 3) gives "345", cutting from the left.
QString InteiroParaTextoFixo(int AValor, int ALargura)
{
    if (ALargura <= 0)
        return QString();
    const QString s = QString(ALargura, u'0') + QString::number(AValor);
    return s.right(ALargura);
}

QString FusoHorarioDoSistema()
{
    // The zone's offset now: daylight or standard as the system reports it at this moment.
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    // offsetFromUtc is in seconds; dividing by 60 gives minutes, e.g. -10800 s becomes -180 and
    // then "-03:00".
    return TextoDoFuso(QTimeZone::systemTimeZone().offsetFromUtc(agora) / 60);
}

// Returns the first of days 1 to 7 whose DayOfWeek is 1; seven consecutive days include each
// weekday once.
TDateTime PrimeiroDomingo(int AAno, int AMes)
{
    for (int dia = 1; dia <= 7; ++dia) {
        const TDateTime d = EncodeDate(AAno, AMes, dia);
        if (DayOfWeek(d) == 1)
            return d;
    }
    return TDateTime();
}

// Fourteen days after the first such Sunday is the third.
TDateTime TerceiroDomingo(int AAno, int AMes)
{
    return IncDay(PrimeiroDomingo(AAno, AMes), 14);
}

// Computes Easter with fixed constants 24 and 5. When a + b is at most 9 the result is day a + b +
// 22 of March, otherwise day a + b − 9 of April, so a + b = 10 lands on April's first day.
TDateTime DataDaPascoa(int AAno)
{
    const int a = (19 * (AAno % 19) + 24) % 30;
    const int b = (2 * (AAno % 4) + 4 * (AAno % 7) + 6 * a + 5) % 7;
    if (a + b <= 9)
        return EncodeDate(AAno, 3, a + b + 22);
    return EncodeDate(AAno, 4, a + b - 9);
}

// Carnival Tuesday is 47 days before Easter.
TDateTime TercaDeCarnaval(int AAno)
{
    return IncDay(DataDaPascoa(AAno), -47);
}

// The start Sunday of a daylight season: none from 2019 on, the first Sunday of November in 2018,
// and the third Sunday of October before that.
TDateTime InicioHorarioVerao(int AAno)
{
    if (AAno >= 2019)
        return TDateTime();
    if (AAno == 2018)
        return PrimeiroDomingo(2018, 11);
    return TerceiroDomingo(AAno, 10);
}

// The end is the third Sunday of February, or a week later when that Sunday is carnival Sunday
// (two days before the Tuesday); none from 2020 on.
TDateTime FimHorarioVerao(int AAno)
{
    if (AAno >= 2020)
        return TDateTime();
    const TDateTime fim = TerceiroDomingo(AAno, 2);
    const TDateTime domingoDeCarnaval = IncDay(TercaDeCarnaval(AAno), -2);
    return fim.Value == domingoDeCarnaval.Value ? IncDay(fim, 7) : fim;
}

// Daylight is in effect when the date falls between the season's start and the following
// February's end, for the states in kUFsComHorarioVerao only.
bool HorarioVeraoEmVigor(const QString& ASigla, TDateTime ADataHora)
{
    // Whole acronyms only: "" or "SP|PR" is no state.
    if (ASigla.isEmpty() || ASigla.contains(u'|') || !NaLista(kUFsComHorarioVerao, ASigla))
        return false;
    int ano, mes, dia;
    DecodeDate(ADataHora, ano, mes, dia);
    // A season starts late in one year and ends in February of the next, so months 1 to 9 belong
    // to the season started the year before: a month-2 date checks the start of year − 1 and the
    // end of year.
    const int inicioDaEstacao = mes <= 9 ? ano - 1 : ano;
    return ADataHora.Value >= InicioHorarioVerao(inicioDaEstacao).Value &&
           ADataHora.Value <= FimHorarioVerao(inicioDaEstacao + 1).Value;
}

// The mode picks the source; only tzTessal looks the state up. Empty text, "90" and "91" count as
// DF, and any acronym not in FusosPorUF (such as "EX") or holding "|" gets "-03:00".
QString FusoHorarioPorUF(const QString& ASigla, TDateTime ADataHora)
{
    const TTimeZoneConf& conf = ConfiguracaoFusoHorario();
    switch (conf.ModoDeteccao()) {
    case tzSistema:
        return FusoHorarioDoSistema();
    case tzManual:
        return conf.TimeZoneStr();
    case tzTessal:
        break;
    }
    QString uf = ASigla;
    if (uf.isEmpty() || uf == QStringLiteral("90") || uf == QStringLiteral("91"))
        uf = QStringLiteral("DF");
    // Daylight is decided before the lookup; for AM it is never in effect, so AM always gets
    // "-04:00", while SP gets "-02:00" during a season.
    const bool verao = HorarioVeraoEmVigor(uf, ADataHora);
    if (!uf.contains(u'|'))
        for (const TFusoUF& f : FusosPorUF)
            if (NaLista(f.UFs, uf))
                return QString::fromUtf16(verao ? f.Verao : f.Normal);
    return QStringLiteral("-03:00");
}

// --- Access key ---

bool CalcularDigitoChave(int& ADigito, const QString& AChave)
{
    // Modulo 11 over the first 43 digits, weights 2 to 9 from the right and cycling. A remainder
    // of 0 or 1 gives digit 0, e.g. a sum of 100 leaves 1 and gives 0, while 105 leaves 6 and
    // gives 5.
    const QString d = Digitos(AChave);
    ADigito = 0;
    if (d.size() < 43)
        return false;
    int soma = 0;
    int peso = 2;
    for (int i = 42; i >= 0; --i) {
        soma += (d.at(i).unicode() - u'0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    ADigito = resto < 2 ? 0 : 11 - resto;
    // The digit is computed from the first 43 digits even for longer input, but true comes back
    // only for exactly 43, so ConferirChaveAcesso passes d.left(43).
    return d.size() == 43;
}

// Reads raw characters 21–22 without stripping; the callers in this file pass the digits-only key.
QString ModeloDaChave(const QString& AChave)
{
    return AChave.mid(20, 2);
}

int CodigoUFDaChave(const QString& AChave)
{
    return PedacoDaChave(Digitos(AChave), 1, 2);
}

int SerieDaChave(const QString& AChave)
{
    const QString d = Digitos(AChave);
    // Model 59 has a nine-digit field at position 23; other models have a three-digit series
    // there.
    return ModeloDaChave(d) == QStringLiteral("59") ? PedacoDaChave(d, 23, 9) : PedacoDaChave(d, 23, 3);
}

int CodigoNumericoDaChave(const QString& AChave)
{
    const QString d = Digitos(AChave);
    // Model 59 reads six digits at position 38, others eight digits at position 36.
    return ModeloDaChave(d) == QStringLiteral("59") ? PedacoDaChave(d, 38, 6) : PedacoDaChave(d, 36, 8);
}

int TipoEmissaoDaChave(const QString& AChave)
{
    const QString d = Digitos(AChave);
    // Model 59 keys have no emission-type digit here, so 0 comes back.
    return ModeloDaChave(d) == QStringLiteral("59") ? 0 : PedacoDaChave(d, 35, 1);
}

int DigitoDaChave(const QString& AChave)
{
    const QString d = Digitos(AChave);
    // The last digit as written, not checked against CalcularDigitoChave; a key with no digits
    // gives 0.
    return d.isEmpty() ? 0 : d.back().unicode() - u'0';
}

// The CPF case takes 11 digits from position 10 and the CNPJ case 14 digits from position 7, both
// ending at position 20. For example, model 55 with series 920 reads a CPF.
QString DocumentoEmitenteDaChave(const QString& AChave)
{
    // Positions are read on the digits, so a key typed with separators gives the same document.
    const QString d = Digitos(AChave);
    const QString modelo = ModeloDaChave(d);
    const int serie = SerieDaChave(d);
    const bool cpf = ((modelo == QStringLiteral("55") || modelo == QStringLiteral("65")) && serie >= 910 &&
                      serie <= 969) ||
                     (modelo == QStringLiteral("58") && serie >= 920 && serie <= 969);
    return cpf ? d.mid(9, 11) : d.mid(6, 14);
}

QString EmitenteDaChave(const QString& AChave)
{
    return DocumentoEmitenteDaChave(AChave);
}

// Checks in order: 44 digits, check digit, state code, year-month at positions 3–6, then the
// issuer as CPF (11 digits) or CNPJ (14).
bool ConferirChaveAcesso(const QString& AChave)
{
    const QString d = Digitos(AChave);
    if (d.size() != 44)
        return false;
    int digito = 0;
    if (!CalcularDigitoChave(digito, d.left(43)) || digito != d.at(43).unicode() - u'0')
        return false;
    if (!CodigoUFEhValido(PedacoDaChave(d, 1, 2)) || !AnoMesEhValido(d.mid(2, 4)))
        return false;
    const QString emitente = DocumentoEmitenteDaChave(d);
    return emitente.size() == 11 ? CPFEhValido(emitente) : CNPJEhValido(emitente);
}

// --- Texts ---

namespace {

// The ASCII characters that come out of each per-character step below (accent folding,
// the code page, entity encoding) as they went in, worked out from those steps.
const std::array<bool, 128>& CaracteresInalterados()
{
    // Built once on first use, for printable ASCII only (0x20 to 0x7E). Control characters and
    // 0x7F stay false, so any text holding them takes the full path.
    static const std::array<bool, 128> tabela = [] {
        std::array<bool, 128> t{};
        for (char16_t c = 0x20; c < 0x7F; ++c) {
            const QString s(QChar{c});
            t[c] = TextoSemAcentos(s) == s && TraduzirEntidadesXml(Ansi::Encode(s), false, false) == s;
        }
        return t;
    }();
    return tabela;
}

// A text that every step leaves alone: such characters only, no blank at either end and
// no two blanks in a row (so no line break either).
bool TextoJaTratado(const QString& texto)
{
    const qsizetype n = texto.size();
    // An empty text takes the full path, which returns what Trim gives.
    if (n == 0)
        return false;
    const std::array<bool, 128>& inalterado = CaracteresInalterados();
    const QChar* p = texto.constData();
    // A blank or control character at either end would be trimmed, so the text is not already
    // clean.
    if (p[0].unicode() <= u' ' || p[n - 1].unicode() <= u' ')
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // Reading p[i + 1] for a blank stays inside the text because the last character was shown
        // above not to be a blank.
        if (c >= 0x80 || !inalterado[c] || (c == u' ' && p[i + 1].unicode() == u' '))
            return false;
    }
    return true;
}

}  // namespace

// Steps in order: accent removal if asked, Ansi encoding then entity translation, blank
// collapsing, line-break uniforming, then Trim.
QString TratarTextoParaXml(bool ARemoverEspacos, const QString& ATexto, bool ARemoverAcentos,
                           bool ASubstituirQuebras, const QString& AQuebraDeLinha)
{
    // Most field values (numbers, codes, plain names) come out of the steps unchanged.
    if (TextoJaTratado(ATexto))
        return ATexto;
    QString r = ARemoverAcentos ? TextoSemAcentos(ATexto) : ATexto;
    r = TraduzirEntidadesXml(Ansi::Encode(r), false, false);
    if (ARemoverEspacos)
        while (r.contains(QStringLiteral("  ")))
            r.replace(QStringLiteral("  "), QStringLiteral(" "));
    if (ASubstituirQuebras)
        r = UniformizarQuebras(r, AQuebraDeLinha);
    return Trim(r);
}

namespace {

// An entity's text and the character it decodes to.
struct TEntidade {
    const char16_t* Texto;
    char16_t Caractere;
};

// Tried in this order at each "&"; "&#39;" is handled here, and other decimal references are
// copied as written.
constexpr TEntidade EntidadesXml[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&#39;", u'\''},
};

// "&#x" up to the next ";" (or the end): the code point it names, or its digits when they name none.
QString ReferenciaHex(QStringView digitos)
{
    // Accepts 1 to 8 hex digits naming a code point outside the surrogate range. "41" gives "A",
    // while "ZZ" or "D800" come back as the digits, losing the "&#x" and ";".
    bool ok = !digitos.isEmpty() && digitos.size() <= 8;
    for (QChar c : digitos)
        ok = ok && EhDigitoHexadecimal(c);
    const uint cp = ok ? digitos.toUInt(&ok, 16) : 0;
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return digitos.toString();
    const char32_t c = cp;
    return QString::fromUcs4(&c, 1);
}

}  // namespace

// With a CDATA opener, the first "<![CDATA[" and the first "]]>" after it are removed and the rest
// is trimmed, without entity decoding.
QString DecodificarTextoXml(const QString& ATexto)
{
    static const QString kAbreCData = QStringLiteral("<![CDATA[");
    static const QString kFechaCData = QStringLiteral("]]>");
    const qsizetype cdata = ATexto.indexOf(kAbreCData);
    if (cdata >= 0) {
        QString r = ATexto;
        r.remove(cdata, kAbreCData.size());
        const qsizetype fim = r.indexOf(kFechaCData);
        if (fim >= 0)
            r.remove(fim, kFechaCData.size());
        return Trim(r);
    }

    // One pass: what a reference produces is never read again as markup.
    QString r;
    r.reserve(ATexto.size());
    const QStringView texto(ATexto);
    qsizetype i = 0;
    while (i < texto.size()) {
        if (texto[i] != u'&') {
            r.append(texto[i++]);
            continue;
        }
        bool trocou = false;
        for (const TEntidade& e : EntidadesXml) {
            const QStringView nome(e.Texto);
            if (texto.mid(i).startsWith(nome)) {
                r.append(QChar(e.Caractere));
                i += nome.size();
                trocou = true;
                break;
            }
        }
        if (trocou)
            continue;
        if (texto.mid(i).startsWith(u"&#x")) {
            // With no ";" after "&#x", the rest of the text is taken as the digits and the scan
            // ends.
            qsizetype fim = texto.indexOf(u';', i + 3);
            const qsizetype fimDigitos = fim < 0 ? texto.size() : fim;
            r.append(ReferenciaHex(texto.mid(i + 3, fimDigitos - (i + 3))));
            i = fim < 0 ? texto.size() : fim + 1;
            continue;
        }
        // An "&" that starts no known reference is copied and scanning resumes after it.
        r.append(texto[i++]);
    }
    return Trim(r);
}

QVariant CondicionalVariant(bool ACondicao, const QVariant& AVerdadeiro, const QVariant& AFalso)
{
    return ACondicao ? AVerdadeiro : AFalso;
}

// Items are the "|"-separated parts of ALista after its first character. For example, text
// "abc|def" with list "|x|de" is true, because "de" starts after the text's "|".
bool ComecaComItemDaLista(const QString& ATexto, const QString& ALista)
{
    if (ATexto.isEmpty())
        return false;
    // An item counts at the start of the text or right after any "|" inside it. The writers
    // ask this for every tag they write: no text is built for it.
    const QStringView texto(ATexto);
    const bool temBarra = ProximoCaractere(texto, u'|', 0) >= 0;
    // The first character opens the list, whatever it is.
    const QStringView lista = QStringView(ALista).mid(1);
    qsizetype inicio = 0;
    // The condition uses <= so the item after the last "|" is still read, with fim set to the
    // list's end.
    while (inicio <= lista.size()) {
        qsizetype fim = ProximoCaractere(lista, u'|', inicio);
        if (fim < 0)
            fim = lista.size();
        const QStringView item = lista.mid(inicio, fim - inicio);
        inicio = fim + 1;
        if (item.isEmpty())
            continue;
        if (texto.startsWith(item))
            return true;
        if (temBarra)
            for (qsizetype p = ProximoCaractere(texto, u'|', 0); p >= 0; p = ProximoCaractere(texto, u'|', p + 1))
                if (texto.mid(p + 1).startsWith(item))
                    return true;
    }
    return false;
}

// Positions are 1-based, and 0 means not found: an empty search text, a start past the end, or
// indexOf returning -1. A start below 1 counts as 1, e.g. ("b", "abcb", 3) gives 4.
qsizetype PosicaoAPartirDe(const QString& ASubTexto, const QString& ATexto, qsizetype AInicio)
{
    if (ASubTexto.isEmpty())
        return 0;
    const qsizetype inicio = std::max<qsizetype>(AInicio, 1) - 1;
    if (inicio >= ATexto.size())
        return 0;
    return ATexto.indexOf(ASubTexto, inicio) + 1;
}

bool TextoEhNumerico(const QString& ATexto)
{
    return EhNumerico(ATexto);
}

// --- Checks ---

int ConferirCodigoPais(int ACodigo)
{
    // The last four digits, zero-padded to four.
    QString s = QString::number(ACodigo);
    // A negative code pads to text like "00-5", which fails EhNumerico and gives -1.
    s = (s.size() < 4 ? CompletarEsquerda(s, 4, u'0') : s).right(4);
    if (!EhNumerico(s))
        return -1;
    const int codigo = s.toInt();
    if (std::find(std::begin(CodigosPais), std::end(CodigosPais), codigo) != std::end(CodigosPais))
        return 1;
    // Returns 1 for a listed code, 0 when the check digit fits, else -1. With weights 4, 3 and 2,
    // for 1234 the sum is 16, the remainder 5 and the expected digit 6, not 4, so -1.
    const int soma = (s.at(0).unicode() - u'0') * 4 + (s.at(1).unicode() - u'0') * 3 + (s.at(2).unicode() - u'0') * 2;
    const int resto = soma % 11;
    const int esperado = resto < 2 ? 0 : 11 - resto;
    return esperado == s.at(3).unicode() - u'0' ? 0 : -1;
}

bool CodigoMunicipioEhValido(int ACodigo)
{
    // 9999999 is accepted outright.
    if (ACodigo == 9999999)
        return true;
    const QString s = QString::number(ACodigo);
    // A code whose first six digits match an exception is valid only when it equals that exception
    // exactly; the check-digit rule is skipped.
    for (int excecao : MunicipiosExcecao)
        if (s.left(6) == QString::number(excecao).left(6))
            return std::find(std::begin(MunicipiosExcecao), std::end(MunicipiosExcecao), ACodigo) !=
                   std::end(MunicipiosExcecao);
    if (s.size() != 7 || !EhNumerico(s) || !CodigoUFEhValido(s.left(2).toInt()) || s.mid(2, 4) == QStringLiteral("0000"))
        return false;
    // Weights 1 and 2 alternate; a two-digit product adds its digits. For 3550308 the sum is
    // 3+1+5+0+3+0 = 12, giving digit 8, which matches.
    static constexpr int kPesos[7] = {1, 2, 1, 2, 1, 2, 0};
    int soma = 0;
    for (int i = 0; i < 7; ++i) {
        const int produto = (s.at(i).unicode() - u'0') * kPesos[i];
        soma += produto >= 10 ? produto / 10 + produto % 10 : produto;
    }
    const int digito = soma % 10 == 0 ? 0 : 10 - soma % 10;
    return digito == s.at(6).unicode() - u'0';
}

// Linear scan of the inclusive ranges.
bool ItemListaServicoValido(int ACodigo)
{
    for (const TFaixaItens& f : ItensListaServico)
        if (f.Inicio <= ACodigo && ACodigo <= f.Fim)
            return true;
    return false;
}

bool ModeloReferenciadoEhValido(int AModelo, double AVersao)
{
    // From version 4.0 models 1 and 2 pass; before it only model 1.
    if (AVersao >= 4.0)
        return AModelo == 1 || AModelo == 2;
    return AModelo == 1;
}

// Only the month, the last two digits, is checked: "2413" fails and "2401" passes.
bool AnoMesEhValido(const QString& AAnoMes)
{
    if (AAnoMes.size() != 4 || !EhNumerico(AAnoMes))
        return false;
    const int mes = AAnoMes.mid(2, 2).toInt();
    return mes >= 1 && mes <= 12;
}

// Weights 9 down to 2 on the first eight digits, modulo 11, compared with the ninth; digits past
// the ninth are ignored.
bool InscricaoSuframaEhValida(const QString& AInscricao)
{
    const QString d = ApenasDigitos(AInscricao);
    if (d.size() < 9)
        return false;
    int soma = 0;
    for (int i = 0; i < 8; ++i)
        soma += (d.at(i).unicode() - u'0') * (9 - i);
    const int resto = soma % 11;
    const int digito = resto < 2 ? 0 : 11 - resto;
    return digito == d.at(8).unicode() - u'0';
}

// Each of these validators is true when the matching Erro function returns an empty message.
bool CNPJEhValido(const QString& ADocumento)
{
    return ErroDoCNPJ(ADocumento).isEmpty();
}

bool CPFEhValido(const QString& ADocumento)
{
    return ErroDoCPF(ADocumento).isEmpty();
}

bool CNPJouCPFEhValido(const QString& ADocumento)
{
    return ErroDoCNPJouCPF(ADocumento).isEmpty();
}

bool GTINEhValido(const QString& ADocumento)
{
    return ErroDoGTIN(ADocumento).isEmpty();
}

bool PrefixoGTINEhValido(const QString& ADocumento)
{
    return ErroDoPrefixoGTIN(ADocumento).isEmpty();
}

bool IEEhValida(const QString& AIE, const QString& AUF)
{
    return ErroDaIE(AIE, AUF).isEmpty();
}

// Refused when the code equals the document number or is one of CodigosNumericosProibidos.
bool CodigoNumericoAceito(int ACodigo, int ANumero)
{
    if (ACodigo == ANumero)
        return false;
    return std::find(std::begin(CodigosNumericosProibidos), std::end(CodigosNumericosProibidos), ACodigo) ==
           std::end(CodigosNumericosProibidos);
}
