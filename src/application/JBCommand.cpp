#include "JBCommand.h"

#include "rtl/Exception.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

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
    if (FParametros.empty()) {
        ok = q.exec(CommandText);
    } else {
        ok = q.prepare(CommandText);
        if (ok) {
            static const QRegularExpression re(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
            QSet<QString> feitos;
            auto it = re.globalMatch(CommandText);
            while (it.hasNext()) {
                const QString nome = it.next().captured(1);
                if (feitos.contains(nome.toUpper()))
                    continue;
                feitos.insert(nome.toUpper());
                auto p = FParametros.find(nome.toUpper());
                q.bindValue(QLatin1Char(':') + nome, p != FParametros.end() ? p->second : QVariant());
            }
            ok = q.exec();
        }
    }
    if (!ok) {
        QString t = q.lastError().databaseText().trimmed();
        if (t.isEmpty())
            t = q.lastError().text().trimmed();
        throw Exception(t);
    }
    static const QRegularExpression dml(QStringLiteral("^\\s*(insert|update|delete|merge|update\\s+or)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    const int linhas = dml.match(CommandText).hasMatch() ? q.numRowsAffected() : -1;
    q.finish();
    db.commit();  // a no-op unless the caller opened a transaction
    return linhas;
}
