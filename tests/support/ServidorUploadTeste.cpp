/*
 * Runs a throwaway PostgreSQL cluster in a temporary folder and, in front of it, an HTTPS test
 * server that accepts one SQL statement per POST as JSON, checks the basic credentials and a key
 * header, binds the named parameters and executes the statement. ClusterPostgres::Criar finds the
 * installed binaries, runs initdb and pg_ctl (as the postgres user when running as root) and
 * creates the XMLNFE table. ServidorUploadTeste keeps a plain pointer to that cluster, so the
 * cluster must outlive it. Modes and fixed answers, set under one mutex, change what Responder
 * returns. Endereco can point the client at a closed port or at a rate-limited relay (TPortaLenta)
 * instead of the server.
 */
#include "ServidorUploadTeste.h"

#include "TestPki.h"
#include "TestServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Walks the version folders from the one sorting last by name backwards, so the first with an
// initdb wins: folders "14" and "16" both having it give ".../16/bin". Empty when none has it.
QString PastaBinarios()
{
    const QDir raiz(QStringLiteral("/usr/lib/postgresql"));
    QStringList versoes = raiz.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = versoes.crbegin(); it != versoes.crend(); ++it) {
        const QString bin = raiz.filePath(*it + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

// Binds port 0 on loopback so the kernel picks a free port, reads it back and closes the socket.
// The port is only likely to stay free, which is why Criar retries the start. Returns 0 on any
// failure.
int PortaLivre()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    int porta = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        porta = ntohs(a.sin_port);
    ::close(s);
    return porta;
}

// Runs a PostgreSQL program, as the "postgres" user when asked; false with its output.
bool Rodar(bool AComoPostgres, const QString& APrograma, const QStringList& AArgs, QString* ASaida)
{
    QProcess p;
    // Merged channels put stderr into the returned output, so the failure text includes the
    // program's own messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (AComoPostgres)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), APrograma} + AArgs);
    else
        p.start(APrograma, AArgs);
    // Allows 30 s to start and 180 s to finish; on a time-out the process is killed and the output
    // is replaced by "não terminou".
    if (!p.waitForStarted(30000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(5000);
        if (ASaida)
            *ASaida = APrograma + QStringLiteral(" não terminou");
        return false;
    }
    if (ASaida)
        *ASaida = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Created by Criar. The unique (CHNFE, CNPJCLIENTE) constraint makes a second insert of the same
// key for the same client fail, and Responder reports that as HTTP 200 with sucesso false.
const char* kEsquema =
    "CREATE TABLE XMLNFE ("
    " ID SERIAL PRIMARY KEY, CANCELADA INTEGER, XNUMERONFE VARCHAR(9), XSERIE INTEGER, MODELO INTEGER,"
    " CHNFE VARCHAR(44) NOT NULL, CNPJCPF VARCHAR(14), XNOME VARCHAR(60), IE VARCHAR(14), DHEMI TIMESTAMP,"
    " TPNF INTEGER, VNF NUMERIC(15,2), DIGVAL VARCHAR(28), DHRECBTO TIMESTAMP, NPROT VARCHAR(15),"
    " NFE CHAR(1) NOT NULL, DFE CHAR(1), CNPJCLIENTE VARCHAR(14) NOT NULL, XML TEXT,"
    " CONSTRAINT xmlnfe_idxunico UNIQUE (CHNFE, CNPJCLIENTE))";

// A door on loopback in front of the peer that reads what the client sends at a steady rate
// and passes it on at once; the answer goes back as it comes. The kernels' buffers are left as
// they are: the client hands over far more than the peer has read. One connection at a time.
class TPortaLenta {
public:
    // FPorta stays 0 if creating, binding, listening or naming the socket fails. The thread starts
    // in any case and starts last, after every member it reads is set.
    TPortaLenta(quint16 ADestino, qint64 ABytesPorSegundo) : FDestino(ADestino), FTaxa(ABytesPorSegundo)
    {
        FEscuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(FEscuta, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(FEscuta, 4) == 0 &&
            ::getsockname(FEscuta, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            FPorta = ntohs(a.sin_port);
        FLaco = std::thread([this] { Rodar(); });
    }
    // The loop polls every 50 ms and Passar every 5 ms, so the join returns shortly after FParar
    // is set. The listening socket is closed only after the thread can no longer poll it.
    ~TPortaLenta()
    {
        FParar = true;
        FLaco.join();
        ::close(FEscuta);
    }
    quint16 Porta() const { return FPorta; }
    // Total bytes passed from client to peer over every connection. It is atomic because the test
    // thread reads it while the relay thread adds to it.
    qint64 Lidos() const { return FLidos; }

private:
    // Serves one client at a time. For each one it opens a fresh connection to FDestino on
    // loopback and relays until either side ends, then closes both. A client whose peer connection
    // fails is simply closed.
    void Rodar()
    {
        while (!FParar) {
            pollfd e{FEscuta, POLLIN, 0};
            if (::poll(&e, 1, 50) <= 0)
                continue;
            const int cliente = ::accept(FEscuta, nullptr, nullptr);
            if (cliente < 0)
                continue;
            const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(FDestino);
            if (::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                Passar(cliente, servidor);
            ::close(servidor);
            ::close(cliente);
        }
    }
    void Passar(int ACliente, int AServidor)
    {
        using namespace std::chrono;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        const auto inicio = steady_clock::now();
        qint64 lidos = 0;
        while (!FParar) {
            // What the rate allows by now, at most a tenth of a second's worth at once.
            const qint64 decorrido = duration_cast<milliseconds>(steady_clock::now() - inicio).count();
            // Bytes allowed now: rate × elapsed − already read, capped at a tenth of a second's
            // worth plus one and at the 64 KiB buffer. At 10000 B/s, after 250 ms with 1500 read,
            // that is min(1000, 1001, 65536) = 1000.
            const qint64 cota = std::min<qint64>({FTaxa * decorrido / 1000 - lidos, FTaxa / 10 + 1, buffer.size()});
            // With no quota the client side is not polled for input, so its data waits in the
            // kernel buffers. The peer's side is always polled.
            pollfd f[2] = {{ACliente, short(cota > 0 ? POLLIN : 0), 0}, {AServidor, POLLIN, 0}};
            // A 5 ms time-out refreshes the quota and rechecks FParar often, even when neither
            // side has data.
            if (::poll(f, 2, 5) < 0)
                return;
            // POLLHUP and POLLERR also lead to a read, so a closed or failed client ends the relay
            // through read returning 0 or less.
            if (cota > 0 && (f[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(ACliente, buffer.data(), size_t(cota));
                if (n <= 0 || !Escrever(AServidor, buffer.constData(), n))
                    return;
                lidos += n;
                // lidos counts this connection only, for the rate; FLidos accumulates across
                // connections for Lidos.
                FLidos += n;
            }
            if (f[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                // The answer direction is not throttled: each read takes up to the full buffer.
                const ssize_t n = ::read(AServidor, buffer.data(), size_t(buffer.size()));
                if (n <= 0 || !Escrever(ACliente, buffer.constData(), n))
                    return;
            }
        }
    }
    // write may take only part of the data, so it loops until everything is written. Returns false
    // as soon as one write returns 0 or less.
    static bool Escrever(int AFd, const char* ADados, ssize_t ATamanho)
    {
        while (ATamanho > 0) {
            const ssize_t n = ::write(AFd, ADados, size_t(ATamanho));
            if (n <= 0)
                return false;
            ADados += n;
            ATamanho -= n;
        }
        return true;
    }

    quint16 FDestino;
    qint64 FTaxa;
    int FEscuta = -1;
    quint16 FPorta = 0;
    std::atomic<qint64> FLidos{0};
    std::atomic<bool> FParar{false};
    std::thread FLaco;
};

}  // namespace

// Order matters: binaries, a kept temporary folder, the socket folder, ownership when root,
// initdb, start, schema. Uses trust authentication, UTF8 without locale, and -N so initdb skips
// syncing to disk.
std::unique_ptr<ClusterPostgres> ClusterPostgres::Criar(QString* Erro)
{
    // Sets Erro when given and returns null. The partly built cluster is destroyed with it, and
    // once FPasta is set its destructor removes the folder.
    auto falha = [&](const QString& m) {
        if (Erro)
            *Erro = m;
        return std::unique_ptr<ClusterPostgres>();
    };
    const QString bin = PastaBinarios();
    if (bin.isEmpty())
        return falha(QStringLiteral("PostgreSQL não instalado (/usr/lib/postgresql/*/bin/initdb)"));
    std::unique_ptr<ClusterPostgres> c(new ClusterPostgres);
    c->FComoPostgres = ::geteuid() == 0;
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/pgup-XXXXXX"));
    if (!tmp.isValid())
        return falha(QStringLiteral("pasta temporária não criada"));
    // Automatic removal is turned off so the folder outlives tmp; the destructor removes it
    // instead.
    tmp.setAutoRemove(false);
    c->FPasta = tmp.path();
    c->FSocket = c->FPasta + QStringLiteral("/s");
    QDir().mkpath(c->FSocket);
    if (c->FComoPostgres) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw)
            return falha(QStringLiteral("usuário postgres inexistente"));
        for (const QString& p : {c->FPasta, c->FSocket})
            if (::chown(QFile::encodeName(p).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return falha(QStringLiteral("chown falhou em ") + p);
    }
    const QString dados = c->FPasta + QStringLiteral("/dados");
    QString saida;
    if (!Rodar(c->FComoPostgres, bin + QStringLiteral("/initdb"),
               {QStringLiteral("-D"), dados, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                QStringLiteral("-N")},
               &saida))
        return falha(QStringLiteral("initdb: ") + saida);
    // Up to five tries, each on a new PortaLivre port, since the port may be taken between
    // choosing and starting. FPorta is reset to 0 after each failure, so five failures report the
    // last pg_ctl output.
    for (int tentativa = 0; tentativa < 5; ++tentativa) {
        c->FPorta = PortaLivre();
        // -k sets the socket folder, an empty listen_addresses opens no TCP socket, and -F turns
        // fsync off. The port still names the Unix socket file.
        const QString opcoes = QStringLiteral("-k %1 -p %2 -c listen_addresses= -F").arg(c->FSocket).arg(c->FPorta);
        if (Rodar(c->FComoPostgres, bin + QStringLiteral("/pg_ctl"),
                  {QStringLiteral("-D"), dados, QStringLiteral("-l"), c->FPasta + QStringLiteral("/log"),
                   QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"), opcoes,
                   QStringLiteral("start")},
                  &saida))
            break;
        c->FPorta = 0;
    }
    if (!c->FPorta)
        return falha(QStringLiteral("pg_ctl start: ") + saida);
    try {
        // Consultar throws on a connection or statement error; the message becomes Criar's error.
        c->Consultar(kEsquema);
    } catch (const std::exception& e) {
        return falha(QString::fromUtf8(e.what()));
    }
    return c;
}

// Nothing to do when no folder was made. A started server is stopped in immediate mode before its
// folder is removed.
ClusterPostgres::~ClusterPostgres()
{
    if (FPasta.isEmpty())
        return;
    if (FPorta)
        Rodar(FComoPostgres, PastaBinarios() + QStringLiteral("/pg_ctl"),
              {QStringLiteral("-D"), FPasta + QStringLiteral("/dados"), QStringLiteral("-m"), QStringLiteral("immediate"),
               QStringLiteral("-w"), QStringLiteral("stop")},
              nullptr);
    QDir(FPasta).removeRecursively();
}

QByteArray ClusterPostgres::Conexao() const
{
    // A host beginning with "/" makes libpq connect through the Unix socket in that folder.
    return QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres").arg(FSocket).arg(FPorta).toUtf8();
}

// Opens a new connection for every call and throws std::runtime_error when connecting or the
// statement fails. Returns the first column of each row, and an empty list for commands.
QStringList ClusterPostgres::Consultar(const QByteArray& ASQL) const
{
    PGconn* con = PQconnectdb(Conexao().constData());
    std::unique_ptr<PGconn, decltype(&PQfinish)> guarda(con, PQfinish);
    if (PQstatus(con) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(con));
    PGresult* r = PQexec(con, ASQL.constData());
    std::unique_ptr<PGresult, decltype(&PQclear)> gr(r, PQclear);
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        throw std::runtime_error(PQresultErrorMessage(r));
    QStringList linhas;
    for (int i = 0; i < PQntuples(r); ++i)
        linhas << QString::fromUtf8(PQgetvalue(r, i, 0));
    return linhas;
}

// State shared between the test thread and the server's answering threads. Trava guards everything
// but Requisicoes, which is atomic.
struct ServidorUploadTeste::Impl {
    ClusterPostgres* Banco = nullptr;
    QString Statement, Usuario, Senha, Chave;
    std::unique_ptr<TestServer> Servidor;
    QTemporaryDir Pasta;
    QString ArquivoCA;
    std::atomic<int> Requisicoes{0};
    mutable std::mutex Trava;
    std::condition_variable Soltar;
    QByteArray UltimoCorpo;
    Modo ModoAtual = Modo::Normal;
    int StatusFixo = 0;  // 0: none
    std::optional<Answer> RespostaFixa;
    QString ErroFixo;
    // Chosen on the first switch to Modo::Fora and reused afterwards; nothing listens on it.
    int PortaFechada = 0;
    bool Parando = false;
    std::unique_ptr<TPortaLenta> PortaLenta;

    // Body is compact JSON such as {"sucesso":false,"erro":"Acesso negado"}; "erro" is left out
    // when empty.
    static Answer Json(int status, bool sucesso, const QString& erro = QString())
    {
        QJsonObject o{{QStringLiteral("sucesso"), sucesso}};
        if (!erro.isEmpty())
            o.insert(QStringLiteral("erro"), erro);
        return Answer::Text(status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
    }

    Answer Responder(const RecordedRequest& req)
    {
        // Counted before any check, so silent, fixed and refused requests are all counted.
        ++Requisicoes;
        {
            std::unique_lock<std::mutex> g(Trava);
            UltimoCorpo = req.body;
            if (ModoAtual == Modo::Silencioso) {
                // In silent mode, wait releases Trava until the destructor sets Parando; the
                // connection is then dropped without an answer.
                Soltar.wait(g, [this] { return Parando; });
                return Answer::Drop();
            }
            // Precedence: silent mode, then the fixed Answer, then the fixed status, then the real
            // checks.
            if (RespostaFixa)
                return *RespostaFixa;
            if (StatusFixo)
                return Json(StatusFixo, false, ErroFixo);
        }
        // For user "u" and password "p" the header must be "Basic dTpw". X-Chave must also equal
        // the key exactly, or the request gets 401.
        const QByteArray esperado =
            "Basic " + (Usuario.toUtf8() + ':' + Senha.toUtf8()).toBase64();
        if (req.Header("Authorization") != esperado || req.Header("X-Chave") != Chave.toUtf8())
            return Json(401, false, QStringLiteral("Acesso negado"));
        const QJsonObject corpo = QJsonDocument::fromJson(req.body).object();
        const QString sql = corpo.value(QStringLiteral("sql")).toString();
        // Only the exact statement text given to the constructor runs; any other gets 403.
        if (sql != Statement)
            return Json(403, false, QStringLiteral("Comando não permitido"));

        // ":NAME" becomes "$n", one number per distinct name.
        QStringList nomes;
        QString convertido;
        static const QRegularExpression re(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
        qsizetype ultimo = 0;
        for (auto it = re.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            const QString nome = m.captured(1).toUpper();
            if (!nomes.contains(nome))
                nomes << nome;
            convertido += sql.mid(ultimo, m.capturedStart() - ultimo) + QLatin1Char('$') +
                          QString::number(nomes.indexOf(nome) + 1);
            ultimo = m.capturedEnd();
        }
        convertido += sql.mid(ultimo);

        QList<QByteArray> valores(nomes.size());
        // Every value starts as NULL. An entry whose valor is JSON null counts as supplied but
        // stays NULL.
        QList<bool> nulos(nomes.size(), true);
        QStringList faltando = nomes;
        for (const QJsonValue& v : corpo.value(QStringLiteral("parametros")).toArray()) {
            const QJsonObject p = v.toObject();
            const QString nome = p.value(QStringLiteral("nome")).toString().toUpper();
            const QString tipo = p.value(QStringLiteral("tipo")).toString();
            const QJsonValue valor = p.value(QStringLiteral("valor"));
            const int i = int(nomes.indexOf(nome));
            // A name absent from the statement gets 400. A repeated name takes the later entry's
            // value.
            if (i < 0)
                return Json(400, false, QStringLiteral("Parâmetro desconhecido: ") + nome);
            faltando.removeAll(nome);
            if (valor.isNull())
                continue;
            bool ok = true;
            // An integer must be a whole JSON number: 12 passes as "12", while 12.5 or "12" gives
            // 400.
            if (tipo == QLatin1String("integer"))
                ok = valor.isDouble() && valor.toDouble() == double(qint64(valor.toDouble())),
                valores[i] = QByteArray::number(qint64(valor.toDouble()));
            else if (tipo == QLatin1String("numeric") || tipo == QLatin1String("text") ||
                     tipo == QLatin1String("timestamp"))
                ok = valor.isString(), valores[i] = valor.toString().toUtf8();
            else if (tipo == QLatin1String("bytes")) {
                // A bytes value is decoded from base64 strictly; invalid base64 or a non-string
                // gives 400.
                const auto d = QByteArray::fromBase64Encoding(valor.toString().toLatin1(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
                ok = valor.isString() && bool(d);
                valores[i] = *d;
            } else
                ok = false;
            if (!ok)
                return Json(400, false, QStringLiteral("Parâmetro com tipo inválido: ") + nome);
            nulos[i] = false;
        }
        // Every name in the statement needs an entry, even a null one, or the request gets 400
        // listing the missing names.
        if (!faltando.isEmpty())
            return Json(400, false, QStringLiteral("Parâmetros sem valor: ") + faltando.join(QLatin1Char(',')));

        std::vector<const char*> ptrs(size_t(nomes.size()));
        // A null pointer sends SQL NULL. The pointers into valores stay valid because valores is
        // not changed afterwards.
        for (qsizetype i = 0; i < nomes.size(); ++i)
            ptrs[size_t(i)] = nulos[i] ? nullptr : valores[i].constData();
        PGconn* con = PQconnectdb(Banco->Conexao().constData());
        std::unique_ptr<PGconn, decltype(&PQfinish)> guarda(con, PQfinish);
        if (PQstatus(con) != CONNECTION_OK)
            return Json(500, false, QString::fromUtf8(PQerrorMessage(con)));
        // Every parameter is sent as text with its type left for the server to infer, and results
        // come back in text format.
        PGresult* r = PQexecParams(con, convertido.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                   nullptr, nullptr, 0);
        std::unique_ptr<PGresult, decltype(&PQclear)> gr(r, PQclear);
        // Only PGRES_COMMAND_OK counts as success, so a statement returning rows is reported as
        // failed. Database errors come back as HTTP 200 with sucesso false and the trimmed
        // message.
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            return Json(200, false, QString::fromUtf8(PQresultErrorMessage(r)).trimmed());
        return Json(200, true);
    }
};

// Writes the test CA to the temporary folder for the client to trust and serves with the test
// PKI's server certificate. If the server does not start, nothing is scripted and Ativo is false.
ServidorUploadTeste::ServidorUploadTeste(ClusterPostgres& ABanco, const QString& AStatementAceito,
                                         const QString& AUsuario, const QString& ASenha, const QString& AChave)
    : d(std::make_unique<Impl>())
{
    d->Banco = &ABanco;
    d->Statement = AStatementAceito;
    d->Usuario = AUsuario;
    d->Senha = ASenha;
    d->Chave = AChave;
    const TestPki& pki = TestPki::Shared();
    d->ArquivoCA = TestPki::WriteFile(d->Pasta.path(), QStringLiteral("ca.pem"), pki.Ca().CertPem());
    d->Servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem());
    if (d->Servidor) {
        Answer a;
        Impl* impl = d.get();
        // The lambda holds the raw Impl pointer, which stays valid while d lives; the destructor
        // stops the server.
        a.responder = [impl](const RecordedRequest& req) { return impl->Responder(req); };
        d->Servidor->Script("POST", "/cgi-bin/Tovrex.exe/", a);
    }
}

ServidorUploadTeste::~ServidorUploadTeste()
{
    {
        std::lock_guard<std::mutex> g(d->Trava);
        // Set under the lock and then notified, so every request held in silent mode wakes and
        // drops its connection.
        d->Parando = true;
    }
    d->Soltar.notify_all();
    // Resetting the relay joins its thread.
    d->PortaLenta.reset();
    if (d->Servidor)
        d->Servidor->Stop();
}

bool ServidorUploadTeste::Ativo() const { return bool(d->Servidor); }
// Clears both fixed answers. Switching to Fora picks the closed port once.
void ServidorUploadTeste::DefinirModo(Modo AModo)
{
    std::lock_guard<std::mutex> g(d->Trava);
    d->ModoAtual = AModo;
    d->StatusFixo = 0;
    d->RespostaFixa.reset();
    if (AModo == Modo::Fora && !d->PortaFechada)
        d->PortaFechada = PortaLivre();
}

void ServidorUploadTeste::ResponderSempre(int AStatus, const QString& AErro)
{
    std::lock_guard<std::mutex> g(d->Trava);
    d->ModoAtual = Modo::Normal;
    d->StatusFixo = AStatus;
    d->ErroFixo = AErro;
    // The fixed Answer is cleared because it would take precedence over this status.
    d->RespostaFixa.reset();
}

void ServidorUploadTeste::ResponderSempre(const Answer& AResposta)
{
    std::lock_guard<std::mutex> g(d->Trava);
    d->ModoAtual = Modo::Normal;
    // StatusFixo is left as it is, but it has no effect while a fixed Answer is set.
    d->RespostaFixa = AResposta;
}

void ServidorUploadTeste::LerDevagar(qint64 ABytesPorSegundo)
{
    std::lock_guard<std::mutex> g(d->Trava);
    // Any previous relay is destroyed first (joining its thread). A rate of 0 or less leaves none.
    d->PortaLenta.reset();
    if (ABytesPorSegundo > 0 && d->Servidor)
        d->PortaLenta = std::make_unique<TPortaLenta>(d->Servidor->Port(), ABytesPorSegundo);
}

qint64 ServidorUploadTeste::LidosDevagar() const
{
    std::lock_guard<std::mutex> g(d->Trava);
    return d->PortaLenta ? d->PortaLenta->Lidos() : 0;
}

// Fora takes precedence over the relay, and the relay over the server's own address. Empty when
// the server did not start.
QString ServidorUploadTeste::Endereco() const
{
    {
        std::lock_guard<std::mutex> g(d->Trava);
        if (d->ModoAtual == Modo::Fora)
            return QStringLiteral("https://localhost:%1").arg(d->PortaFechada);
        if (d->PortaLenta)
            return QStringLiteral("https://localhost:%1").arg(d->PortaLenta->Porta());
    }
    return d->Servidor ? d->Servidor->BaseUrlLocalhost() : QString();
}
QString ServidorUploadTeste::ArquivoCA() const { return d->ArquivoCA; }
int ServidorUploadTeste::Requisicoes() const { return d->Requisicoes; }
QByteArray ServidorUploadTeste::UltimoCorpo() const
{
    std::lock_guard<std::mutex> g(d->Trava);
    return d->UltimoCorpo;
}

}  // namespace testsupport
