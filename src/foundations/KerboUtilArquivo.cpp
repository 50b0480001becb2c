#include "KerboUtilArquivo.h"

#include "Ansi.h"
#include "DateTime.h"
#include "Exception.h"
#include "IniFiles.h"
#include "KerboCompress.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QChar KSeparador = u'/';

struct TMascara {
    QString Pasta;   // folder part ending in the separator, or empty
    QString Nome;    // pattern of names
};

TMascara DividirMascara(const QString& AMascara)
{
    const qsizetype p = AMascara.lastIndexOf(KSeparador);
    return {AMascara.left(p + 1), AMascara.mid(p + 1)};
}

// "*" and "?" only; everything else is literal (brackets included), without regard to case.
QRegularExpression PadraoDaMascara(QString ANome)
{
    if (ANome == QLatin1String("*.*"))
        ANome = QStringLiteral("*");
    QString re;
    for (const QChar c : ANome) {
        if (c == u'*')
            re += QLatin1String(".*");
        else if (c == u'?')
            re += u'.';
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// Entries of the mask, files and folders alike, in the order the file system gives them.
QFileInfoList EntradasDaMascara(const QString& AMascara)
{
    const TMascara m = DividirMascara(AMascara);
    if (m.Nome.isEmpty())
        return {};
    const QDir pasta(m.Pasta.isEmpty() ? QStringLiteral(".") : m.Pasta);
    const QRegularExpression padrao = PadraoDaMascara(m.Nome);
    QFileInfoList r;
    const QFileInfoList todas =
        pasta.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& fi : todas)
        if (padrao.match(fi.fileName()).hasMatch())
            r.append(fi);
    return r;
}

[[noreturn]] void ErroArquivo(const QString& AArquivo, const QString& AMotivo)
{
    throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                          .arg(QDir::toNativeSeparators(AArquivo), AMotivo));
}

[[noreturn]] void ErroArquivoSistema(const QString& AArquivo, int AErrno)
{
    ErroArquivo(AArquivo, DescreverErroSistema(AErrno));
}

std::mutex GFalhaGravacaoMutex;
std::function<int(const QString&)> GFalhaGravacao;

// The errno the test seam injects for this write of the file, or 0.
int FalhaInjetada(const QString& AArquivo)
{
    std::function<int(const QString&)> falha;
    {
        const std::lock_guard<std::mutex> trava(GFalhaGravacaoMutex);
        falha = GFalhaGravacao;
    }
    return falha ? falha(AArquivo) : 0;
}

