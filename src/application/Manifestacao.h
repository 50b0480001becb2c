#pragma once
// The recipient's confirmation of the operation (event 210200) for invoices addressed to the
// company: one key, the current row of the DF-e list, every pending row, and the rows of the
// downloaded-invoices list. A row is marked MANIFESTADA = 1 only when its own event was
// registered (135, 136) or already was (573).
//
// The rounds (after a consultation's download, each tick of the automatic cycle, "Manifestar
// Todas") send every pending row: not yet manifested, recorded by the distribution (it carries
// its NSU) for an invoice addressed to the company, summary or full invoice alike. Only a
// refusal about the invoice itself (RecusaDaNota) sets the key aside, said once and kept in table
// MANIFESTACAORECUSADA, which the rounds leave alone (by hand it can still be sent). What is not
// about the key ends the round at once and leaves every key pending: no answer at all (time-out,
// refused connection, TLS), a batch the service did not process, a refusal of the event for the
// certificate, the message, the environment, the author or the event's date against the
// authority's clock, and undue consumption (656), after which nothing is sent for the company
// until the service's wait is over. The event dated before the invoice (577, 579) says that key's
// line, leaves it pending and the round goes on. Only the event service's own answer about the
// key says the failure is the key's: an HTTP error, a SOAP fault, the service stopped (108, 109),
// no answer for the key or a status not catalogued is the service's, as is no answer at all. The
// round then ends on one line, the key goes behind the others at the next round
// (MANIFESTACAOPENDENTE keeps when) and the automatic rounds wait, doubling (TDM::EsperaEventos),
// until the service answers about a key; a click tries at once. In the walk over the pending
// rows a key's unchanged line is said once a day.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TDM;
class TJBQuery;

class TManifestacao {
public:
    explicit TManifestacao(TDM& ADM);

    std::function<void(const QString&)> AdicionaMensagem;
    std::function<void()> ProcessarMensagens;
    // Refreshes the DF-e list before "Manifestar Todas" (the download's list refresh).
    std::function<void()> AtualizarLista;
    // The certificate's CNPJ; by default the data module's NF-e component's.
    std::function<QString()> CNPJCertificado;

    // Confirmation of one key by hand, with the row's ID as the batch number, also of a key
    // refused before. True when the row was marked. A key not registered is one message line
    // with the reason; the raw answer or error goes to the trace log ("error 7"). Nothing is
    // sent while the event service's wait lasts (said with its end).
    bool ManifestarChave(const QString& AChave, qint64 AID);
    // The current row of the DF-e list, when not yet manifested (else says it already is).
    void ManifestarNota();
    // "Manifestar Todas": refreshes the list, then a round over every pending row; says so
    // when none is pending.
    void ManifestarNotas();
    // The automatic rounds' walk over every pending row of the current store, in the order
    // they were recorded. Says nothing when none is pending; gives how many were. Sends nothing
    // while the wait after a failure of the service lasts.
    int ManifestarPendentes();
    // The automatic confirmation of one row just recorded: sent only when it is pending (and
    // not while that wait lasts).
    bool ManifestarPendente(const QString& AChave, qint64 AID);
    // The downloaded-invoices list: its current row, or all its rows (manifested or not, but
    // never those addressed to someone else). "Manifesta todos" stops where a round would.
    void ManifestaAtual();
    void ManifestaTodos();

    // A round groups the confirmations of one consultation, one tick of the automatic cycle or
    // one "Manifestar Todas": inside it a key is sent at most once, and one line at its end
    // sums up what it sent. ManifestarNota and ManifestarNotas outside a round are one of their own.
    void IniciarRodada();
    void EncerrarRodada();
    // Keys named in the summary before "e mais N".
    static constexpr int kChavesNoResumo = 10;

