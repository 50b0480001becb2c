#include "BancoFirebird.h"

#include "KerboUtilArquivo.h"
#include "rtl/Exception.h"

#include <ibase.h>

#include <QDir>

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
    const bool cheio = ::statfs(gPastaMotor, &fs) == 0 && quint64(fs.f_bavail) * quint64(fs.f_bsize) < 1024 * 1024;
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
        QString erro = TextoStatus(status);
        // The cause in the user's words first ("disco cheio"), the engine's own text after it.
        if (const int sistema = ErroSistemaDoStatus(status))
            erro = DescreverErroSistema(sistema) + QStringLiteral(" (") + erro + QLatin1Char(')');
        throw Exception(QStringLiteral("Não foi possível criar o banco de dados %1: %2").arg(APath, erro));
    }
    LimparErrnoParaFirebird();
    isc_detach_database(status, &db);
}

QString ArquivoBancoEmCriacao(const QString& AArquivo) { return AArquivo + QStringLiteral(".criando"); }

void PorBancoNoLugar(const QString& ANovo, const QString& AArquivo)
{
    const QByteArray novo = QFile::encodeName(ANovo);
    const QByteArray alvo = QFile::encodeName(AArquivo);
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
    // A rename that never replaces: one step, no moment with two names of the database.
    if (::renameat2(AT_FDCWD, novo.constData(), AT_FDCWD, alvo.constData(), RENAME_NOREPLACE) != 0) {
        int erro = errno;
        // The file system has no such rename (many network shares): a link never replaces either.
        if (erro != EINVAL && erro != ENOSYS && erro != EOPNOTSUPP)
            falha(erro);
        if (::link(novo.constData(), alvo.constData()) == 0) {
            ::unlink(novo.constData());
        } else {
            erro = errno;
            // Nor hard links (FAT, exFAT, some shares): a plain rename once the name is seen free.
            // Other starts of this folder are held out by the single-instance hold meanwhile.
            if (erro != EPERM && erro != EOPNOTSUPP && erro != ENOSYS)
                falha(erro);
            struct stat st;
            if (::lstat(alvo.constData(), &st) == 0)
                falha(EEXIST);
            if (errno != ENOENT)
                falha(errno);
            if (::rename(novo.constData(), alvo.constData()) != 0)
                falha(errno);
        }
    }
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

namespace {

// Room the engine needs in its folder at the start: its lock table maps 1 MiB, and a bus error,
// not a failed call, is what it gets where the disk cannot give the pages it touches.
constexpr quint64 kEspacoMinimoMotor = 1024 * 1024;

// Empty when APasta is (or could be made) a folder this process writes in, with room for the
// engine's files; otherwise why not, naming the folder that refused.
QString MotivoPastaSemGravacao(const QString& APasta)
{
    const QString alvo = QDir::cleanPath(QDir(APasta).absolutePath());
    if (const QString falha = CriarPastaOuMotivo(alvo); !falha.isEmpty())
        return falha;
    const QString nativa = QDir::toNativeSeparators(alvo);
    // A page written and synced says what a look at the modes cannot: a disk mounted read-only,
    // a quota, an administrator's access rights.
    const QByteArray prova =
        QFile::encodeName(alvo + QStringLiteral("/.prova-gravacao-%1").arg(qint64(::getpid())));
    int fd = ::open(prova.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {  // left by a start of the same number, killed here
        ::unlink(prova.constData());
        fd = ::open(prova.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return MensagemFalhaGravacao(nativa, DescreverErroSistema(errno));
    static const char pagina[4096] = {};
    errno = 0;
    int erro = 0;
    if (::write(fd, pagina, sizeof pagina) != ssize_t(sizeof pagina))
        erro = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        erro = errno;
    ::close(fd);
    ::unlink(prova.constData());
    if (erro)
        return MensagemFalhaGravacao(nativa, DescreverErroSistema(erro));
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(alvo).constData(), &fs) == 0 &&
        quint64(fs.f_bavail) * quint64(fs.f_frsize) < kEspacoMinimoMotor)
        return QStringLiteral("a pasta %1 não tem espaço para os arquivos do banco de dados (restam %2 KB; são precisos "
                              "%3 KB): %4")
            .arg(nativa)
            .arg(quint64(fs.f_bavail) * quint64(fs.f_frsize) / 1024)
            .arg(kEspacoMinimoMotor / 1024)
            .arg(DescreverErroSistema(ENOSPC));
    return QString();
}

}  // namespace

void ConferirPastasDoBanco(const QString& APastaBanco)
{
    QStringList pastas{APastaBanco};
    if (const QString motor = QFile::decodeName(qgetenv("FIREBIRD_LOCK")); !motor.isEmpty())
        pastas << motor;
    for (const QString& pasta : std::as_const(pastas)) {
        QString motivo = MotivoPastaSemGravacao(pasta);
        if (motivo.isEmpty())
            continue;
        motivo[0] = motivo[0].toLower();
        throw Exception(QStringLiteral("O banco de dados não pôde ser aberto: %1.").arg(motivo));
    }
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

int SondarServidorFirebird(const QString& AServidor, int AEsperaMs)
{
    QString host = AServidor.trimmed();
    QString porta = QStringLiteral("3050");
    if (const qsizetype barra = host.indexOf(QLatin1Char('/')); barra > 0) {
        porta = host.mid(barra + 1);
        host = host.left(barra);
    }
    addrinfo dicas{};
    dicas.ai_family = AF_UNSPEC;
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* enderecos = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), porta.toUtf8().constData(), &dicas, &enderecos) != 0)
        return EHOSTUNREACH;
    int resultado = EHOSTUNREACH;
    for (addrinfo* a = enderecos; a; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        int erro = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            erro = errno;
            if (erro == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                const int r = ::poll(&p, 1, AEsperaMs);
                socklen_t tam = sizeof erro;
                if (r == 0)
                    erro = ETIMEDOUT;
                else if (r < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &tam) != 0)
                    erro = errno;
            }
        }
        ::close(s);
        resultado = erro;
        if (erro == 0)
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
