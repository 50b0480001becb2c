#include "ImportacaoMonitorada.h"

#include "CadeiaAC.h"
#include "ConfiancaAssinante.h"
#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "KerboNFe.h"
#include "KerboUtilTexto.h"
#include "LeituraParalela.h"
#include "dXML.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QDir>
#include <QFile>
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
    GravaXMLNoBanco = [this](const QString&, const QString& ATexto, qint64 AID) {
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update XMLNFE set XML = :XML where ID = :ID");
        cmd.ParamByName(QStringLiteral("XML"), ATexto);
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
    if (APasta.trimmed().isEmpty())
        return;
    if (!QFileInfo(APasta).isDir()) {
        Mensagem(Agora() + QStringLiteral(" Pasta monitorada não encontrada: ") + APasta);
        return;
    }
    if (ProgressoLegenda)
        ProgressoLegenda(QStringLiteral("Aguarde, Adicionando XMLs"));
    const QStringList arquivos = ListarArquivos(APasta, QStringLiteral("*-nfe.xml"), ProcessarMensagens);
    const TResultado r = ImportarLista(arquivos);
    QString linha = QStringLiteral(" Pasta monitorada ") + APasta + QStringLiteral(": ");
    if (arquivos.isEmpty())
        linha += QStringLiteral("nenhum arquivo *-nfe.xml encontrado.");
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
        PrepararSQL(chaves, QStringLiteral("select CHNFE, ID from XMLNFE where CHNFE is not null"));
        ExecutarSQL(chaves);
        while (chaves.next()) {
            const QString chave = chaves.value(0).toString().trimmed();
            if (!Ids.contains(chave))
                Ids.insert(chave, chaves.value(1).toLongLong());
        }
        chaves.finish();
        // The first key moves the generator past the table when it lags; the rest come from
        // the GEN_ID inside the insert, atomic for every machine sharing the database.
        PrimeiroId = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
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
    QSqlQuery Insere;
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
};

TImportacaoMonitorada::TResultado TImportacaoMonitorada::ImportarLista(const QStringList& AArquivos)
{
    TResultado res;
    TJBQuery& lista = FDM.TBMonitoradosXML;
    if (!lista.Active())
        lista.Open();
    if (ProgressoMaximo)
        ProgressoMaximo(int(AArquivos.size()) - 1);
    if (ProgressoVisivel)
        ProgressoVisivel(true);
    auto falha = [this, &res](const std::exception& e) {
        res.Interrompida = true;
        // The day's log stays: it is the record of what happened before.
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5"));
        Mensagem(Agora() + QStringLiteral(" B ") + QString::fromUtf8(e.what()));
    };
    try {
        TLote lote(FDM);
        lote.Maximo = std::max(1, MaximoPorTransacao);
        lote.MaximoMs = std::max(0, MaximoMsPorTransacao);
        const TEmpresa empresa = Empresa();
        TLeituraParalela<TNotaLida> leitores(
            AArquivos, FDM.KerboNFe1,
            [empresa](TKerboNFe& AComponente, const QString& AArquivo) { return LerNota(AComponente, AArquivo, empresa); },
            [](const QString& AArquivo, const QString& AErro) {
                TNotaLida r;
                r.Arquivo = AArquivo;
                r.Aviso = u' ' + LinhaIgnorado(AArquivo, AErro.isEmpty() ? QStringLiteral("não foi possível lê-lo") : AErro);
                return r;
            });
        int gravados = 0;
        for (int i = 0; i < AArquivos.size(); ++i) {
            try {
                // A file writes one statement, which the database undoes alone when it fails:
                // the files before it in the batch stay.
                if (Registrar(leitores.Proxima(i), &lote))
                    ++lote.Pendentes;
                else
                    ++res.Ignorados;
            } catch (const std::exception& e) {
                try {
                    lote.Commit();
                } catch (const std::exception&) {
                    // The batch is lost with the transaction; the next scan records it.
                }
                res.Registradas = lote.Confirmadas;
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
            res.Registradas = lote.Confirmadas;
        }
        if (!res.Interrompida) {
            lote.Commit();
            res.Registradas = lote.Confirmadas;
        }
    } catch (const std::exception& e) {
        // The batch not yet committed went with the transaction; the next scan records it.
        falha(e);
    }
    lista.Refresh();
    lista.First();
    if (ProgressoVisivel)
        ProgressoVisivel(false);
    return res;
}

void TImportacaoMonitorada::ImportarXML(const QString& AArquivo)
{
    Registrar(LerNota(FDM.KerboNFe1, AArquivo, Empresa()), nullptr);
}

TImportacaoMonitorada::TEmpresa TImportacaoMonitorada::Empresa() const
{
    return {CNPJDaEmpresa(), CertificadoConfigurado ? CertificadoConfigurado() : QByteArray(), PastaAC};
}

QString TImportacaoMonitorada::CNPJDaEmpresa() const
{
    return RetiraMascara(CNPJCertificado ? CNPJCertificado() : QString()).trimmed();
}

TImportacaoMonitorada::TNotaLida TImportacaoMonitorada::LerNota(TKerboNFe& AComponente, const QString& AArquivo,
                                                                const TEmpresa& AEmpresa)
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
    TNotasFiscais& notas = AComponente.NotasFiscais();
    notas.Clear();
    bool carregou = false;
    QByteArray bytes;
    try {
        carregou = notas.LoadFromFile(AArquivo, false, &bytes) && notas.Count() > 0;
    } catch (const std::exception& e) {
        return ignorar(QStringLiteral("XML inválido (") + QString::fromUtf8(e.what()) + u')');
    }
    if (!carregou)
        return ignorar(QStringLiteral("não é uma NF-e"));
    // A row stands for one invoice: the text stored and sent must hold no other.
    if (notas.Count() > 1)
        return ignorar(QStringLiteral("contém %1 notas; importe um arquivo por nota").arg(notas.Count()));
    const TNFe& n = notas[0]->NFe();
    // Only authorised invoices, with their protocol.
    if (n.procNFe.chNFe.trimmed().isEmpty())
        return ignorar(QStringLiteral("nota sem o protocolo de autorização (só se importa a nota autorizada, "
                                      "o nfeProc com o protNFe)"));
    // The key is the one the signature covers; the protocol is signed by nobody here.
    const QString chave = notas[0]->NumID();
    if (!ChaveValida(chave))
        return ignorar(QStringLiteral("chave de acesso inválida ") + chave);
    if (n.procNFe.chNFe.trimmed() != chave)
        return ignorar(QStringLiteral("o protocolo é de outra nota (chNFe %1)").arg(n.procNFe.chNFe.trimmed()));
    if (n.Emit.CNPJCPF.trimmed() != AEmpresa.CNPJ)
        return ignorar(QStringLiteral("nota de outro emitente (%1), não da empresa").arg(n.Emit.CNPJCPF.trimmed()));
    // Only what a verified signature covers is recorded and sent.
    if (QString erros; !notas.VerificarAssinatura(erros))
        return ignorar(QStringLiteral("assinatura inválida: ") + erros.trimmed());
    // ...and only when its signer is the company.
    const TResultadoConfianca confianca =
        ConferirAssinante(AComponente.SSL()->CertificadoVerificado(),
                          n.Ide.dEmi.IsEmpty() ? QDateTime() : n.Ide.dEmi.ToQDateTime(), n.Emit.CNPJCPF,
                          AEmpresa.Certificado, AEmpresa.PastaAC);
    if (!confianca.Confiavel())
        return ignorar(QStringLiteral("nota ") + confianca.Motivo);

    // The bytes that were checked, not a second read of a file that may have changed since.
    r.Conteudo = bytes;
    r.Texto = QString::fromUtf8(bytes);
    r.Chave = chave;
    r.Valores = {chave.mid(25, 9),
                 QString::number(n.Ide.serie),
                 chave,
                 QVariant(),  // the store, filled in when recorded
                 n.Emit.CNPJCPF,
                 n.Emit.xNome,
                 n.Emit.IE,
                 n.Ide.dEmi.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(n.Ide.dEmi.ToQDateTime()),
                 int(n.Ide.tpNF),
                 n.Total.ICMSTot.vNF.ToDouble(),
                 n.procNFe.digVal,
                 n.procNFe.dhRecbto.IsEmpty() ? QVariant(QMetaType(QMetaType::QDateTime))
                                              : QVariant(n.procNFe.dhRecbto.ToQDateTime()),
                 n.procNFe.nProt,
                 AArquivo};
    notas.Clear();
    return r;
}

