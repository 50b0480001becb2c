#pragma once
// The data module: the program's database (tables XMLCFG, XMLNFE and CONFSISTEMA), its
// datasets, the working NF-e component with its DANFE, the automatic-consultation timer,
// the current store, the folder layout of the documents, the key generator, the copy of
// a store's settings row into the NF-e component, and the plain-text trace log.
//
// One instance lives for the whole run; the window and the workflows reach everything
// through it. It uses Qt Core and Sql only (no widgets): the store dialog is a hook.

#include "JBCommand.h"
#include "JBQuery.h"
#include "ConfiguracoesAplicativo.h"
#include "EsperaEnvio.h"

#include "KerboMail.h"
#include "KerboNFe.h"
#include "KerboNFeDANFeRLClass.h"
#include "rtl/DateTime.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Appends one line to a plain-text trace file: the time "HH:MM:SS.ZZZ", a blank, the
// text, three blanks and the time elapsed since ATempoInicio ("HH:MM:SS.ZZZ"; empty start
// gives the time of day). A file that already holds 10000 lines or more gets nothing.
// Returns true when a line was written; never raises.
bool LogSistema(const QString& AArquivo, const QString& ATexto, TDateTime ATempoInicio = TDateTime());

// The integer zero-padded to ALength digits ("%.<n>d").
QString StrZero(qint64 AValue, int ALength);

// Removes "," ":" "." "-" "/" "=" and backslashes (a CNPJ's mask, for instance).
QString RetiraMascara(const QString& ATexto);
// An access key as stored and filed: exactly 44 digits.
bool ChaveValida(const QString& AChave);

// The row of CONFSISTEMA shown on a store panel.
struct TDadosLoja {
    QString RazaoSocial;   // StrZero(code, 3) + " - " + company name
    QString NomeFantasia;  // trade name
    QString CNPJ;          // "CNPJ: " + the stored CNPJ
    bool Cadastrada = false;  // the store has a row
};

class TNotaConferida;
class TDM {
public:
    // Start-up, in this order: folder layout into the NF-e component, dataset
    // statements, connection (creating a missing embedded database with the base schema),
    // schema upgrade, current store (the first in CODLOJA order, 0 when there is none) and
    // the store's settings row, whose open applies the settings.
    // APastaPrograma is the program's folder (beside it: Dados, Documentos, Schemas, the
    // trace logs, the installation key); AArquivoIni the program's ini file (empty: the
    // folder's "TrataXml.ini"). A connection failure raises Exception.
    explicit TDM(const QString& APastaPrograma, const QString& AArquivoIni = QString());
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // --- Components ---------------------------------------------------------------------
    TKerboNFe KerboNFe1;
    TKerboNFeDANFeRL KerboNFeDANFeRL1;
    TKerboMail KerboMail1;  // linked to KerboNFe1; the program never sends mail
    QTimer AutoExec;  // the automatic consultation; disabled at creation, its tick belongs to the window

    TJBQuery TBConfXML;         // the current store's XMLCFG row
    TJBQuery TBXmlDfe;          // XMLNFE rows with NFE 'F' of the current store
    TJBQuery TBXMLNFe;          // XMLNFE rows with NFE 'T' of the current store
    TJBQuery TBMonitoradosXML;  // monitoring list; cursor that inserts imported own invoices
    TJBQuery TBXMLRes;          // empty XMLNFE cursor for inserting downloaded rows
    TJBQuery TBLojas;           // every store of CONFSISTEMA in CODLOJA order
    TJBCommand JBCommand1;      // runs the schema upgrade

    // --- Fields -------------------------------------------------------------------------
    int varcodigolojaatual = 0;  // current store; every store-bound query binds it
    int Continuo = -1;           // continuous-consultation counter; -1 off
    TEsperaEnvio EsperaEnvio;    // the automatic uploads' wait after a failure of the upload server
    TEsperaEnvio EsperaEventos;  // the automatic confirmations' wait after a failure of the event service
    QString varPastaMonitoramento;  // PASTAMONITORACAO before the row's last insert or edit
    TDateTime TempoInicioSistema;   // start of the run, used by the trace log

    // Shows the store dialog modally over ALojas (open, CODLOJA order) and leaves the
    // cursor on the chosen store. The window sets it; without it the first store is taken.
    std::function<void(TJBQuery& ALojas)> MostrarDialogoLoja;
    // Messages the window shows (schema upgrade failures); also written to the trace log.
    std::function<void(const QString&)> OnMensagem;

    // --- Folders (each ending in the separator) ----------------------------------------
    QString PastaPrograma() const { return FPastaPrograma; }    // P
    QString PastaDocumentos() const { return FPastaDocumentos; }  // P + "Documentos/"
    QString ArquivoIni() const { return FArquivoIni; }
    QString ArquivoBanco() const { return FParametrosBanco.Arquivo; }
    // What reading section [Banco de Dados] of the ini could not do, for the window's lines.
    const QStringList& AvisosBanco() const { return FParametrosBanco.Avisos; }
    // The two trace files, beside the program.
    QString ArquivoLogDoriant() const { return FPastaPrograma + QStringLiteral("LogDoriant.Txt"); }
    QString ArquivoLogXML() const { return FPastaPrograma + QStringLiteral("LogXML.txt"); }
    // LogSistema on a file with this run's start time.
    bool Log(const QString& AArquivo, const QString& ATexto) const
    {
        return LogSistema(AArquivo, ATexto, TempoInicioSistema);
    }

