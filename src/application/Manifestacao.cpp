#include "Manifestacao.h"

#include "ProcessosXML.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "Encerramento.h"
#include "EsperaSefaz.h"
#include "JBCommand.h"
#include "KerboDFeSSL.h"
#include "KerboDFeWebService.h"
#include "KerboFalhaTransporte.h"
#include "KerboNFeWebServices.h"
#include "KerboUtilTexto.h"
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

// Refusals of the event that are about the invoice itself: sent again, the key would meet the
// same answer, so it is set aside. A duplicate of this very event (573) counts as registered.
// The event dated before the invoice's issue (577) or authorisation (579) is left out: it passes
// later.
constexpr int kRecusasDaNota[] = {
    217,  // the invoice is not in the authority's base
    236,  // the key's check digit is wrong
    494,  // no invoice has this key
    613,  // the key differs from the invoice's in the authority's base
    614,  // the key is malformed: its state,
    615,  //   its year,
    616,  //   its month,
    617,  //   its issuer's CNPJ,
    618,  //   its model,
    619,  //   its number
    574,  // the event's author is not the invoice's issuer
    575,  // the event's author is not the invoice's recipient
    580,  // the event needs an authorised invoice: this one was cancelled or denied
    596,  // the time for this event on the invoice is over
    650,  // a manifestation (awareness) of an invoice cancelled or denied
    651,  // a manifestation (operation not recognised) of an invoice cancelled or denied
    653,  // the invoice was cancelled
    654,  // the invoice was denied
    655,  // the recipient's final manifestation of the invoice is already registered
};

// Refusals of the event that say nothing of the key: every key would meet them alike, so the
// round ends at the first.
constexpr int kRecusasAlheias[] = {
    213,                                // the author's CNPJ differs from the certificate's
    214, 215, 225,                      // the message: its size, its schema
    238, 239, 242, 243,                 //   its header's version, a malformed XML
    402, 404, 409, 410, 411, 587, 588,  //   its encoding, namespaces, header fields
    491, 492, 493, 572,                 //   the event's type, version, schema, Id
    252,                                // the environment
    280, 281, 282, 283, 284, 285, 286,  // the transmitter's certificate
    290, 291, 292, 293, 294, 295, 296,  // the signing certificate
    297, 298,                           //   and the signature
    489, 490,                           // the author's CNPJ or CPF
    576,                                // the author may not send this event
    578,                                // the event dated after the authority's clock
};

// The key's own answers that pass later: the event dated before the invoice's issue (577) or
// its authorisation (579). The key stays pending and the round goes on.
constexpr int kRespostasDaChave[] = {577, 579};

// Any other status (the service stopped, 108 or 109, or one not catalogued), an HTTP error, a
// SOAP fault or no answer for the key is the event service's failure, not the key's: only its
// own answers decide, never another server's.

// A key's line that did not change is said again after this long.
constexpr int kRepetirLinhaAposSegundos = 24 * 60 * 60;

template <std::size_t N>
bool Contem(const int (&ALista)[N], int ACStat)
{
    return std::find(std::begin(ALista), std::end(ALista), ACStat) != std::end(ALista);
}

// The recipient's CNPJ or CPF of a full invoice's text; empty for a summary (which only its
// recipient receives) or a text that cannot be read.
QString DestinatarioDoTexto(const QString& AXML)
{
    QXmlStreamReader leitor(AXML);
    bool noDest = false;
    while (!leitor.atEnd()) {
        switch (leitor.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return QString();
            case QXmlStreamReader::StartElement:
                if (leitor.name() == QLatin1String("dest"))
                    noDest = true;
                else if (noDest && (leitor.name() == QLatin1String("CNPJ") || leitor.name() == QLatin1String("CPF")))
                    return leitor.readElementText().trimmed();
                break;
            case QXmlStreamReader::EndElement:
                if (leitor.name() == QLatin1String("dest"))
                    return QString();
                break;
            default:
                break;
        }
    }
    return QString();
}

