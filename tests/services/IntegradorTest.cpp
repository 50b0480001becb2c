// The integrator channel against a fake integrator: a thread working on temporary input and
// output folders, stepped by the command's own clock, so that waits of 25 s and more cost
// no real time and every step of the exchange is seen in order.

#include "KerboIntegrador.h"

#include "FalhaGravacao.h"
#include "KerboDFe.h"
#include "KerboDFeWebService.h"
#include "KerboUtilXml.h"
#include "ServicosNFeComum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString Ler(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Truncate makes a rewrite replace the old text. An ASSERT failure returns from this helper only.
void Gravar(const QString& arquivo, const QString& texto)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(texto.toUtf8());
}

QStringList Arquivos(const QString& pasta)
{
    // Files only, sorted by name case-sensitively, so the fake integrator visits them and tests
    // compare lists in a fixed order.
    return QDir(pasta).entryList(QDir::Files, QDir::Name);
}

int SessaoDoComando(const QString& comando)
{
    // Takes the digits of the first identifier value; with no match the capture is empty and toInt
    // gives 0.
    static const QRegularExpression re(QStringLiteral("<Identificador><Valor>(\\d+)</Valor>"));
    return re.match(comando).captured(1).toInt();
}

QString RespostaIntegrador(int sessao, const QString& codigo, const QString& corpo)
{
    // The first arg fills %1 with the session, the two-string arg then fills %2 and %3 in one
    // pass.
    return QStringLiteral("<Integrador><Identificador><Valor>%1</Valor></Identificador>"
                          "<IntegradorResposta><Codigo>%2</Codigo><Valor>Processado</Valor></IntegradorResposta>"
                          "%3</Integrador>")
        .arg(sessao)
        .arg(codigo, corpo);
}

// The integrator program: on every step it looks at the command files of the input folder
// and lets the test's script decide, per file, to leave it (nullopt) or to take it and
// answer (an empty answer takes the file without answering).
class TIntegradorFalso {
public:
    using TRoteiro =
        std::function<std::optional<QString>(const QString& nome, const QString& comando, qint64 agora)>;

    // The thread is started in the body, not the initializer list: FTrava, FCond and the flags are
    // declared after FThread and must exist before Rodar uses them. Rodar waits for the first
    // Passo, so no folder is read before the clock runs.
    TIntegradorFalso(QString input, QString output) : FInput(std::move(input)), FOutput(std::move(output))
    {
        FThread = std::thread([this] { Rodar(); });
    }
    // FParar is set under the lock so Rodar cannot miss it between its check and its wait; join
    // makes sure Atender is not running when the members go.
    ~TIntegradorFalso()
    {
        {
            std::lock_guard<std::mutex> g(FTrava);
            FParar = true;
        }
        FCond.notify_all();
        FThread.join();
    }

    // Called on the fake's thread while the thread that called Passo is blocked, so it may touch
    // test variables without a lock of its own.
    TRoteiro Roteiro;
    // What the integrator saw: the most command files at once, every command file name and text.
    int MaisArquivosDeComando = 0;
    // A name is recorded only the first time it is seen; ComandosVistos[i] is the text read for
    // NomesVistos[i] at that time.
    QStringList NomesVistos;
    QStringList ComandosVistos;

    // One step of the integrator at the given time; returns when it is done.
    void Passo(qint64 agora)
    {
        // Handshake: sets the time, raises FPedido and waits until Rodar clears it. So each clock
        // wait of the command runs exactly one pass over the folder.
        std::unique_lock<std::mutex> g(FTrava);
        FAgora = agora;
        FPedido = true;
        FCond.notify_all();
        FCond.wait(g, [this] { return !FPedido; });
    }

private:
    void Rodar()
    {
        // The lock is held for the whole loop except while waiting, so Atender always runs under
        // FTrava. A stop seen together with a pending request returns without serving it.
        std::unique_lock<std::mutex> g(FTrava);
        for (;;) {
            FCond.wait(g, [this] { return FPedido || FParar; });
            if (FParar)
                return;
            Atender(FAgora);
            FPedido = false;
            FCond.notify_all();
        }
    }

    void Atender(qint64 agora)
    {
        // A nullopt script result leaves the file to be seen again on the next step. Otherwise the
        // file is removed before any answer is written, named "resposta-" plus the command's name,
        // in the output folder.
        const QStringList arquivos = Arquivos(FInput);
        MaisArquivosDeComando = std::max(MaisArquivosDeComando, int(arquivos.size()));
        for (const QString& nome : arquivos) {
            // Skips files that are not commands yet, such as a .tmp still being written.
            if (!nome.endsWith(QLatin1String(".xml")))
                continue;
            const QString comando = Ler(FInput + u'/' + nome);
            if (!NomesVistos.contains(nome)) {
                NomesVistos << nome;
                ComandosVistos << comando;
            }
            // Without a script the fake only records what it sees.
            if (!Roteiro)
                continue;
            const std::optional<QString> resposta = Roteiro(nome, comando, agora);
            if (!resposta)
                continue;
            QFile::remove(FInput + u'/' + nome);
            if (!resposta->isEmpty())
                Gravar(FOutput + QStringLiteral("/resposta-") + nome, *resposta);
        }
    }

