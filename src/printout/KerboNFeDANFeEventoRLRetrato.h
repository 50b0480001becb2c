#pragma once
// The event printout (correction letter, cancellation, recipient manifestations, EPEC,
// cancellation by substitution): header, the invoice block taken from the key, the event, the
// justification, issuer and recipient when the invoice is known, conditions of use and the
// correction text.

#include "KerboNFeDANFeEventoRL.h"
#include "tessalConversao.h"

#include <QString>

class TfrlDANFeEventoRLRetrato : public TfrlDANFeEventoRL {
public:
    TfrlDANFeEventoRLRetrato();
    ~TfrlDANFeEventoRLRetrato() override;

    // Which bands print for an event type.
    struct TBandasEvento {
        bool Justificativa = true;
        bool CondUso = true;
        bool LegendaCorrecao = true;
        bool Correcao = true;
        QString ReferenciaMarcaDagua;  // the band the watermark is centred on; empty: none
    };
    static TBandasEvento BandasPorTipo(TtessalTpEvento ATipo);
    // The title by type; "NOME DO EVENTO" for a type without one.
    static QString TituloPorTipo(TtessalTpEvento ATipo);
    // Invoice fields read from the access key: model, series, number "123.456.789", "MM/AA".
    struct TDadosChave {
        QString Modelo, Serie, Numero, MesAno;
    };
    static TDadosChave DadosDaChave(const QString& AChave);
    // The correction letter's texts with their line breaks.
    static QString TextoCondicoesDeUso(const QString& AxCondUso);
    static QString TextoCorrecao(const QString& AxCorrecao);

protected:
    void Montar() override;
    void AposPreparar(rl::TDocumentoRL& ADoc) override;

private:
    QImage FMarcaDagua;
    QString FReferencia;
};
