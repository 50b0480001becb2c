#include "ProcessosXML.h"

#include "Encerramento.h"
#include "EnvioServidor.h"
#include "EsperaSefaz.h"

#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "KerboNFeWebServices.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "KerboUtil.h"
#include "KerboUtilArquivo.h"
#include "KerboUtilXml.h"
#include "LeituraParalela.h"
#include "Manifestacao.h"
#include "SituacaoAntecipada.h"
#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QPair>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <limits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNenhumaXML = QStringLiteral("Nenhuma XML de NFe consultada!");

qint64 NSUComoInteiro(const QString& nsu)
{
    bool ok = false;
    const qint64 n = nsu.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QString ComBarra(QString s)
{
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

// The database rejects a text longer than its column: outside texts are cut to fit.
QString Corta(const QString& texto, int largura) { return texto.left(largura); }

QVariant DataOuNulo(TDateTime d)
{
    return double(d) == 0 ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(d.ToQDateTime());
}

// What the memo says of one distributed document, as labelled fields.
QString LinhaMemo(const TdocZipCollectionItem& AItem, const QString& AEmissao)
{
    const TresDFe& r = AItem.resDFe;
    if (r.chDFe.isEmpty())
        return QStringLiteral("Evento · NSU ") + AItem.NSU;
    QStringList campos{TextoSituacao(r.cSitDFe), QStringLiteral("chave ") + r.chDFe};
    if (const QString emitente = (r.CNPJCPF + QLatin1Char(' ') + r.xNome).trimmed(); !emitente.isEmpty())
        campos << QStringLiteral("emitente ") + emitente;
    if (!AEmissao.isEmpty())
        campos << QStringLiteral("emissão ") + AEmissao;
    return campos.join(QStringLiteral(" · "));
}

// The name a refresh gives the file of an invoice addressed to someone else.
QString NomeTransporte(const QString& f) { return f.left(f.size() - 4) + QStringLiteral("-transp.xml"); }

// What tells a filed file's bytes from any others (SHA-256, hexadecimal).
QString DigestoDoArquivo(const QByteArray& ADados)
{
    return QString::fromLatin1(QCryptographicHash::hash(ADados, QCryptographicHash::Sha256).toHex());
}

// Two checked texts of an invoice are one when they differ at most by their declaration (a
// filed copy carries the one it was filed with).
bool MesmoTexto(const QString& A, const QString& B)
{
    return RemoverCabecalhoXml(A).trimmed() == RemoverCabecalhoXml(B).trimmed();
}

// The situation a summary or an event of the distribution gives its key; none when it gives none.
std::optional<TSituacaoDFe> SituacaoInformada(const TdocZipCollectionItem& AItem)
{
    const auto cancela = [](TtessalTpEvento ATipo) { return ATipo == teCancelamento || ATipo == teCancSubst; };
    switch (AItem.schema) {
        case schresNFe:
            return AItem.resDFe.cSitDFe;
        case schresEvento:
            if (cancela(AItem.resEvento.tpEvento))
                return snCancelado;
            return std::nullopt;
        case schprocEventoNFe: {
            // Only a cancellation the authority registered for that very key.
            const TprocEvento& e = AItem.procEvento;
            const int cStat = e.RetinfEvento.cStat;
            if (cancela(e.tpEvento) && e.RetinfEvento.chDFe == e.chDFe && (cStat == 135 || cStat == 136 || cStat == 155))
                return snCancelado;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// The key a summary or an event is about.
QString ChaveInformada(const TdocZipCollectionItem& AItem)
{
    switch (AItem.schema) {
        case schresEvento: return AItem.resEvento.chDFe;
        case schprocEventoNFe: return AItem.procEvento.chDFe;
        default: return AItem.resDFe.chDFe;
    }
}

// "chave <key>" of a refused document, read from what it says it is or, failing that, from
// whatever it is, or from its bytes when they could not be read; said when none shows.
QString ChaveDoRecusado(const TdocZipCollectionItem& AItem)
{
    for (const QString& chave : {ChaveInformada(AItem), AItem.resDFe.chDFe, AItem.resEvento.chDFe,
                                 AItem.procEvento.chDFe, AItem.ChaveAVista})
        if (!chave.isEmpty())
            return QStringLiteral("chave ") + chave;
    return QStringLiteral("chave não identificada");
}

}  // namespace

// Marks the workflows busy for the length of one call.
class TProcessosXML::TOcupacao {
public:
    explicit TOcupacao(TProcessosXML& p) : FP(p)
    {
        FP.FOcupado = true;
        FP.FSemCertificadoDito = false;
        if (FP.AoMudarOcupacao)
            FP.AoMudarOcupacao(true);
    }
    ~TOcupacao()
    {
        FP.FOcupado = false;
        if (FP.AoMudarOcupacao)
            FP.AoMudarOcupacao(false);
    }

private:
    TProcessosXML& FP;
};

TProcessosXML::TProcessosXML(TDM& ADM) : FDM(ADM), FManifestacao(std::make_unique<TManifestacao>(ADM))
{
    FManifestacao->AdicionaMensagem = [this](const QString& ATexto) { Mensagem(ATexto); };
    FManifestacao->ProcessarMensagens = [this] { Bombear(); };
    QObject::connect(&FDM.AutoExec, &QTimer::timeout, &FDM.AutoExec, [this] { AoDispararTimer(); });
    // A full invoice is checked before it is filed: one refused never replaces the file of an
    // invoice accepted before, and goes to the refused folder. What is filed, and recorded
    // afterwards, is the text the check returned.
    FDM.KerboNFe1.WebServices().DistribuicaoDFe().ConferirNotaCompleta = [this](TdocZipCollectionItem& ADocumento) {
        return ConferirDistribuida(ADocumento);
    };
    FDM.KerboNFe1.WebServices().DistribuicaoDFe().AoArquivarNota =
        [this](const TdocZipCollectionItem& ADocumento, const QString& AArquivo) {
            RegistrarArquivada(ADocumento, AArquivo);
        };
}

TProcessosXML::~TProcessosXML()
{
    QObject::disconnect(&FDM.AutoExec, &QTimer::timeout, &FDM.AutoExec, nullptr);
}

// --- Small helpers ----------------------------------------------------------------------

void TProcessosXML::Mensagem(const QString& ATexto)
{
    if (AdicionaMensagem)
        AdicionaMensagem(ATexto);
    FDM.Log(FDM.ArquivoLogDoriant(), ATexto);
}

void TProcessosXML::Memo(const QString& ALinha)
{
    Memo1 << ALinha;
    if (AoAlterarMemo)
        AoAlterarMemo();
}

void TProcessosXML::Bombear()
{
    if (ProcessarMensagens)
        ProcessarMensagens();
}

void TProcessosXML::Trace(const QString& ATexto) { FDM.Log(FDM.ArquivoLogDoriant(), ATexto); }

const QString TProcessosXML::kNenhumCertificado =
    QStringLiteral("Nenhum certificado configurado: informe o certificado em \"Configurações\".");

bool TProcessosXML::CertificadoConfigurado(TDM& ADM)
{
    const TCertificadosConf* c = ADM.KerboNFe1.Configuracoes()->Certificados();
    return !c->NumeroSerie().isEmpty() || !c->ArquivoPFX().isEmpty() || !c->DadosPFX().isEmpty() ||
           !c->URLPFX().isEmpty();
}

QString TProcessosXML::MotivoSemCertificado(TDM& ADM)
{
    if (!CertificadoConfigurado(ADM))
        return kNenhumCertificado;
    // A password this workstation cannot decrypt would be taken for a wrong one: the file to
    // copy is named instead, before any use of the certificate.
    return ADM.AvisoSenhaCertificado();
}

bool TProcessosXML::ExigirCertificado()
{
    const QString motivo = MotivoSemCertificado(FDM);
    if (motivo.isEmpty())
        return true;
    if (!FSemCertificadoDito)
        Mensagem(motivo);
    FSemCertificadoDito = true;
    return false;
}

QString TProcessosXML::RotuloServidor()
{
    TDFeSSL* ssl = FDM.KerboNFe1.SSL();
    return ssl ? ssl->CertRazaoSocial() + QLatin1Char('_') + ssl->CertCNPJ() : QString();
}

void TProcessosXML::GravaXMLNoBanco(const TNotaConferida& ANota, qint64 AID)
{
    TJBQuery q(FDM.NomeConexao());
    q.SetSQL(QStringLiteral("select id, xml from XMLNFE where id = :id "));
    q.TabelaAtualizacao = QStringLiteral("XMLNFE");
    q.ParamByName(QStringLiteral("id"), AID);
    q.Open();
    if (q.IsEmpty())
        return;
    q.Edit();
    q.SetField(QStringLiteral("XML"), ANota.Texto());
    q.Post();
}

TNotaEsperada TProcessosXML::EsperadaDaLinha(const QString& AChave, const QString& ADigVal, const QString& ATexto)
{
    TNotaEsperada e;
    e.Chave = AChave;
    e.Linha.DigVal = ADigVal.trimmed();
    if (e.Linha.DigVal.isEmpty())
        e.Linha.TextoGuardado = ATexto;
    return e;
}

QString TProcessosXML::ArquivoDistribuido(const TdocZipCollectionItem& ADocumento)
{
    const QString nome = TDistribuicaoDFe::NomeArquivoDocumento(ADocumento);
    return nome.isEmpty() ? QString()
                          : ComBarra(FDM.KerboNFe1.WebServices().DistribuicaoDFe().GerarPathDistribuicao(ADocumento)) + nome;
}

std::optional<TProcessosXML::TArquivada> TProcessosXML::ArquivadaDaChave(const QString& AChave)
{
    QSqlQuery q(QSqlDatabase::database(FDM.NomeConexao()));
    PrepararSQL(q, QStringLiteral("select DIGVAL, ARQUIVO, SHA256 from NOTAARQUIVADA where CHNFE = ?"));
    q.bindValue(0, AChave);
    ExecutarSQL(q);
    if (!q.next())
        return std::nullopt;
    return TArquivada{q.value(0).toString().trimmed(), q.value(1).toString(), q.value(2).toString().trimmed()};
}

void TProcessosXML::RegistrarArquivada(const TdocZipCollectionItem& ADocumento, const QString& AArquivo)
{
    const auto aceita = FNotasDaResposta.constFind(ADocumento.NSU);
    if (aceita == FNotasDaResposta.cend())
        return;
    // The bytes that stand there now, as any later look at the file will find them.
    const TArquivoLido lido = LerArquivoComum(AArquivo, KerboNFeEstrutura::TamanhoMaximoXml);
    if (!lido.Lido())
        return;
    try {
        // On its own, outside the transaction of the rows: it holds even when they are not recorded.
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update or insert into NOTAARQUIVADA (CHNFE, DIGVAL, ARQUIVO, SHA256, DATA) "
                                         "values (:chave, :digval, :arquivo, :sha, current_timestamp) matching (CHNFE)");
        cmd.ParamByName(QStringLiteral("chave"), aceita->Chave());
        cmd.ParamByName(QStringLiteral("digval"), aceita->Digest());
        cmd.ParamByName(QStringLiteral("arquivo"), AArquivo);
        cmd.ParamByName(QStringLiteral("sha"), DigestoDoArquivo(lido.Dados));
        cmd.Execute();
    } catch (const std::exception& e) {
        // Without its record the file binds nothing: the authority's invoice, delivered again,
        // takes its place.
        Mensagem(QStringLiteral("Consulta SEFAZ: chave %1 arquivada em %2 sem o seu registro (%3)")
                     .arg(aceita->Chave(), QDir::toNativeSeparators(AArquivo), MensagemDe(e)));
    }
}

TNotaEsperada TProcessosXML::EsperadaDaDistribuicao(const TdocZipCollectionItem& ADocumento)
{
    TNotaEsperada esperada;
    // Under another key's name it would give that key's row this invoice.
    esperada.Chave = ADocumento.resDFe.chDFe;
    esperada.AceitaLinhaSemVinculo = true;
    const TRetDistDFeInt& ret = FDM.KerboNFe1.WebServices().DistribuicaoDFe().retDistDFeInt();
    const QString conexao = FDM.NomeConexao();
    const QString nsu = ADocumento.NSU;
    esperada.LinhaDaChave = [this, &ret, conexao, nsu](const QString& AChave) -> std::optional<TVinculoLinha> {
        // The key's row, of any store, as it stands (also one this answer made).
        QSqlQuery q(QSqlDatabase::database(conexao));
        PrepararSQL(q, QStringLiteral("select DIGVAL, XML from xmlnfe where chNFe = ?"));
        q.bindValue(0, AChave);
        ExecutarSQL(q);
        std::optional<TVinculoLinha> linha;
        if (q.next())
            linha = TVinculoLinha{q.value(0).toString().trimmed(), q.value(1).toString(), QString()};
        if (linha && LinhaVincula(*linha))
            return linha;
        // Before its row is made, or while it binds nothing, what the program accepted from the
        // authority for the key binds it as the row's digest would, found by the key: a full
        // invoice of this answer (set aside after its check, it binds nothing; its filing may
        // have failed), else the one the download filed and recorded. A file merely found on
        // disk binds nothing.
        for (int i = 0; i < ret.docZip.Count(); ++i) {
            const TdocZipCollectionItem& d = *ret.docZip.GetItem(i);
            const auto aceita = FNotasDaResposta.constFind(d.NSU);
            if (d.NSU != nsu && d.MotivoRecusa.isEmpty() && aceita != FNotasDaResposta.cend() && aceita->Chave() == AChave)
                return TVinculoLinha{aceita->Digest(), QString(),
                                     QStringLiteral("documento NSU %1 desta resposta").arg(d.NSU)};
        }
        if (const std::optional<TArquivada> arquivada = ArquivadaDaChave(AChave); arquivada && !arquivada->DigVal.isEmpty())
            return TVinculoLinha{arquivada->DigVal, QString(),
                                 QStringLiteral("nota arquivada em %1").arg(QDir::toNativeSeparators(arquivada->Arquivo))};
        // Else a summary of the same answer names the digest.
        for (int i = 0; i < ret.docZip.Count(); ++i) {
            const TdocZipCollectionItem& d = *ret.docZip.GetItem(i);
            if (d.schema == schresNFe && d.ConteudoDivergente.isEmpty() && !d.XML.isEmpty() &&
                d.resDFe.chDFe == AChave && !d.resDFe.digVal.trimmed().isEmpty()) {
                if (!linha)
                    linha.emplace();
                linha->DigVal = d.resDFe.digVal.trimmed();
                break;
            }
        }
        return linha;
    };
    return esperada;
}

QString TProcessosXML::ConferirDistribuida(TdocZipCollectionItem& ADocumento)
{
    TConferenciaNota c = ConferirNota(FDM.KerboNFe1, ADocumento.XML, EsperadaDaDistribuicao(ADocumento));
    if (!c.Aceita())
        return c.Motivo;
    // The key states the year and month of issue; the authority authorises no invoice that
    // says another.
    const QString& chave = c.Nota->Chave();
    const QString& emissao = c.Nota->Dados().DhEmiTexto;
    const QString mes = emissao.mid(2, 2) + emissao.mid(5, 2);
    if (mes != chave.mid(2, 4))
        return QStringLiteral("a nota foi emitida em %1, mas a chave %2 diz %3/20%4")
            .arg(emissao.left(7), chave, chave.mid(4, 2), chave.mid(2, 2));
    // Only now its folder: nothing of a refused one is made under its date.
    const QString arquivo = ArquivoDistribuido(ADocumento);
    c.Nota->SetOrigem(arquivo);
    LiberarCaminhoDaNota(ADocumento, c, arquivo);
    if (!ADocumento.FalhaArquivo.isEmpty())
        return QString();
    ADocumento.XML = c.Nota->Bytes();
    FNotasDaResposta.insert(ADocumento.NSU, *c.Nota);
    return QString();
}

void TProcessosXML::LiberarCaminhoDaNota(TdocZipCollectionItem& ADocumento, TConferenciaNota& AConferida,
                                         const QString& AArquivo)
{
    // A link to nothing is met as at any document's path.
    struct stat st {};
    if (AArquivo.isEmpty() || !FDM.KerboNFe1.WebServices().DistribuicaoDFe().LiberarLinkSemDestino(ADocumento, AArquivo) ||
        ::lstat(QFile::encodeName(AArquivo).constData(), &st) != 0)
        return;
    const TNotaConferida& nova = *AConferida.Nota;
    // A link there is in the way whatever it leads to, and what it leads to is never read.
    const bool link = QFileInfo(AArquivo).isSymLink();
    const TArquivoLido lido = link ? TArquivoLido{} : LerArquivoComum(AArquivo, KerboNFeEstrutura::TamanhoMaximoXml);
    std::optional<TNotaConferida> guardada;
    if (!link && lido.Lido()) {
        TNotaEsperada e;
        e.Chave = nova.Chave();
        e.SemLinha = true;
        guardada = ConferirNota(FDM.KerboNFe1, lido.Dados, e, AArquivo).Nota;
    }
    const bool mesmaNota = guardada && guardada->Digest() == nova.Digest();
    // The authority's own text again (the filed one may carry the declaration it was filed with).
    if (mesmaNota && MesmoTexto(guardada->Texto(), nova.Texto()))
        return;
    // What the program itself filed of the key from the authority stays as it was filed: the
    // same invoice delivered again in other bytes changes nothing.
    const std::optional<TArquivada> registro = ArquivadaDaChave(nova.Chave());
    if (mesmaNota && registro && QDir::cleanPath(registro->Arquivo) == QDir::cleanPath(AArquivo) && registro->SHA256 == DigestoDoArquivo(lido.Dados)) {
        AConferida.Nota = std::move(guardada);
        return;
    }
    // Anything else there never outranks the authority's document: it is set aside.
    QString oque;
    if (link)
        oque = QStringLiteral("é um link simbólico");
    else if (!lido.Lido())
        oque = lido.Motivo;
    else if (!guardada)
        oque = QStringLiteral("não guarda uma nota desta chave que confira");
    else if (!mesmaNota)
        oque = QStringLiteral("guarda outra nota desta chave");
    else if (guardada->Dados().ProtNProt.isEmpty())
        oque = QStringLiteral("guarda esta nota sem o protocolo de autorização");
    else if (guardada->Dados().ProtNProt != nova.Dados().ProtNProt)
        oque = QStringLiteral("guarda esta nota com outro protocolo (%1)").arg(guardada->Dados().ProtNProt);
    else
        oque = QStringLiteral("guarda esta nota em outro texto");
    bool movido = false;
    const QString onde = SepararRecusada(AArquivo, &movido);
    const QString nativo = QDir::toNativeSeparators(AArquivo);
    if (!movido) {
        // Still in the way: the authority's invoice is not filed, and the download stops before it.
        ADocumento.FalhaArquivo = QStringLiteral("não arquivado: o arquivo %1 não foi arquivado pelo programa a partir "
                                                 "da SEFAZ (%2) e ocupa o seu lugar; %3")
                                      .arg(nativo, oque, onde);
        return;
    }
    Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: o arquivo %3 não foi arquivado pelo programa "
                            "a partir da SEFAZ (%4) e dá lugar à nota que a SEFAZ enviou; %5")
                 .arg(ADocumento.NSU, nova.Chave(), nativo, oque, onde));
}

void TProcessosXML::ComRodadaDeManifestacao(const std::function<void()>& ATrabalho)
{
    FManifestacao->IniciarRodada();
    try {
        ATrabalho();
    } catch (...) {
        FManifestacao->EncerrarRodada();
        throw;
    }
    FManifestacao->EncerrarRodada();
}

// --- Consultation -------------------------------------------------------------------------

void TProcessosXML::ConsultarSEFAZ()
{
    if (FOcupado) {
        Mensagem(QStringLiteral("Consulta já em andamento: aguarde o término."));
        return;
    }
    TOcupacao ocupado(*this);
    ComRodadaDeManifestacao([this] { ExecutarConsulta(); });
}

void TProcessosXML::ExecutarConsulta()
{
    PrimeiraEmissao = UltimaEmissao = QDate();
    TJBQuery& lojas = FDM.TBLojas;
    lojas.Close();
    lojas.Open();
    if (lojas.IsEmpty()) {
        // Store 0 from the certificate of the settings in force.
        if (!ExigirCertificado())
            return;
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            const QString nome = ssl ? ssl->CertRazaoSocial() : QString();
            const QString cnpj = ssl ? RetiraMascara(ssl->CertCNPJ()) : QString();
            lojas.Insert();
            lojas.SetField(QStringLiteral("CODLOJA"), 0);
            lojas.SetField(QStringLiteral("RAZAOSOCIAL"), Corta(nome, 50));
            lojas.SetField(QStringLiteral("CNPJ"), Corta(cnpj, 20));
            lojas.Post();
        } catch (const std::exception& e) {
            if (lojas.State() == dsInsert)
                lojas.Cancel();
            Mensagem(QStringLiteral("Consulta SEFAZ: ") + MensagemDe(e));
            return;
        }
        lojas.Refresh();
    }
    QVector<int> codigos;
    for (lojas.First(); !lojas.Eof(); lojas.Next())
        codigos << int(lojas.AsInteger(QStringLiteral("CODLOJA")));

    // Each store is asked with its own settings row and certificate; the current store
    // comes back afterwards.
    const int lojaAtual = FDM.varcodigolojaatual;
    for (int codigo : codigos) {
        if (EncerramentoPedido())
            break;
        FDM.varcodigolojaatual = codigo;
        if (!PassoLoja())
            break;
    }
    if (FDM.varcodigolojaatual != lojaAtual || !FDM.TBConfXML.Active()) {
        FDM.varcodigolojaatual = lojaAtual;
        FDM.TBConfXML.Close();
        FDM.TBConfXML.Open();
    }
}

