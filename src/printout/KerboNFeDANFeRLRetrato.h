#pragma once
// The portrait DANFE: receipt stub, issuer / DANFE / key boxes, recipient, pick-up and
// delivery, billing, duplicates, payments, taxes, transport, the item table with continuation
// pages, ISSQN, additional data and the status marks.

#include "KerboNFeDANFeRL.h"

#include <QString>

class TNFe;

class TfrlDANFeRLRetrato : public TfrlDANFeRL {
public:
    TfrlDANFeRLRetrato();
    ~TfrlDANFeRLRetrato() override;

    int FNumItem = 0;
    QString FRecebemoDe;

    // Status marks of an invoice: the text in the key box, the grey band above the items (empty
    // when hidden) and whether the protocol row shows.
    struct TMarcas {
        QString Status;
        QString Faixa;
        bool Protocolo = true;
    };
    static TMarcas MarcasDeStatus(const TNFe& ANFe, bool ACancelada);
    static QString LegendaProtocolo(const TNFe& ANFe);

    // Positions of the item columns for the code width and the discount column's presence.
    struct TColunas {
        double Codigo = 0, Descricao = 0, NCM = 0, CST = 0, CFOP = 0, Unidade = 0, Quantidade = 0, Unitario = 0,
               Total = 0, Desconto = 0, BaseICMS = 0, ValorICMS = 0, ValorIPI = 0, AliqICMS = 0, AliqIPI = 0, Fim = 0;
        double LQuantidade = 0, LUnitario = 0, LTotal = 0, LDesconto = 0;
        bool ComDesconto = true;
    };
    static TColunas ColunasItens(double ALargura, int ALarguraCodigo, bool ADesconto);

    // Protocol value and which portal texts show, by emission type (shared by the A4 templates).
    struct TProtocolo {
        QString Valor;
        bool Portal = false;  // "Consulta de autenticidade..." and the portal's address
        bool Sefaz = false;   // "ou no site da Sefaz Autorizadora"
    };
    static TProtocolo DadosProtocolo(const TNFe& ANFe, const TKerboNFeDANFeRL& ADANFe, const TMarcas& AMarcas);

    // Billing box: whether it shows, its left cell and whether the number and amounts show.
    struct TFaturaRL {
        bool Visivel = false;
        QString Esquerda;
        bool ComNumero = false;
    };
    static TFaturaRL DadosFatura(const TNFe& ANFe, const TKerboNFeDANFeRL& ADANFe, const QString& AAVista);

    // Texts of one item line (unit, quantity, unit price, total, discount, tax situation).
    struct TValoresItem {
        QString Unidade, Quantidade, Unitario, Total, Desconto, CST;
    };
    static TValoresItem ValoresItem(const TNFe& ANFe, TKerboNFeDANFeRL& ADANFe, int AItem);
    // The six transport-volume cells of volume k (empty cells past the last volume).
    static QStringList ValoresVolume(const TNFe& ANFe, int k);

    // The 36-digit key printed on a DANFE in contingency.
    static QString ChaveContingencia(const TNFe& ANFe);

    // Splits the additional-data text where it stops fitting the fixed box: the part kept and
    // the rest (after the cut character).
    static void DividirDadosAdicionais(const QString& ATexto, const rl::TFonteRL& AFonte, double ALargura,
                                       double AAltura, QString& AParte, QString& AResto);

protected:
    void Montar() override;
};
