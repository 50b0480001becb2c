#pragma once
// The landscape DANFE: the same document as the portrait template on an A4 sheet turned
// sideways, with the receipt stub as a vertical strip beside the body (first page only),
// rotated block titles, EAN and ICMS-ST item columns and 15-slot instalment and payment grids.
// From page 2 on the body takes the stub's width too.

#include "KerboNFeDANFeRL.h"

#include <QString>

class TNFe;

class TfrlDANFeRLPaisagem : public TfrlDANFeRL {
public:
    TfrlDANFeRLPaisagem();
    ~TfrlDANFeRLPaisagem() override;

    int fNumItem = 0;
    QString fRecebemoDe;
    double fTamanhoBandInf = 0;

    // Width of the stub strip and of the divider beside it.
    static constexpr double LarguraCanhoto = 57;
    static constexpr double LarguraDivisao = 16;

    // Sizes of an instalment or payment grid of n filled slots (at most 15, five per row).
    struct TGrade {
        int Preenchidos = 0;
        int Linhas = 0;
        double Moldura = 0;
        double Banda = 0;
    };
    static TGrade Grade(int AEntradas);

    // Right-panel item columns (left edges, panel units) for the discount column's presence.
    struct TColunasDireita {
        double NCM = 0, CST = 0, CFOP = 0, Unidade = 0, Quantidade = 0, Unitario = 0, Total = 0, Desconto = 0,
               BaseICMS = 0, ValorICMS = 0, BaseST = 0, ValorST = 0, ValorIPI = 0, AliqICMS = 0, AliqIPI = 0, Fim = 0;
        double LQuantidade = 0, LUnitario = 0, LTotal = 0;
        bool ComDesconto = true;
    };
    static TColunasDireita ColunasDireita(bool ADesconto);

protected:
    void Montar() override;
};