// One store's pass; false ends the walk over the stores.
bool TProcessosXML::PassoLoja()
{
    TJBQuery& cfg = FDM.TBConfXML;
    cfg.Close();
    cfg.Open();
    if (SetCertificadoAtivo)
        SetCertificadoAtivo();
    if (NaoBaixarDFe)
        return false;
    if (cfg.IsEmpty()) {
        Mensagem(QStringLiteral("Consulta SEFAZ: loja %1 sem configuração").arg(FDM.varcodigolojaatual));
        return true;
    }
    const qint64 ultimo = cfg.AsInteger(QStringLiteral("ULTNSU"));
    const QString ultNSU = ultimo > 0 ? QString::number(ultimo) : QString();

    AjustaConsultaContinua();
    if (MostrarCardDFe)
        MostrarCardDFe();
    // Without a certificate nothing of this store can be asked; the next store may have one.
    if (!ExigirCertificado())
        return true;
    try {
        ExecutarAtualizacao();
    } catch (const std::exception& e) {
        Memo(QStringLiteral("Erro B: ") + MensagemDe(e));
        return false;
    }
    FDM.TBXMLNFe.Close();

    const QString cnpj = CNPJDaConsulta();
    int cStatEspera = 0;
    const QDateTime espera = EsperaConsulta(cnpj, &cStatEspera);
    if (espera.isValid()) {
        const QString texto =
            QStringLiteral("Consulta SEFAZ: aguarde até %1 para consultar novamente (regra da SEFAZ após '%2')")
                .arg(TEsperaSefaz::Quando(espera),
                     cStatEspera == 656 ? QStringLiteral("consumo indevido")
                                        : QStringLiteral("nenhum documento localizado"));
        if (FAutomatico)
            Trace(texto);
        else
            Mensagem(texto);
        return true;
    }
    // After a consultation that ended on a document it could not keep, the automatic ones leave
    // the service alone for a while (the same answer would come and stop there again); a click
    // asks at once.
    if (const TEsperaEnvio& obstaculo = EsperaDoObstaculo(cnpj); FAutomatico && obstaculo.Ate().isValid()) {
        Trace(QStringLiteral("Consulta SEFAZ: consulta automática em espera até %1 (%2)")
                  .arg(TEsperaSefaz::Quando(obstaculo.Ate()), obstaculo.Causa()));
        return true;
    }
    // Continuous consultation drains a backlog; once nothing is known to wait it stops asking.
    if (FAutomatico && ConsultaContinua && FDM.Continuo >= 1 && FDM.Continuo < 300 &&
        !FMaisDocumentos.value(ChaveDaEspera(cnpj), true)) {
        Trace(QStringLiteral("ConsultarSEFAZ: consulta contínua sem documentos pendentes"));
        return true;
    }

    Memo1.clear();
    if (AoAlterarMemo)
        AoAlterarMemo();
    TKerboNFe& nfe = FDM.KerboNFe1;
    TRetDistDFeInt* resposta = nullptr;
    FNotasDaResposta.clear();
    try {
        nfe.DistribuicaoDFe(nfe.Configuracoes()->WebServices()->UFCodigo(), cnpj, ultNSU, QString(), QString());
        TRetDistDFeInt& ret = nfe.WebServices().DistribuicaoDFe().retDistDFeInt();
        resposta = &ret;
        if (ret.cStat == 138) {
            bool interrompido = false;
            qint64 alcancado = 0;
            QVector<QPair<QString, qint64>> resumos;
            try {
                alcancado = GravarItens(interrompido, resumos);
            } catch (...) {
                FDM.TBXMLRes.Close();
                throw;
            }
            const qint64 ultimoResposta = NSUComoInteiro(ret.ultNSU);
            FMaisDocumentos[ChaveDaEspera(cnpj)] = interrompido || ultimoResposta < NSUComoInteiro(ret.maxNSU);
            QString resultado = QStringLiteral("Consulta SEFAZ: %1 documento(s) recebido(s), %2 nota(s) nova(s)")
                                    .arg(ret.docZip.Count())
                                    .arg(FNovasNaResposta);
            if (FIlegiveisNaResposta > 0)
                resultado += QStringLiteral(", %1 ilegível(is)").arg(FIlegiveisNaResposta);
            if (FRecusadasNaResposta > 0)
                resultado += QStringLiteral(", %1 recusado(s)").arg(FRecusadasNaResposta);
            TEsperaEnvio& obstaculo = EsperaDoObstaculo(cnpj);
            if (interrompido) {
                // The document that could not be kept and the ones after it come again.
                int pendentes = 0;
                QString desde;
                for (int i = 0; i < ret.docZip.Count(); ++i)
                    if (const QString& nsu = ret.docZip.GetItem(i)->NSU; NSUComoInteiro(nsu) > alcancado && pendentes++ == 0)
                        desde = nsu;
                if (pendentes > 0)
                    resultado += QStringLiteral(", %1 a receber de novo (do NSU %2 em diante)").arg(pendentes).arg(desde);
                obstaculo.Falhou(QStringLiteral("a última consulta parou no documento NSU %1").arg(desde));
                resultado += obstaculo.ProximaTentativa();
            } else {
                obstaculo.Enviou();
            }
            Mensagem(resultado);
            // Confirmed once their rows are committed: a confirmation is never sent for a
            // row that a failed recording took back.
            for (const auto& [chave, id] : resumos) {
                if (ExigirCertificado())
                    FManifestacao->ManifestarPendente(chave, id);
                Bombear();
            }
            ExecutarAtualizacao();
            // The download's round: every pending row, the full invoices that came with
            // their summary and the keys earlier rounds could not get registered.
            if (ManifestarAutomatico && ExigirCertificado()) {
                FManifestacao->ManifestarPendentes();
                FManifestouNaConsulta = true;
            }
            if (MostrarXMLBaixados)
                MostrarXMLBaixados();
            FDM.TBXMLRes.Close();
        } else if (ret.cStat == 137) {
            EsperaDoObstaculo(cnpj).Enviou();
            RegistrarEspera(cnpj, 137);
            if (!ret.ultNSU.trimmed().isEmpty())
                GravarUltNSU(NSUComoInteiro(ret.ultNSU));
            Trace(QStringLiteral("ConsultarSEFAZ 19"));
            // The service blocks a query before the wait ends: said now, not at the next click.
            Mensagem(kNenhumaXML + TextoProximaConsulta(EsperaConsulta(cnpj, nullptr)));
        }
    } catch (const EKerboDFeEnvioDesistido& e) {
        // Given up for the closing, before any answer: the service is not to blame, and the
        // stored last NSU is where the next consultation starts.
        Trace(QStringLiteral("ConsultarSEFAZ 20"));
        Mensagem(EncerramentoPedido()
                     ? LinhaInterrompida(QStringLiteral("Consulta SEFAZ"),
                                         QStringLiteral("os documentos após o NSU %1, o último guardado").arg(ultimo),
                                         QStringLiteral("a próxima consulta pede de novo a partir dele."))
                     : QStringLiteral("Consulta SEFAZ: ") + MensagemDe(e));
    } catch (const std::exception& e) {
        Trace(QStringLiteral("ConsultarSEFAZ 20"));
        Mensagem(QStringLiteral("Consulta SEFAZ: ") + MensagemDe(e));
        // A 656 arrives as a failure: the block it announces is kept all the same. Its
        // ultNSU is not the sequence's, so the stored one stays.
        const TRetDistDFeInt& ret = nfe.WebServices().DistribuicaoDFe().retDistDFeInt();
        if (!resposta && ret.cStat == 656) {
            try {
                RegistrarEspera(cnpj, 656);
            } catch (const std::exception& e2) {
                Mensagem(QStringLiteral("Consulta SEFAZ: ") + MensagemDe(e2));
            }
        }
    }
    // The exchange's record, whatever became of the answer: its failure is said, and costs the
    // answer nothing.
    if (const QString& copia = nfe.WebServices().DistribuicaoDFe().FalhaCopiaResposta(); !copia.isEmpty())
        Mensagem(QStringLiteral("Consulta SEFAZ: a cópia da resposta não foi gravada (%1)").arg(EmUmaLinha(copia)));
    return true;
}

