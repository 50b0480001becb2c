#include "ImportacaoMonitorada.h"

#include "CadeiaAC.h"
#include "EnvioServidor.h"
#include "ErroBanco.h"
#include "Encerramento.h"
#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "KerboNFe.h"
#include "KerboUtilTexto.h"
#include "LeituraParalela.h"
#include "SituacaoAntecipada.h"
#include "dXML.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

QString Agora() { return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }

// The line of a file of the scan that is not recorded.
QString LinhaIgnorado(const QString& AArquivo, const QString& AMotivo)
{
    return EmUmaLinha(QStringLiteral("Arquivo ignorado ") + AArquivo + QStringLiteral(": ") + AMotivo);
}

// Why a file's path does not fit the column that keeps it; empty when it does. The engine
// counts a UTF8 column in characters and one without character set in bytes.
QString CaminhoNaoCabe(const QString& AArquivo, const TDM::TColuna& AColuna)
{
    if (!AColuna.Existe || AColuna.Caracteres <= 0)
        return QString();
    const qsizetype caracteres = AArquivo.toUcs4().size();
    const qsizetype bytes = AArquivo.toUtf8().size();
    if (caracteres > AColuna.Caracteres)
        return QStringLiteral("caminho longo demais para o banco de dados (%1 caracteres; a coluna CAMINHOLOCAL "
                              "guarda %2)")
            .arg(caracteres)
            .arg(AColuna.Caracteres);
    if (AColuna.Bytes > 0 && bytes > AColuna.Bytes)
        return QStringLiteral("caminho longo demais para o banco de dados (%1 bytes em UTF-8; a coluna CAMINHOLOCAL "
                              "guarda %2)")
            .arg(bytes)
            .arg(AColuna.Bytes);
    return QString();
}

TDM::TColuna ColunaCaminho(TDM& dm) { return dm.Coluna(QStringLiteral("XMLNFE"), QStringLiteral("CAMINHOLOCAL")); }

QString DoCertificado(TDM& dm, bool ACNPJ)
{
    try {
        TDFeSSL* ssl = dm.KerboNFe1.SSL();
        if (!ssl)
            return QString();
        return ACNPJ ? ssl->CertCNPJ() : ssl->CertRazaoSocial();
    } catch (const std::exception&) {
        return QString();  // no certificate loaded
    }
}

}  // namespace

QStringList ListarArquivos(const QString& APasta, const QString& AMascara, const std::function<void()>& AProcessar)
{
    QStringList res;
    QString pasta = QDir::fromNativeSeparators(APasta);
    if (!pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    const QDir dir(pasta);
    // FIFOs, devices and links to them are listed too: the read leaves each out with its line.
    for (const QFileInfo& f :
         dir.entryInfoList(QStringList{AMascara}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        res << pasta + f.fileName();
        if (AProcessar)
            AProcessar();
    }
    for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        if (d.fileName().startsWith(QLatin1Char('.')) || d.isSymLink())
            continue;  // a link could lead the scan round in circles
        res << ListarArquivos(pasta + d.fileName(), AMascara, AProcessar);
        if (AProcessar)
            AProcessar();
    }
    return res;
}

TImportacaoMonitorada::TImportacaoMonitorada(TDM& ADM) : FDM(ADM)
{
    CNPJCertificado = [this] { return DoCertificado(FDM, true); };
    NomeCertificado = [this] { return DoCertificado(FDM, false); };
    CertificadoConfigurado = [this] {
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            if (!ssl)
                return QByteArray();
            ssl->CarregarCertificadoSeNecessario();
            return QByteArray::fromBase64(ssl->DadosCertificado()->DERBase64().toLatin1());
        } catch (const std::exception&) {
            return QByteArray();  // no certificate loaded
        }
    };
    PastaAC = PastaCertificadosAC(FDM.PastaPrograma());
    GravaXMLNoBanco = [this](const TNotaConferida& ANota, qint64 AID) {
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update XMLNFE set XML = :XML where ID = :ID");
        cmd.ParamByName(QStringLiteral("XML"), ANota.Texto());
        cmd.ParamByName(QStringLiteral("ID"), AID);
        cmd.Execute();
    };
}

void TImportacaoMonitorada::Mensagem(const QString& ATexto)
{
    if (AdicionaMensagem)
        AdicionaMensagem(ATexto);
}