    QString FInput, FOutput;
    std::thread FThread;
    std::mutex FTrava;
    std::condition_variable FCond;
    // True from Passo until Atender has finished the step.
    bool FPedido = false;
    bool FParar = false;
    // Time of the pending step, in milliseconds since kInicio.
    qint64 FAgora = 0;
};

// Owner's read and write; the "User" flags are the same bits seen by the owner running the test.
const QFile::Permissions kSoDono = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// Start of the fake clock; with agora at 0 it gives the "20260310100000" seen in command file
// names.
const TDateTime kInicio = EncodeDateTime(2026, 3, 10, 10, 0, 0, 0);

class Integrador : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The input folder is not created here; the component makes it when it writes, which
        // SessaoNomeDoMetodoEFalhasAntesDoEnvio relies on.
        ASSERT_TRUE(pasta.isValid());
        input = pasta.path() + QStringLiteral("/in");
        output = pasta.path() + QStringLiteral("/out");
        integrador = std::make_unique<TKerboIntegrador>();
        integrador->SetPastaInput(input);
        integrador->SetPastaOutput(output);
        falso = std::make_unique<TIntegradorFalso>(input, output);
        TRelogioIntegrador& relogio = integrador->ComandoIntegrador()->Relogio();
        // Milliseconds become days: agora 5000 is 5000 / 86400000 of a day past kInicio, that is
        // 10:00:05.
        relogio.Agora = [this] { return TDateTime(kInicio.Value + double(agora) / 86400000.0); };
        // Instead of sleeping, each wait moves the clock forward and runs one integrator step, so
        // long waits cost no real time.
        relogio.Aguardar = [this](int ms) {
            agora += ms;
            falso->Passo(agora);
        };
        // Every session number asked for is 4242, so file names and answers are known in advance.
        integrador->OnGetNumeroSessao = [](int& n) { n = kSessao; };
        ASSERT_TRUE(QDir().mkpath(output));
    }

    // The script of an integrator that answers every command at once.
    void ResponderLogo(const QString& codigo, const QString& corpo)
    {
        // Captures by copy, so the script outlives the caller's arguments. Each command is
        // answered at its first step with the session read from the command itself.
        falso->Roteiro = [=](const QString&, const QString& comando, qint64) -> std::optional<QString> {
            return RespostaIntegrador(SessaoDoComando(comando), codigo, corpo);
        };
    }

    // Session number handed out by OnGetNumeroSessao.
    static constexpr int kSessao = 4242;
    QTemporaryDir pasta;
    QString input, output;
    // Fake time in milliseconds, advanced only by Aguardar; tests that send more than once reset
    // it.
    qint64 agora = 0;
    std::unique_ptr<TKerboIntegrador> integrador;
    std::unique_ptr<TIntegradorFalso> falso;
};

QString Mensagem(const std::function<void()>& f)
{
    // Returns the message of a thrown Exception, or a fixed text so a missing throw shows as a
    // mismatch.
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nenhuma exceção)");
}

}  // namespace

