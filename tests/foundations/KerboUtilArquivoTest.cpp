#include "KerboUtilArquivo.h"

#include "Exception.h"
#include "FalhaGravacao.h"
#include "IniFiles.h"
#include "KerboCompress.h"
#include "TestSupport.h"
#include "Vigia.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Ler(const QString& AArquivo)
{
    QFile f(AArquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

void Criar(const QString& AArquivo, const QByteArray& ADados, const QDateTime& AModificado = {})
{
    QFile f(AArquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AArquivo.toStdString();
    f.write(ADados);
    f.flush();
    if (AModificado.isValid()) {
        ASSERT_TRUE(f.setFileTime(AModificado, QFileDevice::FileModificationTime));
    }
}

bool EsperarArquivo(const QString& AArquivo)
{
    QElapsedTimer t;
    t.start();
    // Written by another process: wait for the whole line.
    while (!Ler(AArquivo).endsWith('\n') && t.elapsed() < 20000)
        QThread::msleep(20);
    return Ler(AArquivo).endsWith('\n');
}

class KerboUtilArquivoPasta : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString Pasta() const { return FTemp.path() + u'/'; }
    QString Caminho(const QString& ANome) const { return Pasta() + ANome; }

private:
    QTemporaryDir FTemp;
};

}  // namespace

TEST(KerboUtilArquivo, PastaComBarraAndProgramFolder)
{
    const struct {
        const char* Entrada;
        const char* Saida;
    } casos[] = {{"  /tmp/a  ", "/tmp/a/"}, {"/tmp/a/", "/tmp/a/"}, {"   ", ""}, {"", ""}, {"rel", "rel/"}};
    for (const auto& c : casos)
        EXPECT_EQ(PastaComBarra(QString::fromLatin1(c.Entrada)), QString::fromLatin1(c.Saida)) << c.Entrada;

    const QString pasta = PastaDoAplicativo();
    EXPECT_TRUE(pasta.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(pasta + QStringLiteral("foundations_tests")).isFile()) << pasta.toStdString();
}

TEST_F(KerboUtilArquivoPasta, ListsMatchesAndDeletesByMask)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-3);
    Criar(Caminho(QStringLiteral("b.xml")), "b", base.addSecs(30));
    Criar(Caminho(QStringLiteral("A.xml")), "a", base.addSecs(60));
    Criar(Caminho(QStringLiteral("c.XML")), "c", base);
    Criar(Caminho(QStringLiteral("nota[1].xml")), "n", base.addSecs(90));
    Criar(Caminho(QStringLiteral("d.txt")), "d");
    Criar(Caminho(QStringLiteral("semponto")), "s");
    ASSERT_TRUE(QDir(Pasta()).mkdir(QStringLiteral("e.xml")));

    QStringList lista{QStringLiteral("linha antiga")};
    const QString mascara = Caminho(QStringLiteral("*.xml"));
    ListarArquivos(mascara, lista, true, oaNome, doCrescente);
    EXPECT_EQ(lista, (QStringList{Caminho("A.xml"), Caminho("b.xml"), Caminho("c.XML"), Caminho("e.xml"), Caminho("nota[1].xml")}));
    ListarArquivos(mascara, lista, false, oaNome, doDecrescente);
    EXPECT_EQ(lista, (QStringList{"nota[1].xml", "e.xml", "c.XML", "b.xml", "A.xml"}));

    // Oldest first; the folder was made just now, so it comes last.
    ListarArquivos(mascara, lista, false, oaDataHora, doCrescente);
    EXPECT_EQ(lista, (QStringList{"c.XML", "b.xml", "A.xml", "nota[1].xml", "e.xml"}));
    ListarArquivos(mascara, lista, false, oaDataHora, doDecrescente);
    EXPECT_EQ(lista, (QStringList{"e.xml", "nota[1].xml", "A.xml", "b.xml", "c.XML"}));

    QStringList semOrdem;
    ListarArquivos(mascara, semOrdem, false, oaNenhuma, doDecrescente);
    QStringList semOrdemCrescente;
    ListarArquivos(mascara, semOrdemCrescente, false, oaNenhuma, doCrescente);
    EXPECT_EQ(semOrdem, semOrdemCrescente);
    EXPECT_EQ(semOrdem.size(), 5);

    ListarArquivos(Caminho(QStringLiteral("nota[1].xml")), lista, false, oaNome, doCrescente);
    EXPECT_EQ(lista, QStringList{"nota[1].xml"});
    ListarArquivos(Caminho(QStringLiteral("?.*")), lista, false, oaNome, doCrescente);
    EXPECT_EQ(lista, (QStringList{"A.xml", "b.xml", "c.XML", "d.txt", "e.xml"}));
    ListarArquivos(Caminho(QStringLiteral("*.*")), lista, false, oaNome, doCrescente);
    EXPECT_EQ(lista.size(), 7);  // as the platform's search: names without a dot too

    EXPECT_TRUE(ExisteArquivoComMascara(Caminho(QStringLiteral("*.TXT"))));
    EXPECT_TRUE(ExisteArquivoComMascara(Caminho(QStringLiteral("e.*"))));  // a folder counts
    EXPECT_FALSE(ExisteArquivoComMascara(Caminho(QStringLiteral("*.pdf"))));
    EXPECT_FALSE(ExisteArquivoComMascara(Caminho(QStringLiteral("nao existe/*"))));

    // Without the flag the walk goes on past the folder; with it, the folder raises.
    ExcluirArquivosDaMascara(mascara, false);
    ListarArquivos(Caminho(QStringLiteral("*")), lista, false, oaNome, doCrescente);
    EXPECT_EQ(lista, (QStringList{"d.txt", "e.xml", "semponto"}));
    try {
        ExcluirArquivosDaMascara(mascara, true);
        ADD_FAILURE() << "folder deletion did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao apagar: ") + Caminho(QStringLiteral("e.xml")));
    }
    ExcluirArquivosDaMascara(Caminho(QStringLiteral("d.txt")), true);
    EXPECT_FALSE(QFileInfo::exists(Caminho(QStringLiteral("d.txt"))));
}