void TImportacaoMonitorada::SubirPastasMonitoradas()
{
    TJBQuery& cfg = FDM.TBConfXML;
    if (!cfg.Active())
        cfg.Open();
    const QString p1 = cfg.IsEmpty() ? QString() : cfg.AsString(QStringLiteral("PASTAMONITORACAO"));
    const QString p2 = cfg.IsEmpty() || !cfg.HasField(QStringLiteral("PASTAMONITORACAO2"))
                           ? QString()
                           : cfg.AsString(QStringLiteral("PASTAMONITORACAO2"));
    PrimeiraEmissao = UltimaEmissao = QDate();
    // One round of uploads for both folders: a server that failed in the first is not tried
    // again in the second.
    struct TVarredura {
        std::optional<QString>& Causa;
        ~TVarredura() { Causa.reset(); }
    } varredura{FCausaEnvioDaVarredura};
    FCausaEnvioDaVarredura = QString();
    if (p1.trimmed().isEmpty() && p2.trimmed().isEmpty()) {
        Mensagem(Agora() + QStringLiteral(" Nenhuma pasta monitorada configurada (colunas PASTAMONITORACAO e "
                                          "PASTAMONITORACAO2 das configurações): nada foi importado."));
        return;
    }
    SubirPasta(p1);
    SubirPasta(p2);
}

void TImportacaoMonitorada::SubirPasta(const QString& APasta)
{
    if (APasta.trimmed().isEmpty() || EncerramentoPedido())
        return;
    if (!QFileInfo(APasta).isDir()) {
        Mensagem(Agora() + QStringLiteral(" Pasta monitorada não encontrada: ") + APasta);
        return;
    }
    if (ProgressoLegenda)
        ProgressoLegenda(QStringLiteral("Aguarde, Adicionando XMLs"));
    const QStringList arquivos = ListarArquivos(APasta, QStringLiteral("*-nfe.xml"), ProcessarMensagens);
    // The second folder meets what the first did; an automatic scan tries nothing while the
    // server's wait lasts, one the user asked for tries at once.
    const bool falhou = FCausaEnvioDaVarredura && !FCausaEnvioDaVarredura->isEmpty();
    TRodadaEnvio envios(FDM.EsperaEnvio, !falhou && !EnvioPedido);
    if (falhou)
        envios.Interromper(*FCausaEnvioDaVarredura);
    struct TEnviosDaPasta {
        TRodadaEnvio*& Atual;
        ~TEnviosDaPasta() { Atual = nullptr; }
    } enviosDaPasta{FEnvios};
    FEnvios = &envios;
    const TResultado r = ImportarLista(arquivos);
    if (FCausaEnvioDaVarredura && !envios.EmEspera())
        *FCausaEnvioDaVarredura = envios.Causa();
    // What was not sent, and why, before the scan's own count.
    const QString resumoEnvios =
        envios.Resumo(QStringLiteral("Envio ao servidor da pasta monitorada ") + APasta, QStringLiteral("a próxima varredura"));
    if (!resumoEnvios.isEmpty())
        Mensagem(Agora() + u' ' + resumoEnvios);
    QString linha = QStringLiteral(" Pasta monitorada ") + APasta + QStringLiteral(": ");
    if (arquivos.isEmpty())
        linha += QStringLiteral("nenhum arquivo *-nfe.xml encontrado.");
    else if (!r.ParouAntesDe.isEmpty())
        linha += LinhaInterrompida(QStringLiteral("importação"), r.ParouAntesDe,
                                   QStringLiteral("%1 nota(s) registrada(s), %2 arquivo(s) ignorado(s), %3 arquivo(s) "
                                                  "ficam para a próxima varredura.")
                                       .arg(r.Registradas)
                                       .arg(r.Ignorados)
                                       .arg(arquivos.size() - r.Registradas - r.Ignorados));
    else if (r.Interrompida)
        linha += QStringLiteral("importação interrompida; %1 nota(s) registrada(s), %2 arquivo(s) ignorado(s), %3 "
                                "arquivo(s) ficam para a próxima varredura.")
                     .arg(r.Registradas)
                     .arg(r.Ignorados)
                     .arg(arquivos.size() - r.Registradas - r.Ignorados);
    else
        linha += QStringLiteral("%1 nota(s) registrada(s), %2 arquivo(s) ignorado(s).").arg(r.Registradas).arg(r.Ignorados);
    Mensagem(Agora() + linha);
}

