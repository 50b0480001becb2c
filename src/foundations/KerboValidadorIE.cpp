// State registrations (inscrição estadual): one table of rules, read by one check.

#include "KerboValidador.h"

#include "KerboUtilTexto.h"

#include <array>
#include <iterator>

namespace {

// Every registration is checked right-aligned in a field of this many characters, and the weight
// rows, the expanded patterns and the padded text all use 14 columns.
constexpr int kColunas = 14;

// Weight rows 1..14; column 1 weighs the last character, column 14 the fourteenth from the right.
// Weight 0 leaves a character out (the digit being computed always has weight 0).
constexpr int PesosIE[14][kColunas] = {
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5},
    {2, 0, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},
    {0, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 0, 0, 8, 9, 0, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5},
    {0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8},
    {0, 0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7},
    {0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 0},
    {0, 0, 0, 0, 10, 8, 7, 6, 5, 4, 3, 1, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 0, 0},
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7},
};

// Flags: "A" adds the tens of the products, "B" multiplies the sum by 10, "C" adds
// 5 + 4 x (digit for 11) (only the first of A, B, C applies); "E" takes modulus minus remainder.
struct TDigitoIE {
    // CalcularDigitoIE tests the letters one by one with contains(), so their order inside the
    // string does not matter.
    const char* Flags;
    // Divisor of the weighted sum. The remainder, or the modulus minus the remainder under E,
    // becomes the digit after the Troca10 and Troca11 replacements.
    int Modulo;
    // Index into PesosIE starting at 1. ValidarIE computes DVY only when its Linha is above 0.
    int Linha;  // 0: no such digit
};

// seSempre matches any registration, seTamanho only one whose length equals SeTamanho, and
// sePrimeiroP only one that starts with 'P'.
enum TSelecaoIE { seSempre, seTamanho, sePrimeiroP };

struct TRegraIE {
    const char16_t* UFs;  // acronyms separated by "|"
    TSelecaoIE Selecao;   // the first row of the state whose selection holds applies
    int SeTamanho;        // for seTamanho
    // The exact length the registration must have; ValidarIE rejects any other length.
    int Tamanho;
    // From the first character to the last; "n*x" stands for n elements "x".
    const char* Padrao;
    TDigitoIE DVX;
    TDigitoIE DVY;
    int Troca10;  // digit that replaces a result of 10
    int Troca11;  // digit that replaces a result of 11
};

// Linha 0 marks a rule that has only one check digit.
constexpr TDigitoIE kSemDVY = {"", 0, 0};

