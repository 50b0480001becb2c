/*
 * Validates Brazilian document numbers, codes, postal codes, e-mails and plates, and rebuilds
 * their display forms. A caller sets the kind, the document and the options on TKerboValidador,
 * then calls Validar. Validar filters the text into DoctoValidado, runs one check for that kind,
 * and leaves MsgErro empty on success. Check digits come from the owned TKerboCalcDigito, which
 * each check reconfigures before use, or from local weight loops and DigitoGTIN. The free routines
 * wrap a throwaway validator to return error texts, and the masking routines rebuild display
 * forms, some through AplicarMascara and the per-state IE mask table.
 */
#include "KerboValidador.h"

#include "Exception.h"
#include "KerboUtilTexto.h"

#include <iterator>

namespace {

// GS1 prefix ranges (first and last three-digit prefix), in the order of the GS1 list.
struct TFaixaGS1 {
    int Inicio;
    int Fim;
};

// ValidarPrefixoGTIN scans every row for one that holds the prefix, so row order does not change
// the outcome; a prefix matching no row is rejected.
constexpr TFaixaGS1 PrefixosGTIN[] = {
    {0, 19}, {20, 29}, {30, 39}, {40, 49}, {50, 59}, {60, 139}, {200, 299}, {300, 379},
    {380, 380}, {383, 383}, {385, 385}, {387, 387}, {389, 389}, {400, 440}, {450, 459}, {490, 499},
    {460, 469}, {470, 470}, {471, 471}, {474, 474}, {475, 475}, {476, 476}, {477, 477}, {478, 478},
    {479, 479}, {480, 480}, {481, 481}, {482, 482}, {483, 483}, {484, 484}, {485, 485}, {486, 486},
    {487, 487}, {488, 488}, {489, 489}, {500, 509}, {520, 521}, {528, 528}, {529, 529}, {530, 530},
    {531, 531}, {535, 535}, {539, 539}, {540, 549}, {560, 560}, {569, 569}, {570, 579}, {590, 590},
    {594, 594}, {599, 599}, {600, 601}, {603, 603}, {604, 604}, {608, 608}, {609, 609}, {611, 611},
    {613, 613}, {615, 615}, {616, 616}, {618, 618}, {619, 619}, {620, 620}, {621, 621}, {622, 622},
    {623, 623}, {624, 624}, {625, 625}, {626, 626}, {627, 627}, {628, 628}, {629, 629}, {640, 649},
    {690, 699}, {700, 709}, {729, 729}, {730, 739}, {740, 740}, {741, 741}, {742, 742}, {743, 743},
    {744, 744}, {745, 745}, {746, 746}, {750, 750}, {754, 755}, {759, 759}, {760, 769}, {770, 771},
    {773, 773}, {775, 775}, {777, 777}, {778, 779}, {780, 780}, {784, 784}, {786, 786}, {789, 790},
    {800, 839}, {840, 849}, {850, 850}, {858, 858}, {859, 859}, {860, 860}, {865, 865}, {867, 867},
    {868, 869}, {870, 879}, {880, 880}, {884, 884}, {885, 885}, {888, 888}, {890, 890}, {893, 893},
    {896, 896}, {899, 899}, {900, 919}, {930, 939}, {940, 949}, {950, 950}, {951, 951}, {955, 955},
    {958, 958}, {960, 969}, {977, 977}, {978, 979}, {980, 980}, {981, 984}, {990, 999},
};
// Pins the row count, so adding or removing a range must update this number too.
static_assert(std::size(PrefixosGTIN) == 127);

// Postal-code ranges; the first row that holds the CEP (for the state, when one is given) wins.
struct TFaixaCEP {
    int Inicio;
    int Fim;
    // Compared exactly against the trimmed Complemento, so a lower-case state never matches.
    const char16_t* UF;
};

// Several states own more than one range (AM, DF, GO); a CEP in no range, such as one below
// 1000000, is invalid.
constexpr TFaixaCEP FaixasCEP[] = {
    {1000000, 19999999, u"SP"},  {20000000, 28999999, u"RJ"}, {29000000, 29999999, u"ES"},
    {30000000, 39999999, u"MG"}, {40000000, 48999999, u"BA"}, {49000000, 49999999, u"SE"},
    {50000000, 56999999, u"PE"}, {57000000, 57999999, u"AL"}, {58000000, 58999999, u"PB"},
    {59000000, 59999999, u"RN"}, {60000000, 63999999, u"CE"}, {64000000, 64999999, u"PI"},
    {65000000, 65999999, u"MA"}, {66000000, 68899999, u"PA"}, {68900000, 68999999, u"AP"},
    {69000000, 69299999, u"AM"}, {69300000, 69399999, u"RR"}, {69400000, 69899999, u"AM"},
    {69900000, 69999999, u"AC"}, {70000000, 72799999, u"DF"}, {72800000, 72999999, u"GO"},
    {73000000, 73699999, u"DF"}, {73700000, 76799999, u"GO"}, {77000000, 77999999, u"TO"},
    {78000000, 78899999, u"MT"}, {76800000, 76999999, u"RO"}, {79000000, 79999999, u"MS"},
    {80000000, 87999999, u"PR"}, {88000000, 89999999, u"SC"}, {90000000, 99999999, u"RS"},
};
static_assert(std::size(FaixasCEP) == 30);

// Wrapped in commas so EhUF can search for ",XX,", which rejects single letters and empty text. EX
// is accepted as a UF but has no CEP range.
const QString kUFsValidas =
    QStringLiteral(",AC,AL,AP,AM,BA,CE,DF,ES,GO,MA,MT,MS,MG,PA,PB,PR,PE,PI,RJ,RN,RS,RO,RR,SC,SP,SE,TO,EX,");

// CPF and CNH test an 11-digit text against this with contains, so only one digit repeated eleven
// times matches; the dots keep a match from spanning two runs.
const QString kDigitosRepetidos = QStringLiteral(
    "11111111111.22222222222.33333333333.44444444444.55555555555.66666666666.77777777777.88888888888."
    "99999999999.00000000000");

// Label for the empty-document message; a value outside the enumeration falls through to
// "Documento".
QString NomeDoTipo(TKerboValTipoDocto tipo)
{
    switch (tipo) {
    case docCPF: return QStringLiteral("CPF");
    case docCNPJ: return QStringLiteral("CNPJ");
    case docUF: return QStringLiteral("UF");
    case docInscEst: return QStringLiteral("Inscrição Estadual");
    case docNumCheque: return QStringLiteral("Número de Cheque");
    case docPIS: return QStringLiteral("PIS");
    case docCEP: return QStringLiteral("CEP");
    case docCartaoCredito: return QStringLiteral("Número de Cartão");
    case docSuframa: return QStringLiteral("SUFRAMA");
    case docGTIN: return QStringLiteral("GTIN");
    case docRenavam: return QStringLiteral("Renavam");
    case docEmail: return QStringLiteral("E-Mail");
    case docCNH: return QStringLiteral("Carteira Nacional de Habilitação");
    case docPrefixoGTIN: return QStringLiteral("Prefixo do Código GTIN");
    case docCAEPF: return QStringLiteral("CAEPF");
    case docPlacaMercosul: return QStringLiteral("Placa");
    }
    return QStringLiteral("Documento");
}

// Non-digit characters count as 0 in the check-digit sums.
int ValorDigito(QChar c)
{
    return EhDigito(c) ? c.unicode() - u'0' : 0;
}

// Changes only a-z, leaving accented letters as they are.
QString MaiusculasAscii(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return r;
}

bool ApenasDigitosComTamanho(const QString& s, qsizetype tamanho)
{
    return s.size() == tamanho && EhNumerico(s);
}

}  // namespace

