#include "BancoFirebird.h"

#include "KerboUtilArquivo.h"
#include "rtl/Exception.h"

#include <ibase.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

QString TextoStatus(const ISC_STATUS* status)
{
    QStringList partes;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        partes << QString::fromUtf8(buffer).trimmed();
    return partes.join(QStringLiteral(" - "));
}

// The system's error the engine's status carries (a write that found the disk full), or 0.
int ErroSistemaDoStatus(const ISC_STATUS* status)
{
    for (const ISC_STATUS* p = status; p[0] != isc_arg_end;) {
        if (p[0] == isc_arg_unix)
            return int(p[1]);
        p += p[0] == isc_arg_cstring ? 3 : 2;
    }
    return 0;
}

QString Aspas(const QString& s)
{
    QString r = s;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

// What the engine's bus error says, made before it can happen: the handler may only write.
char gPastaMotor[4096];
char gLinhaDiscoCheio[8192];
char gLinhaFalhaGravacao[8192];
char gLinhaAposPartidaCheio[8192];
char gLinhaAposPartida[8192];
volatile sig_atomic_t gPartidaConcluida = 0;

// The engine maps its shared files (lock table, trace, monitoring) and grows them by writing
// into the mapping: where the disk cannot give the pages, the write is a bus error, not a
// failed call. Said in one line, and the program ends without its window. Once the start is
// over the database is open, and any mapped file of the process may be the one (Qt's fonts, a
// file of the program's): only that much is said.
void AoFalharArquivoDoMotor(int)
{
    struct statfs fs;
    // A file system that reports no size at all is not taken as full.
    const bool cheio = ::statfs(gPastaMotor, &fs) == 0 && fs.f_blocks > 0 &&
                       quint64(fs.f_bavail) * quint64(fs.f_bsize) < 1024 * 1024;
    const char* linha = gPartidaConcluida ? (cheio ? gLinhaAposPartidaCheio : gLinhaAposPartida)
                                          : (cheio ? gLinhaDiscoCheio : gLinhaFalhaGravacao);
    const ssize_t escrito = ::write(STDERR_FILENO, linha, std::strlen(linha));
    (void)escrito;
    ::_exit(1);
}

void CopiarLinha(char* ADestino, size_t ATamanho, const QByteArray& ATexto)
{
    std::strncpy(ADestino, ATexto.constData(), ATamanho - 1);
    ADestino[ATamanho - 1] = 0;
}

void VigiarArquivosDoMotor()
{
    const QString pasta = QFile::decodeName(qgetenv("FIREBIRD_LOCK"));
    CopiarLinha(gPastaMotor, sizeof gPastaMotor, QFile::encodeName(pasta));
    const QString inicio = QStringLiteral("O banco de dados não pôde ser aberto: os arquivos do motor do banco em %1 "
                                          "não puderam ser criados ou aumentados: ")
                               .arg(QDir::toNativeSeparators(pasta));
    CopiarLinha(gLinhaDiscoCheio, sizeof gLinhaDiscoCheio,
                (inicio + DescreverErroSistema(ENOSPC) + QStringLiteral(".\n")).toUtf8());
    CopiarLinha(gLinhaFalhaGravacao, sizeof gLinhaFalhaGravacao,
                (inicio + DescreverErroSistema(EIO) + QStringLiteral(".\n")).toUtf8());
    const QString depois = QStringLiteral("Trata XML: um arquivo que o programa ou o motor do banco de dados mapeia na "
                                          "memória não pôde ser lido ou aumentado");
    CopiarLinha(gLinhaAposPartidaCheio, sizeof gLinhaAposPartidaCheio,
                (depois + QStringLiteral(" (%1 em %2); o programa termina.\n")
                              .arg(DescreverErroSistema(ENOSPC), QDir::toNativeSeparators(pasta)))
                    .toUtf8());
    CopiarLinha(gLinhaAposPartida, sizeof gLinhaAposPartida,
                (depois + QStringLiteral(" (o disco pode estar cheio); o programa termina.\n")).toUtf8());
    struct sigaction acao;
    std::memset(&acao, 0, sizeof acao);
    acao.sa_handler = AoFalharArquivoDoMotor;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGBUS, &acao, nullptr);
}

}  // namespace

