#pragma once
// A database failure in the user's words: what was being done, on what, and the cause, the
// engine's common failures said in Portuguese. Whose a failure is, the text does not tell: the
// code that must know asks the database itself.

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

private:
    QString FOperacao;
    QString FCausa;
    QString FMotor;
};

// The cause, in Portuguese, of the engine's text of a failure; one line.
QString CausaErroBanco(const QString& AMotor);
bool ConexaoBancoPerdida(const QString& AMotor);
// The cause of a connection to the server AServidor ("host", "host/port", "[IPv6]/port") that
// could not be made: the server named, and whether it refused, was not found, could not be
// reached or did not answer as Firebird. A connection never made is not said lost. The engine
// does not say why a connection could not be established (FalhaAoEstabelecerConexao) nor
// whether what "rejected" it was a Firebird server (ConexaoRejeitada): AErroRede is what the
// server answered a connection of the caller's (SondarServidorFirebird), -1 when not asked. A
// database the server finds shorter than it expects is said as an incomplete copy.
QString CausaFalhaAoConectar(const QString& AMotor, const QString& AServidor, int AErroRede = -1);
// What the probe of the server (SondarServidorFirebird) found, in the user's words, the server
// named: not found, refused, silent, unreachable, or not a Firebird server.
QString CausaServidorSemConexao(const QString& AServidor, int AErroRede);
// The cause of an embedded database AArquivo that could not be opened: a symbolic link to
// nothing is said naming its target, a file that starts as a database but is cut short as an
// incomplete copy, a folder at the program's own database (ANomeadoNoIni false) as a folder to
// move away; the rest as CausaErroBanco says it.
QString CausaFalhaAoAbrirBanco(const QString& AMotor, const QString& AArquivo, bool ANomeadoNoIni);
// When the name AArquivo cannot be resolved to a file because of links (a link to nothing, the
// last target of a chain named; links in a loop, at the name or at a folder of the path), that
// said as the start says it; empty otherwise. Asked before the engine meets the name: a loop
// sends it into a recursion without end.
QString CausaBancoLinkSemDestino(const QString& AArquivo);
bool FalhaAoEstabelecerConexao(const QString& AMotor);
// The engine's text says the server rejected the connection.
bool ConexaoRejeitada(const QString& AMotor);
// What a statement does, for the message: "ao inserir em XMLNFE", "ao consultar XMLCFG"...
QString OperacaoDoComando(const QString& ASQL);
// The engine's words for a failure, else the driver's.
QString TextoErroBanco(const QSqlError& AErro);
