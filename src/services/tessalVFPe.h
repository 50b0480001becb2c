#pragma once
// Commands of the integrator's electronic payment component "VFP-e" and their answers.
// Commands are filled by the caller and written with AsXMLString; answers are read by
// setting their XML. The integrator channel (KerboIntegrador) carries them.

#include "KerboIntegradorResposta.h"

#include <QString>

// --- Commands ----------------------------------------------------------------------------

class TEnviarPagamento {
public:
    TEnviarPagamento() { Clear(); }

    int Identificador = 0;  // the command number the integrator channel assigns
    QString ChaveAcessoValidador;
    QString ChaveRequisicao;
    QString Estabelecimento;
    QString SerialPOS;
    QString CNPJ;
    double IcmsBase = 0;
    double ValorTotalVenda = 0;
    bool HabilitarMultiplosPagamentos = false;
    bool HabilitarControleAntiFraude = false;
    QString CodigoMoeda;
    bool EmitirCupomNFCE = false;
    QString OrigemPagamento;

    // Resets the number, the five texts up to CNPJ and the two amounts; the Booleans,
    // CodigoMoeda and OrigemPagamento are settings of the point of sale and stay.
    void Clear();
    QString AsXMLString() const;
    // Reads a command text back into the object.
    void SetAsXMLString(const QString& AXML);
};

class TStatusPagamento {
public:
    TStatusPagamento() { Clear(); }

    int Identificador = 0;
    QString ChaveAcessoValidador;
    QString CodigoAutorizacao;
    QString Bin;
    QString DonoCartao;
    QString DataExpiracao;
    QString InstituicaoFinanceira;
    int Parcelas = 0;
    QString CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    QString Tipo;
    int UltimosQuatroDigitos = 0;

    void Clear();
    QString AsXMLString() const;
};

class TRespostaFiscal {
public:
    TRespostaFiscal() { Clear(); }

    int Identificador = 0;
    QString ChaveAcessoValidador;
    int IDFila = 0;
    QString ChaveAcesso;
    QString Nsu;
    QString NumerodeAprovacao;
    QString Bandeira;
    QString Adquirente;
    QString CNPJ;
    QString ImpressaoFiscal;
    QString NumeroDocumento;

    void Clear();
    QString AsXMLString() const;
};

class TVerificarStatusValidador {
public:
    TVerificarStatusValidador() { Clear(); }

    int Identificador = 0;
    QString ChaveAcessoValidador;
    int IDFila = 0;
    QString CNPJ;

    void Clear();
    QString AsXMLString() const;
};

// --- Answers -----------------------------------------------------------------------------
// XML holds the answer text unchanged; Clear leaves it and clears the header.

class TRespostaPagamento {
public:
    TRespostaPagamento() { Clear(); }

    TIntegradorResposta IntegradorResposta;
    int IDPagamento = 0;
    QString Mensagem;
    QString StatusPagamento;
    QString Retorno;

    const QString& XML() const { return FXML; }
    void SetXML(const QString& AXML);
    void SetAsXMLString(const QString& AXML) { SetXML(AXML); }
    void Clear();

private:
    QString FXML;
};

class TRespostaStatusPagamento {
public:
    TRespostaStatusPagamento() { Clear(); }

    TIntegradorResposta IntegradorResposta;
    QString Retorno;

    const QString& XML() const { return FXML; }
    void SetXML(const QString& AXML);
    void SetAsXMLString(const QString& AXML) { SetXML(AXML); }
    void Clear();

private:
    QString FXML;
};

class TRetornoRespostaFiscal {
public:
    TRetornoRespostaFiscal() { Clear(); }

    TIntegradorResposta IntegradorResposta;
    QString IdRespostaFiscal;

    const QString& XML() const { return FXML; }
    void SetXML(const QString& AXML);
    void SetAsXMLString(const QString& AXML) { SetXML(AXML); }
    void Clear();

private:
    QString FXML;
};

class TRespostaVerificarStatusValidador {
public:
    TRespostaVerificarStatusValidador() { Clear(); }

    TIntegradorResposta IntegradorResposta;
    QString CodigoAutorizacao;
    QString Bin;
    QString DonoCartao;
    QString DataExpiracao;
    QString InstituicaoFinanceira;
    int Parcelas = 0;
    int UltimosQuatroDigitos = 0;
    QString CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    QString Tipo;
    QString Retorno;

    const QString& XML() const { return FXML; }
    void SetXML(const QString& AXML);
    void SetAsXMLString(const QString& AXML) { SetXML(AXML); }
    void Clear();

private:
    QString FXML;
};
