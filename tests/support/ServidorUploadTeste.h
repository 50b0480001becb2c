#pragma once
// The remote database of the upload, for tests: a throw-away PostgreSQL cluster (initdb and
// pg_ctl on a private socket folder and a free port, as the "postgres" system user when the
// tests run as root) and an HTTPS peer that checks the login and key, accepts only the
// upload's statement, binds its typed parameters and runs it through libpq.

#include "TestServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

class ClusterPostgres {
public:
    // Creates and starts the cluster with the XMLNFE table and its unique constraint.
    // Null (with the reason in Erro) when PostgreSQL cannot run here.
    static std::unique_ptr<ClusterPostgres> Criar(QString* Erro = nullptr);
    ~ClusterPostgres();  // stops the server and removes the cluster
    ClusterPostgres(const ClusterPostgres&) = delete;
    ClusterPostgres& operator=(const ClusterPostgres&) = delete;

    // libpq connection string of the cluster.
    QByteArray Conexao() const;
    // One column of the result of a query, as text (null as empty); throws on error.
    QStringList Consultar(const QByteArray& ASQL) const;

private:
    ClusterPostgres() = default;
    QString FPasta;
    QString FSocket;
    int FPorta = 0;
    bool FComoPostgres = false;
};

class ServidorUploadTeste {
public:
    // Statement accepted by the peer; anything else is refused.
    ServidorUploadTeste(ClusterPostgres& ABanco, const QString& AStatementAceito, const QString& AUsuario,
                        const QString& ASenha, const QString& AChave);
    ~ServidorUploadTeste();

    // How the peer behaves from now on. Silencioso: it accepts each request and never answers
    // (held until the peer is destroyed), a stall past any client time-out. Fora: Endereco names
    // a loopback port where nothing listens, so every connection is refused.
    enum class Modo { Normal, Silencioso, Fora };
    void DefinirModo(Modo AModo);
    // From now on every request gets this status and {"sucesso": false, "erro": AErro}, whatever
    // it holds (a refusal of each file with 200, the login or the server with 401, 403, 5xx);
    // DefinirModo ends it.
    void ResponderSempre(int AStatus, const QString& AErro);
    // From now on every request gets this answer as it is (a redirect, a page that is not the
    // service, an answer trickled byte by byte...); DefinirModo ends it.
    void ResponderSempre(const Answer& AResposta);
    // From now on the peer reads each request at no more than ABytesPorSegundo, to its last
    // byte (0: as fast as it comes), as a slow link or a busy server does: what the client's
    // kernel took is not yet read. Endereco then names the slow door.
    void LerDevagar(qint64 ABytesPorSegundo);

    bool Ativo() const;
    QString Endereco() const;     // "https://localhost:PORT"
    QString ArquivoCA() const;    // PEM of the authority that signed the peer's certificate
    int Requisicoes() const;      // requests received (held ones included)
    QByteArray UltimoCorpo() const;
    // Bytes the peer has read through the slow door (LerDevagar), every request counted.
    qint64 LidosDevagar() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace testsupport