// One scan's batch: the keys already recorded (read once), the statements prepared once and
// the transaction that gathers the rows until the next commit.
class TImportacaoMonitorada::TLote {
public:
    explicit TLote(TDM& ADM) : FDM(ADM), Insere(Banco())
    {
        QSqlQuery chaves(Banco());
        chaves.setForwardOnly(true);
        PrepararSQL(chaves, QStringLiteral("select CHNFE, ID, DIGVAL from XMLNFE where CHNFE is not null"));
        ExecutarSQL(chaves);
        QSet<QString> semDigVal;
        while (chaves.next()) {
            const QString chave = chaves.value(0).toString().trimmed();
            if (Ids.contains(chave))
                continue;
            Ids.insert(chave, chaves.value(1).toLongLong());
            const QString digVal = chaves.value(2).toString().trimmed();
            Vinculos.insert(chave, TVinculoLinha{digVal, QString()});
            if (digVal.isEmpty())
                semDigVal.insert(chave);
        }
        chaves.finish();
        // A row without DIGVAL is bound by the text it stored (few rows lack it).
        if (!semDigVal.isEmpty()) {
            PrepararSQL(chaves, QStringLiteral("select CHNFE, XML from XMLNFE where CHNFE is not null and "
                                               "coalesce(DIGVAL, '') = ''"));
            ExecutarSQL(chaves);
            while (chaves.next()) {
                const QString chave = chaves.value(0).toString().trimmed();
                auto it = Vinculos.find(chave);
                if (semDigVal.remove(chave) && it != Vinculos.end())
                    it->TextoGuardado = chaves.value(1).toString();
            }
            chaves.finish();
        }
        // The first key moves the generator past the table when it lags; the rest come from
        // the GEN_ID inside the insert, atomic for every machine sharing the database.
        PrimeiroId = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
        Caminho = ColunaCaminho(FDM);
        Transacao = std::make_unique<TTransacaoJB>(FDM.NomeConexao());
        PrepararComandos();
        Tempo.start();
    }

