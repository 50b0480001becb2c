#include "dXML.h"


#include "BancoFirebird.h"
#include "ErroBanco.h"
#include "KerboDFeConfiguracoes.h"
#include "KerboUtilArquivo.h"
#include "Manifestacao.h"
#include "NotaConferida.h"
#include "rtl/Exception.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <mutex>
#include <cmath>

namespace {

QString ComBarra(QString s)
{
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

// Generator, table and column names go into statement text: only plain identifiers pass.
void ExigirIdentificador(const QString& nome)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!re.match(nome).hasMatch())
        throw Exception(QStringLiteral("Nome inválido: ") + nome);
}

QString HoraZZZ(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

bool JaExiste(const std::exception& AErro)
{
    const auto* banco = dynamic_cast<const EErroBanco*>(&AErro);
    const QString e = (banco ? banco->Motor() : QString::fromUtf8(AErro.what())).toLower();
    // Firebird reports an existing column as a key violation in its own metadata tables.
    return e.contains(QStringLiteral("already exists")) || e.contains(QStringLiteral("duplicate")) ||
           (e.contains(QStringLiteral("violation of primary or unique key")) && e.contains(QStringLiteral("rdb$")));
}

}  // namespace

// --- Free routines ------------------------------------------------------------------------

bool LogSistema(const QString& AArquivo, const QString& ATexto, TDateTime ATempoInicio)
{
    // The lines each file held at the size it had when last seen: a trace line is one append,
    // without reading the file again nor forcing it to disk (it is a trace, not a record).
    struct TContagem {
        qint64 Tamanho = -1;
        qsizetype Linhas = 0;
        bool SemQuebraFinal = false;  // the last line has no break yet
    };
    static std::mutex trava;
    static QHash<QString, TContagem> contagens;
    try {
        const std::lock_guard<std::mutex> guarda(trava);
        QFile f(AArquivo);
        TContagem& c = contagens[AArquivo];
        // A link at the name is neither read nor written through: a new file takes its place.
        const QFileInfo fi(AArquivo);
        const qint64 tamanho = fi.exists() && !fi.isSymLink() ? fi.size() : 0;
        if (c.Tamanho != tamanho || tamanho == 0) {
            // Unknown, or changed by someone else: counted again.
            c = TContagem();
            if (tamanho > 0) {
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray conteudo = f.readAll();
                f.close();
                c.SemQuebraFinal = !conteudo.endsWith('\n');
                c.Linhas = conteudo.count('\n') + (c.SemQuebraFinal ? 1 : 0);
            }
            c.Tamanho = tamanho;
        }
        if (c.Linhas >= 10000)
            return false;
        const QDateTime agora = QDateTime::currentDateTime();
        qint64 decorrido = 0;
        if (ATempoInicio.Value != 0)
            decorrido = ATempoInicio.ToQDateTime().msecsTo(agora);
        QByteArray linha = (agora.toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + ATexto +
                            QStringLiteral("   ") + HoraZZZ(decorrido) + QLatin1Char('\n'))
                               .toUtf8();
        // A last line without its break gets one before the new line.
        if (c.SemQuebraFinal)
            linha.prepend('\n');
        // Each write's count checked; a line the disk did not take whole is cut back off.
        try {
            SalvarArquivoComOpcoes(AArquivo, linha, true, false, false);
        } catch (const Exception&) {
            c.Tamanho = -1;
            return false;
        }
        c.Tamanho = tamanho + linha.size();
        c.Linhas += 1;  // an unbroken last line was counted already
        c.SemQuebraFinal = false;
        return true;
    } catch (...) {
        return false;
    }
}

QString StrZero(qint64 AValue, int ALength)
{
    const QString digitos = QString::number(AValue < 0 ? -AValue : AValue).rightJustified(ALength, QLatin1Char('0'));
    return AValue < 0 ? QLatin1Char('-') + digitos : digitos;
}

