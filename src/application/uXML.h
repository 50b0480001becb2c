#pragma once
// The main window: side bar, status bar, the four cards (settings, DF-e list, downloaded
// invoices, monitored folders), the message list with its day log, the tray icon and the
// closing rules. The workflows started from here plug in through the hooks below.

#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TDM;
struct TOpcoesBaixaXML;
struct TPosicoesListas;
class TListaCertificados;
class TEnvioServidor;
class TRodadaEnvio;
class TImportacaoMonitorada;
class TManifestacao;
class TProcessosXML;
class TModeloJBQuery;
class TNotaConferida;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QToolButton;
class QUrl;

#include "PesquisasXML.h"
#include "rtl/DateTime.h"

class Tfrmxml : public QMainWindow {
public:
    // APastaTrabalho: the working folder (its "Log" folder holds the day logs).
    // AParametros: the command line's parameters ("MINIMIZA" starts minimised).
    Tfrmxml(TDM& ADM, const QString& APastaTrabalho, const QStringList& AParametros, QWidget* AParent = nullptr);
    ~Tfrmxml() override;

    // The lines the certificate choice lists: holder, CNPJ, expiry and serial number.
    static QStringList ItensCertificados(const TListaCertificados& ACertificados);

    // The machine's check boxes from the ini; gives the lines of the values it could not read.
    QStringList LerConfiguracoesIni();
    // False, with one line naming the ini and the cause, when it could not be written; the
    // machine's boxes then show again what the ini holds, and only that is in force.
    bool GravarConfiguracoesIni();
    void SetCertificadoAtivo();
    // The status bar's certificate box: a mark of the certificate's state (valid, expiring
    // within 30 days, expired or unusable) with its holder and validity, or what keeps it from
    // being used (AProblema), as the box's tip.
    void MostrarEstadoCertificado(const QString& ATitular, const QString& AValidade, TDateTime AVencimento,
                                  const QString& AProblema = QString());
    void AdicionaMensagem(const QString& ATexto);
    // What the message list and the error boxes show of a text: one line (a failure report
    // is summed up to its cause and, with ARegistrar, logged whole), the CA folder named
    // first when a tax authority's server chain was refused (the upload server's line names
    // its own setting, ArquivoCA).
    QString TextoParaUsuario(const QString& ATexto, bool ARegistrar);
    // The status bar's text while a request is awaited ("Consultando SEFAZ..."); empty
    // gives the certificate's panels back.
    void MostrarAtividade(const QString& ATexto);
    // The status bar's text for a request of the given SOAP action.
    static QString TextoAtividade(const QString& AAcao);
    void LimparLog();
    // Writes the message list to the day log (every close attempt does it); a day log that
    // cannot be written leaves the old one whole and says so in the list, and its line (the
    // file and the cause) is returned; empty when written.
    QString SalvarLog();
    void MostrarCard(QWidget* ACard);
    // Fills the store panel for the current store.
    void AjustaLojaCorreta();
    // The settings card's controls from the settings row.
    void CarregarConfiguracao();
    // "Salvar Alterações".
    void SalvarAlteracoes();
    // The store panel's click: choose the store.
    void EscolherLoja();
    // The tray's "&Fechar": closes for good. APorSinal: asked by Ctrl+C or SIGTERM, which
    // may come with nobody at the screen, so nothing waits for a click.
    void Fechar(bool APorSinal = false);
    // A close for good whose day log could not keep the message list says so before the
    // program ends: on stderr always and, unless a stop signal asked for the close, through
    // this. Empty: a message box the end waits for (none without a screen, offscreen).
    std::function<void(const QString& ATexto)> AvisarAoEncerrar;
    // Brings the window forward (tray's "Abrir", a second start of the program).
    void Abrir();

    TDM& DM() { return FDM; }
    QString FFileLog;
    bool ClicounoMenu = false;
    // Whether the desktop has a system tray (the platform's answer unless set, for tests).
    std::function<bool()> BandejaDisponivel;
    FCampodePesquisa CampodePesquisa = NumeroNFe;