// The cause of a round ended by the service's failure on a key.
QString SemRespostaSobre(const QString& AChave, const QString& AMotivo)
{
    return QStringLiteral("falha do serviço de eventos, sem resposta sobre a chave %1 (%2)").arg(AChave, AMotivo);
}

QString LinhaNaoRegistrada(const QString& AChave, const QString& AMotivo)
{
    return QStringLiteral("Manifestação não registrada para a chave %1: %2").arg(AChave, AMotivo);
}

// What the transport saw when a request failed: the component reports it with that attempt's
// codes, for as long as the object lives.
struct FalhaEnvio {
    bool houve = false;
    int http = 0;
    QByteArray resposta;
    QString descricao;

    explicit FalhaEnvio(TKerboNFe& ANFe) : nfe(ANFe), anterior(ANFe.OnTransmitError)
    {
        nfe.OnTransmitError = [this](int AHttp, int interno, const QString& url, const QString& dados,
                                     const QString& acao, bool& retentar, bool& tratado) {
            houve = true;
            http = AHttp;
            TDFeSSLHttpClass* transporte = nfe.SSL() ? nfe.SSL()->SSLHttpClass() : nullptr;
            resposta = transporte ? transporte->DataResp() : QByteArray();
            descricao = transporte ? transporte->LastErrorDesc() : QString();
            if (anterior)
                anterior(AHttp, interno, url, dados, acao, retentar, tratado);
        };
    }
    ~FalhaEnvio() { nfe.OnTransmitError = anterior; }
    FalhaEnvio(const FalhaEnvio&) = delete;
    FalhaEnvio& operator=(const FalhaEnvio&) = delete;

    // The HTTP status with its meaning and the fault's own text, or the transport's
    // description; empty when the transport saw nothing wrong.
    QString Motivo() const
    {
        if (houve && http != 0 && !KerboServicosSefaz::HTTPStatusAceito(http)) {
            const QString texto = TextoFalhaSoap(resposta);
            return texto.isEmpty() ? DescreverStatusHTTP(http) : DescreverStatusHTTP(http) + QStringLiteral(": ") + texto;
        }
        return houve ? PrimeiraLinha(descricao) : QString();
    }

private:
    TKerboNFe& nfe;
    const TKerboDFeOnTransmitError anterior;
};

}  // namespace

const QString TManifestacao::kNenhumaPendente = QStringLiteral("Nenhuma nota pendente de manifestação");

bool TManifestacao::RecusaDaNota(int ACStat)
{
    return Contem(kRecusasDaNota, ACStat);
}

QStringList TManifestacao::StatusRecusasDaNota()
{
    QStringList r;
    for (const int cStat : kRecusasDaNota)
        r << QString::number(cStat);
    return r;
}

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
    Mensagem(LinhaNaoRegistrada(AChave, AMotivo));
}

// The key stays pending with its own line; in the walk over the pending rows a line already
// said is not said again until it changes or a day has passed.
TManifestacao::TDesfecho TManifestacao::Pendente(const QString& AChave, int ACStat, const QString& AMotivo,
                                                 const QString& ATraco, const QString& ABruto)
{
    Traco(ATraco + QLatin1Char(' ') + AChave + QStringLiteral(": ") + ABruto);
    if (LembrarResposta(AChave, ACStat, AMotivo) || !FNaoRepetir)
        Mensagem(LinhaNaoRegistrada(AChave, AMotivo));
    return TDesfecho::Pendente;
}

// The service failed on this key without saying anything of it: every other key would meet the
// same service, so the round ends here, the key goes behind the others and the automatic rounds
// leave the service alone for a while (a click still tries at once).
TManifestacao::TDesfecho TManifestacao::FalhaDoServico(const QString& AChave, const QString& ACausa,
                                                       const QString& ATraco, const QString& ABruto)
{
    Atrasar(AChave);
    TEsperaEnvio& espera = FDM.EsperaEventos;
    espera.Falhou(ACausa);
    return Interromper(AChave, ACausa, ATraco, ABruto,
                       QStringLiteral("as notas seguem pendentes - próxima tentativa automática a partir de %1")
                           .arg(TEsperaSefaz::Quando(espera.Ate())));
}

