#pragma once
// The printout of a number-range voiding answer: the title, the voiding block and the footer.

#include "KerboNFeDAInutRL.h"

#include <QString>

class TfrmNFeDAInutRLRetrato : public TfrmNFeDAInutRL {
public:
    TfrmNFeDAInutRLRetrato();
    ~TfrmNFeDAInutRLRetrato() override;

    // The footer's right text: the trimmed system, the user after " - " (or alone), and the
    // credit line when both are empty.
    static QString TextoSistemaUsuario(const QString& ASistema, const QString& AUsuario);
    static const QString& TextoCredito();

protected:
    void Montar() override;
};
