#include "KerboValidador.h"

#include "Exception.h"
#include "NomeCaso.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Decodes a UTF-8 literal into QString, so accented expectations such as "inválido" compare by
// character rather than by raw bytes; the source file must therefore be saved as UTF-8.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Turns a QString back into UTF-8 std::string, so EXPECT_EQ can compare it with plain char
// literals and gtest prints the failing text readably instead of as a QString object.
std::string S(const QString& s)
{
    return s.toStdString();
}

// --- Check-digit calculator ---

TEST(KerboCalcDigitoTest, StartsWithTheDefaultRun)
{
    TKerboCalcDigito c;
    EXPECT_EQ(c.MultiplicadorInicial(), 2);
    EXPECT_EQ(c.MultiplicadorFinal(), 9);
    // 0 lies outside the 2..9 run, and the later cases show that a current weight outside the run
    // makes the sum start at MultiplicadorInicial.
    EXPECT_EQ(c.MultiplicadorAtual(), 0);
    EXPECT_EQ(c.FormulaDigito(), frModulo11);
    EXPECT_TRUE(c.Documento().isEmpty());
    EXPECT_EQ(c.DigitoFinal(), 0);
    EXPECT_EQ(c.SomaDigitos(), 0);
    EXPECT_EQ(c.ModuloFinal(), 0);
}

TEST(KerboCalcDigitoTest, WeighsFromTheRightAndWrapsTheRun)
{
    TKerboCalcDigito c;
    // Nine ones with weights 2..9 then 2 again: 44 + 2 = 46; 46 mod 11 = 2; digit 9.
    c.SetDocumento(QStringLiteral("111111111"));
    // Calcular reads the document and the weight settings and fills SomaDigitos, ModuloFinal and
    // DigitoFinal in one pass; the getters are only meaningful after it runs.
    c.Calcular();
    EXPECT_EQ(c.SomaDigitos(), 46);
    EXPECT_EQ(c.ModuloFinal(), 2);
    EXPECT_EQ(c.DigitoFinal(), 9);

    // A non-digit counts as 0 but still takes its weight.
    c.SetDocumento(QStringLiteral("1x1"));
    // The sum starts again at weight 2, so nothing from the previous Calcular carries over: 1x2 +
    // 0x3 + 1x4 = 6.
    c.Calcular();
    EXPECT_EQ(c.SomaDigitos(), 1 * 2 + 1 * 4);

    // Starting weight inside the run.
    c.SetMultiplicadorAtual(8);
    c.SetDocumento(QStringLiteral("111"));
    c.Calcular();
    EXPECT_EQ(c.SomaDigitos(), 8 + 9 + 2);

    // Descending run: starts at the first weight, wraps back to it below the last.
    c.SetMultiplicadorInicial(4);
    c.SetMultiplicadorFinal(2);
    c.SetMultiplicadorAtual(3);  // cannot lie between 4 and 2
    c.SetDocumento(QStringLiteral("1111"));
    c.Calcular();
    // The current weight 3 is not used; the weights go 4, 3, 2 and then back to 4 for the fourth
    // one, so the sum is 13.
    EXPECT_EQ(c.SomaDigitos(), 4 + 3 + 2 + 4);

    // CalculoPadrao restores the run and keeps the document.
    c.CalculoPadrao();
    EXPECT_EQ(c.MultiplicadorInicial(), 2);
    EXPECT_EQ(c.MultiplicadorFinal(), 9);
    EXPECT_EQ(c.MultiplicadorAtual(), 0);
    // Because the document is kept, a following Calcular without SetDocumento recomputes the same
    // text under the default run.
    EXPECT_EQ(c.Documento(), QStringLiteral("1111"));
}

TEST(KerboCalcDigitoTest, Formulas)
{
    TKerboCalcDigito c;
    c.SetMultiplicadorInicial(1);
    c.SetMultiplicadorFinal(2);
    // The weights alternate 1 and 2, and under frModulo10 a product of two digits is reduced to
    // the sum of its digits before it is added.
    c.SetFormulaDigito(frModulo10);
    // From the right: 9x1=9, 8x2=16 counts 7, 7x1=7: 23; 23 mod 10 = 3; digit 7.
    c.SetDocumento(QStringLiteral("789"));
    c.Calcular();
    EXPECT_EQ(c.SomaDigitos(), 23);
    EXPECT_EQ(c.ModuloFinal(), 3);
    // The digit is 10 minus the remainder: 10 - 3 = 7.
    EXPECT_EQ(c.DigitoFinal(), 7);

    // A remainder of 1 gives 0 with both modulo-11 formulas.
    c.CalculoPadrao();
    c.SetDocumento(QStringLiteral("5"));  // 10 mod 11 = 10 -> 1
    c.Calcular();
    EXPECT_EQ(c.DigitoFinal(), 1);
    c.SetDocumento(QStringLiteral("6"));  // 12 mod 11 = 1 -> 0
    c.Calcular();
    EXPECT_EQ(c.DigitoFinal(), 0);
    // frModulo10PIS keeps the previous document "6". Its remainder of 1 collapses to 0 just as
    // under frModulo11, which shows it reduces by 11.
    c.SetFormulaDigito(frModulo10PIS);
    c.Calcular();
    EXPECT_EQ(c.DigitoFinal(), 0);

    // Each formula is given an empty document. With nothing to sum, the remainder is 0, and every
    // formula must still report digit 0 and sum 0.
    for (TKerboCalcDigFormula f : {frModulo11, frModulo10PIS, frModulo10}) {
        c.SetFormulaDigito(f);
        c.SetDocumento(QString());
        c.Calcular();
        // Streaming int(f) labels a failing iteration with the formula's enumerator value.
        EXPECT_EQ(c.DigitoFinal(), 0) << int(f);
        EXPECT_EQ(c.SomaDigitos(), 0);
    }
}

// DigitoModulo11 takes the text and the first and last weights and returns the digit as a string;
// an empty text yields "0".
TEST(KerboValidadorTest, DigitoModulo11AndGTIN)
{
    EXPECT_EQ(DigitoModulo11(QString(), 2, 9), QStringLiteral("0"));
    // These are the first twelve digits of the CNPJ 12.345.678/0001-95 used further down, and that
    // CNPJ's first check digit is 9.
    EXPECT_EQ(DigitoModulo11(QStringLiteral("123456780001"), 2, 9), QStringLiteral("9"));
    // The run of weights matters: 1..18 differs from 2..9 here.
    EXPECT_EQ(DigitoModulo11(QStringLiteral("99"), 1, 18), QStringLiteral("6"));
    EXPECT_EQ(DigitoModulo11(QStringLiteral("99"), 2, 9), QStringLiteral("0"));

    // DigitoGTIN weighs digits 3 and 1 alternately from the right. For 789100031550 the sum is 73,
    // and 80 - 73 gives 7, which completes the GTIN-13 7891000315507 used below.
    EXPECT_EQ(DigitoGTIN(QStringLiteral("789100031550")), QStringLiteral("7"));
    // For seven digits the sum is 21+6+15+4+9+2+3 = 60, already a multiple of 10, so the digit is
    // 0; this completes the GTIN-8 12345670.
    EXPECT_EQ(DigitoGTIN(QStringLiteral("1234567")), QStringLiteral("0"));
    // A leading 1 lands on the thirteenth position from the right, which takes weight 3, so the
    // sum becomes 73 + 3 = 76 and the digit is 4.
    EXPECT_EQ(DigitoGTIN(QStringLiteral("1789100031550")), QStringLiteral("4"));
    EXPECT_EQ(DigitoGTIN(QString()), QStringLiteral("0"));
}