bool TManifestacao::LembrarResposta(const QString& AChave, int ACStat, const QString& AMotivo)
{
    const QString motivo = AMotivo.simplified().left(255);
    bool dizer = true;
    try {
        TJBQuery q(FDM.NomeConexao());
        q.SetSQL(QStringLiteral("select XMOTIVO, DITA from MANIFESTACAOPENDENTE where CODLOJA = :codloja and CHNFE = "
                                ":chave"));
        q.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
        q.ParamByName(QStringLiteral("chave"), AChave);
        q.Open();
        const QDateTime dita = q.IsEmpty() ? QDateTime() : q.FieldByName(QStringLiteral("DITA")).toDateTime();
        dizer = q.IsEmpty() || q.AsString(QStringLiteral("XMOTIVO")) != motivo || !dita.isValid() ||
                dita.secsTo(QDateTime::currentDateTime()) >= kRepetirLinhaAposSegundos;
        q.Close();
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText =
            QStringLiteral("update or insert into MANIFESTACAOPENDENTE (CODLOJA, CHNFE, CSTAT, XMOTIVO, DITA, "
                           "FALHASEMCAUSA) values (:codloja, :chave, :cstat, :motivo, %1, null) matching (CODLOJA, "
                           "CHNFE)")
                .arg(dizer ? QStringLiteral("current_timestamp") : QStringLiteral("DITA"));
        if (!dizer)
            cmd.CommandText = QStringLiteral("update MANIFESTACAOPENDENTE set CSTAT = :cstat, XMOTIVO = :motivo, "
                                             "FALHASEMCAUSA = null where CODLOJA = :codloja and CHNFE = :chave");
        cmd.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
        cmd.ParamByName(QStringLiteral("chave"), AChave);
        cmd.ParamByName(QStringLiteral("cstat"), ACStat);
        cmd.ParamByName(QStringLiteral("motivo"), motivo);
        cmd.Execute();
    } catch (const std::exception& e) {
        Traco(QStringLiteral("Resposta da manifestação não guardada %1: %2").arg(AChave, QString::fromUtf8(e.what())));
    }
    return dizer;
}

void TManifestacao::Atrasar(const QString& AChave)
{
    try {
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update or insert into MANIFESTACAOPENDENTE (CODLOJA, CHNFE, FALHASEMCAUSA) "
                                         "values (:codloja, :chave, current_timestamp) matching (CODLOJA, CHNFE)");
        cmd.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
        cmd.ParamByName(QStringLiteral("chave"), AChave);
        cmd.Execute();
    } catch (const std::exception& e) {
        Traco(QStringLiteral("Ordem da manifestação não guardada %1: %2").arg(AChave, QString::fromUtf8(e.what())));
    }
}

void TManifestacao::Registrar(const QString& AChave, qint64 AID)
{
    TJBCommand cmd(FDM.NomeConexao());
    cmd.CommandText = QStringLiteral("update xmlnfe set MANIFESTADA=1 where ID = :ID");
    cmd.ParamByName(QStringLiteral("ID"), AID);
    cmd.Execute();
    TJBCommand livre(FDM.NomeConexao());
    livre.CommandText = QStringLiteral("delete from MANIFESTACAORECUSADA where CODLOJA = :codloja and CHNFE = :chave");
    livre.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
    livre.ParamByName(QStringLiteral("chave"), AChave);
    livre.Execute();
    TJBCommand lembrada(FDM.NomeConexao());
    lembrada.CommandText = QStringLiteral("delete from MANIFESTACAOPENDENTE where CODLOJA = :codloja and CHNFE = :chave");
    lembrada.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
    lembrada.ParamByName(QStringLiteral("chave"), AChave);
    lembrada.Execute();
}