void TProcessosXML::LiberarNomeTransporte(const QString& AChave, const QString& AArquivo, const QString& ANome)
{
    const QFileInfo antigo(ANome);
    if (!antigo.exists() && !antigo.isSymLink())
        return;
    // A copy of the same bytes goes. A link is never read through: like anything else there it
    // is the user's, kept in Recusados, never deleted for a name.
    bool iguais = false;
    if (!antigo.isSymLink()) {
        const TArquivoLido la = LerArquivoComum(ANome, KerboNFeEstrutura::TamanhoMaximoXml, false);
        const TArquivoLido nota = LerArquivoComum(AArquivo, KerboNFeEstrutura::TamanhoMaximoXml);
        iguais = la.Lido() && nota.Lido() && la.Tamanho <= KerboNFeEstrutura::TamanhoMaximoXml && la.Dados == nota.Dados;
    }
    if (!iguais) {
        bool movido = false;
        const QString onde = SepararRecusada(ANome, &movido);
        if (!movido)
            throw Exception(QStringLiteral("nota de chave %1: o arquivo %2 ocupa o nome que ela toma; %3")
                                .arg(AChave, QDir::toNativeSeparators(ANome), onde));
        Mensagem(QStringLiteral("Atualizar lista: nota de chave %1: o arquivo %2 ocupava o nome que ela toma; %3")
                     .arg(AChave, QDir::toNativeSeparators(ANome), onde));
        return;
    }
    if (::unlink(QFile::encodeName(ANome).constData()) != 0 && errno != ENOENT)
        throw Exception(MensagemFalhaGravacao(antigo.absolutePath(), DescreverErroSistema(errno)));
}

