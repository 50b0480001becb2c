#pragma once
// The main window's own work, without widgets: asking the national distribution service for
// the documents addressed to each store, recording each invoice as a row, refreshing the
// rows whose full invoice has arrived (text in the database, upload, DANFE PDF), the
// confirmations of the pending rows after a download and the automatic cycle of the timer.
//
// The window holds one instance over the data module, mirrors its check boxes into the
// flags below and sets the hooks it wants to see (messages, memo, progress, message pump).
// Everything runs on the caller's thread; long loops call ProcessarMensagens between rows.

#include "EsperaEnvio.h"
#include "NotaConferida.h"
#include "dXML.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class TManifestacao;
class TRodadaEnvio;

class TProcessosXML {
public:
    explicit TProcessosXML(TDM& ADM);
    ~TProcessosXML();
    TProcessosXML(const TProcessosXML&) = delete;
    TProcessosXML& operator=(const TProcessosXML&) = delete;

    TDM& DM() { return FDM; }

    // --- The window's check boxes -----------------------------------------------------
    bool NaoBaixarDFe = false;          // "Não baixar DFe nesta máquina (Apenas subir arquivos)"
    bool ManifestarAutomatico = false;  // "Manifestar Automaticamente"
    bool ConsultaContinua = false;      // "Consulta Contínua"

    // --- Hooks (each optional) -----------------------------------------------------------
    // Lets pending window messages run (QCoreApplication::processEvents in the program).
    std::function<void()> ProcessarMensagens;
    // The clock of the automatic consultations' wait after a document that could not be kept;
    // empty: the system's (tests move their own).
    std::function<QDateTime()> Relogio;
    // A line for the message list; the window adds its time stamp.
    std::function<void(const QString&)> AdicionaMensagem;
    // The download memo changed (Memo1 holds its lines).
    std::function<void()> AoAlterarMemo;
    // Progress of a list refresh: row index and row count (count 0 hides the bar).
    std::function<void(int APosicao, int ATotal)> Progresso;
    // Uploads one checked invoice (invoice, folder label); false (the server refused it) or an
    // exception is that row's failure, logged and retried by a later refresh. An EFalhaServidor
    // (the server silent, refused or down) ends the uploads of the workflow at once.
    std::function<bool(const TNotaConferida& ANota, const QString& ARotulo)> SalvaServidor;
    // Why the last SalvaServidor gave false, in the server's words, for that row's line.
    std::function<QString()> UltimaFalhaEnvio;
    // Shows the downloaded-invoices card and searches it.
    std::function<void()> MostrarXMLBaixados;
    // Shows the DF-e card.
    std::function<void()> MostrarCardDFe;
    // Updates the certificate shown on the status bar.
    std::function<void()> SetCertificadoAtivo;
    // What the timer's tick runs (AutoExecuteProcessos unless replaced).
    std::function<void()> ProcessoAutomatico;
    // True while the window runs a workflow of its own (a confirmation or an import started
    // by hand, which lets messages run): a tick that comes meanwhile is skipped.
    std::function<bool()> OutroProcessoAtivo;
    // Called when a consultation, refresh or tick starts (true) and ends (false): the
    // window disables the controls that would disturb the walk over the rows.
    std::function<void(bool AOcupado)> AoMudarOcupacao;

    // Called after each row of an answer is recorded, before the answer is committed (tests
    // make the recording fail half-way with it).
    std::function<void(int AGravadas)> AposGravarLinha;

    // Emission days of the invoices the last consultation recorded (invalid when none): the
    // downloaded-invoices card is opened over them.
    QDate PrimeiraEmissao, UltimaEmissao;

    // Lines of the download memo of the last query.
    QStringList Memo1;

