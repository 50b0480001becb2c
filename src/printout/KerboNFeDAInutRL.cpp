/*
 * Drives the voiding printout. Imprimir and SalvarPDF store the component, the voiding request and
 * the invoice in the fields. Preparar then has the subclass's Montar build the bands, lays them
 * out with the component's settings and stamps the credit as author and creator. Imprimir sends
 * the pages to preview or printer; SalvarPDF checks the target first and then writes a PDF.
 */
#include "KerboNFeDAInutRL.h"

#include "KerboDFeReportFortes.h"
#include "KerboNFeDANFeRL.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboRLPintura.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "tessalNFe.h"

namespace {
const QString Credito = QStringLiteral("Trata XML - DANFE");
}

TfrmNFeDAInutRL::TfrmNFeDAInutRL() = default;
TfrmNFeDAInutRL::~TfrmNFeDAInutRL() = default;

rl::TDocumentoRL TfrmNFeDAInutRL::Preparar()
{
    rl::GarantirAplicacaoGui();
    Montar();
    // Montar must run first, because the layout reads the bands it builds; fpDANFe doubles as the
    // print settings.
    rl::TDocumentoRL d = TDFeReportFortes::PrepararReport(RLNFeInut, fpDANFe);
    d.Autor = Credito;
    d.Criador = Credito;
    return d;
}

QString TfrmNFeDAInutRL::PalavrasChavePDF(const TNFe& ANFe)
{
    return QStringLiteral("Número:") + danferl::Numero9(ANFe.Ide.nNF) + QStringLiteral("; Data de emissão: ") +
           DataOuVazio(ANFe.Ide.dEmi) + QStringLiteral("; Destinatário: ") + ANFe.Dest.xNome + QStringLiteral("; CNPJ: ") +
           ANFe.Dest.CNPJCPF;
}

void TfrmNFeDAInutRL::Imprimir(TKerboNFeDANFeRL* ADANFe, TinutNFe* AInutNFe, TNFe* ANFe)
{
    fpDANFe = ADANFe;
    fpInutNFe = AInutNFe;
    fpNFe = ANFe;
    const rl::TDocumentoRL d = Preparar();
    rl::TOpcoesImpressao o = TDFeReportFortes::AjustarReport(*ADANFe);
    // The voiding preview is kept above other windows.
    o.PreviewSempreNoTopo = true;
    rl::ImprimirDocumentos({&d}, o);
}

QString TfrmNFeDAInutRL::SalvarPDF(TKerboNFeDANFeRL* ADANFe, TinutNFe* AInutNFe, TNFe* ANFe, const QString& AFile)
{
    fpDANFe = ADANFe;
    fpInutNFe = AInutNFe;
    // The target is resolved before the layout, so a missing name or an uncreatable folder throws
    // before any work.
    const QString arquivo = TDFeReportFortes::AjustarFiltroPDF(AFile);
    fpNFe = ANFe;
    rl::TDocumentoRL d = Preparar();
    // Without an invoice the PDF gets no title or keywords.
    if (ANFe) {
        d.Titulo = QStringLiteral("Inutilização - Nota fiscal nº ") + danferl::Numero9(ANFe->Ide.nNF);
        d.PalavrasChave = PalavrasChavePDF(*ANFe);
    }
    // Frames are drawn one unit wide in the PDF.
    for (rl::TPagina& p : d.Paginas)
        for (rl::TElemento& e : p.Elementos)
            if (e.Tipo == rl::TTipoControle::Retangulo)
                e.Caneta = 1;
    TDFeReportFortes::GravarPDF(d, arquivo, *ADANFe);
    return arquivo;
}
