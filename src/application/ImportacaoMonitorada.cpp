#include "ImportacaoMonitorada.h"

#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "dXML.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>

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

void TImportacaoMonitorada::ImportarLista(const QStringList& AArquivos)
{
    TJBQuery& lista = FDM.TBMonitoradosXML;
    if (!lista.Active())
        lista.Open();
    if (ProgressoMaximo)
        ProgressoMaximo(int(AArquivos.size()) - 1);
    if (ProgressoVisivel)
        ProgressoVisivel(true);
    for (int i = 0; i < AArquivos.size(); ++i) {
        try {
            ImportarXML(AArquivos[i]);
        } catch (const std::exception& e) {
            // The day's log stays: it is the record of what happened before.
            FDM.Log(FDM.ArquivoLogDoriant(), QStringLiteral("error 5"));
            Mensagem(Agora() + QStringLiteral(" B ") + QString::fromUtf8(e.what()));
            break;
        }
        if (ProcessarMensagens)
            ProcessarMensagens();
        if (ProgressoPosicao)
            ProgressoPosicao(i);
    }
    lista.Refresh();
    lista.First();
    if (ProgressoVisivel)
        ProgressoVisivel(false);
}

void TImportacaoMonitorada::ImportarXML(const QString& AArquivo)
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
    TJBQuery& lista = FDM.TBMonitoradosXML;
    if (!lista.Active())
        lista.Open();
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

    qint64 id = FDM.IDDaChave(chave);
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
            lista.SetField(QStringLiteral("DHEMI"), n.Ide.dEmi.IsEmpty() ? QVariant() : QVariant(n.Ide.dEmi.ToQDateTime()));
            lista.SetField(QStringLiteral("TPNF"), int(n.Ide.tpNF));
            lista.SetField(QStringLiteral("VNF"), n.Total.ICMSTot.vNF.ToDouble());
            lista.SetField(QStringLiteral("DIGVAL"), n.procNFe.digVal);
            lista.SetField(QStringLiteral("DHRECBTO"),
                           n.procNFe.dhRecbto.IsEmpty() ? QVariant() : QVariant(n.procNFe.dhRecbto.ToQDateTime()));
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