// Kept apart so that the rounds leave the key alone; a failure to keep it only means the next
// round asks again.
void TManifestacao::Recusar(const QString& AChave, int ACStat, const QString& AMotivo)
{
    try {
        TJBCommand cmd(FDM.NomeConexao());
        cmd.CommandText = QStringLiteral("update or insert into MANIFESTACAORECUSADA (CODLOJA, CHNFE, CSTAT, XMOTIVO, "
                                         "DATA) values (:codloja, :chave, :cstat, :motivo, current_timestamp) "
                                         "matching (CODLOJA, CHNFE)");
        cmd.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
        cmd.ParamByName(QStringLiteral("chave"), AChave);
        cmd.ParamByName(QStringLiteral("cstat"), ACStat);
        cmd.ParamByName(QStringLiteral("motivo"), AMotivo.simplified().left(255));
        cmd.Execute();
    } catch (const std::exception& e) {
        Traco(QStringLiteral("Manifestação recusada não guardada %1: %2").arg(AChave, QString::fromUtf8(e.what())));
    }
}

TManifestacao::TDesfecho TManifestacao::Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa,
                                               const QString& ATraco)
{
    TKerboNFe& nfe = FDM.KerboNFe1;
    TNFeEnvEvento& ws = nfe.WebServices().EnvEvento();

    FalhaEnvio falha(nfe);
    // Asked each time: the component may make its transport anew.
    auto transporte = [&]() -> TDFeSSLHttpClass* { return nfe.SSL() ? nfe.SSL()->SSLHttpClass() : nullptr; };

    // One line for the user: what the transport saw when the send failed, a SOAP fault's own
    // text, the service's status when it refused the batch, else the error's first line (a
    // processed batch's status says nothing of a failure after it).
    auto motivo = [&](const QString& AErro) {
        if (const QString visto = falha.Motivo(); !visto.isEmpty())
            return visto;
        if (TDFeSSLHttpClass* t = transporte())
            if (const QString texto = TextoFalhaSoap(t->DataResp()); !texto.isEmpty())
                return QStringLiteral("falha SOAP: ") + texto;
        if (ws.cStat != 0 && ws.cStat != 128)
            return QStringLiteral("%1 - %2").arg(ws.cStat).arg(ws.xMotivo);
        const QString linha = PrimeiraLinha(AErro);
        return linha.isEmpty() ? QStringLiteral("lote de eventos não processado") : linha;
    };
    // A batch that did not come back processed says nothing of the key, and every other key
    // would meet the same: the round ends. A refusal of the whole batch for a cause it names
    // (the certificate, the message, the environment) waits for the next round; no answer at all
    // (time-out, refused connection, TLS), an HTTP error, a SOAP fault, the service stopped (108,
    // 109) or a status the program does not know is the service's failure.
    auto semLote = [&](const QString& AMotivo, const QString& ABruto) {
        // Failed before anything went (the message's schema, its signature): not the service's.
        if (!falha.houve && (!transporte() || transporte()->DataReq().isEmpty()))
            return Interromper(AChave, QStringLiteral("evento não enviado (%1)").arg(AMotivo), ATraco, ABruto);
        if (falha.houve && falha.http == 0)
            return FalhaDoServico(
                AChave, QStringLiteral("falha de comunicação com o serviço de eventos (%1)").arg(AMotivo), ATraco,
                ABruto);
        if (!falha.houve && ws.cStat == 656)
            return ConsumoIndevido(AChave, ws.cStat, ws.xMotivo, ATraco, ABruto);
        if (!falha.houve && Contem(kRecusasAlheias, ws.cStat))
            return Interromper(AChave, QStringLiteral("lote não processado pela SEFAZ (%1)").arg(AMotivo), ATraco,
                               ABruto);
        return FalhaDoServico(AChave, SemRespostaSobre(AChave, AMotivo), ATraco, ABruto);
    };

    // What a previous send left is not this one's answer.
    ws.cStat = 0;
    ws.xMotivo.clear();
    if (TDFeSSLHttpClass* t = transporte())
        t->DataReq().clear();
    // The service answered about the key: what fails after it (keeping the answer) is not the
    // service's.
    bool respondida = false;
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
            return semLote(motivo(ws.Msg()), falha.houve ? QString::fromUtf8(falha.resposta) : ws.RetornoWS());
        }
        // A processed batch says nothing of this event: its own answer decides.
        const TRetInfEvento& ret = nfe.EventoNFe().Evento[0]->RetInfEvento;
        const bool daChave = EventoRegistrado(ret.cStat) || ret.cStat == 656 || RecusaDaNota(ret.cStat) ||
                             Contem(kRecusasAlheias, ret.cStat) || Contem(kRespostasDaChave, ret.cStat);
        if (!daChave)
            return FalhaDoServico(AChave,
                                  SemRespostaSobre(AChave, ret.cStat == 0 ? QStringLiteral("sem retEvento para a chave")
                                                                          : QStringLiteral("%1 - %2")
                                                                                .arg(ret.cStat)
                                                                                .arg(ret.xMotivo)),
                                  ATraco, ws.RetornoWS());
        respondida = true;
        // The service works again.
        FDM.EsperaEventos.Enviou();
        if (EventoRegistrado(ret.cStat)) {
            Registrar(AChave, AID);
            return TDesfecho::Registrada;
        }
        if (ret.cStat == 656)
            return ConsumoIndevido(AChave, ret.cStat, ret.xMotivo, ATraco, ws.RetornoWS());
        const QString m = QStringLiteral("%1 - %2").arg(ret.cStat).arg(ret.xMotivo);
        if (RecusaDaNota(ret.cStat)) {
            NaoRegistrada(AChave, m, ATraco, ws.RetornoWS());
            Recusar(AChave, ret.cStat, m);
            return TDesfecho::Recusada;
        }
        if (Contem(kRecusasAlheias, ret.cStat))
            return Interromper(AChave,
                               QStringLiteral("evento recusado pela SEFAZ por motivo alheio à nota (%1)").arg(m),
                               ATraco, ws.RetornoWS());
        return Pendente(AChave, ret.cStat, m, ATraco, ws.RetornoWS());
    } catch (const std::exception& e) {
        const QString erro = QString::fromUtf8(e.what());
        if (respondida)
            return Pendente(AChave, 0, PrimeiraLinha(erro), ATraco, erro);
        // A refused batch raises with its reason alone: the answer read goes with it.
        const QString& resposta = ws.RetornoWS();
        return semLote(motivo(erro),
                       resposta.isEmpty() || erro.contains(resposta) ? erro : erro + QStringLiteral("\r\n") + resposta);
    }
}