QString TProcessosXML::SepararRecusada(const QString& AArquivo, bool* AMovido)
{
    return FDM.KerboNFe1.WebServices().DistribuicaoDFe().SepararRecusado(AArquivo, AMovido);
}

QVector<TConferenciaNota> TProcessosXML::ConferirArquivos(const QStringList& AArquivos,
                                                          const QVector<TNotaEsperada>& AEsperadas)
{
    QVector<TConferenciaNota> r(AArquivos.size());
    // Each file once on the workers; a second row of the same file, if any, here.
    QStringList unicos;
    QVector<int> primeiros, repetidos;
    QHash<QString, TNotaEsperada> esperadas;
    for (int i = 0; i < AArquivos.size(); ++i) {
        if (AArquivos[i].isEmpty() || !QFileInfo::exists(AArquivos[i]))
            continue;
        if (esperadas.contains(AArquivos[i])) {
            repetidos << i;
            continue;
        }
        esperadas.insert(AArquivos[i], AEsperadas[i]);
        unicos << AArquivos[i];
        primeiros << i;
    }
    // A single file is checked here: a thread would cost more than it saves.
    if (unicos.size() < 2) {
        for (int i : primeiros + repetidos)
            r[i] = ConferirArquivo(FDM.KerboNFe1, AArquivos[i], AEsperadas[i]);
        return r;
    }
    TLeituraParalela<TConferenciaNota> leitura(
        unicos, FDM.KerboNFe1,
        [&esperadas](TKerboNFe& AComponente, const QString& AArquivo) {
            return ConferirArquivo(AComponente, AArquivo, esperadas.value(AArquivo));
        },
        [](const QString&, const QString& AErro) {
            TConferenciaNota c;
            c.Recusa = TRecusaNota::Recusada;
            c.Motivo = AErro.isEmpty() ? QStringLiteral("não foi possível ler o arquivo") : EmUmaLinha(AErro);
            return c;
        });
    for (int k = 0; k < unicos.size(); ++k)
        r[primeiros[k]] = leitura.Proxima(k);
    for (int i : repetidos)
        r[i] = ConferirArquivo(FDM.KerboNFe1, AArquivos[i], AEsperadas[i]);
    return r;
}

