#pragma once
// Upload of one checked invoice to the remote database: one insert-or-update of its XMLNFE
// table, posted as the statement and its typed parameters in JSON over HTTPS (the
// server's certificate verified), after which the local rows of the key record where
// the file went.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "rtl/Exception.h"

#include <functional>

class TDM;
class TEsperaEnvio;
class TNotaConferida;

// The remote statement, exactly as the server accepts it.
extern const QString SQL_SALVA_SERVIDOR;

// Section "Servidor Nuvem" of the program's ini file. Credentials are installation values:
// never literals in code, never logged.
//  Endereco  "https://host:port"; empty: the upload is not configured and fails to connect
//  Caminho   the pooler path ("/cgi-bin/Tovrex.exe/")
//  Pooler    the pooler name ("TServerMethodDM.RESTDWPoolerDB1")
//  Usuario, Senha  the login (HTTP basic authentication)
//  Chave     the installation key sent with every request
//  Senha and Chave are kept encrypted with the installation key (CifrarSegredo); a clear
//  value is taken once and the file rewritten with it encrypted.
//  TimeOut   how long, in milliseconds, a request may go without a byte moving once connected
//            before it is given up (15000): a silent server costs that much, a large file on a
//            slow link goes on while the server takes it (acknowledges what was sent). The connection itself, TLS
//            handshake included, gets TempoConexao; the answer, TClienteServidor::TempoResposta.
//  ArquivoCA a PEM file of the authorities trusted for the server; empty: the system's. One
//            that holds no certificate readable in PEM (a DER one) is refused before connecting.
struct TParametrosServidor {
    QString Endereco;
    QString Caminho = QStringLiteral("/cgi-bin/Tovrex.exe/");
    QString Pooler = QStringLiteral("TServerMethodDM.RESTDWPoolerDB1");
    QString Usuario;
    QString Senha;
    QString Chave;
    int TimeOut = 15000;
    QString ArquivoCA;
    // The ini file the values came from (named when ArquivoCA must be set there).
    QString ArquivoIni;
    // Set when a stored Senha or Chave could not be decrypted (altered, or another
    // installation's key); those stay empty and Executar raises this before sending anything.
    QString ErroCredenciais;
    // Set when a clear Senha or Chave could not be written back encrypted: the line naming the
    // ini and the cause (they serve in clear meanwhile).
    QString AvisoIni;
    // A value that could not be read as its key's kind (TimeOut not a number, past the integer's
    // range, or not above zero): the line naming it and the default that applies (LerNumeroIni),
    // said at the start.
    QStringList AvisosValores;
};
// AOutroGuardado: a value kept outside the ini that needs a key file not here (see
// TSegredosIni::Regravar); the clear secrets then stay in clear.
TParametrosServidor LerParametrosServidor(const QString& AArquivoIni, const QString& AOutroGuardado = QString());

// One typed parameter of a remote statement.
struct TParametroRemoto {
    QString Nome;
    QString Tipo;  // "integer", "numeric", "text", "timestamp", "bytes" (base64 of exact bytes)
    QJsonValue Valor;
};

// The answer of one remote statement.
struct TRespostaServidor {
    bool Sucesso = false;
    QString Erro;  // the server's error text when not successful
};

// The small HTTPS client of the remote database.
class TClienteServidor {
public:
    explicit TClienteServidor(const TParametrosServidor& AParametros) : FParametros(AParametros) {}

    // Whether an address is set (without one nothing can be sent).
    bool Configurado() const { return !FParametros.Endereco.trimmed().isEmpty(); }

    // The JSON body of a statement with its parameters.
    QByteArray MontarRequisicao(const QString& ASQL, const QList<TParametroRemoto>& AParametros) const;

    // Posts the statement. A server that cannot be reached (not configured, unreadable
    // credentials, refused, name not found, certificate not trusted, no connection within
    // TempoConexao) raises ESemConexaoServidor; a failure after the request went out (no
    // progress for TimeOut, the answer not whole within TempoResposta, broken answer, an answer
    // larger than LimiteResposta once decompressed) or any answer that is not about the
    // statement raises EFalhaExecucaoServidor; a wait given up raises EEnvioDesistido. What is
    // returned is the service's success, or its refusal of the statement: its JSON refusal
    // with the cause (HTTP 200, 400, 409, 422), or HTTP 413 (too large). A redirect, 404, 429
    // (its Retry-After in SegundosPedidos), a page that is not the service's JSON, 401, 403 and
    // 5xx are about the server.
    TRespostaServidor Executar(const QString& ASQL, const QList<TParametroRemoto>& AParametros);

    // When set, the request runs on a worker while this is called every few milliseconds
    // (the window lets its messages run); false gives the request up and Executar raises.
    std::function<bool()> AoAguardar;

    // Milliseconds the whole answer may take once the server has taken the whole request (TimeOut when longer):
    // a server trickling it is given up then, whatever its rate. Tests shorten it.
    static constexpr long kTempoResposta = 30000;
    long TempoResposta = kTempoResposta;

    // The server answers a few bytes of JSON; more than this is refused.
    static constexpr qsizetype LimiteResposta = 1024 * 1024;
    // Milliseconds to connect to the server (name, TCP and TLS handshake).
    static constexpr long TempoConexao = 5000;

private:
    TParametrosServidor FParametros;
};