    static const QString kNenhumaPendente;
    // A refusal of the event that is about the invoice (it does not exist, is not the company's,
    // was cancelled or denied, its time for the event is over...): the key is set aside.
    static bool RecusaDaNota(int ACStat);
    // Those statuses: a key set aside for any other is pending again (the schema upgrade).
    static QStringList StatusRecusasDaNota();
    // The moment the event service may be asked again for the company after undue
    // consumption; invalid when it may be asked now.
    QDateTime FimDaEspera();
    // "aguarde até HH:MM para manifestar novamente".
    static QString TextoAguarde(const QDateTime& AFim);

private:
    // Interrompida: nothing about the key, the round ends and the keys stay pending. Pendente:
    // the key's own answer, neither a registration nor a refusal about the invoice.
    enum class TDesfecho { Registrada, Recusada, Pendente, Interrompida };
    struct TPendente {
        qint64 ID = 0;
        QString Chave;
    };
    bool ExigirCertificado();
    // The pending rows of the current store (only the row AID when given).
    QVector<TPendente> Pendentes(qint64 AID = 0);
    // Why a row is never confirmed (imported from a folder, issued by the company); empty
    // when it may be.
    QString MotivoSemConfirmacao(const QString& ANFe, const QString& AEmitente);
    // The recipient when the row's invoice is addressed to someone else (its text names
    // another, or the refresh filed it as another's); empty when it is the company's.
    QString OutroDestinatario(qint64 AID);
    // Says why the row is not sent, in one line, when it may not be (addressed to someone
    // else: only when asked to look).
    bool PodeConfirmar(const TJBQuery& ALinha, bool AVerDestinatario = true);
    // True while the event service's wait lasts (for an automatic round, also the wait after a
    // failure of the service): said (a click) or traced (an automatic round); a round that
    // meets it sends nothing more.
    bool EmEspera(bool AAutomatica);
    // The walk over the pending rows, for a round of the cycle or "Manifestar Todas".
    int PercorrerPendentes(bool AAutomatica);
    // Ends the round for a cause that is not about the key, in one line: the cause, then
    // what follows (by default: the keys stay pending).
    TDesfecho Interromper(const QString& AChave, const QString& ACausa, const QString& ATraco, const QString& ABruto,
                          const QString& AEntao = QString());
    // Undue consumption: the wait starts now; its end is said at once.
    TDesfecho ConsumoIndevido(const QString& AChave, int ACStat, const QString& AXMotivo, const QString& ATraco,
                              const QString& ABruto);
    TDesfecho Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void NaoRegistrada(const QString& AChave, const QString& AMotivo, const QString& ATraco, const QString& ABruto);
    // The key stays pending with its own line.
    TDesfecho Pendente(const QString& AChave, int ACStat, const QString& AMotivo, const QString& ATraco,
                       const QString& ABruto);
    // The service failed without an answer about the key: the round ends, the key goes behind
    // and the automatic rounds wait.
    TDesfecho FalhaDoServico(const QString& AChave, const QString& ACausa, const QString& ATraco,
                             const QString& ABruto);
    // Keeps the key's answer; true when its line is to be said (new, changed, or a day old).
    bool LembrarResposta(const QString& AChave, int ACStat, const QString& AMotivo);
    // The key goes behind the others at the next round.
    void Atrasar(const QString& AChave);
    void Registrar(const QString& AChave, qint64 AID);
    void Recusar(const QString& AChave, int ACStat, const QString& AMotivo);
    void Mensagem(const QString& ATexto);
    // Sends the key unless the round already did or ended; counts the outcome in the round.
    bool Confirmar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void Reabrir(TJBQuery& AQuery);
    void Traco(const QString& ATexto);
    TDM& FDM;
    bool FEmRodada = false;
    // The round ended (see Interromper) or met the service's wait: the rest waits for the next.
    bool FInterrompida = false;
    // The walk over the pending rows: a key's unchanged line is not said again.
    bool FNaoRepetir = false;
    QSet<QString> FEnviadas;
    int FRegistradas = 0;
    QStringList FFalhas;
};
