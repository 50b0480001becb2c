#pragma once
// The invoice list of the NF-e component: each item holds one TNFe with its XML texts, its
// file name and the texts of its last validation. The list loads invoices from files, texts
// and streams, regenerates, signs, validates, verifies and saves them, and hands them to the
// linked DANFE.
//
// Texts of XML that declare UTF-8 carry the document's UTF-8 bytes one per character (the
// 8-bit form the signer and the file writer take); XMLOriginal always declares UTF-8.

#include "IniFiles.h"
#include "KerboBase.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "tessalNFe.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TKerboNFe;
class TKerboDFeDANFeReport;
class TConfiguracoesNFe;
class TNFeW;
class TNotasFiscais;

class NotaFiscal {
public:
    // The defaults of a new invoice come from the owner's configuration and its DANFE.
    explicit NotaFiscal(TKerboNFe* AOwner = nullptr);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    // Copies the model and the texts of another invoice (the list's indexed write).
    void Assign(const NotaFiscal& Source);

    TNFe& NFe() { return *FNFe; }
    const TNFe& NFe() const { return *FNFe; }

    // Takes the text as the invoice: XMLOriginal keeps it (declaring UTF-8) and the reader
    // fills NFe from the NFe element and its protocol alone. Entities are decoded field by
    // field by the reader, never over the whole text beforehand, so escaped markup inside a
    // field stays text. A document whose NFe is not the root or the child of an nfeProc, that
    // holds a second NFe or infNFe (also inside a comment, CDATA or instruction), fields
    // outside the signed infNFe, the protocol or an event of another invoice, or a protocol
    // beside an unsigned invoice raises EKerboNFeRecusada;
    // otherwise raises what the reader raises. The model is left as it was then.
    bool LerXML(const QString& AXML);
    // Same as LerXML (the write-only XML property).
    void SetXML(const QString& AValue) { LerXML(AValue); }

    QString GerarXML();
    QString GerarTXT();

    // The INI form. LerArqIni takes INI text or the name of an INI file, deciding by the text
    // itself; the project's own code uses the two explicit forms below. Each fills the model
    // over its current values, then generates the XML; failures are raised, never returned.
    bool LerArqIni(const QString& AIniString);
    bool LerIniDeArquivo(const QString& AArquivo);
    bool LerIniDeTexto(const QString& ATexto);
    // Raises EKerboNFeException when the infNFe Id is no valid access key.
    QString GerarNFeIni() const;

    void Assinar();
    // Schema check of the NFe element; raises EKerboNFeException on failure.
    void Validar();
    // The signature of infNFe over the held text, checked on its NFe element alone. False,
    // with the reason in ErroValidacao, when the text is refused as LerXML refuses it, has no
    // signature, or any signed value was changed.
    bool VerificarAssinatura();
    bool ValidarRegrasdeNegocios();
    // The access key (infNFe Id) against the fields it is made of.
    bool ChaveConfereComCampos() const;

    bool GravarXML(const QString& NomeArquivo = QString(), const QString& PathArquivo = QString());
    bool GravarTXT(const QString& NomeArquivo = QString(), const QString& PathArquivo = QString());
    bool GravarStream(QIODevice& AStream);
    QString CalcularNomeArquivoCompleto(QString NomeArquivo = QString(), QString PathArquivo = QString());

    void Imprimir();
    void ImprimirPDF();

    void EnviarEmail(const QString& sPara, const QString& sAssunto, const QStringList* sMensagem = nullptr,
                     bool EnviaPDF = true, const QStringList* sCC = nullptr, const QStringList* Anexos = nullptr,
                     const QStringList* sReplyTo = nullptr);

