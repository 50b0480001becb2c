#pragma once
// Creation of a Firebird database file through the client library (Qt Sql cannot create
// one) and the base schema of a fresh database.

#include <QString>
#include <QStringList>

// Creates the database file APath (the embedded engine when AServidor is empty, else
// "host[/port]:path" on that server) with the given default character set. Raises
// Exception with Firebird's own text when the file exists or cannot be made. The user and
// password are only sent when not empty.
void CriarBancoFirebird(const QString& APath, const QString& AServidor, const QString& AUsuario,
                        const QString& ASenha, const QString& ACharSet = QStringLiteral("UTF8"));

// The name a new database is made under, beside AArquivo, until it is whole.
QString ArquivoBancoEmCriacao(const QString& AArquivo);

// Gives the whole new database ANovo its name AArquivo, durably, and never over a file of that
// name (which stays as it is: the call raises). Raises Exception naming AArquivo and the cause.
void PorBancoNoLugar(const QString& ANovo, const QString& AArquivo);

// The statements of the base schema (three tables, their index and the two generators),
// taken from the program's resources.
QStringList EsquemaBase();

// Splits a script at the ";" that ends a line; comments ("--") and blank statements go.
QStringList DividirScriptSQL(const QString& AScript);

// The start's check, before the embedded engine is touched: the database's folder and the
// engine's (made when missing) can be written, and have room for the engine's files and, with
// ABancoNovo, for a new database, as a disk whose files cannot be sparse takes them. Probe pages
// a killed start left there go first. Raises Exception naming the folder that refused and the
// cause in the user's words ("disco cheio", "disco somente leitura", "permissão negada").
void ConferirPastasDoBanco(const QString& APastaBanco, bool ABancoNovo);
// Writes a page in APasta and syncs it, under a name of its own removed at once: 0, or the
// system's error (ENOSPC: the disk is full, whatever size it reports).
int ErroAoGravarNaPasta(const QString& APasta);

// What SondarServidorFirebird says besides the system's errors: no address has that name; the
// port took the connection but nothing there answered as a Firebird server; the name could not
// be looked up, no name server having answered.
constexpr int kServidorNaoEncontrado = -2;
constexpr int kServidorNaoRespondeComoFirebird = -3;
constexpr int kServidorDeNomesSemResposta = -4;
// What the probe says of a lookup of the server's name that failed: AErroBusca is getaddrinfo's
// result, AErrno the system's error when that is EAI_SYSTEM.
int ErroDaBuscaDoServidor(int AErroBusca, int AErrno);
// Asks the server AServidor ("host", "host/port", "[IPv6]" or "[IPv6]/port", 3050 by default)
// for a TCP connection, as the client library would: 0 when it is taken, else the system's error
// (ECONNREFUSED, ETIMEDOUT, ...) or kServidorNaoEncontrado. With AFalar, a connection taken is
// then sent the protocol's opening request: kServidorNaoRespondeComoFirebird when no Firebird
// answer comes. AEsperaMs bounds the whole probe (every address of the name, and the answer);
// only the name's lookup is outside it.
int SondarServidorFirebird(const QString& AServidor, int AEsperaMs = 3000, bool AFalar = false);
// Why the client library cannot read AServidor as a server's address, in the user's words with
// the form to write: a port after a colon ("host:port", as other tools write it), an IPv6
// address without brackets (it would be taken for a local file's name), a port that is not a
// number. Empty when it reads it.
QString MotivoServidorMalEscrito(const QString& AServidor);

// Points the embedded engine's lock and temporary files at AFolder (created when missing),
// unless the environment already chose them. Parallel processes then keep apart. From then on
// a bus error (the engine's mapped files could not grow: a full disk) ends the process with one
// line on stderr naming that folder and the cause, instead of a crash.
void DefinirPastaTrabalhoFirebird(const QString& AFolder);
// The start is over, the database open: a bus error from then on is said as what is known of it
// (a file the program or the engine maps could not be read or grown), not as a database that
// could not be opened.
void MarcarPartidaConcluida();

// The engine opens its shared files (lock table, monitoring) in a loop that goes on while errno
// says EINTR, whatever the call returned: an EINTR left in errno by a signal that broke the
// event loop's wait (Ctrl+C, SIGTERM, a child process ending) kept it spinning for good inside
// the detach at close. Called right before each call that attaches, creates, detaches or stops.
void LimparErrnoParaFirebird();

// Stops the embedded engine's threads and closes what the client library keeps open.
// Called once at the end of the process, after every connection was closed.
void EncerrarFirebird();
