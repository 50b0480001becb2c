/*
 * Builds XML text by appending groups and leaf elements to ArquivoFormatoXML, and checks each
 * field against its size and occurrence rules. Problems become lines in ListaDeAlertas, laid out
 * by Opcoes.FormatoAlerta, and are never raised as errors. TValorCampo turns the variant a writer
 * hands over into text, integer, number, date or Boolean for wCampo. When LayoutArquivoTXT holds
 * templates, each wGrupo calls gtNivel, which copies the templates of that level into
 * ArquivoFormatoTXT; each field then fills its "|TAG¨" marker through gtCampo, so a group must be
 * opened before its fields. gtAjustarRegistros cleans up the records at the end, and SalvarArquivo
 * writes either text with CR LF line breaks.
 */
#include "tessalGerador.h"

#include "Ansi.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tessalGerador {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kNenhumValor = QStringLiteral("Nenhum valor informado");
const QString kConteudoInvalido = QStringLiteral("Conteúdo inválido");
constexpr char16_t kMarcaCampo = u'\u00A8';  // "¨": a TXT field not yet filled

QString CompletarZeros(const QString& s, int tamanho)
{
    // Pads on the left and never cuts: ("42", 5) gives "00042", and a text already as long as
    // tamanho or longer comes back unchanged.
    return tamanho > s.size() ? QString(tamanho - s.size(), u'0') + s : s;
}

// Decimals of the decimal field types; 0 for the other types.
int CasasDecimais(TtessalTipoCampo tipo)
{
    switch (tipo) {
    case tcDe2: return 2;
    case tcDe3: return 3;
    case tcDe4: return 4;
    case tcDe6: return 6;
    case tcDe8: return 8;
    case tcDe10: return 10;
    default: return 0;
    }
}

// Whole number the way the platform's integer reading takes it: optional sign, digits.
bool LerInteiro(const QString& texto, qint64& out)
{
    // The last character must be a digit before the platform conversion is tried, so "12a" and ""
    // give false; out is left untouched on failure.
    const QString s = Trim(texto);
    bool ok = false;
    qint64 n = 0;
    if (!s.isEmpty() && (EhDigito(s.back())))
        n = s.toLongLong(&ok);
    if (ok)
        out = n;
    return ok;
}

// Zero-padded to at least two or four digits: 7 gives "07", and 123 stays "123".
QString Dois(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); }
QString Quatro(int n) { return QStringLiteral("%1").arg(n, 4, 10, QChar(u'0')); }

}  // namespace

// ---------------------------------------------------------------------------
// Lines

QStringList DividirEmLinhas(const QString& texto)
{
    // CR LF comes first among the alternatives, so a CR LF pair counts as one break and not two.
    static const QRegularExpression quebra(QStringLiteral("\r\n|\r|\n"));
    QStringList linhas = texto.split(quebra);
    // An empty text splits into one empty line, which this removes, so it gives an empty list.
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();  // a final break ends the last line, it starts no new one
    return linhas;
}

QString JuntarLinhasCRLF(const QStringList& linhas)
{
    QString texto;
    // An empty list gives an empty text; otherwise every line, the last one included, gets its CR
    // LF.
    for (const QString& linha : linhas)
        texto += linha + kCRLF;
    return texto;
}

// ---------------------------------------------------------------------------
// TValorCampo

QString TValorCampo::ComoTexto() const
{
    const QMetaType tipo = FValor.metaType();
    // An invalid or null variant reads as an empty text, never as "0" or "False".
    if (!FValor.isValid() || FValor.isNull())
        return QString();
    if (tipo == QMetaType::fromType<TDateTime>())
        return FormatDateTime(QStringLiteral("c"), FValor.value<TDateTime>());
    if (tipo == QMetaType::fromType<Currency>())
        return FloatParaTexto(FValor.value<Currency>().ToDouble(), FormatSettings());
    switch (tipo.id()) {
    case QMetaType::Bool:
        return FValor.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatParaTexto(FValor.toDouble(), FormatSettings());
    default:
        return FValor.toString();
    }
}