TEST_F(Integrador, RespostaCasadaPelaSessaoEAsOutrasFicamIntocadas)
{
    // Answers of other programs (another session, and identifiers that are no number or
    // missing) lie in the folder before the command and must not stop the wait.
    const QString outra = RespostaIntegrador(kSessao + 1, QStringLiteral("AP"), QStringLiteral("<retorno>x</retorno>"));
    // Session 4243: a well-formed answer for another session.
    Gravar(output + QStringLiteral("/a-outra.xml"), outra);
    Gravar(output + QStringLiteral("/b-texto.xml"),
           QStringLiteral("<Integrador><Identificador><Valor>abc</Valor></Identificador></Integrador>"));
    Gravar(output + QStringLiteral("/c-sem.xml"), QStringLiteral("<Integrador><retorno>1</retorno></Integrador>"));
    ResponderLogo(QStringLiteral("AP"), QStringLiteral("<Resposta><retorno>1|ok|3</retorno></Resposta>"));

    // With true, the method gains an "H" prefix, and the file name is the method in lower case,
    // the clock time and the session.
    integrador->SetNomeComponente(QStringLiteral("NFCE"));
    integrador->SetNomeMetodo(QStringLiteral("NfeStatusServico2Soap12"), true);
    integrador->Parametros() << QStringLiteral("versaoDados=4.00");
    // The answer's retorno "1|ok|3" is returned whole and also split on '|' into Respostas.
    EXPECT_EQ(integrador->Enviar(true), QStringLiteral("1|ok|3"));
    EXPECT_EQ(integrador->Respostas(), (QStringList{QStringLiteral("1"), QStringLiteral("ok"), QStringLiteral("3")}));
    EXPECT_EQ(integrador->NumeroSessao(), kSessao);
    EXPECT_FALSE(integrador->ErroTimeout());
    EXPECT_TRUE(integrador->UltimaResposta().startsWith(QStringLiteral("<Integrador><Identificador><Valor>4242<")));

    ASSERT_EQ(falso->NomesVistos.size(), 1);
    EXPECT_EQ(falso->NomesVistos[0], QStringLiteral("hnfestatusservico2soap12-20260310100000-4242.xml"));
    const QString comando = falso->ComandosVistos[0];
    EXPECT_EQ(comando,
              QStringLiteral("<Integrador><Identificador><Valor>4242</Valor></Identificador>"
                             "<Componente Nome=\"NFCE\"><Metodo Nome=\"HNfeStatusServico2Soap12\"><Parametros>"
                             "<Parametro><Nome>numeroSessao</Nome><Valor>4242</Valor></Parametro>"
                             "<Parametro><Nome>versaoDados</Nome><Valor>4.00</Valor></Parametro>"
                             "</Parametros></Metodo></Componente></Integrador>"));

    // Only the three files placed before the send remain, so the matched answer file was consumed.
    EXPECT_EQ(Arquivos(output),
              (QStringList{QStringLiteral("a-outra.xml"), QStringLiteral("b-texto.xml"), QStringLiteral("c-sem.xml")}));
    EXPECT_EQ(Ler(output + QStringLiteral("/a-outra.xml")), outra);
    EXPECT_TRUE(Arquivos(input).isEmpty());
    // No backup folder named: no copies anywhere.
    EXPECT_EQ(QDir(pasta.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("in"), QStringLiteral("out")}));
}

