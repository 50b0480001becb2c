#pragma once
// The work behind the window's two list cards, without widgets: the searches of the
// downloaded invoices (current store) and of the company's own monitored invoices (every
// store) with their totals, the file of the current row, viewing and printing its DANFE,
// writing the missing PDFs of a list, and the tax authority's service status.
//
// Every value of a search travels as a bound parameter; only fixed text builds statements.

#include "NotaConferida.h"
#include "rtl/Currency.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class TDM;
class TJBQuery;

enum FCampodePesquisa { NumeroNFe, ChaveNFe, Emitente };

struct TFiltroPesquisa {
    FCampodePesquisa Campo = Emitente;
    QString Texto;      // the card's text edit (key or emitter)
    int Numero = 0;     // the card's number spin edit
    QDate DataInicial;  // the card's "Início"
    QDate DataFinal;    // the card's "Fim"
};

class TPesquisasXML {
public:
    explicit TPesquisasXML(TDM& ADM);

    // The downloaded-invoices card: replaces TBXMLNFe's statement, opens it and returns the
    // sum of VNF (current store only).
    Currency PesquisarXML(const TFiltroPesquisa& AFiltro);
    // The monitoring card over TBMonitoradosXML (every store's own invoices, NFE 'L').
    Currency PesquisarMonitorados(const TFiltroPesquisa& AFiltro);
    // "select sum(<column>) as total " + the statement from its first "from" up to its first
    // "order" (to the end without one).
    static QString MontaSQLTotal(const QString& ASQL, const QString& ACampo);
    // The total as the card's label shows it (currency, 2 decimals: "R$ 1.234,50"; zero "R$ 0,00").
    static QString FormatarTotal(Currency ATotal);
    // The current row's file: GetPathXMLNFe(CHNFE, DHEMI) when it exists, else CAMINHOLOCAL
    // when it exists, else "".
    QString CaminhoXML(const TJBQuery& ADataSet);
    // Where the current row's DANFE PDF is (or goes); empty without a row.
    QString CaminhoPDF(const TJBQuery& ADataSet);
    // Whether the current row is a summary of a downloaded invoice whose full XML has not come
    // yet: not refreshed into a full invoice, no file, and no invoice in its stored text.
    bool Resumo(const TJBQuery& ADataSet);
    // The one line every action says on such a row.
    static QString TextoResumo(const TJBQuery& ADataSet);
    // The one line for a row that is no summary but whose XML file is nowhere.
    static QString TextoSemXML(const TJBQuery& ADataSet);
    // The one line of a search that found nothing: what was looked for, and where.
    static QString LinhaNadaEncontrado(const TFiltroPesquisa& AFiltro);
    // The key as the search compares it: a key typed as the DANFE prints it ("4318 0906 ...",
    // or with dots) is the key.
    static QString ChaveDigitada(const QString& ATexto);
    // The emission day of the current store's latest downloaded invoice; invalid when none.
    QDate UltimaEmissaoXML();
    // Preview (true) or printer (false) for ImprimirDANFE / ImprimirArquivo; kept for later prints.
    bool MostraPreview = true;
    // Whether the current row has its full invoice: in the text it keeps, or in its file.
    bool TemXML(const TJBQuery& ADataSet);
    // The invoice of the current row that its printouts show: the text the row keeps when it
    // holds one, else its file; either one checked for the row. Neither: refused with an empty
    // Motivo.
    TConferenciaNota NotaDaLinha(const TJBQuery& ADataSet);
    // The DANFE of the current row's checked invoice; the line of its refusal, empty when it
    // was printed or the row has no XML.
    QString ImprimirDANFE(const TJBQuery& ADataSet);
    // Loads the checked text into the cleared invoice list and prints it (preview or printer
    // as MostraPreview says); the list is cleared again, also after a failure.
    void ImprimirNota(const TNotaConferida& ANota);
    // "DANFE da nota <number> (chave <key>) não gerado: <reason>".
    static QString LinhaRecusa(const TJBQuery& ADataSet, const QString& AMotivo);
    enum class TResultadoPDF { Gerado, JaExistia, Resumo, SemXML };
    // Writes the current row's PDF when it is missing; APDF gets its path. A failure to
    // write raises.
    TResultadoPDF GerarPDF(const TJBQuery& ADataSet, QString* APDF = nullptr);
    // What "Gerar PDFs" did over a list.
    struct TContagemPDFs {
        int Gerados = 0;
        int Existentes = 0;
        int Resumos = 0;
        int SemXML = 0;
        int Falhas = 0;
        QString PrimeiraFalha;
        QStringList Pastas;  // the folders the written PDFs went to (one per month)
    };
    // Writes the missing PDFs of every row (existing ones kept); a row that fails does not
    // stop the others. Progress per row, count 0 hides the bar. The cursor ends on the row it
    // started on.
    TContagemPDFs GerarPDFs(TJBQuery& ADataSet);
    // The one line that says it.
    static QString LinhaPDFs(const TContagemPDFs& AContagem);
    std::function<void(int APosicao, int ATotal)> Progresso;
    std::function<void()> ProcessarMensagens;
    // "Status Server": runs the NF-e status service (a failure raises Exception) and returns
    // the lines of MemoDados.
    QStringList StatusServidor();

private:
    TDM& FDM;
};