// --- TKerboCalcDigito ---

void TKerboCalcDigito::CalculoPadrao()
{
    fsMultIni = 2;
    fsMultFim = 9;
    // Zero lies outside the default run, so Calcular starts from fsMultIni.
    fsMultAtu = 0;
    fsFormulaDigito = frModulo11;
}

void TKerboCalcDigito::Calcular()
{
    // Results are reset on each call, so they reflect only the last document and settings.
    fsSomaDigitos = 0;
    fsDigitoFinal = 0;
    fsModuloFinal = 0;

    // fsMultAtu is used only if it lies inside the run; the test assumes an ascending run, so a
    // descending one always starts at fsMultIni.
    int peso = (fsMultIni <= fsMultAtu && fsMultAtu <= fsMultFim) ? fsMultAtu : fsMultIni;
    // An ascending run climbs and wraps to fsMultIni past fsMultFim; a descending run (fsMultIni
    // greater) falls and wraps to fsMultIni below fsMultFim.
    const bool subindo = fsMultFim >= fsMultIni;
    // Weighs from the rightmost character. Example with the defaults: "123" gives 3*2 + 2*3 + 1*4
    // = 16.
    for (qsizetype i = fsDocto.size() - 1; i >= 0; --i) {
        int produto = ValorDigito(fsDocto.at(i)) * peso;
        // For frModulo10 a two-digit product is replaced by the sum of its digits, e.g. 7*2 = 14
        // becomes 1+4 = 5.
        if (fsFormulaDigito == frModulo10 && produto > 9)
            produto = produto / 10 + produto % 10;
        fsSomaDigitos += produto;
        if (subindo) {
            if (++peso > fsMultFim)
                peso = fsMultIni;
        } else {
            if (--peso < fsMultFim)
                peso = fsMultIni;
        }
    }

    switch (fsFormulaDigito) {
    case frModulo11:
        // Continuing the example: 16 % 11 = 5, so the digit is 11 - 5 = 6; remainders 0 and 1 give
        // 0.
        fsModuloFinal = fsSomaDigitos % 11;
        fsDigitoFinal = fsModuloFinal < 2 ? 0 : 11 - fsModuloFinal;
        break;
    // Works on the sum modulo 11; remainders 1 and 0 give 10 and 11, both mapped to 0, so it gives
    // the same digit as frModulo11.
    case frModulo10PIS:
        fsModuloFinal = fsSomaDigitos % 11;
        fsDigitoFinal = 11 - fsModuloFinal;
        if (fsDigitoFinal >= 10)
            fsDigitoFinal = 0;
        break;
    case frModulo10:
        // E.g. a sum of 23 gives 10 - 3 = 7; a multiple of 10 gives 0.
        fsModuloFinal = fsSomaDigitos % 10;
        fsDigitoFinal = 10 - fsModuloFinal;
        if (fsDigitoFinal == 10)
            fsDigitoFinal = 0;
        break;
    }
}

