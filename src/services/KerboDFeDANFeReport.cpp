/*
 * Links a DANFE printout to one NF-e component, reads that component's invoices for print and path
 * rules, and turns invoice fields into the texts the templates print. SetKerboNFe and the
 * destructor keep the two-way link with the component in step. NotasDoComponente walks the
 * component's list through helpers that accept either accessor form. The print operations only
 * raise a not-implemented error here and leave the drawing to descendants, while the text builders
 * read the display settings held in public fields.
 */
#include "KerboDFeDANFeReport.h"

#include "KerboDFeException.h"
#include "KerboUtilNumero.h"
#include "KerboUtilTexto.h"
#include "KerboValidador.h"

#include "KerboNFe.h"
#include "KerboNFeConfiguracoes.h"

#include <memory>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The component's owned parts may be reached by reference, pointer or owning pointer.
template <typename T>
T& Ref(T& x)
{
    return x;
}
template <typename T>
T& Ref(T* x)
{
    return *x;
}
template <typename T>
T& Ref(const std::unique_ptr<T>& x)
{
    return *x;
}

// Chooses at compile time between calling NotasFiscais() and reading a NotasFiscais member. Ref
// then strips any pointer or owning pointer, so the caller gets the list by reference either way.
template <typename C>
auto& ListaDe(C* componente)
{
    if constexpr (requires { componente->NotasFiscais(); })
        return Ref(componente->NotasFiscais());
    else
        return Ref(componente->NotasFiscais);
}

// Does the same selection for an item's NFe and returns the invoice's address, so
// NotasDoComponente can collect plain pointers.
template <typename N>
TNFe* NFeDe(N* nota)
{
    if constexpr (requires { nota->NFe(); })
        return &Ref(nota->NFe());
    else
        return &Ref(nota->NFe);
}

}  // namespace

TKerboDFeDANFeReport::TKerboDFeDANFeReport() = default;

TKerboDFeDANFeReport::~TKerboDFeDANFeReport()
{
    // The pointer is cleared before the component is told. If the component's unlinking calls back
    // into SetKerboNFe(nullptr), that call finds both sides null and returns at once instead of
    // touching this half-destroyed object.
    if (TKerboNFe* nfe = FKerboNFe) {
        FKerboNFe = nullptr;
        if (nfe->DANFE() == this)
            nfe->SetDANFE(nullptr);
    }
}

void TKerboDFeDANFeReport::SetKerboNFe(TKerboComponent* AValue)
{
    // Unlinking while already unlinked does nothing, and this also ends a mutual call coming back
    // from the component.
    if (!AValue && !FKerboNFe)
        return;
    TKerboNFe* novo = nullptr;
    if (AValue) {
        novo = dynamic_cast<TKerboNFe*>(AValue);
        if (!novo)
            throw EKerboNFeException(QStringLiteral("KerboDANFE.NFE deve ser do tipo TKerboNFe"));
    }
    // Relinking the same component returns here, which stops the SetDANFE call below from looping
    // back through this method.
    if (novo == FKerboNFe)
        return;
    TKerboNFe* antigo = FKerboNFe;
    // The new value is stored before either partner is told, so any call back from antigo or novo
    // already sees it and stops at the equality test above.
    FKerboNFe = novo;
    // The old component is cleared only while it still points here, so a component that already
    // has another printout is left alone.
    if (antigo && antigo->DANFE() == this)
        antigo->SetDANFE(nullptr);
    if (novo)
        novo->SetDANFE(this);
}

std::vector<TNFe*> TKerboDFeDANFeReport::NotasDoComponente() const
{
    std::vector<TNFe*> notas;
    if (FKerboNFe) {
        auto& lista = ListaDe(FKerboNFe);
        for (int i = 0; i < lista.Count(); ++i)
            notas.push_back(NFeDe(lista.Items(i)));
    }
    return notas;
}

QString TKerboDFeDANFeReport::NomeModeloDoComponente() const
{
    if (FKerboNFe)
        return FKerboNFe->GetNomeModeloDFe();
    return QStringLiteral("NFe");
}

QString TKerboDFeDANFeReport::GetSeparadorPathPDF(const QString& aFolderArquivo)
{
    // Only the first invoice decides the folder. An empty list, which is also what an unlinked
    // printout gets, returns the folder unchanged, so FKerboNFe is non-null from here on.
    const std::vector<TNFe*> notas = NotasDoComponente();
    if (notas.empty())
        return aFolderArquivo;
    const TNFe& nfe = *notas.front();
    TArquivosConf* arquivos = FKerboNFe->Configuracoes()->Arquivos();
    auto* arquivosNFe = dynamic_cast<TArquivosConfNFe*>(arquivos);
    // The emission date is used only when the file settings are the NF-e kind and ask for it. Any
    // other settings object falls back to the current time.
    const TDateTime data = arquivosNFe && arquivosNFe->EmissaoPathNFe() ? nfe.Ide.dEmi : Now();
    QString literal;
    if (arquivos->AdicionarLiteral()) {
        // Example: model 65 gives "NFCe", model 0 asks the component for its own model name, and
        // any other number leaves the literal empty.
        switch (nfe.Ide.modelo) {
        case 0: literal = NomeModeloDoComponente(); break;
        case 55: literal = QStringLiteral("NFe"); break;
        case 65: literal = QStringLiteral("NFCe"); break;
        default: break;
        }
    }
    return arquivos->GetPath(aFolderArquivo, literal, nfe.Emit.CNPJCPF, nfe.Emit.IE, data, literal);
}

