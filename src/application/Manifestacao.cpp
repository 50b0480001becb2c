#include "Manifestacao.h"

#include "ProcessosXML.h"

#include <QStringList>

#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "KerboDFeWebService.h"
#include "KerboFalhaTransporte.h"
#include "dXML.h"
#include "rtl/DateTime.h"


namespace {

// The event's own status: registered, registered out of time, or a duplicate of one already
// registered.
bool EventoRegistrado(int cStat) { return cStat == 135 || cStat == 136 || cStat == 573; }

QString PrimeiraLinha(const QString& ATexto)
{
    for (const QString& linha : ATexto.split(QLatin1Char('\n'))) {
        const QString t = linha.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

// What the transport saw when the send failed: the component reports it with that attempt's codes.
struct FalhaEnvio {
    bool houve = false;
    int http = 0;
    QByteArray resposta;
    QString descricao;
};

}  // namespace

TManifestacao::TManifestacao(TDM& ADM) : FDM(ADM)
{
    CNPJCertificado = [this] {
        try {
            TDFeSSL* ssl = FDM.KerboNFe1.SSL();
            return ssl ? ssl->CertCNPJ() : QString();
        } catch (const std::exception&) {
            return QString();
        }
    };
}

void TManifestacao::Mensagem(const QString& ATexto)
{
    if (AdicionaMensagem)
        AdicionaMensagem(ATexto);
}

void TManifestacao::Traco(const QString& ATexto) { FDM.Log(FDM.ArquivoLogDoriant(), ATexto); }

void TManifestacao::Reabrir(TJBQuery& AQuery)
{
    AQuery.Close();
    AQuery.Open();
}

void TManifestacao::NaoRegistrada(const QString& AChave, const QString& AMotivo, const QString& ATraco,
                                  const QString& ABruto)
{
    Traco(ATraco + QLatin1Char(' ') + AChave + QStringLiteral(": ") + ABruto);
    Mensagem(QStringLiteral("Manifestação não registrada para a chave %1: %2").arg(AChave, AMotivo));
}

bool TManifestacao::Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco)
{
    TKerboNFe& nfe = FDM.KerboNFe1;
    TNFeEnvEvento& ws = nfe.WebServices().EnvEvento();

    FalhaEnvio falha;
    const TKerboDFeOnTransmitError anterior = nfe.OnTransmitError;
    nfe.OnTransmitError = [&](int http, int interno, const QString& url, const QString& dados, const QString& acao,
                              bool& retentar, bool& tratado) {
        falha.houve = true;
        falha.http = http;
        TDFeSSLHttpClass* transporte = nfe.SSL() ? nfe.SSL()->SSLHttpClass() : nullptr;
        falha.resposta = transporte ? transporte->DataResp() : QByteArray();
        falha.descricao = transporte ? transporte->LastErrorDesc() : QString();
        if (anterior)
            anterior(http, interno, url, dados, acao, retentar, tratado);
    };
    struct Restaurar {
        TKerboNFe& nfe;
        const TKerboDFeOnTransmitError& anterior;
        ~Restaurar() { nfe.OnTransmitError = anterior; }
    } restaurar{nfe, anterior};

    // One line for the user: the HTTP status with its meaning (or the transport's description)
    // when the send failed, the service's status when it refused the batch, else the error's first
    // line (a processed batch's status says nothing of a failure after it).
    auto motivo = [&](const QString& AErro) {
        // The fault's own reason (often the server's English) is in the log with the answer.
        if (falha.houve && falha.http != 0 && !KerboServicosSefaz::HTTPStatusAceito(falha.http))
            return DescreverStatusHTTP(falha.http);
        if (falha.houve && !PrimeiraLinha(falha.descricao).isEmpty())
            return PrimeiraLinha(falha.descricao);
        if (ws.cStat != 0 && ws.cStat != 128)
            return QStringLiteral("%1 - %2").arg(ws.cStat).arg(ws.xMotivo);
        const QString linha = PrimeiraLinha(AErro);
        return linha.isEmpty() ? QStringLiteral("lote de eventos não processado") : linha;
    };

    try {
        nfe.NotasFiscais().Clear();
        nfe.EventoNFe().Evento.Clear();
        TInfEventoCollectionItem* item = nfe.EventoNFe().Evento.New();
        item->InfEvento.SetcOrgao(91);
        item->InfEvento.chNFe = AChave;
        item->InfEvento.CNPJ = CNPJCertificado ? CNPJCertificado() : QString();
        item->InfEvento.dhEvento = Now();
        item->InfEvento.tpEvento = teManifDestConfirmacao;
        if (ALimparJustificativa)
            item->InfEvento.detEvento.xJust.clear();
        if (!nfe.EnviarEvento(int(AID))) {
            // The failure was logged and not raised.
            NaoRegistrada(AChave, motivo(ws.Msg()), ATraco,
                          falha.houve ? QString::fromUtf8(falha.resposta) : ws.RetornoWS());
            return false;
        }
        // A processed batch says nothing of this event: its own status decides.
        const TRetInfEvento& ret = nfe.EventoNFe().Evento[0]->RetInfEvento;
        if (!EventoRegistrado(ret.cStat)) {
            NaoRegistrada(AChave, QStringLiteral("%1 - %2").arg(ret.cStat).arg(ret.xMotivo), ATraco, ws.RetornoWS());
            return false;
        }
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update xmlnfe set MANIFESTADA=1 where ID = :ID");
        cmd.ParamByName(QStringLiteral("ID"), AID);
        cmd.Execute();
        return true;
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        // A refused batch raises with its reason alone: the answer read goes with it.
        const QString& resposta = ws.RetornoWS();
        NaoRegistrada(AChave, motivo(erro), ATraco,
                      resposta.isEmpty() || erro.contains(resposta) ? erro : erro + QStringLiteral("\r\n") + resposta);
        return false;
    }
}

bool TManifestacao::Confirmar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco)
{
    if (!FEmRodada)
        return Enviar(AChave, AID, ALimparJustificativa, ATraco);
    if (FEnviadas.contains(AChave))
        return false;
    FEnviadas.insert(AChave);
    const bool registrada = Enviar(AChave, AID, ALimparJustificativa, ATraco);
    if (registrada)
        ++FRegistradas;
    else
        FFalhas << AChave;
    return registrada;
}