    // Always declares UTF-8; a text carrying a signature element is also the signed text.
    const QString& XMLOriginal() const { return FXMLOriginal; }
    void SetXMLOriginal(const QString& AValue);
    // Signs the invoice first when there is no signed text yet.
    const QString& XMLAssinado();
    const QString& Alertas() const { return FAlertas; }
    const QString& ErroValidacao() const { return FErroValidacao; }
    const QString& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    const QString& ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }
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
    TConfiguracoesNFe* Configuracoes() const;
    TKerboNFe& Dono() const;
    QString GerarComWriter(bool TXT);
    bool LerIni(const TMemIniFile& AIni);
    QString NomeArquivoPadrao() const;
    QString PastaPadrao() const;
    // The NFe element of the held text, with its namespace; empty, with the reason in Motivo,
    // when the text is refused.
    QString ElementoNFe(QString& Motivo) const;
    // The held text the checks read: the signed one, or the original when there is none.
    const QString& TextoConferido() const { return FXMLAssinado.isEmpty() ? FXMLOriginal : FXMLAssinado; }

    // The NFe element found when the held text was read, for the checks that take it from the
    // same text again: a large text is parsed and walked once, not once per check.
    struct TNFeDoTexto {
        QString Texto;  // the held text it was found in, shared, not copied
        QString NFeComXmlns;
        bool Assinada = false;
    };
    // The NFe element of the held text when it is the one read, else null.
    const TNFeDoTexto* NFeJaLocalizada() const;

    TKerboNFe* FKerboNFe;
    std::unique_ptr<TNFe> FNFe;
    QString FXMLAssinado;
    QString FXMLOriginal;
    QString FAlertas;
    QString FErroValidacao;
    QString FErroValidacaoCompleto;
    QString FErroRegrasdeNegocios;
    QString FNomeArq;
    TNFeDoTexto FNFeDoTexto;
};

class TNotasFiscais : public TKerboObjectList<NotaFiscal> {
public:
    // Raises EKerboNFeException without an NF-e component as owner.
    explicit TNotasFiscais(TKerboNFe* AOwner);

    TKerboNFe* KerboNFe() const { return FKerboNFe; }
    TConfiguracoesNFe* Configuracoes() const;
    QString GetNamePath() const { return QStringLiteral("NotaFiscal"); }

    NotaFiscal* Add();
    NotaFiscal* Insert(int Index);
    NotaFiscal* operator[](int Index) const { return Items(Index); }
    // Writing an item assigns onto the one held.
    void SetItem(int Index, const NotaFiscal& Value) { Items(Index)->Assign(Value); }

    // Splits the text into its top-level NFe / nfeProc documents, one item each, in order. True
    // when the list holds at least one item afterwards. A text that declares UTF-8 in the 8-bit
    // form is decoded first; a text of real characters is taken as it is. When one document is
    // refused (EKerboNFeRecusada, see NotaFiscal::LerXML) or cannot be read, none is added;
    // a text of more documents than KerboNFeEstrutura::NotasMaximasPorTexto is refused whole.
    bool LoadFromString(const QString& AXMLString, bool AGerarNFe = false);
    // The file's bytes, decoded by their byte-order mark or declaration, else as UTF-8 (as
    // Windows-1252 only when they are not valid UTF-8); NomeArq of the added items becomes
    // the path. A refused document (see NotaFiscal::LerXML), or anything but a regular file
    // (LerArquivoComum: never waited on, never read past the size bound), raises EKerboNFeRecusada
    // "Arquivo <path> recusado: <reason>" and adds nothing. Before recording or sending a
    // file, call this and then VerificarAssinatura(Erros); AConteudo, when given, receives the
    // very bytes that were read and checked, so that what is stored or sent is never read
    // again from a file that may have changed meanwhile.
    bool LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe = false, QByteArray* AConteudo = nullptr);
    bool LoadFromStream(QIODevice& AStream, bool AGerarNFe = false);
    // One new item filled from the INI form (NotaFiscal::LerArqIni and its explicit forms);
    // true when the list is not empty afterwards.
    bool LoadFromIni(const QString& AIniString);
    bool LoadFromIniArquivo(const QString& AArquivo);
    bool LoadFromIniTexto(const QString& ATexto);
    // The INI form of the first item; empty for an empty list.
    QString GerarIni() const;

    void GerarNFe();
    void Assinar();
    void Validar();
    // Every item's VerificarAssinatura; Erros gathers the reasons of the failing ones.
    bool VerificarAssinatura(QString& Erros);
    bool ValidarRegrasdeNegocios(QString& Erros);

    bool GravarXML(const QString& APathNomeArquivo = QString());
    bool GravarTXT(const QString& APathNomeArquivo = QString());

    void Imprimir();
    void ImprimirCancelado();
    void ImprimirResumido();
    void ImprimirPDF();
    void ImprimirResumidoPDF();

    // The bytes of an XML file as text (DecodificarXml: byte order mark, else the encoding the
    // declaration names, else UTF-8); raises EKerboNFeRecusada, with DecodificarXml's reason,
    // for bytes it cannot read.
    static QString DecodificarBytesXml(const QByteArray& ABytes);

private:
    // Splits text of real characters (no declaration handling); adds nothing when one of its
    // invoices cannot be read or is refused.
    bool CarregarTexto(const QString& ATexto, bool AGerarNFe);
    TKerboDFeDANFeReport* DANFEObrigatorio() const;

    TKerboNFe* FKerboNFe;
};
