#pragma once
// A row's situation (CSITNFE) as the authority states it, and what the distribution stated of a
// key before the key had a row: a cancellation (or denial) kept in table SITUACAOANTECIPADA,
// which the row made later for that key takes, whichever path makes it (the download, the
// monitored folders' import).

#include "tessalConversao.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

// "Autorizado", "Cancelado", ... as the lines say it.
QString TextoSituacao(TSituacaoDFe ASituacao);

// The statements on the rows' situation and on SITUACAOANTECIPADA, prepared in the caller's
// transaction: the driver ties a prepared statement to the transaction it was prepared in, so
// one of these lives no longer than it. Database failures raise EErroBanco.
class TSituacoesDaChave {
public:
    explicit TSituacoesDaChave(const QSqlDatabase& ABanco);

    // What was kept of the key: a denial or a cancellation, and the NSU of the document that
    // stated it.
    struct TGuardada {
        TSituacaoDFe Situacao = snCancelado;
        QString NSU;
    };
    std::optional<TGuardada> Guardada(const QString& AChave);
    // The keys of every entry kept, read at once: a batch of rows asks Guardada only of these.
    QSet<QString> Chaves();
    // Kept for the key's later row; the first one kept stays, as on a row.
    void Guardar(const QString& AChave, TSituacaoDFe ASituacao, const QString& ANSU);

    // Row AId of the key, of situation AAtual, is said to be ANova by the document of NSU
    // ANSU. A denial or a cancellation is final: a later "authorised" (delivered out of order,
    // or of before) never takes it back, and neither final one replaces the other. The line
    // that says the change; empty when the row keeps its situation.
    QString Mudar(qint64 AId, std::optional<int> AAtual, TSituacaoDFe ANova, const QString& ANSU,
                  const QString& AChave);
    // A row just made for the key, of situation AAtual, takes what was kept of it (AGuardada,
    // read before the row was made), and the entry goes in the same transaction. The line of
    // the change; empty when none.
    QString Aplicar(const TGuardada& AGuardada, qint64 AId, std::optional<int> AAtual, const QString& AChave);

private:
    QSqlDatabase FBanco;
    QSqlQuery FMuda, FBusca, FGuarda, FApaga;
};