// Writes all the bytes at the descriptor, each write's count checked; 0 or the errno that failed.
int GravarTudo(int AFd, const QString& AArquivo, const QByteArray& ADados)
{
    const char* p = ADados.constData();
    qint64 falta = ADados.size();
    do {
        if (const int injetada = FalhaInjetada(AArquivo))
            return injetada;
        if (falta == 0)
            break;
        const ssize_t n = ::write(AFd, p, size_t(std::min<qint64>(falta, 1 << 20)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        falta -= n;
    } while (falta > 0);
    return 0;
}


std::mutex GSorteioNomesMutex;
std::function<QString()> GSorteioNomes;

// The varying part of a temporary name: random, or what the test seam draws.
QString SortearParteDoNome()
{
    std::function<QString()> sorteio;
    {
        const std::lock_guard<std::mutex> trava(GSorteioNomesMutex);
        sorteio = GSorteioNomes;
    }
    return sorteio ? sorteio() : QString::number(QRandomGenerator::global()->generate(), 36);
}

// A new file of a free name beside the target, opened for writing; its descriptor and name.
int CriarTemporario(const QString& AAlvo, bool ASoDono, QString& ANome)
{
    const QFileInfo fi(AAlvo);
    const QString base = PastaComBarra(fi.absolutePath()) + u'.' + fi.fileName() + u'.';
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        ANome = base + SortearParteDoNome() + QStringLiteral(".tmp");
        const int fd = ::open(QFile::encodeName(ANome).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ASoDono ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Names of the control bytes; the others below 32 take the decimal form.
const char* const KNomesControle[32] = {
    "[NUL]", "[SOH]", "[STX]", "[ETX]", nullptr, "[ENQ]", "[ACK]", nullptr,
    "[BS]",  "[TAB]", "[LF]",  nullptr, "[FF]",  "[CR]",  nullptr, nullptr,
    nullptr, "[WAK]", nullptr, nullptr, nullptr, "[NAK]", nullptr, nullptr,
    nullptr, nullptr, nullptr, "[ESC]", "[FS]",  "[GS]",  nullptr, nullptr,
};

// Version of a program's fixed file information: the signature FEEF04BD right after the
// UTF-16 key "VS_VERSION_INFO", followed by the structure version and the file version.
QString VersaoDoRecurso(const QByteArray& ABytes)
{
    static const QByteArray chave = QByteArray::fromRawData(
        reinterpret_cast<const char*>(u"VS_VERSION_INFO"), qsizetype(sizeof(u"VS_VERSION_INFO") - 2));
    qsizetype p = 0;
    while ((p = ABytes.indexOf(chave, p)) >= 0) {
        // The key ends in a zero character and padding up to a 32-bit boundary.
        for (qsizetype s = p + chave.size() + 2; s <= p + chave.size() + 6 && s + 16 <= ABytes.size(); ++s) {
            const char* d = ABytes.constData() + s;
            if (qFromLittleEndian<quint32>(d) != 0xFEEF04BDu)
                continue;
            const quint32 ms = qFromLittleEndian<quint32>(d + 8);
            const quint32 ls = qFromLittleEndian<quint32>(d + 12);
            return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
        }
        p += chave.size();
    }
    return {};
}

}  // namespace

// Makes the folder's entries durable (the rename of a file in it).
int SincronizarPasta(const QString& APasta)
{
    const int fd = ::open(QFile::encodeName(APasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int erro = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all: nothing more can be done there.
    if (erro == EINVAL || erro == ENOTSUP)
        erro = 0;
    return erro;
}

QString PastaDoAplicativo()
{
    QString pasta;
    if (QCoreApplication::instance())
        pasta = QCoreApplication::applicationDirPath();
    else
        pasta = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    return PastaComBarra(pasta);
}

QString PastaComBarra(const QString& APath)
{
    const QString p = Trim(APath);
    if (p.isEmpty() || p.endsWith(KSeparador))
        return p;
    return p + KSeparador;
}

void ListarArquivos(const QString& AMascara, QStringList& AListaArquivos, bool AIncluirPath, int ATipoOrdenacao,
                    int ADirecao)
{
    AListaArquivos.clear();
    const QString prefixo = AIncluirPath ? DividirMascara(AMascara).Pasta : QString();
    const QFileInfoList entradas = EntradasDaMascara(AMascara);
    QStringList linhas;
    for (const QFileInfo& fi : entradas) {
        QString linha = prefixo + fi.fileName();
        if (ATipoOrdenacao == oaDataHora)
            linha = DataHoraParaTextoCompacto(TDateTime::FromQDateTime(fi.lastModified())) + u'|' + linha;
        linhas.append(linha);
    }
    if (ATipoOrdenacao == oaNenhuma) {
        AListaArquivos = linhas;
        return;
    }
    std::stable_sort(linhas.begin(), linhas.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (QString& linha : linhas) {
        if (ATipoOrdenacao == oaDataHora)
            linha.remove(0, linha.indexOf(u'|') + 1);
        if (ADirecao == doDecrescente)
            AListaArquivos.prepend(linha);
        else
            AListaArquivos.append(linha);
    }
}

bool ExisteArquivoComMascara(const QString& AMascara)
{
    return !EntradasDaMascara(AMascara).isEmpty();
}

void ExcluirArquivosDaMascara(const QString& AMascara, bool ARaise)
{
    const QString pasta = DividirMascara(AMascara).Pasta;
    for (const QFileInfo& fi : EntradasDaMascara(AMascara)) {
        const QString nome = pasta + fi.fileName();
        // QFile never removes a folder: a matching folder is a failed deletion.
        if (!QFile::remove(nome) && ARaise)
            throw Exception(QStringLiteral("Erro ao apagar: ") + nome);
    }
}

void SalvarArquivo(const QString& AArquivo, const QByteArray& ADados, bool ACriarPastas, bool ASoDono)
{
    if (AArquivo.isEmpty() || (ADados.isEmpty() && QFileInfo::exists(AArquivo)))
        return;
    GravarArquivoInteiro(AArquivo, ADados, ACriarPastas, ASoDono);
}

namespace {

// The bytes written whole into a new file of a unique hidden name beside AAlvo, made by this
// call: nothing that stands at any name is opened, followed or replaced. Synced and its size
// checked on disk; the name it was written under. On any failure nothing is left and
// EInOutError names AArquivo, the file the user knows. AAntigo: the file it replaces, whose
// permissions it takes, and its owner where the program may give it; null: the usual
// permissions, or the owner's only with ASoDono.
QString EscreverEmNomeNovo(const QString& AArquivo, const QString& AAlvo, const QByteArray& ADados, bool ASoDono,
                           const struct stat* AAntigo)
{
    QString temporario;
    const int fd = CriarTemporario(AAlvo, ASoDono, temporario);
    if (fd < 0)
        ErroArquivoSistema(AArquivo, errno);
    const QByteArray nomeTemporario = QFile::encodeName(temporario);
    int erro = 0;
    if (AAntigo) {
        // Root writing a user's file leaves it the user's; the user's own file keeps its group
        // where the user is in it. Where it cannot be given, the file is the writer's: no failure.
        // The owner first: changing it clears the set-id bits the permissions then put back.
        if (::geteuid() == 0 || AAntigo->st_uid == ::geteuid()) {
            [[maybe_unused]] const int dono = ::fchown(fd, AAntigo->st_uid, AAntigo->st_gid);
        }
        if (::fchmod(fd, AAntigo->st_mode & 07777) != 0)
            erro = errno;
    }
    if (!erro)
        erro = GravarTudo(fd, AArquivo, ADados);
    if (!erro && ::fsync(fd) != 0)
        erro = errno;
    QString motivo;
    if (!erro) {
        // What the disk holds, not what the calls said: a short file is never put in place.
        struct stat gravado {};
        if (::fstat(fd, &gravado) != 0)
            erro = errno;
        else if (gravado.st_size != ADados.size())
            motivo = QStringLiteral("o disco guardou %1 de %2 bytes").arg(qint64(gravado.st_size)).arg(ADados.size());
    }
    if (::close(fd) != 0 && !erro && motivo.isEmpty())
        erro = errno;
    if (erro || !motivo.isEmpty()) {
        ::unlink(nomeTemporario.constData());
        ErroArquivo(AArquivo, motivo.isEmpty() ? DescreverErroSistema(erro) : motivo);
    }
    return temporario;
}

}  // namespace

QString GravarArquivoNovo(const QString& AArquivo, const QByteArray& ADados, bool ASoDono)
{
    return EscreverEmNomeNovo(AArquivo, QFileInfo(AArquivo).absoluteFilePath(), ADados, ASoDono, nullptr);
}

void GravarArquivoInteiro(const QString& AArquivo, const QByteArray& ADados, bool ACriarPastas, bool ASoDono,
                          bool ASeguirLink)
{
    QFileInfo fi(AArquivo);
    // Only where asked (the settings file, kept elsewhere through a link) is a link followed;
    // anywhere else the file takes the link's place and what it named is left alone.
    if (ASeguirLink && fi.isSymLink() && !fi.canonicalFilePath().isEmpty())
        fi = QFileInfo(fi.canonicalFilePath());
    const QString alvo = fi.absoluteFilePath();
    struct stat antigo {};
    const bool existe = ::lstat(QFile::encodeName(alvo).constData(), &antigo) == 0;
    if (!existe && ACriarPastas)
        if (const QString falha = CriarPastaOuMotivo(fi.absolutePath()); !falha.isEmpty())
            ErroArquivo(AArquivo, falha);
    // A replaced file keeps its permissions (owner-only stays owner-only) and its owner.
    const bool conservar = existe && !ASoDono && S_ISREG(antigo.st_mode);
    const QByteArray temporario =
        QFile::encodeName(EscreverEmNomeNovo(AArquivo, alvo, ADados, ASoDono, conservar ? &antigo : nullptr));
    if (::rename(temporario.constData(), QFile::encodeName(alvo).constData()) != 0) {
        const int erro = errno;
        ::unlink(temporario.constData());
        ErroArquivoSistema(AArquivo, erro);
    }
    if (const int erroPasta = SincronizarPasta(fi.absolutePath()))
        ErroArquivoSistema(AArquivo, erroPasta);
}

namespace {

// The user's login name, or its number when the system has none.
QString NomeDoUsuario(uid_t AUid)
{
    struct passwd pw {};
    struct passwd* achado = nullptr;
    char espaco[4096];
    if (::getpwuid_r(AUid, &pw, espaco, sizeof espaco, &achado) == 0 && achado && achado->pw_name)
        return QString::fromLocal8Bit(achado->pw_name);
    return QString::number(AUid);
}

}  // namespace

QString ArquivoSomenteLeitura(const QString& AArquivo)
{
    const QByteArray nome = QFile::encodeName(AArquivo);
    struct stat st {};
    if (::stat(nome.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    // Root may write anything: the owner's own permission is what says the file is kept as it is.
    const bool semGravacaoDoDono = (st.st_mode & S_IWUSR) == 0;
    if (!semGravacaoDoDono && (::faccessat(AT_FDCWD, nome.constData(), W_OK, AT_EACCESS) == 0 || errno != EACCES))
        return QString();
    const uid_t eu = ::geteuid();
    const QString dono = NomeDoUsuario(st.st_uid), usuario = NomeDoUsuario(eu);
    const QString motivo =
        semGravacaoDoDono
            ? QStringLiteral("nem o dono dele, %1, tem permissão de gravação").arg(dono)
            : QStringLiteral("o usuário %1, que roda o programa, não tem permissão de gravação nele; o dono é %2")
                  .arg(usuario, dono);
    const QString fazer =
        semGravacaoDoDono && (eu == 0 || eu == st.st_uid)
            ? QStringLiteral("dê permissão de gravação ao dono (chmod u+w)")
            : QStringLiteral("peça ao dono (%1) ou ao administrador que dê permissão de gravação ao usuário %2")
                  .arg(dono, usuario);
    // Through a link, the file whose permissions these are is the one it leads to.
    QString qual = QDir::toNativeSeparators(AArquivo);
    if (const QFileInfo fi(AArquivo); fi.isSymLink())
        qual += QStringLiteral(" (link simbólico para %1)").arg(QDir::toNativeSeparators(fi.canonicalFilePath()));
    return QStringLiteral("O arquivo %1 é somente leitura (%2) e ficou como estava; para que o programa grave nele, %3")
        .arg(qual, motivo, fazer);
}

bool LinkEmLaco(const QString& AArquivo)
{
    struct stat st {};
    return QFileInfo(AArquivo).isSymLink() && ::stat(QFile::encodeName(AArquivo).constData(), &st) != 0 &&
           errno == ELOOP;
}

QString MotivoLinkSemDestino(const QString& AArquivo)
{
    const QFileInfo fi(AArquivo);
    if (!fi.isSymLink())
        return QString();
    const QString primeiro = fi.symLinkTarget();
    if (LinkEmLaco(AArquivo)) {
        if (QDir::cleanPath(primeiro) == QDir::cleanPath(fi.absoluteFilePath()))
            return QStringLiteral("é um link simbólico em laço (leva a si mesmo) e não leva a nenhum arquivo");
        return QStringLiteral("é um link simbólico em laço (leva a %1, e os links seguintes voltam a um link já "
                              "percorrido) e não leva a nenhum arquivo")
            .arg(QDir::toNativeSeparators(primeiro));
    }
    if (struct stat st {}; ::stat(QFile::encodeName(AArquivo).constData(), &st) == 0)
        return QString();
    // Through a chain of links, the name that is missing is the last one's target.
    QString ultimo = primeiro;
    for (int passos = 0; passos < 40 && QFileInfo(ultimo).isSymLink(); ++passos)
        ultimo = QFileInfo(ultimo).symLinkTarget();
    if (ultimo == primeiro)
        return QStringLiteral("é um link simbólico para %1, que não existe").arg(QDir::toNativeSeparators(primeiro));
    return QStringLiteral("é um link simbólico para %1, que leva (por outros links) a %2, que não existe")
        .arg(QDir::toNativeSeparators(primeiro), QDir::toNativeSeparators(ultimo));
}

void SalvarArquivoComOpcoes(const QString& AArquivo, const QByteArray& ADados, bool AAnexar, bool AQuebrarLinha,
                            bool ACriarPastas)
{
    if (AArquivo.isEmpty())
        return;
    const bool existe = QFileInfo::exists(AArquivo);
    if (existe && ADados.isEmpty())
        return;
    QByteArray dados = ADados;
    if (AQuebrarLinha)
        dados += "\r\n";
    if (!existe || !AAnexar) {
        SalvarArquivo(AArquivo, dados, ACriarPastas);
        return;
    }
    // Lines go to the file of that name only: a link there is never written through, a regular
    // file takes its place and starts with these lines.
    const int fd = ::open(QFile::encodeName(AArquivo).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP && QFileInfo(AArquivo).isSymLink()) {
        GravarArquivoInteiro(AArquivo, dados);
        return;
    }
    if (fd < 0)
        ErroArquivoSistema(AArquivo, errno);
    struct stat antes {};
    int erro = ::fstat(fd, &antes) == 0 ? 0 : errno;
    if (!erro)
        erro = GravarTudo(fd, AArquivo, dados);
    // Half a line is not left at the end of the file.
    if (erro && S_ISREG(antes.st_mode))
        (void)::ftruncate(fd, antes.st_size);
    if (::close(fd) != 0 && !erro)
        erro = errno;
    if (erro)
        ErroArquivoSistema(AArquivo, erro);
}

void DefinirFalhaGravacao(std::function<int(const QString& AArquivo)> AFalha)
{
    const std::lock_guard<std::mutex> trava(GFalhaGravacaoMutex);
    GFalhaGravacao = std::move(AFalha);
}

void DefinirSorteioNomesTemporarios(std::function<QString()> ASorteio)
{
    const std::lock_guard<std::mutex> trava(GSorteioNomesMutex);
    GSorteioNomes = std::move(ASorteio);
}

QString MensagemFalhaGravacao(const QString& APasta, const QString& AMotivo)
{
    return QStringLiteral("Não foi possível gravar na pasta %1: %2")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(APasta)), AMotivo);
}

QString DescreverErroSistema(int AErrno)
{
    static const struct {
        int codigo;
        const char* texto;
    } kErros[] = {
        {EACCES, "permissão negada"},
        {EPERM, "operação não permitida"},
        {EROFS, "disco somente leitura"},
        {ENOSPC, "disco cheio"},
        {EDQUOT, "cota de disco esgotada"},
        {ENOTDIR, "há um arquivo com esse nome no lugar da pasta"},
        {ENOENT, "pasta ou arquivo inexistente"},
        {EEXIST, "já existe um arquivo com esse nome"},
        {ENAMETOOLONG, "nome longo demais"},
        {EIO, "erro de leitura ou gravação no disco"},
        {ENXIO, "não há dispositivo nem endereço por trás desse nome"},
        {ELOOP, "links simbólicos demais no caminho"},
        {EISDIR, "é uma pasta"},
        {EMFILE, "arquivos abertos demais neste programa"},
        {ENFILE, "arquivos abertos demais no sistema"},
        {ENOMEM, "memória insuficiente"},
        {EFBIG, "arquivo grande demais"},
        {EOVERFLOW, "arquivo grande demais"},
        {EBUSY, "o arquivo está em uso"},
        {ETXTBSY, "o arquivo está em uso"},
        {EAGAIN, "o arquivo está temporariamente indisponível"},
        {EINVAL, "operação inválida para esse arquivo"},
        {EXDEV, "a pasta de destino está em outro disco"},
        {ENOTEMPTY, "a pasta não está vazia"},
        {ESTALE, "o arquivo numa pasta de rede não está mais disponível"},
    };
    for (const auto& e : kErros)
        if (e.codigo == AErrno)
            return QString::fromUtf8(e.texto);
    return QStringLiteral("erro %1 do sistema").arg(AErrno);
}

int DarNomeSemSobrescrever(const QString& AOrigem, const QString& ADestino)
{
    const QByteArray origem = QFile::encodeName(AOrigem);
    const QByteArray destino = QFile::encodeName(ADestino);
    // One step that never replaces; a link standing at the name, dangling too, is a name taken.
    if (::renameat2(AT_FDCWD, origem.constData(), AT_FDCWD, destino.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int erro = errno;
    // The file system has no such rename (many network shares): a link never replaces either.
    if (erro != EINVAL && erro != ENOSYS && erro != EOPNOTSUPP)
        return erro;
    if (::link(origem.constData(), destino.constData()) == 0) {
        ::unlink(origem.constData());
        return 0;
    }
    erro = errno;
    // Nor hard links (FAT, exFAT, some shares): a plain rename once nothing at all stands there.
    if (erro != EPERM && erro != EOPNOTSUPP && erro != ENOSYS)
        return erro;
    struct stat st;
    if (::lstat(destino.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(origem.constData(), destino.constData()) == 0 ? 0 : errno;
}

namespace {

// A regular file copied whole into a new hidden file of APasta (its bytes and permissions),
// synced and its size checked; that file's name. Empty with AErro set when it cannot be: what is
// not a regular file is never copied (EXDEV stays the cause).
QString CopiarParaNomeNovo(const QString& AArquivo, const QString& APasta, int& AErro)
{
    const int origem = ::open(QFile::encodeName(AArquivo).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (origem < 0) {
        AErro = errno == ELOOP ? EXDEV : errno;
        return QString();
    }
    struct TFechar {
        int fd;
        ~TFechar() { ::close(fd); }
    } fechar{origem};
    struct stat st {};
    if (::fstat(origem, &st) != 0) {
        AErro = errno;
        return QString();
    }
    if (!S_ISREG(st.st_mode)) {
        AErro = EXDEV;
        return QString();
    }
    QString copia;
    const int fd = CriarTemporario(PastaComBarra(APasta) + QFileInfo(AArquivo).fileName(), false, copia);
    if (fd < 0) {
        AErro = errno;
        return QString();
    }
    int erro = ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
    qint64 copiados = 0;
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    while (!erro) {
        const ssize_t n = ::read(origem, bloco.data(), size_t(bloco.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            erro = errno;
            break;
        }
        if (n == 0)
            break;
        erro = GravarTudo(fd, copia, QByteArray::fromRawData(bloco.constData(), n));
        copiados += n;
    }
    if (!erro && ::fsync(fd) != 0)
        erro = errno;
    struct stat gravado {};
    if (!erro && ::fstat(fd, &gravado) != 0)
        erro = errno;
    else if (!erro && gravado.st_size != copiados)
        erro = EIO;
    if (::close(fd) != 0 && !erro)
        erro = errno;
    if (erro) {
        ::unlink(QFile::encodeName(copia).constData());
        AErro = erro;
        return QString();
    }
    return copia;
}

// What the symbolic link ALink holds, as it is written there; false when it is no link. Only the
// link is read, never what it names.
bool LerTextoDoLink(const QByteArray& ALink, QByteArray& ATexto)
{
    struct stat st {};
    if (::lstat(ALink.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    QByteArray texto(qsizetype(std::max<off_t>(st.st_size, 255)) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(ALink.constData(), texto.data(), size_t(texto.size()));
        if (n < 0)
            return false;
        if (n < texto.size()) {
            texto.truncate(n);
            break;
        }
        // Changed meanwhile into a longer one.
        texto.resize(texto.size() * 2);
    }
    ATexto = texto;
    return true;
}

// What the symbolic link AArquivo names, as a path that names the same from any folder (a
// relative one taken from the link's own folder, ARelativo then set); false when AArquivo is
// no link.
bool AlvoDoLink(const QString& AArquivo, QByteArray& AAlvo, bool& ARelativo)
{
    QByteArray alvo;
    if (!LerTextoDoLink(QFile::encodeName(AArquivo), alvo))
        return false;
    ARelativo = !alvo.startsWith('/');
    if (ARelativo)
        alvo = QFile::encodeName(PastaComBarra(QFileInfo(AArquivo).absolutePath())) + alvo;
    AAlvo = alvo;
    return true;
}

}  // namespace

QString MoverSemSobrescrever(const QString& AArquivo, const QString& APasta, const QString& ANome)
{
    if (const QString falha = CriarPastaOuMotivo(APasta); !falha.isEmpty())
        throw Exception(falha);
    const QString nome = ANome.isEmpty() ? QFileInfo(AArquivo).fileName() : ANome;
    const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
    const QString raiz = ponto > 0 ? nome.left(ponto) : nome;
    const QString extensao = ponto > 0 ? nome.mid(ponto) : QString();
    // Across disks a copy of its own in the folder takes the name, and only then does the
    // original go: at every step one of the two holds the bytes. A link is made anew there,
    // naming what it named; what it names is never opened. A relative one is made anew on one
    // disk too: renamed, its text would name another file from the new folder.
    QString origem = AArquivo;
    QByteArray alvoLink;
    bool relativo = false;
    if (!AlvoDoLink(AArquivo, alvoLink, relativo) || !relativo)
        alvoLink.clear();
    const auto darNome = [&](const QString& ADestino) {
        if (!alvoLink.isEmpty())
            return ::symlink(alvoLink.constData(), QFile::encodeName(ADestino).constData()) == 0 ? 0 : errno;
        return DarNomeSemSobrescrever(origem, ADestino);
    };
    int erro = EEXIST;
    for (int n = 1; n <= 1000 && erro == EEXIST; ++n) {
        const QString destino =
            PastaComBarra(APasta) + (n == 1 ? nome : raiz + QLatin1Char('-') + QString::number(n) + extensao);
        // Anything there, a link to nowhere included, keeps its name: the next one is tried.
        erro = darNome(destino);
        if (erro == EXDEV && origem == AArquivo && alvoLink.isEmpty()) {
            if (!AlvoDoLink(AArquivo, alvoLink, relativo)) {
                origem = CopiarParaNomeNovo(AArquivo, APasta, erro);
                if (origem.isEmpty())
                    break;
            }
            erro = darNome(destino);
        }
        if (erro == 0) {
            if (origem == AArquivo && alvoLink.isEmpty())
                return destino;
            erro = SincronizarPasta(APasta);
            if (!erro && ::unlink(QFile::encodeName(AArquivo).constData()) != 0)
                erro = errno;
            if (!erro)
                return destino;
            // The original stays where it was: the copy goes, so that there is one of it.
            ::unlink(QFile::encodeName(destino).constData());
            break;
        }
    }
    if (!origem.isEmpty() && origem != AArquivo)
        ::unlink(QFile::encodeName(origem).constData());
    throw Exception(MensagemFalhaGravacao(APasta, DescreverErroSistema(erro)));
}

QString TextoDoLink(const QString& AArquivo)
{
    QByteArray texto;
    return LerTextoDoLink(QFile::encodeName(AArquivo), texto) ? QFile::decodeName(texto) : QString();
}

QString CriarPastaOuMotivo(const QString& APasta)
{
    const QString alvo = QDir::cleanPath(QDir(APasta).absolutePath());
    // The folders to make, from the first missing one down.
    QStringList faltam;
    QString atual = alvo;
    while (!QFileInfo::exists(atual)) {
        faltam.prepend(atual);
        const QString acima = QFileInfo(atual).path();
        if (acima == atual)
            break;
        atual = acima;
    }
    if (!QFileInfo(atual).isDir())
        return MensagemFalhaGravacao(atual, DescreverErroSistema(ENOTDIR));
    for (const QString& pasta : std::as_const(faltam)) {
        if (::mkdir(QFile::encodeName(pasta).constData(), 0777) == 0)
            continue;
        const int erro = errno;
        if (erro == EEXIST && QFileInfo(pasta).isDir())
            continue;  // made meanwhile by someone else
        // A link to nothing at the folder's name (a share not mounted) is no file in its place.
        if (erro == EEXIST)
            if (const QString link = MotivoLinkSemDestino(pasta); !link.isEmpty())
                return MensagemFalhaGravacao(pasta, link);
        // The folder that refused is the one it was to be made in.
        return MensagemFalhaGravacao(erro == EEXIST ? pasta : QFileInfo(pasta).path(),
                                     DescreverErroSistema(erro == EEXIST ? ENOTDIR : erro));
    }
    return QString();
}

QByteArray DescompactarStream(QIODevice& AStream)
{
    return DescompactarStreamEmDados(AStream);
}

QByteArray DescompactarTexto(const QByteArray& ADados)
{
    return DescompactarDados(ADados);
}

namespace {

// What a file that is no regular file is, by its mode.
QString MotivoNaoComum(mode_t AModo)
{
    QString r = QStringLiteral("não é um arquivo comum");
    if (S_ISFIFO(AModo))
        r += QStringLiteral(", é um FIFO");
    else if (S_ISCHR(AModo) || S_ISBLK(AModo))
        r += QStringLiteral(", é um dispositivo");
    else if (S_ISDIR(AModo))
        r += QStringLiteral(", é uma pasta");
    else if (S_ISSOCK(AModo))
        r += QStringLiteral(", é um soquete");
    return r;
}

}  // namespace

TArquivoLido LerArquivoComum(const QString& AArquivo, qint64 ALimite, bool ASeguirLink)
{
    TArquivoLido r;
    const auto falha = [&r](int AErro) {
        r.Dados.clear();
        r.Tamanho = 0;
        r.Erro = AErro;
        r.Motivo = QStringLiteral("não foi possível ler o arquivo (%1)").arg(DescreverErroSistema(AErro));
        return r;
    };
    // Without blocking, so that a FIFO never holds the open; what it is, the descriptor says,
    // not a look at the path that may have changed since.
    const QByteArray caminho = QFile::encodeName(AArquivo);
    const int fd =
        ::open(caminho.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (ASeguirLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int erro = errno;
        if (erro == ELOOP && !ASeguirLink)
            return falha(erro);
        // A socket cannot be opened at all (ENXIO): what the path is tells why.
        struct stat st {};
        if (erro != ENOENT && ::stat(caminho.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            r.Motivo = MotivoNaoComum(st.st_mode);
            return r;
        }
        return falha(erro);
    }
    struct TFechar {
        int fd;
        ~TFechar() { ::close(fd); }
    } fechar{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return falha(errno);
    if (!S_ISREG(st.st_mode)) {
        r.Motivo = MotivoNaoComum(st.st_mode);
        return r;
    }
    const qint64 limite = std::max<qint64>(ALimite, 0);
    if (st.st_size > limite) {
        r.Tamanho = st.st_size;
        return r;
    }
    // The size reported is only a hint: the file may grow while it is read.
    const qint64 maximo = limite + 1;
    QByteArray& d = r.Dados;
    d.resize(qsizetype(std::min<qint64>(maximo, qint64(st.st_size) + 1)));
    qsizetype lidos = 0;
    for (;;) {
        if (lidos == d.size()) {
            if (lidos >= maximo)
                break;
            d.resize(qsizetype(std::min<qint64>(maximo, qint64(d.size()) * 2 + 65536)));
        }
        const ssize_t n = ::read(fd, d.data() + lidos, size_t(d.size() - lidos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return falha(errno);
        if (n == 0)
            break;
        lidos += n;
    }
    d.truncate(lidos);
    r.Tamanho = lidos;
    return r;
}

// Nothing of the file is handed on once it is refused.
void RecusarArquivoDoAjuste(TArquivoLido& ALido, const QString& AArquivo, const QString& AAjuste, const QString& AMotivo)
{
    ALido.Dados.clear();
    ALido.Motivo = QStringLiteral("O arquivo %1, de %2, não pode ser usado: %3")
                       .arg(QDir::toNativeSeparators(AArquivo), AAjuste, AMotivo);
}

TArquivoLido LerArquivoDoAjuste(const QString& AArquivo, const QString& AAjuste, qint64 ALimite)
{
    TArquivoLido r = LerArquivoComum(AArquivo, ALimite);
    if (r.Lido() && r.Tamanho > ALimite)
        r.Motivo = QStringLiteral("tem %1 bytes, mais que o limite de %2 KiB").arg(r.Tamanho).arg(ALimite / 1024);
    if (!r.Lido())
        RecusarArquivoDoAjuste(r, AArquivo, AAjuste, r.Motivo);
    return r;
}

TArquivoLido LerArquivoCA(const QString& AArquivo, const QString& AAjuste, X509_STORE* ALoja)
{
    TArquivoLido r = LerArquivoDoAjuste(AArquivo, AAjuste, kMaiorArquivoCertificados);
    if (!r.Lido())
        return r;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(r.Dados.constData(), int(r.Dados.size())),
                                                  BIO_free);
    STACK_OF(X509_INFO)* itens = bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    int lidos = 0;
    for (int i = 0; itens && i < sk_X509_INFO_num(itens); ++i) {
        const X509_INFO* item = sk_X509_INFO_value(itens, i);
        // One the store already holds is no fault.
        if (item->x509 && (!ALoja || X509_STORE_add_cert(ALoja, item->x509) == 1))
            ++lidos;
        if (item->crl && (!ALoja || X509_STORE_add_crl(ALoja, item->crl) == 1))
            ++lidos;
    }
    sk_X509_INFO_pop_free(itens, X509_INFO_free);
    ERR_clear_error();
    if (lidos == 0)
        RecusarArquivoDoAjuste(r, AArquivo, AAjuste, QStringLiteral("não contém certificado legível em PEM"));
    return r;
}

QByteArray LerTextoDeStream(QIODevice& AStream, qint64 ACount)
{
    if (ACount <= 0 || !AStream.isReadable())
        return QByteArray();
    return AStream.read(ACount);
}

void GravarTextoEmStream(QIODevice& AStream, const QByteArray& ATexto)
{
    if (ATexto.isEmpty())
        return;
    if (AStream.write(ATexto) != ATexto.size())
        throw EInOutError(QStringLiteral("Erro ao gravar no stream: ") + AStream.errorString());
}

void ExecutarPrograma(const QString& AComando, const QString& AParametros, bool AAguardar, int AModoExibicao)
{
    Q_UNUSED(AModoExibicao);
    const QString programa = Trim(AComando);
    if (programa.isEmpty())
        return;
    const QStringList argumentos = QProcess::splitCommand(Trim(AParametros));
    if (AAguardar) {
        QProcess p;
        p.setProgram(programa);
        p.setArguments(argumentos);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start();
        if (p.waitForStarted(-1))
            p.waitForFinished(-1);
        return;
    }
    const QFileInfo fi(programa);
    const bool ehPrograma = (fi.isFile() && fi.isExecutable())
                            || (!programa.contains(KSeparador) && !QStandardPaths::findExecutable(programa).isEmpty());
    if (ehPrograma)
        QProcess::startDetached(programa, argumentos);
    else
        QProcess::startDetached(QStringLiteral("xdg-open"), {programa});
}

void AbrirNoShell(const QString& AAlvo)
{
    ExecutarPrograma(AAlvo, QString(), false, meNormal);
}

QString NomearCaracteresControle(const QByteArray& ADados)
{
    QString r;
    r.reserve(ADados.size());
    for (const char ch : ADados) {
        const uchar b = uchar(ch);
        if (b >= 32 && b <= 126)
            r += QChar(b);
        else if (b < 32 && KNomesControle[b])
            r += QLatin1String(KNomesControle[b]);
        else
            r += u'[' + QString::number(b) + u']';
    }
    return r;
}

void AnexarLinhaLog(const QString& AArquivo, const QByteArray& ADados, bool ANomearCaracteres)
{
    if (AArquivo.isEmpty())
        return;
    // Logging never fails the caller.
    try {
        const QByteArray linha = ANomearCaracteres ? Ansi::Encode(NomearCaracteresControle(ADados)) : ADados;
        SalvarArquivoComOpcoes(AArquivo, linha, true, true, false);
    } catch (...) {
    }
}

bool PareceTextoIni(const QString& ATexto)
{
    return ATexto.contains(u'[') && ATexto.contains(u']') && ATexto.contains(u'=');
}

bool PareceTextoXml(const QString& ATexto)
{
    return ATexto.contains(u'<') && ATexto.contains(u'>');
}

bool PareceNomeArquivo(const QString& ATexto)
{
    return !ATexto.isEmpty() && !PareceTextoXml(ATexto) && !PareceTextoIni(ATexto) && ATexto.size() < 255;
}

void CarregarIniDeArquivoOuTexto(const QString& AIniOuArquivo, TMemIniFile& AIni)
{
    if (PareceTextoIni(AIniOuArquivo))
        AIni.SetStrings(TMemIniFile::DividirLinhas(DecodificarAnsi(DecodificarEscapesHex(AIniOuArquivo))));
    else if (!PareceNomeArquivo(AIniOuArquivo))
        throw Exception(TextoParaNativo(QStringLiteral("String INI informada não é válida.")));
    else
        CarregarIniDeArquivo(AIniOuArquivo, AIni);
}

void CarregarIniDeTexto(const QString& ATexto, TMemIniFile& AIni)
{
    AIni.SetStrings(TMemIniFile::DividirLinhas(ATexto));
}

void CarregarIniDeArquivo(const QString& AArquivo, TMemIniFile& AIni)
{
    if (AArquivo.isEmpty() || !QFileInfo(AArquivo).isFile())
        throw Exception(TextoParaNativo(QStringLiteral("Arquivo: %1 não encontrado.")).arg(AArquivo));
    QFile f(AArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo \"%1\". %2").arg(AArquivo, f.errorString()));
    AIni.SetStrings(TMemIniFile::DividirLinhas(TMemIniFile::DecodificarArquivo(f.readAll())));
}

QString ErroSistemaEmHex(int ACodigo)
{
    const quint32 codigo = quint32(ACodigo == 0 ? errno : ACodigo);
    return QStringLiteral("%1").arg(codigo, 8, 16, QLatin1Char('0')).toUpper();
}

QString NumeroVersaoArquivo(const QString& AArquivo)
{
    const QFileInfo fi(AArquivo);
    if (!fi.isFile())
        return {};
    QFile f(fi.canonicalFilePath());
    if (f.open(QIODevice::ReadOnly) && f.peek(2) == "MZ") {
        const uchar* mapa = f.map(0, f.size());
        if (!mapa)
            return {};
        const QString v = VersaoDoRecurso(QByteArray::fromRawData(reinterpret_cast<const char*>(mapa), f.size()));
        f.unmap(const_cast<uchar*>(mapa));
        return v;
    }
    // A shared library carries its version in the name the links lead to.
    static const QRegularExpression reSo(QStringLiteral("\\.so\\.(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = reSo.match(QFileInfo(fi.canonicalFilePath()).fileName());
    if (!m.hasMatch())
        return {};
    QStringList partes;
    for (int i = 1; i <= 4; ++i)
        partes.append(m.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(m.captured(i).toULongLong()));
    return partes.join(u'.');
}