    // --- Workflows -----------------------------------------------------------------------
    // Asks the distribution service once per store and records what came. Does nothing
    // (and says so) while another consultation or refresh runs.
    void ConsultarSEFAZ();
    // Files the full invoices that arrived for the DF-e rows of the current store.
    void AtualizarLista();
    // Consultation, refresh and (when on) manifestation, letting messages run between them.
    void AutoExecuteProcessos();
    // Continuous-consultation rules: 10 s for 300 cycles, then AUTOTIMER minutes.
    void AjustaConsultaContinua();
    // The timer's tick: stops the timer, runs the workflow, counts the cycle and starts the
    // timer again when the cycle is still wanted.
    void AoDispararTimer();
    // True while a consultation, refresh or tick runs.
    bool Ocupado() const { return FOcupado; }

    // Stores the checked invoice's text in the XML column of the row.
    void GravaXMLNoBanco(const TNotaConferida& ANota, qint64 AID);
    // What a row of that key, DIGVAL and stored text expects of its invoice.
    static TNotaEsperada EsperadaDaLinha(const QString& AChave, const QString& ADigVal, const QString& ATexto);
    // The label of the upload folder: holder name + "_" + CNPJ of the certificate.
    QString RotuloServidor();

    // Said instead of the library's own text when the settings in force name no certificate
    // (no serial number, no PFX): the workflows that talk to the tax authority need one.
    static const QString kNenhumCertificado;
    // Whether the settings in force name a certificate (serial number, PFX file, bytes or URL).
    static bool CertificadoConfigurado(TDM& ADM);
    // Why the certificate cannot be used: kNenhumCertificado, or the stored password that
    // this workstation cannot decrypt (the key file to copy); empty when it can be.
    static QString MotivoSemCertificado(TDM& ADM);

