#pragma once
// The invoice list of the NF-e component: each item holds one TNFe with the text it was read
// from. This is the part the component's own operations need (loading, the key and the
// status of each invoice); signing, validation, printing and saving live with the list's
// other operations.

#include "KerboBase.h"
#include "tessalNFe.h"

#include <QString>

#include <memory>

class TKerboNFe;

class NotaFiscal {
public:
    explicit NotaFiscal(TKerboNFe* AOwner = nullptr);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    TNFe& NFe() { return *FNFe; }
    const TNFe& NFe() const { return *FNFe; }

    // Takes the text as the invoice: XMLOriginal keeps it (declaring UTF-8) and the reader
    // fills NFe. Entities are decoded field by field by the reader, never over the whole
    // text beforehand. Raises whatever the reader raises.
    bool LerXML(const QString& AXML);

    // Declares UTF-8 (the UTF-8 bytes one per character after the declaration).
    const QString& XMLOriginal() const { return FXMLOriginal; }
    void SetXMLOriginal(const QString& AValue);
    // The signed text, when XMLOriginal holds a signature element; empty otherwise.
    const QString& XMLAssinado() const { return FXMLAssinado; }
    const QString& NomeArq() const { return FNomeArq; }
    void SetNomeArq(const QString& AValue) { FNomeArq = AValue; }

    // The digits of the infNFe Id: for a valid invoice its 44-digit access key.
    QString NumID() const;
    int cStat() const;
    QString Msg() const;
    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;

private:
    TKerboNFe* FKerboNFe;
    std::unique_ptr<TNFe> FNFe;
    QString FXMLOriginal;
    QString FXMLAssinado;
    QString FNomeArq;
};

class TNotasFiscais : public TKerboObjectList<NotaFiscal> {
public:
    explicit TNotasFiscais(TKerboNFe* AOwner = nullptr);

    TKerboNFe* KerboNFe() const { return FKerboNFe; }

    NotaFiscal* Add();
    NotaFiscal* operator[](int Index) const { return Items(Index); }

    // Splits the text into its NFe / nfeProc documents, one item each, in order. True when the
    // list holds at least one item afterwards. A text that declares UTF-8 is decoded first.
    bool LoadFromString(const QString& AXMLString, bool AGerarNFe = false);
    // The file's bytes, taken whole; NomeArq of the items it adds becomes the path.
    bool LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe = false);

private:
    TKerboNFe* FKerboNFe;
};