    // Workflows of the other parts of the window, each optional.
    std::function<void()> ConsultarSEFAZ;      // side bar "Consultar SEFAZ" / "Consultar 90 Dias"
    std::function<void()> AtualizarLista;      // after "Salvar Alterações", side bar "DFe"
    std::function<void()> MostrarXMLBaixados;  // side bar "XML DFe"
    std::function<void()> SubirPastasMonitoradas;  // after saving a changed monitored folder
    std::function<void()> StatusServidor;      // "Status Server"
    std::function<void()> AjustaConsultaContinua;  // "Consulta Contínua" clicked
    // The Yes/No questions before a certificate is saved (another company's, an expired
    // one, a password stored by another workstation replaced) and, as a password is typed,
    // whether the key another stored value needs is lost; true goes on. Empty: a message box.
    std::function<bool(const QString& APergunta)> ConfirmarCertificado;
    // Whether a printer is installed (the platform's answer unless set, for tests).
    std::function<bool()> ImpressoraDisponivel;
    // A Yes/No question of the list cards; true is Yes. Empty: a message box.
    std::function<bool(const QString& APergunta)> Confirmar;
    // Leaving the settings card with edits not saved: save them, put the saved values back,
    // or stay on the card. Empty: a message box (Sim, Não, Cancelar).
    enum class TEdicaoPendente { Salvar, Descartar, Ficar };
    std::function<TEdicaoPendente(const QString& APergunta)> PerguntarEdicaoPendente;
    // Whether the settings card holds edits not saved yet.
    bool EdicaoPendente() const;
    // Before the user leaves the settings card: its unsaved edits are saved or put back as
    // the user says, so the card never shows what is not in use. False: the user stays.
    bool SairDaConfiguracao();

    // --- The workflows over the data module, driven by this window --------------------
    std::unique_ptr<TProcessosXML> Processos;
    std::unique_ptr<TManifestacao> Manifestacao;
    std::unique_ptr<TImportacaoMonitorada> Importacao;
    std::unique_ptr<TEnvioServidor> Envio;
    // Uploads one checked invoice: the import and the cards' upload items come here. A refusal
    // of the file is logged and shown, never raised; a failure that is not about the file
    // (EFalhaServidor) is raised for the caller's round to end at it.
    bool SalvaServidor(const TNotaConferida& ANota, const QString& ARotuloPasta);
    // True while a consultation, refresh, manifestation or import runs; the buttons that
    // would start another one do nothing meanwhile.
    bool Ocupado() const;
    // Runs one workflow started from the window under the busy guard: refused with a
    // message while another runs, its controls disabled meanwhile, its failure shown as a
    // message. False when it was refused.
    bool ExecutarProcesso(const std::function<void()>& AProcesso);

    // --- Parts other workflows use ----------------------------------------------------
    QStackedWidget* CardPanel1 = nullptr;
    QWidget* CardConfiguracao = nullptr;
    QWidget* CardPrincipal = nullptr;
    QWidget* cardXMLBaixados = nullptr;
    QWidget* cardMonitoracao = nullptr;
    QStatusBar* StatusShow = nullptr;
    QLabel* Paineis[8] = {};
    QListWidget* ListBoxError = nullptr;
    QPlainTextEdit* Memo1 = nullptr;      // progress of the last query (DF-e card)
    QPlainTextEdit* MemoDados = nullptr;  // status check (settings card)
    QTableView* GridDFe = nullptr;
    TModeloJBQuery* ModeloDFe = nullptr;  // GridDFe's rows: TBXmlDfe
    QPushButton* btnAtualizarLista = nullptr;
    QPushButton* btnManifestarNota = nullptr;
    QPushButton* btnManifestarTodas = nullptr;
    QProgressBar* ProgressDFe = nullptr;  // progress of a long list refresh (DF-e card)
    QTableView* GridXMLBaixados = nullptr;
    QTableView* GridMonitorados = nullptr;
    QListWidget* ListBox1 = nullptr;      // hidden file list of a folder scan
    QProgressBar* Progress1 = nullptr;
    QLabel* LabelProgress1 = nullptr;
    QCheckBox* chkConsultaContinua = nullptr;
    QCheckBox* chkNaobaixaDFe = nullptr;
    QCheckBox* chkManifestarAutomatico = nullptr;
    QCheckBox* chkAutomatizar = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupTray = nullptr;

    // Settings card controls.
    QLineEdit* edtUltNSU = nullptr;
    QComboBox* cbUF = nullptr;
    QLineEdit* edtNumeroSerie = nullptr;
    QToolButton* btnNumeroSerie = nullptr;
    QLineEdit* edtSenha = nullptr;
    QLineEdit* edtIdAutoInc = nullptr;
    QLineEdit* edtMinutos = nullptr;
    QRadioButton* rbNativo = nullptr;
    QRadioButton* rbOpenSSL = nullptr;
    QLineEdit* edtArquivoPFX = nullptr;
    QToolButton* btnArquivoPFX = nullptr;
    QLabel* lblLojaRazao = nullptr;
    QLabel* lblLojaFantasia = nullptr;
    QLabel* lblLojaCNPJ = nullptr;