QString TProcessosXML::CNPJDaConsulta()
{
    try {
        TDFeSSL* ssl = FDM.KerboNFe1.SSL();
        return ssl ? ssl->CertCNPJ() : QString();
    } catch (const std::exception&) {
        // The query fails on its own and says why.
        return QString();
    }
}

QString TProcessosXML::ChaveDaEspera(const QString& ACNPJ) const
{
    return ACNPJ.isEmpty() ? QStringLiteral("loja:%1").arg(FDM.varcodigolojaatual) : ACNPJ;
}

QDateTime TProcessosXML::EsperaConsulta(const QString& ACNPJ, int* ACStat)
{
    return TEsperaSefaz(FDM, TEsperaSefaz::kDistribuicao).Ate(ACNPJ, ACStat);
}

QString TProcessosXML::TextoProximaConsulta(const QDateTime& AProxima)
{
    return AProxima.isValid() ? QStringLiteral(" - próxima consulta a partir de ") + TEsperaSefaz::Quando(AProxima)
                              : QString();
}

QString TProcessosXML::SituacaoConsultaContinua()
{
    const QString cnpj = CNPJDaConsulta();
    int cStat = 0;
    if (const QDateTime espera = EsperaConsulta(cnpj, &cStat); espera.isValid())
        return QStringLiteral("Consulta Contínua ligada, mas nada é pedido à SEFAZ antes de %1 (regra da SEFAZ após "
                              "'%2'); a lista segue sendo atualizada.")
            .arg(TEsperaSefaz::Quando(espera),
                 cStat == 656 ? QStringLiteral("consumo indevido") : QStringLiteral("nenhum documento localizado"));
    if (const TEsperaEnvio& obstaculo = EsperaDoObstaculo(cnpj); obstaculo.Ate().isValid())
        return QStringLiteral("Consulta Contínua ligada, mas nada é pedido à SEFAZ antes de %1 (%2); um clique em "
                              "\"Consultar SEFAZ\" pergunta na hora.")
            .arg(TEsperaSefaz::Quando(obstaculo.Ate()), obstaculo.Causa());
    if (!FMaisDocumentos.value(ChaveDaEspera(cnpj), true))
        return QStringLiteral("Consulta Contínua ligada, mas a última resposta da SEFAZ não indicou documentos "
                              "pendentes: nada é pedido até uma consulta indicar mais (\"Consultar SEFAZ\" pergunta "
                              "de novo).");
    return QStringLiteral("Consulta Contínua ligada: a SEFAZ é consultada a cada 10 segundos enquanto houver "
                          "documentos pendentes.");
}

TEsperaEnvio& TProcessosXML::EsperaDoObstaculo(const QString& ACNPJ)
{
    TEsperaEnvio& espera = FEsperasObstaculo[ChaveDaEspera(ACNPJ)];
    if (!espera.Relogio)
        espera.Relogio = [this] { return Relogio ? Relogio() : QDateTime::currentDateTime(); };
    return espera;
}

QDateTime TProcessosXML::ProximaConsultaPermitida(int* ACStat)
{
    return EsperaConsulta(CNPJDaConsulta(), ACStat);
}

void TProcessosXML::RegistrarEspera(const QString& ACNPJ, int ACStat)
{
    FMaisDocumentos[ChaveDaEspera(ACNPJ)] = false;
    TEsperaSefaz(FDM, TEsperaSefaz::kDistribuicao).Registrar(ACNPJ, ACStat);
}

void TProcessosXML::GravarUltNSU(qint64 ANSU)
{
    TJBCommand cmd(FDM.NomeConexao());
    cmd.CommandText = QStringLiteral("update xmlcfg set ULTNSU = :nsu where ID = :id");
    cmd.ParamByName(QStringLiteral("nsu"), ANSU);
    cmd.ParamByName(QStringLiteral("id"), FDM.TBConfXML.AsInteger(QStringLiteral("ID")));
    cmd.Execute();
}

// The rows of one answer and the last NSU they reach are committed together, after their
// files are on disk: up to the last document that could be read and filed, or nothing of
// the answer when recording fails (the next query then asks again from the old NSU).
qint64 TProcessosXML::GravarItens(bool& AInterrompido, QVector<QPair<QString, qint64>>& AResumos)
{
    AInterrompido = false;
    AResumos.clear();
    TTransacaoJB transacao(FDM.NomeConexao());
    qint64 alcancado = 0;
    GravarDocumentos(AInterrompido, alcancado, AResumos);
    const qint64 ultimoResposta =
        NSUComoInteiro(FDM.KerboNFe1.WebServices().DistribuicaoDFe().retDistDFeInt().ultNSU);
    const qint64 nsu = !AInterrompido && ultimoResposta > 0 ? ultimoResposta : alcancado;
    if (nsu > 0)
        GravarUltNSU(nsu);
    transacao.Commit(false);
    return nsu;
}