bool TValorCampo::ComoInteiro(qint64& out) const
{
    const QMetaType tipo = FValor.metaType();
    double numero = 0;
    // A fractional type counts only when it holds an exact whole number within ±9e18, which stays
    // inside qint64: 3.0 gives 3, while 2.5 gives false.
    if (tipo == QMetaType::fromType<Currency>() || tipo.id() == QMetaType::Double || tipo.id() == QMetaType::Float) {
        if (!ComoNumero(numero) || numero != std::trunc(numero) || std::fabs(numero) > 9.0e18)
            return false;
        out = qint64(numero);
        return true;
    }
    switch (tipo.id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        out = FValor.toLongLong();
        return true;
    case QMetaType::QString:
        // Text must be a whole number after trimming, so "12,5" is refused here even when
        // ComoNumero would read it.
        return LerInteiro(FValor.toString(), out);
    default:
        // Booleans, dates and any other type are not taken as integers.
        return false;
    }
}

bool TValorCampo::ComoNumero(double& out) const
{
    const QMetaType tipo = FValor.metaType();
    if (tipo == QMetaType::fromType<Currency>()) {
        out = FValor.value<Currency>().ToDouble();
        return true;
    }
    if (tipo == QMetaType::fromType<TDateTime>()) {
        // A date-time is taken as its serial value, days in the integer part and the time of day
        // in the fraction.
        out = FValor.value<TDateTime>().Value;
        return true;
    }
    if (tipo.id() == QMetaType::QString) {
        try {
            // Text that TextoParaNumero cannot read gives false; its EConvertError is not passed
            // on.
            out = TextoParaNumero(FValor.toString());
            return true;
        } catch (const EConvertError&) {
            return false;
        }
    }
    // Booleans are refused, so true never reads as 1 in the numeric field types.
    if (tipo.id() == QMetaType::Bool || !FValor.isValid())
        return false;
    bool ok = false;
    const double d = FValor.toDouble(&ok);
    if (ok)
        out = d;
    return ok;
}

TDateTime TValorCampo::ComoDataHora() const
{
    const QMetaType tipo = FValor.metaType();
    // An empty variant gives the default date-time instead of raising, so an absent date reaches
    // wCampo as a zero date.
    if (!FValor.isValid())
        return TDateTime();
    if (tipo == QMetaType::fromType<TDateTime>())
        return FValor.value<TDateTime>();
    if (tipo.id() == QMetaType::QString)
        return TextoParaDataHora(FValor.toString());
    if (tipo.id() == QMetaType::QDateTime)
        return TDateTime::FromQDateTime(FValor.toDateTime());
    if (tipo.id() == QMetaType::QDate)
        return TDateTime::FromDate(FValor.toDate());
    double numero = 0;
    // Any number other than a Boolean is read as a date serial; everything else ends in the
    // exception below.
    if (tipo.id() != QMetaType::Bool && ComoNumero(numero))
        return TDateTime(numero);
    throw EConvertError(TextoParaNativo(QStringLiteral("Valor não pode ser convertido em data: ") + ComoTexto()));
}