    // --- Downloaded-invoices and monitoring cards (bodies in uXMLListas.cpp) ------------
    // Searches, totals, view/print/PDF of the DANFE, folder, path and key of the current row.
    std::unique_ptr<TPesquisasXML> Pesquisas;
    // The downloaded-invoices card over TBXMLNFe (current store), by the field ACampo.
    void PesquisarXML(FCampodePesquisa ACampo);
    // The monitoring card over TBMonitoradosXML (every store's own invoices).
    void PesquisarMonitorados(FCampodePesquisa ACampo);
    void AtualizaMonitorados();
    // Shows on both cards the editor that fits CampodePesquisa.
    void AjustaCampoPesquisa();
    // Preview or print (Pesquisas->MostraPreview) of the current row's DANFE.
    void ImprimirDANFE(TJBQuery& ADataSet);
    // The missing PDFs of every row, with the card's progress bar.
    void GerarPDFs(TJBQuery& ADataSet);
    // The folder of the current row's file in the desktop's file manager.
    void AbrirPastaXML(TJBQuery& ADataSet);
    // The clipboard becomes the current row's file path / access key.
    void CopiarCaminhoXML(TJBQuery& ADataSet);
    void CopiaChave();
    // The grid's menu: the current row's file, or every row's, stored in its row and uploaded;
    // the recipient's confirmation of the current row, or of every row.
    void SubirArquivoAtual();
    void SubirTodos();
    void ManifestaAtual();
    void ManifestaTodos();
    // "Status Server": the status service's answer in MemoDados.
    void ConsultarStatusServidor();
    void MostrarRetorno(const QStringList& ALinhas);
    // Opens a folder in the desktop's file manager; empty: the desktop services.
    std::function<void(const QString& APasta)> AbrirPasta;
    // Hands a folder or a web address to the desktop; false when nothing took it. Empty:
    // the desktop services.
    std::function<bool(const QUrl& AEndereco)> AbrirUrl;
    // A web address of the side bar; said when no browser takes it.
    void AbrirEndereco(const QString& AEndereco);

    // Downloaded-invoices card.
    class QDateEdit* edtDataInicial = nullptr;
    class QDateEdit* edtDataFinal = nullptr;
    QComboBox* cbPesquisa = nullptr;
    QStackedWidget* cardPesquisaXML = nullptr;
    QWidget* cardNumeroNota = nullptr;
    QWidget* cardOutros = nullptr;
    class QSpinBox* edtNumeroNFe = nullptr;
    QLabel* lbDescricaoPesquisa = nullptr;
    QLineEdit* edtPesquisaStr = nullptr;
    QLabel* lbTotalXMLDFe = nullptr;
    QProgressBar* ProgressXMLBaixados = nullptr;
    QMenu* PopupXMLBaixados = nullptr;
    // Monitoring card.
    class QDateEdit* DIMon = nullptr;
    class QDateEdit* DFMon = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QStackedWidget* cardPesquisaMon = nullptr;
    QWidget* cardNumeroMon = nullptr;
    QWidget* cardOutrosMon = nullptr;
    class QSpinBox* SpinEdit1 = nullptr;
    QLabel* Label18 = nullptr;
    QLineEdit* edtValorPesquisa = nullptr;
    QLabel* lbTotalEmitidos = nullptr;

private:
    // What tells the two list cards apart; one builder makes both from it.
    struct TCardLista;
    QWidget* CriarCardLista(const TCardLista& ADescricao);
    QWidget* CriarCardXMLBaixados();
    QWidget* CriarCardMonitoracao();
    // What the MostrarXMLBaixados hook runs: the card, the emitter's editor, a search.
    void ExibirXMLBaixados();
    // A message box that does not block the caller (the window stays live).
    void Avisar(const QString& ATexto, bool AErro = false);
    // Stores the current row's file, read once and checked for the row, in the row and, with
    // AEnviar, uploads that checked text in the round (not once it has ended); true when uploaded.
    // AGuardado: whether the row's file was checked and its text stored.
    bool SubirLinhaXML(TJBQuery& ADataSet, bool AEnviar, TRodadaEnvio& ARodada, bool* AGuardado = nullptr);
    bool ServidorUploadConfigurado() const;
    bool AbrirNoDesktop(const QUrl& AEndereco);
    // Whether the current row has its XML file (or, with ATextoGuardado, a full invoice in the
    // text it keeps, which is what prints); otherwise says why (a summary whose full XML has
    // not come yet, or a file that is gone), one line. False without a row.
    bool LinhaComXML(TJBQuery& ADataSet, bool ATextoGuardado = false);
    // Runs a card's action; a failure becomes an error message.
    void Proteger(const std::function<void()>& AAcao);
    // The same under the window's busy guard, for the actions that load invoices into the
    // NF-e component (view, print, PDFs): refused while a workflow runs.
    void ExecutarComNotas(const std::function<void()>& AAcao);

public:
    // --- End of the list cards ----------------------------------------------------------

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    bool eventFilter(QObject* AObjeto, QEvent* AEvento) override;

private:
    // The cause of the last upload of SalvaServidor that failed; empty after one that went.
    QString FFalhaEnvio;
    // While set, a failed upload is not said by SalvaServidor: the action that started it says
    // it, with its cause, on its own line.
    bool FFalhaEnvioNaLinha = false;
    class TFalhaEnvioNaLinha {
    public:
        explicit TFalhaEnvioNaLinha(Tfrmxml& AJanela) : FJanela(AJanela), FAntes(AJanela.FFalhaEnvioNaLinha)
        {
            FJanela.FFalhaEnvioNaLinha = true;
        }
        ~TFalhaEnvioNaLinha() { FJanela.FFalhaEnvioNaLinha = FAntes; }
        TFalhaEnvioNaLinha(const TFalhaEnvioNaLinha&) = delete;
        TFalhaEnvioNaLinha& operator=(const TFalhaEnvioNaLinha&) = delete;

