#pragma once
// A wait the tax authority imposes on a CNPJ for one of its services: after "nothing found"
// (137) or "undue consumption" (656) of the distribution, and after "undue consumption" of
// the event service, any request within the hour is refused and restarts the block. The
// moment the service may be asked again is kept in the store's settings row, counted on the
// database's clock, so that a restart or another copy of the program respects it; stores
// sharing a certificate are one consumer for the service.

#include <QDateTime>
#include <QString>

class TDM;

class TEsperaSefaz {
public:
    // The settings row's columns of one service: until when, which status imposed it, for
    // which CNPJ.
    struct TColunas {
        const char* Ate;
        const char* CStat;
        const char* CNPJ;
    };
    static const TColunas kDistribuicao;
    static const TColunas kEventos;

    // The service blocks for an hour; a few minutes more keep clocks apart from mattering.
    static constexpr int kMinutos = 65;

    TEsperaSefaz(TDM& ADM, const TColunas& AColunas) : FDM(ADM), FColunas(AColunas) {}

    // The moment the CNPJ may ask again (any settings row waiting for it counts; without a
    // CNPJ only the current store's row), with the status that imposed it; an invalid moment
    // when it may ask now or the store has no settings row.
    QDateTime Ate(const QString& ACNPJ, int* ACStat = nullptr) const;
    // Starts the wait now, on the current store's settings row.
    void Registrar(const QString& ACNPJ, int ACStat) const;

    // "HH:MM", followed by " de DD/MM/AAAA" when the moment is not today. A moment within a
    // minute is told as the next minute: a time said for a wait is never earlier than its end.
    static QString Quando(const QDateTime& AMomento);

private:
    TDM& FDM;
    TColunas FColunas;
};
