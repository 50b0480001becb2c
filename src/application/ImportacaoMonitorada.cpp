#include "ImportacaoMonitorada.h"

#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "dXML.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

QString Agora() { return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }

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
    GravaXMLNoBanco = [this](const QString& AArquivo, qint64 AID) {
        QFile f(AArquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Não foi possível ler o arquivo ") + AArquivo);
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update XMLNFE set XML = :XML where ID = :ID");
        cmd.ParamByName(QStringLiteral("XML"), QString::fromUtf8(f.readAll()));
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
    SubirPasta(p1);
    SubirPasta(p2);
}

void TImportacaoMonitorada::SubirPasta(const QString& APasta)
{
    if (APasta.trimmed().isEmpty() || !QFileInfo(APasta).isDir())
        return;
    if (ProgressoLegenda)
        ProgressoLegenda(QStringLiteral("Aguarde, Adicionando XMLs"));
    ImportarLista(ListarArquivos(APasta, QStringLiteral("*-nfe.xml"), ProcessarMensagens));
}

// One scan's batch: the keys already recorded (read once), the statements prepared once and
// the transaction that gathers the rows until the next commit.
class TImportacaoMonitorada::TLote {
public:
    explicit TLote(TDM& ADM) : FDM(ADM), Insere(Banco()), Gerador(Banco())
    {
        QSqlQuery chaves(Banco());
        chaves.setForwardOnly(true);
        if (!chaves.exec(QStringLiteral("select CHNFE, ID from XMLNFE where CHNFE is not null")))
            throw Exception(chaves.lastError().text());
        while (chaves.next()) {
            const QString chave = chaves.value(0).toString().trimmed();
            if (!Ids.contains(chave))
                Ids.insert(chave, chaves.value(1).toLongLong());
        }
        chaves.finish();
        // The first key moves the generator past the table when it lags; the rest are plain
        // GEN_IDs, atomic for every machine sharing the database.
        PrimeiroId = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
        Transacao = std::make_unique<TTransacaoJB>(FDM.NomeConexao());
        PrepararComandos();
        Tempo.start();
    }

    // The driver ties a prepared statement to the transaction it was prepared in: once per
    // transaction, not per file.
    void PrepararComandos()
    {
        Preparar(Insere, QStringLiteral(
                             "insert into XMLNFE (ID, XNUMERONFE, XSERIE, CHNFE, CODLOJA, CNPJCPF, XNOME, IE, DHEMI, TPNF, "
                             "VNF, DIGVAL, DHRECBTO, NPROT, NFE, DFE, CAMINHOLOCAL, XML) values "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'L', 'F', ?, ?)"));
        Preparar(Gerador, QStringLiteral("select gen_id(GEN_XMLNFE, 1) from RDB$DATABASE"));
    }

    void Commit()
    {
        Insere.finish();
        Gerador.finish();
        Transacao->Commit();
        PrepararComandos();
    }

    QSqlDatabase Banco() const { return QSqlDatabase::database(FDM.NomeConexao()); }

    qint64 NovoId()
    {
        if (PrimeiroId > 0)
            return std::exchange(PrimeiroId, 0);
        Executar(Gerador);
        const qint64 id = Gerador.next() ? Gerador.value(0).toLongLong() : 0;
        Gerador.finish();
        if (id <= 0)
            throw Exception(QStringLiteral("Gerador GEN_XMLNFE sem valor"));
        return id;
    }

    static void Executar(QSqlQuery& q)
    {
        if (!q.exec()) {
            const QString t = q.lastError().databaseText().trimmed();
            throw Exception(t.isEmpty() ? q.lastError().text() : t);
        }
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

    TDM& FDM;
    QHash<QString, qint64> Ids;
    QSqlQuery Insere, Gerador;
    std::unique_ptr<TTransacaoJB> Transacao;
    QElapsedTimer Tempo;
    int NaTransacao = 0;
    int Maximo = 500;
    int MaximoMs = 2000;
    qint64 PrimeiroId = 0;

private:
    static void Preparar(QSqlQuery& q, const QString& sql)
    {
        if (!q.prepare(sql))
            throw Exception(q.lastError().text());
    }
};

void TImportacaoMonitorada::ImportarLista(const QStringList& AArquivos)
{
    TJBQuery& lista = FDM.TBMonitoradosXML;
    if (!lista.Active())
        lista.Open();
    if (ProgressoMaximo)
        ProgressoMaximo(int(AArquivos.size()) - 1);
    if (ProgressoVisivel)
        ProgressoVisivel(true);
    auto falha = [this](const std::exception& e) {
        // The day's log stays: it is the record of what happened before.
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5"));
        Mensagem(Agora() + QStringLiteral(" B ") + QString::fromUtf8(e.what()));
    };
    try {
        TLote lote(FDM);
        lote.Maximo = std::max(1, MaximoPorTransacao);
        lote.MaximoMs = std::max(0, MaximoMsPorTransacao);
        int gravados = 0;
        for (int i = 0; i < AArquivos.size(); ++i) {
            try {
                // A file writes one statement, which the database undoes alone when it fails:
                // the files before it in the batch stay.
                Importar(AArquivos[i], &lote);
            } catch (const std::exception& e) {
                try {
                    lote.Commit();
                } catch (const std::exception&) {
                    // The batch is lost with the transaction; the next scan records it.
                }
                falha(e);
                break;
            }
            ++gravados;
            // An exception here ends the scan as a crash would: the open batch is undone.
            if (AposGravar)
                AposGravar(gravados);
            lote.Contar();
            if (ProcessarMensagens)
                ProcessarMensagens();
            if (ProgressoPosicao)
                ProgressoPosicao(i);
        }
        lote.Commit();
    } catch (const std::exception& e) {
        // The batch not yet committed went with the transaction; the next scan records it.
        falha(e);
    }
    lista.Refresh();
    lista.First();
    if (ProgressoVisivel)
        ProgressoVisivel(false);
}

void TImportacaoMonitorada::ImportarXML(const QString& AArquivo) { Importar(AArquivo, nullptr); }

void TImportacaoMonitorada::Importar(const QString& AArquivo, TLote* ALote)
{
    if (!QFileInfo::exists(AArquivo)) {
        Mensagem(Agora() + QStringLiteral(" Não encontrado ") + AArquivo);
        return;
    }
    TNotasFiscais& notas = FDM.KerboNFe1.NotasFiscais();
    notas.Clear();
    bool carregou = false;
    try {
        carregou = notas.LoadFromFile(AArquivo) && notas.Count() > 0;
    } catch (const std::exception& e) {
        Mensagem(Agora() + QStringLiteral(" Arquivo ignorado (XML inválido) ") + AArquivo + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        return;
    }
    if (!carregou) {
        Mensagem(Agora() + QStringLiteral(" Arquivo ignorado (não é uma NF-e) ") + AArquivo);
        return;
    }
    const TNFe& n = notas[0]->NFe();
    const QString chave = n.procNFe.chNFe.trimmed();
    if (chave.isEmpty())
        return;  // only authorised invoices, with their protocol
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{44}$"));
    if (!digitos.match(chave).hasMatch()) {
        Mensagem(Agora() + QStringLiteral(" Chave de acesso inválida ") + chave + QStringLiteral(" em ") + AArquivo);
        return;
    }
    const QString cnpjCertificado = RetiraMascara(CNPJCertificado ? CNPJCertificado() : QString()).trimmed();
    if (n.Emit.CNPJCPF.trimmed() != cnpjCertificado) {
        Mensagem(Agora() + QStringLiteral(" Nota de outro emitente ignorada ") + AArquivo);
        return;
    }
    // Only what a verified signature covers is recorded and sent.
    if (QString erros; !notas.VerificarAssinatura(erros)) {
        Mensagem(Agora() + QStringLiteral(" Arquivo ignorado (assinatura inválida) ") + AArquivo + QStringLiteral(": ") +
                 erros.trimmed());
        return;
    }

    // The file's bytes once: they go into the row's text.
    auto texto = [&AArquivo] {
        QFile f(AArquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Não foi possível ler o arquivo ") + AArquivo);
        return QString::fromUtf8(f.readAll());
    };
    const QVariant dhEmi = n.Ide.dEmi.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(n.Ide.dEmi.ToQDateTime());
    const QVariant dhRecbto = n.procNFe.dhRecbto.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime))
                                                           : QVariant(n.procNFe.dhRecbto.ToQDateTime());

    qint64 id = ALote ? ALote->Ids.value(chave, 0) : FDM.IDDaChave(chave);
    if (ALote) {
        if (id == 0) {
            id = ALote->NovoId();
            QSqlQuery& q = ALote->Insere;
            const QVariantList valores{id,
                                       chave.mid(25, 9),
                                       QString::number(n.Ide.serie),
                                       chave,
                                       FDM.varcodigolojaatual,
                                       n.Emit.CNPJCPF,
                                       n.Emit.xNome,
                                       n.Emit.IE,
                                       dhEmi,
                                       int(n.Ide.tpNF),
                                       n.Total.ICMSTot.vNF.ToDouble(),
                                       n.procNFe.digVal,
                                       dhRecbto,
                                       n.procNFe.nProt,
                                       AArquivo,
                                       texto()};
            for (int i = 0; i < valores.size(); ++i)
                q.bindValue(i, valores[i]);
            TLote::Executar(q);
            ALote->Ids.insert(chave, id);
        } else if (GravaXMLNoBanco) {
            GravaXMLNoBanco(AArquivo, id);
        }
    } else {
        TJBQuery& lista = FDM.TBMonitoradosXML;
        if (!lista.Active())
            lista.Open();
        if (id == 0) {
            id = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
            lista.Insert();
            try {
                lista.SetField(QStringLiteral("ID"), id);
                lista.SetField(QStringLiteral("XNUMERONFE"), chave.mid(25, 9));
                lista.SetField(QStringLiteral("XSERIE"), QString::number(n.Ide.serie));
                lista.SetField(QStringLiteral("CHNFE"), chave);
                lista.SetField(QStringLiteral("CODLOJA"), FDM.varcodigolojaatual);
                lista.SetField(QStringLiteral("CNPJCPF"), n.Emit.CNPJCPF);
                lista.SetField(QStringLiteral("XNOME"), n.Emit.xNome);
                lista.SetField(QStringLiteral("IE"), n.Emit.IE);
                lista.SetField(QStringLiteral("DHEMI"), dhEmi);
                lista.SetField(QStringLiteral("TPNF"), int(n.Ide.tpNF));
                lista.SetField(QStringLiteral("VNF"), n.Total.ICMSTot.vNF.ToDouble());
                lista.SetField(QStringLiteral("DIGVAL"), n.procNFe.digVal);
                lista.SetField(QStringLiteral("DHRECBTO"), dhRecbto);
                lista.SetField(QStringLiteral("NPROT"), n.procNFe.nProt);
                lista.SetField(QStringLiteral("NFE"), QStringLiteral("L"));
                lista.SetField(QStringLiteral("DFE"), QStringLiteral("F"));
                lista.SetField(QStringLiteral("CAMINHOLOCAL"), AArquivo);
                lista.Post();
            } catch (...) {
                lista.Cancel();
                throw;
            }
        }
        if (GravaXMLNoBanco)
            GravaXMLNoBanco(AArquivo, id);
    }
    if (!SalvaServidor)
        return;
    try {
        const QString rotulo = (NomeCertificado ? NomeCertificado() : QString()) + QLatin1Char('_') + cnpjCertificado;
        SalvaServidor(AArquivo, rotulo);
    } catch (const std::exception& e) {
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 3"));
        Mensagem(Agora() + QStringLiteral(" A - ") + QString::fromUtf8(e.what()) + QStringLiteral(" A"));
    }
}
