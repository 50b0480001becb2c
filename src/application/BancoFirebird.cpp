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
#include <fcntl.h>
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

// The engine maps its shared files (lock table, trace, monitoring) and grows them by writing
// into the mapping: where the disk cannot give the pages, the write is a bus error, not a
// failed call. Said in one line, and the program ends without its window.
void AoFalharArquivoDoMotor(int)
{
    struct statfs fs;
    const bool cheio = ::statfs(gPastaMotor, &fs) == 0 && quint64(fs.f_bavail) * quint64(fs.f_bsize) < 1024 * 1024;
    const char* linha = cheio ? gLinhaDiscoCheio : gLinhaFalhaGravacao;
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
    // A link, unlike a rename, never replaces a file that took the name meanwhile.
    if (::link(novo.constData(), alvo.constData()) != 0)
        falha(errno);
    ::unlink(novo.constData());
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

void DefinirPastaTrabalhoFirebird(const QString& AFolder)
{
    QDir().mkpath(AFolder);
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(AFolder));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_TMP"))
        qputenv("FIREBIRD_TMP", QFile::encodeName(AFolder));
    VigiarArquivosDoMotor();
}

void LimparErrnoParaFirebird() { errno = 0; }

void EncerrarFirebird()
{
    LimparErrnoParaFirebird();
    fb_shutdown(0, fb_shutrsn_app_stopped);
}