// A command the disk does not take whole is never handed to the integrator: nothing is left in
// its folder and the failure names the file and the cause.
TEST_F(Integrador, ComandoNoDiscoCheioNaoChegaAoIntegrador)
{
    ResponderLogo(QStringLiteral("AP"), QStringLiteral("<Resposta><retorno>1</retorno></Resposta>"));
    integrador->SetNomeComponente(QStringLiteral("NFCE"));
    integrador->SetNomeMetodo(QStringLiteral("M"), false);
    QString msg;
    {
        // The write failure lasts only for this block; it ends before the checks so they can read
        // the folder.
        const testsupport::FalhaDeGravacao cheio(input + u'/');
        msg = Mensagem([&] { integrador->Enviar(true); });
    }
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro ao criar o arquivo: Não foi possível gravar o arquivo ") + input + u'/'))
        << msg.toStdString();
    EXPECT_TRUE(msg.endsWith(QStringLiteral(": disco cheio"))) << msg.toStdString();
    // Hidden files are listed too, so a partly written or temporary command left behind would
    // show.
    EXPECT_EQ(QDir(input).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(falso->NomesVistos.size(), 0);
}

// A link to a file of the user's at the name a command was once first written under: the
// command goes to a new name of its own, the file keeps its bytes and the integrator reads the
// command from a regular file.
TEST_F(Integrador, LinkNoNomeTemporarioDoComandoNaoEGravado)
{
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString doUsuario = fora.filePath(QStringLiteral("usuario.txt"));
    Gravar(doUsuario, QStringLiteral("do usuario"));
    ASSERT_TRUE(QDir().mkpath(input));
    // Hidden under the .tmp form of the command name; the component must not write through it.
    const QString temporario = input + QStringLiteral("/m-20260310100000-4242.tmp");
    // The trace and the backup copy, written whole or appended, take the place of a link too.
    const QString trace = pasta.path() + QStringLiteral("/trace.log");
    // The backup copy goes under a folder named after the clock's day, 20260310.
    const QString copia = pasta.path() + QStringLiteral("/backup/20260310/m-20260310100000-4242.xml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copia).path()));
    for (const QString& link : {temporario, trace, copia})
        ASSERT_TRUE(QFile::link(doUsuario, link));
    integrador->SetArqLOG(trace);
    integrador->SetPastaBackup(pasta.path() + QStringLiteral("/backup"));
    QStringList regulares;
    // Records only names the fake finds as regular files when it reads them.
    falso->Roteiro = [&](const QString& nome, const QString& comando, qint64) -> std::optional<QString> {
        if (!QFileInfo(input + u'/' + nome).isSymLink())
            regulares << nome;
        return RespostaIntegrador(SessaoDoComando(comando), QStringLiteral("AP"),
                                  QStringLiteral("<Resposta><retorno>1</retorno></Resposta>"));
    };
    integrador->SetNomeComponente(QStringLiteral("NFCE"));
    integrador->SetNomeMetodo(QStringLiteral("M"), false);
    EXPECT_EQ(integrador->Enviar(true), QStringLiteral("1"));
    EXPECT_EQ(Ler(doUsuario), QStringLiteral("do usuario"));
    // The link is left in place and still points to the user's file.
    EXPECT_EQ(QFileInfo(temporario).symLinkTarget(), doUsuario);
    EXPECT_EQ(regulares, QStringList{QStringLiteral("m-20260310100000-4242.xml")});
    for (const QString& regular : {trace, copia}) {
        EXPECT_FALSE(QFileInfo(regular).isSymLink()) << regular.toStdString();
        EXPECT_TRUE(QFileInfo(regular).isFile()) << regular.toStdString();
    }
    EXPECT_TRUE(Ler(copia).contains(QStringLiteral("<Metodo Nome=\"M\">")));
    EXPECT_TRUE(Ler(trace).contains(QStringLiteral("Criando arquivo: ")));
    ASSERT_EQ(falso->ComandosVistos.size(), 1);
    EXPECT_TRUE(falso->ComandosVistos[0].contains(QStringLiteral("<Metodo Nome=\"M\">")));
}

TEST_F(Integrador, ResultadoConformeARespostaDoIntegrador)
{
    integrador->SetNomeMetodo(QStringLiteral("M"), false);
    struct Caso {
        const char* codigo;
        QString corpo;
        // In the table, the text "*inteira*" also means the whole answer is expected.
        QString resultado;  // empty: Enviar fails with `falha`
        QString falha;
    } casos[] = {
        // "EE" gives the whole answer, whatever it holds.
        {"EE", QStringLiteral("<Resposta><retorno>nao usado</retorno></Resposta>"), QString(), QString()},
        {"AP", QStringLiteral("<Resposta>a|b</Resposta>"), QStringLiteral("a|b"), QString()},
        {"AP", QStringLiteral("<Resposta><retorno>\\\"a|b&amp;c</retorno></Resposta>"), QStringLiteral("a|b&c"),
         QString()},
        {"AP", QStringLiteral("<Erro>Certificado vencido</Erro>"), QString(), QStringLiteral("Certificado vencido")},
        {"AP", QString(), QStringLiteral("*inteira*"), QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.corpo.toStdString());
        ResponderLogo(QString::fromLatin1(c.codigo), c.corpo);
        // Uses kSessao directly because the commands are numbered 4242, so this equals what
        // ResponderLogo sends.
        const QString inteira = RespostaIntegrador(kSessao, QString::fromLatin1(c.codigo), c.corpo);
        if (!c.falha.isEmpty()) {
            EXPECT_EQ(Mensagem([&] { integrador->Enviar(false); }), c.falha);
            EXPECT_EQ(integrador->ErroResposta(), c.falha);
            continue;
        }
        // With "EE", or with an AP answer and no body, the whole Integrador answer is the result;
        // since it has no '|', Respostas is then one item.
        const QString esperado = c.resultado.isEmpty() || c.resultado == u"*inteira*" ? inteira : c.resultado;
        EXPECT_EQ(integrador->Enviar(false), esperado);
        EXPECT_EQ(integrador->Respostas(), esperado.split(u'|'));
    }
}

TEST_F(Integrador, ComandoNaoRecolhidoEReescritoACada5sUmArquivoPorVez)
{
    // The command is left alone until 12 s of fake time, then answered.
    falso->Roteiro = [](const QString&, const QString& comando, qint64 t) -> std::optional<QString> {
        if (t < 12000)
            return std::nullopt;
        return RespostaIntegrador(SessaoDoComando(comando), QStringLiteral("AP"),
                                  QStringLiteral("<retorno>feito</retorno>"));
    };
    integrador->SetNomeMetodo(QStringLiteral("Lento"), false);
    // Worked run: untaken at 5 s, the command is rewritten under a name ending in the clock time
    // 100005; at 10 s, under 100010. Only the third name is answered.
    EXPECT_EQ(integrador->Enviar(false), QStringLiteral("feito"));
    EXPECT_EQ(falso->NomesVistos,
              (QStringList{QStringLiteral("lento-20260310100000-4242.xml"),
                           QStringLiteral("lento-20260310100000-4242-100005.xml"),
                           QStringLiteral("lento-20260310100000-4242-100010.xml")}));
    EXPECT_EQ(falso->ComandosVistos[1], falso->ComandosVistos[0]);
    // The old file is gone before the new one appears: never more than one file in the input
    // folder.
    EXPECT_EQ(falso->MaisArquivosDeComando, 1);
    EXPECT_TRUE(Arquivos(input).isEmpty());
    EXPECT_LT(agora, 13000);
}

TEST_F(Integrador, SemRespostaEsgotaOPrazoDeNoMinimo25s)
{
    struct Caso {
        int timeout;
        int doComando;
        int esperaSegundos;
    } casos[] = {{10, 0, 25}, {30, 0, 30}, {30, 40, 40}, {5, 26, 26}, {60, -1, 60}};
    for (const Caso& c : casos) {
        // The trace tags the case, as 30040 for timeout 30 with 40 on the command.
        SCOPED_TRACE(c.timeout * 1000 + c.doComando);
        // Reset per case, so each measured wait starts from 0.
        agora = 0;
        integrador->SetTimeout(c.timeout);
        TComandoIntegrador* cmd = integrador->ComandoIntegrador();
        EXPECT_THROW(
            {
                try {
                    cmd->EnviaComando(kSessao, QStringLiteral("Nada"), QStringLiteral("<x/>"), c.doComando);
                } catch (const EComandoIntegradorException& e) {
                    EXPECT_EQ(e.Message(), QStringLiteral("Sem Resposta do Integrador"));
                    throw;
                }
            },
            EComandoIntegradorException);
        EXPECT_TRUE(cmd->ErroTimeout());
        // The wait must reach the expected seconds and end within 300 ms after them.
        EXPECT_GE(agora, c.esperaSegundos * 1000);
        EXPECT_LT(agora, c.esperaSegundos * 1000 + 300);
        // With no script set, nothing takes the command; the empty folder shows the component
        // removed its own command on timeout.
        EXPECT_TRUE(Arquivos(input).isEmpty());
    }
}

TEST_F(Integrador, PagamentoComDadosDeCartaoMascaradosNoTraceENaCopia)
{
    const QString trace = pasta.path() + QStringLiteral("/trace.log");
    const QString backup = pasta.path() + QStringLiteral("/bkp");
    integrador->SetArqLOG(trace);
    integrador->SetPastaBackup(backup);
    // The folder is returned with a trailing slash added.
    EXPECT_EQ(integrador->PastaBackup(), backup + u'/');
    ResponderLogo(QStringLiteral("AP"),
                  QStringLiteral("<Resposta><Bin>412345</Bin><DonoCartao>MARIA SILVA</DonoCartao>"
                                 "<DataExpiracao>09/31</DataExpiracao><UltimosQuatroDigitos>9876</UltimosQuatroDigitos>"
                                 "<retorno>Pagamento 77 registrado</retorno></Resposta>"));

    TStatusPagamento s;
    s.ChaveAcessoValidador = QStringLiteral("chave");
    s.Bin = QStringLiteral("412345");
    s.DonoCartao = QStringLiteral("MARIA SILVA");
    s.DataExpiracao = QStringLiteral("09/31");
    s.UltimosQuatroDigitos = 9876;
    s.ValorPagamento = 12.5;
    const std::unique_ptr<TRespostaStatusPagamento> r = integrador->EnviarStatusPagamento(s);
    EXPECT_EQ(s.Identificador, kSessao);
    EXPECT_EQ(r->Retorno, QStringLiteral("Pagamento 77 registrado"));
    EXPECT_EQ(r->IntegradorResposta.Identificador, kSessao);
    EXPECT_EQ(r->IntegradorResposta.Codigo, QStringLiteral("AP"));
    EXPECT_TRUE(r->XML().contains(QStringLiteral("<Bin>412345</Bin>")));

    // The integrator itself gets the card data.
    ASSERT_EQ(falso->ComandosVistos.size(), 1);
    // This command's file name has no clock time, unlike the method commands.
    EXPECT_EQ(falso->NomesVistos[0], QStringLiteral("enviarstatuspagamento-4242.xml"));
    EXPECT_TRUE(falso->ComandosVistos[0].contains(QStringLiteral("<Nome>Bin</Nome><Valor>412345</Valor>")));

    const QString dia = backup + QStringLiteral("/20260310");
    const QStringList copias = Arquivos(dia);
    // The name sort is case-sensitive, so "EnviarStatusPagamento-…" with capital E comes before
    // the lower-case command name.
    EXPECT_EQ(copias, (QStringList{QStringLiteral("EnviarStatusPagamento-resposta-4242.xml"),
                                   QStringLiteral("enviarstatuspagamento-4242.xml")}));
    // textos[0] is the trace; the rest are the backup copies of the command and the answer.
    QStringList textos{Ler(trace)};
    for (const QString& c : copias) {
        textos << Ler(dia + u'/' + c);
        EXPECT_EQ(QFileInfo(dia + u'/' + c).permissions(), kSoDono) << c.toStdString();
    }
    for (const QString& t : textos) {
        EXPECT_FALSE(t.isEmpty());
        // Bin, holder, expiry and last four digits must be absent from every stored text, and a
        // mask "***" present instead.
        for (const char* dado : {"412345", "MARIA SILVA", "09/31", "9876"})
            EXPECT_FALSE(t.contains(QString::fromLatin1(dado))) << dado << " em " << t.toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("***")));
    }
    EXPECT_TRUE(textos[0].contains(QStringLiteral("EnviarStatusPagamento( <Integrador>")));
    EXPECT_TRUE(textos[0].contains(QStringLiteral("RespostaIntegrador: ")));

    EXPECT_EQ(QFileInfo(trace).permissions(), kSoDono);
    // Folders the component made, the input folder included, are owner-only with the execute bit
    // needed to enter them.
    for (const QString& p : {backup, dia, input})
        EXPECT_EQ(QFileInfo(p).permissions(), kSoDono | QFile::ExeOwner | QFile::ExeUser) << p.toStdString();
}