// --- TKerboValidador ---

TKerboValidador::TKerboValidador()
    : fsIgnorarChar(QStringLiteral("./-")), fsModulo(std::make_unique<TKerboCalcDigito>())
{
}

TKerboValidador::~TKerboValidador() = default;

// E-mails are only trimmed, keeping case and separators. Other kinds lose every character in
// fsIgnorarChar, get a-z upper-cased, then are trimmed, so inner spaces stay and later fail the
// digit checks.
QString TKerboValidador::Filtrar(const QString& docto) const
{
    if (fsTipoDocto == docEmail)
        return Trim(docto);
    QString r;
    r.reserve(docto.size());
    for (QChar c : docto) {
        if (fsIgnorarChar.contains(c))
            continue;
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
        r.append(c);
    }
    return Trim(r);
}

void TKerboValidador::SetDocumento(const QString& v)
{
    // Setting the same text again returns early, leaving the previous MsgErro and DigitoCalculado
    // untouched.
    if (v == fsDocumento)
        return;
    fsDocumento = v;
    // Until Validar runs, MsgErro holds this notice rather than being empty.
    fsMsgErro = QStringLiteral("Função Validar não foi chamada");
    fsDigitoCalculado.clear();
    // Filtered with the current kind; Validar filters again, so changing TipoDocto or IgnorarChar
    // later still takes effect.
    fsDocto = Filtrar(fsDocumento);
}

void TKerboValidador::Completar(int largura)
{
    // Left-pads with zeros only when AjustarTamanho is set; otherwise a short number fails the
    // exact-length test that follows.
    if (fsAjustarTamanho)
        fsDocto = CompletarEsquerda(fsDocto, largura, u'0');
}

void TKerboValidador::Acrescentar(const QString& sufixo)
{
    // Adds the expected digits only when ExibeDigitoCorreto is set, so it must run after
    // fsDigitoCalculado is filled.
    if (fsExibeDigitoCorreto)
        fsMsgErro += sufixo + fsDigitoCalculado;
}

bool TKerboValidador::EhUF(const QString& uf) const
{
    // E.g. "SP" is found as ",SP,"; "S" and "" are not.
    return kUFsValidas.contains(u',' + uf + u',');
}

bool TKerboValidador::Validar()
{
    // Each call starts with an empty message; a per-kind check reports failure only by setting
    // fsMsgErro.
    fsMsgErro.clear();
    fsDocto = Filtrar(fsDocumento);
    fsDigitoCalculado.clear();

    // An empty filtered text succeeds at once with PermiteVazio, skipping the kind check;
    // otherwise the message set here makes the switch below be skipped.
    if (fsDocto.isEmpty()) {
        if (fsPermiteVazio)
            return true;
        fsMsgErro = NomeDoTipo(fsTipoDocto) + QStringLiteral(" não pode ser vazio.");
    }

    if (fsMsgErro.isEmpty()) {
        switch (fsTipoDocto) {
        case docCPF: ValidarCPF(); break;
        case docCNPJ: ValidarCNPJ(QStringLiteral("CNPJ")); break;
        case docCAEPF: ValidarCNPJ(QStringLiteral("CAEPF")); break;
        case docUF: ValidarUF(); break;
        case docInscEst: ValidarIE(); break;
        case docNumCheque: ValidarCheque(); break;
        case docPIS: ValidarPIS(); break;
        case docCEP: ValidarCEP(); break;
        case docCartaoCredito: ValidarCartao(); break;
        case docSuframa: ValidarSuframa(); break;
        case docGTIN: ValidarGTIN(); break;
        case docRenavam: ValidarRenavam(); break;
        case docEmail: ValidarEmail(); break;
        case docCNH: ValidarCNH(); break;
        case docPrefixoGTIN: ValidarPrefixoGTIN(); break;
        case docPlacaMercosul: ValidarPlaca(); break;
        // Raised directly, without the OnMsgErro callback and whatever RaiseExcept holds.
        default: throw Exception(TextoParaNativo(QStringLiteral("Tipo de documento informado inválido!")));
        }
    }

    if (fsMsgErro.isEmpty())
        return true;
    // Converted before the callback and the exception, so both see the same text as MsgErro.
    fsMsgErro = TextoParaNativo(fsMsgErro);
    if (fsOnMsgErro)
        fsOnMsgErro(fsMsgErro);
    // With RaiseExcept the failure surfaces as an exception after the callback; otherwise Validar
    // returns false.
    if (fsRaiseExcept)
        throw Exception(fsMsgErro);
    return false;
}