// A failure that is not about the file: the server not configured, not reached, silent or
// its answer lost, or the wait given up. Every other file would meet the same, so a round of
// uploads ends at it (TRodadaEnvio). Only the server's answer about a file is that file's.
class EFalhaServidor : public Exception {
public:
    using Exception::Exception;
    // The wait the server asked for (HTTP 429 with Retry-After), in seconds; 0: none.
    int SegundosPedidos = 0;
};

// The server could not be reached; Detalhe holds the transport's own words, for the log.
class ESemConexaoServidor : public EFalhaServidor {
public:
    ESemConexaoServidor(const QString& AMensagem, const QString& ADetalhe)
        : EFalhaServidor(AMensagem), Detalhe(ADetalhe) {}
    QString Detalhe;
};

// The request went out but no usable answer came back (no progress, an answer too slow,
// dropped connection), or the answer was about the server (the login refused, the server
// failing, a redirect, a path not found, "too many requests", a page that is not the service).
class EFalhaExecucaoServidor : public EFalhaServidor {
public:
    EFalhaExecucaoServidor(const QString& AMensagem, const QString& AErro) : EFalhaServidor(AMensagem), Erro(AErro) {}
    QString Erro;
};

// The wait was given up (the program is closing): nothing was learnt about the server.
class EEnvioDesistido : public EFalhaServidor {
public:
    using EFalhaServidor::EFalhaServidor;
};

// One round of uploads: a folder import, "Sobe todos", the list refresh's pending rows. A file
// the server refuses stays that file's failure (its line said by the sender) and the round goes
// on; the first failure of the server ends it, and the files after it are not tried: they stay
// pending for the next round, which costs at most one failed attempt (one time-out).
class TRodadaEnvio {
public:
    // A round on its own: no wait is kept.
    TRodadaEnvio() = default;
    // A round that tells AEspera how the server did. An automatic one tries nothing while that
    // wait lasts: it starts ended (EmEspera), every file counted as pending.
    TRodadaEnvio(TEsperaEnvio& AEspera, bool AAutomatica);
    // Sends one file unless the round has ended (it is then only counted as pending). AEnviar
    // gives true when the server stored the file and false when its answer refused it. An
    // EFalhaServidor ends the round; any other exception is this file's and passes on.
    bool Enviar(const std::function<bool()>& AEnviar);
    // Ends the round before anything more is sent (a failure met by an earlier round of the
    // same action).
    void Interromper(const QString& ACausa) { FCausa = ACausa; }
    // Counts a file left for the next round without trying it (only once the round has ended).
    void Adiar() { ++FNaoTentados; }
    bool Interrompida() const { return !FCausa.isEmpty(); }
    // Held by the wait after an earlier failure of the server.
    bool EmEspera() const { return FEmEspera; }
    const QString& Causa() const { return FCausa; }
    int Enviados() const { return FEnviados; }
    int Pendentes() const { return FRecusados + FNaoTentados; }
    // "N de M arquivo(s) enviado(s); P pendente(s) para <AQuando>".
    QString Contagem(const QString& AQuando) const;
    // The round's closing line when a file stays pending: "<prefix>: <Contagem> (why)", with
    // ProximaTentativa after it; empty when every file went.
    QString Resumo(const QString& APrefixo, const QString& AQuando) const;
    // " - próxima tentativa automática a partir de HH:MM" while the server's failure holds the
    // automatic rounds and this round met it; empty otherwise.
    QString ProximaTentativa() const;

private:
    TEsperaEnvio* FEspera = nullptr;
    bool FEmEspera = false;
    QString FCausa;
    int FEnviados = 0;
    int FRecusados = 0;   // refused by the server, or failed for a cause of the file
    int FNaoTentados = 0; // left for the next round, the one the server failed included
};

class TEnvioServidor {
public:
    TEnvioServidor(TDM& ADM, const TParametrosServidor& AParametros);

    // The certificate's CNPJ; by default the data module's NF-e component's.
    std::function<QString()> CNPJCertificado;

    // Uploads one checked invoice: its text, as the check returned it, is what the server gets
    // (nothing is read again). True when the row was stored; false when the server's answer
    // refused it (written to the XML trace log, the cause in UltimaFalha). A failure that is
    // not about the file raises EFalhaServidor, logged too.
    bool SalvaServidor(const TNotaConferida& ANota, const QString& ARotuloPasta);

    // The folder label of an upload: the certificate holder's name + "_" + its CNPJ.
    static QString RotuloPasta(const QString& ANome, const QString& ACNPJ) { return ANome + QLatin1Char('_') + ACNPJ; }
    // "C:/XML/" + label + "/" + the file's name.
    static QString CaminhoServidor(const QString& ARotuloPasta, const QString& AArquivo);

    // Why the last SalvaServidor gave false, in the user's words; empty after one that went.
    const QString& UltimaFalha() const { return FUltimaFalha; }

    TClienteServidor& Cliente() { return FCliente; }
    bool Configurado() const { return FCliente.Configurado(); }

private:
    TDM& FDM;
    TClienteServidor FCliente;
    QString FUltimaFalha;
};