// EscolherRegra scans this table in order. Where a state has two rows, the conditional row comes
// first and the seSempre row takes the rest: a 9-character AC registration gets the first AC row,
// and any other length gets the second.
constexpr TRegraIE RegrasIE[] = {
    {u"AC", seTamanho, 9, 9, "0 1 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"AC", seSempre, 0, 13, "0 1 9*0-9 DVX DVY", {"E", 11, 2}, {"E", 11, 1}, 0, 0},
    {u"AL", seSempre, 0, 9, "2 4 6*0-9 DVX", {"BD", 11, 1}, kSemDVY, 0, 0},
    {u"AP", seSempre, 0, 9, "0 3 6*0-9 DVX", {"CE", 11, 1}, kSemDVY, 0, 0},
    {u"AM", seSempre, 0, 9, "8*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    // BA: the modulus of both digits depends on the second character (see AjustarRegra).
    {u"BA", seSempre, 0, 9, "7*0-9 DVY DVX", {"E", 11, 2}, {"E", 11, 3}, 0, 0},
    {u"CE", seSempre, 0, 9, "0 7*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"DF", seSempre, 0, 13, "0 7,8 9*0-9 DVX DVY", {"E", 11, 2}, {"E", 11, 1}, 0, 0},
    {u"ES", seSempre, 0, 9, "8*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"GO", seSempre, 0, 9, "1 0,1,5 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"MA", seSempre, 0, 9, "1 2 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"MT", seSempre, 0, 11, "10*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"MS", seSempre, 0, 9, "2 8 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"MG", seSempre, 0, 13, "11*0-9 DVX DVY", {"AE", 10, 10}, {"E", 11, 11}, 0, 0},
    {u"PA", seSempre, 0, 9, "1 5 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"PB", seSempre, 0, 9, "1 6 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"PR", seSempre, 0, 10, "8*0-9 DVX DVY", {"E", 11, 9}, {"E", 11, 8}, 0, 0},
    {u"PE", seTamanho, 14, 14, "1 8 1-9 10*0-9 DVX", {"E", 11, 7}, kSemDVY, 0, 1},
    {u"PE", seSempre, 0, 9, "7*0-9 DVX DVY", {"E", 11, 14}, {"E", 11, 7}, 0, 0},
    {u"PI", seSempre, 0, 9, "1 9 6*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"RJ", seSempre, 0, 8, "1,7,8,9 6*0-9 DVX", {"E", 11, 8}, kSemDVY, 0, 0},
    {u"RN", seTamanho, 9, 9, "2 0 6*0-9 DVX", {"BD", 11, 1}, kSemDVY, 0, 0},
    {u"RN", seSempre, 0, 10, "2 0 7*0-9 DVX", {"BD", 11, 11}, kSemDVY, 0, 0},
    {u"RS", seSempre, 0, 10, "9*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"RO", seTamanho, 9, 9, "1-9 7*0-9 DVX", {"E", 11, 4}, kSemDVY, 0, 1},
    {u"RO", seSempre, 0, 14, "13*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 1},
    {u"RR", seSempre, 0, 9, "2 4 6*0-9 DVX", {"D", 9, 5}, kSemDVY, 0, 0},
    {u"SC|SE", seSempre, 0, 9, "8*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
    {u"SP", sePrimeiroP, 0, 13, "P 8*0-9 DVX 3*0-9", {"D", 11, 12}, kSemDVY, 0, 0},
    {u"SP", seSempre, 0, 12, "8*0-9 DVX 2*0-9 DVY", {"D", 11, 12}, {"D", 11, 13}, 0, 0},
    {u"TO", seTamanho, 11, 11, "2 9 0,9 1,2,3,9 6*0-9 DVX", {"E", 11, 6}, kSemDVY, 0, 0},
    {u"TO", seSempre, 0, 9, "8*0-9 DVX", {"E", 11, 1}, kSemDVY, 0, 0},
};

// The rule in force for one registration, after the state's particulars.
struct TRegraAplicada {
    // Stays 0 when no RegrasIE row matches, so the length check in ValidarIE then always fails.
    int Tamanho = 0;
    // Slots beyond the pattern stay empty and match only the space padding.
    std::array<QString, kColunas> Padrao;  // [k] is matched against the (k+1)-th character from the right
    // These defaults stay in force when no row matches: flag E, modulus 11, row 1.
    QString FlagsX = QStringLiteral("E");
    int ModuloX = 11;
    int LinhaX = 1;
    QString FlagsY;
    int ModuloY = 0;
    // 0 means there is no second digit, and ValidarIE then skips it.
    int LinhaY = 0;
    int Troca10 = 0;
    int Troca11 = 0;
};

// "n*x" tokens expanded, laid from the right end.
void LerPadrao(const char* texto, TRegraAplicada& regra)
{
    // Example: "0 1 6*0-9 DVX" expands to 9 elements. Laid out reversed, Padrao[0] is "DVX", [1]
    // to [6] are "0-9", [7] is "1", [8] is "0", and [9] to [13] stay empty.
    QStringList elementos;
    for (const QString& token : QString::fromLatin1(texto).split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype estrela = token.indexOf(u'*');
        if (estrela < 0) {
            elementos.append(token);
            continue;
        }
        // A count that is not a number reads as 0 and adds no elements.
        const int vezes = token.left(estrela).toInt();
        for (int i = 0; i < vezes; ++i)
            elementos.append(token.mid(estrela + 1));
    }
    // Elements further left than the fourteenth from the right are dropped.
    for (qsizetype k = 0; k < elementos.size() && k < kColunas; ++k)
        regra.Padrao[size_t(k)] = elementos.at(elementos.size() - 1 - k);
}

// Matches whole acronyms of the list, so "SC|SE" serves both states.
bool UFNaLista(const char16_t* lista, const QString& uf)
{
    return QStringView(lista).split(u'|').contains(QStringView(uf));
}

// Chooses the state's rule; the BA and MT paddings change the registration text.
bool EscolherRegra(const QString& uf, QString& t, TRegraAplicada& regra)
{
    // t is the caller's registration by reference, so this padding stays in the registration even
    // when fsAjustarTamanho is off. A short BA entry therefore reaches the 9-character length
    // check.
    if (uf == QStringLiteral("BA") && t.size() < 9)
        t = CompletarEsquerda(t, 9, u'0');
    // A 9-character MT registration gets two leading zeros, making it 11 characters to match the
    // only MT row.
    if (uf == QStringLiteral("MT") && t.size() == 9)
        t = CompletarEsquerda(t, 11, u'0');

    for (const TRegraIE& r : RegrasIE) {
        if (!UFNaLista(r.UFs, uf))
            continue;
        if (r.Selecao == seTamanho && t.size() != r.SeTamanho)
            continue;
        if (r.Selecao == sePrimeiroP && !t.startsWith(u'P'))
            continue;
        // Copies the first row that matches and returns, so later rows of the same state are never
        // consulted.
        regra.Tamanho = r.Tamanho;
        LerPadrao(r.Padrao, regra);
        regra.FlagsX = QString::fromLatin1(r.DVX.Flags);
        regra.ModuloX = r.DVX.Modulo;
        regra.LinhaX = r.DVX.Linha;
        regra.FlagsY = QString::fromLatin1(r.DVY.Flags);
        regra.ModuloY = r.DVY.Modulo;
        regra.LinhaY = r.DVY.Linha;
        regra.Troca10 = r.Troca10;
        regra.Troca11 = r.Troca11;
        return true;
    }
    return false;
}

// Ranges and moduli that depend on the registration itself.
void AjustarRegra(const QString& uf, const QString& t, TRegraAplicada& regra)
{
    if (uf == QStringLiteral("BA")) {
        // The size guard is needed because mid(1, 1) of a one-character text is empty, and an
        // empty text is contained in any string. Example: a second character of '3' gives modulus
        // 10 for both digits, and '6' gives 11.
        const int m = QStringLiteral("0123458").contains(t.mid(1, 1)) && t.size() > 1 ? 10 : 11;
        regra.ModuloX = m;
        regra.ModuloY = m;
    } else if (uf == QStringLiteral("AP")) {
        // The comparison is done as text, so for nine-digit registrations it follows numeric
        // order. Inside the first range, C adds 9 instead of 5 and a result of 11 becomes 1. From
        // the upper value onward, C is dropped and only E remains.
        if (t >= QStringLiteral("030170010") && t <= QStringLiteral("030190229"))
            regra.Troca11 = 1;
        else if (t >= QStringLiteral("030190230"))
            regra.FlagsX = QStringLiteral("E");
    } else if (uf == QStringLiteral("GO")) {
        // Within this range a result of 10 becomes 1 instead of 0.
        if (t >= QStringLiteral("101031050") && t <= QStringLiteral("101199979"))
            regra.Troca10 = 1;
    }
}

bool ConfereElemento(const QString& elemento, QChar c)
{
    // An empty element belongs to a column left of the pattern, which must hold the space padding.
    if (elemento.isEmpty())
        return c == u' ';
    if (elemento == QStringLiteral("DVX") || elemento == QStringLiteral("DVY"))
        return EhDigito(c);
    // A list element: the character must be one of the listed characters.
    if (elemento.contains(u','))
        return elemento.contains(c);
    // A range element: compared by code unit and inclusive at both ends, so "1-9" rejects '0'.
    if (elemento.contains(u'-'))
        return elemento.size() >= 3 && c >= elemento.at(0) && c <= elemento.at(2);
    return elemento == QString(c);
}

int CalcularDigitoIE(const QString& t14, const QString& flags, int modulo, int linha, int troca10, int troca11)
{
    // linha counts from 1. Callers pass rows taken from RegrasIE or from the default of 1, and DVY
    // only when its row is above 0.
    const int* pesos = PesosIE[linha - 1];
    int soma = 0;
    int dezenas = 0;
    // j walks the padded text from left to right while the weight column runs from 14 down to 1,
    // and spaces or 'P' are skipped. Example with row 1 and "06000001" plus DVX: sum = 6×8 + 1×2 =
    // 50, 50 % 11 = 6, and E gives 11 − 6 = 5.
    for (int j = 0; j < kColunas; ++j) {
        const QChar c = t14.at(j);
        if (!EhDigito(c))
            continue;
        const int produto = (c.unicode() - u'0') * pesos[kColunas - 1 - j];
        soma += produto;
        // With A, the tens of each product are added as well; products 14 and 8 give a sum of 22
        // plus 1.
        if (flags.contains(u'A'))
            dezenas += produto / 10;
    }
    // C reads the troca11 passed in, so when AjustarRegra sets AP's Troca11 to 1 the addend
    // becomes 9 instead of 5.
    if (flags.contains(u'A'))
        soma += dezenas;
    else if (flags.contains(u'B'))
        soma *= 10;
    else if (flags.contains(u'C'))
        soma += 5 + 4 * troca11;

    // With E and modulus 11, a remainder of 0 gives 11 and a remainder of 1 gives 10, so both go
    // through the replacements below. Without E, a remainder of 10 takes troca10.
    const int resto = soma % modulo;
    int resultado = flags.contains(u'E') ? modulo - resto : resto;
    if (resultado == 10)
        resultado = troca10;
    else if (resultado == 11)
        resultado = troca11;
    return resultado;
}

}  // namespace

// fsMsgErro is set only on failure. Each input check returns at once, and the digit checks build
// one message that is prefixed with the state at the end.
void TKerboValidador::ValidarIE()
{
    if (Trim(fsDocto) == QStringLiteral("ISENTO"))  // the filter has upper-cased it
        return;
    const QString& uf = fsComplemento;
    if (uf.isEmpty()) {
        fsMsgErro = QStringLiteral("Informe a UF no campo Complemento");
        return;
    }
    if (!EhUF(uf)) {
        fsMsgErro = QStringLiteral("UF inválido: ") + uf;
        return;
    }
    // Guards at(0) when the registration is empty.
    const QChar primeiro = fsDocto.isEmpty() ? QChar() : fsDocto.at(0);
    // Only the first character may be 'P'; all the others must be numeric.
    if (!EhNumerico(fsDocto.mid(1)) || !(EhDigito(primeiro) || primeiro == u'P')) {
        fsMsgErro = QStringLiteral("Caracteres inválidos na Inscrição Estadual");
        return;
    }

    TRegraAplicada regra;
    EscolherRegra(uf, fsDocto, regra);  // a state without a rule ("EX") keeps the defaults
    // Runs after EscolherRegra so that it sees the BA/MT padded text and overrides the values
    // copied from the row.
    AjustarRegra(uf, fsDocto, regra);

    // Padding happens before the length check, so a short entry passes that check when
    // fsAjustarTamanho is set.
    if (fsAjustarTamanho)
        fsDocto = CompletarEsquerda(fsDocto, regra.Tamanho, u'0');

    QString msg;
    const qsizetype n = fsDocto.size();
    // A Tamanho of 0, which means no rule was found, always fails here.
    if (regra.Tamanho <= 0 || regra.Tamanho != n) {
        msg = QStringLiteral("Tamanho inválido: Esperado %1 caracteres, mas foram digitados somente %2 caracteres.")
                  .arg(regra.Tamanho)
                  .arg(n);
    } else {
        // Right-aligning in 14 columns lines column j up with Padrao[13 − j] and with weight
        // column 14 − j.
        const QString t14 = CompletarEsquerda(fsDocto, kColunas, u' ');
        QChar dvx;
        QChar dvy;
        // Example with n = 9: columns 0 to 4 hold padding, and a mismatch at j = 5 is reported as
        // digit 5 − 5 + 1 = 1.
        for (int j = 0; j < kColunas && msg.isEmpty(); ++j) {
            const QString& elemento = regra.Padrao[size_t(kColunas - 1 - j)];
            const QChar c = t14.at(j);
            if (!ConfereElemento(elemento, c)) {
                msg = QStringLiteral("Dígito %1 deveria ser %2 ").arg(QString::number(j - (kColunas - n) + 1), elemento);
                break;
            }
            // Keeps the digits as typed for the comparisons below.
            if (elemento == QStringLiteral("DVX"))
                dvx = c;
            else if (elemento == QStringLiteral("DVY"))
                dvy = c;
        }

        if (msg.isEmpty()) {
            // DVX is checked first because a DVY row may weight the DVX position. In BA, row 3
            // gives the last character (DVX) weight 2 while DVY sits second from the right.
            const int x = CalcularDigitoIE(t14, regra.FlagsX, regra.ModuloX, regra.LinhaX, regra.Troca10, regra.Troca11);
            // fsDigitoCalculado ends up holding the last digit computed: X when X fails, otherwise
            // Y when the rule has one.
            fsDigitoCalculado = QString::number(x);
            if (fsDigitoCalculado != QString(dvx)) {
                msg = QStringLiteral("Dígito verificador inválido.");
                if (fsExibeDigitoCorreto)
                    msg += QStringLiteral(".. Calculado: ") + fsDigitoCalculado;
            } else if (regra.LinhaY > 0) {
                const int y =
                    CalcularDigitoIE(t14, regra.FlagsY, regra.ModuloY, regra.LinhaY, regra.Troca10, regra.Troca11);
                fsDigitoCalculado = QString::number(y);
                if (fsDigitoCalculado != QString(dvy)) {
                    msg = QStringLiteral("Dígito verificador inválido.");
                    if (fsExibeDigitoCorreto)
                        msg += QStringLiteral(".. Calculado: ") + fsDigitoCalculado;
                }
            }
        }
    }

    // Every path past the input checks trims the registration, whether it is valid or not.
    fsDocto = Trim(fsDocto);
    if (!msg.isEmpty())
        fsMsgErro = QStringLiteral("Insc.Estadual inválida para ") + uf + u' ' + msg;
}
