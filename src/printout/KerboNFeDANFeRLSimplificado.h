#pragma once
// The simplified DANFE: a narrow receipt-style printout of an invoice (90 mm wide, the sheet as
// long as its content) with the key, issuer, general data, recipient, items, totals, billing,
// instalments and the approximate taxes.

#include "KerboNFeDANFeRL.h"

#include <QString>

class TNFe;
class Currency;

class TfrlDANFeRLSimplificado : public TfrlDANFeRL {
public:
    TfrlDANFeRLSimplificado();
    ~TfrlDANFeRLSimplificado() override;

    int FNumItem = 0;

    // Stores the text as the component's protocol.
    void ProtocoloNFE(const QString& AProtocolo);

    // The recipient band's message (empty: hidden); the last applicable rule wins.
    static QString MensagemDestinatario(const TNFe& ANFe, bool ACancelada);
    // "Valor aprox. dos tributos: 12,34(5,00%)(Fonte: IBPT)"; 0% when vNF is not positive.
    static QString TextoTributos(const Currency& AvTotTrib, const Currency& AvNF);
    // Street, number, complement, district, city and state on one line.
    static QString LinhaEndereco(const QString& xLgr, const QString& nro, const QString& xCpl, const QString& xBairro,
                                 const QString& xMun, const QString& UF);
    // Key band's protocol caption by status (normal emission only) and its text.
    static QString DescricaoProtocolo(const TNFe& ANFe);
    static QString TextoProtocolo(const TNFe& ANFe, const QString& AProtocolo);

    // Instalments written (at most 15) and the band height they give.
    static int ParcelasImpressas(int AQuantidade) { return std::min(std::max(AQuantidade, 0), 15); }
    static double AlturaParcelas(int AQuantidade) { return 22.0 * ParcelasImpressas(AQuantidade); }

protected:
    void Montar() override;
};
