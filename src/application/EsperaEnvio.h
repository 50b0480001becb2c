#pragma once
// After a round of uploads ended on a failure of the server (silent, down, refusing the login,
// failing), the automatic rounds (list refresh, tick, folder scan) leave it alone for a while:
// 2 minutes, twice as long at each failure in a row, up to an hour, or as long as the server
// asked when longer (up to that hour); an upload that goes ends the wait. What the user asks
// for ("Sobe arquivo atual", "Sobe todos", "Subir todos arquivos") tries at once. The data
// module keeps one: the wait is per process. The confirmations keep another, alike, for the
// event service (the automatic rounds wait; the clicks try at once), and the download one per
// CNPJ, after a consultation that ended on a document it could not keep.

#include <QDateTime>
#include <QString>

#include <functional>

class TEsperaEnvio {
public:
    static constexpr int kPrimeiraSegundos = 120;
    static constexpr int kMaiorSegundos = 3600;

    // The clock; empty: the system's (tests move their own).
    std::function<QDateTime()> Relogio;

    // A round ended on a failure of the server, for that cause. A wait the server asked for
    // (Retry-After) is kept when longer than the round's own, up to the longest wait.
    void Falhou(const QString& ACausa, int ASegundosPedidos = 0);
    // A file went: no wait, and the next failure waits the shortest again.
    void Enviou();
    // Until when the automatic rounds wait; invalid when they may try now.
    QDateTime Ate() const;
    // The failure that started the wait.
    const QString& Causa() const { return FCausa; }
    // " - próxima tentativa automática a partir de HH:MM" while the wait lasts; empty otherwise.
    QString ProximaTentativa() const;

private:
    QDateTime Agora() const { return Relogio ? Relogio() : QDateTime::currentDateTime(); }
    QDateTime FAte;
    int FSegundos = 0;  // the length of the last wait; 0 after a success
    QString FCausa;
};
