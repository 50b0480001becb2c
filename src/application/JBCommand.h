#pragma once
// One statement run against the program's database and committed at once, unless the
// caller holds a transaction on the connection (TTransacaoJB).

#include "ErroBanco.h"

#include <QString>
#include <QVariant>

#include <map>

class QSqlError;
class QSqlQuery;

// A statement prepared, or run, on the caller's query (reused row after row inside a batch);
// raises EErroBanco, naming what the statement does, when the database refuses it.
void PrepararSQL(QSqlQuery& AQuery, const QString& ASQL);
void ExecutarSQL(QSqlQuery& AQuery);
// Binds every ":name" that ASQL names from AParametros (keys in capitals); a name without a
// value is bound as null.
void VincularParametros(QSqlQuery& AQuery, const QString& ASQL, const std::map<QString, QVariant>& AParametros);

class TJBCommand {
public:
    explicit TJBCommand(const QString& AConexao = QString());

    QString CommandText;
    void ParamByName(const QString& ANome, const QVariant& AValor) { FParametros[ANome.toUpper()] = AValor; }
    void ClearParams() { FParametros.clear(); }
    // Runs CommandText with the parameters it names; raises EErroBanco on failure. Returns the number of rows touched (-1 when the driver cannot tell).
    int Execute();
    void SetNomeConexao(const QString& AConexao) { FConexao = AConexao; }

private:
    QString FConexao;
    std::map<QString, QVariant> FParametros;
};

// A transaction of the caller's on a connection: while it lives, every TJBCommand and every
// TJBQuery post on that connection joins it instead of committing on its own, so a batch of
// rows is written with one commit. Rolled back when destroyed without Commit. One per
// connection at a time, on the connection's thread.
class TTransacaoJB {
public:
    // Starts it; raises Exception when the database refuses.
    explicit TTransacaoJB(const QString& AConexao);
    ~TTransacaoJB();
    TTransacaoJB(const TTransacaoJB&) = delete;
    TTransacaoJB& operator=(const TTransacaoJB&) = delete;

    // Writes everything done so far; the transaction goes on (a new one is started) unless
    // AContinuar is false, when the connection is left without a transaction of the caller's.
    void Commit(bool AContinuar = true);

    // True while the connection has a transaction of a caller's.
    static bool Ativa(const QString& AConexao);

private:
    QString FConexao;
    bool FAberta = false;
};