void TProcessosXML::GravarDocumentos(bool& AInterrompido, qint64& AAlcancado,
                                     QVector<QPair<QString, qint64>>& AResumos)
{
    TKerboNFe& nfe = FDM.KerboNFe1;
    TDistribuicaoDFe& ws = nfe.WebServices().DistribuicaoDFe();
    TRetDistDFeInt& ret = ws.retDistDFeInt();
    int gravadas = 0;
    FNovasNaResposta = FIlegiveisNaResposta = FRecusadasNaResposta = 0;
    // Full invoices of this answer set aside: a second document of the same key named the
    // same file, which is gone now.
    QSet<QString> separadas;
    bool primeira = true;
    // Prepared once for the answer, inside its transaction (the driver ties them to it).
    const QSqlDatabase db = QSqlDatabase::database(FDM.NomeConexao());
    QSqlQuery busca(db), insere(db), gerador(db);
    PrepararSQL(busca, QStringLiteral("select ID, CSITNFE, NFE, XML from xmlnfe where chNFe = ?"));
    PrepararSQL(gerador, QStringLiteral("select gen_id(GEN_XMLNFE, 1) from RDB$DATABASE"));
    QSqlQuery digval(db), texto(db);
    // The refresh then files the authority's text into the row, and the upload sends it.
    PrepararSQL(texto, QStringLiteral("update xmlnfe set NFE = 'F' where ID = ?"));
    struct TLinhaDaChave {
        qint64 id = 0;
        std::optional<int> situacao;
        bool completa = false;
        QString xml;
    };
    const auto LinhaDaChave = [&busca](const QString& AChave) {
        TLinhaDaChave l;
        busca.bindValue(0, AChave);
        ExecutarSQL(busca);
        if (busca.next()) {
            l.id = busca.value(0).toLongLong();
            if (!busca.value(1).isNull())
                l.situacao = busca.value(1).toInt();
            l.completa = busca.value(2).toString().trimmed() == QLatin1String("T");
            l.xml = busca.value(3).toString();
        }
        busca.finish();
        return l;
    };
    // What the authority last said of the key's situation reaches its row, with its line.
    TSituacoesDaChave situacoes(db);
    const auto MudarSituacao = [&](const QString& ANSU, const QString& AChave, TSituacaoDFe ANova,
                                   const TLinhaDaChave& ALinha) {
        if (const QString l = situacoes.Mudar(ALinha.id, ALinha.situacao, ANova, ANSU, AChave); !l.isEmpty())
            Mensagem(l);
    };
    // The distribution may deliver a key's cancellation before its summary or invoice: kept,
    // within the answer's transaction, for the row made later.
    const auto AtualizarSituacao = [&](const TdocZipCollectionItem& AItem, const TLinhaDaChave& ALinha) {
        const std::optional<TSituacaoDFe> nova = SituacaoInformada(AItem);
        if (!nova)
            return;
        const QString chave = ChaveInformada(AItem);
        if (ALinha.id != 0)
            MudarSituacao(AItem.NSU, chave, *nova, ALinha);
        else if (*nova != snAutorizado)
            situacoes.Guardar(chave, *nova, AItem.NSU);
    };
    // A new row takes what was kept of its key.
    const auto AplicarAntecipada = [&](const QString& AChave, const TLinhaDaChave& ALinha) {
        const auto guardada = situacoes.Guardada(AChave);
        if (!guardada)
            return;
        if (const QString l = situacoes.Aplicar(*guardada, ALinha.id, ALinha.situacao, AChave); !l.isEmpty())
            Mensagem(l);
    };
    PrepararSQL(digval, QStringLiteral("update xmlnfe set DIGVAL = ? where ID = ? and coalesce(trim(DIGVAL), '') = ''"));
    PrepararSQL(insere, QStringLiteral("insert into XMLNFE (ID, XNUMERONFE, XSERIE, CHNFE, CODLOJA, CNPJCPF, XNOME, IE, "
                                    "DHEMI, TPNF, VNF, DIGVAL, DHRECBTO, NPROT, CSITNFE, NSU, XML, NFE, DFE) values "
                                    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'F', 'F')"));
    const auto ProximoId = [&gerador] {
        ExecutarSQL(gerador);
        const qint64 v = gerador.next() ? gerador.value(0).toLongLong() : 0;
        gerador.finish();
        if (v <= 0)
            throw Exception(QStringLiteral("Gerador GEN_XMLNFE sem valor"));
        return v;
    };
    for (int i = 0; i < ret.docZip.Count(); ++i) {
        TdocZipCollectionItem& item = *ret.docZip.GetItem(i);
        const qint64 nsu = NSUComoInteiro(item.NSU);
        if (item.XML.isEmpty()) {
            if (!item.ArquivoIlegivel.isEmpty()) {
                // Kept as it came: it will not heal, so the download goes on past it.
                Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1 ilegível (%2), guardado em %3; nada foi "
                                        "registrado para ele")
                             .arg(item.NSU, item.Erro, item.ArquivoIlegivel));
                ++FIlegiveisNaResposta;
                AAlcancado = nsu;
                continue;
            }
            // Nothing of it reached the disk: the next query starts again here.
            Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1 não pôde ser lido (%2)%3; a próxima consulta "
                                    "recomeça deste ponto")
                         .arg(item.NSU, item.Erro,
                              item.FalhaArquivo.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" nem guardado (%1)").arg(EmUmaLinha(item.FalhaArquivo))));
            AInterrompido = true;
            return;
        }
        const QString chaveInformada = ChaveInformada(item);
        const QString doDocumento = QStringLiteral("Consulta SEFAZ: documento NSU %1%2: ")
                                        .arg(item.NSU, chaveInformada.isEmpty() ? QString()
                                                                                : QStringLiteral(", chave ") + chaveInformada);
        // Said whatever became of the document: the link is in Recusados now.
        if (!item.LinkSeparado.isEmpty())
            Mensagem(doDocumento + EmUmaLinha(item.LinkSeparado));
        if (!item.FalhaArquivo.isEmpty()) {
            // Neither filed nor set aside: the last NSU stays before it, and the authority
            // delivers it again once what stood in the way is gone.
            Mensagem(doDocumento + EmUmaLinha(item.FalhaArquivo) +
                     QStringLiteral("; a próxima consulta recomeça deste ponto"));
            AInterrompido = true;
            return;
        }
        const TresDFe& r = item.resDFe;
        const QString dataEmi = DataOuVazio(r.dhEmi);
        Memo(LinhaMemo(item, dataEmi));
        if (!item.MotivoRecusa.isEmpty()) {
            // Refused before it was filed: the file of its name, if any, is the one accepted before.
            const QString onde =
                item.ArquivoRecusado.isEmpty()
                    ? QStringLiteral("o documento não pôde ser guardado em %1")
                          .arg(QDir::toNativeSeparators(ws.PastaRecusados()))
                    : QStringLiteral("o documento foi guardado em %1").arg(QDir::toNativeSeparators(item.ArquivoRecusado));
            Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1, %2, recusado (%3); %4 e nada foi registrado")
                         .arg(item.NSU, ChaveDoRecusado(item), EmUmaLinha(item.MotivoRecusa), onde));
            ++FRecusadasNaResposta;
            AAlcancado = nsu;
            continue;
        }
        if (r.chDFe.isEmpty()) {
            // An event: the component filed it; a cancellation reaches the key's row.
            if (const QString chave = ChaveInformada(item); ChaveValida(chave))
                AtualizarSituacao(item, LinhaDaChave(chave));
            AAlcancado = nsu;
            continue;
        }
        const QString nome = TDistribuicaoDFe::NomeArquivoDocumento(item);
        if (!ChaveValida(r.chDFe) || nome.isEmpty()) {
            Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1 ignorado: chave inválida").arg(item.NSU));
            AAlcancado = nsu;
            continue;
        }
        const QString arquivo = ArquivoDistribuido(item);
        if (item.schema == schprocNFe && separadas.contains(arquivo)) {
            Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2, recusado (o arquivo da mesma chave "
                                    "nesta resposta já foi recusado); nada foi registrado")
                         .arg(item.NSU, r.chDFe));
            ++FRecusadasNaResposta;
            AAlcancado = nsu;
            continue;
        }
        if (!QFileInfo::exists(arquivo)) {
            Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1 não foi gravado em %2; a próxima consulta "
                                    "recomeça deste ponto")
                         .arg(item.NSU, QDir::toNativeSeparators(arquivo)));
            AInterrompido = true;
            return;
        }
        // A full invoice is recorded as the text its check returned when it was filed (a file
        // of its name from before is checked as any other).
        std::optional<TNotaConferida> conferida;
        if (item.schema == schprocNFe) {
            QString motivo;
            if (const auto it = FNotasDaResposta.constFind(item.NSU); it != FNotasDaResposta.cend() && it->Origem() == arquivo) {
                conferida = *it;
            } else {
                TConferenciaNota c = ConferirArquivo(nfe, arquivo, EsperadaDaDistribuicao(item));
                conferida = std::move(c.Nota);
                motivo = c.Motivo;
            }
            if (!conferida) {
                // Out of the folder of the accepted ones, so that the refresh does not meet it
                // at its row's path; a row of its summary stays as the summary left it.
                Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2, recusado (%3); %4 e nada foi "
                                        "registrado")
                             .arg(item.NSU, r.chDFe, EmUmaLinha(motivo), SepararRecusada(arquivo)));
                separadas.insert(arquivo);
                ++FRecusadasNaResposta;
                AAlcancado = nsu;
                continue;
            }
        }

        Trace(QStringLiteral("ConsultarSEFAZ 7"));
        const TLinhaDaChave linha = LinhaDaChave(r.chDFe);
        qint64 id = linha.id;
        if (id == 0) {
            // The answer's first key also moves the generator past the table when it lags;
            // the others are plain GEN_IDs.
            id = primeira ? FDM.GravaCampoMestre(QStringLiteral("GEN_XMLNFE"), QStringLiteral("XMLNFE"), QStringLiteral("ID"))
                          : ProximoId();
            primeira = false;
            const QVariantList valores{
                id,
                r.chDFe.mid(25, 9),
                QString::number(r.chDFe.mid(22, 3).toInt()),
                r.chDFe,
                FDM.varcodigolojaatual,
                Corta(r.CNPJCPF, 14),
                Corta(r.xNome, 100),
                Corta(r.IE, 18),
                double(r.dhEmi) == 0 ? QVariant(QMetaType(QMetaType::QDateTime))
                                     : QVariant(QDateTime(r.dhEmi.ToQDate(), QTime(0, 0))),
                int(r.tpNF),
                r.vNF.ToDouble(),
                Corta(r.digVal, 100),
                DataOuNulo(r.dhRecbto),
                Corta(r.nProt, 20),
                int(r.cSitDFe),
                nsu,
                conferida ? conferida->Texto() : QString::fromUtf8(item.XML)};
            for (int c = 0; c < valores.size(); ++c)
                insere.bindValue(c, valores[c]);
            ExecutarSQL(insere);
            AplicarAntecipada(r.chDFe, TLinhaDaChave{id, int(r.cSitDFe), false, QString()});
            ++FNovasNaResposta;
            const QDate dia = r.dhEmi.ToQDate();
            if (dia.isValid() && double(r.dhEmi) != 0) {
                if (!PrimeiraEmissao.isValid() || dia < PrimeiraEmissao)
                    PrimeiraEmissao = dia;
                if (!UltimaEmissao.isValid() || dia > UltimaEmissao)
                    UltimaEmissao = dia;
            }
        } else if (conferida) {
            // A row that had nothing to bind its invoice to takes the digest of the one the
            // authority sent, and the refresh files it by that.
            digval.bindValue(0, conferida->Digest());
            digval.bindValue(1, id);
            ExecutarSQL(digval);
            // Of two texts of the invoice, the authority's is the one the row keeps.
            if (linha.completa && !MesmoTexto(linha.xml, conferida->Texto())) {
                texto.bindValue(0, id);
                ExecutarSQL(texto);
                Mensagem(QStringLiteral("Consulta SEFAZ: documento NSU %1, chave %2: a linha guardava outro texto desta "
                                        "nota e passa a guardar o que a SEFAZ enviou")
                             .arg(item.NSU, r.chDFe));
            }
        } else {
            AtualizarSituacao(item, linha);
        }
        if (AposGravarLinha)
            AposGravarLinha(++gravadas);
        if (item.schema == schresNFe && ManifestarAutomatico)
            AResumos.append({r.chDFe, id});
        AAlcancado = nsu;
        Memo(r.chDFe.mid(25, 9) + QLatin1Char(' ') + r.chDFe + QLatin1Char(' ') + dataEmi + QLatin1Char(' ') + r.xNome +
             QLatin1Char(' ') + r.CNPJCPF);
        Memo(QString());
        Bombear();
    }
}

