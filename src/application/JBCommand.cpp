/*
 * Runs single statements on a named Qt SQL connection and keeps, for each connection, a record of
 * whether a caller holds a transaction on it. TJBCommand::Execute runs CommandText directly when
 * it has no parameters, or prepares it and binds names through VincularParametros. It then commits
 * only when TTransacaoJB::Ativa finds no caller's transaction. TTransacaoJB adds its normalized
 * connection name to the shared set once the database accepts the start. It takes the name out
 * again on a final or failed commit, or in its destructor, which also rolls back.
 */
#include "JBCommand.h"

#include "rtl/Exception.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

void PrepararSQL(QSqlQuery& AQuery, const QString& ASQL)
{
    if (!AQuery.prepare(ASQL))
        throw EErroBanco(OperacaoDoComando(ASQL), TextoErroBanco(AQuery.lastError()));
}

void ExecutarSQL(QSqlQuery& AQuery)
{
    if (!AQuery.exec())
        throw EErroBanco(OperacaoDoComando(AQuery.lastQuery()), TextoErroBanco(AQuery.lastError()));
}

void VincularParametros(QSqlQuery& AQuery, const QString& ASQL, const std::map<QString, QVariant>& AParametros)
{
    // Each name is bound with its spelling as written but looked up upper-cased, so ":Id" and
    // ":ID" both find the key "ID" that ParamByName stored.
    static const QRegularExpression re(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QSet<QString> feitos;
    auto it = re.globalMatch(ASQL);
    while (it.hasNext()) {
        const QString nome = it.next().captured(1);
        const QString chave = nome.toUpper();
        // A name written twice is bound once: ":id ... :ID" gives one bindValue, for ":id".
        if (feitos.contains(chave))
            continue;
        feitos.insert(chave);
        auto p = AParametros.find(chave);
        // A name with no entry in the map is bound as a null QVariant rather than left unbound.
        AQuery.bindValue(QLatin1Char(':') + nome, p != AParametros.end() ? p->second : QVariant());
    }
}

TJBCommand::TJBCommand(const QString& AConexao) : FConexao(AConexao)
{
    if (FConexao.isEmpty())
        FConexao = QLatin1String(QSqlDatabase::defaultConnection);
}

int TJBCommand::Execute()
{
    QSqlDatabase db = QSqlDatabase::database(FConexao, false);
    QSqlQuery q(db);
    bool ok = true;
    // Without parameters the text goes straight to exec, with no prepare step.
    if (FParametros.empty()) {
        ok = q.exec(CommandText);
    } else {
        ok = q.prepare(CommandText);
        if (ok) {
            VincularParametros(q, CommandText, FParametros);
            ok = q.exec();
        }
    }
    if (!ok)
        throw EErroBanco(OperacaoDoComando(CommandText), TextoErroBanco(q.lastError()));
    // Only statements starting with insert, update, delete or merge, in any case and after blanks,
    // ask the driver for a count; "select ..." returns -1.
    static const QRegularExpression dml(QStringLiteral("^\\s*(insert|update|delete|merge|update\\s+or)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    const int linhas = dml.match(CommandText).hasMatch() ? q.numRowsAffected() : -1;
    q.finish();
    // Inside a caller's transaction this statement waits for that transaction's commit.
    if (!TTransacaoJB::Ativa(FConexao))
        db.commit();  // a no-op unless a transaction was left open
    return linhas;
}

namespace {

// Connections with a caller's transaction (main thread only).
QSet<QString>& Transacoes()
{
    // Keys are normalized names, so an empty name and the default connection's name are one entry.
    static QSet<QString> abertas;
    return abertas;
}

QString Normalizada(const QString& AConexao)
{
    return AConexao.isEmpty() ? QLatin1String(QSqlDatabase::defaultConnection) : AConexao;
}

}  // namespace

TTransacaoJB::TTransacaoJB(const QString& AConexao) : FConexao(Normalizada(AConexao))
{
    // A second transaction on the same connection fails here, before the database is touched.
    if (Transacoes().contains(FConexao))
        throw Exception(QStringLiteral("Transação já aberta na conexão ") + FConexao);
    QSqlDatabase db = QSqlDatabase::database(FConexao, false);
    if (!db.transaction())
        throw EErroBanco(QStringLiteral("ao iniciar uma transação"), TextoErroBanco(db.lastError()));
    // Registered only after the database accepted the start. A constructor that throws leaves the
    // set as it was, and no destructor runs.
    Transacoes().insert(FConexao);
    FAberta = true;
}

TTransacaoJB::~TTransacaoJB()
{
    if (!FAberta)
        return;
    Transacoes().remove(FConexao);
    QSqlDatabase db = QSqlDatabase::database(FConexao, false);
    if (db.isValid())
        db.rollback();
}

void TTransacaoJB::Commit(bool AContinuar)
{
    if (!FAberta)
        throw Exception(QStringLiteral("Transação já encerrada na conexão ") + FConexao);
    QSqlDatabase db = QSqlDatabase::database(FConexao, false);
    // On a failed commit the transaction is unregistered and rolled back before raising. FAberta
    // is false, so the destructor then does nothing.
    if (!db.commit()) {
        const QString erro = TextoErroBanco(db.lastError());
        Transacoes().remove(FConexao);
        FAberta = false;
        db.rollback();
        throw EErroBanco(QStringLiteral("ao gravar a transação (confirmar o que foi feito)"), erro);
    }
    if (!AContinuar) {
        Transacoes().remove(FConexao);
        FAberta = false;
        return;
    }
    // With AContinuar a new transaction replaces the committed one, and the registration stays.
    if (!db.transaction()) {
        Transacoes().remove(FConexao);
        FAberta = false;
        throw EErroBanco(QStringLiteral("ao iniciar uma transação"), TextoErroBanco(db.lastError()));
    }
}

bool TTransacaoJB::Ativa(const QString& AConexao)
{
    // The emptiness test answers without normalizing the name when no transaction is open
    // anywhere.
    return !Transacoes().isEmpty() && Transacoes().contains(Normalizada(AConexao));
}