TEST_F(Integrador, SessaoNomeDoMetodoEFalhasAntesDoEnvio)
{
    // Without a handler the component draws its own numbers; 200 draws must all fall in 1..999998.
    integrador->OnGetNumeroSessao = nullptr;
    for (int i = 0; i < 200; ++i) {
        const int n = integrador->GerarNumeroSessao();
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 999998);
    }
    for (int escolhido : {0, -5}) {
        // A handler giving 0 or a negative number is not taken as is: the result is still at least
        // 1.
        integrador->OnGetNumeroSessao = [escolhido](int& n) { n = escolhido; };
        EXPECT_GE(integrador->GerarNumeroSessao(), 1);
    }
    integrador->OnGetNumeroSessao = [](int& n) { n = 77; };
    EXPECT_EQ(integrador->GerarNumeroSessao(), 77);

    integrador->SetNomeMetodo(QStringLiteral("RecepcaoEvento"), true);
    EXPECT_EQ(integrador->NomeMetodo(), QStringLiteral("HRecepcaoEvento"));
    integrador->SetNomeMetodo(QStringLiteral("RecepcaoEvento"), false);
    EXPECT_EQ(integrador->NomeMetodo(), QStringLiteral("RecepcaoEvento"));

    integrador->Clear();
    // Clear leaves no method name, so Enviar throws before writing anything, and the input folder
    // is never created.
    EXPECT_EQ(Mensagem([&] { integrador->Enviar(true); }), QStringLiteral("NomeMetodo não definido"));
    EXPECT_FALSE(QFileInfo::exists(input));
}

