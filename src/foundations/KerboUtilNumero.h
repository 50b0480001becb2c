#pragma once
// Number, version and date routines of the utilities unit: free functions without state.
// Amounts for people are written the Brazilian way ("," decimals, "." thousands); numbers are
// read with either "," or "." as the decimal mark. The only shared state read is the process's
// format settings and the locale snapshot of KerboBase.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "DateTime.h"
#include "FormatSettings.h"

// --- Amounts and integers ---

// Half away from zero at the power of ten d: d = -2 rounds to two decimal places, d = 1 to tens.
double ArredondarNoDigito(double valor, int digito);
// Rounded at the ninth decimal first, so 2.9999999996 gives 3 while 2.999999999 gives 2.
qint64 TruncarSemResiduo(double valor);
// 0 when abs(a - b), rounded at the ninth decimal, is not above the tolerance; else -1 or 1.
int CompararComTolerancia(double a, double b, double tolerancia);
bool NumeroZerado(double valor);
bool NumeroNaoZerado(double valor);
bool InteiroZerado(qint64 valor);
// Zeros on the left up to the width; a longer text keeps its start, and a negative number gets
// its zeros before the minus sign ("000-5"), as the fixed-width layouts always had it.
QString InteiroComZeros(qint64 valor, qsizetype largura);
QString InteiroComZerosAlt(qint64 valor, qsizetype largura);

// --- Reading and writing numbers ---

// Trimmed text with "," or "." as the decimal mark: the last mark is the decimal one, all earlier
// ones are thousands marks (1.234,56 and 1,234.56 both give 1234.56; 1.234.567 gives 1234.567).
// Raises EConvertError when the text is not a number.
double TextoParaNumero(const QString& texto);
// The default for the empty text or any text that TextoParaNumero refuses; never raises.
double TextoParaNumeroDef(const QString& texto, double padrao);
// ",0.00" for 2 decimals with grouping, "0.000" for 3 without; below 1 decimal always "0".
QString MascaraDecimais(int decimais, bool agrupar);
// "," decimals and "." thousands whatever the locale; the empty mask is ",0.00".
QString FormatarNumeroBR(double valor, const QString& mascara = QString());
// By the mask (the shortest general form when empty) with the process's settings, then without
// thousands separators and with the given decimal character: the form of XML fields.
QString NumeroParaTextoComSeparador(double valor, QChar separadorDecimal = u'.', const QString& mascara = QString());
// FormatarNumeroBR with the preset mask 0..8; any other index gives the default ",0.00".
QString FormatarNumeroPorMascara(int indice, double valor);

// Float masks of the platform: "0" digit always shown, "#" digit when significant, "." decimal
// separator, "," before it turns on grouping every three digits, '...' and "..." literals, other
// characters copied; up to three sections "positive;negative;zero". Half away from zero on the
// 15-digit decimal expansion. NaN and infinities give "NAN", "INF", "-INF".
QString FormatarFloatPorMascara(const QString& mascara, double valor, const TFormatSettings& fs);
// Shortest general form with up to 15 significant digits ("10,5", "0", "1E20", "1,5E-7").
QString FloatParaTexto(double valor, const TFormatSettings& fs);

// --- Versions ---

// Numeric segments padded to nine digits so they compare as numbers; others only trimmed.
QString NormalizarSegmentoVersao(const QString& segmento);
// Positive when a is the higher version, negative when lower, 0 when equal; missing segments
// count as zeros (1.2 equals 1.2.0) and 1.10 is higher than 1.9.
double OrdemEntreVersoes(const QString& a, const QString& b, QChar separador);

// --- Dates and times ---

// Day part only; the empty mask is "DD/MM/YYYY".
QString DataParaTextoBR(TDateTime data, const QString& mascara = QString());
// "/" and ":" as separators whatever the locale; the empty mask is "DD/MM/YYYY hh:nn:ss".
QString DataHoraParaTextoBR(TDateTime dataHora, const QString& mascara = QString());
// Dates shown to the user. The zero date (30/12/1899, what an empty TDateTime holds and what
// a zero TDateTime becomes as a QDate) and a null or invalid QDate/QDateTime print as
// nothing, never as that day. The QDate/QDateTime forms print the day as "dd/MM/yyyy".
bool DataVazia(TDateTime data);
bool DataVazia(const QDate& data);
QString DataOuVazio(TDateTime data, const QString& mascara = QString());
QString DataHoraOuVazio(TDateTime dataHora, const QString& mascara = QString());
QString DataOuVazio(const QDate& data);
QString DataOuVazio(const QDateTime& dataHora);
// "" and "0" give 0. "-" and "/" both separate the date, whose order follows the short date
// format (formatoData replaces it when given); an optional time "hh[:nn[:ss[.zzz]]]" follows
// after blanks or a "T". A first number of more than two digits starts a year-first date.
// Raises EConvertError when the text is not a date.
TDateTime TextoParaDataHora(const QString& texto, const QString& formatoData = QString());
// "yyyymmddhhnnss"; missing or non-numeric parts count as 0, and an invalid date gives 0.
TDateTime TextoCompactoParaDataHora(const QString& texto);
QString DataHoraParaTextoCompacto(TDateTime dataHora);
// Brazilian defaults overlaid with the sixteen fields of the locale snapshot taken at start-up.
void PreencherFormatSettings(TFormatSettings& fs);
