#pragma once
// Checks of Brazilian document numbers and codes (form and check digits) and their
// display masks. The validator reports a Portuguese error text; the plain routines
// return that text, empty when the document is valid, and never raise for a bad document.

#include "KerboBase.h"

#include <QString>

#include <functional>
#include <memory>

enum TKerboValTipoDocto : int {
    docCPF,
    docCNPJ,
    docUF,
    docInscEst,
    docNumCheque,
    docPIS,
    docCEP,
    docCartaoCredito,
    docSuframa,
    docGTIN,
    docRenavam,
    docEmail,
    docCNH,
    docPrefixoGTIN,
    docCAEPF,
    docPlacaMercosul,
};

enum TKerboCalcDigFormula : int {
    frModulo11,
    frModulo10PIS,
    frModulo10,
};

using TKerboValidadorMsg = std::function<void(const QString& Mensagem)>;

// Weighted-sum check digit: the characters are weighed from the right with a run of
// weights that wraps around (2..9 by default).
class TKerboCalcDigito {
public:
    TKerboCalcDigito() = default;

    // Back to the run 2..9, no starting weight and modulo 11; the document and results stay.
    void CalculoPadrao();
    void Calcular();

    int MultiplicadorInicial() const { return fsMultIni; }
    void SetMultiplicadorInicial(int v) { fsMultIni = v; }
    int MultiplicadorFinal() const { return fsMultFim; }
    void SetMultiplicadorFinal(int v) { fsMultFim = v; }
    // Used only when it lies inside the run.
    int MultiplicadorAtual() const { return fsMultAtu; }
    void SetMultiplicadorAtual(int v) { fsMultAtu = v; }
    TKerboCalcDigFormula FormulaDigito() const { return fsFormulaDigito; }
    void SetFormulaDigito(TKerboCalcDigFormula v) { fsFormulaDigito = v; }
    const QString& Documento() const { return fsDocto; }
    void SetDocumento(const QString& v) { fsDocto = v; }

    int DigitoFinal() const { return fsDigitoFinal; }
    int SomaDigitos() const { return fsSomaDigitos; }
    int ModuloFinal() const { return fsModuloFinal; }

private:
    int fsMultIni = 2;
    int fsMultFim = 9;
    int fsMultAtu = 0;
    TKerboCalcDigFormula fsFormulaDigito = frModulo11;
    QString fsDocto;
    int fsDigitoFinal = 0;
    int fsSomaDigitos = 0;
    int fsModuloFinal = 0;
};

class TKerboValidador : public TKerboComponent {
public:
    TKerboValidador();
    ~TKerboValidador() override;

    TKerboValidador(const TKerboValidador&) = delete;
    TKerboValidador& operator=(const TKerboValidador&) = delete;

    // Raises Exception("Tipo de documento informado inválido!") for a kind outside the
    // enumeration, and Exception(MsgErro) on failure when RaiseExcept is set.
    bool Validar();
    // The filtered document in its display form; does not validate.
    QString Formatar();

    const QString& IgnorarChar() const { return fsIgnorarChar; }
    void SetIgnorarChar(const QString& v) { fsIgnorarChar = v; }
    const QString& Documento() const { return fsDocumento; }
    void SetDocumento(const QString& v);
    const QString& Complemento() const { return fsComplemento; }
    void SetComplemento(const QString& v) { fsComplemento = v; }
    const QString& DoctoValidado() const { return fsDocto; }
    const QString& MsgErro() const { return fsMsgErro; }
    bool RaiseExcept() const { return fsRaiseExcept; }
    void SetRaiseExcept(bool v) { fsRaiseExcept = v; }
    const TKerboValidadorMsg& OnMsgErro() const { return fsOnMsgErro; }
    void SetOnMsgErro(TKerboValidadorMsg v) { fsOnMsgErro = std::move(v); }
    TKerboValTipoDocto TipoDocto() const { return fsTipoDocto; }
    void SetTipoDocto(TKerboValTipoDocto v) { fsTipoDocto = v; }
    bool PermiteVazio() const { return fsPermiteVazio; }
    void SetPermiteVazio(bool v) { fsPermiteVazio = v; }
    bool AjustarTamanho() const { return fsAjustarTamanho; }
    void SetAjustarTamanho(bool v) { fsAjustarTamanho = v; }
    TKerboCalcDigito& Modulo() { return *fsModulo; }
    bool ExibeDigitoCorreto() const { return fsExibeDigitoCorreto; }
    void SetExibeDigitoCorreto(bool v) { fsExibeDigitoCorreto = v; }
    const QString& DigitoCalculado() const { return fsDigitoCalculado; }

private:
    QString Filtrar(const QString& docto) const;
    void Completar(int largura);
    void Acrescentar(const QString& sufixo);
    bool EhUF(const QString& uf) const;

    void ValidarCPF();
    void ValidarCNPJ(const QString& nome);
    void ValidarUF();
    void ValidarIE();
    void ValidarCheque();
    void ValidarPIS();
    void ValidarCEP();
    void ValidarCartao();
    void ValidarSuframa();
    void ValidarGTIN();
    void ValidarRenavam();
    void ValidarEmail();
    void ValidarCNH();
    void ValidarPrefixoGTIN();
    void ValidarPlaca();

    QString fsIgnorarChar;
    QString fsDocumento;
    QString fsComplemento;
    QString fsDocto;
    QString fsMsgErro;
    bool fsRaiseExcept = false;
    TKerboValidadorMsg fsOnMsgErro;
    TKerboValTipoDocto fsTipoDocto = docCPF;
    bool fsPermiteVazio = false;
    bool fsAjustarTamanho = false;
    std::unique_ptr<TKerboCalcDigito> fsModulo;
    bool fsExibeDigitoCorreto = false;
    QString fsDigitoCalculado;
};

// --- Error texts: empty when the document is valid ---

QString ValidarPorTipo(TKerboValTipoDocto ATipo, const QString& ADocumento, const QString& AComplemento = QString());
QString ErroDoCPF(const QString& ADocumento);
QString ErroDoCNPJ(const QString& ADocumento);
QString ErroDaIE(const QString& ADocumento, const QString& AUF);
QString ErroDoGTIN(const QString& ADocumento);
QString ErroDoPrefixoGTIN(const QString& ADocumento);
// CNPJ when the text holds more than 11 digits, else CPF.
QString ErroDoCNPJouCPF(const QString& ADocumento);

// --- Check digits ---

QString DigitoModulo11(const QString& ADigitos, int AMultIni, int AMultFim);
// Given the GTIN without its check digit.
QString DigitoGTIN(const QString& ACodigoSemDigito);

// --- Display masks ---

QString MascararTelefone(const QString& ATelefone, const QString& ADDD = QString());
QString MascararCPF(const QString& ACPF);
QString MascararCNPJ(const QString& ACNPJ);
QString MascararCAEPF(const QString& ACAEPF);
QString MascararCNPJouCPF(const QString& ADocumento);
QString MascararPlaca(const QString& APlaca);
QString MascaraDaIE(const QString& AIE, const QString& AUF);
QString MascararIE(const QString& AIE, const QString& AUF);
QString MascararNumeroCheque(const QString& ANumero);
QString MascararPIS(const QString& APIS);
QString MascararCEP(const QString& ACEP);
QString MascararCEPInteiro(int ACEP);
// Each "*" takes the next character of the value from its right end ("0" once it runs out);
// other mask characters are copied.
QString AplicarMascara(const QString& AValor, const QString& AMascara);