    private:
        Tfrmxml& FJanela;
        bool FAntes;
    };
    QWidget* CriarBarraLateral();
    QWidget* CriarCardConfiguracao();
    QWidget* CriarCardGrade(const QString& ATitulo, QTableView*& AGrade);
    QWidget* CriarAreaMensagens();
    void CriarBandeja();
    // Puts the settings row into edit (or inserts the store's row when it has none).
    void EditarLinha();
    void DefinirCampo(const QString& ACampo, const QVariant& AValor);
    // Before the settings row is written: false keeps the certificate in force (another
    // company's certificate the user refused, or one that cannot be read while the one in
    // force can).
    bool AceitarCertificado();
    // A certificate that changed: readable, not expired unless the user says so, of the
    // store's company (CNPJ root) unless the user says so.
    bool AceitarNovoCertificado();
    // A password stored with another workstation's key is replaced only when the user says so.
    bool AceitarSubstituirSenha();
    // A Yes/No question (ConfirmarCertificado when set); true: Yes.
    bool Perguntar(const QString& APergunta);
    // The row's and the card's certificate back to the one in force.
    void DesfazerCertificado();
    // The card's unsaved edits dropped: the row and the card show the saved values again.
    void DescartarEdicao();
    // An empty "UF do Certificado" is never saved: said, and false.
    bool UFInformada();
    // A consultation reopens the settings row: the card's unsaved edits are kept aside
    // and put back afterwards, and "Último NSU" shows what the consultation stored.
    void GuardarEdicao();
    void RetomarEdicao();
    void MostrarUltNSU();
    void AjustarModoCertificado();
    void EscolherCertificado();
    QString EscolherDaLista(const QString& ATitulo, const QString& ATexto, const TListaCertificados& ACertificados);
    std::function<QString(const QString&, const QString&, const TListaCertificados&)> FEscolhaAnterior;
    void EscolherArquivoPFX();
    void AbrirErros();
    void VerificarDia();
    // Empty, or the line that says why the day log was not written.
    QString GravarLogDoDia();
    void AvisarLogNaoGravado(const QString& AFalha);
    // Creates the workflows and binds them to the window's controls and hooks.
    void LigarProcessos();
    void CriarControlesDFe();
    // The check boxes into the workflows' flags.
    void EspelharOpcoes();
    // The boxes of the options kept only in the ini ("Nao Baixar DFe", "Manifestar Automatico"),
    // and the workflows' flags with them.
    void MostrarOpcoesDaMaquina(const TOpcoesBaixaXML& AOpcoes);
    void HabilitarAcoes(bool AHabilitar);
    void MostrarMemo();
    void RecarregarDFe();
    void MostrarProgressoDFe(int APosicao, int ATotal);
    void AdicionaLinha(const QString& ALinha);

    TDM& FDM;
    QString FPastaTrabalho;
    QDate FDiaLog;
    int FInicioDia = 0;  // first line of the message list that belongs to FFileLog
    bool FCarregando = false;
    // The settings row's edit: the user answered Yes to whether the key a stored value needs is
    // lost (a key was made here for the password, and replacing the stored one is not asked again).
    bool FChavePerdidaDita = false;
    bool FFechandoPorSinal = false;
    QTimer* FTimerDia = nullptr;
    bool FOcupado = false;  // a workflow started from the window runs
    // The grids' rows the user had chosen, while a workflow of the timer runs.
    std::unique_ptr<TPosicoesListas> FPosicoesProcesso;
    int FLinhasMemo = 0;    // lines of the workflow's memo already in Memo1
    // The settings row's unsaved edits while a workflow runs.
    struct TEdicaoGuardada {
        bool Ativa = false;
        bool Nova = false;  // a row not inserted yet
        int Loja = 0;
        qint64 ID = 0;
        QList<QPair<QString, QVariant>> Campos;
    } FEdicaoGuardada;
};
