#pragma once
// One statement run against the program's database and committed at once.

#include <QString>
#include <QVariant>

#include <map>

class TJBCommand {
public:
    explicit TJBCommand(const QString& AConexao = QString());

    QString CommandText;
    void ParamByName(const QString& ANome, const QVariant& AValor) { FParametros[ANome.toUpper()] = AValor; }
    void ClearParams() { FParametros.clear(); }
    // Runs CommandText with the parameters it names; raises Exception with the database's
    // text on failure. Returns the number of rows touched (-1 when the driver cannot tell).
    int Execute();
    void SetNomeConexao(const QString& AConexao) { FConexao = AConexao; }

private:
    QString FConexao;
    std::map<QString, QVariant> FParametros;
};
