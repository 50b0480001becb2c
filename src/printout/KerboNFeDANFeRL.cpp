#include "KerboNFeDANFeRL.h"

#include "KerboDFeReportFortes.h"
#include "KerboNFeDANFeRLClass.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"
#include "tessalNFe.h"

namespace danferl {

QString Valor(const Currency& c)
{
    return FormatarNumeroBR(c.ToDouble());
}

QString Data(TDateTime d)
{
    return d.IsEmpty() ? QString() : DataParaTextoBR(d);
}

QString DataHora(TDateTime d)
{
    return d.IsEmpty() ? QString() : DataHoraParaTextoBR(d);
}

QString Numero9(int n)
{
    return FormatarFloatPorMascara(QStringLiteral("000,000,000"), n, TFormatSettings::PtBR());
}

QString Cep(int cep)
{
    return cep > 0 ? MascararCEPInteiro(cep) : QString();
}

QString Fone(const QString& f)
{
    return f.isEmpty() ? QString() : MascararTelefone(f);
}

QString Endereco(const QString& xLgr, const QString& nro, const QString& xCpl, const QString& sepCpl)
{
    QString r = Trim(xLgr);
    if (nro != QStringLiteral("0") && !nro.isEmpty())
        r += QStringLiteral(", ") + nro;
    if (!Trim(xCpl).isEmpty())
        r += sepCpl + Trim(xCpl);
    return r;
}

}  // namespace danferl

TfrlDANFeRL::TfrlDANFeRL() = default;
TfrlDANFeRL::~TfrlDANFeRL() = default;

namespace {
const QString Credito = QStringLiteral("Trata XML - DANFE");
}

rl::TDocumentoRL TfrlDANFeRL::Preparar()
{
    rl::GarantirAplicacaoGui();
    Montar();
    rl::TDocumentoRL d = RLNFe.Preparar();
    if (fpNFe) {
        d.Titulo = TituloPDF(*fpNFe);
        d.PalavrasChave = PalavrasChavePDF(*fpNFe);
    }
    d.Autor = Credito;
    d.Criador = Credito;
    return d;
}

QString TfrlDANFeRL::TituloPDF(const TNFe& ANFe)
{
    return QStringLiteral("DANFE - Nota fiscal nº ") +
           FormatarFloatPorMascara(QStringLiteral("000,000,000"), ANFe.Ide.nNF, TFormatSettings::PtBR());
}

QString TfrlDANFeRL::PalavrasChavePDF(const TNFe& ANFe)
{
    return QStringLiteral("Número:") + FormatarFloatPorMascara(QStringLiteral("000,000,000"), ANFe.Ide.nNF, TFormatSettings::PtBR()) +
           QStringLiteral("; Data de emissão: ") + DataParaTextoBR(ANFe.Ide.dEmi) + QStringLiteral("; Destinatário: ") +
           ANFe.Dest.xNome + QStringLiteral("; CNPJ: ") + ANFe.Dest.CNPJCPF + QStringLiteral("; Valor total: ") +
           FormatarNumeroBR(ANFe.Total.ICMSTot.vNF.ToDouble());
}

void TfrlDANFeRL::Imprimir(TKerboNFeDANFeRL* ADANFe, const std::vector<TNFe*>& ADocumentos, const TFabrica& AFabrica)
{
    if (ADocumentos.empty())
        return;
    // Each invoice is its own report (its own page numbering); the chain is one job.
    std::vector<rl::TDocumentoRL> docs;
    docs.reserve(ADocumentos.size());
    for (TNFe* nfe : ADocumentos) {
        std::unique_ptr<TfrlDANFeRL> form = AFabrica();
        form->fpNFe = nfe;
        form->fpDANFe = ADANFe;
        form->fpAuxDiferencaPDF = 0;
        docs.push_back(form->Preparar());
    }
    std::vector<const rl::TDocumentoRL*> ptrs;
    for (const auto& d : docs)
        ptrs.push_back(&d);
    rl::ImprimirDocumentos(ptrs, TDFeReportFortes::AjustarReport(*ADANFe));
}

QString TfrlDANFeRL::SalvarPDF(TKerboNFeDANFeRL* ADANFe, TNFe* ANFe, const QString& AFile)
{
    fpNFe = ANFe;
    fpDANFe = ADANFe;
    const QString arquivo = TDFeReportFortes::AjustarFiltroPDF(AFile);
    fpAuxDiferencaPDF = 10;
    const rl::TDocumentoRL d = Preparar();
    rl::SalvarPDF({&d}, arquivo);
    return arquivo;
}