bool TValorCampo::ComoBooleano() const
{
    if (FValor.metaType().id() == QMetaType::Bool)
        return FValor.toBool();
    if (FValor.metaType().id() == QMetaType::QString) {
        const QString s = Trim(FValor.toString());
        // Text is matched after trimming and without regard to case; "1" and "0" then go through
        // ComoNumero, and "yes" raises.
        if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    double numero = 0;
    if (ComoNumero(numero))
        return numero != 0;
    throw EConvertError(TextoParaNativo(QStringLiteral("Valor não pode ser convertido em booleano: ") + ComoTexto()));
}

namespace {

// NumeroParaTextoComSeparador(valor, separadorDecimal, "0." + casas zeros), written
// straight for the common case: a finite value and regional separators that are neither
// digits nor the minus sign. The same steps: 15 significant digits, half away from zero at
// the last place, at least one integer digit, exactly casas decimals, a minus sign only
// for a value that does not round to zero. False when the case is not covered.
bool CasasFixas(double valor, int casas, QChar separadorDecimal, QString& out)
{
    const TFormatSettings& fs = FormatSettings();
    const auto reservado = [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; };
    // Outside these conditions the caller falls back to NumeroParaTextoComSeparador; casas of 20
    // at most keep the 40 digit buffer large enough.
    if (!std::isfinite(valor) || casas <= 0 || casas > 20 || fs.DecimalSeparator.isNull() ||
        reservado(fs.DecimalSeparator) || reservado(fs.ThousandSeparator))
        return false;

    char digitos[40];
    int nd = 0;
    int expoente = 0;
    const double absoluto = std::fabs(valor);
    if (absoluto != 0.0) {
        char buf[48];
        // Fourteen digits after the point give 15 significant digits: 1234.5 becomes
        // "1.23450000000000e+03".
        const auto r = std::to_chars(buf, buf + sizeof buf, absoluto, std::chars_format::scientific, 14);
        const char* p = buf;
        // Collects the digits before the exponent and skips the point.
        for (; p < r.ptr && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                digitos[nd++] = *p;
        int e = 0;
        if (p < r.ptr) {
            ++p;
            if (*p == '+')
                ++p;
            // from_chars does not take a leading "+", so it was skipped above.
            std::from_chars(p, r.ptr, e);
        }
        // expoente counts the integer digits: for 1234.5, e is 3 and expoente 4, so "1234" comes
        // before the separator.
        expoente = e + 1;
    }
    // Trailing zeros are dropped, so that nd counts significant digits only; with none left the
    // value is zero.
    const auto tirarZeros = [&] {
        while (nd > 0 && digitos[nd - 1] == '0')
            --nd;
        if (nd == 0)
            expoente = 0;
    };
    tirarZeros();
    // manter is how many digits survive rounding to casas places: for 0.125 with 2 places,
    // expoente 0 gives manter 2.
    const int manter = expoente + casas;
    if (manter < nd) {
        // Below half of the last place the value rounds to zero: 0.0004 with 2 places gives manter
        // -1.
        if (manter < 0) {
            nd = 0;
            expoente = 0;
        } else {
            // Half away from zero: for 0.125 the dropped '5' raises "12" to "13", which gives
            // "0.13".
            const bool sobe = digitos[manter] >= '5';
            nd = manter;
            if (sobe) {
                int i = manter - 1;
                while (i >= 0 && digitos[i] == '9')
                    digitos[i--] = '0';
                // A carry through every kept digit adds a new leading 1: 9.996 with 2 places
                // becomes "1000" with expoente 2, which gives "10.00". With manter 0, 0.005
                // becomes "1" with expoente -1, which gives "0.01".
                if (i < 0) {
                    std::memmove(digitos + 1, digitos, size_t(nd));
                    digitos[0] = '1';
                    ++nd;
                    ++expoente;
                } else {
                    ++digitos[i];
                }
            }
            tirarZeros();
        }
    }

    out.clear();
    out.reserve((expoente > 0 ? expoente : 1) + casas + 2);
    // The sign is written only when a digit survives, so -0.001 with 2 places gives "0.00".
    if (valor < 0 && nd > 0)
        out += u'-';
    if (expoente <= 0) {
        out += u'0';
    } else {
        // Integer places past the significant digits are zeros: 1200 is digits "12" with expoente
        // 4.
        for (int i = 0; i < expoente; ++i)
            out += QLatin1Char(i < nd ? digitos[i] : '0');
    }
    out += separadorDecimal;
    for (int i = 0; i < casas; ++i) {
        const int idx = expoente + i;
        // A negative idx is a leading zero of the fraction: 0.05 has expoente -1, which gives "0"
        // and then "05".
        out += QLatin1Char(idx >= 0 && idx < nd ? digitos[idx] : '0');
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TGerador

QString TGerador::Identacao() const
{
    // Three spaces per level by default: level 2 gives six, and a zero or negative level gives
    // none.
    const int n = Opcoes.TamanhoIdentacao * Opcoes.FNivelIdentacao;
    return n > 0 ? QString(n, u' ') : QString();
}

void TGerador::wAlerta(const QString& ID, const QString& TAG, const QString& Descricao, const QString& Alerta)
{
    // Every field passes here, most with no alert: the line is only made for one.
    if (Trim(Alerta).isEmpty())
        return;
    // Each placeholder of the format is replaced wherever it appears; %TAGNIVEL% takes the path of
    // the open groups.
    QString linha = Opcoes.FormatoAlerta;
    linha.replace(QStringLiteral("%TAGNIVEL%"), FTagNivel);
    linha.replace(QStringLiteral("%TAG%"), TAG);
    linha.replace(QStringLiteral("%ID%"), ID);
    linha.replace(QStringLiteral("%MSG%"), Alerta);
    linha.replace(QStringLiteral("%DESCRICAO%"), Trim(Descricao));
    ListaDeAlertas.append(linha);
}

void TGerador::wTexto(const QString& Texto)
{
    ArquivoFormatoXML += Texto;
}

void TGerador::wGrupo(const QString& TAG, const QString& ID, bool Identar)
{
    const bool fecha = TAG.startsWith(u'/');
    // For a closing tag the prefix goes after the slash: "/emit" with prefix "ns:" gives
    // "/ns:emit".
    const QString texto = Prefixo.isEmpty() ? TAG : fecha ? u'/' + Prefixo + TAG.mid(1) : Prefixo + TAG;

    // Called for every group, closing ones included, so each one sets the TXT level and copies
    // that level's templates.
    gtNivel(ID);

    // An attribute of the tag is a field of the TXT record too.
    if (ProximoCaractere(texto, u'=', 0) >= 0 &&
        (ProximoTexto(texto, u"=\"", 0) >= 0 || ProximoTexto(texto, u"= \"", 0) >= 0)) {
        // Only the first attribute is read: the name runs from the first blank to the first "=",
        // and the value between the first two quotes; 'det nItem="1"' fills nItem with 1. With no
        // closing quote, the value runs to the end of the tag text.
        const qsizetype branco = texto.indexOf(u' ');
        const qsizetype igual = texto.indexOf(u'=');
        const qsizetype aspas1 = texto.indexOf(u'"');
        const qsizetype aspas2 = texto.indexOf(u'"', aspas1 + 1);
        const QString nome = texto.mid(branco + 1, igual - branco - 1);
        const QString valor = aspas2 < 0 ? texto.mid(aspas1 + 1) : texto.mid(aspas1 + 1, aspas2 - aspas1 - 1);
        gtCampo(nome, valor);
    }

    if (!ComecaComItemDaLista(texto, FIgnorarTagNivel)) {
        if (!fecha) {
            // The opening is recorded with its attributes, which is why a closing tag cannot
            // always be matched by its plain name.
            FTagNivel += u'<';
            FTagNivel += texto;
            FTagNivel += u'>';
        } else {
            const QStringView nome = QStringView(texto).mid(1);
            if (nome.startsWith(u"det")) {
                // An item's opening tag carries its number attribute: cut rather than match.
                const qsizetype p = ProximoTexto(FTagNivel, u"<det", 0);
                // Everything from the first "<det" on is cut, so groups still listed inside it go
                // too.
                if (p >= 0)
                    FTagNivel.truncate(p);
            } else {
                // "<" + nome + ">", matched in place.
                qsizetype p = -1;
                // Looks for the first occurrence bracketed exactly by "<" and ">", so a longer
                // name that begins the same way is passed over; when none is found the path stays
                // as it is.
                for (qsizetype q = ProximoTexto(FTagNivel, nome, 0); q >= 0; q = ProximoTexto(FTagNivel, nome, q + 1))
                    if (q > 0 && FTagNivel.at(q - 1) == u'<' && q + nome.size() < FTagNivel.size() &&
                        FTagNivel.at(q + nome.size()) == u'>') {
                        p = q - 1;
                        break;
                    }
                if (p >= 0)
                    FTagNivel.remove(p, nome.size() + 2);
            }
        }
    }

    // The level drops before the tag is written, so that a closing tag lines up with its opening
    // one.
    if (Identar && fecha)
        --Opcoes.FNivelIdentacao;
    // A listed tag is written one level further out; when it also opens a group, the rise below
    // makes its children come out at its own level plus one.
    if (ComecaComItemDaLista(texto, FIgnorarTagIdentacao))
        --Opcoes.FNivelIdentacao;

    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += Identacao();
    ArquivoFormatoXML += u'<';
    ArquivoFormatoXML += texto;
    ArquivoFormatoXML += u'>';
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += kCRLF;

    // The level rises only after the tag is written, so only the children are indented further.
    if (Identar && !fecha)
        ++Opcoes.FNivelIdentacao;
}

void TGerador::wCampo(TtessalTipoCampo Tipo, const QString& ID_, const QString& TAG, int min, int max,
                      int ocorrencias, const TValorCampo& valor, const QString& Descricao,
                      bool ParseTextoXML, const QString& Atributo_)
{
    // A negative count skips the field completely: no alert, no TXT fill and no XML.
    if (ocorrencias < 0)
        return;

    const QString ID = Trim(ID_);
    const QString Atributo = Trim(Atributo_);
    const QString tag = Prefixo.isEmpty() ? Trim(TAG) : Prefixo + Trim(TAG);

    QString V;
    bool vazio = false;

    if (const int casas = CasasDecimais(Tipo); casas > 0) {
        if (!Opcoes.SuprimirDecimais) {
            // V will hold the separator, so both limits count one more character; with suppressed
            // decimals they stay as given.
            ++min;  // room for the separator
            ++max;
        }
        double numero = 0;
        if (valor.ComoNumero(numero)) {
            if (!CasasFixas(numero, casas, Opcoes.DecimalChar, V))
                V = NumeroParaTextoComSeparador(numero, Opcoes.DecimalChar,
                                                QStringLiteral("0.") + QString(casas, u'0'));
        } else {
            // A value that is not a number is taken as zero.
            numero = 0;
            V = QStringLiteral("0.00");
        }
        // Zero is empty only for a field with a count of 0; a required zero is still written.
        vazio = numero == 0 && ocorrencias == 0;

        const qsizetype p = V.indexOf(Opcoes.DecimalChar) + 1;
        qint64 excesso = 0;
        // V has exactly casas decimals, so text after them is normally absent, and LerInteiro then
        // gives false with no alert.
        if (LerInteiro(V.mid(p + casas, 10), excesso) && excesso > 0)
            wAlerta(ID, tag, Descricao,
                    QStringLiteral("Numero máximo de casas decimais permitidas ") + QString::number(casas));

        // Only whole values lose their decimals: 12.0 becomes "12", while 12.5 keeps its fixed
        // places.
        if (Opcoes.SuprimirDecimais && numero == std::trunc(numero))
            V = NumeroParaTextoComSeparador(numero, Opcoes.DecimalChar, QStringLiteral("0"));
        // The padding width is the widened min, which includes the separator.
        V = CompletarZeros(V, min);
    } else {
        switch (Tipo) {
        case tcStr:
            V = Trim(valor.ComoTexto());
            vazio = V.isEmpty();
            break;
        case tcStrOrig:
            V = valor.ComoTexto();
            vazio = V.isEmpty();
            break;
        case tcNumStr:
            V = Trim(valor.ComoTexto());
            vazio = V.isEmpty();
            // vazio is judged before padding, so an empty value stays empty even when padded to
            // min.
            V = CompletarZeros(V, min);
            break;
        case tcEsp: {
            const QString texto = valor.ComoTexto();
            V = Trim(texto);
            if (!EhNumerico(V))
                wAlerta(ID, tag, Descricao, kConteudoInvalido);
            // vazio looks at the untrimmed text, so a value made only of blanks is not empty
            // although V is.
            vazio = texto.isEmpty();
            break;
        }
        case tcInt: {
            qint64 n = 0;
            if (!valor.ComoInteiro(n))
                n = 0;
            // A value that is not an integer is written as 0; a zero is empty only for a field
            // with a count of 0.
            V = CompletarZeros(QString::number(n), min);
            vazio = n == 0 && ocorrencias == 0;
            break;
        }
        case tcDat:
        case tcDatCFe:
        case tcDatVcto:
        case tcDatHor:
        case tcHor:
        case tcHorCFe: {
            // EConvertError from a value that is not a date is not caught here, so it leaves
            // wCampo.
            const TDateTime dt = valor.ComoDataHora();
            int ano, mes, dia, hora, minuto, segundo, ms;
            DecodeDateTime(dt, ano, mes, dia, hora, minuto, segundo, ms);
            const QString data = Quatro(ano) + u'-' + Dois(mes) + u'-' + Dois(dia);
            const QString horario = Dois(hora) + u':' + Dois(minuto) + u':' + Dois(segundo);
            const bool dataZero = std::trunc(dt.Value) == 0;
            if (Tipo == tcDat)
                V = data;
            else if (Tipo == tcDatCFe)
                V = Quatro(ano) + Dois(mes) + Dois(dia);
            else if (Tipo == tcDatVcto)
                V = Dois(dia) + u'/' + Dois(mes) + u'/' + Quatro(ano);
            else if (Tipo == tcDatHor)
                V = data + u'T' + horario;
            else if (Tipo == tcHor)
                V = horario;
            else
                V = Dois(hora) + Dois(minuto) + Dois(segundo);
            // A time is empty at 00:00:00 whatever the date; a date or date-time is empty when its
            // day part is zero.
            vazio = (Tipo == tcHor || Tipo == tcHorCFe) ? (hora == 0 && minuto == 0 && segundo == 0) : dataZero;
            break;
        }
        case tcBoolStr:
            // vazio stays false, so a Boolean is always written; a value that cannot be read as
            // one raises.
            V = valor.ComoBooleano() ? QStringLiteral("true") : QStringLiteral("false");
            break;
        default:  // tcDatHorCFe
            break;
        }
    }

    // Sizes count characters of V before any escaping.
    QString alerta;
    // A required field without a value alerts only when min is above zero; the minimum is checked
    // only for a value that is there.
    if (ocorrencias == 1 && vazio && min > 0)
        alerta = kNenhumValor;
    else if (!V.isEmpty() && V.size() < min)
        alerta = QStringLiteral("Tamanho menor que o mínimo permitido");
    // The maximum is checked last and replaces any earlier alert: with max 14, a 15 character V
    // alerts as too long.
    if (V.size() > max)
        alerta = QStringLiteral("Tamanho maior que o máximo permitido");
    // The value as given is added in brackets, unless the field is empty.
    if (!alerta.isEmpty() && alerta != kNenhumValor && !vazio)
        alerta += QStringLiteral(" [") + valor.ComoTexto() + u']';
    // An empty alert is dropped inside wAlerta.
    wAlerta(ID, tag, Descricao, alerta);

    // Validation only: alerts are kept, and neither the TXT nor the XML gets the field.
    if (Opcoes.SomenteValidar)
        return;

    // The TXT form gets V without XML escaping, and nothing for an empty field.
    gtCampo(tag, vazio ? QString() : V);

    const QString atributo = Atributo.isEmpty() ? QString() : u' ' + Atributo;
    // An empty required field still produces an empty element; an empty optional one produces
    // nothing.
    if (ocorrencias == 1 && vazio) {
        if (!Opcoes.IdentarXML) {
            ArquivoFormatoXML += Opcoes.TagVaziaNoFormatoResumido
                                     ? u'<' + tag + atributo + QStringLiteral("/>")
                                     : u'<' + tag + atributo + QStringLiteral("></") + tag + u'>';
        } else {
            ArquivoFormatoXML += Identacao()
                                 + (Opcoes.TagVaziaNoFormatoResumido ? u'<' + tag + QStringLiteral("/>")
                                                                     : u'<' + tag + QStringLiteral("></") + tag + u'>')
                                 + kCRLF;
        }
    } else if (!vazio) {
        // Escaping applies only to the element text; the tag and the attribute are written as
        // given.
        const QString conteudo = ParseTextoXML ? TratarTextoParaXml(Opcoes.RetirarEspacos, V, Opcoes.RetirarAcentos,
                                                                     true, Opcoes.QuebraLinha)
                                               : V;
        // Appended piece by piece: no element text is built only to be copied.
        QString& xml = ArquivoFormatoXML;
        if (Opcoes.IdentarXML)
            xml += Identacao();
        xml += u'<';
        xml += tag;
        xml += atributo;
        xml += u'>';
        xml += conteudo;
        xml += u"</";
        xml += tag;
        xml += u'>';
        if (Opcoes.IdentarXML)
            xml += kCRLF;
    }
}

void TGerador::wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF, bool obrigatorio,
                             bool PreencheZeros)
{
    QString D = ApenasDigitos(Trim(CNPJCPF));
    qsizetype n = D.size();
    const int ocorrencias = obrigatorio ? 1 : 0;
    // One to eleven digits make a CPF; none or twelve and more make a CNPJ. "123.456.789-0" gives
    // 10 digits, which are padded to "01234567890".
    if (n >= 1 && n <= 11) {
        if (PreencheZeros && n != 11) {
            D = CompletarZeros(D, 11);
            n = 11;
        }
        wCampo(tcStr, ID2, QStringLiteral("CPF"), 0, 11, ocorrencias, D);
        if (!CPFEhValido(D))
            wAlerta(ID2, QStringLiteral("CPF"), QStringLiteral("CPF"), kConteudoInvalido);
    } else {
        // An empty optional CNPJ is not padded, so it stays empty and writes no tag; an empty
        // required one becomes fourteen zeros.
        if (PreencheZeros && n != 14 && (obrigatorio || n > 0)) {
            D = CompletarEsquerda(D, 14, u'0');  // a longer number keeps its first 14 digits
            n = 14;
        }
        wCampo(tcStr, ID1, QStringLiteral("CNPJ"), 0, 14, ocorrencias, D);
        if (n > 0 && !CNPJEhValido(D))
            wAlerta(ID1, QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), kConteudoInvalido);
    }
    // With padding, n is always 0, 11 or 14 by here, so this alert can come only when
    // PreencheZeros is false.
    if (n != 0 && n != 11 && n != 14)
        wAlerta(ID1 + u'-' + ID2, QStringLiteral("CNPJ-CPF"), QStringLiteral("CNPJ/CPF"), kConteudoInvalido);
}

void TGerador::wCampoDocumento(const QString& ID, const QString& TAG, const QString& Descricao,
                               const QString& Documento, int tamanho, int cPais, bool obrigatorio, bool cnpj)
{
    if (cPais != 1058) {
        // For any other cPais an empty required element is written; its min of 0 keeps it free of
        // alerts.
        wCampo(tcStr, ID, TAG, 0, 0, 1, QString());
        return;
    }
    const QString D = ApenasDigitos(Trim(Documento));
    // Equal min and max make any other digit count an alert, and tcEsp adds one for content that
    // is not numeric.
    wCampo(tcEsp, ID, TAG, tamanho, tamanho, obrigatorio ? 1 : 0, D, Descricao);
    if (!(cnpj ? CNPJEhValido(D) : CPFEhValido(D)))
        wAlerta(ID, TAG, Descricao, kConteudoInvalido);
}

void TGerador::wCampoCNPJ(const QString& ID, const QString& CNPJ, int cPais, bool obrigatorio)
{
    wCampoDocumento(ID, QStringLiteral("CNPJ"), QStringLiteral("CNPJ(MF)"), CNPJ, 14, cPais, obrigatorio, true);
}

void TGerador::wCampoCPF(const QString& ID, const QString& CPF, int cPais, bool obrigatorio)
{
    wCampoDocumento(ID, QStringLiteral("CPF"), QStringLiteral("CPF"), CPF, 11, cPais, obrigatorio, false);
}

bool TGerador::SalvarArquivo(const QString& CaminhoArquivo, TtessalFormatoGravacao FormatoGravacao)
{
    // As a string list saves it: every line, the last one included, ends in CR LF.
    const QString texto = JuntarLinhasCRLF(
        DividirEmLinhas(FormatoGravacao == fgXML ? ArquivoFormatoXML : ArquivoFormatoTXT));
    const QByteArray bytes = FormatoGravacao == fgXML ? texto.toUtf8() : Ansi::Encode(texto);

    // The one writer: whole or not at all.
    GravarArquivoInteiro(CaminhoArquivo, bytes);
    // Reaching this line means the write went through.
    return true;
}

// ---------------------------------------------------------------------------
// TXT form

void TGerador::gtNivel(const QString& ID)
{
    // The level is set even without templates or ID, and it is kept upper-cased for the matches in
    // gtCampo.
    IDNivel = ID.toUpper();
    if (LayoutArquivoTXT.isEmpty() || Trim(ID).isEmpty())
        return;
    // Templates are matched case-insensitively: ID "e01" picks every template that contains
    // "<E01>".
    const QString marca = u'<' + IDNivel + u'>';
    for (const QString& modelo : LayoutArquivoTXT)
        if (modelo.toUpper().contains(marca))
            ArquivoFormatoTXT += modelo + u'\r';
}

void TGerador::gtCampo(const QString& Tag, const QString& ConteudoProcessado)
{
    if (LayoutArquivoTXT.isEmpty())
        return;
    const QString nivel = u'<' + IDNivel + u'>';
    // The line test uses the tag as given; the replacement uses it trimmed, and it finds the
    // marker only where the line spells it in upper case.
    const QString busca = u'|' + Tag.toUpper() + kMarcaCampo;
    const QString campo = u'|' + Trim(Tag).toUpper() + kMarcaCampo;
    // The whole TXT is split and joined again on every call, so each call costs time in proportion
    // to the form built so far.
    QStringList linhas = DividirEmLinhas(ArquivoFormatoTXT);
    for (QString& linha : linhas) {
        if (!linha.contains(nivel) || !linha.toUpper().contains(busca))
            continue;
        const qsizetype p = linha.indexOf(campo);
        if (p >= 0)
            linha.replace(p, campo.size(), u'|' + ConteudoProcessado);
    }
    ArquivoFormatoTXT = JuntarLinhasCRLF(linhas);
}

void TGerador::gtAjustarRegistros(const QString& ID)
{
    if (LayoutArquivoTXT.isEmpty())
        return;
    QStringList linhas = DividirEmLinhas(ArquivoFormatoTXT);

    // Records of which no field was filled go.
    linhas.removeIf([this](const QString& linha) {
        // A line still equal to its template has had no field filled.
        return linha.contains(kMarcaCampo) && LayoutArquivoTXT.contains(linha);
    });

    for (QString& linha : linhas) {
        const qsizetype p = linha.indexOf(QStringLiteral("^ID^"));
        // The "^ID^" token is replaced once per line, and only when it does not open the line.
        if (p > 0)
            linha.replace(p, 4, ID);
    }

    // Every field marker of the templates, in template order.
    QStringList marcas;
    for (const QString& modelo : LayoutArquivoTXT) {
        qsizetype i = 0;
        while ((i = modelo.indexOf(u'|', i)) >= 0) {
            const qsizetype fim = modelo.indexOf(kMarcaCampo, i + 1);
            if (fim < 0)
                break;
            // The marker runs from the last "|" before each "¨", so text between a "|" and a later
            // "|" is not part of it.
            const qsizetype inicio = modelo.lastIndexOf(u'|', fim);
            marcas.append(modelo.mid(inicio, fim - inicio + 1));
            i = fim + 1;
        }
    }

    for (QString& linha : linhas) {
        for (const QString& marca : marcas) {
            const qsizetype p = linha.indexOf(marca);
            // Each marker still left is emptied to a bare "|", once per line.
            if (p >= 0)
                linha.replace(p, marca.size(), QStringLiteral("|"));
        }
        const qsizetype fimNivel = linha.indexOf(u'>');
        if (fimNivel < 0)
            continue;
        // The "<ID>" level prefix is dropped up to the first ">"; a line without one is kept as it
        // is.
        linha = Trim(linha.mid(fimNivel + 1));
        const qsizetype barra = linha.indexOf(u'|');
        const QString nome = barra >= 0 ? linha.left(barra) : linha;
        if (nome.size() > 2 && nome.toUpper() != QStringLiteral("NOTA FISCAL") && !EhDigito(nome.back())) {
            const qsizetype p = linha.indexOf(nome, 0, Qt::CaseInsensitive);
            // nome opens the line, so p is 0: the last letter of the record name is lower-cased,
            // and "DEST" becomes "DESt". Names of two characters or fewer, names ending in a digit
            // and "NOTA FISCAL" are left alone.
            linha.replace(p + nome.size() - 1, 1, nome.back().toLower());
        }
    }

    ArquivoFormatoTXT = JuntarLinhasCRLF(linhas);
}

}  // namespace tessalGerador