bool TImportacaoMonitorada::Registrar(const TNotaLida& ANota, TLote* ALote)
{
    if (!ANota.Aviso.isEmpty()) {
        Mensagem(Agora() + ANota.Aviso);
        return false;
    }
    if (ANota.Chave.isEmpty())
        return false;
    const QString& chave = ANota.Chave;
    const QString& arquivo = ANota.Arquivo;
    QVariantList valores = ANota.Valores;
    valores[3] = FDM.varcodigolojaatual;
    qint64 id = ALote ? ALote->Ids.value(chave, 0) : FDM.IDDaChave(chave);
    if (ALote) {
        if (id == 0) {
            QSqlQuery& q = ALote->Insere;
            q.bindValue(0, ALote->PrimeiroId);
            for (int i = 0; i < valores.size(); ++i)
                q.bindValue(i + 1, valores[i]);
            q.bindValue(int(valores.size()) + 1, ANota.Texto);
            ExecutarSQL(q);
            ALote->PrimeiroId = QVariant(QMetaType(QMetaType::LongLong));
            ALote->Ids.insert(chave, TLote::kGravadaNestaVarredura);
        } else if (GravaXMLNoBanco) {
            // The same key twice in one scan: its key is read back only then.
            if (id == TLote::kGravadaNestaVarredura)
                id = FDM.IDDaChave(chave);
            GravaXMLNoBanco(arquivo, ANota.Texto, id);
        }
    } else {
        TJBQuery& lista = FDM.TBMonitoradosXML;
        if (!lista.Active())
            lista.Open();
        if (id == 0) {
            static const char* const kCampos[] = {"XNUMERONFE", "XSERIE", "CHNFE",  "CODLOJA",  "CNPJCPF",
                                                  "XNOME",      "IE",     "DHEMI",  "TPNF",     "VNF",
                                                  "DIGVAL",     "DHRECBTO", "NPROT", "CAMINHOLOCAL"};
            id = FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"));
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
        }
        if (GravaXMLNoBanco)
            GravaXMLNoBanco(arquivo, ANota.Texto, id);
    }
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
        SalvaServidor(arquivo, ANota.Conteudo, chave, rotulo);
    } catch (const std::exception& e) {
        FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 3"));
        Mensagem(Agora() + QStringLiteral(" A - ") + QString::fromUtf8(e.what()) + QStringLiteral(" A"));
    }
    return true;
}