void CriarBancoFirebird(const QString& APath, const QString& AServidor, const QString& AUsuario,
                        const QString& ASenha, const QString& ACharSet)
{
    static const QRegularExpression charsetValido(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!charsetValido.match(ACharSet).hasMatch())
        throw Exception(QStringLiteral("Conjunto de caracteres inválido: ") + ACharSet);
    const QString alvo = AServidor.trimmed().isEmpty() ? APath : AServidor.trimmed() + QLatin1Char(':') + APath;
    QString sql = QStringLiteral("CREATE DATABASE ") + Aspas(alvo);
    if (!AUsuario.isEmpty())
        sql += QStringLiteral(" USER ") + Aspas(AUsuario);
    if (!ASenha.isEmpty())
        sql += QStringLiteral(" PASSWORD ") + Aspas(ASenha);
    sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET ") + ACharSet;

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const QByteArray texto = sql.toUtf8();
    LimparErrnoParaFirebird();
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, texto.constData(), SQL_DIALECT_V6, nullptr)) {
        // A cause the system names ("disco cheio") is said in the user's words alone.
        const int sistema = ErroSistemaDoStatus(status);
        throw Exception(QStringLiteral("Não foi possível criar o banco de dados %1: %2")
                            .arg(APath, sistema ? DescreverErroSistema(sistema) : TextoStatus(status)));
    }
    LimparErrnoParaFirebird();
    isc_detach_database(status, &db);
}

QString ArquivoBancoEmCriacao(const QString& AArquivo) { return AArquivo + QStringLiteral(".criando"); }

void PorBancoNoLugar(const QString& ANovo, const QString& AArquivo)
{
    const QByteArray novo = QFile::encodeName(ANovo);
    const auto falha = [&](int AErro) {
        throw Exception(QStringLiteral("Não foi possível pôr no lugar o banco de dados criado %1: %2")
                            .arg(QDir::toNativeSeparators(AArquivo), DescreverErroSistema(AErro)));
    };
    // Its pages on disk before its name: a power cut never leaves the name over a partial file.
    const int fd = ::open(novo.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        falha(errno);
    const int erroSync = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (erroSync)
        falha(erroSync);
    // Never over a file of that name; other starts of this folder are held out by the
    // single-instance hold meanwhile.
    if (const int erro = DarNomeSemSobrescrever(ANovo, AArquivo))
        falha(erro);
    if (const int erro = SincronizarPasta(QFileInfo(AArquivo).absolutePath()))
        falha(erro);
}

QStringList DividirScriptSQL(const QString& AScript)
{
    QStringList comandos;
    QString atual;
    const QStringList linhas = AScript.split(QLatin1Char('\n'));
    for (QString linha : linhas) {
        linha = linha.trimmed();
        if (linha.startsWith(QStringLiteral("--")))
            continue;
        if (linha.endsWith(QLatin1Char(';'))) {
            atual += linha.left(linha.size() - 1);
            if (!atual.trimmed().isEmpty())
                comandos << atual.trimmed();
            atual.clear();
        } else if (!linha.isEmpty()) {
            atual += linha + QLatin1Char('\n');
        }
    }
    if (!atual.trimmed().isEmpty())
        comandos << atual.trimmed();
    return comandos;
}

QStringList EsquemaBase()
{
    QFile f(QStringLiteral(":/application/esquema-base.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Esquema base do banco de dados não encontrado nos recursos do programa"));
    return DividirScriptSQL(QString::fromUtf8(f.readAll()));
}

int ErroAoGravarNaPasta(const QString& APasta)
{
    const QByteArray prova =
        QFile::encodeName(PastaComBarra(APasta) + QStringLiteral(".prova-gravacao-%1").arg(qint64(::getpid())));
    int fd = ::open(prova.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {  // left by a start of the same number, killed here
        ::unlink(prova.constData());
        fd = ::open(prova.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return errno;
    static const char pagina[4096] = {};
    errno = 0;
    int erro = 0;
    if (::write(fd, pagina, sizeof pagina) != ssize_t(sizeof pagina))
        erro = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        erro = errno;
    ::close(fd);
    ::unlink(prova.constData());
    return erro;
}

namespace {

// Room a start takes where files cannot be sparse (FAT, exFAT): the engine's three shared files
// of 1 MiB each (lock table, monitoring, user mapping) besides its trace, measured at 3.0 MiB;
// a new database, 1.8 MiB more. Each is asked with room to spare, so that a start either opens
// or is refused here, never ends in a bus error.
constexpr quint64 kEspacoMotor = 4 * 1024 * 1024;
constexpr quint64 kEspacoBancoNovo = 4 * 1024 * 1024;

// Empty when APasta is (or could be made) a folder this process writes in; otherwise why not,
// naming the folder that refused.
QString MotivoPastaSemGravacao(const QString& APasta)
{
    const QString alvo = QDir::cleanPath(QDir(APasta).absolutePath());
    if (const QString falha = CriarPastaOuMotivo(alvo); !falha.isEmpty())
        return falha;
    // A page written and synced says what a look at the modes cannot: a disk mounted read-only,
    // a quota, an administrator's access rights.
    if (const int erro = ErroAoGravarNaPasta(alvo))
        return MensagemFalhaGravacao(QDir::toNativeSeparators(alvo), DescreverErroSistema(erro));
    return QString();
}

// Empty when the file system of APasta has ABytes free, or does not say its size (some FUSE and
// network file systems report no blocks at all: the page written above decided there).
QString MotivoPastaSemEspaco(const QString& APasta, quint64 ABytes)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(APasta).constData(), &fs) != 0 || fs.f_blocks == 0)
        return QString();
    const quint64 livre = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    if (livre >= ABytes)
        return QString();
    return QStringLiteral("a pasta %1 não tem espaço para os arquivos do banco de dados (restam %2 KB; são precisos "
                          "%3 KB): %4")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(QDir(APasta).absolutePath())))
        .arg(livre / 1024)
        .arg(ABytes / 1024)
        .arg(DescreverErroSistema(ENOSPC));
}