bool TManifestacao::ManifestarChave(const QString& AChave, qint64 AID)
{
    return Confirmar(AChave, AID, true, QStringLiteral("error 7"));
}

// Without a certificate nothing can be signed: the user is told where to fill it in, once
// per run, instead of the library's words for every key.
bool TManifestacao::ExigirCertificado()
{
    const QString motivo = TProcessosXML::MotivoSemCertificado(FDM);
    if (motivo.isEmpty())
        return true;
    Mensagem(motivo);
    return false;
}

void TManifestacao::ManifestarNota()
{
    if (!ExigirCertificado())
        return;
    const bool propria = !FEmRodada;
    if (propria)
        IniciarRodada();
    TJBQuery& dfe = FDM.TBXmlDfe;
    try {
        if (dfe.Active() && !dfe.IsEmpty() && dfe.AsInteger(QStringLiteral("MANIFESTADA")) == 0)
            Confirmar(dfe.AsString(QStringLiteral("CHNFE")), dfe.AsInteger(QStringLiteral("ID")), false,
                      QStringLiteral("error 6"));
        FDM.KerboNFe1.EventoNFe().Evento.Clear();
        Reabrir(dfe);
    } catch (...) {
        if (propria)
            EncerrarRodada();
        throw;
    }
    if (propria)
        EncerrarRodada();
}

void TManifestacao::ManifestarNotas()
{
    if (!ExigirCertificado())
        return;
    TJBQuery& dfe = FDM.TBXmlDfe;
    if (AtualizarLista)
        AtualizarLista();
    Traco(QStringLiteral("ManifestarNotas 1"));
    if (!dfe.Active())
        return;
    const bool propria = !FEmRodada;
    if (propria)
        IniciarRodada();
    auto fim = [&] {
        Traco(QStringLiteral("ManifestarNotas 9"));
        FDM.KerboNFe1.EventoNFe().Evento.Clear();
        Reabrir(dfe);
        dfe.First();
        if (propria)
            EncerrarRodada();
    };
    try {
        dfe.First();
        Traco(QStringLiteral("ManifestarNotas 2"));
        while (!dfe.Eof()) {
            Traco(QStringLiteral("ManifestarNotas 3"));
            if (dfe.AsInteger(QStringLiteral("MANIFESTADA")) == 0) {
                Traco(QStringLiteral("ManifestarNotas 4"));
                Traco(QStringLiteral("ManifestarNotas 5"));
                Confirmar(dfe.AsString(QStringLiteral("CHNFE")), dfe.AsInteger(QStringLiteral("ID")), false,
                          QStringLiteral("ManifestarNotas 7"));
            }
            Traco(QStringLiteral("ManifestarNotas 8"));
            dfe.Next();
            if (ProcessarMensagens)
                ProcessarMensagens();
        }
    } catch (...) {
        fim();
        throw;
    }
    fim();
}

void TManifestacao::IniciarRodada()
{
    FEmRodada = true;
    FEnviadas.clear();
    FRegistradas = 0;
    FFalhas.clear();
}

// One line at the end of a run that sent anything: how many were registered, which were not
// (the first few keys, so that the line fits the message list).
void TManifestacao::EncerrarRodada()
{
    const int registradas = FRegistradas;
    const QStringList falhas = FFalhas;
    FEmRodada = false;
    FEnviadas.clear();
    FRegistradas = 0;
    FFalhas.clear();
    if (registradas == 0 && falhas.isEmpty())
        return;
    QString linha = QStringLiteral("Manifestação: %1 confirmação(ões) registrada(s)").arg(registradas);
    if (!falhas.isEmpty()) {
        linha += QStringLiteral("; não registrada(s): ") + falhas.mid(0, kChavesNoResumo).join(QStringLiteral(", "));
        if (falhas.size() > kChavesNoResumo)
            linha += QStringLiteral(" e mais %1").arg(falhas.size() - kChavesNoResumo);
    }
    Mensagem(linha);
}

void TManifestacao::ManifestaAtual()
{
    if (!ExigirCertificado())
        return;
    TJBQuery& notas = FDM.TBXMLNFe;
    if (notas.Active() && !notas.IsEmpty())
        ManifestarChave(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")));
    Mensagem(QStringLiteral("Manifesto concluído..."));
}

void TManifestacao::ManifestaTodos()
{
    if (!ExigirCertificado())
        return;
    TJBQuery& notas = FDM.TBXMLNFe;
    if (!notas.Active())
        notas.Open();
    for (notas.First(); !notas.Eof(); notas.Next()) {
        ManifestarChave(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")));
        if (ProcessarMensagens)
            ProcessarMensagens();
    }
    Reabrir(FDM.TBMonitoradosXML);
    Mensagem(QStringLiteral("Manifesto concluídos..."));
}