TManifestacao::TDesfecho TManifestacao::Interromper(const QString& AChave, const QString& ACausa,
                                                    const QString& ATraco, const QString& ABruto,
                                                    const QString& AEntao)
{
    FInterrompida = true;
    Traco(ATraco + QLatin1Char(' ') + AChave + QStringLiteral(": ") + ABruto);
    Mensagem(QStringLiteral("Manifestação interrompida: %1; %2")
                 .arg(ACausa, AEntao.isEmpty() ? QStringLiteral("as notas seguem pendentes") : AEntao));
    return TDesfecho::Interrompida;
}

// Each further request only lengthens the block: none goes for the company until the wait,
// kept in the database, is over.
TManifestacao::TDesfecho TManifestacao::ConsumoIndevido(const QString& AChave, int ACStat, const QString& AXMotivo,
                                                        const QString& ATraco, const QString& ABruto)
{
    const QString cnpj = CNPJCertificado ? CNPJCertificado() : QString();
    QDateTime fim;
    try {
        const TEsperaSefaz espera(FDM, TEsperaSefaz::kEventos);
        espera.Registrar(cnpj, ACStat);
        fim = espera.Ate(cnpj);
    } catch (const std::exception& e) {
        Traco(QStringLiteral("Espera da manifestação não guardada: ") + QString::fromUtf8(e.what()));
    }
    if (!fim.isValid())
        fim = QDateTime::currentDateTime().addSecs(TEsperaSefaz::kMinutos * 60);
    return Interromper(AChave, QStringLiteral("%1 - %2").arg(ACStat).arg(AXMotivo), ATraco, ABruto,
                       TextoAguarde(fim));
}