// What a start killed during the check left behind: its probe pages.
void RemoverProvasDeGravacao(const QString& APasta)
{
    const QDir pasta(APasta);
    for (const QString& nome :
         pasta.entryList({QStringLiteral(".prova-gravacao-*")}, QDir::Files | QDir::Hidden | QDir::System))
        ::unlink(QFile::encodeName(pasta.filePath(nome)).constData());
}

dev_t DispositivoDaPasta(const QString& APasta)
{
    struct stat st;
    return ::stat(QFile::encodeName(APasta).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

}  // namespace

void ConferirPastasDoBanco(const QString& APastaBanco, bool ABancoNovo)
{
    const QString motor = QFile::decodeName(qgetenv("FIREBIRD_LOCK"));
    QStringList pastas{APastaBanco};
    if (!motor.isEmpty())
        pastas << motor;
    const auto recusar = [](QString AMotivo) {
        AMotivo[0] = AMotivo[0].toLower();
        throw Exception(QStringLiteral("O banco de dados não pôde ser aberto: %1.").arg(AMotivo));
    };
    for (const QString& pasta : std::as_const(pastas)) {
        RemoverProvasDeGravacao(pasta);
        if (const QString motivo = MotivoPastaSemGravacao(pasta); !motivo.isEmpty())
            recusar(motivo);
    }
    // The engine's files and a new database on one disk need their room together.
    const bool juntos = !motor.isEmpty() && DispositivoDaPasta(APastaBanco) == DispositivoDaPasta(motor);
    const quint64 banco = (ABancoNovo ? kEspacoBancoNovo : 0) + (juntos ? kEspacoMotor : 0);
    if (banco > 0)
        if (const QString motivo = MotivoPastaSemEspaco(APastaBanco, banco); !motivo.isEmpty())
            recusar(motivo);
    if (!motor.isEmpty() && !juntos)
        if (const QString motivo = MotivoPastaSemEspaco(motor, kEspacoMotor); !motivo.isEmpty())
            recusar(motivo);
}

void DefinirPastaTrabalhoFirebird(const QString& AFolder)
{
    QDir().mkpath(AFolder);
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(AFolder));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_TMP"))
        qputenv("FIREBIRD_TMP", QFile::encodeName(AFolder));
    VigiarArquivosDoMotor();
}

