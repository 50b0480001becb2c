#pragma once
// Import of the monitored folders: every "*-nfe.xml" under the first two monitored folders
// of the settings row is recorded as an own-issue row (NFE 'L') of XMLNFE, its text stored
// and the file uploaded.

#include "NotaConferida.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TDM;
class TKerboNFe;
class TRodadaEnvio;

// The files matching AMascara in the folder and, recursively, in its subfolders (names
// starting with "." are not entered), the folder's own files first, in the file system's
// order. AProcessar runs after each entry (pending window messages).
QStringList ListarArquivos(const QString& APasta, const QString& AMascara,
                           const std::function<void()>& AProcessar = {});

class TImportacaoMonitorada {
public:
    explicit TImportacaoMonitorada(TDM& ADM);

    // Messages shown in the window's message list.
    std::function<void(const QString&)> AdicionaMensagem;
    // Lets pending window messages run.
    std::function<void()> ProcessarMensagens;
    // The progress bar: caption, maximum, position, visibility.
    std::function<void(const QString&)> ProgressoLegenda;
    std::function<void(int)> ProgressoMaximo;
    std::function<void(int)> ProgressoPosicao;
    std::function<void(bool)> ProgressoVisivel;
    // Stores the checked invoice's text in the row; by default in XMLNFE.XML.
    std::function<void(const TNotaConferida& ANota, qint64 AID)> GravaXMLNoBanco;
    // Uploads the checked invoice (the file is not read again); empty: no upload. Raising is
    // reported, not fatal; in a folder scan an EFalhaServidor ends the scan's uploads (the
    // files after it are recorded, not sent) and one line says what stayed pending and why.
    std::function<bool(const TNotaConferida& ANota, const QString& ARotuloPasta)> SalvaServidor;
    // Set while the user asked for the scan: its uploads try the server even while the
    // automatic ones wait after a failure (TEsperaEnvio).
    bool EnvioPedido = false;
    // The certificate holder's CNPJ and name; by default the data module's NF-e component's.
    std::function<QString()> CNPJCertificado;
    std::function<QString()> NomeCertificado;
    // The DER of the company's certificate as the settings load it; empty when none is.
    // An invoice signed with it is the company's; any other signer must chain to a CA of
    // PastaAC, have been valid at the invoice's emission and carry the emitter's ICP-Brasil
    // CNPJ (or CPF) in its other-names.
    std::function<QByteArray()> CertificadoConfigurado;
    // "CertificadosAC" beside the program.
    QString PastaAC;

    // Scans PASTAMONITORACAO and PASTAMONITORACAO2 of the settings row and imports their files;
    // says so when neither is set.
    void SubirPastasMonitoradas();
    // Scans one folder and imports its files, ending with one line that counts what was
    // recorded and what was left out. A folder that is not there is said and skipped.
    void SubirPasta(const QString& APasta);
    // What one import of a list did.
    struct TResultado {
        int Registradas = 0;  // rows recorded (or whose text was stored again), committed
        int Ignorados = 0;    // files left out, each with its line
        bool Interrompida = false;
        QString ParouAntesDe;  // the first file left when the program closed; empty otherwise
    };
    // Imports the files in order, their rows committed in batches (MaximoPorTransacao files
    // or MaximoMsPorTransacao, whichever comes first); a file whose recording failed in an
    // earlier scan goes after the others. A file whose recording fails (a path longer than its
    // column included) leaves nothing; whose failure it is, the database tells: when it still
    // takes a row like the file's (written and undone), the file gets its line, counted among
    // those left out, and the scan goes on; when not (a lost connection, a full disk, a
    // read-only database, a table missing), the scan ends on one line, the files before the
    // open batch staying recorded and the others left for the next scan.
    TResultado ImportarLista(const QStringList& AArquivos);
    // The emission days of what the last SubirPastasMonitoradas recorded; invalid for none.
    QDate PrimeiraEmissao;
    QDate UltimaEmissao;
    // Records one invoice file and uploads it. Files that are not an authorised invoice of
    // the company, signed by a certificate it is known by, are left out with a message, and
    // so are a file holding more than one invoice and one whose path its column cannot keep;
    // database failures raise EErroBanco.
    void ImportarXML(const QString& AArquivo);

    int MaximoPorTransacao = 500;
    int MaximoMsPorTransacao = 2000;
    // Called after each file recorded inside a batch (tests stop a scan half-way with it).
    std::function<void(int AGravados)> AposGravar;

private:
    class TLote;
    // What a file gives its row, or why it is left out; read without touching the database,
    // so it can be done ahead on another thread.
    struct TNotaLida {
        QString Arquivo;
        QString Aviso;  // the message when the file is left out
        // The invoice as its check returned it, which the row and the upload get; none:
        // nothing to record.
        std::optional<TNotaConferida> Nota;
    };
    // What a file is checked against: the company's own invoice, authorised, bound to the row
    // of its key when there is one (ALinhas: the rows' bindings when the scan began).
    static TNotaLida LerNota(TKerboNFe& AComponente, const QString& AArquivo, const TEmpresaNota& AEmpresa,
                             const std::function<std::optional<TVinculoLinha>(const QString&)>& ALinhas);
    TEmpresaNota Empresa() const;
    // What binds the row of a key in the database now; none when there is no row.
    std::optional<TVinculoLinha> VinculoDaChave(const QString& AChave) const;
    // True when the file's row was recorded (or its text stored again).
    bool Registrar(const TNotaLida& ANota, TLote* ALote);
    QString CNPJDaEmpresa() const;
    void Mensagem(const QString& ATexto);
    TDM& FDM;
    // The uploads of the folder being scanned; none outside a scan.
    TRodadaEnvio* FEnvios = nullptr;
    // The files whose recording failed, with the order of their last failure.
    QHash<QString, qint64> FAtrasados;
    qint64 FAtrasos = 0;
    // While SubirPastasMonitoradas runs: why the server failed, empty while it has not.
    std::optional<QString> FCausaEnvioDaVarredura;
};