QDateTime TManifestacao::FimDaEspera()
{
    return TEsperaSefaz(FDM, TEsperaSefaz::kEventos).Ate(CNPJCertificado ? CNPJCertificado() : QString());
}

QString TManifestacao::TextoAguarde(const QDateTime& AFim)
{
    return QStringLiteral("aguarde até %1 para manifestar novamente").arg(TEsperaSefaz::Quando(AFim));
}

bool TManifestacao::EmEspera(bool AAutomatica)
{
    if (FInterrompida && FEmRodada)
        return true;
    const QDateTime fim = FimDaEspera();
    QString linha;
    if (fim.isValid())
        linha = QStringLiteral("Manifestação: %1 (regra da SEFAZ após 'consumo indevido')").arg(TextoAguarde(fim));
    else if (const QDateTime ate = FDM.EsperaEventos.Ate(); AAutomatica && ate.isValid())
        linha = QStringLiteral("Manifestação automática em espera até %1 (%2)")
                    .arg(TEsperaSefaz::Quando(ate), FDM.EsperaEventos.Causa());
    if (linha.isEmpty())
        return false;
    if (AAutomatica)
        Traco(linha);
    else
        Mensagem(linha);
    if (FEmRodada)
        FInterrompida = true;
    return true;
}

bool TManifestacao::Confirmar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco)
{
    if (FEmRodada) {
        if (FEnviadas.contains(AChave) || FInterrompida)
            return false;
        FEnviadas.insert(AChave);
    } else {
        FInterrompida = false;
    }
    const TDesfecho desfecho = Enviar(AChave, AID, ALimparJustificativa, ATraco);
    if (FEmRodada) {
        if (desfecho == TDesfecho::Registrada)
            ++FRegistradas;
        else if (desfecho != TDesfecho::Interrompida)
            FFalhas << AChave;
    }
    return desfecho == TDesfecho::Registrada;
}