// --- Validation by kind, through the plain routine ---

struct CasoDocto {
    // The kind that selects the validation rule, indexed into kNomesTipos for printing and naming.
    TKerboValTipoDocto tipo;
    // The raw document text as a user might type it, separators included.
    const char* documento;
    // The second input, a state acronym for CEP and state registrations; it is empty otherwise.
    const char* complemento;
    // The exact message ValidarPorTipo must return, compared byte for byte after conversion to
    // std::string.
    const char* erro;  // "" when valid
};

// The kinds as the case names spell them, in the order of TKerboValTipoDocto.
const char* const kNomesTipos[] = {
    "CPF", "CNPJ", "UF", "IE", "Cheque", "PIS", "CEP", "Cartao",
    "Suframa", "GTIN", "Renavam", "Email", "CNH", "PrefixoGTIN", "CAEPF", "Placa",
};
// Ties the name table to the enumeration, so an enumerator added before docPlacaMercosul without a
// matching name stops the build instead of printing the wrong name.
static_assert(std::size(kNomesTipos) == docPlacaMercosul + 1);

// gtest calls this to print a parameter in failure output. It indexes kNomesTipos by c.tipo, so
// every row must use a kind inside the enumeration.
void PrintTo(const CasoDocto& c, std::ostream* os)
{
    *os << kNomesTipos[c.tipo] << " '" << c.documento << "'";
    // The complement is shown only when it is non-empty, which keeps the output short for the
    // kinds that do not use it.
    if (*c.complemento)
        *os << " com '" << c.complemento << "'";
}

class ValidarPorTipoTest : public testing::TestWithParam<CasoDocto> {};

TEST_P(ValidarPorTipoTest, GivesTheErrorText)
{
    const CasoDocto& c = GetParam();
    // An empty return means the document is valid, so rows with erro "" check acceptance and every
    // other row checks the precise rejection message.
    EXPECT_EQ(S(ValidarPorTipo(c.tipo, U(c.documento), U(c.complemento))), c.erro)
        << "kind " << int(c.tipo) << " document '" << c.documento << "'";
}

