/*
 * Exchanges commands with an external fiscal integrator program through shared folders.
 * TKerboIntegrador builds an XML command from a method, a component and "name=value" parameters in
 * its generator, or takes one already built for the payment calls. TComandoIntegrador writes that
 * command into the Input folder under a name carrying a session number. It then polls the Output
 * folder for an answer naming the same session and takes the result out of it. Log lines, backups
 * and the optional handler all see texts with secrets and card fields masked. Timing goes through
 * the command's clock, so waits and timestamps share one time source.
 */
#include "KerboIntegrador.h"

#include "Ansi.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilTexto.h"
#include "tessalAuxiliar.h"
#include "tessalLeitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <filesystem>

namespace {

// Every folder CriarPastaPrivada creates gets these rights: read, write and enter for the owner,
// nothing for anyone else.
constexpr QFile::Permissions kPastaSoDono = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Shortest wait of a command, whatever the time-out asked for.
constexpr int kTimeoutMinimo = 25;
// A command file not taken by the integrator within this is written again.
constexpr qint64 kIntervaloReescrita = 5000;
// Pause between two looks at the Output folder while a command waits for its answer.
constexpr int kPausaEspera = 100;
// Pause after each listing of the Output folder, before its files are read.
constexpr int kPausaListagem = 50;
// A file that fails to read with an error is tried again: tentativa runs 0 to 5, so at most six
// reads, 500 ms apart.
constexpr int kTentativasLeitura = 5;
constexpr int kPausaLeitura = 500;

// TDateTime counts days, so one day is 86400000 ms; for example 0.5 becomes 43200000.
qint64 Milissegundos(TDateTime t) { return qint64(std::llround(t.Value * 86400000.0)); }

// Creates the folder and its missing parents, each for the owner only.
bool CriarPastaPrivada(const QString& APasta)
{
    // Walks up from the asked path and collects each missing folder. prepend puts the outermost
    // first, so parents are made before children.
    QString pasta = QDir::cleanPath(APasta);
    QStringList faltando;
    while (!pasta.isEmpty() && !QFileInfo::exists(pasta)) {
        faltando.prepend(pasta);
        const QString pai = QFileInfo(pasta).path();
        // A path that is its own parent is a root; stopping there keeps the loop from running
        // forever.
        if (pai == pasta)
            break;
        pasta = pai;
    }
    QDir raiz;
    // A mkdir that fails still counts when the folder exists by then, for instance when it was
    // made meanwhile.
    for (const QString& p : faltando)
        if (!raiz.mkdir(p, kPastaSoDono) && !QFileInfo(p).isDir())
            return false;
    // The result is judged by the whole path being a folder, not by the mkdir calls alone.
    return QFileInfo(QDir::cleanPath(APasta)).isDir();
}

// Replaces the file whole or not at all (the one writer); the file is the owner's only.
bool GravarPrivado(const QString& AArquivo, const QByteArray& ADados)
{
    // Any Exception from the write is turned into false, so callers such as Backup can ignore the
    // failure.
    try {
        GravarArquivoInteiro(AArquivo, ADados, false, true);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// Inner text of the first element of that name (any letter case); empty when there is none.
QString ConteudoDoElemento(const QString& ATexto, const QString& ANome)
{
    // The \s after the name keeps "<retornoX>" from matching "retorno". "<Erro />" matches but is
    // turned away below as self-closing; "<Erro/>" does not match at all.
    const QRegularExpression abre(QStringLiteral("<%1(\\s[^>]*)?>").arg(QRegularExpression::escape(ANome)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = abre.match(ATexto);
    if (!m.hasMatch() || m.captured(0).endsWith(QLatin1String("/>")))
        return QString();
    const qsizetype inicio = m.capturedEnd(0);
    // Takes the first closing tag after the opening one, compared without letter case.
    const qsizetype fim =
        ATexto.indexOf(QStringLiteral("</") + ANome + u'>', inicio, Qt::CaseInsensitive);
    if (fim < 0)
        return QString();
    const QString conteudo = ATexto.mid(inicio, fim - inicio);
    // Plain text comes with its references decoded; markup stays as it came.
    return conteudo.contains(u'<') ? conteudo : DecodificarTextoXml(conteudo);
}

// The session number an answer names, or 0 when it names none (absent or not a number).
int SessaoDaResposta(const QString& ATexto)
{
    // The answer is read as a whole: a session is found only inside an Identificador group, in its
    // Valor field. For example <Identificador><Valor>42</Valor></Identificador> gives 42.
    TLeitor L;
    L.Arquivo = ATexto;
    L.Grupo = ATexto;
    if (L.rExtrai(1, QStringLiteral("Identificador")).isEmpty())
        return 0;
    bool ok = false;
    const int n = Trim(L.rCampo(tcStr, QStringLiteral("Valor")).toString()).toInt(&ok);
    return ok ? n : 0;
}

// Card fields whose text OcultarDadosCartao masks, both as elements and as Nome/Valor parameter
// pairs.
const QStringList& CamposDeCartao()
{
    static const QStringList campos = {QStringLiteral("Bin"), QStringLiteral("DonoCartao"),
                                       QStringLiteral("DataExpiracao"), QStringLiteral("UltimosQuatroDigitos")};
    return campos;
}

}  // namespace

QString OcultarDadosCartao(const QString& ATexto)
{
    // Groups 1 and 3 keep the opening and closing tags, and \2 makes the closing name the same as
    // the opening one. Only text with no markup is replaced, so <Bin>123456</Bin> becomes
    // <Bin>***</Bin>.
    static const QRegularExpression elemento = [] {
        const QString nomes = CamposDeCartao().join(u'|');
        return QRegularExpression(QStringLiteral("(<(%1)(?:\\s[^>]*)?>)[^<]*(</\\2\\s*>)").arg(nomes),
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    // Covers the parameter form: <Nome>Bin</Nome><Valor>x</Valor> keeps the Nome part and becomes
    // <Valor>***</Valor>.
    static const QRegularExpression parametro = [] {
        const QString nomes = CamposDeCartao().join(u'|');
        return QRegularExpression(
            QStringLiteral("(<Nome>\\s*(?:%1)\\s*</Nome>\\s*<Valor>)[^<]*(</Valor>)").arg(nomes),
            QRegularExpression::CaseInsensitiveOption);
    }();
    QString texto = ATexto;
    texto.replace(elemento, QStringLiteral("\\1***\\3"));
    texto.replace(parametro, QStringLiteral("\\1***\\2"));
    return texto;
}

// The default clock reads Now and sleeps the thread; a negative wait is clamped to 0 ms.
TRelogioIntegrador TRelogioIntegrador::Sistema()
{
    return {[] { return Now(); }, [](int ms) { QThread::msleep(ulong(std::max(ms, 0))); }};
}

// =========================================================================================
// TComandoIntegrador

TComandoIntegrador::TComandoIntegrador(TKerboIntegrador* AOwner) : FOwner(AOwner), FRelogio(TRelogioIntegrador::Sistema())
{
    // Default exchange folders sit under the application's folder; there is no backup folder until
    // one is set.
    SetPastaInput(PastaDoAplicativo() + QStringLiteral("Integrador/Input"));
    SetPastaOutput(PastaDoAplicativo() + QStringLiteral("Integrador/Output"));
}

// Stored through PastaComBarra because EnviaComando, AguardaArqResposta and Backup append file
// names directly to these paths.
void TComandoIntegrador::SetPastaInput(const QString& AValue) { FPastaInput = PastaComBarra(AValue); }
void TComandoIntegrador::SetPastaOutput(const QString& AValue) { FPastaOutput = PastaComBarra(AValue); }
void TComandoIntegrador::SetPastaBackup(const QString& AValue) { FPastaBackup = PastaComBarra(AValue); }

// Resets what one command leaves behind: the error, the time-out flag and the answer. EnviaComando
// calls it first.
void TComandoIntegrador::Clear()
{
    FErro.clear();
    FErroTimeout = false;
    FResposta.clear();
    FIntegradorResposta.Clear();
}

void TComandoIntegrador::DoLog(const QString& AString)
{
    if (FOwner)
        FOwner->DoLog(AString);
}

// Never returns. Callers rely on that, as CriarArquivo does after its catch, where temporario
// would still be empty.
void TComandoIntegrador::Falhar(const QString& AMsg)
{
    DoLog(QStringLiteral("EComandoIntegradorException: ") + AMsg);
    throw EComandoIntegradorException(AMsg);
}

void TComandoIntegrador::CriarArquivo(const QString& ANomeBase, const QString& AComando, QString& ANomeXml)
{
    const QString xml = ANomeBase + QStringLiteral(".xml");
    // Whole or not at all: the integrator never reads half a command. It reads it as the same
    // user; nobody else needs to. The name it is first written under is a new one of its own,
    // never one that something (a link) already holds.
    QString temporario;
    try {
        temporario = GravarArquivoNovo(xml, Ansi::Encode(AComando), true);
    } catch (const Exception& e) {
        Falhar(QStringLiteral("Erro ao criar o arquivo: ") + e.Message());
    }
    DoLog(QStringLiteral("Criando arquivo: ") + temporario);
    // The backup is taken before the rename and under the final .xml name, so it exists even when
    // the rename then fails.
    Backup(xml, AComando);

    DoLog(QStringLiteral("Renomeando arquivo: ") + temporario + QStringLiteral(" para: ") + xml);
    // The integrator reads whatever takes that name: nothing there is replaced or written through.
    if (const int erro = DarNomeSemSobrescrever(temporario, xml)) {
        QFile::remove(temporario);
        Falhar(QStringLiteral("Erro ao renomear o arquivo: ") + temporario + QStringLiteral(" para: ") + xml +
               QStringLiteral(" (") + DescreverErroSistema(erro) + QLatin1Char(')'));
    }
    // The final name is handed back only once the command file really holds it.
    ANomeXml = xml;
}

QString TComandoIntegrador::EnviaComando(int numeroSessao, const QString& Nome, const QString& Comando,
                                         int TimeOutComando)
{
    Clear();
    // Folder creation results are not checked here; a folder that could not be made shows up as a
    // failure to write the command.
    for (const QString& pasta : {FPastaInput, FPastaOutput})
        if (!pasta.isEmpty())
            CriarPastaPrivada(pasta);
    // For example Nome "Metodo-X" with session 42 gives "<Input>/metodo-x-42"; the name is
    // lower-cased and ".xml" is added by CriarArquivo.
    const QString base = FPastaInput + Nome.toLower() + u'-' + QString::number(numeroSessao);
    QString arquivo;
    CriarArquivo(base, Comando, arquivo);

    // Seconds; zero or negative uses FTimeout, and the floor is 25. For example 10 becomes 25, and
    // 0 with FTimeout 60 stays 60.
    int timeout = TimeOutComando < 1 ? FTimeout : TimeOutComando;
    if (timeout <= kTimeoutMinimo)
        timeout = kTimeoutMinimo;
    const qint64 inicio = Milissegundos(FRelogio.Agora());
    const qint64 limite = inicio + qint64(timeout) * 1000;
    qint64 proximaReescrita = inicio + kIntervaloReescrita;

    // Looks once before any wait, so an answer already there is taken at once.
    QString resposta = AguardaArqResposta(numeroSessao);
    while (resposta.isEmpty() && Milissegundos(FRelogio.Agora()) < limite) {
        FRelogio.Aguardar(kPausaEspera);
        resposta = AguardaArqResposta(numeroSessao);
        // Loops again without a rewrite while no rewrite is due, and ends once an answer has
        // arrived.
        if (!resposta.isEmpty() || Milissegundos(FRelogio.Agora()) <= proximaReescrita)
            continue;
        // The schedule moves on 5 s even when the file is already gone, so rewrites come at most
        // every 5 s.
        proximaReescrita += kIntervaloReescrita;
        if (!QFileInfo::exists(arquivo))
            continue;  // taken by the integrator
        DoLog(QStringLiteral("Apagando arquivo não processado: ") + arquivo);
        // A file that cannot go stays the one command file; no second copy beside it.
        if (QFile::remove(arquivo))
            CriarArquivo(base + u'-' + FormatDateTime(QStringLiteral("hhnnss"), FRelogio.Agora()), Comando, arquivo);
    }

    // A command file still present is removed whether or not an answer came, so the integrator
    // cannot pick it up late.
    if (QFileInfo::exists(arquivo)) {
        DoLog(QStringLiteral("Apagando arquivo: ") + arquivo);
        QFile::remove(arquivo);
    }

    if (resposta.isEmpty()) {
        // Set before the throw so the caller can tell a time-out from other failures through the
        // timeout flag.
        FErroTimeout = true;
        Falhar(QStringLiteral("Sem Resposta do Integrador"));
    }

    Backup(Nome + QStringLiteral("-resposta-") + QString::number(numeroSessao) + QStringLiteral(".xml"), resposta);
    DoLog(QStringLiteral("RespostaIntegrador: ") + resposta);
    FResposta = resposta;
    // The parsed answer is kept for callers. When its Codigo is "EE", the whole answer text is the
    // result.
    FIntegradorResposta.LerResposta(resposta);

    QString resultado;
    if (FIntegradorResposta.Codigo == u"EE") {
        resultado = resposta;
    } else {
        // Otherwise the result is the inner text of retorno, falling back to Resposta.
        resultado = ConteudoDoElemento(resposta, QStringLiteral("retorno"));
        if (resultado.isEmpty())
            resultado = ConteudoDoElemento(resposta, QStringLiteral("Resposta"));
    }
    FErro = ConteudoDoElemento(resposta, QStringLiteral("Erro"));
    // The result is empty only when the answer carried Erro text and neither retorno nor Resposta.
    // With no Erro either, the whole answer is returned.
    if (resultado.isEmpty() && FErro.isEmpty())
        resultado = resposta;
    return resultado;
}

QString TComandoIntegrador::AguardaArqResposta(int numeroSessao)
{
    DoLog(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), FRelogio.Agora()) +
          QStringLiteral(" - AguardaArqResposta, sessao: ") + QString::number(numeroSessao));
    QStringList arquivos;
    ListarArquivos(FPastaOutput + QStringLiteral("*.xml"), arquivos, true);
    FRelogio.Aguardar(kPausaListagem);

    for (const QString& nome : arquivos) {
        QString texto;
        for (int tentativa = 0;; ++tentativa) {
            // Another program's folder: what is not a regular file, or is larger than any
            // answer, is never waited on nor read.
            const TArquivoLido lido = LerArquivoComum(nome, KerboNFeEstrutura::TamanhoMaximoXml);
            // A file above the size limit is read but left unused; its texto stays empty and the
            // file stays in place.
            if (lido.Lido()) {
                if (lido.Tamanho <= KerboNFeEstrutura::TamanhoMaximoXml)
                    texto = DecodificarUTF8(lido.Dados);
                break;
            }
            // Not a regular file, or gone meanwhile (another program's answer, taken): nothing
            // to wait for.
            if (lido.Erro == 0 || tentativa >= kTentativasLeitura || !QFileInfo::exists(nome))
                break;
            FRelogio.Aguardar(kPausaLeitura);
        }
        // Answers of other sessions, and unreadable ones, are left in the folder for whoever owns
        // them.
        if (texto.isEmpty() || SessaoDaResposta(texto) != numeroSessao)
            continue;
        // The matching answer is removed so it is taken only once.
        QFile::remove(nome);
        return texto.trimmed();
    }
    return QString();
}

void TComandoIntegrador::Backup(const QString& FileName, const QString& Content)
{
    if (FPastaBackup.isEmpty())
        return;
    // Copies go into one folder per day (yyyymmdd). The extension is dropped and ".xml" added, so
    // "a.b.txt" is kept as "a.b.xml".
    const QString pasta = FPastaBackup + FormatDateTime(QStringLiteral("yyyymmdd"), FRelogio.Agora()) + u'/';
    QString nome = QFileInfo(FileName).fileName();
    // ponto > 0 keeps a name that only starts with a dot whole.
    if (const qsizetype ponto = nome.lastIndexOf(u'.'); ponto > 0)
        nome.truncate(ponto);
    // A copy that cannot be kept does not stop the command.
    if (CriarPastaPrivada(pasta))
        GravarPrivado(pasta + nome + QStringLiteral(".xml"), Ansi::Encode(OcultarDadosCartao(Content)));
}

// =========================================================================================
// TKerboIntegrador

TKerboIntegrador::TKerboIntegrador(TKerboComponent*)
{
    // The method and parameter writers both write into FGerador; Enviar reads the finished command
    // from FGerador.ArquivoFormatoXML.
    FComandoIntegrador = std::make_unique<TComandoIntegrador>(this);
    FParametro = std::make_unique<TParametro>(FGerador);
    FMetodo = std::make_unique<TMetodo>(FGerador);
    Clear();
}

TKerboIntegrador::~TKerboIntegrador()
{
    // The list is copied and cleared first, so a component that removes itself during Notification
    // does not change the list being walked.
    const QList<TKerboDFe*> notificados = FNotificados;
    FNotificados.clear();
    for (TKerboDFe* c : notificados)
        c->Notification(this, opRemove);
}

// Null and repeated registrations are ignored, so each component is notified at most once.
void TKerboIntegrador::FreeNotification(TKerboDFe* AComponent)
{
    if (AComponent && !FNotificados.contains(AComponent))
        FNotificados.append(AComponent);
}

void TKerboIntegrador::RemoveFreeNotification(TKerboDFe* AComponent) { FNotificados.removeAll(AComponent); }

// Resets the command being built; the last answers stay until the next Enviar.
void TKerboIntegrador::Clear()
{
    FNumeroSessao = 0;
    FNomeMetodo.clear();
    FNomeComponente.clear();
    FParametros.clear();
}

void TKerboIntegrador::DoLog(const QString& AString)
{
    // Secrets are masked first, then card data, before either the handler or the file sees the
    // line.
    const QString texto = OcultarDadosCartao(TDFeWebService::OcultarSegredos(AString));
    bool Tratado = false;
    if (OnGravarLog)
        OnGravarLog(texto, Tratado);
    // The handler can take the line over by setting Tratado; with no log file name set, nothing is
    // written.
    if (Tratado || FArqLOG.isEmpty())
        return;
    const QString linha =
        FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss:zzz"), FComandoIntegrador->Relogio().Agora()) +
        QStringLiteral(" - ") + texto + QStringLiteral("\r\n");
    // The trace never fails the command; a new file is the owner's only, and a line the disk
    // did not take whole is cut back off.
    try {
        // Appended to the log's own file only: a link there gives way to a new one.
        if (const QFileInfo log(FArqLOG); log.exists() && !log.isSymLink())
            SalvarArquivoComOpcoes(FArqLOG, linha.toUtf8(), true, false, false);
        else
            GravarArquivoInteiro(FArqLOG, linha.toUtf8(), false, true);
    } catch (const Exception&) {
    }
}

int TKerboIntegrador::GerarNumeroSessao()
{
    // bounded's upper end is exclusive, so the number is between 1 and 999998.
    const int aleatorio = int(QRandomGenerator::system()->bounded(1, 999999));
    int numero = aleatorio;
    if (OnGetNumeroSessao)
        OnGetNumeroSessao(numero);
    // A handler that leaves zero or a negative number falls back to the random one.
    return numero > 0 ? numero : aleatorio;
}

void TKerboIntegrador::SetNomeMetodo(const QString& ANomeMetodo, bool Homologacao)
{
    // For example "Enviar" in homologation becomes "HEnviar".
    FNomeMetodo = Homologacao ? QStringLiteral("H") + ANomeMetodo : ANomeMetodo;
}

void TKerboIntegrador::Falhar(const QString& AMsg)
{
    DoLog(QStringLiteral("EIntegradorException: ") + AMsg);
    throw EIntegradorException(AMsg);
}

QString TKerboIntegrador::Enviar(bool AdicionarNumeroSessao)
{
    FRespostas.clear();
    FComandoIntegrador->Clear();
    FNumeroSessao = GerarNumeroSessao();
    // Goes in as the first parameter, ahead of the ones the caller added.
    if (AdicionarNumeroSessao)
        FParametros.insert(0, QStringLiteral("numeroSessao=") + QString::number(FNumeroSessao));

    FGerador.ArquivoFormatoXML.clear();
    FGerador.ListaDeAlertas.clear();
    FMetodo->GerarMetodo(FNumeroSessao, FNomeComponente, FNomeMetodo);
    for (const QString& p : std::as_const(FParametros)) {
        // Splits at the first '=': "a=b=c" gives name "a" and value "b=c", and a line with no '='
        // is all name with an empty value.
        const qsizetype igual = p.indexOf(u'=');
        const QString nome = igual < 0 ? p : p.left(igual);
        const QString valor = igual < 0 ? QString() : p.mid(igual + 1);
        // Data such as the Base64 envelope travels whole: no upper size limit.
        FParametro->GerarParametro(nome, valor, tcStr, !valor.contains(QLatin1String("<![CDATA[")), 0);
    }
    FMetodo->FinalizarMetodo();
    const QString xml = FGerador.ArquivoFormatoXML;

    // The name is checked only after the XML is built; the command is still not sent when it is
    // missing.
    if (FNomeMetodo.isEmpty())
        Falhar(QStringLiteral("NomeMetodo não definido"));

    // EnviaComando then lower-cases this and appends the session, giving a file name of the
    // method, a timestamp and the session.
    const QString nome =
        FNomeMetodo + u'-' + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), FComandoIntegrador->Relogio().Agora());
    DoLog(QStringLiteral("Sessão: ") + QString::number(FNumeroSessao) + QStringLiteral(", Dados: ") + xml);

    // A time-out of 0 makes EnviaComando use the command object's FTimeout.
    QString resultado = FComandoIntegrador->EnviaComando(FNumeroSessao, nome, xml, 0);
    DoLog(QStringLiteral("Sessão: ") + QString::number(FNumeroSessao) + QStringLiteral(", Resposta: ") + resultado);

    if (resultado.isEmpty())
        Falhar(FComandoIntegrador->Erro().isEmpty() ? QStringLiteral("Sem resposta do Integrador")
                                                     : FComandoIntegrador->Erro());
    // Drops a leading backslash-and-quote pair, two characters, before the split.
    if (resultado.startsWith(QLatin1String("\\\"")))
        resultado.remove(0, 2);
    // For example "0|OK|x" gives three entries in Respostas.
    FRespostas = resultado.split(u'|');
    return resultado;
}

QString TKerboIntegrador::ConsultarNumeroSessaoIntegrador(int ANumeroSessao)
{
    DoLog(QStringLiteral("ConsultarNumeroSessaoIntegrador( ") + QString::number(ANumeroSessao) + QStringLiteral(" )"));
    Clear();
    FNomeComponente = QStringLiteral("ConsultaNumeroSessao");
    FNomeMetodo = QStringLiteral("numeroSessao");
    // The session asked about travels as an ordinary parameter; false keeps Enviar from adding its
    // own number in front.
    FParametros.append(QStringLiteral("numeroSessao=") + QString::number(ANumeroSessao));
    return Enviar(false);
}

// The new session number becomes the command's Identificador, which is what SessaoDaResposta
// matches the answer against. The extracted result is not used; a missing answer ends in the
// exception thrown by EnviaComando.
template <typename TResposta, typename TComando>
std::unique_ptr<TResposta> TKerboIntegrador::EnviarComandoVFPe(TComando& AComando, const QString& ANomeOperacao)
{
    auto resposta = std::make_unique<TResposta>();
    FNumeroSessao = GerarNumeroSessao();
    AComando.Identificador = FNumeroSessao;
    const QString xml = AComando.AsXMLString();
    DoLog(ANomeOperacao + QStringLiteral("( ") + xml + QStringLiteral(" )"));
    FComandoIntegrador->EnviaComando(FNumeroSessao, ANomeOperacao, xml, 0);
    // The whole answer, not the extracted result: the answer's reader wants its header.
    resposta->SetXML(TextoViaAnsi(FComandoIntegrador->Resposta()));
    return resposta;
}

// The operation name is also the base of the command's file name, here with no timestamp, for
// example "enviarpagamento-42.xml".
std::unique_ptr<TRespostaPagamento> TKerboIntegrador::EnviarPagamento(TEnviarPagamento& Pagamento)
{
    return EnviarComandoVFPe<TRespostaPagamento>(Pagamento, QStringLiteral("EnviarPagamento"));
}

std::unique_ptr<TRespostaStatusPagamento> TKerboIntegrador::EnviarStatusPagamento(TStatusPagamento& StatusPagamento)
{
    return EnviarComandoVFPe<TRespostaStatusPagamento>(StatusPagamento, QStringLiteral("EnviarStatusPagamento"));
}

std::unique_ptr<TRespostaVerificarStatusValidador> TKerboIntegrador::VerificarStatusValidador(
    TVerificarStatusValidador& AVerificarStatusValidador)
{
    return EnviarComandoVFPe<TRespostaVerificarStatusValidador>(AVerificarStatusValidador,
                                                                QStringLiteral("VerificarStatusValidador"));
}

std::unique_ptr<TRetornoRespostaFiscal> TKerboIntegrador::RespostaFiscal(TRespostaFiscal& ARespostaFiscal)
{
    return EnviarComandoVFPe<TRetornoRespostaFiscal>(ARespostaFiscal, QStringLiteral("RespostaFiscal"));
}