// --- The web-service template through the integrator ---------------------------------------

namespace {

const QString kServico = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4");

// Smallest web service on the shared template: fixed service, action and body, and the integrator
// method the NFC-e status call uses.
class TWSIntegrador : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    QString ClassName() const override { return QStringLiteral("TWSIntegrador"); }
    // Message body set by the test before Executar.
    QString dados;

protected:
    // The answer checked in the test comes back through the fake integrator.
    void DefinirURL() override { FPURL = QStringLiteral("https://localhost:1/ws"); }
    void DefinirServicoEAction() override
    {
        FPServico = kServico;
        FPSoapAction = kServico + QStringLiteral("/nfeStatusServicoNF");
    }
    void DefinirDadosMsg() override { FPDadosMsg = dados; }
    // The base fills its parameters first, then the component and the "H"-prefixed method are set
    // on the integrator.
    void DefinirParamsIntegrador() override
    {
        TDFeWebService::DefinirParamsIntegrador();
        IntegradorWS()->SetNomeComponente(QStringLiteral("NFCE"));
        IntegradorWS()->SetNomeMetodo(QStringLiteral("NfeStatusServico2Soap12"), true);
    }
    QString GerarVersaoDadosSoap() override { return QStringLiteral("<versaoDados>4.00</versaoDados>"); }
    // Takes what is inside nfeResultMsg, trimmed; success only when its cStat is 107, as in the
    // answer built by the test.
    bool TratarResposta() override
    {
        FPRetWS = ExtrairTagXmlDaLista({QStringLiteral("nfeResultMsg")}, FPRetornoWS, false, true).trimmed();
        VerificarSemResposta();
        return ConteudoEntreTags(FPRetWS, QStringLiteral("cStat")) == QLatin1String("107");
    }
};

}  // namespace

