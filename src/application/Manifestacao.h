#pragma once
// The recipient's confirmation of the operation (event 210200) for invoices addressed to the
// company: one key, the current row of the DF-e list, every row not yet manifested, and the
// rows of the downloaded-invoices list. A row is marked MANIFESTADA = 1 only when its own
// event was registered (135, 136) or already was (573).

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TDM;
class TJBQuery;

class TManifestacao {
public:
    explicit TManifestacao(TDM& ADM);

    std::function<void(const QString&)> AdicionaMensagem;
    std::function<void()> ProcessarMensagens;
    // Refreshes the DF-e list before every row is manifested (the download's list refresh).
    std::function<void()> AtualizarLista;
    // The certificate's CNPJ; by default the data module's NF-e component's.
    std::function<QString()> CNPJCertificado;

    // Confirmation of one key with the row's ID as the batch number. True when the row was
    // marked. A key not registered is one message line with the reason; the raw answer or
    // error goes to the trace log ("error 7").
    bool ManifestarChave(const QString& AChave, qint64 AID);
    // The current row of the DF-e list, when not yet manifested.
    void ManifestarNota();
    // Every row of the DF-e list not yet manifested.
    void ManifestarNotas();
    // The downloaded-invoices list: its current row, or all its rows (manifested or not).
    void ManifestaAtual();
    void ManifestaTodos();

    // A run groups the confirmations of one consultation or one tick of the automatic cycle:
    // inside it a key is sent at most once (the download's immediate confirmation and the
    // list's that follows it do not send it again), and one line at its end sums up what
    // it sent. ManifestarNota and ManifestarNotas outside a run are a run of their own.
    void IniciarRodada();
    void EncerrarRodada();
    // Keys named in the summary before "e mais N".
    static constexpr int kChavesNoResumo = 10;

private:
    bool ExigirCertificado();
    bool Enviar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void NaoRegistrada(const QString& AChave, const QString& AMotivo, const QString& ATraco, const QString& ABruto);
    void Mensagem(const QString& ATexto);
    // Sends the key unless the run already did; counts the outcome in the run.
    bool Confirmar(const QString& AChave, qint64 AID, bool ALimparJustificativa, const QString& ATraco);
    void Reabrir(TJBQuery& AQuery);
    void Traco(const QString& ATexto);
    TDM& FDM;
    bool FEmRodada = false;
    QSet<QString> FEnviadas;
    int FRegistradas = 0;
    QStringList FFalhas;
};