void TKerboValidador::ValidarCPF()
{
    // The padded text, if any, stays in DoctoValidado and is what Formatar later shows.
    Completar(11);
    if (!ApenasDigitosComTamanho(fsDocto, 11)) {
        fsMsgErro = QStringLiteral("CPF deve ter 11 dígitos. (Apenas números)");
        return;
    }
    if (kDigitosRepetidos.contains(fsDocto)) {
        fsMsgErro = QStringLiteral("CPF inválido !");
        return;
    }
    // Weights 2..11 from the right: the first pass uses 2..10 over nine digits, the second 2..11
    // over ten. fsMultAtu is not reset here.
    fsModulo->SetMultiplicadorInicial(2);
    fsModulo->SetMultiplicadorFinal(11);
    fsModulo->SetFormulaDigito(frModulo11);
    // Example: 111444777 sums to 162, and 162 % 11 = 8 gives first digit 3. 1114447773 sums to
    // 204, and 204 % 11 = 6 gives second digit 5, so the expected ending is 35.
    fsModulo->SetDocumento(fsDocto.left(9));
    fsModulo->Calcular();
    const QString d1 = QString::number(fsModulo->DigitoFinal());
    fsModulo->SetDocumento(fsDocto.left(9) + d1);
    fsModulo->Calcular();
    fsDigitoCalculado = d1 + QString::number(fsModulo->DigitoFinal());
    if (fsDocto.mid(9, 2) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("CPF inválido.");
        Acrescentar(QStringLiteral(".. Dígito calculado: "));
    }
}

// The CNPJ and the CAEPF share the 14-digit form and its two digits.
void TKerboValidador::ValidarCNPJ(const QString& nome)
{
    Completar(14);
    if (!ApenasDigitosComTamanho(fsDocto, 14)) {
        fsMsgErro = nome + QStringLiteral(" deve ter 14 dígitos. (Apenas números)");
        return;
    }
    // Only the all-zero number is rejected up front; other repeated-digit runs go on to the digit
    // check.
    if (fsDocto == QStringLiteral("00000000000000")) {
        fsMsgErro = nome + QStringLiteral(" inválido.");
        return;
    }
    // Default weights 2..9 wrap over the 12 and then 13 digits, so the 9th digit from the right
    // weighs 2 again.
    fsModulo->CalculoPadrao();
    fsModulo->SetDocumento(fsDocto.left(12));
    fsModulo->Calcular();
    const QString d1 = QString::number(fsModulo->DigitoFinal());
    fsModulo->SetDocumento(fsDocto.left(12) + d1);
    fsModulo->Calcular();
    fsDigitoCalculado = d1 + QString::number(fsModulo->DigitoFinal());
    if (fsDocto.mid(12, 2) != fsDigitoCalculado) {
        fsMsgErro = nome + QStringLiteral(" inválido.");
        Acrescentar(QStringLiteral(".. Digito calculado: "));
    }
}

void TKerboValidador::ValidarUF()
{
    if (!EhUF(fsDocto))
        fsMsgErro = QStringLiteral("UF inválido: ") + fsDocto;
}