TEST_F(Integrador, EnvelopeDeVariosKilobytesVaiInteiroERespostaVoltaPeloTemplate)
{
    TKerboDFe dfe;
    dfe.Configuracoes()->Geral()->SetSalvar(false);
    dfe.Configuracoes()->WebServices()->SetSalvar(false);
    dfe.SetIntegrador(integrador.get());
    TWSIntegrador ws(&dfe);
    // 6000 characters of 'x' alone become 8000 base64 characters, so the encoded envelope must
    // exceed 8000.
    ws.dados = QStringLiteral("<consStatServ><xObs>") + QString(6000, u'x') + QStringLiteral("</xObs></consStatServ>");

    const QString soap = QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                                        "<nfeResultMsg xmlns=\"%1\"><retConsStatServ><cStat>107</cStat></retConsStatServ>"
                                        "</nfeResultMsg></soap:Body></soap:Envelope>")
                             .arg(kServico);
    // The seventh '|' item carries the SOAP answer in base64; the template decodes it into
    // RetornoWS.
    const QString itens = QStringLiteral("1|AP|ok|4|5|6|") + QString::fromLatin1(soap.toUtf8().toBase64());
    ResponderLogo(QStringLiteral("AP"), QStringLiteral("<Resposta><retorno>") + itens + QStringLiteral("</retorno></Resposta>"));

    ASSERT_TRUE(ws.Executar());
    EXPECT_EQ(ws.RetornoWS(), soap);

    ASSERT_EQ(falso->ComandosVistos.size(), 1);
    const QString comando = falso->ComandosVistos[0];
    EXPECT_TRUE(comando.contains(QStringLiteral("<Metodo Nome=\"HNfeStatusServico2Soap12\">")));
    static const QRegularExpression re(QStringLiteral("<Nome>dados</Nome><Valor>([^<]*)</Valor>"));
    const QString dados = re.match(comando).captured(1);
    EXPECT_GT(dados.size(), 8000);
    // The dados parameter decodes back to exactly the envelope the template built: nothing cut on
    // the way.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(dados.toLatin1())), ws.EnvelopeSoap());
    EXPECT_TRUE(comando.contains(QStringLiteral("<Nome>cUF</Nome>")));

    // The link goes away with the integrator.
    integrador.reset();
    // Destroying the integrator clears the component's pointer to it.
    EXPECT_EQ(dfe.Integrador(), nullptr);
}

// --- An NF-e event through the integrator ---------------------------------------------------

namespace {

// The NF-e component with the integrator linked and the fake integrator program answering
// every command at once with a batch answer made from the events it carried.
class IntegradorNFe : public servicos_teste::ServicosComNotas {
protected:
    void SetUp() override
    {
        // The base may fail or skip; the early return leaves integrador and falso unset.
        ServicosComNotas::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        const QString in = pasta.filePath(QStringLiteral("integrador/in"));
        const QString out = pasta.filePath(QStringLiteral("integrador/out"));
        // Only the output folder is made; the component creates the input one.
        ASSERT_TRUE(QDir().mkpath(out));
        integrador = std::make_unique<TKerboIntegrador>();
        integrador->SetPastaInput(in);
        integrador->SetPastaOutput(out);
        falso = std::make_unique<TIntegradorFalso>(in, out);
        TRelogioIntegrador& relogio = integrador->ComandoIntegrador()->Relogio();
        relogio.Agora = [this] { return TDateTime(kInicio.Value + double(agora) / 86400000.0); };
        relogio.Aguardar = [this](int ms) {
            agora += ms;
            falso->Passo(agora);
        };
        // Decodes the dados parameter back into the SOAP request, builds an event batch answer
        // from it and returns it in base64 as the seventh retorno item, as the template expects.
        falso->Roteiro = [](const QString&, const QString& comando, qint64) -> std::optional<QString> {
            static const QRegularExpression re(QStringLiteral("<Nome>dados</Nome><Valor>([^<]*)</Valor>"));
            testsupport::sefaz::Pedido pedido;
            pedido.mensagem = QString::fromUtf8(QByteArray::fromBase64(re.match(comando).captured(1).toLatin1()));
            const QString soap = QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                                "<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/"
                                                "wsdl/NFeRecepcaoEvento4\">%1</nfeResultMsg></soap:Body></soap:Envelope>")
                                     .arg(testsupport::sefaz::RetEnvEvento(pedido));
            return RespostaIntegrador(SessaoDoComando(comando), QStringLiteral("AP"),
                                      QStringLiteral("<Resposta><retorno>1|AP|ok|4|5|6|") +
                                          QString::fromLatin1(soap.toUtf8().toBase64()) +
                                          QStringLiteral("</retorno></Resposta>"));
        };
        nfe->Configuracoes()->Geral()->SetModeloDF(moNFCe);  // only NFC-e calls go through it
        nfe->SetIntegrador(integrador.get());
    }
    // The integrator is unlinked first. The fake's thread is then stopped before the integrator
    // goes, since its clock calls into the fake. nfe is checked because SetUp may have returned
    // early.
    void TearDown() override
    {
        if (nfe)
            nfe->SetIntegrador(nullptr);
        falso.reset();
        integrador.reset();
        ServicosComNotas::TearDown();
    }