// --- List refresh ---------------------------------------------------------------------------

void TProcessosXML::AtualizarLista()
{
    if (FOcupado) {
        Mensagem(QStringLiteral("Consulta já em andamento: aguarde o término."));
        return;
    }
    TOcupacao ocupado(*this);
    ExecutarAtualizacao();
}

void TProcessosXML::ExecutarAtualizacao()
{
    if (MostrarCardDFe)
        MostrarCardDFe();
    if (NaoBaixarDFe)
        return;
    Trace(QStringLiteral("AtualizarLista 1"));

    struct Linha {
        qint64 id;
        QString chave;
        TDateTime emissao;
        QString texto;    // what the row stores now
        QString caminho;  // and where it says the file is
        QString digVal;   // the authority's digest of the key's invoice, from the summary
    };
    QVector<Linha> linhas;
    TJBQuery& dfe = FDM.TBXmlDfe;
    dfe.Close();
    dfe.Open();
    for (dfe.First(); !dfe.Eof(); dfe.Next())
        linhas << Linha{dfe.AsInteger(QStringLiteral("ID")), dfe.AsString(QStringLiteral("CHNFE")).trimmed(),
                        TDateTime::FromQDateTime(dfe.FieldByName(QStringLiteral("DHEMI")).toDateTime()),
                        dfe.AsString(QStringLiteral("XML")), dfe.AsString(QStringLiteral("CAMINHOLOCAL")),
                        dfe.AsString(QStringLiteral("DIGVAL")).trimmed()};
    dfe.First();

    TKerboNFe& nfe = FDM.KerboNFe1;
    TNotasFiscais& notas = nfe.NotasFiscais();
    // The rows are judged by the certificate's CNPJ.
    if (!linhas.isEmpty() && !ExigirCertificado()) {
        dfe.First();
        return;
    }
    const QString cnpjEmpresa = linhas.isEmpty() || !nfe.SSL() ? QString() : nfe.SSL()->CertCNPJ();
    // The rows' changes, written in one transaction after the files and PDFs are in place.
    struct Gravacao {
        qint64 id;
        QString caminho;
        QString texto;  // the row's text before, to write the checked one only when it differs
        std::optional<TNotaConferida> nota;  // the full invoice is on disk: text stored, row marked
    };
    QVector<Gravacao> gravacoes;

    // Where each row's invoice is, if anywhere; those on disk are read once and checked for
    // their rows together first.
    QStringList arquivos;
    QVector<TNotaEsperada> esperadas;
    for (const Linha& l : linhas) {
        QString f = ChaveValida(l.chave) ? FDM.GetPathXMLNFe(l.chave, l.emissao) : QString();
        // A rename whose row was not marked yet (the refresh stopped in between).
        if (!f.isEmpty() && !QFileInfo::exists(f) && QFileInfo::exists(NomeTransporte(f)))
            f = NomeTransporte(f);
        arquivos << f;
        esperadas << EsperadaDaLinha(l.chave, l.digVal, l.texto);
    }
    const QVector<TConferenciaNota> conferencias = ConferirArquivos(arquivos, esperadas);

    for (int i = 0; i < linhas.size(); ++i) {
        const Linha& l = linhas[i];
        if (EncerramentoPedido()) {
            Mensagem(LinhaInterrompida(QStringLiteral("Atualizar lista"), QStringLiteral("chave ") + l.chave,
                                       QStringLiteral("%1 de %2 nota(s) conferida(s); as demais ficam para a próxima "
                                                      "atualização.")
                                           .arg(i)
                                           .arg(linhas.size())));
            break;
        }
        if (Progresso)
            Progresso(i, int(linhas.size()));
        if (!ChaveValida(l.chave)) {
            Trace(QStringLiteral("AtualizarLista: chave inválida na linha %1").arg(l.id));
            continue;
        }
        QString f = arquivos[i];
        try {
            if (conferencias[i].Recusa != TRecusaNota::Nenhuma || conferencias[i].Aceita()) {
                // Only the invoice of the row, as its check returned it, is filed as authorised.
                const TConferenciaNota& conferencia = conferencias[i];
                if (!conferencia.Aceita()) {
                    // Said once: set aside, the next refresh no longer finds it here.
                    Mensagem(QStringLiteral("Atualizar lista: nota de chave %1 recusada (%2); %3")
                                 .arg(l.chave, conferencia.Motivo, SepararRecusada(f)));
                    Bombear();
                    continue;
                }
                TNotaConferida nota = *conferencia.Nota;
                if (!f.endsWith(QStringLiteral("-transp.xml")) && cnpjEmpresa != nota.Dados().DestCNPJCPF) {
                    const QString novo = NomeTransporte(f);
                    LiberarNomeTransporte(l.chave, f, novo);
                    // A failure names the folder and the system's reason, as the download's own does.
                    if (const int erro = DarNomeSemSobrescrever(f, novo))
                        throw Exception(MensagemFalhaGravacao(QFileInfo(novo).absolutePath(), DescreverErroSistema(erro)));
                    f = novo;
                    nota.SetOrigem(f);
                }
                Trace(QStringLiteral("AtualizarLista 3"));
                Trace(QStringLiteral("AtualizarLista 7"));
                const QString p = FDM.GetPathPDFNFe(l.chave, l.emissao);
                if (!QFileInfo::exists(p) && FDM.GravarPDFNFe(nota, l.emissao))
                    Trace(QStringLiteral("AtualizarLista 8"));
                gravacoes.append({l.id, f, l.texto, std::move(nota)});
            } else {
                // Rewritten only when it changes: every refresh meets every waiting summary.
                if (f != l.caminho)
                    gravacoes.append({l.id, f, QString(), std::nullopt});
            }
        } catch (const std::exception& e) {
            notas.Clear();
            Mensagem(QStringLiteral("Atualizar lista: ") + MensagemDe(e));
        }
        Bombear();
    }

    if (!gravacoes.isEmpty()) {
        TTransacaoJB transacao(FDM.NomeConexao());
        // The statements prepared once for the refresh (the driver ties them to the transaction).
        const QSqlDatabase db = QSqlDatabase::database(FDM.NomeConexao());
        QSqlQuery arquiva(db), marca(db), caminho(db);
        PrepararSQL(arquiva, QStringLiteral("update xmlnfe set XML = ?, NFe = 'T', DFe = 'T', CAMINHOLOCAL = ?, "
                                            "ENVIADO = 0 where ID = ? and NFe = 'F'"));
        PrepararSQL(marca, QStringLiteral("update xmlnfe set NFe = 'T', DFe = 'T', CAMINHOLOCAL = ?, ENVIADO = 0 "
                                          "where ID = ? and NFe = 'F'"));
        PrepararSQL(caminho, QStringLiteral("update xmlnfe set CAMINHOLOCAL = ? where ID = ?"));
        for (const Gravacao& g : gravacoes) {
            // One statement per row: a row that cannot be written is undone alone by the
            // database and tried again by the next refresh.
            try {
                QSqlQuery* q = &caminho;
                if (g.nota) {
                    // Marked with the checked text, never the file read again; the upload is
                    // pending until it succeeds.
                    Trace(QStringLiteral("AtualizarLista 4"));
                    const QString& texto = g.nota->Texto();
                    // The text the download stored is usually the same: not written again.
                    int p = 0;
                    if (texto != g.texto) {
                        q = &arquiva;
                        q->bindValue(p++, texto);
                    } else {
                        q = &marca;
                    }
                    q->bindValue(p++, g.caminho);
                    q->bindValue(p, g.id);
                } else {
                    q->bindValue(0, g.caminho);
                    q->bindValue(1, g.id);
                }
                Trace(QStringLiteral("AtualizarLista 10"));
                ExecutarSQL(*q);
            } catch (const std::exception& e) {
                Mensagem(QStringLiteral("Atualizar lista: ") + MensagemDe(e));
            }
        }
        transacao.Commit(false);
    }
    if (Progresso)
        Progresso(0, 0);
    dfe.First();
    ReenviarPendentes();
}