    // The driver ties a prepared statement to the transaction it was prepared in: once per
    // transaction, not per file.
    void PrepararComandos()
    {
        PrepararSQL(Insere, QStringLiteral(
                "insert into XMLNFE (ID, XNUMERONFE, XSERIE, CHNFE, CODLOJA, CNPJCPF, XNOME, IE, DHEMI, TPNF, "
                "VNF, DIGVAL, DHRECBTO, NPROT, CAMINHOLOCAL, NFE, DFE, XML) values "
                "(coalesce(cast(? as bigint), gen_id(GEN_XMLNFE, 1)), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "'L', 'F', ?)"));
        Situacoes.emplace(Banco());
        // Few keys wait for their row; read again with each batch, for a download's meanwhile.
        Guardadas = Situacoes->Chaves();
    }

    // Runs AGravar as one step of the batch: when it fails, all it wrote goes and the batch's
    // other rows stay (a single statement is undone alone by the database; several are not).
    template <class F>
    void EmUmPasso(F&& AGravar)
    {
        QSqlQuery q(Banco());
        if (!q.exec(QStringLiteral("savepoint ARQUIVO_VARREDURA")))
            throw EErroBanco(QStringLiteral("ao gravar a nota"), TextoErroBanco(q.lastError()));
        try {
            AGravar();
        } catch (...) {
            // The failure raised is the one said; an undo that fails too ends in the batch's.
            q.exec(QStringLiteral("rollback to savepoint ARQUIVO_VARREDURA"));
            q.exec(QStringLiteral("release savepoint ARQUIVO_VARREDURA"));
            throw;
        }
        if (!q.exec(QStringLiteral("release savepoint ARQUIVO_VARREDURA")))
            throw EErroBanco(QStringLiteral("ao gravar a nota"), TextoErroBanco(q.lastError()));
    }

    void Commit()
    {
        Insere.finish();
        Transacao->Commit();
        Confirmadas += Pendentes;
        Pendentes = 0;
        PrepararComandos();
    }

    QSqlDatabase Banco() const { return QSqlDatabase::database(FDM.NomeConexao()); }

    // Whether the database takes a row like a file's now: one that belongs to no file, its text
    // as long as the file's, written in the scan's transaction and undone at once (a read would
    // pass on a read-only database or a full disk). Empty when it does, else the engine's words.
    QString Sondar(qsizetype ATamanhoTexto)
    {
        QSqlQuery q(Banco());
        if (!q.exec(QStringLiteral("savepoint SONDA_VARREDURA")))
            return TextoErroBanco(q.lastError());
        QString erro;
        if (!q.prepare(QStringLiteral("insert into XMLNFE (ID, VNF, NFE, DFE, XML) values ((select coalesce(min(ID), "
                                      "0) - 1 from XMLNFE), 0, 'L', 'F', ?)")))
            erro = TextoErroBanco(q.lastError());
        else {
            q.addBindValue(QString(std::max<qsizetype>(ATamanhoTexto, 1), u' '));
            if (!q.exec())
                erro = TextoErroBanco(q.lastError());
        }
        q.finish();
        QSqlQuery desfaz(Banco());
        if (!desfaz.exec(QStringLiteral("rollback to savepoint SONDA_VARREDURA")) ||
            !desfaz.exec(QStringLiteral("release savepoint SONDA_VARREDURA")))
            return erro.isEmpty() ? TextoErroBanco(desfaz.lastError()) : erro;
        return erro;
    }

    // After a file: commits when the batch is full or old enough.
    void Contar()
    {
        ++NaTransacao;
        if (NaTransacao >= Maximo || Tempo.elapsed() >= MaximoMs) {
            Commit();
            NaTransacao = 0;
            Tempo.restart();
        }
    }

    // Ids' mark for a row this scan inserted, whose key the insert does not return.
    static constexpr qint64 kGravadaNestaVarredura = -1;
    TDM& FDM;
    QHash<QString, qint64> Ids;
    // What binds the rows found when the scan began; read by the readers, never changed.
    QHash<QString, TVinculoLinha> Vinculos;
    // The digest of each row this scan inserted: the same key again must be that invoice.
    QHash<QString, QString> DigestsNestaVarredura;
    QSqlQuery Insere;
    // What the distribution kept of a key before its row; prepared with Insere.
    std::optional<TSituacoesDaChave> Situacoes;
    QSet<QString> Guardadas;
    std::unique_ptr<TTransacaoJB> Transacao;
    QElapsedTimer Tempo;
    int NaTransacao = 0;
    // Files recorded in the open transaction, and in those committed.
    int Pendentes = 0;
    int Confirmadas = 0;
    int Maximo = 500;
    int MaximoMs = 2000;
    // The key taken when the scan began, used by its first new row.
    QVariant PrimeiroId;
    // The column that keeps each file's path.
    TDM::TColuna Caminho;
};

TImportacaoMonitorada::TResultado TImportacaoMonitorada::ImportarLista(const QStringList& AArquivos)
{
    TResultado res;
    // A file whose recording failed goes behind the others, the latest last, so that none
    // holds the rest back for good.
    QStringList arquivos = AArquivos;
    std::stable_sort(arquivos.begin(), arquivos.end(), [this](const QString& a, const QString& b) {
        return FAtrasados.value(a, 0) < FAtrasados.value(b, 0);
    });
    TJBQuery& lista = FDM.TBMonitoradosXML;
    if (!lista.Active())
        lista.Open();
    if (ProgressoMaximo)
        ProgressoMaximo(int(AArquivos.size()) - 1);
    if (ProgressoVisivel)
        ProgressoVisivel(true);
    // What the scan was doing, for the line of a failure that ends it.
    QString etapa = QStringLiteral("ao ler as notas já registradas");
    auto falha = [this, &res, &etapa](const std::exception& e) {
        res.Interrompida = true;
        const QString linha = EmUmaLinha(QStringLiteral("Importação interrompida ") + etapa + QStringLiteral(": ") +
                                         MensagemDe(e));
        // The day's log stays: it is the record of what happened before.
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5 ") + linha);
        Mensagem(Agora() + QStringLiteral(" B ") + linha);
    };
    try {
        TLote lote(FDM);
        lote.Maximo = std::max(1, MaximoPorTransacao);
        lote.MaximoMs = std::max(0, MaximoMsPorTransacao);
        const TEmpresaNota empresa = Empresa();
        const QHash<QString, TVinculoLinha>& vinculos = lote.Vinculos;
        const auto linhas = [&vinculos](const QString& AChave) -> std::optional<TVinculoLinha> {
            const auto it = vinculos.constFind(AChave);
            return it == vinculos.cend() ? std::nullopt : std::optional<TVinculoLinha>(*it);
        };
        TLeituraParalela<TNotaLida> leitores(
            arquivos, FDM.KerboNFe1,
            [empresa, linhas](TKerboNFe& AComponente, const QString& AArquivo) {
                return LerNota(AComponente, AArquivo, empresa, linhas);
            },
            [](const QString& AArquivo, const QString& AErro) {
                TNotaLida r;
                r.Arquivo = AArquivo;
                r.Aviso = u' ' + LinhaIgnorado(AArquivo, AErro.isEmpty() ? QStringLiteral("não foi possível lê-lo") : AErro);
                return r;
            });
        int gravados = 0;
        for (int i = 0; i < arquivos.size(); ++i) {
            if (EncerramentoPedido()) {
                res.ParouAntesDe = arquivos[i];
                break;
            }
            etapa = QStringLiteral("no arquivo ") + arquivos[i];
            const TNotaLida lida = leitores.Proxima(i);
            try {
                // A file writes one statement, which the database undoes alone when it fails:
                // the files before it in the batch stay, and so does the transaction.
                if (Registrar(lida, &lote)) {
                    ++lote.Pendentes;
                    FAtrasados.remove(arquivos[i]);
                } else
                    ++res.Ignorados;
            } catch (const std::exception& e) {
                // Whose the failure is, the database tells: should it not take a row like this
                // file's either, every file after it would fail alike. Either way the file goes
                // behind the others at the next scan.
                FAtrasados.insert(arquivos[i], ++FAtrasos);
                const QString banco = lote.Sondar(lida.Nota ? lida.Nota->Texto().size() : 0);
                if (!banco.isEmpty()) {
                    // The open batch is undone; its files and the rest stay for the next scan.
                    FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5 sonda: ") + EmUmaLinha(banco));
                    res.Registradas = lote.Confirmadas;
                    falha(e);
                    break;
                }
                // The file's own failure: its line, and the scan goes on.
                const auto* erroBanco = dynamic_cast<const EErroBanco*>(&e);
                ++res.Ignorados;
                const QString linha = LinhaIgnorado(
                    arquivos[i], erroBanco ? QStringLiteral("erro do banco de dados ") + erroBanco->Operacao() +
                                                 QStringLiteral(": ") + erroBanco->Causa()
                                           : QStringLiteral("não foi gravado: ") + MensagemDe(e));
                FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5 ") + linha);
                Mensagem(Agora() + u' ' + linha);
            }
            ++gravados;
            // An exception here ends the scan as a crash would: the open batch is undone.
            if (AposGravar)
                AposGravar(gravados);
            etapa = QStringLiteral("ao confirmar as notas gravadas até ") + arquivos[i];
            lote.Contar();
            if (ProcessarMensagens)
                ProcessarMensagens();
            if (ProgressoPosicao)
                ProgressoPosicao(i);
            res.Registradas = lote.Confirmadas;
        }
        if (!res.Interrompida) {
            etapa = QStringLiteral("ao confirmar as últimas notas gravadas");
            lote.Commit();
            res.Registradas = lote.Confirmadas;
        }
    } catch (const std::exception& e) {
        // The batch not yet committed went with the transaction; the next scan records it.
        falha(e);
    }
    try {
        lista.Refresh();
        lista.First();
    } catch (const EErroBanco& e) {
        // The connection lost: the scan's line already says so, the count still follows.
        Mensagem(Agora() + u' ' + EmUmaLinha(QStringLiteral("Lista das notas monitoradas não atualizada: ") + e.Message()));
    }
    if (ProgressoVisivel)
        ProgressoVisivel(false);
    return res;
}

void TImportacaoMonitorada::ImportarXML(const QString& AArquivo)
{
    Registrar(LerNota(FDM.KerboNFe1, AArquivo, Empresa(),
                      [this](const QString& AChave) { return VinculoDaChave(AChave); }),
              nullptr);
}

TEmpresaNota TImportacaoMonitorada::Empresa() const
{
    return {CNPJDaEmpresa(), CertificadoConfigurado ? CertificadoConfigurado() : QByteArray(), PastaAC};
}

QString TImportacaoMonitorada::CNPJDaEmpresa() const
{
    return RetiraMascara(CNPJCertificado ? CNPJCertificado() : QString()).trimmed();
}

std::optional<TVinculoLinha> TImportacaoMonitorada::VinculoDaChave(const QString& AChave) const
{
    TJBQuery q(FDM.NomeConexao());
    q.SetSQL(QStringLiteral("select first 1 DIGVAL, XML from XMLNFE where CHNFE = :chave order by ID"));
    q.ParamByName(QStringLiteral("chave"), AChave);
    q.Open();
    if (q.IsEmpty())
        return std::nullopt;
    const QString digVal = q.AsString(QStringLiteral("DIGVAL")).trimmed();
    return TVinculoLinha{digVal, digVal.isEmpty() ? q.AsString(QStringLiteral("XML")) : QString()};
}

TImportacaoMonitorada::TNotaLida TImportacaoMonitorada::LerNota(
    TKerboNFe& AComponente, const QString& AArquivo, const TEmpresaNota& AEmpresa,
    const std::function<std::optional<TVinculoLinha>(const QString&)>& ALinhas)
{
    TNotaLida r;
    r.Arquivo = AArquivo;
    // "Arquivo ignorado <file>: <reason>", one line each: reasons of the library come in
    // several, and a file's name may hold a break.
    const auto ignorar = [&r, &AArquivo](const QString& AMotivo) {
        r.Aviso = u' ' + LinhaIgnorado(AArquivo, AMotivo);
        return r;
    };
    if (!QFileInfo::exists(AArquivo))
        return ignorar(QStringLiteral("não encontrado"));
    TNotaEsperada esperada;
    esperada.LinhaDaChave = ALinhas;
    esperada.ExigeProtocolo = true;
    esperada.Empresa = AEmpresa;
    TConferenciaNota conferencia = ConferirArquivo(AComponente, AArquivo, esperada);
    switch (conferencia.Recusa) {
    case TRecusaNota::Nenhuma:
        r.Nota = std::move(conferencia.Nota);
        return r;
    case TRecusaNota::SemProtocolo:
        // Only authorised invoices, with their protocol.
        return ignorar(QStringLiteral("nota sem o protocolo de autorização (só se importa a nota autorizada, "
                                      "o nfeProc com o protNFe)"));
    case TRecusaNota::OutroEmitente:
        return ignorar(conferencia.Motivo + QStringLiteral(", não da empresa"));
    case TRecusaNota::Recusada:
        break;
    }
    return ignorar(conferencia.Motivo);
}

bool TImportacaoMonitorada::Registrar(const TNotaLida& ANota, TLote* ALote)
{
    if (!ANota.Aviso.isEmpty()) {
        Mensagem(Agora() + ANota.Aviso);
        return false;
    }
    if (!ANota.Nota)
        return false;
    const TNotaConferida& nota = *ANota.Nota;
    const QString& chave = nota.Chave();
    const QString& arquivo = ANota.Arquivo;
    const TDadosNota& n = nota.Dados();
    const QVariantList valores{
        chave.mid(25, 9),
        QString::number(n.Serie),
        chave,
        FDM.varcodigolojaatual,
        n.EmitCNPJCPF,
        n.EmitNome,
        n.EmitIE,
        n.DhEmi.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(n.DhEmi.ToQDateTime()),
        n.TpNF,
        n.VNF.ToDouble(),
        n.ProtDigVal,
        n.ProtDhRecbto.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(n.ProtDhRecbto.ToQDateTime()),
        n.ProtNProt,
        arquivo};
    qint64 id = ALote ? ALote->Ids.value(chave, 0) : FDM.IDDaChave(chave);
    // The line of the situation the new row took from what was kept of its key.
    QString linhaSituacao;
    if (ALote) {
        if (id == TLote::kGravadaNestaVarredura) {
            // The key met again in this scan: it must be the invoice its row was just made with.
            const QString motivo =
                ConferirVinculo(FDM.KerboNFe1, nota, TVinculoLinha{ALote->DigestsNestaVarredura.value(chave), QString()});
            if (!motivo.isEmpty()) {
                Mensagem(Agora() + u' ' + LinhaIgnorado(arquivo, motivo));
                return false;
            }
        }
        if (id == 0) {
            if (const QString motivo = CaminhoNaoCabe(arquivo, ALote->Caminho); !motivo.isEmpty()) {
                Mensagem(Agora() + u' ' + LinhaIgnorado(arquivo, motivo));
                return false;
            }
            QSqlQuery& q = ALote->Insere;
            q.bindValue(0, ALote->PrimeiroId);
            for (int i = 0; i < valores.size(); ++i)
                q.bindValue(i + 1, valores[i]);
            q.bindValue(int(valores.size()) + 1, nota.Texto());
            // A cancellation the distribution kept before the key had a row reaches it: the
            // invoice's own protocol says authorised, which a final situation outranks.
            std::optional<TSituacoesDaChave::TGuardada> guardada;
            if (ALote->Guardadas.contains(chave))
                guardada = ALote->Situacoes->Guardada(chave);
            if (guardada) {
                ALote->EmUmPasso([&] {
                    ExecutarSQL(q);
                    linhaSituacao = ALote->Situacoes->Aplicar(*guardada, FDM.IDDaChave(chave), int(snAutorizado), chave);
                });
            } else {
                ExecutarSQL(q);
            }
            ALote->PrimeiroId = QVariant(QMetaType(QMetaType::LongLong));
            ALote->Ids.insert(chave, TLote::kGravadaNestaVarredura);
            ALote->DigestsNestaVarredura.insert(chave, nota.Digest());
        } else if (GravaXMLNoBanco) {
            // The same key twice in one scan: its key is read back only then.
            if (id == TLote::kGravadaNestaVarredura)
                id = FDM.IDDaChave(chave);
            GravaXMLNoBanco(nota, id);
        }
    } else {
        TJBQuery& lista = FDM.TBMonitoradosXML;
        if (!lista.Active())
            lista.Open();
        if (id == 0) {
            if (const QString motivo = CaminhoNaoCabe(arquivo, ColunaCaminho(FDM)); !motivo.isEmpty()) {
                Mensagem(Agora() + u' ' + LinhaIgnorado(arquivo, motivo));
                return false;
            }
            static const char* const kCampos[] = {"XNUMERONFE", "XSERIE", "CHNFE",  "CODLOJA",  "CNPJCPF",
                                                  "XNOME",      "IE",     "DHEMI",  "TPNF",     "VNF",
                                                  "DIGVAL",     "DHRECBTO", "NPROT", "CAMINHOLOCAL"};
            id = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
            // The row and what it takes of its key's kept situation, in one transaction.
            std::optional<TTransacaoJB> transacao;
            if (!TTransacaoJB::Ativa(FDM.NomeConexao()))
                transacao.emplace(FDM.NomeConexao());
            TSituacoesDaChave situacoes(QSqlDatabase::database(FDM.NomeConexao()));
            const auto guardada = situacoes.Guardada(chave);
            lista.Insert();
            try {
                lista.SetField(QStringLiteral("ID"), id);
                for (int i = 0; i < valores.size(); ++i)
                    lista.SetField(QString::fromLatin1(kCampos[i]), valores[i]);
                lista.SetField(QStringLiteral("NFE"), QStringLiteral("L"));
                lista.SetField(QStringLiteral("DFE"), QStringLiteral("F"));
                lista.Post();
            } catch (...) {
                lista.Cancel();
                throw;
            }
            try {
                if (guardada)
                    linhaSituacao = situacoes.Aplicar(*guardada, id, int(snAutorizado), chave);
                if (transacao)
                    transacao->Commit(false);
            } catch (...) {
                // Undone with the transaction: the list no longer shows the row.
                try {
                    lista.Refresh();
                } catch (const std::exception&) {
                }
                throw;
            }
        }
        if (GravaXMLNoBanco)
            GravaXMLNoBanco(nota, id);
    }
    if (!linhaSituacao.isEmpty())
        Mensagem(Agora() + u' ' + linhaSituacao);
    if (const QDate dia = valores[7].toDateTime().date(); dia.isValid()) {
        if (!PrimeiraEmissao.isValid() || dia < PrimeiraEmissao)
            PrimeiraEmissao = dia;
        if (!UltimaEmissao.isValid() || dia > UltimaEmissao)
            UltimaEmissao = dia;
    }
    if (!SalvaServidor)
        return true;
    try {
        const QString rotulo = (NomeCertificado ? NomeCertificado() : QString()) + QLatin1Char('_') + CNPJDaEmpresa();
        if (FEnvios)
            FEnvios->Enviar([&] { return SalvaServidor(nota, rotulo); });
        else
            SalvaServidor(nota, rotulo);
    } catch (const std::exception& e) {
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 3"));
        Mensagem(Agora() + QStringLiteral(" A - ") + QString::fromUtf8(e.what()) + QStringLiteral(" A"));
    }
    return true;
}