    // The parameters of the one command the integrator got, "name=value", the envelope left out.
    QStringList Parametros() const
    {
        QStringList r;
        // A wrong number of commands becomes a one-item list naming it, so the comparison failure
        // shows the count.
        if (falso->ComandosVistos.size() != 1)
            return {QStringLiteral("comandos: %1").arg(falso->ComandosVistos.size())};
        static const QRegularExpression re(QStringLiteral("<Parametro><Nome>([^<]*)</Nome><Valor>([^<]*)</Valor>"));
        auto it = re.globalMatch(falso->ComandosVistos.first());
        while (it.hasNext()) {
            const auto m = it.next();
            // The base64 envelope is left out; the other parameters keep their order in the
            // command.
            if (m.captured(1) != u"dados")
                r << m.captured(1) + u'=' + m.captured(2);
        }
        return r;
    }

    qint64 agora = 0;
    std::unique_ptr<TKerboIntegrador> integrador;
    std::unique_ptr<TIntegradorFalso> falso;
};

}  // namespace

TEST_P(IntegradorNFe, CancelamentoLevaNumeroDataEValorDaPrimeiraNota)
{
    const QString fixture = QStringLiteral(TRATAXML_FIXTURES_DIR "/sped-nfe/nfe_layout4_com_prot.xml");
    if (!QFileInfo::exists(fixture))
        GTEST_SKIP() << "fixtures folder absent: " << fixture.toStdString();
    const QString chave = QStringLiteral("43180906929383000163550010000000261000010301");

    struct Caso {
        const char* nome;
        bool comNota;
        TtessalTpEvento tipo;
        // The list is order-sensitive: with the note loaded, cUF comes before versaoDados 4.00,
        // and without it versaoDados 1.00 comes first.
        QStringList esperados;  // after numeroSessao
    } casos[] = {
        {"cancelamento com a nota carregada", true, teCancelamento,
         {QStringLiteral("cUF=35"), QStringLiteral("versaoDados=4.00"), QStringLiteral("NumeroNFCe=") + chave,
          QStringLiteral("DataHoraNFCeGerado=20260310090807"), QStringLiteral("ValorNFCe=1234.50")}},
        {"cancelamento sem nota", false, teCancelamento, {QStringLiteral("versaoDados=1.00"), QStringLiteral("cUF=35")}},
        {"ciência da operação com a nota", true, teManifDestCiencia,
         {QStringLiteral("versaoDados=1.00"), QStringLiteral("cUF=35")}},
    };
    // Batch numbers 31 to 33, one per case.
    int lote = 30;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts with no notes, no events and no recorded commands, so Parametros sees
        // only this case's command.
        nfe->NotasFiscais().Clear();
        nfe->EventoNFe().Evento.Clear();
        falso->NomesVistos.clear();
        falso->ComandosVistos.clear();
        if (c.comNota) {
            ASSERT_TRUE(nfe->NotasFiscais().LoadFromFile(fixture));
            TNFe& nota = nfe->NotasFiscais().Items(0)->NFe();
            // Known values for the note: dEmi 2026-03-10 09:08:07 appears as 20260310090807 and
            // vNF 1234.5 as 1234.50 with two decimals.
            nota.Ide.dEmi = EncodeDateTime(2026, 3, 10, 9, 8, 7, 0);
            nota.Total.ICMSTot.vNF = 1234.5;
        }
        TInfEventoCollectionItem* ev = nfe->EventoNFe().Evento.New();
        ev->InfEvento.chNFe = chave;
        ev->InfEvento.CNPJ = QStringLiteral("06929383000163");
        ev->InfEvento.dhEvento = Now();
        ev->InfEvento.tpEvento = c.tipo;
        ev->InfEvento.nSeqEvento = 1;
        if (c.tipo == teCancelamento) {
            ev->InfEvento.detEvento.nProt = QStringLiteral("143180000000005");
            ev->InfEvento.detEvento.xJust = QStringLiteral("Cancelamento por erro de digitacao");
        } else {
            ev->InfEvento.SetcOrgao(91);
        }

        ASSERT_TRUE(nfe->EnviarEvento(++lote)) << log.join(u'\n').toStdString();
        EXPECT_EQ(ev->RetInfEvento.cStat, 135);
        ASSERT_EQ(falso->ComandosVistos.size(), 1);
        EXPECT_TRUE(falso->ComandosVistos.first().contains(
            QStringLiteral("<Componente Nome=\"NFCE\"><Metodo Nome=\"HRecepcaoEvento\">")))
            << falso->ComandosVistos.first().left(300).toStdString();
        // numeroSessao comes first with the number the integrator actually used, then the case's
        // list.
        EXPECT_EQ(Parametros(), QStringList{QStringLiteral("numeroSessao=%1").arg(integrador->NumeroSessao())} + c.esperados);
    }
}

// IntegradorNFe runs in PFX mode only.
INSTANTIATE_TEST_SUITE_P(PFX, IntegradorNFe, ::testing::Values(kerbonfe_teste::ModoCertificado::PFX),
                         kerbonfe_teste::NomeModo);