    // After "nothing found" (137) or "undue consumption" (656) the distribution service
    // blocks any query for that CNPJ within the hour (and a query meanwhile restarts the
    // block): nothing is asked for it for 65 minutes (TEsperaSefaz).
    // The moment the next query of the current store's CNPJ is allowed, with the status that
    // imposed the wait; an invalid moment when it may be asked now.
    QDateTime ProximaConsultaPermitida(int* ACStat = nullptr);
    // What "Consulta Contínua" will do now that it is ticked, in one line: ask every 10
    // seconds, or nothing while the service's wait lasts or no document is known to wait.
    QString SituacaoConsultaContinua();
    // " - próxima consulta a partir de HH:MM" (with the date when not today); empty for none.
    static QString TextoProximaConsulta(const QDateTime& AProxima);

private:
    class TOcupacao;
    void ExecutarConsulta();
    void ExecutarAtualizacao();
    void ExecutarAutomatico();
    bool PassoLoja();
    // Records the answer's rows; gives the last NSU recorded (0: none).
    qint64 GravarItens(bool& AInterrompido, QVector<QPair<QString, qint64>>& AResumos);
    void GravarDocumentos(bool& AInterrompido, qint64& AAlcancado, QVector<QPair<QString, qint64>>& AResumos);
    // What the last answer gave: new rows, documents kept unread, full invoices refused.
    int FNovasNaResposta = 0;
    int FIlegiveisNaResposta = 0;
    int FRecusadasNaResposta = 0;
    void GravarUltNSU(qint64 ANSU);
    bool EnviarArquivo(const TNotaConferida& ANota, TRodadaEnvio& ARodada);
    void ReenviarPendentes();
    void Mensagem(const QString& ATexto);
    void Memo(const QString& ALinha);
    void Bombear();
    void Trace(const QString& ATexto);
    bool CicloDesejado();
    // True when a certificate is configured; otherwise says so once per workflow.
    bool ExigirCertificado();
    QString CNPJDaConsulta();
    // Sets a full invoice that failed its check aside in the refused folder, so that neither
    // the list nor a later refresh meets it again; says where it went, or why it stayed
    // (AMovido, when given, tells which), as the distribution's SepararRecusado does for any
    // document. A link is moved as the link, and the line names what it names.
    QString SepararRecusada(const QString& AArquivo, bool* AMovido = nullptr);
    // Frees ANome for the invoice AArquivo of the key takes: the same bytes there go, anything
    // else (a link too) is moved to the refused folder with a line; raises when it stays.
    void LiberarNomeTransporte(const QString& AChave, const QString& AArquivo, const QString& ANome);
    // Reads each existing file once and checks it for its row, ahead on worker threads; a
    // missing file gives an empty result (neither accepted nor refused).
    QVector<TConferenciaNota> ConferirArquivos(const QStringList& AArquivos, const QVector<TNotaEsperada>& AEsperadas);
    // The download's check of a full invoice before it is filed: the document then holds the
    // checked text, which is also kept for its row.
    QString ConferirDistribuida(TdocZipCollectionItem& ADocumento);
    // What a distributed full invoice must be: of its key, and bound to the key's row when
    // it binds (its DIGVAL, else the signed text it stored), else to what the program accepted
    // from the authority for the key (a full invoice of this answer, else the one the download
    // filed and recorded), else to a summary of the same answer; a row with neither, or no row,
    // takes it on its signature and protocol.
    TNotaEsperada EsperadaDaDistribuicao(const TdocZipCollectionItem& ADocumento);
    // Where the distribution files the document (empty when it has no name).
    QString ArquivoDistribuido(const TdocZipCollectionItem& ADocumento);
    // What the download filed of a key from the authority: the invoice's digest, the file and
    // the digest of the file's bytes (NOTAARQUIVADA).
    struct TArquivada {
        QString DigVal;
        QString Arquivo;
        QString SHA256;
    };
    std::optional<TArquivada> ArquivadaDaChave(const QString& AChave);
    // Records the accepted full invoice that is now the file AArquivo.
    void RegistrarArquivada(const TdocZipCollectionItem& ADocumento, const QString& AArquivo);
    // Before the authority's accepted invoice is filed at AArquivo: the same text there, or the
    // program's own recorded filing of the same invoice (which then becomes the text to keep),
    // stays; a link to nothing is met as at any document's path (LiberarLinkSemDestino of the
    // distribution); anything else there is set aside with its line, or, when it cannot be, left
    // as it is with the document's FalhaArquivo set (the filing stops before the document).
    void LiberarCaminhoDaNota(TdocZipCollectionItem& ADocumento, TConferenciaNota& AConferida,
                              const QString& AArquivo);
    // The full invoices of the last answer as their check returned them, by NSU.
    QHash<QString, TNotaConferida> FNotasDaResposta;
    QString ChaveDaEspera(const QString& ACNPJ) const;
    // Per CNPJ: the automatic consultations' wait after one that ended on a document it could
    // not keep (TEsperaEnvio: 2 minutes, doubling up to an hour; a consultation that keeps its
    // whole answer ends it).
    std::map<QString, TEsperaEnvio> FEsperasObstaculo;
    TEsperaEnvio& EsperaDoObstaculo(const QString& ACNPJ);
    QDateTime EsperaConsulta(const QString& ACNPJ, int* ACStat);
    void RegistrarEspera(const QString& ACNPJ, int ACStat);

    TDM& FDM;
    bool FOcupado = false;
    // The tick runs the work: waits are logged, not shown, and a continuous tick only asks
    // while documents are known to wait.
    bool FAutomatico = false;
    // The consultation of this tick already sent the pending confirmations.
    bool FManifestouNaConsulta = false;
    // The confirmations of a consultation or tick: the download's immediate ones and the
    // pending rows' after it, each key once, summed up in one line at the end.
    std::unique_ptr<TManifestacao> FManifestacao;
    void ComRodadaDeManifestacao(const std::function<void()>& ATrabalho);
    // Per CNPJ: the last answer said more documents wait (138 with ultNSU below maxNSU).
    QHash<QString, bool> FMaisDocumentos;
    QString FMsgErro;
    // The missing certificate was already said in this workflow.
    bool FSemCertificadoDito = false;
};