void TKerboDFeDANFeReport::ErroNaoImplementado(const QString& AOperacao) const
{
    throw EKerboNFeException(AOperacao + QStringLiteral(" não implementado em: ") + ClassName());
}

void TKerboDFeDANFeReport::ImprimirDANFE(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirDANFE"));
}

void TKerboDFeDANFeReport::ImprimirDANFECancelado(TNFe* NFe)
{
    // The flag is raised around the virtual ImprimirDANFE so a descendant's drawing can read
    // Cancelada. Afterwards it is false on both paths, whatever it held before the call.
    Cancelada = true;
    try {
        ImprimirDANFE(NFe);
    } catch (...) {
        Cancelada = false;
        throw;
    }
    Cancelada = false;
}

void TKerboDFeDANFeReport::ImprimirDANFEResumido(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirDANFEResumido"));
}

void TKerboDFeDANFeReport::ImprimirDANFEPDF(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirDANFEPDF"));
}

void TKerboDFeDANFeReport::ImprimirDANFEResumidoPDF(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirDANFEResumidoPDF"));
}

void TKerboDFeDANFeReport::ImprimirEVENTO(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirEVENTO"));
}

void TKerboDFeDANFeReport::ImprimirEVENTOPDF(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirEVENTOPDF"));
}

void TKerboDFeDANFeReport::ImprimirINUTILIZACAO(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirINUTILIZACAO"));
}

void TKerboDFeDANFeReport::ImprimirINUTILIZACAOPDF(TNFe*)
{
    ErroNaoImplementado(QStringLiteral("ImprimirINUTILIZACAOPDF"));
}

// --- Text builders ---

const TDetCollectionItem* TKerboDFeDANFeReport::Item(const TNFe& ANFe, int inItem)
{
    // Guards every item builder: a negative index, or one at or past Count, gives nullptr, and the
    // callers turn that into an empty text.
    if (inItem < 0 || inItem >= ANFe.Det.Count())
        return nullptr;
    return ANFe.Det.Items(inItem);
}

QString TKerboDFeDANFeReport::SeparadorDetalhamentos() const
{
    return QuebraLinhaEmDetalhamentos ? CRLF : QStringLiteral(" - ");
}

QString TKerboDFeDANFeReport::ManterCodigo(const QString& scEAN, const QString& scProd) const
{
    const QString ean = Trim(scEAN);
    // The EAN wins only when the setting is on and the trimmed code is neither empty nor exactly
    // "SEM GTIN". For example, EAN " SEM GTIN " with product code "123" prints "123".
    if (ImprimeCodigoEan && !ean.isEmpty() && ean != QStringLiteral("SEM GTIN"))
        return ean;
    return Trim(scProd);
}

QString TKerboDFeDANFeReport::ManterNomeImpresso(const QString& sXNome, const QString& sXFant) const
{
    // The fantasy name is taken as given, untrimmed, whenever the setting is on and the name is
    // non-empty.
    if (ImprimeNomeFantasia && !sXFant.isEmpty())
        return sXFant;
    return sXNome;
}

QString TKerboDFeDANFeReport::ManterUnidades(const QString& sUCom, const QString& sUTrib) const
{
    QString r = Trim(sUCom);
    const QString trib = Trim(sUTrib);
    // Example: "UN" and "CX" give UN, CR LF, CX, which is two lines in one cell. An empty taxable
    // unit leaves the commercial unit alone.
    if (!trib.isEmpty())
        r += CRLF + trib;
    return r;
}

QString TKerboDFeDANFeReport::ManterQuantidades(double dQCom, double dQTrib)
{
    QString r = FormatarQuantidade(dQCom, true);
    // The taxable quantity is added only when positive, always with forced decimals, so a zero or
    // negative value prints the commercial line alone.
    if (dQTrib > 0)
        r += CRLF + FormatarQuantidade(dQTrib, true);
    return r;
}

QString TKerboDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib)
{
    QString r = FormatarValorUnitario(dVCom);
    // The taxable unit price is added under the same rule: only a positive value gets its own
    // second line.
    if (dVTrib > 0)
        r += CRLF + FormatarValorUnitario(dVTrib);
    return r;
}