bool ChaveValida(const QString& AChave)
{
    return AChave.size() == 44 &&
           std::all_of(AChave.begin(), AChave.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString RetiraMascara(const QString& ATexto)
{
    QString r;
    r.reserve(ATexto.size());
    for (QChar c : ATexto)
        if (!QStringLiteral(",:.-/=\\").contains(c))
            r += c;
    return r;
}

// --- TDM ----------------------------------------------------------------------------------

TDM::TDM(const QString& APastaPrograma, const QString& AArquivoIni)
{
    static std::atomic<int> contador{0};
    FConexao = QStringLiteral("TDM-%1").arg(++contador);
    for (TJBQuery* q : {&TBConfXML, &TBXmlDfe, &TBXMLNFe, &TBMonitoradosXML, &TBXMLRes, &TBLojas})
        q->SetNomeConexao(FConexao);
    JBCommand1.SetNomeConexao(FConexao);

    // 1-2. Counter and folders.
    Continuo = -1;
    TempoInicioSistema = Now();
    FPastaPrograma = ComBarra(QDir(APastaPrograma).absolutePath());
    FPastaDocumentos = FPastaPrograma + QStringLiteral("Documentos/");
    FArquivoIni = AArquivoIni.isEmpty() ? FPastaPrograma + QStringLiteral("TrataXml.ini") : AArquivoIni;
    FArquivoChave = FPastaPrograma + QStringLiteral("chave-instalacao.key");
    DefinirArquivoChaveInstalacao(FArquivoChave);
    DefinirPastaTrabalhoFirebird(FPastaPrograma + QStringLiteral("Dados/.firebird"));

    // Settings of the component that stay in force; the routines below set the rest.
    KerboNFeDANFeRL1.SetKerboNFe(&KerboNFe1);
    KerboMail1.SetHost(QStringLiteral("127.0.0.1"));
    KerboMail1.SetPort(QStringLiteral("25"));
    KerboMail1.SetSetSSL(false);
    KerboMail1.SetSetTLS(false);
    KerboMail1.SetAttempts(3);
    KerboMail1.SetDefaultCharset(UTF_8);
    KerboMail1.SetIDECharset(UTF_8);
    KerboNFe1.SetMAIL(&KerboMail1);
    TConfiguracoesNFe* cfg = KerboNFe1.Configuracoes();
    cfg->Geral()->SetExibirErroSchema(false);
    cfg->Geral()->SetFormatoAlerta(QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    cfg->Geral()->SetVersaoQRCode(veqr000);
    cfg->Arquivos()->SetIniServicos(FPastaPrograma + QStringLiteral("UrlsTXT.txt"));
    cfg->Arquivos()->SetAdicionarLiteral(true);
    cfg->Arquivos()->OrdenacaoPath().Clear();
    cfg->Arquivos()->SetSepararPorMes(true);
    cfg->Arquivos()->SetEmissaoPathNFe(true);
    cfg->Arquivos()->SetSalvarEvento(true);
    cfg->WebServices()->SetAmbiente(taProducao);
    cfg->WebServices()->SetAguardarConsultaRet(0);
    cfg->WebServices()->SetQuebradeLinha(QStringLiteral("|"));
    cfg->RespTec()->SetIdCSRT(0);
    KerboNFeDANFeRL1.MargemInferior = 0.7;
    KerboNFeDANFeRL1.MargemSuperior = 0.7;
    KerboNFeDANFeRL1.MargemEsquerda = 0.7;
    KerboNFeDANFeRL1.MargemDireita = 0.7;
    auto& logo = KerboNFeDANFeRL1.ExpandeLogoMarcaConfig();
    logo.Altura = logo.Esquerda = logo.Topo = logo.Largura = 0;
    logo.Dimensionar = false;
    logo.Esticar = true;
    auto& casas = KerboNFeDANFeRL1.CasasDecimais();
    casas.Formato = tdetInteger;
    casas.SetqCom(2);
    casas.SetvUnCom(2);
    casas.MaskqCom = casas.MaskvUnCom = QStringLiteral(",0.00");
    KerboNFeDANFeRL1.ExibeCampoFatura = false;
    AutoExec.stop();

    // 3-6. Folder layout into the component and the printout.
    cfg->Arquivos()->SetPathSchemas(FPastaPrograma + QStringLiteral("Schemas/"));
    cfg->Arquivos()->SetPathEvento(FPastaDocumentos + QStringLiteral("Eventos/"));
    cfg->Arquivos()->SetPathInu(FPastaDocumentos + QStringLiteral("Inu/"));
    cfg->Arquivos()->SetPathNFe(FPastaDocumentos + QStringLiteral("NFe/"));
    cfg->Arquivos()->SetPathSalvar(FPastaDocumentos + QStringLiteral("Salvar/"));
    cfg->WebServices()->SetTimeOut(15000);
    KerboNFeDANFeRL1.SetPathPDF(FPastaDocumentos + QStringLiteral("PDF"));
    cfg->Arquivos()->DownloadDFe().SetPathDownload(FPastaDocumentos + QStringLiteral("Download/"));

    // 7. Statements.
    ConfigurarConsultas();

    // 8. Connection, upgrade, current store, settings row.
    Conectar();
    AtualizaEsquema();
    // The ini's clear database password goes back encrypted only now that the settings rows'
    // passwords can be read: one of them may need another station's key file.
    if (const QString aviso = RegravarSenhaBanco(FArquivoIni, SenhaDeOutraEstacao()); !aviso.isEmpty())
        FParametrosBanco.Avisos << aviso;
    varcodigolojaatual = PrimeiraLoja();
    TBConfXML.Open();
}

TDM::~TDM()
{
    AutoExec.stop();
    for (TJBQuery* q : {&TBConfXML, &TBXmlDfe, &TBXMLNFe, &TBMonitoradosXML, &TBXMLRes, &TBLojas})
        q->Close();
    KerboNFeDANFeRL1.SetKerboNFe(nullptr);
    KerboNFe1.SetMAIL(nullptr);
    {
        QSqlDatabase db = QSqlDatabase::database(FConexao, false);
        if (db.isValid()) {
            LimparErrnoParaFirebird();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(FConexao);
}

void TDM::ConfigurarConsultas()
{
    TBConfXML.SetSQL(QStringLiteral("select * from xmlcfg where coalesce(codloja,0)=:codloja"));
    TBConfXML.TabelaAtualizacao = QStringLiteral("XMLCFG");
    TBConfXML.BeforeOpen = [this](TJBQuery& q) {
        q.SetSQL(QStringLiteral("select * from xmlcfg where coalesce(codloja,0)=:codloja"));
        q.ParamByName(QStringLiteral("codloja"), varcodigolojaatual);
    };
    TBConfXML.AfterOpen = [this](TJBQuery&) { SetaConfiguracoes(); };
    TBConfXML.AfterPost = [this](TJBQuery&) { SetaConfiguracoes(); };
    auto guardaPasta = [this](TJBQuery& q) {
        varPastaMonitoramento = (q.State() == dsBrowse && q.RecNo() > 0)
                                    ? q.AsString(QStringLiteral("PASTAMONITORACAO"))
                                    : QString();
    };
    TBConfXML.BeforeInsert = guardaPasta;
    TBConfXML.BeforeEdit = guardaPasta;
    TBConfXML.OnNewRecord = [this](TJBQuery& q) {
        q.SetField(QStringLiteral("ID"), GravaCampoMestre(QStringLiteral("GEN_xmlcfg"), QStringLiteral("xmlcfg"),
                                                          QStringLiteral("ID")));
        q.SetField(QStringLiteral("TIMEINTERVAL"), 1000);
        q.SetField(QStringLiteral("IDDFEAUTOINC"), 0);
        q.SetField(QStringLiteral("SSLLIB"), QStringLiteral("01"));
        q.SetField(QStringLiteral("AUTOEXECUTE"), 0);
        q.SetField(QStringLiteral("AUTOTIMER"), 30);
        q.SetField(QStringLiteral("CODLOJA"), varcodigolojaatual);
    };

    auto porLoja = [this](TJBQuery& q) { q.ParamByName(QStringLiteral("codloja"), varcodigolojaatual); };
    auto tipo = [](const TJBQuery& q) {
        return QVariant(q.AsInteger(QStringLiteral("TPNF")) == 1 ? QStringLiteral("Entrada") : QStringLiteral("Saída"));
    };
    auto manifesta = [](const TJBQuery& q) { return QVariant(q.AsInteger(QStringLiteral("MANIFESTADA")) != 0 ? 3 : 0); };
    auto nuvens = [](const TJBQuery& q) {
        return QVariant(q.AsString(QStringLiteral("CAMINHOSERVIDOR")).trimmed().isEmpty() ? 0 : 1);
    };

    TBXmlDfe.SetSQL(QStringLiteral("select * from xmlnfe where coalesce(codloja,0)=:codloja and NFe = 'F'"));
    TBXmlDfe.TabelaAtualizacao = QStringLiteral("XMLNFE");
    TBXmlDfe.BeforeOpen = porLoja;
    TBXmlDfe.DefinirCampoCalculado(QStringLiteral("TIPO"), tipo);
    TBXmlDfe.DefinirCampoCalculado(QStringLiteral("INTDEF"), [](const TJBQuery& q) {
        return QVariant(q.AsString(QStringLiteral("DFE")) == QLatin1String("T") ? 3 : 2);
    });
    TBXmlDfe.DefinirCampoCalculado(QStringLiteral("INTNFE"), [](const TJBQuery& q) {
        return QVariant(q.AsString(QStringLiteral("NFE")) == QLatin1String("T") ? 3 : 2);
    });
    TBXmlDfe.DefinirCampoCalculado(QStringLiteral("MANIFESTA"), manifesta);

    TBXMLNFe.SetSQL(QStringLiteral("select * from xmlnfe where coalesce(codloja,0)=:codloja and NFe = 'T'"));
    TBXMLNFe.TabelaAtualizacao = QStringLiteral("XMLNFE");
    TBXMLNFe.BeforeOpen = porLoja;
    TBXMLNFe.DefinirCampoCalculado(QStringLiteral("MANIFESTA"), manifesta);
    TBXMLNFe.DefinirCampoCalculado(QStringLiteral("NUVENS"), nuvens);
    TBXMLNFe.DefinirCampoCalculado(QStringLiteral("BAIXADO"), [](const TJBQuery& q) {
        return QVariant(q.AsString(QStringLiteral("XML")).trimmed().isEmpty() ? 5 : 4);
    });

    TBXMLRes.SetSQL(QStringLiteral("select * from xmlnfe where ID = -1"));
    TBXMLRes.TabelaAtualizacao = QStringLiteral("XMLNFE");

    TBMonitoradosXML.SetSQL(QStringLiteral(
        "select first 1 ID, XML, XNUMERONFE, XSERIE, CHNFE, CNPJCPF, XNOME, IE, DHEMI, TPNF, CODLOJA, VNF, "
        "DIGVAL, DHRECBTO, NPROT, CSITNFE, NSU, NFE, DFE, ENVIADO, CAMINHOSERVIDOR, CAMINHOLOCAL "
        "from XMLNFE where NFe = 'L' order by dhEmi"));
    TBMonitoradosXML.TabelaAtualizacao = QStringLiteral("XMLNFE");
    TBMonitoradosXML.DefinirCampoCalculado(QStringLiteral("NUVENS"), nuvens);
    TBMonitoradosXML.DefinirCampoCalculado(QStringLiteral("TIPO"), tipo);

    TBLojas.SetSQL(QStringLiteral(
        "select CODLOJA, RAZAOSOCIAL, NOMEFANTASIA, CNPJ, EMAIL from CONFSISTEMA order by codloja"));
    TBLojas.TabelaAtualizacao = QStringLiteral("CONFSISTEMA");
    TBLojas.CampoChave = QStringLiteral("CODLOJA");
}

void TDM::CriarBancoSeNecessario()
{
    if (!FParametrosBanco.Embarcado())
        return;
    const QString final = FParametrosBanco.Arquivo;
    // Made and given its tables under a name of its own, and put in place only when whole: a
    // start cut short (killed, a power cut) leaves no half-made database under the real name.
    // What a cut start left under that name goes, whatever stands beside it: when it is a
    // second name of the database itself (cut between the link and the removal), only that
    // name goes and the database stays as it is.
    const QString novo = ArquivoBancoEmCriacao(final);
    const QFileInfo sobra(novo);
    if (sobra.exists() || sobra.isSymLink()) {
        if (!QFile::remove(novo))
            throw Exception(QStringLiteral("Não foi possível remover %1, sobra de uma criação interrompida do banco de "
                                           "dados: apague-o e abra o programa de novo.")
                                .arg(QDir::toNativeSeparators(novo)));
        FSobraRemovida = novo;
    }
    // An existing file is never touched, whole or not: it may hold the only copy of the data.
    // Nor is one the ini names made: missing, it is most likely out of sight (a share not
    // mounted), and a new one there would hide the real data.
    if (QFileInfo::exists(final) || QFileInfo(final).isSymLink() || !BancoDoPrograma())
        return;
    QDir().mkpath(QFileInfo(final).absolutePath());
    QSqlDatabase db = QSqlDatabase::database(FConexao, false);
    db.setDatabaseName(novo);
    try {
        CriarBancoFirebird(novo, QString(), FParametrosBanco.Usuario, QString());
        LimparErrnoParaFirebird();
        if (!db.open())
            throw Exception(QStringLiteral("Não foi possível abrir o banco de dados criado %1: %2")
                                .arg(final, CausaErroBanco(TextoErroBanco(db.lastError()))));
        for (const QString& comando : EsquemaBase())
            ExecutaComando(comando);
        LimparErrnoParaFirebird();
        db.close();
        PorBancoNoLugar(novo, final);
    } catch (const std::exception& e) {
        LimparErrnoParaFirebird();
        db.close();
        // Asked while what was made still takes its room: whatever step failed, a disk with no
        // room left is said so, in the user's words.
        const int gravacao = ErroAoGravarNaPasta(QFileInfo(final).absolutePath());
        QFile::remove(novo);
        db.setDatabaseName(final);
        // Said by the name the user knows, never by the one it was made under.
        if (gravacao == ENOSPC || gravacao == EDQUOT)
            throw Exception(QStringLiteral("Não foi possível criar o banco de dados %1: %2.")
                                .arg(QDir::toNativeSeparators(final), DescreverErroSistema(gravacao)));
        throw Exception(QString::fromUtf8(e.what()).replace(novo, final));
    } catch (...) {
        LimparErrnoParaFirebird();
        db.close();
        QFile::remove(novo);
        db.setDatabaseName(final);
        throw;
    }
    db.setDatabaseName(final);
    FBancoCriado = final;
}

namespace {
// APasta with the links of its folders resolved as far as they lead: the folders that exist by
// their real path, the rest as written below it.
QString PastaResolvida(const QString& APasta)
{
    QString existente = QDir::cleanPath(QDir(APasta).absolutePath());
    QString abaixo;
    while (QFileInfo(existente).canonicalFilePath().isEmpty()) {
        const QFileInfo fi(existente);
        if (fi.path() == existente)
            return QDir::cleanPath(QDir(APasta).absolutePath());
        abaixo = QLatin1Char('/') + fi.fileName() + abaixo;
        existente = fi.path();
    }
    return QDir::cleanPath(QFileInfo(existente).canonicalFilePath() + abaixo);
}
}  // namespace

bool TDM::BancoDoPrograma() const
{
    // Judged by the real folder: the program's own folder may be named through a link.
    const QFileInfo banco(QDir::cleanPath(QFileInfo(FParametrosBanco.Arquivo).absoluteFilePath()));
    return FParametrosBanco.Embarcado() && banco.fileName() == QLatin1String("comercial.FDB") &&
           PastaResolvida(banco.path()) == PastaResolvida(FPastaPrograma + QStringLiteral("Dados"));
}

namespace {
// The probe of a database server before the engine's attach: the connection and the first answer
// of the protocol, together.
constexpr int kEsperaSondaServidorMs = 8000;
}  // namespace

void TDM::Conectar()
{
    FParametrosBanco = LerParametrosBanco(FArquivoIni, FPastaPrograma, false);
    const auto falhar = [this](const QString& ACausa) {
        // The window that would say them is never made: a password that could not be read
        // (which key file to copy) is said with the failure it may have caused.
        QStringList linhas{
            QStringLiteral("Não foi possível conectar ao banco de dados %1: %2").arg(FParametrosBanco.Arquivo, ACausa)};
        linhas << FParametrosBanco.Avisos;
        throw Exception(linhas.join(QLatin1Char('\n')));
    };
    if (FParametrosBanco.Embarcado()) {
        const QFileInfo banco(FParametrosBanco.Arquivo);
        // The engine is never given a name whose links lead nowhere: it follows a loop without
        // end, to a crash.
        if (const QString link = CausaBancoLinkSemDestino(FParametrosBanco.Arquivo); !link.isEmpty())
            falhar(link);
        // Checked before the folders, whose check would make them.
        if (!banco.exists() && !banco.isSymLink() && !BancoDoPrograma())
            falhar(QStringLiteral("o arquivo não existe (uma pasta compartilhada não montada?); nada foi criado. "
                                  "Confira a seção [Banco de Dados] do arquivo %1")
                       .arg(QDir::toNativeSeparators(FArquivoIni)));
        // A full, read-only or refused folder is said as every start error is, in the user's words,
        // before the engine meets it there.
        ConferirPastasDoBanco(banco.absolutePath(), !banco.exists() && !banco.isSymLink());
    } else {
        // Said before the engine is met: it reads a malformed address as a local file's name, and
        // waits minutes on a server that does not answer before it says so, without saying why.
        if (const QString motivo = MotivoServidorMalEscrito(FParametrosBanco.Servidor); !motivo.isEmpty())
            falhar(motivo);
        if (const int sonda = SondarServidorFirebird(FParametrosBanco.Servidor, kEsperaSondaServidorMs, true))
            falhar(CausaServidorSemConexao(FParametrosBanco.Servidor, sonda));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConexao);
    if (!db.isValid())
        throw Exception(QStringLiteral("Driver do banco de dados Firebird (QIBASE) não disponível"));
    db.setDatabaseName(FParametrosBanco.Arquivo);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (FParametrosBanco.Embarcado()) {
        // The embedded engine needs no login; the user only names the owner of new objects.
        db.setUserName(FParametrosBanco.Usuario);
        CriarBancoSeNecessario();
    } else {
        QString host = FParametrosBanco.Servidor;
        const int barra = host.indexOf(QLatin1Char('/'));
        if (barra > 0) {
            db.setPort(host.mid(barra + 1).toInt());
            host = host.left(barra);
        }
        db.setHostName(host);
        db.setUserName(FParametrosBanco.Usuario);
        db.setPassword(FParametrosBanco.Senha);
    }
    LimparErrnoParaFirebird();
    if (!db.isOpen() && !db.open()) {
        const QString motor = TextoErroBanco(db.lastError());
        if (FParametrosBanco.Embarcado())
            falhar(CausaFalhaAoAbrirBanco(motor, FParametrosBanco.Arquivo, FParametrosBanco.Nomeado));
        // The server went away after the probe: asked again why.
        falhar(CausaFalhaAoConectar(motor, FParametrosBanco.Servidor,
                                    FalhaAoEstabelecerConexao(motor) || ConexaoRejeitada(motor)
                                        ? SondarServidorFirebird(FParametrosBanco.Servidor, 3000, ConexaoRejeitada(motor))
                                        : -1));
    }
}

qint64 TDM::IDDaChave(const QString& AChave)
{
    QSqlQuery q(QSqlDatabase::database(FConexao));
    q.prepare(QStringLiteral("select ID from xmlnfe where chNFe = :chave"));
    q.bindValue(QStringLiteral(":chave"), AChave);
    ExecutarSQL(q);
    return q.next() ? q.value(0).toLongLong() : 0;
}

void TDM::ExecutaComando(const QString& AComando)
{
    TJBCommand cmd(FConexao);
    cmd.CommandText = AComando;
    cmd.Execute();
}

bool TDM::ExecutaDDL(const QString& AComando)
{
    QString comando = AComando.trimmed();
    if (comando.endsWith(QLatin1Char(';')))
        comando.chop(1);
    try {
        JBCommand1.CommandText = comando;
        JBCommand1.Execute();
        return true;
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        if (!JaExiste(e)) {
            const QString msg = QStringLiteral("Falha ao atualizar o banco de dados (%1): %2").arg(comando, erro);
            Log(ArquivoLogDoriant(), msg);
            if (OnMensagem)
                OnMensagem(msg);
        }
        return false;
    }
}

void TDM::AtualizaEsquema()
{
    TJBQuery q(FConexao);
    const auto coluna = [this](const QString& tabela, const QString& campo) { return Coluna(tabela, campo); };
    // Whether the catalogue statement (naming the object as :n) finds it.
    auto existe = [&](const QString& catalogo, const QString& nome) {
        q.SetSQL(catalogo);
        q.ParamByName(QStringLiteral("n"), nome);
        q.Open();
        const bool achou = !q.IsEmpty();
        q.Close();
        return achou;
    };
    auto indice = [&](const QString& nome) {
        return existe(QStringLiteral("select 1 from RDB$INDICES where RDB$INDEX_NAME = :n"), nome);
    };
    auto existeTabela = [&](const QString& nome) {
        return existe(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :n"), nome);
    };
    auto adiciona = [&](const QString& tabela, const QString& campo, const QString& comando) {
        // A column already there is the expected case of every start but the first.
        if (!coluna(tabela, campo).Existe)
            ExecutaDDL(comando);
    };

    // Only the program's own database is upgraded: one without its tables (another program's, a
    // wrong path in the ini, an empty one) stays exactly as it is, and the start ends saying so.
    QStringList faltam;
    for (const char* tabela : {"XMLCFG", "XMLNFE", "CONFSISTEMA"})
        if (!existeTabela(QLatin1String(tabela)))
            faltam << QLatin1String(tabela);
    if (!faltam.isEmpty()) {
        const QString banco = FParametrosBanco.Embarcado()
                                  ? QDir::toNativeSeparators(FParametrosBanco.Arquivo)
                                  : FParametrosBanco.Servidor + QLatin1Char(':') + FParametrosBanco.Arquivo;
        // The ini is named only when it chose the database: the program's own file says nothing of it.
        const QString confira =
            FParametrosBanco.Nomeado
                ? QStringLiteral("confira a seção [Banco de Dados] do arquivo %1")
                      .arg(QDir::toNativeSeparators(FArquivoIni))
                : QStringLiteral("o arquivo %1 da pasta %2 é de outro programa ou está vazio: tire-o dali para que o "
                                 "programa crie o seu")
                      .arg(QFileInfo(FParametrosBanco.Arquivo).fileName(),
                           QDir::toNativeSeparators(QFileInfo(FParametrosBanco.Arquivo).absolutePath()));
        throw Exception(QStringLiteral("O banco de dados %1 não é um banco de dados do Trata XML: não tem %2 %3. Nada "
                                       "foi alterado nele; %4.")
                            .arg(banco, faltam.size() == 1 ? QStringLiteral("a tabela") : QStringLiteral("as tabelas"),
                                 faltam.join(QStringLiteral(", ")), confira));
    }

    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("CODLOJA"), QStringLiteral("ALTER TABLE XMLCFG ADD CODLOJA INTEGER;"));
    adiciona(QStringLiteral("XMLNFE"), QStringLiteral("CODLOJA"), QStringLiteral("ALTER TABLE XMLNFE ADD CODLOJA INTEGER;"));
    if (!indice(QStringLiteral("XMLNFE_IDX4")))
        ExecutaDDL(QStringLiteral("CREATE INDEX XMLNFE_IDX4 ON XMLNFE (CODLOJA)"));
    // The monitored list opens at its earliest issue date: without an index every import
    // and every start sorted the whole table for it.
    if (!indice(QStringLiteral("XMLNFE_IDX5")))
        ExecutaDDL(QStringLiteral("CREATE INDEX XMLNFE_IDX5 ON XMLNFE (DHEMI)"));
    for (int n = 2; n <= 6; ++n) {
        const QString campo = QStringLiteral("PASTAMONITORACAO%1").arg(n);
        adiciona(QStringLiteral("XMLCFG"), campo,
                 QStringLiteral("ALTER TABLE XMLCFG ADD %1 VARCHAR(%2);")
                     .arg(campo)
                     .arg(n == 2 ? kTamanhoCaminho : kTamanhoPastaReserva));
    }
    adiciona(QStringLiteral("XMLNFE"), QStringLiteral("MANIFESTADA"), QStringLiteral("ALTER TABLE xmlnfe ADD MANIFESTADA INTEGER"));
    // When the distribution service may be asked again for the CNPJ, and which answer said
    // to wait: kept with the store's settings so that a restart or another copy respects it.
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("PROXIMACONSULTA"),
             QStringLiteral("ALTER TABLE XMLCFG ADD PROXIMACONSULTA TIMESTAMP"));
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("CSTATESPERA"), QStringLiteral("ALTER TABLE XMLCFG ADD CSTATESPERA INTEGER"));
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("CNPJESPERA"),
             QStringLiteral("ALTER TABLE XMLCFG ADD CNPJESPERA VARCHAR(14)"));
    adiciona(QStringLiteral("XMLNFE"), QStringLiteral("XML"),
             QStringLiteral("ALTER TABLE XMLNFE ADD XML BLOB SUB_TYPE 1 SEGMENT SIZE 16384"));
    // What the download filed of each key from the authority: the invoice's digest, its file and
    // a digest of the file's bytes, written as it is filed and outside the rows' transaction.
    // It binds the key while no row does, and tells the program's file from anything else
    // found under that name.
    if (!existeTabela(QStringLiteral("NOTAARQUIVADA")))
        ExecutaDDL(QStringLiteral("CREATE TABLE NOTAARQUIVADA (CHNFE VARCHAR(44) NOT NULL, DIGVAL VARCHAR(100), "
                                  "ARQUIVO VARCHAR(%1), SHA256 VARCHAR(64), DATA TIMESTAMP, CONSTRAINT "
                                  "PK_NOTAARQUIVADA PRIMARY KEY (CHNFE))")
                       .arg(kTamanhoCaminho));
    // A cancellation the distribution delivered before the key had a row, and the NSU of the
    // document that said it: the row made later for the key takes it. Written with the
    // answer's rows, in their transaction.
    if (!existeTabela(QStringLiteral("SITUACAOANTECIPADA")))
        ExecutaDDL(QStringLiteral("CREATE TABLE SITUACAOANTECIPADA (CHNFE VARCHAR(44) NOT NULL, CSITNFE INTEGER NOT "
                                  "NULL, NSU VARCHAR(15), DATA TIMESTAMP, CONSTRAINT PK_SITUACAOANTECIPADA PRIMARY "
                                  "KEY (CHNFE))"));

    // Confirmations the authority refused for good (the key's own event rejected, not a failure
    // on the way): the automatic rounds leave these keys alone. MANIFESTADA keeps meaning
    // "registered".
    const bool recusadasExistem = existeTabela(QStringLiteral("MANIFESTACAORECUSADA"));
    if (!recusadasExistem)
        ExecutaDDL(QStringLiteral("CREATE TABLE MANIFESTACAORECUSADA (CODLOJA INTEGER NOT NULL, CHNFE VARCHAR(44) NOT "
                                  "NULL, CSTAT INTEGER, XMOTIVO VARCHAR(255), DATA TIMESTAMP, CONSTRAINT "
                                  "PK_MANIFESTACAORECUSADA PRIMARY KEY (CODLOJA, CHNFE))"));
    // Older versions set keys aside for refusals that say nothing of them (the whole batch, the
    // signing certificate, the environment, the author's CNPJ, the event's date): those keys are
    // pending again. Only a refusal about the invoice is kept here now, so at a later start
    // this frees only what an older copy on the same database set aside.
    if (recusadasExistem)
        ExecutaDDL(QStringLiteral("DELETE FROM MANIFESTACAORECUSADA WHERE CSTAT IS NULL OR CSTAT NOT IN (%1)")
                       .arg(TManifestacao::StatusRecusasDaNota().join(QLatin1Char(','))));
    // The last answer said for a key still pending, and when its failure last had no known cause:
    // an unchanged line is not said at every round, and such a key goes behind the others.
    if (!existeTabela(QStringLiteral("MANIFESTACAOPENDENTE")))
        ExecutaDDL(QStringLiteral("CREATE TABLE MANIFESTACAOPENDENTE (CODLOJA INTEGER NOT NULL, CHNFE VARCHAR(44) NOT "
                                  "NULL, CSTAT INTEGER, XMOTIVO VARCHAR(255), DITA TIMESTAMP, FALHASEMCAUSA TIMESTAMP, "
                                  "CONSTRAINT PK_MANIFESTACAOPENDENTE PRIMARY KEY (CODLOJA, CHNFE))"));
    // The event service's own wait after undue consumption, kept as the distribution's.
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("PROXIMAMANIFESTACAO"),
             QStringLiteral("ALTER TABLE XMLCFG ADD PROXIMAMANIFESTACAO TIMESTAMP"));
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("CSTATMANIFESTACAO"),
             QStringLiteral("ALTER TABLE XMLCFG ADD CSTATMANIFESTACAO INTEGER"));
    adiciona(QStringLiteral("XMLCFG"), QStringLiteral("CNPJMANIFESTACAO"),
             QStringLiteral("ALTER TABLE XMLCFG ADD CNPJMANIFESTACAO VARCHAR(14)"));

    // NSUs run past 32 bits: an older INTEGER column (type 8) is widened to BIGINT.
    for (const auto& [tabela, campo] : {std::pair{QStringLiteral("XMLCFG"), QStringLiteral("ULTNSU")},
                                        std::pair{QStringLiteral("XMLNFE"), QStringLiteral("NSU")}}) {
        const auto c = coluna(tabela, campo);
        if (c.Existe && c.Tipo == 8)
            ExecutaDDL(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE BIGINT").arg(tabela, campo));
    }
    // The certificate password is kept encrypted, longer than the clear text.
    // Paths were kept in 200 characters, less than a folder nested a few levels deep: widened
    // in place (the engine keeps the rows and the column's character set).
    const auto alarga = [&](const QString& tabela, const QString& campo, int tamanho) {
        const auto c = coluna(tabela, campo);
        if (c.Existe && c.Caracteres > 0 && c.Caracteres < tamanho)
            ExecutaDDL(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE VARCHAR(%3)").arg(tabela, campo).arg(tamanho));
    };
    alarga(QStringLiteral("XMLCFG"), QStringLiteral("SENHA"), 200);
    alarga(QStringLiteral("XMLNFE"), QStringLiteral("CAMINHOLOCAL"), kTamanhoCaminho);
    alarga(QStringLiteral("XMLNFE"), QStringLiteral("CAMINHOSERVIDOR"), kTamanhoCaminho);
    alarga(QStringLiteral("XMLCFG"), QStringLiteral("PASTAMONITORACAO"), kTamanhoCaminho);
    alarga(QStringLiteral("XMLCFG"), QStringLiteral("PASTAMONITORACAO2"), kTamanhoCaminho);
    for (int n = 3; n <= 6; ++n)
        alarga(QStringLiteral("XMLCFG"), QStringLiteral("PASTAMONITORACAO%1").arg(n), kTamanhoPastaReserva);
}

TDM::TColuna TDM::Coluna(const QString& ATabela, const QString& ACampo)
{
    TJBQuery q(FConexao);
    q.SetSQL(QStringLiteral("select f.RDB$FIELD_TYPE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH from "
                            "RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                            "where rf.RDB$RELATION_NAME = :t and rf.RDB$FIELD_NAME = :c"));
    q.ParamByName(QStringLiteral("t"), ATabela.toUpper());
    q.ParamByName(QStringLiteral("c"), ACampo.toUpper());
    q.Open();
    if (q.IsEmpty())
        return {};
    return {true, int(q.AsInteger(QStringLiteral("RDB$FIELD_TYPE"))),
            int(q.AsInteger(QStringLiteral("RDB$CHARACTER_LENGTH"))), int(q.AsInteger(QStringLiteral("RDB$FIELD_LENGTH")))};
}

int TDM::PrimeiraLoja()
{
    TJBQuery q(FConexao);
    q.SetSQL(QStringLiteral("select codloja from confsistema order by codloja"));
    q.Open();
    return q.IsEmpty() ? 0 : int(q.AsInteger(QStringLiteral("CODLOJA")));
}

qint64 TDM::GravaCampoMestre(const QString& AGenerator, const QString& ATable, const QString& AKey)
{
    const QString gen = AGenerator.toUpper();
    ExigirIdentificador(gen);
    ExigirIdentificador(ATable);
    ExigirIdentificador(AKey);
    TJBQuery q(FConexao);
    auto maximo = [&]() {
        q.SetSQL(QStringLiteral("select max(%1) as total from %2").arg(AKey, ATable));
        q.Open();
        const qint64 m = q.AsInteger(QStringLiteral("TOTAL"));
        q.Close();
        return m;
    };
    // Every key is the value of one GEN_ID, which the database hands out atomically.
    auto genId = [&](qint64 passo) {
        q.SetSQL(QStringLiteral("SELECT GEN_ID( %1 , %2 ) AS TOTAL FROM RDB$DATABASE").arg(gen).arg(passo));
        q.Open();
        const qint64 v = q.AsInteger(QStringLiteral("TOTAL"));
        q.Close();
        return v;
    };
    auto proxima = [&]() {
        const qint64 b = genId(1);
        const qint64 m = maximo();
        if (b > m)
            return b;
        // The table is ahead: move the generator past its largest key in one step.
        return genId(m + 1 - b);
    };
    try {
        return proxima();
    } catch (const std::exception&) {
        // Typically the generator is missing: create it (another machine may have just
        // done so) and take the key again.
        try {
            ExecutaComando(QStringLiteral("create generator ") + gen);
        } catch (const std::exception&) {
        }
        return proxima();
    }
}

void TDM::SetaConfiguracoes()
{
    TConfiguracoesNFe* cfg = KerboNFe1.Configuracoes();
    cfg->WebServices()->SetSSLType(LT_all);
    if (TDFeSSL* ssl = KerboNFe1.SSL())
        ssl->SetSSLType(LT_all);
    cfg->Geral()->SetSSLCryptLib(cryOpenSSL);
    cfg->Geral()->SetSSLHttpLib(httpOpenSSL);
    cfg->Geral()->SetSSLXmlSignLib(xsLibXml2);
    if (TDFeSSL* ssl = KerboNFe1.SSL())
        ssl->SetTimeOut(7000);
    const bool temLinha = TBConfXML.Active() && TBConfXML.RecNo() > 0;
    // The other mode's value is cleared, so a store switch never keeps the previous
    // store's certificate in force.
    if (temLinha && TBConfXML.AsString(QStringLiteral("SSLLIB")) == QLatin1String("01")) {
        cfg->Geral()->SetSSLLib(libWinCrypt);
        cfg->Certificados()->SetArquivoPFX(QString());
        cfg->Certificados()->SetNumeroSerie(TBConfXML.AsString(QStringLiteral("NUMEROSERIE")));
    } else {
        cfg->Geral()->SetSSLLib(libOpenSSL);
        cfg->Certificados()->SetNumeroSerie(QString());
        cfg->Certificados()->SetArquivoPFX(temLinha ? TBConfXML.AsString(QStringLiteral("ARQUIVOPFX")) : QString());
    }
    cfg->Geral()->SetSSLXmlSignLib(xsMsXml);
    if (temLinha)
        cfg->WebServices()->SetUF(TBConfXML.AsString(QStringLiteral("UF")));
    cfg->Certificados()->SetSenha(temLinha ? SenhaCertificado() : QString());
    cfg->Arquivos()->SetPathSchemas(FPastaPrograma + QStringLiteral("Schemas/NFe"));

    AutoExec.setSingleShot(false);
    const qint64 minutos = temLinha ? TBConfXML.AsInteger(QStringLiteral("AUTOTIMER")) : 0;
    if (!(Continuo >= 1 && Continuo <= 299) && minutos > 0)
        AutoExec.setInterval(int(std::min<qint64>(minutos * 60000, std::numeric_limits<int>::max())));
    const bool ligar = temLinha && TBConfXML.AsInteger(QStringLiteral("AUTOEXECUTE")) != 0;
    // Continuous consultation owns the timer while it is on (a consultation reopens this row,
    // and a tick stops the timer for its length): the row's setting neither stops nor starts it.
    if (Continuo >= 1)
        return;
    if (ligar && !AutoExec.isActive())
        AutoExec.start();
    else if (!ligar)
        AutoExec.stop();
}

QString TDM::SenhaCertificado() const
{
    if (!TBConfXML.Active())
        return QString();
    return LerSegredo(TBConfXML.AsString(QStringLiteral("SENHA")), FArquivoChave).Valor;
}

QString TDM::ValorComChaveAusente() const
{
    if (!ChaveInstalacaoAFazer(FArquivoChave))
        return QString();
    const qint64 editada = TBConfXML.State() == dsInsert ? -1 : TBConfXML.AsInteger(QStringLiteral("ID"));
    QString outro = SenhaDeOutraEstacao(editada);
    if (outro.isEmpty()) {
        TMemIniFile ini;
        if (QFileInfo::exists(FArquivoIni))
            ini.LoadFromFile(FArquivoIni);
        outro = CifradoComChaveAusente(ini);
    }
    // The edited row's own password last: the typed one replaces it, yet a key made here unasked
    // would leave the station whose key wrote it reading nothing.
    if (outro.isEmpty() && editada >= 0)
        outro = SenhaDeOutraEstacao();
    return outro;
}

QString TDM::DefinirSenhaCertificado(const QString& ASenha, bool AChavePerdida)
{
    if (!ASenha.isEmpty() && AChavePerdida) {
        FazerChaveInstalacao(FArquivoChave);
    } else if (!ASenha.isEmpty()) {
        // A key made here for it would leave the values another station's key file opens
        // unreadable once that file is copied, as the lines ask.
        if (const QString outro = ValorComChaveAusente(); !outro.isEmpty()) {
            const QFileInfo chave(FArquivoChave);
            return QStringLiteral("A senha digitada não foi guardada: copie antes o arquivo %1 da estação que cifrou %2 "
                                  "para a pasta do programa desta estação (%3) e abra o programa de novo; a senha "
                                  "gravada fica como está. Se essa chave se perdeu, digite a senha de novo e responda "
                                  "Sim quando esta tela perguntar se ela se perdeu.")
                .arg(chave.fileName(), outro, QDir::toNativeSeparators(chave.absolutePath()));
        }
    }
    TBConfXML.SetField(QStringLiteral("SENHA"), ASenha.isEmpty() ? QString() : CifrarSegredo(ASenha, FArquivoChave));
    return QString();
}

QString TDM::PerguntaChavePerdida() const
{
    const QString outro = ValorComChaveAusente();
    if (outro.isEmpty())
        return QString();
    const QFileInfo chave(FArquivoChave);
    // Nothing at the key file's name, or an empty file: what a key is made over.
    const QString oQueHa = (chave.exists() ? QStringLiteral("o arquivo %1 em %2 está vazio, sem chave")
                                           : QStringLiteral("falta o arquivo %1 em %2"))
                               .arg(chave.fileName(), QDir::toNativeSeparators(chave.absolutePath()));
    return QStringLiteral("A chave de instalação que cifrou %1 não está nesta estação (%2). Essa chave se "
                          "perdeu?\nSim faz uma chave nova nesta estação e guarda com ela a senha digitada; "
                          "os valores cifrados com a chave perdida ficam como estão até que cada um seja digitado de "
                          "novo. Se depois um arquivo %3 for copiado para cá, ele substitui a chave feita agora, e o que "
                          "foi digitado com ela terá de ser digitado de novo.\nNão deixa tudo como está.")
        .arg(outro, oQueHa, chave.fileName());
}

QString TDM::SenhaDeOutraEstacao(qint64 AExcetoID) const
{
    QSqlQuery q(QSqlDatabase::database(FConexao));
    q.prepare(QStringLiteral("select ID, coalesce(CODLOJA, 0), SENHA from XMLCFG where SENHA starting with 'ENC1:' "
                             "order by 2, 1"));
    ExecutarSQL(q);
    while (q.next()) {
        if (q.value(0).toLongLong() == AExcetoID)
            continue;
        if (LerSegredo(q.value(2).toString(), FArquivoChave).Estado == TSegredo::OutraChave)
            return QStringLiteral("a senha do certificado da loja %1 no banco de dados").arg(StrZero(q.value(1).toInt(), 3));
    }
    return QString();
}

TSegredo TDM::SenhaGravada() const
{
    if (!TBConfXML.Active() || TBConfXML.State() == dsInsert || TBConfXML.RecNo() <= 0)
        return TSegredo();
    return LerSegredo(TBConfXML.Valor(TBConfXML.RecNo() - 1, QStringLiteral("SENHA")).toString(), FArquivoChave);
}

QString TDM::AvisoSenhaCertificado() const
{
    const TSegredo senha = SenhaGravada();
    return senha.Legivel() ? QString()
                           : MensagemSegredoIlegivel(QStringLiteral("A senha do certificado"), senha, FArquivoChave);
}

QString TDM::GetPathXMLNFe(const QString& AChaveNFe, TDateTime ADataEmissao)
{
    const QString base = ComBarra(KerboNFe1.Configuracoes()->Arquivos()->DownloadDFe().PathDownload());
    return base + FormatDateTime(QStringLiteral("yyyymm"), ADataEmissao) + QStringLiteral("/Down/") + AChaveNFe +
           QStringLiteral("-nfe.xml");
}

QString TDM::GetPathPDFNFe(const QString& AChaveNFe, TDateTime ADataEmissao)
{
    return ComBarra(KerboNFeDANFeRL1.PathPDF()) + FormatDateTime(QStringLiteral("yyyymm"), ADataEmissao) +
           QLatin1Char('/') + AChaveNFe + QStringLiteral("-nfe.pdf");
}

bool TDM::GravarPDFNFe(const TNotaConferida& ANota, TDateTime ADataEmissao)
{
    return GravarPDFNFe(
        [&](TNotasFiscais& notas) {
            QBuffer texto;
            texto.setData(ANota.Bytes());
            return texto.open(QIODevice::ReadOnly) && notas.LoadFromStream(texto);
        },
        ADataEmissao);
}

bool TDM::GravarPDFNFe(const std::function<bool(TNotasFiscais&)>& ACarregar, TDateTime ADataEmissao)
{
    TNotasFiscais& notas = KerboNFe1.NotasFiscais();
    const QString pastaPDF = KerboNFeDANFeRL1.PathPDF();
    auto restaura = [&] {
        KerboNFeDANFeRL1.SetPathPDF(pastaPDF);
        notas.Clear();
    };
    bool gravou = false;
    try {
        notas.Clear();
        if (ACarregar(notas) && notas.Count() > 0) {
            KerboNFeDANFeRL1.SetPathPDF(ComBarra(pastaPDF) + FormatDateTime(QStringLiteral("yyyymm"), ADataEmissao) +
                                        QLatin1Char('/'));
            notas.ImprimirPDF();
            gravou = true;
        }
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
    return gravou;
}

int TDM::ProcuraLoja(bool MostraJanela)
{
    TJBQuery lojas(FConexao);
    lojas.SetSQL(QStringLiteral("select CODLOJA, CNPJ, RAZAOSOCIAL, NOMEFANTASIA from CONFSISTEMA order by CODLOJA"));
    lojas.DefinirCampoCalculado(QStringLiteral("LOJANOMERAZAO"), [](const TJBQuery& q) {
        return QVariant(StrZero(q.AsInteger(QStringLiteral("CODLOJA")), 3) + QStringLiteral(" - ") +
                        q.AsString(QStringLiteral("RAZAOSOCIAL")));
    });
    lojas.Open();
    if (lojas.RecordCount() < 2)
        return 0;
    if (MostraJanela && MostrarDialogoLoja)
        MostrarDialogoLoja(lojas);
    if (lojas.RecNo() == 0)
        lojas.First();
    return int(lojas.AsInteger(QStringLiteral("CODLOJA")));
}

void TDM::EscolheEmpresa(bool MostraJanela)
{
    varcodigolojaatual = ProcuraLoja(MostraJanela);
    TBConfXML.Close();
    TBConfXML.Open();
}

TDadosLoja TDM::AjustaLojaCorreta(int IDLoja)
{
    TJBQuery q(FConexao);
    q.SetSQL(QStringLiteral("select RAZAOSOCIAL, NOMEFANTASIA, CNPJ from confsistema where codloja=:codloja"));
    q.ParamByName(QStringLiteral("codloja"), IDLoja);
    q.Open();
    TDadosLoja d;
    d.Cadastrada = !q.IsEmpty();
    d.RazaoSocial = StrZero(IDLoja, 3) + QStringLiteral(" - ") + q.AsString(QStringLiteral("RAZAOSOCIAL"));
    d.NomeFantasia = q.AsString(QStringLiteral("NOMEFANTASIA"));
    d.CNPJ = QStringLiteral("CNPJ: ") + q.AsString(QStringLiteral("CNPJ"));
    return d;
}
