#pragma once
// A database failure in the user's words: what was being done, on what, and the cause, the
// engine's common failures said in Portuguese. The engine's own text stays with the exception
// for the code that tells failures apart.

#include "rtl/Exception.h"

#include <QString>

class QSqlError;

class EErroBanco : public Exception {
public:
    // AOperacao says what was being done ("ao inserir em XMLNFE"); AMotor is the engine's text.
    EErroBanco(const QString& AOperacao, const QString& AMotor);

    const QString& Operacao() const { return FOperacao; }
    const QString& Causa() const { return FCausa; }
    const QString& Motor() const { return FMotor; }
    // The connection is gone: nothing more can be done on it, whatever the item.
    bool ConexaoPerdida() const;
    // The item's own failure (a value its column refuses, a row another station holds or
    // already has, a rule of the table the row breaks): the next item may well be written.
    // Anything else (the connection, the disk, a read-only database, a table or a permission
    // missing) fails every item alike.
    bool DoRegistro() const;

private:
    QString FOperacao;
    QString FCausa;
    QString FMotor;
};

// The cause, in Portuguese, of the engine's text of a failure; one line.
QString CausaErroBanco(const QString& AMotor);
bool ConexaoBancoPerdida(const QString& AMotor);
bool FalhaBancoDoRegistro(const QString& AMotor);
// What a statement does, for the message: "ao inserir em XMLNFE", "ao consultar XMLCFG"...
QString OperacaoDoComando(const QString& ASQL);
// The engine's words for a failure, else the driver's.
QString TextoErroBanco(const QSqlError& AErro);