QString TKerboDFeDANFeReport::ManterInfAdFisco(const TNFe& ANFe) const
{
    QString r = ANFe.InfAdic.infAdFisco;
    // Example: infAdFisco "A" with a non-empty infCpl gives "A; " so the complementary text can
    // follow. "A;" or an empty infCpl leaves the text as it is.
    if (!r.isEmpty() && !ANFe.InfAdic.infCpl.isEmpty() && !r.endsWith(u';'))
        r += QStringLiteral("; ");
    return r;
}

QString TKerboDFeDANFeReport::TrataDocumento(const QString& sCNPJCPF) const
{
    if (sCNPJCPF.isEmpty())
        return QString();
    // The length alone decides: 14 characters are taken as a CNPJ, and any other non-empty length
    // as a CPF.
    if (sCNPJCPF.size() == 14)
        return QStringLiteral(" CNPJ: ") + MascararCNPJouCPF(sCNPJCPF);
    return QStringLiteral(" CPF: ") + MascararCNPJouCPF(sCNPJCPF);
}

QString TKerboDFeDANFeReport::ManterinfAdProd(const TNFe& ANFe, int inItem)
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    if (!det || ExibeInforAdicProduto != infDescricao)
        return QString();
    QString r = Trim(det->infAdProd);
    // Example with the default separator: "Lote 1;Val 2" becomes " - Lote 1 - Val 2", ready to
    // append to the product description.
    r.replace(u';', SeparadorDetalhamentos());
    if (!r.isEmpty())
        r = SeparadorDetalhamentos() + r;
    return r;
}

QString TKerboDFeDANFeReport::ManterXProd(const TNFe& ANFe, int inItem)
{
    const TDetCollectionItem* det = Item(ANFe, inItem);
    if (!det)
        return QString();
    // The additional text arrives already prefixed with its separator, so it is appended directly.
    return det->Prod.xProd + ManterinfAdProd(ANFe, inItem);
}

QString TKerboDFeDANFeReport::ManterInfCompl(const TNFe& ANFe) const
{
    return ANFe.InfAdic.infCpl;
}

namespace {
template <typename Colecao>
QString CamposETextos(const Colecao& lista)
{
    QStringList partes;
    for (const auto* o : lista)
        partes << o->xCampo + QStringLiteral(": ") + o->xTexto;
    // Entries are joined by a bare ";" and the whole ends in "; ". Two entries give "A: x;B: y; ".
    return partes.join(u';') + QStringLiteral("; ");
}
}  // namespace

QString TKerboDFeDANFeReport::ManterInfContr(const TNFe& ANFe) const
{
    // Contributor notes depend on ImprimeInfContr, while the fiscal notes below always print when
    // present.
    if (!ImprimeInfContr || ANFe.InfAdic.obsCont.Count() == 0)
        return QString();
    return CamposETextos(ANFe.InfAdic.obsCont);
}

QString TKerboDFeDANFeReport::ManterObsFisco(const TNFe& ANFe) const
{
    if (ANFe.InfAdic.obsFisco.Count() == 0)
        return QString();
    return CamposETextos(ANFe.InfAdic.obsFisco);
}

QString TKerboDFeDANFeReport::ManterProcreferenciado(const TNFe& ANFe) const
{
    if (ANFe.InfAdic.procRef.Count() == 0)
        return QString();
    QStringList partes;
    for (const auto* p : ANFe.InfAdic.procRef)
        partes << QStringLiteral("PROCESSO OU ATO CONCESSÓRIO Nº: ") + p->nProc + QStringLiteral(" - ORIGEM: ") +
                      IndicadorProcessoParaDescricao(p->indProc);
    // Uses the same join as CamposETextos: bare ";" between processes and a trailing "; ".
    return partes.join(u';') + QStringLiteral("; ");
}

QString TKerboDFeDANFeReport::ManterVprod(double dvDesc, double dVProd) const
{
    // Example with the net setting on: a discount of 10 on products of 100 prints 90.
    return FormatarNumeroBR(ImprimeTotalLiquido ? dVProd - dvDesc : dVProd);
}

QString TKerboDFeDANFeReport::ManterCst(TtessalCRT ACRT, TtessalCSOSNIcms ACSOSN, TtessalCSTIcms ACST) const
{
    // An issuer in Simples Nacional prints its CSOSN, and every other regime prints its CST.
    if (ACRT == crtSimplesNacional)
        return CSOSNIcmsParaTexto(ACSOSN);
    return CSTIcmsParaTexto(ACST);
}

QString TKerboDFeDANFeReport::ManterdvTotTrib(double dvTotTrib) const
{
    // With the setting off it formats zero rather than returning an empty text.
    return FormatarNumeroBR(ExibeTotalTributosItem ? dvTotTrib : 0.0);
}