namespace {

// The server's address as the client library reads it: "host", "host/port", "[IPv6]" or
// "[IPv6]/port"; the port 3050 when none is given.
std::pair<QString, QString> HostEPorta(const QString& AServidor)
{
    QString host = AServidor.trimmed();
    QString resto;
    if (host.startsWith(QLatin1Char('['))) {
        if (const qsizetype fecha = host.indexOf(QLatin1Char(']')); fecha > 0) {
            resto = host.mid(fecha + 1);
            host = host.mid(1, fecha - 1);
        }
    } else if (const qsizetype barra = host.indexOf(QLatin1Char('/')); barra > 0) {
        resto = host.mid(barra);
        host = host.left(barra);
    }
    const QString porta = resto.startsWith(QLatin1Char('/')) ? resto.mid(1) : QString();
    return {host, porta.isEmpty() ? QStringLiteral("3050") : porta};
}

void EscreverInteiroXdr(QByteArray& APacote, quint32 AValor)
{
    for (int desloca = 24; desloca >= 0; desloca -= 8)
        APacote.append(char((AValor >> desloca) & 0xff));
}

// The opening request of the engine's wire protocol (op_connect for an attach, offering protocol
// 10 of the generic architecture), which every Firebird server answers at once.
QByteArray PedidoDeConexaoFirebird()
{
    QByteArray p;
    for (quint32 v : {1u /* op_connect */, 19u /* op_attach */, 3u /* CONNECT_VERSION3 */, 1u /* arch_generic */})
        EscreverInteiroXdr(p, v);
    EscreverInteiroXdr(p, 0);  // the database's name: none
    EscreverInteiroXdr(p, 1);  // one protocol offered
    EscreverInteiroXdr(p, 0);  // no user identification
    // As the client library offers it: any type up to ptype_lazy_send, weight 2.
    for (quint32 v : {10u /* version */, 1u /* arch_generic */, 0u, 5u /* ptype_lazy_send */, 2u})
        EscreverInteiroXdr(p, v);
    return p;
}

// The first word of the answer is one of the operations a server answers an op_connect with.
bool RespostaDeFirebird(const QByteArray& AResposta)
{
    if (AResposta.size() < 4)
        return false;
    const quint32 op = (quint32(quint8(AResposta[0])) << 24) | (quint32(quint8(AResposta[1])) << 16) |
                       (quint32(quint8(AResposta[2])) << 8) | quint32(quint8(AResposta[3]));
    // op_accept, op_reject, op_response, op_cont_auth, op_accept_data, op_cond_accept
    for (quint32 conhecida : {3u, 4u, 9u, 92u, 94u, 98u})
        if (op == conhecida)
            return true;
    return false;
}

// Sends the opening request on the connected socket and waits, within AEsperaMs, for a word of
// the answer: whether it is a Firebird server's.
bool FalaComoFirebird(int ASoquete, int AEsperaMs)
{
    const QByteArray pedido = PedidoDeConexaoFirebird();
    if (::send(ASoquete, pedido.constData(), size_t(pedido.size()), MSG_NOSIGNAL) != pedido.size())
        return false;
    QByteArray resposta;
    QElapsedTimer t;
    t.start();
    while (resposta.size() < 4) {
        const qint64 resta = AEsperaMs - t.elapsed();
        pollfd p{ASoquete, POLLIN, 0};
        if (resta <= 0 || ::poll(&p, 1, int(resta)) <= 0)
            return false;
        char buffer[64];
        const ssize_t lido = ::recv(ASoquete, buffer, sizeof buffer, 0);
        if (lido <= 0)
            return false;
        resposta.append(buffer, int(lido));
    }
    return RespostaDeFirebird(resposta);
}

}  // namespace