TEST_F(KerboUtilArquivoPasta, SavesWholeFilesAndAppends)
{
    const QString novo = Caminho(QStringLiteral("a/b/c/doc.xml"));
    EXPECT_THROW(SalvarArquivo(novo, "<x/>", false), EInOutError);
    SalvarArquivo(novo, "<x/>", true);
    EXPECT_EQ(Ler(novo), "<x/>");

    // Empty bytes: an existing file stays as it was, a missing one is created empty.
    SalvarArquivo(novo, QByteArray(), false);
    SalvarArquivoComOpcoes(novo, QByteArray(), true, true, false);
    EXPECT_EQ(Ler(novo), "<x/>");
    SalvarArquivo(Caminho(QStringLiteral("vazio.txt")), QByteArray(), false);
    EXPECT_EQ(Ler(Caminho(QStringLiteral("vazio.txt"))), "");
    SalvarArquivo(QString(), "ignorado", true);

    // Replacing goes through a new file renamed over the old: a hard link to the old file
    // keeps the old bytes, and no temporary file is left behind.
    const QString outroNome = Caminho(QStringLiteral("a/b/c/vinculo.xml"));
    ASSERT_EQ(::link(QFile::encodeName(novo).constData(), QFile::encodeName(outroNome).constData()), 0);
    SalvarArquivo(novo, "<y/>", false);
    EXPECT_EQ(Ler(novo), "<y/>");
    EXPECT_EQ(Ler(outroNome), "<x/>");
    EXPECT_EQ(QDir(Caminho(QStringLiteral("a/b/c"))).entryList(QDir::Files | QDir::Hidden).size(), 2);

    SalvarArquivoComOpcoes(novo, "linha 2", true, true, false);
    SalvarArquivoComOpcoes(novo, "linha 3", true, false, false);
    EXPECT_EQ(Ler(novo), "<y/>linha 2\r\nlinha 3");
    SalvarArquivoComOpcoes(novo, "novo", false, true, false);
    EXPECT_EQ(Ler(novo), "novo\r\n");
    SalvarArquivoComOpcoes(Caminho(QStringLiteral("anexo.log")), "primeira", true, true, false);
    EXPECT_EQ(Ler(Caminho(QStringLiteral("anexo.log"))), "primeira\r\n");

    ASSERT_TRUE(QDir(Pasta()).mkdir(QStringLiteral("pasta.xml")));
    EXPECT_THROW(SalvarArquivo(Caminho(QStringLiteral("pasta.xml")), "x", false), EInOutError);
}

TEST_F(KerboUtilArquivoPasta, LogLinesNeverFail)
{
    const QString log = Caminho(QStringLiteral("Log.txt"));
    AnexarLinhaLog(log, QByteArray("\x02" "A\r\n\x04\xC8", 6), true);
    AnexarLinhaLog(log, "sem nomes\tTAB", false);
    EXPECT_EQ(Ler(log), "[STX]A[CR][LF][4][200]\r\nsem nomes\tTAB\r\n");

    AnexarLinhaLog(Caminho(QStringLiteral("falta/Log.txt")), "x", true);
    EXPECT_FALSE(QFileInfo::exists(Caminho(QStringLiteral("falta"))));
    AnexarLinhaLog(QString(), "x", true);
    ASSERT_TRUE(QDir(Pasta()).mkdir(QStringLiteral("ehpasta.log")));
    AnexarLinhaLog(Caminho(QStringLiteral("ehpasta.log")), "x", false);
}