    // PathDownload + "YYYYMM/" + "Down/" + key + "-nfe.xml": where the NF-e component files a
    // distributed full invoice.
    QString GetPathXMLNFe(const QString& AChaveNFe, TDateTime ADataEmissao);
    // The printout's PathPDF + "YYYYMM/" + key + "-nfe.pdf".
    QString GetPathPDFNFe(const QString& AChaveNFe, TDateTime ADataEmissao);
    // Writes the DANFE PDF of a checked invoice's text (never of a file read without the
    // check) into PathPDF + "YYYYMM/" of the emission date: loads it into the cleared invoice
    // list and, when it loaded, prints it as PDF. PathPDF is restored and the list cleared
    // afterwards, also after a failure (which raises). True when a PDF was asked for.
    bool GravarPDFNFe(const TNotaConferida& ANota, TDateTime ADataEmissao);

    // --- Stores -------------------------------------------------------------------------
    // Sets the current store from ProcuraLoja and reopens the settings row.
    void EscolheEmpresa(bool MostraJanela);
    // Fewer than 2 stores: 0. Otherwise the dialog (when asked) and the store under its
    // cursor; the first store in CODLOJA order when not shown.
    int ProcuraLoja(bool MostraJanela);
    // The texts of a store panel for the store code.
    TDadosLoja AjustaLojaCorreta(int IDLoja);

    // --- Keys, statements, settings -----------------------------------------------------
    // The next key of ATable.AKey from the generator: never below the table's largest key
    // plus one, the generator moved up when the table is ahead; a missing generator is
    // created. Every key comes from one atomic GEN_ID, so machines sharing a server
    // database never get the same key.
    qint64 GravaCampoMestre(const QString& AGenerator, const QString& ATable, const QString& AKey);
    // The ID of the XMLNFE row of an access key; 0 when the key has no row. Errors raise.
    qint64 IDDaChave(const QString& AChave);
    // Runs one statement, committed; errors raise Exception.
    void ExecutaComando(const QString& AComando);
    // Runs one schema statement; a failure never raises. An "already exists" failure is
    // expected; any other goes to the trace log and OnMensagem. True when it ran.
    bool ExecutaDDL(const QString& AComando);
    // The schema upgrade of every start (also after creating a fresh database).
    void AtualizaEsquema();
    // Characters a path column keeps (CAMINHOLOCAL, CAMINHOSERVIDOR and the two scanned
    // monitored folders): the longest path the system allows. The four folders nobody scans
    // get less, so that the settings row stays under the engine's row size in UTF-8.
    static constexpr int kTamanhoCaminho = 4096;
    static constexpr int kTamanhoPastaReserva = 1024;
    // A column as the catalogue describes it: its type, and its size in characters and bytes.
    struct TColuna {
        bool Existe = false;
        int Tipo = 0;
        int Caracteres = 0;
        int Bytes = 0;
    };
    TColuna Coluna(const QString& ATabela, const QString& ACampo);
    // Copies the open settings row into KerboNFe1 and the timer.
    void SetaConfiguracoes();

    // The certificate password of the settings row, in clear (for the component and the
    // edit box; empty when this installation cannot read it); setting it stores it
    // encrypted with ArquivoChave() in the row being edited.
    QString SenhaCertificado() const;
    // Empty when stored; otherwise why not (the row keeps what it held): no key file is made
    // here while a stored value (the row's own too) needs another key, unless AChavePerdida: the
    // user said that key is lost (PerguntaChavePerdida), and a new one is made here for the password.
    QString DefinirSenhaCertificado(const QString& ASenha, bool AChavePerdida = false);
    // What the user is asked when DefinirSenhaCertificado refuses a password for want of
    // another key file: what stands at its name (nothing, or an empty file), whether that key is
    // lost, and what Yes costs. Empty when no such key is wanted.
    QString PerguntaChavePerdida() const;
    // A settings row's certificate password (another store's too; but the row of ID
    // AExcetoID) encrypted with a key file that is not here: what it is, as a line names it
    // ("a senha do certificado da loja 001 no banco de dados"); empty when there is none.
    QString SenhaDeOutraEstacao(qint64 AExcetoID = -1) const;
    // The password as the row holds it (the row being edited: its stored value).
    TSegredo SenhaGravada() const;
    // Why the stored password cannot be used here (another workstation's key file, or a
    // damaged value); empty when it can.
    QString AvisoSenhaCertificado() const;
    // The key file of this installation's secrets: "chave-instalacao.key" beside the
    // program. Workstations sharing a database use copies of one such file.
    QString ArquivoChave() const { return FArquivoChave; }

    QString NomeConexao() const { return FConexao; }
    // The database file this start created (a first start, or a data folder that went
    // missing); empty when it opened an existing one.
    QString BancoCriado() const { return FBancoCriado; }
    // The leftover of a creation cut short that this start removed; empty when there was none.
    QString SobraRemovida() const { return FSobraRemovida; }

private:
    // The stored value that needs a key file not here (another settings row's password, one of
    // the ini's secrets, else the edited row's own), as a line names it, while no key is here: a
    // password typed now would make one. Empty otherwise.
    QString ValorComChaveAusente() const;
    void Conectar();
    void CriarBancoSeNecessario();
    // The embedded database is the program's own Dados/comercial.FDB, the only one it makes.
    bool BancoDoPrograma() const;
    void ConfigurarConsultas();
    int PrimeiraLoja();
    bool GravarPDFNFe(const std::function<bool(TNotasFiscais&)>& ACarregar, TDateTime ADataEmissao);

    QString FPastaPrograma;
    QString FPastaDocumentos;
    QString FArquivoIni;
    QString FArquivoChave;
    QString FConexao;
    QString FBancoCriado;
    QString FSobraRemovida;
    TParametrosBanco FParametrosBanco;
};