bool TManifestacao::ManifestarChave(const QString& AChave, qint64 AID)
{
    if (EmEspera(false))
        return false;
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

QString TManifestacao::MotivoSemConfirmacao(const QString& ANFe, const QString& AEmitente)
{
    if (ANFe.trimmed() == QLatin1String("L"))
        return QStringLiteral("nota importada de pasta monitorada");
    const QString empresa = ApenasDigitos(CNPJCertificado ? CNPJCertificado() : QString());
    if (!empresa.isEmpty() && ApenasDigitos(AEmitente) == empresa)
        return QStringLiteral("nota emitida pela própria empresa");
    return QString();
}

QString TManifestacao::OutroDestinatario(qint64 AID)
{
    const QString empresa = ApenasDigitos(CNPJCertificado ? CNPJCertificado() : QString());
    TJBQuery q(FDM.NomeConexao());
    q.SetSQL(QStringLiteral("select XML, CAMINHOLOCAL from XMLNFE where ID = :id"));
    q.ParamByName(QStringLiteral("id"), AID);
    q.Open();
    if (q.IsEmpty())
        return QString();
    const QString destinatario = ApenasDigitos(DestinatarioDoTexto(q.AsString(QStringLiteral("XML"))));
    if (!empresa.isEmpty() && !destinatario.isEmpty() && destinatario != empresa)
        return destinatario;
    // The refresh renames the file of an invoice that is not the company's.
    if (q.AsString(QStringLiteral("CAMINHOLOCAL")).trimmed().endsWith(QLatin1String("-transp.xml"), Qt::CaseInsensitive))
        return destinatario.isEmpty() ? QStringLiteral("?") : destinatario;
    return QString();
}

bool TManifestacao::PodeConfirmar(const TJBQuery& ALinha, bool AVerDestinatario)
{
    QString motivo =
        MotivoSemConfirmacao(ALinha.AsString(QStringLiteral("NFE")), ALinha.AsString(QStringLiteral("CNPJCPF")));
    if (motivo.isEmpty() && AVerDestinatario) {
        const QString outro = OutroDestinatario(ALinha.AsInteger(QStringLiteral("ID")));
        if (outro == QLatin1String("?"))
            motivo = QStringLiteral("nota endereçada a outro destinatário");
        else if (!outro.isEmpty())
            motivo = QStringLiteral("nota endereçada a outro destinatário (%1)").arg(outro);
    }
    if (motivo.isEmpty())
        return true;
    Mensagem(QStringLiteral("Manifestação não enviada para a chave %1: %2")
                 .arg(ALinha.AsString(QStringLiteral("CHNFE")).trimmed(), motivo));
    return false;
}

// Rows the distribution recorded (with their NSU), not yet manifested nor refused for good, and
// not invoices the refresh found addressed to someone else ("-transp.xml"); then those issued
// by the company and the full invoices, still waiting for their refresh, of another recipient
// are left out.
// Keys whose last failure was not explained go behind the others, the latest last, so that
// none holds the rest back for good.
QVector<TManifestacao::TPendente> TManifestacao::Pendentes(qint64 AID)
{
    TJBQuery q(FDM.NomeConexao());
    q.SetSQL(QStringLiteral("select x.ID, x.CHNFE, x.NFE, x.CNPJCPF from XMLNFE x where coalesce(x.CODLOJA, 0) = "
                            ":codloja and coalesce(x.MANIFESTADA, 0) = 0 and x.NFE in ('F', 'T') and "
                            "coalesce(x.NSU, 0) > 0 and coalesce(x.CAMINHOLOCAL, '') not like '%-transp.xml' and "
                            "not exists (select 1 from MANIFESTACAORECUSADA r where r.CODLOJA = :loja and "
                            "r.CHNFE = x.CHNFE)%1 order by (select p.FALHASEMCAUSA from MANIFESTACAOPENDENTE p "
                            "where p.CODLOJA = :lojap and p.CHNFE = x.CHNFE) nulls first, x.ID")
                 .arg(AID > 0 ? QStringLiteral(" and x.ID = :id") : QString()));
    q.ParamByName(QStringLiteral("codloja"), FDM.varcodigolojaatual);
    q.ParamByName(QStringLiteral("loja"), FDM.varcodigolojaatual);
    q.ParamByName(QStringLiteral("lojap"), FDM.varcodigolojaatual);
    if (AID > 0)
        q.ParamByName(QStringLiteral("id"), AID);
    q.Open();
    QVector<TPendente> r;
    for (q.First(); !q.Eof(); q.Next()) {
        const QString chave = q.AsString(QStringLiteral("CHNFE")).trimmed();
        if (chave.isEmpty() ||
            !MotivoSemConfirmacao(q.AsString(QStringLiteral("NFE")), q.AsString(QStringLiteral("CNPJCPF"))).isEmpty())
            continue;
        const qint64 id = q.AsInteger(QStringLiteral("ID"));
        if (q.AsString(QStringLiteral("NFE")).trimmed() == QLatin1String("F") && !OutroDestinatario(id).isEmpty())
            continue;
        r.append({id, chave});
    }
    return r;
}

void TManifestacao::ManifestarNota()
{
    if (!ExigirCertificado() || EmEspera(false))
        return;
    const bool propria = !FEmRodada;
    if (propria)
        IniciarRodada();
    TJBQuery& dfe = FDM.TBXmlDfe;
    try {
        if (dfe.Active() && !dfe.IsEmpty() && dfe.AsInteger(QStringLiteral("MANIFESTADA")) != 0)
            Mensagem(QStringLiteral("Manifestação não enviada para a chave %1: nota já manifestada")
                         .arg(dfe.AsString(QStringLiteral("CHNFE")).trimmed()));
        else if (dfe.Active() && !dfe.IsEmpty() && PodeConfirmar(dfe))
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

int TManifestacao::ManifestarPendentes() { return PercorrerPendentes(true); }

int TManifestacao::PercorrerPendentes(bool AAutomatica)
{
    const QVector<TPendente> pendentes = Pendentes();
    if (pendentes.isEmpty() || EmEspera(AAutomatica))
        return int(pendentes.size());
    Traco(QStringLiteral("ManifestarNotas 2"));
    struct NaoRepetir {
        bool& ativo;
        explicit NaoRepetir(bool& AAtivo) : ativo(AAtivo) { ativo = true; }
        ~NaoRepetir() { ativo = false; }
    } naoRepetir(FNaoRepetir);
    for (const TPendente& p : pendentes) {
        if (FInterrompida)
            break;
        if (EncerramentoPedido()) {
            Mensagem(LinhaInterrompida(QStringLiteral("Manifestação"), QStringLiteral("chave ") + p.Chave,
                                       QStringLiteral("as confirmações pendentes ficam para a próxima rodada.")));
            break;
        }
        Traco(QStringLiteral("ManifestarNotas 3"));
        Confirmar(p.Chave, p.ID, false, QStringLiteral("ManifestarNotas 7"));
        Traco(QStringLiteral("ManifestarNotas 8"));
        if (ProcessarMensagens)
            ProcessarMensagens();
    }
    FDM.KerboNFe1.EventoNFe().Evento.Clear();
    return int(pendentes.size());
}

bool TManifestacao::ManifestarPendente(const QString& AChave, qint64 AID)
{
    const QVector<TPendente> pendente = Pendentes(AID);
    if (pendente.isEmpty() || pendente[0].Chave != AChave.trimmed() || EmEspera(true))
        return false;
    return Confirmar(pendente[0].Chave, AID, false, QStringLiteral("error 7"));
}

void TManifestacao::ManifestarNotas()
{
    if (!ExigirCertificado() || EmEspera(false))
        return;
    TJBQuery& dfe = FDM.TBXmlDfe;
    if (AtualizarLista)
        AtualizarLista();
    Traco(QStringLiteral("ManifestarNotas 1"));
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
        if (PercorrerPendentes(false) == 0)
            Mensagem(kNenhumaPendente);
    } catch (...) {
        fim();
        throw;
    }
    fim();
}

void TManifestacao::IniciarRodada()
{
    FEmRodada = true;
    FInterrompida = false;
    FEnviadas.clear();
    FRegistradas = 0;
    FFalhas.clear();
}

// One line at the end of a round that sent anything: how many were registered, which were not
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
    if (!ExigirCertificado() || EmEspera(false))
        return;
    TJBQuery& notas = FDM.TBXMLNFe;
    // The chosen row goes as it is: by hand the user may insist.
    if (notas.Active() && !notas.IsEmpty() && PodeConfirmar(notas, false))
        Confirmar(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")), true,
                  QStringLiteral("error 7"));
    Mensagem(QStringLiteral("Manifesto concluído..."));
}

void TManifestacao::ManifestaTodos()
{
    if (!ExigirCertificado() || EmEspera(false))
        return;
    TJBQuery& notas = FDM.TBXMLNFe;
    if (!notas.Active())
        notas.Open();
    for (notas.First(); !notas.Eof(); notas.Next()) {
        if (EncerramentoPedido()) {
            Mensagem(LinhaInterrompida(QStringLiteral("Manifestação"),
                                       QStringLiteral("chave ") + notas.AsString(QStringLiteral("CHNFE")).trimmed(),
                                       QStringLiteral("as notas seguintes não foram manifestadas.")));
            break;
        }
        if (PodeConfirmar(notas)) {
            Confirmar(notas.AsString(QStringLiteral("CHNFE")), notas.AsInteger(QStringLiteral("ID")), true,
                      QStringLiteral("error 7"));
            // What ended a round ends the walk: the rest would meet the same.
            if (FInterrompida)
                break;
        }
        if (ProcessarMensagens)
            ProcessarMensagens();
    }
    Reabrir(FDM.TBMonitoradosXML);
    Mensagem(QStringLiteral("Manifesto concluídos..."));
}