namespace {

// What the writer raised, or empty when it did not.
QString MensagemDeGravacao(const std::function<void()>& AGravar)
{
    try {
        AGravar();
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

// A failed write, wherever it fails, leaves the old file exactly as it was, no temporary file
// beside it, and one line naming the file and the cause.
TEST_F(KerboUtilArquivoPasta, FailedWriteLeavesTheOldFileWhole)
{
    const QByteArray grande(3 << 20, 'g');  // more than one write call
    const struct {
        const char* Caso;
        int Erro;
        int NaChamada;  // the write call that fails (1 = the first)
        QByteArray Dados;
        bool Anexar;
        const char* Motivo;
    } casos[] = {
        {"disco cheio na primeira escrita", ENOSPC, 1, "novo conteúdo", false, "disco cheio"},
        {"disco cheio no meio", ENOSPC, 2, grande, false, "disco cheio"},
        {"permissão", EACCES, 1, "novo", false, "permissão negada"},
        {"erro de disco", EIO, 3, grande, false, "erro de leitura ou gravação no disco"},
        {"anexo no disco cheio", ENOSPC, 2, grande, true, "disco cheio"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Caso);
        const QString arquivo = Caminho(QStringLiteral("TrataXml.ini"));
        Criar(arquivo, "[Geral]\r\nvalor=antigo\r\n");
        int chamadas = 0;
        QString pedido;
        {
            testsupport::FalhaDeGravacao falha([&](const QString& AArquivo) {
                pedido = AArquivo;
                return ++chamadas == c.NaChamada ? c.Erro : 0;
            });
            const QString msg = MensagemDeGravacao([&] { SalvarArquivoComOpcoes(arquivo, c.Dados, c.Anexar, false, false); });
            EXPECT_EQ(msg, QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(arquivo, QString::fromUtf8(c.Motivo)));
        }
        EXPECT_EQ(pedido, arquivo);
        EXPECT_EQ(Ler(arquivo), "[Geral]\r\nvalor=antigo\r\n");
        EXPECT_EQ(QDir(Pasta()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TrataXml.ini")});
    }
    // A new file that fails is not there at all.
    const QString novo = Caminho(QStringLiteral("novo.xml"));
    {
        testsupport::FalhaDeGravacao falha([](const QString&) { return ENOSPC; });
        EXPECT_FALSE(MensagemDeGravacao([&] { SalvarArquivo(novo, "<x/>", false); }).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(novo));
    SalvarArquivo(novo, "<x/>", false);
    EXPECT_EQ(Ler(novo), "<x/>");
}

// The disk itself refusing part of the bytes (a file-size limit: the write is cut short, then
// refused): nothing short is put in place, whatever a library would have said.
TEST_F(KerboUtilArquivoPasta, ShortWriteOnDiskIsNeverPutInPlace)
{
    const QString arquivo = Caminho(QStringLiteral("Down/chave-nfe.xml"));
    ASSERT_TRUE(QDir().mkpath(Pasta() + QStringLiteral("Down")));
    Criar(arquivo, "<antigo/>");
    struct rlimit antes {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    const auto sinal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = antes;
    limite.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
    const QString msg = MensagemDeGravacao([&] { SalvarArquivo(arquivo, QByteArray(8 * 1024, 'x'), false); });
    ::setrlimit(RLIMIT_FSIZE, &antes);
    ::signal(SIGXFSZ, sinal);
    EXPECT_EQ(msg, QStringLiteral("Não foi possível gravar o arquivo %1: arquivo grande demais").arg(arquivo));
    EXPECT_EQ(Ler(arquivo), "<antigo/>");
    EXPECT_EQ(QDir(Pasta() + QStringLiteral("Down")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Owner-only files are born owner-only; a replaced file keeps the permissions it had.
TEST_F(KerboUtilArquivoPasta, WriterKeepsPermissions)
{
    const auto modo = [](const QString& AArquivo) {
        struct stat st {};
        return ::stat(QFile::encodeName(AArquivo).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const QString chave = Caminho(QStringLiteral("chave.key"));
    SalvarArquivo(chave, "segredo", false, true);
    EXPECT_EQ(modo(chave), 0600);
    const QString ini = Caminho(QStringLiteral("a.ini"));
    Criar(ini, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0640), 0);
    SalvarArquivo(ini, "y", false);
    EXPECT_EQ(modo(ini), 0640);
    EXPECT_EQ(Ler(ini), "y");
}

TEST(KerboUtilArquivo, NomearCaracteresControle)
{
    QByteArray todos;
    for (int b = 0; b < 32; ++b)
        todos.append(char(b));
    todos.append("~\x7F\xFF", 3);
    EXPECT_EQ(NomearCaracteresControle(todos),
              QStringLiteral("[NUL][SOH][STX][ETX][4][ENQ][ACK][7][BS][TAB][LF][11][FF][CR][14][15][16][WAK][18][19][20]"
                             "[NAK][22][23][24][25][26][ESC][FS][GS][30][31]~[127][255]"));
    EXPECT_EQ(NomearCaracteresControle(QByteArray()), QString());
}

TEST(KerboUtilArquivo, TextKindGuesses)
{
    const struct {
        QString Texto;
        bool Ini, Xml, Nome;
    } casos[] = {
        {QStringLiteral("[S]\nk=v"), true, false, false},
        {QStringLiteral("=]x["), true, false, false},
        {QStringLiteral("[S]"), false, false, true},
        {QStringLiteral("<a/>"), false, true, false},
        {QStringLiteral("a > b < c"), false, true, false},
        {QStringLiteral("/pasta/config.ini"), false, false, true},
        {QString(), false, false, false},
        {QString(254, u'a'), false, false, true},
        {QString(255, u'a'), false, false, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(PareceTextoIni(c.Texto), c.Ini) << c.Texto.left(20).toStdString();
        EXPECT_EQ(PareceTextoXml(c.Texto), c.Xml) << c.Texto.left(20).toStdString();
        EXPECT_EQ(PareceNomeArquivo(c.Texto), c.Nome) << c.Texto.left(20).toStdString();
    }
}

TEST_F(KerboUtilArquivoPasta, IniFromFileOrText)
{
    const QString arquivo = Caminho(QStringLiteral("servicos.ini"));
    Criar(arquivo, "[NFe_SC_P]\r\nUsar=NFe_SVRS_P\r\n");
    TMemIniFile ini;
    ini.WriteString(QStringLiteral("Velha"), QStringLiteral("x"), QStringLiteral("1"));
    CarregarIniDeArquivoOuTexto(arquivo, ini);
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("NFe_SC_P")});
    EXPECT_EQ(ini.ReadString(QStringLiteral("nfe_sc_p"), QStringLiteral("usar"), QString()), QStringLiteral("NFe_SVRS_P"));

    // Looks like INI text, so taken as text even though a file of that name exists.
    const QString nomeIni = Caminho(QStringLiteral("[S]k=v"));
    Criar(nomeIni, "[Arquivo]\nx=1\n");
    CarregarIniDeArquivoOuTexto(nomeIni, ini);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Arquivo")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());

    const struct {
        QString Fonte;
        QString Mensagem;
    } erros[] = {
        {QStringLiteral("nada.ini"), QStringLiteral("Arquivo: nada.ini não encontrado.")},
        {Pasta(), QStringLiteral("Arquivo: %1 não encontrado.").arg(Pasta())},
        {QStringLiteral("<NFe/>"), QStringLiteral("String INI informada não é válida.")},
        {QString(), QStringLiteral("String INI informada não é válida.")},
        {QString(300, u'x'), QStringLiteral("String INI informada não é válida.")},
    };
    for (const auto& c : erros) {
        try {
            CarregarIniDeArquivoOuTexto(c.Fonte, ini);
            ADD_FAILURE() << "accepted " << c.Fonte.left(30).toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Mensagem);
        }
    }
}

TEST_F(KerboUtilArquivoPasta, ProgramsGetArgumentsNotAShell)
{
    // The parameters are split as a command line (double quotes group) and reach the program
    // as written: no substitution, no chaining, no redirection.
    const QString pasta = Pasta();
    const QString eco = Caminho(QStringLiteral("argumentos.sh"));
    Criar(eco, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argumentos.txt\"\n");
    QFile::setPermissions(eco, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ExecutarPrograma(QStringLiteral("  %1  ").arg(eco),
                     QStringLiteral(" $(touch %1injetado) ; touch %1fora \"com espaco\" `touch %1crase` c&&d p|q $HOME >%1redir ")
                         .arg(pasta),
                     true);
    const QStringList esperados{QStringLiteral("$(touch"), pasta + QStringLiteral("injetado)"), QStringLiteral(";"),
                                QStringLiteral("touch"), pasta + QStringLiteral("fora"), QStringLiteral("com espaco"),
                                QStringLiteral("`touch"), pasta + QStringLiteral("crase`"), QStringLiteral("c&&d"),
                                QStringLiteral("p|q"), QStringLiteral("$HOME"), QStringLiteral(">") + pasta + QStringLiteral("redir")};
    EXPECT_EQ(QString::fromUtf8(Ler(Caminho(QStringLiteral("argumentos.txt")))), esperados.join(u'\n') + u'\n');
    for (const char* nome : {"injetado", "fora", "crase", "redir"})
        EXPECT_FALSE(QFileInfo::exists(Caminho(QString::fromLatin1(nome)))) << nome;

    // Waits for the end.
    ExecutarPrograma(QStringLiteral("/bin/sh"), QStringLiteral("-c \"sleep 0.3; echo fim > '%1'; exit 3\"").arg(Caminho("fim.txt")), true);
    EXPECT_EQ(Ler(Caminho(QStringLiteral("fim.txt"))), "fim\n");

    // A program that does not exist is ignored.
    ExecutarPrograma(Caminho(QStringLiteral("nao-existe")), QStringLiteral("x"), true);
    ExecutarPrograma(Caminho(QStringLiteral("nao-existe")), QStringLiteral("x"), false);
    ExecutarPrograma(QString(), QString(), true);

    // Without waiting, and through the shell's open: an executable file is run.
    const QString script = Caminho(QStringLiteral("script com espaço.sh"));
    Criar(script, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/${2:-aberto}.txt\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ExecutarPrograma(script, QStringLiteral("\"a b\" sem-espera"), false);
    ASSERT_TRUE(EsperarArquivo(Caminho(QStringLiteral("sem-espera.txt"))));
    AbrirNoShell(script);
    ASSERT_TRUE(EsperarArquivo(Caminho(QStringLiteral("aberto.txt"))));
    EXPECT_EQ(Ler(Caminho(QStringLiteral("sem-espera.txt"))), "a b\n");
}

TEST(KerboUtilArquivo, SystemErrorInHex)
{
    EXPECT_EQ(ErroSistemaEmHex(-1), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(ErroSistemaEmHex(-2147483647 - 1), QStringLiteral("80000000"));
    EXPECT_EQ(ErroSistemaEmHex(0x1A2B), QStringLiteral("00001A2B"));
    errno = ENOENT;
    EXPECT_EQ(ErroSistemaEmHex(0), QStringLiteral("00000002"));
}

TEST_F(KerboUtilArquivoPasta, FileVersionNumbers)
{
    // Fixed file information of a program: key, padding, signature, structure version, version.
    QByteArray pe("MZ");
    pe += QByteArray(200, '\0');
    pe += QByteArray::fromRawData(reinterpret_cast<const char*>(u"VS_VERSION_INFO"), 30);
    pe += QByteArray(4, '\0');
    uchar campos[16];
    qToLittleEndian<quint32>(0xFEEF04BDu, campos);
    qToLittleEndian<quint32>(0x00010000u, campos + 4);
    qToLittleEndian<quint32>((4u << 16) | 2u, campos + 8);
    qToLittleEndian<quint32>((7u << 16) | 1234u, campos + 12);
    pe += QByteArray(reinterpret_cast<const char*>(campos), 16) + QByteArray(64, '\0');
    Criar(Caminho(QStringLiteral("programa.exe")), pe);
    EXPECT_EQ(NumeroVersaoArquivo(Caminho(QStringLiteral("programa.exe"))), QStringLiteral("4.2.7.1234"));

    Criar(Caminho(QStringLiteral("semversao.exe")), QByteArray("MZ") + QByteArray(100, 'x'));
    EXPECT_EQ(NumeroVersaoArquivo(Caminho(QStringLiteral("semversao.exe"))), QString());

    Criar(Caminho(QStringLiteral("libkerbo.so.3.0.12")), "\x7F" "ELF");
    ASSERT_TRUE(QFile::link(Caminho(QStringLiteral("libkerbo.so.3.0.12")), Caminho(QStringLiteral("libkerbo.so"))));
    EXPECT_EQ(NumeroVersaoArquivo(Caminho(QStringLiteral("libkerbo.so"))), QStringLiteral("3.0.12.0"));

    EXPECT_EQ(NumeroVersaoArquivo(Caminho(QStringLiteral("nao-existe.dll"))), QString());
    EXPECT_EQ(NumeroVersaoArquivo(Pasta()), QString());
}

TEST_F(KerboUtilArquivoPasta, UnpacksStreamsAndByteStrings)
{
    const QByteArray doc = "<resNFe versao=\"1.01\"><chNFe>42170000000000000000550010000000011000000010</chNFe></resNFe>";
    const QByteArray gz = CompactarTextoGZip(doc);
    EXPECT_EQ(DescompactarTexto(gz), doc);
    Criar(Caminho(QStringLiteral("doc.gz")), gz);
    QFile f(Caminho(QStringLiteral("doc.gz")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(5);
    EXPECT_EQ(DescompactarStream(f), doc);
    EXPECT_THROW(DescompactarTexto(gz.left(gz.size() - 4)), EZDecompressionError);
}

// A folder that cannot be made names the folder that refused and the real cause, not the
// missing path's "No such file or directory". Root writes anywhere, so the read-only case runs
// in a child that drops to an unprivileged user.
TEST(KerboUtilArquivo, CriarPastaNomeiaAPastaQueRecusouEOMotivo)
{
    QTemporaryDir t;
    ASSERT_TRUE(t.isValid());
    const QString base = t.path();
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const auto falha = [](const QString& pasta, const char* motivo) {
        return QStringLiteral("Não foi possível gravar na pasta ") + QDir::toNativeSeparators(pasta) +
               QStringLiteral(": ") + QString::fromUtf8(motivo);
    };

    EXPECT_EQ(CriarPastaOuMotivo(base + "/nova/201703/Down"), QString());
    EXPECT_TRUE(QFileInfo(base + "/nova/201703/Down").isDir());
    EXPECT_EQ(CriarPastaOuMotivo(base + "/nova/201703/Down"), QString()) << "already there";

    Criar(base + "/Download", "um arquivo");
    EXPECT_EQ(CriarPastaOuMotivo(base + "/Download/201703/Down"),
              falha(base + "/Download", "há um arquivo com esse nome no lugar da pasta"));

    ASSERT_TRUE(QDir(base).mkdir("SoLeitura"));
    QFile::setPermissions(base + "/SoLeitura", QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString esperado = falha(base + "/SoLeitura", "permissão negada");
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(3);
            const QString m = CriarPastaOuMotivo(base + "/SoLeitura/201703/Down");
            fprintf(stderr, "%s\n", m.toUtf8().constData());
            _exit(m == esperado ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(DescreverErroSistema(ENOSPC), QStringLiteral("disco cheio"));
}

// A link that leads nowhere is said by what is missing: the target of the last link of a chain
// (relative links too), or that the links go round in a loop, which only such a link is told to
// be; a folder's name that is such a link
// is said so too, never as a file in the folder's place.
TEST(KerboUtilArquivo, LinkSemDestinoNomeiaOUltimoDestinoOuOLaco)
{
    QTemporaryDir t;
    ASSERT_TRUE(t.isValid());
    const QDir d(t.path());
    const auto n = [&](const char* ANome) { return QDir::toNativeSeparators(d.filePath(QString::fromUtf8(ANome))); };
    Criar(d.filePath("existe"), "x");
    const struct {
        const char* link;
        const char* alvo;  // as written in the link
    } links[] = {
        {"para-existe", "existe"},   {"para-nada", "nada"},       {"cadeia-1", "cadeia-2"},
        {"cadeia-2", "cadeia-3"},    {"cadeia-3", "sumiu/nada"}, {"si-mesmo", "si-mesmo"},
        {"laco-a", "laco-b"},        {"laco-b", "laco-a"},       {"ate-o-laco", "laco-a"},
        {"pasta-sumida", "montagem/log"},
    };
    for (const auto& l : links)
        ASSERT_EQ(::symlink(l.alvo, QFile::encodeName(d.filePath(QString::fromUtf8(l.link))).constData()), 0) << l.link;
    const QString laco = QStringLiteral("é um link simbólico em laço (leva a %1, e os links seguintes voltam a um "
                                        "link já percorrido) e não leva a nenhum arquivo");
    const struct {
        const char* nome;
        QString motivo;
        bool emLaco = false;  // it never leads to a file, whatever comes back
    } casos[] = {
        {"existe", {}},
        {"nao-ha", {}},
        {"para-existe", {}},
        {"para-nada", QStringLiteral("é um link simbólico para %1, que não existe").arg(n("nada"))},
        {"cadeia-1", QStringLiteral("é um link simbólico para %1, que leva (por outros links) a %2, que não existe")
                         .arg(n("cadeia-2"), n("sumiu/nada"))},
        {"cadeia-3", QStringLiteral("é um link simbólico para %1, que não existe").arg(n("sumiu/nada"))},
        {"si-mesmo", QStringLiteral("é um link simbólico em laço (leva a si mesmo) e não leva a nenhum arquivo"), true},
        {"laco-a", laco.arg(n("laco-b")), true},
        {"ate-o-laco", laco.arg(n("laco-a")), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(MotivoLinkSemDestino(d.filePath(QString::fromUtf8(c.nome))).toStdString(), c.motivo.toStdString());
        EXPECT_EQ(LinkEmLaco(d.filePath(QString::fromUtf8(c.nome))), c.emLaco);
    }
    EXPECT_EQ(CriarPastaOuMotivo(d.filePath("pasta-sumida")).toStdString(),
              QStringLiteral("Não foi possível gravar na pasta %1: é um link simbólico para %2, que não existe")
                  .arg(n("pasta-sumida"), n("montagem/log"))
                  .toStdString());
    EXPECT_FALSE(QFileInfo::exists(d.filePath("montagem")));
}

// A file a setting names is read by the one reader or refused on one line naming the file, the
// setting and the cause; a file past the bound is refused too, where the reader only reports it.
TEST_F(KerboUtilArquivoPasta, ArquivoDoAjusteLidoOuRecusadoNumaLinha)
{
    Criar(Caminho("ca.pem"), "PEM");
    Criar(Caminho("grande.pem"), QByteArray(3000, 'x'));
    ASSERT_TRUE(QDir(Pasta()).mkdir(QStringLiteral("pasta.pem")));
    struct TCaso {
        QString arquivo;
        QString motivo;  // empty: read
    };
    std::vector<TCaso> casos = {
        {Caminho("ca.pem"), {}},
        {Caminho("grande.pem"), QStringLiteral("tem 3000 bytes, mais que o limite de 2 KiB")},
        {Caminho("pasta.pem"), QStringLiteral("não é um arquivo comum, é uma pasta")},
        {Caminho("nada.pem"), QStringLiteral("não foi possível ler o arquivo (pasta ou arquivo inexistente)")},
    };
    for (const testsupport::ArquivoEspecial& e : testsupport::CriarArquivosEspeciais(Pasta(), QStringLiteral("ca.pem")))
        casos.push_back({e.caminho, e.motivo});
    const testsupport::Vigia vigia("a leitura dos arquivos de ajuste");
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        const TArquivoLido r = LerArquivoDoAjuste(c.arquivo, QStringLiteral("ArquivoCA"), 2048);
        if (c.motivo.isEmpty()) {
            EXPECT_TRUE(r.Lido());
            EXPECT_EQ(r.Dados, "PEM");
            continue;
        }
        EXPECT_EQ(r.Motivo, QStringLiteral("O arquivo %1, de ArquivoCA, não pode ser usado: ").arg(c.arquivo) + c.motivo);
        EXPECT_TRUE(r.Dados.isEmpty());
    }
}

// Only a regular file is read, a link followed to one, and never more than the bound plus one
// byte whatever size it reports: a FIFO is not waited on, a link to an endless device not read,
// a folder refused, and a missing file says so with the system's reason.
TEST_F(KerboUtilArquivoPasta, SoArquivoComumELidoEAteOLimiteMaisUm)
{
    Criar(Caminho("nota-nfe.xml"), "<nfeProc/>");
    Criar(Caminho("grande-nfe.xml"), QByteArray(40, 'x'));
    Criar(Caminho("exato-nfe.xml"), QByteArray(32, 'x'));
    ASSERT_EQ(mkfifo(QFile::encodeName(Caminho("fifo-nfe.xml")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Caminho("zero-nfe.xml")));
    ASSERT_TRUE(QFile::link(Caminho("nota-nfe.xml"), Caminho("atalho-nfe.xml")));
    ASSERT_TRUE(QDir(Pasta()).mkdir(QStringLiteral("pasta-nfe.xml")));
    const testsupport::SoqueteUnix soquete(Caminho("soquete-nfe.xml"));
    ASSERT_TRUE(soquete.Ligado());
    const struct {
        QString arquivo;
        QByteArray dados;
        qint64 tamanho;
        QString motivo;
        int erro;
    } casos[] = {
        {Caminho("nota-nfe.xml"), "<nfeProc/>", 10, {}, 0},
        {Caminho("atalho-nfe.xml"), "<nfeProc/>", 10, {}, 0},
        {Caminho("exato-nfe.xml"), QByteArray(32, 'x'), 32, {}, 0},
        // Past the bound by the size it reports: not read at all.
        {Caminho("grande-nfe.xml"), {}, 40, {}, 0},
        {Caminho("fifo-nfe.xml"), {}, 0, QStringLiteral("não é um arquivo comum, é um FIFO"), 0},
        {Caminho("zero-nfe.xml"), {}, 0, QStringLiteral("não é um arquivo comum, é um dispositivo"), 0},
        {Caminho("pasta-nfe.xml"), {}, 0, QStringLiteral("não é um arquivo comum, é uma pasta"), 0},
        // A socket cannot even be opened: what it is is said all the same.
        {Caminho("soquete-nfe.xml"), {}, 0, QStringLiteral("não é um arquivo comum, é um soquete"), 0},
        {Caminho("nada-nfe.xml"), {}, 0, QStringLiteral("não foi possível ler o arquivo (pasta ou arquivo inexistente)"),
         ENOENT},
    };
    const testsupport::Vigia vigia("a leitura dos arquivos");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        const TArquivoLido r = LerArquivoComum(c.arquivo, 32);
        EXPECT_EQ(r.Dados, c.dados);
        EXPECT_EQ(r.Tamanho, c.tamanho);
        EXPECT_EQ(r.Motivo, c.motivo);
        EXPECT_EQ(r.Erro, c.erro);
        EXPECT_EQ(r.Lido(), c.motivo.isEmpty());
    }
    // A file that reports no size and holds more is read up to the bound plus one byte.
    const TArquivoLido mapas = LerArquivoComum(QStringLiteral("/proc/self/maps"), 32);
    ASSERT_TRUE(mapas.Lido()) << mapas.Motivo.toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/self/maps")).size(), 0);
    EXPECT_EQ(mapas.Dados.size(), 33);
    EXPECT_EQ(mapas.Tamanho, 33);
}

// Only the settings file follows a link at its name. Every other file the writer rewrites takes
// the link's place, an appended log starts a new file there, a reader asked not to follow reads
// nothing through it, and a name the writer makes for itself is always a new one: the file the
// link names keeps its bytes in every case.
TEST_F(KerboUtilArquivoPasta, LinkNoNomeSoESeguidoQuandoPedido)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alvo = fora.filePath(QStringLiteral("do-usuario.txt"));
    const auto linkNovo = [&](const QString& ANome) {
        Criar(alvo, "do usuario");
        QFile::remove(Caminho(ANome));
        return QFile::link(alvo, Caminho(ANome));
    };
    const auto regular = [&](const QString& ANome) {
        struct stat st {};
        return ::lstat(QFile::encodeName(Caminho(ANome)).constData(), &st) == 0 && S_ISREG(st.st_mode);
    };

    ASSERT_TRUE(linkNovo(QStringLiteral("inteiro.xml")));
    GravarArquivoInteiro(Caminho(QStringLiteral("inteiro.xml")), "<novo/>");
    EXPECT_TRUE(regular(QStringLiteral("inteiro.xml")));
    EXPECT_EQ(Ler(Caminho(QStringLiteral("inteiro.xml"))), "<novo/>");
    EXPECT_EQ(Ler(alvo), "do usuario");

    ASSERT_TRUE(linkNovo(QStringLiteral("anexado.log")));
    SalvarArquivoComOpcoes(Caminho(QStringLiteral("anexado.log")), "linha 1", true, true, false);
    SalvarArquivoComOpcoes(Caminho(QStringLiteral("anexado.log")), "linha 2", true, true, false);
    EXPECT_TRUE(regular(QStringLiteral("anexado.log")));
    EXPECT_EQ(Ler(Caminho(QStringLiteral("anexado.log"))), "linha 1\r\nlinha 2\r\n");
    EXPECT_EQ(Ler(alvo), "do usuario");

    ASSERT_TRUE(linkNovo(QStringLiteral("lido.txt")));
    const TArquivoLido semSeguir = LerArquivoComum(Caminho(QStringLiteral("lido.txt")), 100, false);
    EXPECT_FALSE(semSeguir.Lido());
    EXPECT_EQ(semSeguir.Erro, ELOOP);
    EXPECT_EQ(LerArquivoComum(Caminho(QStringLiteral("lido.txt")), 100).Dados, "do usuario");

    // A name of its own, beside the one given, that nothing held: the given one is not made.
    const QString novo = GravarArquivoNovo(Caminho(QStringLiteral("doc.xml")), "<doc/>");
    EXPECT_EQ(QFileInfo(novo).path(), QFileInfo(Caminho(QStringLiteral("doc.xml"))).path());
    EXPECT_TRUE(QFileInfo(novo).fileName().startsWith(QStringLiteral(".doc.xml."))) << novo.toStdString();
    EXPECT_TRUE(regular(QFileInfo(novo).fileName()));
    EXPECT_EQ(Ler(novo), "<doc/>");
    EXPECT_FALSE(QFileInfo::exists(Caminho(QStringLiteral("doc.xml"))));
    EXPECT_NE(GravarArquivoNovo(Caminho(QStringLiteral("doc.xml")), "<doc/>"), novo);

    // The settings file, kept elsewhere through a link: that file is rewritten, the link stays.
    ASSERT_TRUE(linkNovo(QStringLiteral("TrataXml.ini")));
    GravarArquivoInteiro(Caminho(QStringLiteral("TrataXml.ini")), "[Secao]\n", false, false, true);
    EXPECT_TRUE(QFileInfo(Caminho(QStringLiteral("TrataXml.ini"))).isSymLink());
    EXPECT_EQ(Ler(alvo), "[Secao]\n");
}

// The writer's temporary name is always a new one and never followed: with the first name it
// draws taken by a link to a file outside or by another writer's file, that file keeps its bytes
// and the link stays where it points; the bytes go under the next name drawn.
TEST_F(KerboUtilArquivoPasta, NomeTemporarioTomadoNaoEAbertoEOProximoEUsado)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alvo = fora.filePath(QStringLiteral("do-usuario.txt"));
    int sorteios = 0;
    DefinirSorteioNomesTemporarios([&sorteios] { return QString(QChar(u'a' + sorteios++)); });
    struct TSemSorteio {
        ~TSemSorteio() { DefinirSorteioNomesTemporarios({}); }
    } semSorteio;

    const struct {
        const char* nome;
        std::function<void(const QString&)> ocupar;
        std::function<void(const QString&)> conferir;
    } ocupantes[] = {
        {"um link para um arquivo de fora",
         [&](const QString& ANome) {
             Criar(alvo, "do usuario");
             ASSERT_TRUE(QFile::link(alvo, ANome));
         },
         [&](const QString& ANome) {
             EXPECT_EQ(QFileInfo(ANome).symLinkTarget(), alvo);
             EXPECT_EQ(Ler(alvo), "do usuario");
         }},
        {"o arquivo de outro", [](const QString& ANome) { Criar(ANome, "de outro"); },
         [](const QString& ANome) { EXPECT_EQ(Ler(ANome), "de outro"); }},
    };
    const struct {
        const char* nome;
        std::function<QString(const QString&)> gravar;  // the name the bytes are under
    } escritores[] = {
        {"GravarArquivoInteiro",
         [](const QString& AArquivo) {
             GravarArquivoInteiro(AArquivo, "<novo/>");
             return AArquivo;
         }},
        {"GravarArquivoNovo", [](const QString& AArquivo) { return GravarArquivoNovo(AArquivo, "<novo/>"); }},
    };
    int caso = 0;
    for (const auto& o : ocupantes)
        for (const auto& e : escritores) {
            SCOPED_TRACE(std::string(o.nome) + ", " + e.nome);
            const QString nome = QStringLiteral("doc-%1.xml").arg(++caso);
            const QString primeiro = Caminho(u'.' + nome + QStringLiteral(".a.tmp"));
            const QString segundo = Caminho(u'.' + nome + QStringLiteral(".b.tmp"));
            o.ocupar(primeiro);
            sorteios = 0;
            QString escrito;
            try {
                escrito = e.gravar(Caminho(nome));
            } catch (const std::exception& ex) {
                ADD_FAILURE() << ex.what();
            }
            EXPECT_EQ(sorteios, 2);
            o.conferir(primeiro);
            EXPECT_EQ(Ler(escrito), "<novo/>");
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(escrito).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // Written under the second name: what the writer gives back, or renamed from it.
            EXPECT_EQ(escrito == segundo, std::string(e.nome) == "GravarArquivoNovo") << escrito.toStdString();
            if (escrito != segundo) {
                EXPECT_FALSE(QFileInfo::exists(segundo));
            }
        }
}

// A move to a folder on another disk copies the file there whole under a new name of its own,
// names it, and only then removes it where it was; a link is made anew there, naming the same
// file, and only then removed; what is neither stays.
TEST_F(KerboUtilArquivoPasta, MoverParaOutroDiscoCopiaEDepoisRemove)
{
    QTemporaryDir outroDisco(QStringLiteral("/dev/shm/trataxml-XXXXXX"));
    struct stat aqui {}, la {};
    if (!outroDisco.isValid() || ::stat(QFile::encodeName(Pasta()).constData(), &aqui) != 0 ||
        ::stat(QFile::encodeName(outroDisco.path()).constData(), &la) != 0 || aqui.st_dev == la.st_dev)
        GTEST_SKIP() << "sem um tmpfs em /dev/shm, noutro disco que a pasta temporária";
    const QString origem = Caminho(QStringLiteral("nota.xml"));
    const QByteArray bytes(3 << 20, 'n');  // more than one block of the copy
    Criar(origem, bytes);
    ASSERT_TRUE(QFile::setPermissions(origem, QFile::ReadOwner | QFile::WriteOwner));
    Criar(outroDisco.filePath(QStringLiteral("nota.xml")), "ocupado");

    // The copy cut short by a full disk: the file stays where it was, and nothing of it there.
    {
        const testsupport::FalhaDeGravacao cheio(outroDisco.path());
        EXPECT_THROW(MoverSemSobrescrever(origem, outroDisco.path()), Exception);
    }
    EXPECT_EQ(Ler(origem), bytes);
    EXPECT_EQ(QDir(outroDisco.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("nota.xml")});

    const QString destino = MoverSemSobrescrever(origem, outroDisco.path());
    EXPECT_EQ(destino, outroDisco.filePath(QStringLiteral("nota-2.xml")));
    EXPECT_EQ(Ler(destino), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(destino).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Ler(outroDisco.filePath(QStringLiteral("nota.xml"))), "ocupado");
    EXPECT_FALSE(QFileInfo::exists(origem));
    EXPECT_EQ(QDir(outroDisco.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    const QString fifo = Caminho(QStringLiteral("fila.xml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(MoverSemSobrescrever(fifo, outroDisco.path()), Exception);
    EXPECT_TRUE(QFileInfo(fifo).exists());
    EXPECT_EQ(QDir(outroDisco.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);

    // A relative link keeps naming the same file from there; a link to nowhere at the name
    // there keeps its name, and the file named is neither opened nor changed.
    const QString alvo = Caminho(QStringLiteral("sub/alvo.txt"));
    ASSERT_TRUE(QDir().mkpath(Caminho(QStringLiteral("sub"))));
    Criar(alvo, "do usuario");
    const QString link = Caminho(QStringLiteral("ligacao.xml"));
    ASSERT_EQ(::symlink("sub/alvo.txt", QFile::encodeName(link).constData()), 0);
    const QString ocupado = outroDisco.filePath(QStringLiteral("ligacao.xml"));
    ASSERT_TRUE(QFile::link(Caminho(QStringLiteral("nada")), ocupado));
    QString movido;
    try {
        movido = MoverSemSobrescrever(link, outroDisco.path());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(movido, outroDisco.filePath(QStringLiteral("ligacao-2.xml")));
    EXPECT_TRUE(QFileInfo(movido).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(movido), alvo);
    EXPECT_EQ(Ler(alvo), "do usuario");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(ocupado), Caminho(QStringLiteral("nada")));
    EXPECT_EQ(QDir(outroDisco.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              4);
}

// On one disk a link moved into another folder leads where it led: one whose text is relative is
// made anew there with that text taken from the folder where it stood, whatever its text would
// name from the new folder (a file of other bytes, itself, nothing), and the file it names is
// left as it was; one with an absolute text is renamed as it is. A name taken there, by a link
// to nowhere too, keeps what stands at it.
TEST_F(KerboUtilArquivoPasta, LinkMovidoNoMesmoDiscoLevaAondeLevava)
{
    const QString down = Caminho(QStringLiteral("Download/201809/Down/"));
    const QString recusados = Caminho(QStringLiteral("Download/Recusados"));
    ASSERT_TRUE(QDir().mkpath(down) && QDir().mkpath(recusados));
    const QString doUsuario = Caminho(QStringLiteral("Download/201809/x.xml"));
    const QString outro = Caminho(QStringLiteral("Download/x.xml"));  // what "../x.xml" names from Recusados
    Criar(doUsuario, "do usuario");
    Criar(outro, "outro arquivo");
    ASSERT_TRUE(QFile::link(Caminho(QStringLiteral("nada")), recusados + QStringLiteral("/ocupado.xml")));
    const struct {
        const char* nome;
        QByteArray texto;      // what the link holds where it stands
        QString destino;       // where it goes
        QString alvo;          // what the moved link holds
        QByteArray lidoPorEle;  // what is read through the moved link
    } casos[] = {
        {"relativo", "../x.xml", recusados + QStringLiteral("/relativo.xml"), down + QStringLiteral("../x.xml"),
         "do usuario"},
        {"ocupado", "../x.xml", recusados + QStringLiteral("/ocupado-2.xml"), down + QStringLiteral("../x.xml"),
         "do usuario"},
        {"absoluto", QFile::encodeName(doUsuario), recusados + QStringLiteral("/absoluto.xml"), doUsuario,
         "do usuario"},
        {"a si mesmo", "a si mesmo.xml", recusados + QStringLiteral("/a si mesmo.xml"),
         down + QStringLiteral("a si mesmo.xml"), "<ausente>"},
        {"sem destino", "montagem/ausente.xml", recusados + QStringLiteral("/sem destino.xml"),
         down + QStringLiteral("montagem/ausente.xml"), "<ausente>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString link = down + QString::fromUtf8(c.nome) + QStringLiteral(".xml");
        ASSERT_EQ(::symlink(c.texto.constData(), QFile::encodeName(link).constData()), 0);
        EXPECT_EQ(TextoDoLink(link), QString::fromUtf8(c.texto));
        QString movido;
        try {
            movido = MoverSemSobrescrever(link, recusados);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(movido, c.destino);
        EXPECT_TRUE(QFileInfo(movido).isSymLink());
        EXPECT_EQ(TextoDoLink(movido), c.alvo);
        EXPECT_EQ(Ler(movido), c.lidoPorEle);
        struct stat st {};
        EXPECT_NE(::lstat(QFile::encodeName(link).constData(), &st), 0);
    }
    EXPECT_EQ(Ler(doUsuario), "do usuario");
    EXPECT_EQ(Ler(outro), "outro arquivo");
    EXPECT_EQ(TextoDoLink(recusados + QStringLiteral("/ocupado.xml")), Caminho(QStringLiteral("nada")));
    EXPECT_EQ(TextoDoLink(doUsuario), QString());
}