// Default filtering removes only '.', '/', '-' and surrounding blanks, so "123 456 789 09" fails
// on length while "./-" counts as empty. A CPF of repeated digits gets "inválido !", whereas a
// wrong check digit gets "inválido.". A CEP complement is trimmed but not upper-cased. The UF kind
// accepts lowercase "ex". In the CNH rows, a first digit of 10 becomes 0 and the second digit is
// lowered by 2. The final group shows how each kind words its own empty message.
const CasoDocto kCasos[] = {
    // CPF
    {docCPF, "123.456.789-09", "", ""},
    {docCPF, "529.982.247-25", "", ""},
    {docCPF, "123.456.789-08", "", "CPF inválido."},
    {docCPF, "111.111.111-11", "", "CPF inválido !"},
    {docCPF, "00000000000", "", "CPF inválido !"},
    {docCPF, "2345678909", "", "CPF deve ter 11 dígitos. (Apenas números)"},
    {docCPF, "123 456 789 09", "", "CPF deve ter 11 dígitos. (Apenas números)"},
    {docCPF, "", "", "CPF não pode ser vazio."},
    {docCPF, "  ", "", "CPF não pode ser vazio."},
    {docCPF, "./-", "", "CPF não pode ser vazio."},
    // CNPJ and CAEPF
    {docCNPJ, "12.345.678/0001-95", "", ""},
    {docCNPJ, "12.345.678/0001-96", "", "CNPJ inválido."},
    {docCNPJ, "00.000.000/0000-00", "", "CNPJ inválido."},
    {docCNPJ, "1234567800019", "", "CNPJ deve ter 14 dígitos. (Apenas números)"},
    {docCNPJ, "", "", "CNPJ não pode ser vazio."},
    {docCAEPF, "123.456.789/001-88", "", ""},
    {docCAEPF, "123.456.789/001-80", "", "CAEPF inválido."},
    {docCAEPF, "00000000000000", "", "CAEPF inválido."},
    {docCAEPF, "123", "", "CAEPF deve ter 14 dígitos. (Apenas números)"},
    // State acronym
    {docUF, "SP", "", ""},
    {docUF, "ex", "", ""},
    {docUF, "XX", "", "UF inválido: XX"},
    {docUF, "", "", "UF não pode ser vazio."},
    // Cheque
    {docNumCheque, "1234560", "", ""},
    {docNumCheque, "0", "", ""},
    {docNumCheque, "1234561", "", "Número de Cheque inválido."},
    {docNumCheque, "12A", "", "Digite apenas os números do Cheque"},
    // PIS
    {docPIS, "120.12345.67-2", "", ""},
    {docPIS, "12012345673", "", "PIS inválido."},
    {docPIS, "1201234567", "", "PIS deve ter 11 dígitos. (Apenas números)"},
    // CEP
    {docCEP, "01000-000", "", ""},
    {docCEP, "01000-000", "SP", ""},
    {docCEP, "01000-000", " SP ", ""},
    {docCEP, "01000-000", "RJ", "CEP inválido para RJ !"},
    {docCEP, "01000-000", "XX", "UF inválido: XX"},
    {docCEP, "01000-000", "sp", "UF inválido: sp"},
    {docCEP, "76850-000", "RO", ""},  // the RO row stands after MT in the table
    {docCEP, "69350-000", "RR", ""},
    {docCEP, "00100-000", "", "CEP inválido !"},
    {docCEP, "78900-000", "", "CEP inválido !"},  // the table leaves 789xx-xxx out
    {docCEP, "78900-000", "MT", "CEP inválido para MT !"},
    {docCEP, "1000-000", "", "CEP deve ter 8 dígitos. (Apenas números)"},
    // Card
    {docCartaoCredito, "4111 1111 1111 1111", "", "Cartão deve ter apenas Números"},
    {docCartaoCredito, "4111111111111111", "", ""},
    {docCartaoCredito, "4111111111111112", "", "Numero do Cartão Inválido."},
    {docCartaoCredito, "5", "", "Numero do Cartão Inválido."},
    // SUFRAMA
    {docSuframa, "100100104", "", ""},
    {docSuframa, "1001001049999", "", ""},
    {docSuframa, "100100105", "", "Número SUFRAMA inválido."},
    {docSuframa, "10010010", "", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
    // GTIN
    {docGTIN, "7891000315507", "", ""},
    {docGTIN, "12345670", "", ""},
    {docGTIN, "00012345678905", "", ""},
    {docGTIN, "97802013796", "", "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
    {docGTIN, "789100031550X", "", "Código GTIN inválido, o código GTIN deve conter somente números."},
    {docGTIN, "7891000315508", "", "Código GTIN inválido."},
    // RENAVAM
    {docRenavam, "00639876544", "", ""},
    {docRenavam, "12345678900", "", ""},
    {docRenavam, "00639876545", "", "RENAVAM inválido."},
    {docRenavam, "639876544", "", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
    // E-mail
    {docEmail, "fulano@empresa.com.br", "", ""},
    {docEmail, "Fulano.Silva@Empresa.COM", "", ""},
    {docEmail, "a@b.com", "", "e-mail não pode conter menos do que 8 caracteres!"},
    {docEmail, " fulano@empresa.com", "", "e-mail inválido!"},
    {docEmail, "   ", "", "E-Mail não pode ser vazio."},
    {docEmail, "fulano@@empresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano@empresa@x.com", "", "e-mail inválido!"},
    {docEmail, "fulanoempresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano@empresacom", "", "e-mail inválido!"},
    {docEmail, "fulano@empresa..com", "", "e-mail inválido!"},
    {docEmail, ".fulano@empresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano@empresa.com.", "", "e-mail inválido!"},
    {docEmail, "fulano@.empresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano.@empresa.com", "", "e-mail inválido!"},
    {docEmail, "fu.lano@empresacom", "", "e-mail inválido!"},
    {docEmail, "joão@empresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano\\x@empresa.com", "", "e-mail inválido!"},
    {docEmail, "fulano˜@empresa.com", "", "e-mail inválido!"},
    // CNH
    {docCNH, "12345678900", "", ""},
    {docCNH, "98765432109", "", ""},
    {docCNH, "10000000108", "", ""},  // first digit 10: becomes 0 and corrects the second by -2
    {docCNH, "10000000101", "", "C.N.H. Inválida !!"},
    {docCNH, "22222222222", "", "C.N.H. não deve conter números repetidos !"},
    {docCNH, "1234567890", "", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
    // GS1 prefix
    {docPrefixoGTIN, "7891000315507", "", ""},
    {docPrefixoGTIN, "03801239", "", ""},  // GTIN-8: prefix from characters 7-9 of the padded text
    {docPrefixoGTIN, "14000003", "", "Prefixo \"140\" do GTIN \"14000003\" informado inválido"},
    {docPrefixoGTIN, "1400000000007", "", "Prefixo \"140\" do GTIN \"1400000000007\" informado inválido"},
    {docPrefixoGTIN, "17891000315504", "", ""},  // GTIN-14: after the indicator digit
    {docPrefixoGTIN, "7891000315508", "", "Código GTIN inválido."},
    {docPrefixoGTIN, "", "", "Prefixo do Código GTIN não pode ser vazio."},
    // Plate
    {docPlacaMercosul, "ABC-1D23", "", ""},
    {docPlacaMercosul, "abc1234", "", ""},
    {docPlacaMercosul, "ABC1D2", "", "Placa deve ter 7 dígitos. (Somente letras e números)"},
    {docPlacaMercosul, "ABÇ1D23", "", "Placa deve ter 7 dígitos. (Somente letras e números)"},
    {docPlacaMercosul, "", "", "Placa não pode ser vazio."},
    // Empty documents name their kind
    {docInscEst, "", "SP", "Inscrição Estadual não pode ser vazio."},
    {docNumCheque, "", "", "Número de Cheque não pode ser vazio."},
    {docCartaoCredito, "", "", "Número de Cartão não pode ser vazio."},
    {docSuframa, "", "", "SUFRAMA não pode ser vazio."},
    {docGTIN, "", "", "GTIN não pode ser vazio."},
    {docRenavam, "", "", "Renavam não pode ser vazio."},
    {docCNH, "", "", "Carteira Nacional de Habilitação não pode ser vazio."},
    {docPIS, "", "", "PIS não pode ser vazio."},
    {docCEP, "", "", "CEP não pode ser vazio."},
};

// Each case is named from its kind's name, then the converted document, or "vazio" when that comes
// out empty, then the complement, so a failing row can be found from the test name alone.
INSTANTIATE_TEST_SUITE_P(Documentos, ValidarPorTipoTest, testing::ValuesIn(kCasos),
                         testsupport::NomesDosCasos(kCasos, [](const CasoDocto& c) {
                             const std::string documento = testsupport::NomeCaso(c.documento);
                             return testsupport::NomeCaso(kNomesTipos[c.tipo], documento.empty() ? "vazio" : documento,
                                                          c.complemento);
                         }));

TEST(KerboValidadorTest, Wrappers)
{
    EXPECT_TRUE(ErroDoCPF(QStringLiteral("123.456.789-09")).isEmpty());
    EXPECT_TRUE(ErroDoCNPJ(QStringLiteral("12.345.678/0001-95")).isEmpty());
    EXPECT_TRUE(ErroDoGTIN(QStringLiteral("7891000315507")).isEmpty());
    // A state registration needs the state acronym as its second argument; the same number is
    // valid only for the state whose rule it satisfies.
    EXPECT_TRUE(ErroDaIE(QStringLiteral("110.042.490.114"), QStringLiteral("SP")).isEmpty());
    EXPECT_TRUE(ErroDoPrefixoGTIN(QStringLiteral("7891000315507")).isEmpty());

    // More than 11 digits: a CNPJ, else a CPF, each given the text as it came.
    EXPECT_TRUE(ErroDoCNPJouCPF(QStringLiteral("12.345.678/0001-95")).isEmpty());
    EXPECT_TRUE(ErroDoCNPJouCPF(QStringLiteral("123.456.789-09")).isEmpty());
    // Twelve digits are more than eleven, so this goes to the CNPJ path and fails there on length
    // rather than being checked as a CPF.
    EXPECT_EQ(S(ErroDoCNPJouCPF(QStringLiteral("123456789012"))), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(S(ErroDoCNPJouCPF(QStringLiteral("1234567890"))), "CPF deve ter 11 dígitos. (Apenas números)");
    // An empty text has no digits, so it falls to the CPF path and gets the CPF's empty message.
    EXPECT_EQ(S(ErroDoCNPJouCPF(QString())), "CPF não pode ser vazio.");
}

// The GS1 prefix is read from the filtered text, so separators never make the check raise.
TEST(KerboValidadorTest, PrefixoGTINWithSeparatorsNeverRaises)
{
    // The prefix "140" is taken from the digits alone, yet the message quotes the document exactly
    // as given, separators included.
    EXPECT_NO_THROW({
        EXPECT_TRUE(ErroDoPrefixoGTIN(QStringLiteral("789.1000.31550-7")).isEmpty());
        EXPECT_TRUE(ErroDoPrefixoGTIN(QStringLiteral("0380-1239")).isEmpty());
        EXPECT_EQ(S(ErroDoPrefixoGTIN(QStringLiteral("140-0000000007"))),
                  "Prefixo \"140\" do GTIN \"140-0000000007\" informado inválido");
    });
}

TEST(KerboValidadorTest, PrefixTableBoundaries)
{
    // First digits of GTIN-13s: inside and just outside the ranges.
    struct {
        // Twelve leading digits of a GTIN-13 whose first three digits sit at or next to a range
        // boundary.
        const char* corpo;
        // Whether that prefix should be accepted.
        bool valido;
    } casos[] = {
        {"139000000000", true},  {"140000000000", false}, {"199000000000", false}, {"200000000000", true},
        {"380000000000", true},  {"381000000000", false}, {"789000000000", true},  {"790000000000", true},
        {"791000000000", false}, {"920000000000", false}, {"999000000000", true},  {"000100000000", true},
    };
    for (const auto& c : casos) {
        // The correct check digit is appended, so a rejection can only come from the prefix table
        // and never from a wrong digit.
        const QString gtin = U(c.corpo) + DigitoGTIN(U(c.corpo));
        EXPECT_EQ(ErroDoPrefixoGTIN(gtin).isEmpty(), c.valido) << c.corpo;
    }
}

// --- Validator object: options, state and failure reporting ---

TEST(KerboValidadorTest, DocumentChangeAndFilter)
{
    // Defaults: characters ".", "/" and "-" are filtered out, the kind is CPF, and no message has
    // been set yet.
    TKerboValidador v;
    EXPECT_EQ(v.IgnorarChar(), QStringLiteral("./-"));
    EXPECT_EQ(v.TipoDocto(), docCPF);
    EXPECT_TRUE(v.MsgErro().isEmpty());

    v.SetDocumento(QStringLiteral(" 123.456.789-09 "));
    // Setting a new text puts this placeholder message in place until Validar runs, so a stale
    // success is never reported for an unvalidated document.
    EXPECT_EQ(S(v.MsgErro()), "Função Validar não foi chamada");
    // DoctoValidado is filtered and trimmed as soon as the document is set, before any Validar.
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("12345678909"));
    EXPECT_TRUE(v.Validar());
    EXPECT_TRUE(v.MsgErro().isEmpty());
    // For a CPF, DigitoCalculado holds both check digits as two characters.
    EXPECT_EQ(v.DigitoCalculado(), QStringLiteral("09"));
    // The same text again changes nothing.
    v.SetDocumento(QStringLiteral(" 123.456.789-09 "));
    // Re-setting identical text leaves the last result in place; only an actual change brings the
    // placeholder message back.
    EXPECT_TRUE(v.MsgErro().isEmpty());

    // Letters a-z are upper-cased, blanks inside stay, other characters are kept.
    v.SetTipoDocto(docPlacaMercosul);
    v.SetDocumento(QStringLiteral("abc 1ç"));
    // Only the letters a to z are upper-cased, so "ç" is left unchanged; inner blanks survive
    // because IgnorarChar does not list a blank.
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("ABC 1ç"));

    // E-mail is only trimmed.
    v.SetTipoDocto(docEmail);
    v.SetDocumento(QStringLiteral("  a.b-c@x.com "));
    // Dots and dashes are part of an address, so e-mail skips the IgnorarChar filter and is only
    // trimmed.
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("a.b-c@x.com"));

    // A different IgnorarChar filters differently on the next validation.
    v.SetTipoDocto(docCPF);
    v.SetIgnorarChar(QStringLiteral(". -"));
    v.SetDocumento(QStringLiteral("123 456 789-09"));
    // Once a blank is in IgnorarChar, the inner blanks are dropped and eleven digits remain.
    EXPECT_TRUE(v.Validar());
}

TEST(KerboValidadorTest, PermiteVazioAndAjustarTamanho)
{
    TKerboValidador v;
    v.SetPermiteVazio(true);
    bool chamado = false;
    // The callback receives the message of each failed validation.
    v.SetOnMsgErro([&](const QString&) { chamado = true; });
    v.SetDocumento(QStringLiteral("   "));
    // With PermiteVazio set, a blank-only document passes without a message and without calling
    // the callback.
    EXPECT_TRUE(v.Validar());
    EXPECT_TRUE(v.MsgErro().isEmpty());
    EXPECT_FALSE(chamado);

    v.SetDocumento(QStringLiteral("2345678909"));
    // PermiteVazio relaxes only the empty case, so a ten-digit CPF still fails on length and
    // triggers the callback.
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(S(v.MsgErro()), "CPF deve ter 11 dígitos. (Apenas números)");
    EXPECT_TRUE(chamado);
    // The document is not set again; Validar re-filters the stored text, and this time it pads the
    // text with leading zeros to the kind's length.
    v.SetAjustarTamanho(true);
    // 02345678909 is not a valid CPF, but the length passes after padding.
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("02345678909"));
    // Padding only fixes the length, so the check digits are then computed over 0234567890 and do
    // not match 09.
    EXPECT_EQ(S(v.MsgErro()), "CPF inválido.");

    // Each entry lists a kind, a short input and its form after padding: CPF, PIS and RENAVAM
    // reach 11 digits, CNPJ and CAEPF reach 14, and CEP reaches 8 with its dash removed.
    struct {
        TKerboValTipoDocto tipo;
        const char* curto;
        const char* ajustado;
    } casos[] = {
        {docCPF, "52998224725", "52998224725"},
        {docCNPJ, "1234567800019", "01234567800019"},
        {docPIS, "1201234567", "01201234567"},
        {docRenavam, "639876544", "00639876544"},
        {docCEP, "1000-000", "01000000"},
        {docCAEPF, "1", "00000000000001"},
    };
    for (const auto& c : casos) {
        v.SetTipoDocto(c.tipo);
        v.SetDocumento(U(c.curto));
        // The result is ignored here, because only the padded text is under test.
        v.Validar();
        EXPECT_EQ(S(v.DoctoValidado()), c.ajustado) << int(c.tipo);
    }
    v.SetTipoDocto(docRenavam);
    v.SetDocumento(QStringLiteral("639876544"));
    // After padding, the RENAVAM becomes 00639876544 and the CEP becomes 01000000, both listed as
    // valid above, so padding alone turns these into passes.
    EXPECT_TRUE(v.Validar());
    v.SetTipoDocto(docCEP);
    v.SetDocumento(QStringLiteral("1000-000"));
    EXPECT_TRUE(v.Validar());
}

// ExibeDigitoCorreto appends the expected digit to the failure message. The wording differs by
// kind ("Dígito calculado", "Digito calculado", "Dígito correto"), and SUFRAMA and GTIN keep a
// single period. CNH adds nothing and leaves DigitoCalculado empty.
TEST(KerboValidadorTest, ExibeDigitoCorretoSuffixes)
{
    struct {
        TKerboValTipoDocto tipo;
        const char* documento;
        const char* erro;
        const char* digito;
    } casos[] = {
        {docCPF, "12345678908", "CPF inválido... Dígito calculado: 09", "09"},
        {docCNPJ, "12345678000196", "CNPJ inválido... Digito calculado: 95", "95"},
        {docCAEPF, "12345678900180", "CAEPF inválido... Digito calculado: 88", "88"},
        {docNumCheque, "1234561", "Número de Cheque inválido... Dígito correto: 0", "0"},
        {docPIS, "12012345673", "PIS inválido... Dígito calculado: 2", "2"},
        {docCartaoCredito, "4111111111111112", "Numero do Cartão Inválido... Dígito calculado: 1", "1"},
        {docSuframa, "100100105", "Número SUFRAMA inválido. Dígito calculado: 4", "4"},
        {docGTIN, "7891000315508", "Código GTIN inválido. Dígito calculado: 7", "7"},
        {docRenavam, "00639876545", "RENAVAM inválido... Dígito calculado: 4", "4"},
        {docCNH, "12345678901", "C.N.H. Inválida !!", ""},
    };
    for (const auto& c : casos) {
        // A fresh validator per case keeps one kind's settings and results from leaking into the
        // next.
        TKerboValidador v;
        v.SetExibeDigitoCorreto(true);
        v.SetTipoDocto(c.tipo);
        v.SetDocumento(U(c.documento));
        EXPECT_FALSE(v.Validar());
        EXPECT_EQ(S(v.MsgErro()), c.erro);
        // DigitoCalculado holds the digits the rule produced, two for CPF, CNPJ and CAEPF and one
        // for the other kinds.
        EXPECT_EQ(S(v.DigitoCalculado()), c.digito);
    }
}

TEST(KerboValidadorTest, RaisesAfterTheEvent)
{
    TKerboValidador v;
    QStringList eventos;
    // Each message passed to the callback is recorded, so the test can check both the order and
    // the count of events.
    v.SetOnMsgErro([&](const QString& m) { eventos << m; });
    v.SetRaiseExcept(true);
    v.SetDocumento(QStringLiteral("111.111.111-11"));
    try {
        v.Validar();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(S(e.Message()), "CPF inválido !");
        // The callback ran exactly once, with the same text, before the exception left Validar.
        EXPECT_EQ(eventos, QStringList{QStringLiteral("CPF inválido !")});
    }

    // A kind outside the enumeration raises before any event.
    eventos.clear();
    v.SetRaiseExcept(false);
    // A kind outside the enumeration raises even with RaiseExcept off, and it raises before the
    // callback is called.
    v.SetTipoDocto(static_cast<TKerboValTipoDocto>(99));
    try {
        v.Validar();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(S(e.Message()), "Tipo de documento informado inválido!");
    }
    EXPECT_TRUE(eventos.isEmpty());
    // ...but an empty document reports first, under the generic name.
    v.SetDocumento(QString());
    // The empty check comes before the kind is looked at, so this fails normally, without an
    // exception, and uses the generic word "Documento".
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(S(v.MsgErro()), "Documento não pode ser vazio.");
}

TEST(KerboValidadorTest, CEPStoresTheTrimmedComplement)
{
    TKerboValidador v;
    v.SetTipoDocto(docCEP);
    v.SetDocumento(QStringLiteral("20000-000"));
    v.SetComplemento(QStringLiteral(" RJ "));
    EXPECT_TRUE(v.Validar());
    // Validar stores the trimmed complement back, so Complemento no longer has its blanks.
    EXPECT_EQ(v.Complemento(), QStringLiteral("RJ"));
    // No range holds 789xx.
    for (const char* uf : {"", "SP", "MG", "PR", "GO", "MT"}) {
        v.SetDocumento(QStringLiteral("78950-000"));
        v.SetComplemento(U(uf));
        EXPECT_FALSE(v.Validar()) << uf;
    }
}

// Formatar applies the kind's mask to the filtered document without Validar being called. For IE
// the mask depends on the complement. SUFRAMA and GTIN come back only filtered or trimmed.
TEST(KerboValidadorTest, Formatar)
{
    struct {
        TKerboValTipoDocto tipo;
        const char* documento;
        const char* complemento;
        const char* formatado;
    } casos[] = {
        {docCPF, "12345678909", "", "123.456.789-09"},
        {docCNPJ, "12345678000195", "", "12.345.678/0001-95"},
        {docCAEPF, "12345678900188", "", "123.456.789/001-88"},
        {docInscEst, "110042490114", "SP", "110.042.490.114"},
        {docNumCheque, "1234560", "", "123456-0"},
        {docPIS, "12012345672", "", "12.01234.567.2"},
        {docCEP, "01000-000", "", "01000-000"},
        {docPlacaMercosul, "abc1d23", "", "ABC-1D23"},
        {docSuframa, "100.100.104", "", "100100104"},
        {docGTIN, " 7891000315507", "", "7891000315507"},
    };
    for (const auto& c : casos) {
        // A new validator per row, so the complement of the IE row cannot affect the others.
        TKerboValidador v;
        v.SetTipoDocto(c.tipo);
        v.SetDocumento(U(c.documento));
        v.SetComplemento(U(c.complemento));
        EXPECT_EQ(S(v.Formatar()), c.formatado);
    }
}

// --- Masks ---

TEST(KerboValidadorTest, AplicarMascara)
{
    // Each '*' is filled from the right end of the trimmed text, and literal characters are copied
    // as they are. A short text is padded with zeros ("123" becomes 0123), and a long one keeps
    // its rightmost digits ("12345" keeps 2345).
    EXPECT_EQ(AplicarMascara(QStringLiteral("123"), QStringLiteral("**-**")), QStringLiteral("01-23"));
    EXPECT_EQ(AplicarMascara(QStringLiteral("12345"), QStringLiteral("**-**")), QStringLiteral("23-45"));
    EXPECT_EQ(AplicarMascara(QStringLiteral(" 1234 "), QStringLiteral("**-**")), QStringLiteral("12-34"));
    EXPECT_EQ(AplicarMascara(QString(), QStringLiteral("(**)")), QStringLiteral("(00)"));
    // An empty mask yields an empty result, whatever the text.
    EXPECT_EQ(AplicarMascara(QStringLiteral("12"), QString()), QString());
}

TEST(KerboValidadorTest, MascararTelefone)
{
    struct {
        const char* fone;
        const char* ddd;
        const char* esperado;
    } casos[] = {
        {"(11) 98765-4321", "", "(11)98765-4321"},
        {"3333-4444", "11", "(11)3333-4444"},
        {"3333-4444", "", "3333-4444"},
        {"98765-4321", "", "98765-4321"},
        {"98765-4321", "21", "(21)98765-4321"},
        {"0800 123 4567", "", "0800-123-4567"},
        {"0800 123 4567", "11", "0800-123-4567"},
        {"1100123456", "", "(11)0012-3456"},  // no leading 0: not a 0800-style number
        {"011 3333-4444", "", "(11)3333-4444"},
        {"55 11 3333-4444", "", "+55(11)3333-4444"},
        {"55 11 98765-4321", "", "+55(11)98765-4321"},
        {"55 0011 98765-4321", "", "+55(11)98765-4321"},
        {"123", "", "0000-0123"},
        {"", "", ""},
        {"000", "11", ""},
        {"sem numero", "11", ""},
    };
    // Digits are extracted first. A leading 0 is dropped from the area code. Numbers of the "0800"
    // shape ignore the DDD and are grouped 4-3-4. Digits starting with 55 beyond local length get
    // "+55". The DDD argument is used only when the number has none of its own. Short numbers are
    // zero-padded to eight digits. An all-zero or digit-less input yields an empty string.
    for (const auto& c : casos)
        EXPECT_EQ(S(MascararTelefone(U(c.fone), U(c.ddd))), c.esperado) << c.fone << " / " << c.ddd;
}

TEST(KerboValidadorTest, DocumentMasks)
{
    // A short CPF is padded on the left with a zero to 11 digits.
    EXPECT_EQ(MascararCPF(QStringLiteral("2345678909")), QStringLiteral("023.456.789-09"));
    // Unlike AplicarMascara, an over-long CPF keeps its first eleven digits and drops the rest.
    EXPECT_EQ(MascararCPF(QStringLiteral("123456789091")), QStringLiteral("123.456.789-09"));
    EXPECT_EQ(MascararCNPJ(QStringLiteral("12.345.678/0001-95")), QStringLiteral("12.345.678/0001-95"));
    // Twelve digits are padded on the left with zeros to the CNPJ's 14 digits.
    EXPECT_EQ(MascararCNPJ(QStringLiteral("345678000195")), QStringLiteral("00.345.678/0001-95"));
    EXPECT_EQ(MascararCAEPF(QStringLiteral("12345678900188")), QStringLiteral("123.456.789/001-88"));
    EXPECT_EQ(MascararCNPJouCPF(QStringLiteral("12345678000195")), QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(MascararCNPJouCPF(QStringLiteral("12345678909")), QStringLiteral("123.456.789-09"));
    // Thirteen digits take the CPF mask here, cut to their first eleven, so only a full 14-digit
    // text is shown as a CNPJ.
    EXPECT_EQ(MascararCNPJouCPF(QStringLiteral("1234567800019")), QStringLiteral("123.456.780-00"));
    // A text without digits yields an empty string rather than a mask filled with zeros.
    EXPECT_EQ(MascararCNPJouCPF(QStringLiteral("sem")), QString());
    EXPECT_EQ(MascararPlaca(QStringLiteral(" abc1d23 ")), QStringLiteral("ABC-1D23"));
    // The plate is trimmed and upper-cased, and a short text is not padded; the mask stops where
    // the text ends.
    EXPECT_EQ(MascararPlaca(QStringLiteral("ab")), QStringLiteral("AB-"));
    // The cheque number is padded on the left to seven digits, and the last digit goes after the
    // dash.
    EXPECT_EQ(MascararNumeroCheque(QStringLiteral("12")), QStringLiteral("000001-2"));
    EXPECT_EQ(MascararPIS(QStringLiteral("12012345672")), QStringLiteral("12.01234.567.2"));
    EXPECT_EQ(MascararCEP(QStringLiteral("12345")), QStringLiteral("12345-000"));
    EXPECT_EQ(MascararCEP(QStringLiteral("123456")), QStringLiteral("00123-456"));
    EXPECT_EQ(MascararCEP(QStringLiteral("01000-000")), QStringLiteral("01000-000"));
    // Up to five digits are read as the leading part and padded left to five, then "000" is
    // appended. Six or more digits are padded left to eight.
    EXPECT_EQ(MascararCEP(QStringLiteral("123")), QStringLiteral("00123-000"));
    // The integer form is zero-padded to eight digits, so 1000000 becomes 01000000.
    EXPECT_EQ(MascararCEPInteiro(1000000), QStringLiteral("01000-000"));
    EXPECT_EQ(MascararCEPInteiro(90010150), QStringLiteral("90010-150"));
}

TEST(KerboValidadorTest, MascarasDaIE)
{
    struct {
        const char* ie;
        const char* uf;
        const char* mascara;
        const char* formatada;
    } casos[] = {
        {"0100482300112", "ac", "**.***.***/***-**", "01.004.823/001-12"},
        {"240000048", "AL", "*********", "240000048"},
        {"109876547", "GO", "**.***.***-*", "10.987.654-7"},
        {"100000306", "BA", "*******-**", "1000003-06"},
        {"060000015", "CE", "********-*", "06000001-5"},
        {"0730000100109", "DF", "***********-**", "07300001001-09"},
        {"00130000019", "MT", "**********-*", "0013000001-9"},
        {"0623079040081", "MG", "***.***.***/****", "062.307.904/0081"},
        {"159999995", "PA", "**-******-*", "15-999999-5"},
        {"1234567850", "PR", "***.*****-**", "123.45678-50"},
        {"032141840", "PE", "*******-**", "0321418-40"},
        {"18100100000049", "PE", "**.*.***.*******-*", "18.1.001.0000004-9"},
        {"99999993", "RJ", "**.***.**-*", "99.999.99-3"},
        {"200400401", "RN", "**.***.***-*", "20.040.040-1"},
        {"2000400400", "RN", "**.*.***.***-*", "20.0.040.040-0"},
        {"2243658792", "RS", "***/*******", "224/3658792"},
        {"101625213", "RO", "***.*****-*", "101.62521-3"},
        {"00000000625213", "RO", "*************-*", "0000000062521-3"},
        {"251040852", "SC", "***.***.***", "251.040.852"},
        {"110042490114", "SP", "***.***.***.***", "110.042.490.114"},
        {"P011004243002", "SP", "*-********.*/***", "P-01100424.3/002"},
        {"29010227836", "TO", "**.**.******-*", "29.01.022783-6"},
        {"290102278", "TO", "**.***.***-*", "29.010.227-8"},
        {"12345", "EX", "*****", "12345"},
        {"12345", "", "*****", "12345"},
    };
    // Checks both the mask chosen for each state and length and the text with that mask applied.
    // PE, RN, RO and TO each pick a different mask by length, SP's "P" form has its own mask, and
    // lowercase "ac" is accepted. An unknown or empty state gets one '*' per character.
    for (const auto& c : casos) {
        EXPECT_EQ(S(MascaraDaIE(U(c.ie), U(c.uf))), c.mascara) << c.ie << " " << c.uf;
        EXPECT_EQ(S(MascararIE(U(c.ie), U(c.uf))), c.formatada) << c.ie << " " << c.uf;
    }
    // The mask length counts the text as given; the value keeps only letters and digits.
    EXPECT_EQ(S(MascararIE(QStringLiteral("110.042.490.114"), QStringLiteral("SP"))), "110.042.490.114");
    // The mask is built from the raw length of three characters, dot included.
    EXPECT_EQ(S(MascaraDaIE(QStringLiteral("1.2"), QStringLiteral("XX"))), "***");
    // A text of letters that is not a registration comes back exactly as given, blanks included.
    EXPECT_EQ(S(MascararIE(QStringLiteral(" isento "), QStringLiteral("SP"))), " isento ");
}

// --- State registrations ---

struct CasoIE {
    // State acronym passed as the complement.
    const char* uf;
    // A registration that must pass, often given in its formatted shape to cover filtering as
    // well.
    const char* valida;
    // A registration one change away from the valid one that must fail.
    const char* invalida;
    const char* erro;  // after "Insc.Estadual inválida para <uf> "
};

void PrintTo(const CasoIE& c, std::ostream* os)
{
    *os << c.uf << " valida '" << c.valida << "' invalida '" << c.invalida << "'";
}

class InscricaoEstadualTest : public testing::TestWithParam<CasoIE> {};

TEST_P(InscricaoEstadualTest, OneValidOneInvalidPerVariant)
{
    const CasoIE& c = GetParam();
    // A valid registration returns an empty string.
    EXPECT_EQ(S(ErroDaIE(U(c.valida), U(c.uf))), "") << c.uf << " " << c.valida;
    // Every failure starts with the fixed prefix naming the state, followed by the rule-specific
    // text in erro.
    EXPECT_EQ(S(ErroDaIE(U(c.invalida), U(c.uf))),
              std::string("Insc.Estadual inválida para ") + c.uf + " " + c.erro)
        << c.uf << " " << c.invalida;
}

// Rows using kDV alter a check digit. The other rows alter a fixed leading digit and expect
// "Dígito n deveria ser" with the allowed values, including its trailing blank.
const char* const kDV = "Dígito verificador inválido.";

// Valid registrations computed from the rules; several are the states' published examples.
const CasoIE kCasosIE[] = {
    {"AC", "01.234.567-9", "012345678", kDV},
    {"AC", "01.004.823/001-12", "0100482300113", kDV},           // second digit
    {"AC", "01.004.823/001-12", "0200482300112", "Dígito 2 deveria ser 1 "},
    {"AL", "24000004-8", "240000049", kDV},
    {"AL", "24000004-8", "250000048", "Dígito 2 deveria ser 4 "},
    {"AP", "030123459", "030123458", kDV},                       // below 030170010: C adds 5
    {"AP", "030000020", "030000021", kDV},                       // ... and 11 becomes 0
    {"AP", "030170071", "030170070", kDV},                       // 030170010..030190229: 11 becomes 1
    {"AP", "030190304", "030190305", kDV},                       // from 030190230: plain E
    {"AP", "030123459", "040123459", "Dígito 2 deveria ser 3 "},
    {"AM", "999999990", "999999991", kDV},
    {"BA", "1000003-06", "100000307", kDV},                      // modulus 10, first digit (last)
    {"BA", "1000003-06", "100000316", kDV},                      // second digit (eighth)
    {"BA", "612345685", "612345675", kDV},                       // modulus 11
    {"BA", "061234557", "061234556", kDV},
    {"BA", "123456-63", "123456-64", kDV},                       // 8 characters: padded to 9
    {"CE", "06000001-5", "060000016", kDV},
    {"CE", "06000001-5", "160000015", "Dígito 1 deveria ser 0 "},
    {"DF", "07300001001-09", "0730000100108", kDV},
    {"DF", "07300001001-09", "0630000100109", "Dígito 2 deveria ser 7,8 "},
    {"ES", "999999990", "999999999", kDV},
    {"GO", "10.987.654-7", "109876548", kDV},
    {"GO", "101031051", "101031050", kDV},                       // in range: 10 becomes 1
    {"GO", "100000070", "100000071", kDV},                       // below: 10 becomes 0
    {"GO", "150000006", "120000006", "Dígito 2 deveria ser 0,1,5 "},
    {"MA", "120000385", "120000386", kDV},
    {"MT", "0013000001-9", "00130000018", kDV},
    {"MT", "130000019", "130000018", kDV},                       // 9 characters: padded to 11
    {"MS", "283115947", "283115948", kDV},
    {"MG", "062.307.904/0081", "0623079040082", kDV},
    {"MG", "062.307.904/0081", "0623079040071", kDV},
    {"PA", "15-999999-5", "159999996", kDV},
    {"PB", "160150302", "160150303", kDV},
    {"PB", "160150302", "060000015", "Dígito 1 deveria ser 1 "},
    {"PR", "123.45678-50", "1234567851", kDV},
    {"PR", "123.45678-50", "1234567840", kDV},
    {"PE", "18.1.001.0000004-9", "18100100000048", kDV},
    {"PE", "18100000000021", "18100000000020", kDV},             // 11 becomes 1
    {"PE", "18100100000049", "18000100000049", "Dígito 3 deveria ser 1-9 "},
    {"PE", "0321418-40", "032141841", kDV},
    {"PE", "0321418-40", "032141830", kDV},
    {"PI", "193016567", "193016568", kDV},
    {"RJ", "99.999.99-3", "99999994", kDV},
    {"RJ", "99.999.99-3", "29999993", "Dígito 1 deveria ser 1,7,8,9 "},
    {"RN", "20.040.040-1", "200400402", kDV},
    {"RN", "20.0.040.040-0", "2000400401", kDV},
    {"RN", "20.0.040.040-0", "2100400400", "Dígito 2 deveria ser 0 "},
    {"RS", "224/3658792", "2243658793", kDV},
    {"RO", "101.62521-3", "101625214", kDV},
    {"RO", "100000001", "100000000", kDV},                       // 11 becomes 1
    {"RO", "101625213", "001625213", "Dígito 1 deveria ser 1-9 "},
    {"RO", "0000000062521-3", "00000000625214", kDV},
    {"RO", "00000000000001", "00000000000000", kDV},             // 11 becomes 1
    {"RR", "24006628-1", "240066282", kDV},
    {"RR", "240000001", "240000002", kDV},
    {"SC", "251.040.852", "251040853", kDV},
    {"SE", "27123456-3", "271234564", kDV},
    {"SP", "110.042.490.114", "110042490115", kDV},
    {"SP", "110.042.490.114", "110042491114", kDV},
    {"SP", "P-01100424.3/002", "P011004244002", kDV},
    {"TO", "29.01.022783-6", "29010227837", kDV},
    {"TO", "29.01.022783-6", "29410227836", "Dígito 3 deveria ser 0,9 "},
    {"TO", "29.01.022783-6", "29040227836", "Dígito 4 deveria ser 1,2,3,9 "},
    {"TO", "29.010.227-8", "290102279", kDV},
};

// Cases are named from the state and the invalid text, so a failure points straight at the row.
INSTANTIATE_TEST_SUITE_P(Estados, InscricaoEstadualTest, testing::ValuesIn(kCasosIE),
                         testsupport::NomesDosCasos(kCasosIE, [](const CasoIE& c) {
                             return testsupport::NomeCaso(c.uf, c.invalida);
                         }));

TEST(InscricaoEstadualRegrasTest, EveryStateHasARule)
{
    // Any registration of a state with a rule expects a positive length; only EX keeps 0.
    const QStringList ufs = QStringLiteral("AC AL AP AM BA CE DF ES GO MA MT MS MG PA PB PR PE PI RJ RN RS RO RR SC "
                                           "SP SE TO")
                                .split(u' ');
    for (const QString& uf : ufs) {
        // A single character is reported as invalid characters, not as a wrong length, for every
        // state.
        const QString erro = ErroDaIE(QStringLiteral("1"), uf);
        EXPECT_EQ(S(erro), "Caracteres inválidos na Inscrição Estadual") << S(uf);
        const QString e2 = ErroDaIE(QStringLiteral("12"), uf);
        // BA pads "12" to nine characters and fails further on.
        EXPECT_TRUE(!e2.isEmpty() && !e2.contains(QStringLiteral("Esperado 0 "))) << S(uf) << " " << S(e2);
        if (uf != QStringLiteral("BA")) {
            // BA is excluded because it pads short input to nine characters and then fails on a
            // digit instead of on the length.
            EXPECT_TRUE(e2.contains(QStringLiteral("Tamanho inválido: Esperado "))) << S(uf) << " " << S(e2);
        }
    }
}

// Cases: "isento" in any case passes even without a state. A missing state asks for the
// complement. A lowercase state is rejected. EX expects length 0. AL's first digit must be 2, and
// a leading P is judged as that digit. SP allows a letter only as the leading "P" of its
// 13-character form. PE accepts 9 or 14 characters and reports 13 against 9.
TEST(InscricaoEstadualRegrasTest, Messages)
{
    struct {
        const char* ie;
        const char* uf;
        const char* erro;
    } casos[] = {
        {"isento", "", ""},
        {"ISENTO", "XX", ""},
        {"110042490114", "", "Informe a UF no campo Complemento"},
        {"110042490114", "sp", "UF inválido: sp"},
        {"110042490114", "XX", "UF inválido: XX"},
        {"123456789", "EX",
         "Insc.Estadual inválida para EX Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 9 "
         "caracteres."},
        {"340000048", "AL", "Insc.Estadual inválida para AL Dígito 1 deveria ser 2 "},
        {"P40000048", "AL", "Insc.Estadual inválida para AL Dígito 1 deveria ser 2 "},
        {"1100424901A4", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"X10042490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"110 042490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"P", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"11004249011", "SP",
         "Insc.Estadual inválida para SP Tamanho inválido: Esperado 12 caracteres, mas foram digitados somente 11 "
         "caracteres."},
        {"0321418400000", "PE",
         "Insc.Estadual inválida para PE Tamanho inválido: Esperado 9 caracteres, mas foram digitados somente 13 "
         "caracteres."},
        {"P01100424300", "SP",
         "Insc.Estadual inválida para SP Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 12 "
         "caracteres."},
        {"0100482300", "AC",
         "Insc.Estadual inválida para AC Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 10 "
         "caracteres."},
    };
    // Each registration and state pair is checked through ErroDaIE against its full expected
    // message.
    for (const auto& c : casos)
        EXPECT_EQ(S(ErroDaIE(U(c.ie), U(c.uf))), c.erro) << c.ie << " " << c.uf;
}

TEST(InscricaoEstadualRegrasTest, ValidatorOptions)
{
    TKerboValidador v;
    v.SetTipoDocto(docInscEst);
    v.SetComplemento(QStringLiteral("SP"));
    // With ExibeDigitoCorreto on, an IE failure ends in "... Calculado:" followed by the digit the
    // rule produced at the first place where the check failed.
    v.SetExibeDigitoCorreto(true);
    v.SetDocumento(QStringLiteral("110.042.490.115"));
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(S(v.MsgErro()), "Insc.Estadual inválida para SP Dígito verificador inválido... Calculado: 4");
    EXPECT_EQ(v.DigitoCalculado(), QStringLiteral("4"));
    v.SetDocumento(QStringLiteral("110.042.491.114"));
    EXPECT_FALSE(v.Validar());
    // A change in the body alters SP's first check digit, so the reported value is the recomputed
    // first digit, 0.
    EXPECT_EQ(S(v.MsgErro()), "Insc.Estadual inválida para SP Dígito verificador inválido... Calculado: 0");
    v.SetDocumento(QStringLiteral("110.042.490.114"));
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.DigitoCalculado(), QStringLiteral("4"));  // the second digit

    // BA and MT paddings show in DoctoValidado, whatever AjustarTamanho says.
    v.SetComplemento(QStringLiteral("BA"));
    v.SetDocumento(QStringLiteral("123456-63"));
    // BA pads eight characters to nine and MT pads nine to eleven as part of their rules, so
    // DoctoValidado shows the padded text while AjustarTamanho is still off.
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("012345663"));
    v.SetComplemento(QStringLiteral("MT"));
    v.SetDocumento(QStringLiteral("130000019"));
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("00130000019"));

    // AjustarTamanho pads to the rule's length before the length test.
    v.SetComplemento(QStringLiteral("SP"));
    v.SetDocumento(QStringLiteral("10042490114"));
    EXPECT_FALSE(v.Validar());
    // Without AjustarTamanho, eleven digits fail SP's length rule of twelve.
    EXPECT_TRUE(v.MsgErro().contains(QStringLiteral("Esperado 12 caracteres, mas foram digitados somente 11")));
    // From here on, short registrations are padded with leading zeros to the chosen rule's length
    // before the length check, and DoctoValidado keeps the padded text.
    v.SetAjustarTamanho(true);
    v.SetComplemento(QStringLiteral("RR"));
    v.SetDocumento(QStringLiteral("4006628-1"));  // AjustarTamanho does not invent the "2" of "24"
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("040066281"));
    EXPECT_EQ(S(v.MsgErro()), "Insc.Estadual inválida para RR Dígito 1 deveria ser 2 ");
    v.SetComplemento(QStringLiteral("AM"));
    v.SetDocumento(QStringLiteral("99999990"));
    EXPECT_FALSE(v.Validar());  // 099999990: another registration, whose digit is not 0
    v.SetComplemento(QStringLiteral("RS"));
    v.SetDocumento(QStringLiteral("24/3658792"));
    v.Validar();
    // RS is padded to ten characters: 0243658792.
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("0243658792"));
    v.SetComplemento(QStringLiteral("MG"));
    v.SetDocumento(QStringLiteral("62.307.904/0081"));
    EXPECT_TRUE(v.Validar());
    // Restoring the leading zero of the MG registration gives back the valid 0623079040081, so the
    // validation passes.
    EXPECT_EQ(v.DoctoValidado(), QStringLiteral("0623079040081"));
}

}  // namespace