void TKerboValidador::ValidarCheque()
{
    // A one-digit number is checked against an empty prefix, whose sum is 0 and digit 0, so only
    // "0" passes.
    if (!EhNumerico(fsDocto)) {
        fsMsgErro = QStringLiteral("Digite apenas os números do Cheque");
        return;
    }
    fsModulo->CalculoPadrao();
    // All but the last character feed the default modulo-11 calculation; the last is the check
    // digit.
    fsModulo->SetDocumento(fsDocto.left(fsDocto.size() - 1));
    fsModulo->Calcular();
    fsDigitoCalculado = QString::number(fsModulo->DigitoFinal());
    if (fsDocto.right(1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("Número de Cheque inválido.");
        Acrescentar(QStringLiteral(".. Dígito correto: "));
    }
}

void TKerboValidador::ValidarPIS()
{
    Completar(11);
    if (!ApenasDigitosComTamanho(fsDocto, 11)) {
        fsMsgErro = QStringLiteral("PIS deve ter 11 dígitos. (Apenas números)");
        return;
    }
    // Default weights 2..9 over the first ten digits; frModulo10PIS then maps remainders 0 and 1
    // to 0.
    fsModulo->CalculoPadrao();
    fsModulo->SetFormulaDigito(frModulo10PIS);
    fsModulo->SetDocumento(fsDocto.left(10));
    fsModulo->Calcular();
    fsDigitoCalculado = QString::number(fsModulo->DigitoFinal());
    if (fsDocto.mid(10, 1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("PIS inválido.");
        Acrescentar(QStringLiteral(".. Dígito calculado: "));
    }
}

void TKerboValidador::ValidarCEP()
{
    // Pads with CompletarZerosEsquerda rather than Completar, but under the same AjustarTamanho
    // switch.
    if (fsAjustarTamanho)
        fsDocto = CompletarZerosEsquerda(fsDocto, 8);
    if (!ApenasDigitosComTamanho(fsDocto, 8)) {
        fsMsgErro = QStringLiteral("CEP deve ter 8 dígitos. (Apenas números)");
        return;
    }
    // The trimmed complement is written back, so Complemento reads trimmed after validation.
    fsComplemento = Trim(fsComplemento);
    if (!fsComplemento.isEmpty() && !EhUF(fsComplemento)) {
        fsMsgErro = QStringLiteral("UF inválido: ") + fsComplemento;
        return;
    }
    // A leading zero drops out, e.g. "01310100" becomes 1310100, inside the SP range.
    const int cep = fsDocto.toInt();
    // Passes on the first range that holds the CEP and belongs to the given state, or on any
    // holding range when no state is given. Example: 69350000 with "AM" lies only in the RR range,
    // so it fails.
    for (const TFaixaCEP& f : FaixasCEP) {
        if (cep < f.Inicio || cep > f.Fim)
            continue;
        if (fsComplemento.isEmpty() || fsComplemento == QStringView(f.UF))
            return;
    }
    // Reached when no range held the CEP, or only ranges of other states did.
    if (fsComplemento.isEmpty())
        fsMsgErro = QStringLiteral("CEP inválido !");
    else
        fsMsgErro = QStringLiteral("CEP inválido para ") + fsComplemento + QStringLiteral(" !");
}

void TKerboValidador::ValidarCartao()
{
    if (!EhNumerico(fsDocto)) {
        fsMsgErro = QStringLiteral("Cartão deve ter apenas Números");
        return;
    }
    // Sums all but the last digit, doubling positions 0, 2, 4... counted from the left and adding
    // the digits of each product. Example: "75" turns 7*2 = 14 into 1+4 = 5, giving (10 - 5) % 10
    // = 5, which matches.
    int soma = 0;
    for (qsizetype i = 0; i < fsDocto.size() - 1; ++i) {
        const int produto = ValorDigito(fsDocto.at(i)) * (i % 2 == 0 ? 2 : 1);
        soma += produto / 10 + produto % 10;
    }
    // The outer % 10 turns a sum that is already a multiple of 10 into digit 0.
    fsDigitoCalculado = QString::number((10 - soma % 10) % 10);
    if (fsDocto.right(1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("Numero do Cartão Inválido.");
        Acrescentar(QStringLiteral(".. Dígito calculado: "));
    }
}

void TKerboValidador::ValidarSuframa()
{
    // Needs at least nine digits; only the first nine are checked and any longer tail is ignored.
    if (fsDocto.size() < 9 || !EhNumerico(fsDocto)) {
        fsMsgErro = QStringLiteral("Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)");
        return;
    }
    fsModulo->CalculoPadrao();
    // Default modulo 11 over the first eight digits, compared with the ninth.
    fsModulo->SetDocumento(fsDocto.left(8));
    fsModulo->Calcular();
    fsDigitoCalculado = QString::number(fsModulo->DigitoFinal());
    if (fsDocto.mid(8, 1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("Número SUFRAMA inválido.");
        Acrescentar(QStringLiteral(" Dígito calculado: "));
    }
}

void TKerboValidador::ValidarGTIN()
{
    if (!EhNumerico(fsDocto)) {
        fsMsgErro = QStringLiteral("Código GTIN inválido, o código GTIN deve conter somente números.");
        return;
    }
    const qsizetype n = fsDocto.size();
    if (n != 8 && n != 12 && n != 13 && n != 14) {
        fsMsgErro = QStringLiteral("Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.");
        return;
    }
    fsDigitoCalculado = DigitoGTIN(fsDocto.left(n - 1));
    if (fsDocto.right(1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("Código GTIN inválido.");
        Acrescentar(QStringLiteral(" Dígito calculado: "));
    }
}

void TKerboValidador::ValidarRenavam()
{
    Completar(11);
    if (!ApenasDigitosComTamanho(fsDocto, 11)) {
        fsMsgErro = QStringLiteral("RENAVAM deve ter 11 dígitos. (Apenas números)");
        return;
    }
    // Weights for the ten leading digits, from the left.
    static constexpr int kPesos[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int soma = 0;
    for (int i = 0; i < 10; ++i)
        soma += ValorDigito(fsDocto.at(i)) * kPesos[i];
    // The sum is multiplied by 10 before the remainder. E.g. "0000000001" sums to 2 and 20 % 11 =
    // 9, so the eleventh digit must be 9; a result of 10 becomes 0.
    int digito = (soma * 10) % 11;
    if (digito == 10)
        digito = 0;
    fsDigitoCalculado = QString::number(digito);
    if (fsDocto.mid(10, 1) != fsDigitoCalculado) {
        fsMsgErro = QStringLiteral("RENAVAM inválido.");
        Acrescentar(QStringLiteral(".. Dígito calculado: "));
    }
}

// Read on the document as typed, not on the trimmed text.
void TKerboValidador::ValidarEmail()
{
    // Any of these characters anywhere rejects the address; since the raw text is read, a leading
    // or trailing space fails too.
    static const QString kProibidos =
        QStringLiteral(" àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*;:\\|#$%&*§!()][{}<>˜ˆ´ªº+¹²³");
    const QString& e = fsDocumento;
    if (e.isEmpty()) {
        fsMsgErro = QStringLiteral("e-mail não pode ser vazio!");
        return;
    }
    if (e.size() < 8) {
        fsMsgErro = QStringLiteral("e-mail não pode conter menos do que 8 caracteres!");
        return;
    }
    const qsizetype arroba = e.indexOf(u'@');
    // Requires exactly one @, at least one dot, no "..", and neither @ nor dot at either end.
    bool ok = arroba >= 0 && e.indexOf(u'@', arroba + 1) < 0 && e.contains(u'.') &&
              !e.contains(QStringLiteral("..")) && e.front() != u'.' && e.front() != u'@' &&
              e.back() != u'.' && e.back() != u'@';
    if (ok)
        ok = e.mid(arroba + 1, 1) != QStringLiteral(".") && (arroba == 0 || e.at(arroba - 1) != u'.') &&
             e.indexOf(u'.', arroba + 1) >= 0;
    for (qsizetype i = 0; ok && i < e.size(); ++i)
        if (kProibidos.contains(e.at(i)))
            ok = false;
    if (!ok)
        fsMsgErro = QStringLiteral("e-mail inválido!");
}

void TKerboValidador::ValidarCNH()
{
    // No padding here: a short CNH fails even with AjustarTamanho set.
    if (!ApenasDigitosComTamanho(fsDocto, 11)) {
        fsMsgErro = QStringLiteral("C.N.H. deve ter 11 dígitos. (Apenas números)");
        return;
    }
    if (kDigitosRepetidos.contains(fsDocto)) {
        fsMsgErro = QStringLiteral("C.N.H. não deve conter números repetidos !");
        return;
    }
    // soma1 weighs the nine leading digits 9 down to 1; soma2 weighs them 1 up to 9.
    int soma1 = 0;
    int soma2 = 0;
    for (int i = 0; i < 9; ++i) {
        const int v = ValorDigito(fsDocto.at(i));
        soma1 += v * (9 - i);
        soma2 += v * (i + 1);
    }
    int d1 = soma1 % 11;
    // A first remainder of 10 gives digit 0 and takes 2 off the second remainder, which wraps
    // below zero by adding 11.
    const int correcao = d1 == 10 ? -2 : 0;
    if (d1 > 9)
        d1 = 0;
    int d2 = soma2 % 11 + correcao;
    if (d2 < 0)
        d2 += 11;
    if (d2 > 9)
        d2 = 0;
    // Example: "000000001" gives soma1 1 and soma2 9, so the ending must be "19".
    // fsDigitoCalculado is not filled here, so no digit is ever appended.
    if (fsDocto.mid(9, 2) != QString::number(d1) + QString::number(d2))
        fsMsgErro = QStringLiteral("C.N.H. Inválida !!");
}

void TKerboValidador::ValidarPrefixoGTIN()
{
    // Runs the full GTIN check first; the prefix is looked up only for a well-formed code with a
    // correct digit.
    ValidarGTIN();
    if (!fsMsgErro.isEmpty())
        return;
    // Read from the filtered text: a GTIN typed with separators must not break the conversion.
    const QString gtin = CompletarEsquerda(Trim(fsDocto), 14, u'0');
    bool lido = false;
    // For a GTIN-8 the first six padded digits are zero and the prefix sits at positions 6 to 8;
    // otherwise it is positions 1 to 3, after the indicator digit. Example: "96385074" pads to
    // "00000096385074", prefix 963.
    const int zeros = gtin.left(6).toInt(&lido);
    const QString texto = (lido && zeros == 0) ? gtin.mid(6, 3) : gtin.mid(1, 3);
    // A failed conversion falls back to prefix 0, which the first GS1 range accepts.
    int prefixo = texto.toInt(&lido);
    if (!lido)
        prefixo = 0;
    for (const TFaixaGS1& f : PrefixosGTIN)
        if (f.Inicio <= prefixo && prefixo <= f.Fim) {
            fsMsgErro.clear();
            return;
        }
    // The message quotes the document as typed, not the filtered text.
    fsMsgErro = QStringLiteral("Prefixo \"%1\" do GTIN \"%2\" informado inválido")
                    .arg(QString::number(prefixo), fsDocumento);
}

void TKerboValidador::ValidarPlaca()
{
    // Any seven letters and digits in any order pass; no letter-digit pattern is checked.
    if (fsDocto.size() != 7 || !EhAlfanumerico(fsDocto))
        fsMsgErro = QStringLiteral("Placa deve ter 7 dígitos. (Somente letras e números)");
}

QString TKerboValidador::Formatar()
{
    // Formats fsDocto as last filtered by SetDocumento or Validar, with any zero padding Validar
    // applied; kinds without a mask come back filtered but unformatted.
    switch (fsTipoDocto) {
    case docCPF: return MascararCPF(fsDocto);
    case docCNPJ: return MascararCNPJ(fsDocto);
    case docCAEPF: return MascararCAEPF(fsDocto);
    case docInscEst: return MascararIE(fsDocto, fsComplemento);
    case docNumCheque: return MascararNumeroCheque(fsDocto);
    case docPIS: return MascararPIS(fsDocto);
    case docCEP: return MascararCEP(fsDocto);
    case docPlacaMercosul: return MascararPlaca(fsDocto);
    default: return fsDocto;
    }
}

// --- Plain routines ---

QString ValidarPorTipo(TKerboValTipoDocto ATipo, const QString& ADocumento, const QString& AComplemento)
{
    // A fresh validator per call: no exception, empty text is an error, and the default options
    // apply, so "./-" are ignored but short numbers are not zero-padded.
    TKerboValidador v;
    v.SetRaiseExcept(false);
    v.SetPermiteVazio(false);
    v.SetTipoDocto(ATipo);
    v.SetDocumento(ADocumento);
    v.SetComplemento(AComplemento);
    return v.Validar() ? QString() : v.MsgErro();
}

QString ErroDoCPF(const QString& ADocumento)
{
    return ValidarPorTipo(docCPF, ADocumento);
}

QString ErroDoCNPJ(const QString& ADocumento)
{
    return ValidarPorTipo(docCNPJ, ADocumento);
}

QString ErroDaIE(const QString& ADocumento, const QString& AUF)
{
    return ValidarPorTipo(docInscEst, ADocumento, AUF);
}

QString ErroDoGTIN(const QString& ADocumento)
{
    return ValidarPorTipo(docGTIN, ADocumento);
}

QString ErroDoPrefixoGTIN(const QString& ADocumento)
{
    return ValidarPorTipo(docPrefixoGTIN, ADocumento);
}

QString ErroDoCNPJouCPF(const QString& ADocumento)
{
    // Counts digits only; 12 or 13 digits go to the CNPJ check and fail its 14-digit length.
    return ApenasDigitos(ADocumento).size() > 11 ? ErroDoCNPJ(ADocumento) : ErroDoCPF(ADocumento);
}

QString DigitoModulo11(const QString& ADigitos, int AMultIni, int AMultFim)
{
    // Weights run from the right, starting at AMultIni and wrapping at AMultFim; with 2 and 9 this
    // matches CalculoPadrao.
    TKerboCalcDigito calc;
    calc.SetDocumento(ADigitos);
    calc.SetMultiplicadorInicial(AMultIni);
    calc.SetMultiplicadorFinal(AMultFim);
    calc.SetFormulaDigito(frModulo11);
    calc.Calcular();
    return QString::number(calc.DigitoFinal());
}

QString DigitoGTIN(const QString& ACodigoSemDigito)
{
    // Pads to 13 so that at any length the rightmost digit weighs 3 and weights alternate 3,1 to
    // its left. Example: "9638507" sums to 86, giving (10 - 6) % 10 = 4.
    const QString codigo = CompletarEsquerda(ACodigoSemDigito, 13, u'0');
    int soma = 0;
    for (qsizetype i = 0; i < codigo.size(); ++i)
        soma += ValorDigito(codigo.at(i)) * (i % 2 == 0 ? 3 : 1);
    return QString::number((10 - soma % 10) % 10);
}

QString AplicarMascara(const QString& AValor, const QString& AMascara)
{
    // The value is trimmed first; characters left over after the mask's stars run out are dropped
    // from the left.
    const QString valor = Trim(AValor);
    QString r = AMascara;
    qsizetype proximo = valor.size() - 1;
    // Example: "1234" into "**-***" fills from the right to give "01-234".
    for (qsizetype i = AMascara.size() - 1; i >= 0; --i) {
        if (AMascara.at(i) != u'*')
            continue;
        r[i] = proximo >= 0 ? valor.at(proximo) : QChar(u'0');
        --proximo;
    }
    return r;
}

QString MascararTelefone(const QString& ATelefone, const QString& ADDD)
{
    // Only digits are kept; a leading zero is noted for the 0800-style mask before the zeros are
    // stripped.
    QString fone = ApenasDigitos(ATelefone);
    const bool comecaComZero = fone.startsWith(u'0');
    fone = SemZerosIniciais(fone);
    if (fone.isEmpty() || fone == QStringLiteral("0"))
        return QString();

    qsizetype n = fone.size();
    // Short numbers get the first two characters of ADDD, taken as given, in front; e.g.
    // "987654321" with "11" becomes 11 digits.
    if (n <= 9 && !ADDD.isEmpty()) {
        fone = ADDD.left(2) + fone;
        n += 2;
    }
    // Over 12 digits, zeros after the two-digit country code are removed.
    if (n > 12) {
        fone = fone.left(2) + SemZerosIniciais(fone.mid(2));
        n = fone.size();
    }

    QString mascara;
    // Chosen by digit count. Example: "0800 123 4567" leaves "8001234567", 10 digits that began
    // with 0 and hold "00" at positions 1-2, so it becomes "0800-123-4567".
    if (n == 9)
        mascara = QStringLiteral("*****-****");
    else if (n == 10)
        mascara = (comecaComZero && fone.mid(1, 2) == QStringLiteral("00")) ? QStringLiteral("****-***-****")
                                                                          : QStringLiteral("(**)****-****");
    else if (n == 11)
        mascara = QStringLiteral("(**)*****-****");
    else if (n == 12)
        mascara = QStringLiteral("+**(**)****-****");
    else if (n >= 13)
        mascara = QStringLiteral("+**(**)*****-****");
    else
        mascara = QStringLiteral("****-****");
    return AplicarMascara(fone, mascara);
}

QString MascararCPF(const QString& ACPF)
{
    const QString s = CompletarEsquerda(ApenasDigitos(ACPF), 11, u'0');
    return s.mid(0, 3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6, 3) + u'-' + s.mid(9, 2);
}

QString MascararCNPJ(const QString& ACNPJ)
{
    // Padded to 14 and split 2.3.3/4-2.
    const QString s = CompletarEsquerda(ApenasDigitos(ACNPJ), 14, u'0');
    return s.mid(0, 2) + u'.' + s.mid(2, 3) + u'.' + s.mid(5, 3) + u'/' + s.mid(8, 4) + u'-' + s.mid(12, 2);
}

QString MascararCAEPF(const QString& ACAEPF)
{
    // Same 14 digits as the CNPJ, split 3.3.3/3-2 instead.
    const QString s = CompletarEsquerda(ApenasDigitos(ACAEPF), 14, u'0');
    return s.mid(0, 3) + u'.' + s.mid(3, 3) + u'.' + s.mid(6, 3) + u'/' + s.mid(9, 3) + u'-' + s.mid(12, 2);
}

QString MascararCNPJouCPF(const QString& ADocumento)
{
    const QString s = ApenasDigitos(ADocumento);
    if (s.isEmpty())
        return s;
    // Only exactly 14 digits take the CNPJ mask; any other count is shown as a CPF.
    return s.size() == 14 ? MascararCNPJ(s) : MascararCPF(s);
}

QString MascararPlaca(const QString& APlaca)
{
    // Upper-cased and split after the third character, e.g. "abc1d23" becomes "ABC-1D23".
    const QString s = MaiusculasAscii(Trim(APlaca));
    return s.mid(0, 3) + u'-' + s.mid(3, 4);
}

QString MascararNumeroCheque(const QString& ANumero)
{
    // The last of the seven padded characters becomes the digit after the dash.
    const QString s = CompletarEsquerda(Trim(ANumero), 7, u'0');
    return s.mid(0, 6) + u'-' + s.mid(6, 1);
}

QString MascararPIS(const QString& APIS)
{
    const QString s = CompletarEsquerda(Trim(APIS), 11, u'0');
    return s.mid(0, 2) + u'.' + s.mid(2, 5) + u'.' + s.mid(7, 3) + u'.' + s.mid(10, 1);
}

QString MascararCEP(const QString& ACEP)
{
    QString s = ApenasDigitos(ACEP);
    // Up to five digits are read as the leading part: padded to five, then zeros go on the right,
    // so "1310" becomes "01310-000"; six or seven digits are padded on the left instead.
    if (s.size() < 5)
        s = CompletarEsquerda(s, 5, u'0');
    if (s.size() == 5)
        s = CompletarDireita(s, 8, u'0');
    else
        s = CompletarEsquerda(s, 8, u'0');
    return s.mid(0, 5) + u'-' + s.mid(5, 3);
}

QString MascararCEPInteiro(int ACEP)
{
    // Leading zeros are lost in the int, so 1310100 takes the left-padding path and becomes
    // "01310-100".
    return MascararCEP(QString::number(ACEP));
}

namespace {

// Conditions test the length of the IE text as given to MascaraDaIE, separators included;
// mcComecaP looks for an upper-case P first.
enum TCondicaoMascaraIE { mcSempre, mcAte9, mcAte13, mcIgual11, mcComecaP };

struct TMascaraIE {
    const char16_t* UFs;  // acronyms separated by "|"
    TCondicaoMascaraIE Condicao;
    const char16_t* Mascara;
};

// The first row of the state whose condition holds gives the mask.
constexpr TMascaraIE MascarasIE[] = {
    {u"AC", mcSempre, u"**.***.***/***-**"},
    {u"AL|AP|ES|MA|PI", mcSempre, u"*********"},
    {u"AM|GO|MS|SE", mcSempre, u"**.***.***-*"},
    {u"BA", mcSempre, u"*******-**"},
    {u"CE|PB|RR", mcSempre, u"********-*"},
    {u"DF", mcSempre, u"***********-**"},
    {u"MT", mcSempre, u"**********-*"},
    {u"MG", mcSempre, u"***.***.***/****"},
    {u"PA", mcSempre, u"**-******-*"},
    {u"PR", mcSempre, u"***.*****-**"},
    {u"PE", mcAte9, u"*******-**"},
    {u"PE", mcSempre, u"**.*.***.*******-*"},
    {u"RJ", mcSempre, u"**.***.**-*"},
    {u"RN", mcAte9, u"**.***.***-*"},
    {u"RN", mcSempre, u"**.*.***.***-*"},
    {u"RS", mcSempre, u"***/*******"},
    {u"RO", mcAte13, u"***.*****-*"},
    {u"RO", mcSempre, u"*************-*"},
    {u"SC", mcSempre, u"***.***.***"},
    {u"SP", mcComecaP, u"*-********.*/***"},
    {u"SP", mcSempre, u"***.***.***.***"},
    {u"TO", mcIgual11, u"**.**.******-*"},
    {u"TO", mcSempre, u"**.***.***-*"},
};

bool CondicaoAtendida(TCondicaoMascaraIE condicao, const QString& ie)
{
    const qsizetype n = ie.size();
    switch (condicao) {
    case mcSempre: return true;
    case mcAte9: return n <= 9;
    case mcAte13: return n <= 13;
    case mcIgual11: return n == 11;
    // Needs two characters, so a lone "P" does not count.
    case mcComecaP: return n >= 2 && ie.at(0) == u'P';
    }
    return false;
}

}  // namespace

QString MascaraDaIE(const QString& AIE, const QString& AUF)
{
    const QString uf = MaiusculasAscii(AUF);
    if (!uf.isEmpty() && !uf.contains(u'|'))
        for (const TMascaraIE& m : MascarasIE)
            if (QStringView(m.UFs).split(u'|').contains(QStringView(uf)) && CondicaoAtendida(m.Condicao, AIE))
                return QString::fromUtf16(m.Mascara);
    // Unknown or empty state: one star per character of AIE as given.
    return QString(AIE.size(), u'*');
}

QString MascararIE(const QString& AIE, const QString& AUF)
{
    // ISENTO in any ASCII case, with surrounding spaces, is returned untouched.
    if (MaiusculasAscii(Trim(AIE)) == QStringLiteral("ISENTO"))
        return AIE;
    // Separators are stripped before filling, while the mask is chosen from the text as given.
    return AplicarMascara(ApenasAlfanumericos(AIE), MascaraDaIE(AIE, AUF));
}