QString MotivoServidorMalEscrito(const QString& AServidor)
{
    const QString servidor = AServidor.trimmed();
    const auto forma = [](const QString& AHost, const QString& APorta) {
        return QStringLiteral("escreva Servidor=%1/%2").arg(AHost, APorta);
    };
    const auto portaValida = [](const QString& APorta) {
        bool numero = !APorta.isEmpty() && APorta.size() <= 5;
        for (QChar c : APorta)
            numero = numero && c >= u'0' && c <= u'9';
        const int valor = numero ? APorta.toInt() : 0;
        return valor >= 1 && valor <= 65535;
    };
    // A port with no server before it (":3050", "/3050"), or brackets with nothing in them
    // ("[]/3050"): the client library reads a file's name, or a server's name that is never found.
    const auto semNome = [&](const QString& APorta, const QString& AOnde = QStringLiteral("antes da porta")) {
        return QStringLiteral("falta o nome ou o endereço do servidor %1 em Servidor=%2; %3")
            .arg(AOnde, servidor,
                 forma(QStringLiteral("<servidor>"), portaValida(APorta) ? APorta : QStringLiteral("3050")));
    };
    QString host;
    QString resto;
    if (servidor.startsWith(QLatin1Char('['))) {
        const qsizetype fecha = servidor.indexOf(QLatin1Char(']'));
        if (fecha < 0)
            return QStringLiteral("o endereço do servidor %1 abre um colchete que não fecha; escreva o endereço IPv6 "
                                  "entre colchetes, como [::1]/3050")
                .arg(servidor);
        host = servidor.left(fecha + 1);
        resto = servidor.mid(fecha + 1);
        if (host.mid(1, fecha - 1).trimmed().isEmpty())
            return semNome(resto.mid(1), QStringLiteral("entre os colchetes"));
        if (!resto.isEmpty() && !resto.startsWith(QLatin1Char('/')))
            return QStringLiteral("o endereço do servidor %1 tem \"%2\" depois do endereço IPv6; %3")
                .arg(servidor, resto, forma(host, QStringLiteral("3050")));
    } else {
        const qsizetype barra = servidor.indexOf(QLatin1Char('/'));
        host = barra < 0 ? servidor : servidor.left(barra);
        resto = barra < 0 ? QString() : servidor.mid(barra);
        if (host.isEmpty() && !resto.isEmpty())
            return semNome(resto.mid(1));
        // "host:port", as other tools write it: the client library would take it for a file's name.
        if (host.count(QLatin1Char(':')) == 1) {
            const qsizetype doisPontos = host.indexOf(QLatin1Char(':'));
            const QString nome = host.left(doisPontos);
            const QString porta = host.mid(doisPontos + 1);
            if (nome.isEmpty())
                return semNome(porta);
            if (portaValida(porta))
                return QStringLiteral("a porta do servidor %1 está escrita depois de dois-pontos, e aqui ela vem "
                                      "depois de uma barra; %2")
                    .arg(servidor, forma(nome, porta));
            return QStringLiteral("a porta \"%1\" do servidor %2 não é um número de porta (de 1 a 65535); %3")
                .arg(porta, servidor, forma(nome, QStringLiteral("3050")));
        }
        // The client library takes an address with colons for a local file's name ("::1/3050:...").
        if (host.contains(QLatin1Char(':'))) {
            const QString porta = resto.mid(1);
            return QStringLiteral("o endereço IPv6 %1 do servidor %2 deve estar entre colchetes; %3")
                .arg(host, servidor, forma(QLatin1Char('[') + host + QLatin1Char(']'),
                                            porta.isEmpty() ? QStringLiteral("3050") : porta));
        }
    }
    if (resto.isEmpty())
        return QString();
    const QString porta = resto.mid(1);
    if (portaValida(porta))
        return QString();
    return QStringLiteral("a porta \"%1\" do servidor %2 não é um número de porta (de 1 a 65535); %3")
        .arg(porta, servidor, forma(host, QStringLiteral("3050")));
}

int ErroDaBuscaDoServidor(int AErroBusca, int AErrno)
{
    // No such name (or no address of it), as against a resolver that could not be asked.
    if (AErroBusca == EAI_NONAME || AErroBusca == EAI_NODATA || AErroBusca == EAI_SERVICE)
        return kServidorNaoEncontrado;
    if (AErroBusca == EAI_AGAIN)
        return kServidorDeNomesSemResposta;
    return AErroBusca == EAI_SYSTEM ? AErrno : EHOSTUNREACH;
}

int SondarServidorFirebird(const QString& AServidor, int AEsperaMs, bool AFalar)
{
    const auto [host, porta] = HostEPorta(AServidor);
    // One time for the whole probe, every address of the name and the answer included.
    QElapsedTimer decorrido;
    decorrido.start();
    const auto resta = [&] { return int(std::max<qint64>(0, AEsperaMs - decorrido.elapsed())); };
    addrinfo dicas{};
    dicas.ai_family = AF_UNSPEC;
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* enderecos = nullptr;
    if (const int r = ::getaddrinfo(host.toUtf8().constData(), porta.toUtf8().constData(), &dicas, &enderecos))
        return ErroDaBuscaDoServidor(r, errno);
    int resultado = EHOSTUNREACH;
    for (addrinfo* a = enderecos; a; a = a->ai_next) {
        if (a != enderecos && resta() == 0)
            break;
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        int erro = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            erro = errno;
            if (erro == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                const int r = ::poll(&p, 1, resta());
                socklen_t tam = sizeof erro;
                if (r == 0)
                    erro = ETIMEDOUT;
                else if (r < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tam) != 0)
                    erro = errno;
            }
        }
        if (erro == 0 && AFalar && !FalaComoFirebird(s, resta()))
            erro = kServidorNaoRespondeComoFirebird;
        ::close(s);
        resultado = erro;
        if (erro == 0 || erro == kServidorNaoRespondeComoFirebird)
            break;
    }
    ::freeaddrinfo(enderecos);
    return resultado;
}

void MarcarPartidaConcluida() { gPartidaConcluida = 1; }

void LimparErrnoParaFirebird() { errno = 0; }

void EncerrarFirebird()
{
    LimparErrnoParaFirebird();
    fb_shutdown(0, fb_shutrsn_app_stopped);
}
