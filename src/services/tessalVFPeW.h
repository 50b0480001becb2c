#pragma once
// Writers of the integrator commands. Every command has the same frame:
//   <Integrador><Identificador><Valor>n</Valor></Identificador>
//   <Componente Nome="..."><Metodo Nome="...">
//     [<Construtor><Parametros><Parametro><Nome/><Valor/></Parametro></Parametros></Construtor>]
//     <Parametros><Parametro><Nome/><Valor/></Parametro>...</Parametros>
//   </Metodo></Componente></Integrador>
// Names and values are texts of 1 to 99 characters; field problems become alerts.

#include "tessalGerador.h"
#include "tessalVFPe.h"

#include <QString>

namespace tessalVFPeW {

// Longest name or value of a parameter of a command.
constexpr int kTamanhoMaximoParametro = 99;

// The validator key for which the sale total goes as text with a decimal comma instead of
// a two-decimal number. A setting of the installation (process-wide), with this default.
QString ChaveValidadorFixaPadrao();
QString ChaveValidadorFixa();
void DefinirChaveValidadorFixa(const QString& AChave);

}  // namespace tessalVFPeW

// Opens and closes the frame of a command.
class TMetodo {
public:
    explicit TMetodo(TGerador& AGerador) : FGerador(AGerador) {}

    // Whether GerarMetodo opens the Parametros group (and FinalizarMetodo closes it); a
    // command with a constructor writes it between the method and its parameters.
    bool AdicionarParametros = true;

    void GerarMetodo(int Valor, const QString& Componente, const QString& Metodo);
    void FinalizarMetodo();

private:
    TGerador& FGerador;
};

class TConstrutor {
public:
    explicit TConstrutor(TGerador& AGerador) : FGerador(AGerador) {}
    void GerarConstructor(const QString& Nome, const QString& Valor);

private:
    TGerador& FGerador;
};

class TParametro {
public:
    explicit TParametro(TGerador& AGerador) : FGerador(AGerador) {}
    // Valor is written by Tipo: text as is, tcInt in decimal, tcDe2 with two decimals and the
    // writer's decimal character, tcBoolStr as true/false. Max 0 sets no upper limit to the
    // value (data that must travel whole, such as a Base64 envelope).
    void GerarParametro(const QString& Nome, const TValorCampo& Valor, TtessalTipoCampo Tipo,
                        bool ParseTextoXML = true, int Max = tessalVFPeW::kTamanhoMaximoParametro);

private:
    TGerador& FGerador;
};

// Base of the command writers: its own field writer and the frame pieces over it.
class TComandoVFPeW {
public:
    TComandoVFPeW();
    virtual ~TComandoVFPeW() = default;
    TComandoVFPeW(const TComandoVFPeW&) = delete;
    TComandoVFPeW& operator=(const TComandoVFPeW&) = delete;

    TGerador Gerador;
    tessalGerador::TGeradorOpcoes& Opcoes() { return Gerador.Opcoes; }

    // True when no alert was raised.
    bool GerarXml();

protected:
    virtual int Identificador() const = 0;
    virtual QString ChaveAcessoValidador() const = 0;
    virtual QString NomeMetodo() const = 0;
    virtual void GerarParametros() = 0;

    TMetodo FMetodo;
    TConstrutor FConstrutor;
    TParametro FParametro;
};

class TEnviarPagamentoW : public TComandoVFPeW {
public:
    explicit TEnviarPagamentoW(const TEnviarPagamento* AOwner);
    const TEnviarPagamento* EnviarPagamento() const { return FOwner; }

    // Starts as the installation's setting (tessalVFPeW::ChaveValidadorFixa).
    QString ChaveValidadorFixa;

protected:
    int Identificador() const override { return FOwner->Identificador; }
    QString ChaveAcessoValidador() const override { return FOwner->ChaveAcessoValidador; }
    QString NomeMetodo() const override { return QStringLiteral("EnviarPagamento"); }
    void GerarParametros() override;

private:
    const TEnviarPagamento* FOwner;
};

class TStatusPagamentoW : public TComandoVFPeW {
public:
    explicit TStatusPagamentoW(const TStatusPagamento* AOwner) : FOwner(AOwner) {}
    const TStatusPagamento* StatusPagamento() const { return FOwner; }

protected:
    int Identificador() const override { return FOwner->Identificador; }
    QString ChaveAcessoValidador() const override { return FOwner->ChaveAcessoValidador; }
    QString NomeMetodo() const override { return QStringLiteral("EnviarStatusPagamento"); }
    void GerarParametros() override;

private:
    const TStatusPagamento* FOwner;
};

class TRespostaFiscalW : public TComandoVFPeW {
public:
    explicit TRespostaFiscalW(const TRespostaFiscal* AOwner) : FOwner(AOwner) {}
    const TRespostaFiscal* RespostaFiscal() const { return FOwner; }

protected:
    int Identificador() const override { return FOwner->Identificador; }
    QString ChaveAcessoValidador() const override { return FOwner->ChaveAcessoValidador; }
    QString NomeMetodo() const override { return QStringLiteral("RespostaFiscal"); }
    void GerarParametros() override;

private:
    const TRespostaFiscal* FOwner;
};

class TVerificarStatusValidadorW : public TComandoVFPeW {
public:
    explicit TVerificarStatusValidadorW(const TVerificarStatusValidador* AOwner) : FOwner(AOwner) {}
    const TVerificarStatusValidador* VerificarStatusValidador() const { return FOwner; }

protected:
    int Identificador() const override { return FOwner->Identificador; }
    QString ChaveAcessoValidador() const override { return FOwner->ChaveAcessoValidador; }
    QString NomeMetodo() const override { return QStringLiteral("VerificarStatusValidador"); }
    void GerarParametros() override;

private:
    const TVerificarStatusValidador* FOwner;
};
