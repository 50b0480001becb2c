#pragma once
// The DANFE abstraction: the link to the NF-e component, the print operations (virtual; the
// base versions raise "<operation> não implementado em: <class>") and the general text
// builders that turn parts of an NF-e into the texts printed on the DANFE.
//
// Link with TKerboNFe (KerboNFe.h). Both sides hold a plain pointer to each other and keep the
// pair consistent: SetKerboNFe(n) stores n first, then clears the old component's DANFE (when it
// points here) and calls n->SetDANFE(this); TKerboNFe::SetDANFE(d) mirrors it (stores d, clears
// the old printout's KerboNFe when it points back, calls d->SetKerboNFe(this)). Writing the value
// already held does nothing, which ends the mutual calls. Each destructor unlinks its partner,
// so neither side ever keeps a dangling pointer.

#include "KerboDFeReport.h"
#include "tessalNFe.h"

#include <QString>

#include <vector>

class TKerboNFe;

enum TinfAdcProd { infNenhum, infDescricao, infSeparadamente };
enum TtessalTributos { trbNenhum, trbNormal, trbSeparadamente };

class TKerboDFeDANFeReport : public TKerboDFeReport {
public:
    TKerboDFeDANFeReport();
    ~TKerboDFeDANFeReport() override;

    // --- Link to the NF-e component ---

    TKerboNFe* KerboNFe() const { return FKerboNFe; }
    // Raises EKerboNFeException "KerboDANFE.NFE deve ser do tipo TKerboNFe" for a component
    // that is not a TKerboNFe (the old link stays).
    void SetKerboNFe(TKerboComponent* AValue);
    // The invoices of the linked component's list, in list order (none without a link).
    std::vector<TNFe*> NotasDoComponente() const;
    // The component's model name ("NFe" or "NFCe"); "NFe" without a link.
    QString NomeModeloDoComponente() const;

    // --- Settings ---

    TtessalTipoImpressao TipoDANFE() const { return FTipoDANFE; }
    virtual void SetTipoDANFE(TtessalTipoImpressao AValue) { FTipoDANFE = AValue; }
    bool QuebraLinhaEmDetalhamentos = true;
    bool ImprimeTotalLiquido = true;
    TtessalTributos ImprimeTributos = trbNormal;  // stored; the templates do not read it
    bool ExibeICMSDesoneradoComoDesconto = false; // stored; the templates do not read it
    bool ExibeTotalTributosItem = false;
    TinfAdcProd ExibeInforAdicProduto = infDescricao;
    bool ImprimeCodigoEan = false;
    bool ImprimeInfContr = true;
    bool ImprimeNomeFantasia = false;

    // Public state: a protocol text replacing the document's own; the cancelled mark.
    QString Protocolo;
    bool Cancelada = false;
    Currency vTribFed;
    Currency vTribEst;
    Currency vTribMun;
    QString FonteTributos;
    QString ChaveTributos;

    // With a linked component holding invoices: the file settings' GetPath of the folder for
    // the first invoice; otherwise the folder unchanged.
    QString GetSeparadorPathPDF(const QString& aFolderArquivo) override;

    // --- Print operations: a null document means every invoice of the linked list ---

    virtual void ImprimirDANFE(TNFe* NFe = nullptr);
    // Sets Cancelada, prints, and clears it again also when the print fails.
    virtual void ImprimirDANFECancelado(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEResumido(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEPDF(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEResumidoPDF(TNFe* NFe = nullptr);
    virtual void ImprimirEVENTO(TNFe* NFe = nullptr);
    virtual void ImprimirEVENTOPDF(TNFe* NFe = nullptr);
    virtual void ImprimirINUTILIZACAO(TNFe* NFe = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(TNFe* NFe = nullptr);

    // --- Text builders; item builders give "" for an index outside the item list ---

    virtual QString SeparadorDetalhamentos() const;
    virtual QString ManterCodigo(const QString& scEAN, const QString& scProd) const;
    virtual QString ManterNomeImpresso(const QString& sXNome, const QString& sXFant) const;
    virtual QString ManterUnidades(const QString& sUCom, const QString& sUTrib) const;
    virtual QString ManterQuantidades(double dQCom, double dQTrib);
    virtual QString ManterValoresUnitarios(double dVCom, double dVTrib);
    virtual QString ManterInfAdFisco(const TNFe& ANFe) const;
    virtual QString TrataDocumento(const QString& sCNPJCPF) const;
    virtual QString ManterinfAdProd(const TNFe& ANFe, int inItem);
    virtual QString ManterInfCompl(const TNFe& ANFe) const;
    virtual QString ManterInfContr(const TNFe& ANFe) const;
    virtual QString ManterObsFisco(const TNFe& ANFe) const;
    virtual QString ManterProcreferenciado(const TNFe& ANFe) const;
    virtual QString ManterVprod(double dvDesc, double dVProd) const;  // discount, then total
    virtual QString ManterCst(TtessalCRT ACRT, TtessalCSOSNIcms ACSOSN, TtessalCSTIcms ACST) const;
    virtual QString ManterdvTotTrib(double dvTotTrib) const;
    QString ManterXProd(const TNFe& ANFe, int inItem);

    QString ClassName() const override { return QStringLiteral("TKerboDFeDANFeReport"); }

protected:
    [[noreturn]] void ErroNaoImplementado(const QString& AOperacao) const;
    static const TDetCollectionItem* Item(const TNFe& ANFe, int inItem);

private:
    TKerboNFe* FKerboNFe = nullptr;
    TtessalTipoImpressao FTipoDANFE = tiRetrato;
};
