#pragma once
// The recipient's confirmation of the operation (event 210200) for invoices addressed to the
// company: one key, the current row of the DF-e list, every pending row, and the rows of the
// downloaded-invoices list. A row is marked MANIFESTADA = 1 only when its own event was
// registered (135, 136) or already was (573).
//
// The rounds (after a consultation's download, each tick of the automatic cycle, "Manifestar
// Todas") send every pending row: not yet manifested, recorded by the distribution (it carries
// its NSU) for an invoice addressed to the company, summary or full invoice alike. A failure on
// the way (no answer, an HTTP status other than success, the service stopped) is sent again at
// the next round; a key the authority refused for good is said once and kept in table
// MANIFESTACAORECUSADA, which the rounds leave alone (by hand it can still be sent).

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
    // with the reason; the raw answer or error goes to the trace log ("error 7").
    bool ManifestarChave(const QString& AChave, qint64 AID);
    // The current row of the DF-e list, when not yet manifested.
    void ManifestarNota();
    // "Manifestar Todas": refreshes the list, then a round over every pending row; says so
    // when none is pending.
    void ManifestarNotas();
    // The automatic rounds' walk over every pending row of the current store, in the order
    // they were recorded. Says nothing when none is pending; gives how many were.
    int ManifestarPendentes();
    // The automatic confirmation of one row just recorded: sent only when it is pending.
    bool ManifestarPendente(const QString& AChave, qint64 AID);
    // The downloaded-invoices list: its current row, or all its rows (manifested or not).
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
    // Statuses of a service stopped or overloaded for the moment: tried again at the next round.
    static bool StatusTransitorio(int ACStat);

private:
    enum class TDesfecho { Registrada, Falhou, Recusada };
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
    bool PodeConfirmar(const TJBQuery& ALinha);
    TDesfecho Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void NaoRegistrada(const QString& AChave, const QString& AMotivo, const QString& ATraco, const QString& ABruto);
    void Registrar(const QString& AChave, qint64 AID);
    void Recusar(const QString& AChave, int ACStat, const QString& AMotivo);
    void Mensagem(const QString& ATexto);
    // Sends the key unless the round already did; counts the outcome in the round.
    bool Confirmar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void Reabrir(TJBQuery& AQuery);
    void Traco(const QString& ATexto);
    TDM& FDM;
    bool FEmRodada = false;
    // The service answered "consumo indevido": the rest of the round waits for the next one,
    // since every further request only lengthens the block.
    bool FConsumoIndevido = false;
    QSet<QString> FEnviadas;
    int FRegistradas = 0;
    QStringList FFalhas;
};