bool TProcessosXML::EnviarArquivo(const TNotaConferida& ANota, TRodadaEnvio& ARodada)
{
    QString erro;
    try {
        if (ARodada.Enviar([&] { return SalvaServidor(ANota, RotuloServidor()); }))
            return true;
        // The server failed, not the file: said once, at the round's end.
        if (ARodada.Interrompida())
            return false;
        // The server's own words when the sender keeps them.
        if (UltimaFalhaEnvio)
            erro = UltimaFalhaEnvio();
        if (erro.isEmpty())
            erro = QStringLiteral("o servidor não aceitou o arquivo");
    } catch (const std::exception& e) {
        erro = MensagemDe(e);
    }
    const QString linha = QStringLiteral("Envio ao servidor falhou (") + ANota.Origem() + QStringLiteral("): ") + erro +
                          QStringLiteral("; nova tentativa na próxima atualização");
    FDM.Log(FDM.ArquivoLogXML(), linha);
    Mensagem(linha);
    return false;
}

// Rows filed by a refresh whose upload has not succeeded yet: what goes is the text the row
// keeps, checked again for its row, never its file read again. The uploaded ones are marked
// together at the end, with one commit: a mark lost to a crash only sends the text again,
// which the server takes as an update. The first failure of the server ends the round, the rest
// keep ENVIADO 0 and one line says why and from when the automatic rounds try again; until then
// the later refreshes and ticks send nothing (TEsperaEnvio).
void TProcessosXML::ReenviarPendentes()
{
    if (!SalvaServidor || EncerramentoPedido())
        return;
    TRodadaEnvio rodada(FDM.EsperaEnvio, true);
    if (rodada.EmEspera()) {
        Trace(QStringLiteral("AtualizarLista: envio ao servidor em espera até ") +
              TEsperaSefaz::Quando(FDM.EsperaEnvio.Ate()) + QStringLiteral(" (") + rodada.Causa() + u')');
        return;
    }
    QVector<qint64> enviados;
    // The first key the closing left unsent; empty when the round was not stopped by it.
    QString parouEm;
    {
        TJBQuery q(FDM.NomeConexao());
        q.SetSQL(QStringLiteral("select ID, CHNFE, DIGVAL, XML, CAMINHOLOCAL from xmlnfe where coalesce(codloja,0) = "
                                ":codloja and NFe = 'T' and ENVIADO = 0 order by ID"));
        q.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString texto = q.AsString(QStringLiteral("XML"));
            if (texto.trimmed().isEmpty())
                continue;
            const QString chave = q.AsString(QStringLiteral("CHNFE")).trimmed();
            // Once the server failed or the program is closing, the rest are only counted.
            if (EncerramentoPedido() && !rodada.Interrompida() && parouEm.isEmpty())
                parouEm = chave;
            if (rodada.Interrompida() || !parouEm.isEmpty()) {
                rodada.Adiar();
                continue;
            }
            const TConferenciaNota c =
                ConferirNota(FDM.KerboNFe1, texto.toUtf8(),
                             EsperadaDaLinha(chave, q.AsString(QStringLiteral("DIGVAL")), texto),
                             q.AsString(QStringLiteral("CAMINHOLOCAL")));
            if (!c.Aceita()) {
                Mensagem(QStringLiteral("Envio ao servidor: nota de chave %1 recusada (%2); nada foi enviado")
                             .arg(chave, c.Motivo));
                continue;
            }
            Trace(QStringLiteral("AtualizarLista 5"));
            if (EnviarArquivo(*c.Nota, rodada))
                enviados << q.AsInteger(QStringLiteral("ID"));
            else if (rodada.Interrompida() && EncerramentoPedido())
                parouEm = chave;  // its upload was given up
            Trace(QStringLiteral("AtualizarLista 6"));
            Bombear();
        }
    }
    const QString prefixo = QStringLiteral("Envio ao servidor");
    const QString quando = QStringLiteral("a próxima atualização");
    const QString linha = parouEm.isEmpty()
                              ? rodada.Resumo(prefixo, quando)
                              : LinhaInterrompida(prefixo, QStringLiteral("chave ") + parouEm, rodada.Contagem(quando) + u'.');
    if (!linha.isEmpty()) {
        FDM.Log(FDM.ArquivoLogXML(), linha);
        Mensagem(linha);
    }
    if (enviados.isEmpty())
        return;
    TTransacaoJB transacao(FDM.NomeConexao());
    QSqlQuery marca(QSqlDatabase::database(FDM.NomeConexao()));
    PrepararSQL(marca, QStringLiteral("update xmlnfe set ENVIADO = 1 where ID = ?"));
    for (qint64 id : enviados) {
        marca.bindValue(0, id);
        ExecutarSQL(marca);
    }
    transacao.Commit(false);
}

// --- Automatic cycle ------------------------------------------------------------------------

void TProcessosXML::AutoExecuteProcessos()
{
    if (FOcupado) {
        Mensagem(QStringLiteral("Consulta já em andamento: aguarde o término."));
        return;
    }
    TOcupacao ocupado(*this);
    ExecutarAutomatico();
}

void TProcessosXML::ExecutarAutomatico()
{
    const bool automatico = FAutomatico;
    FAutomatico = true;
    FManifestouNaConsulta = false;
    try {
        // Once per tick: a key the consultation could not confirm waits for the next one.
        ComRodadaDeManifestacao([this] {
            ExecutarConsulta();
            Bombear();
            ExecutarAtualizacao();
            Bombear();
            if (ManifestarAutomatico && !FManifestouNaConsulta && ExigirCertificado())
                FManifestacao->ManifestarPendentes();
        });
        Bombear();
    } catch (...) {
        FAutomatico = automatico;
        throw;
    }
    FAutomatico = automatico;
}

void TProcessosXML::AjustaConsultaContinua()
{
    TJBQuery& cfg = FDM.TBConfXML;
    if (!cfg.Active())
        cfg.Open();
    const qint64 minutos = cfg.IsEmpty() ? 0 : cfg.AsInteger(QStringLiteral("AUTOTIMER"));
    const int intervalo = int(std::min<qint64>(minutos * 60000, std::numeric_limits<int>::max()));
    if (ConsultaContinua) {
        if (FDM.Continuo >= 300 && minutos > 0)
            FDM.AutoExec.setInterval(intervalo);
        if (FDM.Continuo == -1) {
            FDM.AutoExec.stop();
            FDM.AutoExec.setInterval(10000);
            FDM.AutoExec.start();
            FDM.Continuo = 1;
        }
    } else {
        FDM.Continuo = -1;
        if (minutos > 0)
            FDM.AutoExec.setInterval(intervalo);
    }
}

bool TProcessosXML::CicloDesejado()
{
    if (ConsultaContinua && FDM.Continuo >= 1)
        return true;
    const TJBQuery& cfg = FDM.TBConfXML;
    return cfg.Active() && !cfg.IsEmpty() && cfg.AsInteger(QStringLiteral("AUTOEXECUTE")) != 0;
}

void TProcessosXML::AoDispararTimer()
{
    FDM.AutoExec.stop();
    // A consultation started by hand is still running (it lets messages run): this tick
    // is skipped, not nested.
    if (!FOcupado && !(OutroProcessoAtivo && OutroProcessoAtivo())) {
        {
            TOcupacao ocupado(*this);
            const bool automatico = FAutomatico;
            FAutomatico = true;
            try {
                if (ProcessoAutomatico)
                    ProcessoAutomatico();
                else
                    ExecutarAutomatico();
            } catch (const std::exception& e) {
                Mensagem(MensagemDe(e));
            }
            FAutomatico = automatico;
        }
        if (FDM.Continuo > 0)
            ++FDM.Continuo;
    }
    // The user may have switched the cycle off meanwhile: it stays off then.
    if (CicloDesejado())
        FDM.AutoExec.start();
}
