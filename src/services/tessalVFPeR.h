#pragma once
// Readers of the integrator's VFP-e answers and of a payment command read back. Field
// elements are found without regard to case; a missing one reads as empty text or 0.

#include "tessalLeitor.h"
#include "tessalVFPe.h"

class TRespostaPagamentoR {
public:
    explicit TRespostaPagamentoR(TRespostaPagamento* AOwner) : FOwner(AOwner) {}
    TLeitor Leitor;
    void LerXml();

private:
    TRespostaPagamento* FOwner;
};

class TRespostaStatusPagamentoR {
public:
    explicit TRespostaStatusPagamentoR(TRespostaStatusPagamento* AOwner) : FOwner(AOwner) {}
    TLeitor Leitor;
    // A plain-text answer (no retorno, no Integrador) becomes Retorno whole.
    bool LerXml();

private:
    TRespostaStatusPagamento* FOwner;
};

class TRetornoRespostaFiscalR {
public:
    explicit TRetornoRespostaFiscalR(TRetornoRespostaFiscal* AOwner) : FOwner(AOwner) {}
    TLeitor Leitor;
    void LerXml();

private:
    TRetornoRespostaFiscal* FOwner;
};

class TRespostaVerificarStatusValidadorR {
public:
    explicit TRespostaVerificarStatusValidadorR(TRespostaVerificarStatusValidador* AOwner) : FOwner(AOwner) {}
    TLeitor Leitor;
    void LerXml();

private:
    TRespostaVerificarStatusValidador* FOwner;
};

// Reads the identification and the amounts of a payment command, from elements of those
// names or from the command's own Parametro name/value pairs (the text AsXMLString writes).
// The Booleans, CodigoMoeda and OrigemPagamento are not read. A non-numeric identificador
// raises EConvertError.
class TEnviarPagamentoR {
public:
    explicit TEnviarPagamentoR(TEnviarPagamento* AOwner) : FOwner(AOwner) {}
    TLeitor Leitor;
    void LerXml();

private:
    QString Campo(const QString& ANome);
    TEnviarPagamento* FOwner;
};
