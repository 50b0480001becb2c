#pragma once
// The answer of the national DF-e distribution service, retDistDFeInt: each distributed
// document (docZip) decoded from base64, unpacked, classified as an invoice summary, an
// event summary, a full invoice or a full event, and its summary object filled. A summary's
// or an event's fields are its own child elements, never one nested deeper.
//
// One document that cannot be decoded, unpacked or parsed never stops the answer: it is
// kept with its NSU, its base64 text and the reason in Erro, unclassified (empty XML), and
// the documents after it are read as usual.
//
// Memory is bounded per answer: each document is unpacked up to a cap (inflating stops
// there), the unpacked bytes of one answer have a cap of their own, and no more documents
// are read than the service ever sends in one answer. A document past any of these is kept
// unread with the reason in Erro.

#include "Currency.h"
#include "DateTime.h"
#include "tessalConversao.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"

#include <QByteArray>
#include <QString>

class TresDFe {
public:
    QString chDFe;
    QString CNPJCPF;
    QString xNome;
    QString IE;
    TDateTime dhEmi;
    TtessalTipoNFe tpNF = tnEntrada;
    Currency vNF;
    QString digVal;
    TDateTime dhRecbto;
    QString nProt;
    TSituacaoDFe cSitDFe = snAutorizado;
};

class TresEvento {
public:
    int cOrgao = 0;
    QString CNPJCPF;
    QString chDFe;
    TDateTime dhEvento;
    TtessalTpEvento tpEvento = teNaoMapeado;
    qint8 nSeqEvento = 0;
    QString xEvento;
    TDateTime dhRecbto;
    QString nProt;
};

class TDetEventoCTe {
public:
    QString chCTe;
    TtessalteModal modal = mdRodoviario;
    TDateTime dhEmi;
    QString nProt;
    TDateTime dhRecbto;
};

class TDetEventoEmit {
public:
    QString CNPJ;
    QString IE;
    QString xNome;
};

class TitensAverbadosCollectionItem {
public:
    TDateTime dhEmbarque;
    TDateTime dhAverbacao;
    QString nDue;
    int nItem = 0;
    int nItemDue = 0;
    int qItem = 0;
    int motAlteracao = 0;
};
using TitensAverbadosCollection = TColecaoMensagem<TitensAverbadosCollectionItem>;

class TprocEvento_DetEvento {
public:
    QString versao;
    QString descEvento;
    QString nProt;
    QString xJust;
    QString xCorrecao;
    int tpAutor = 0;
    QString verAplic;
    TDetEventoCTe CTe;
    TDetEventoEmit Emit;  // "emit" is a keyword macro of Qt
    TitensAverbadosCollection itensAverbados;
};

class TprocEvento_RetInfEvento {
public:
    QString Id;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chDFe;
    TtessalTpEvento tpEvento = teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;  // never in the answer
    int cOrgaoAutor = 0;  // never in the answer
    TDateTime dhRegEvento;
    QString nProt;
};

class TprocEvento {
public:
    QString Id;
    int cOrgao = 0;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString CNPJ;
    QString chDFe;
    TDateTime dhEvento;
    TtessalTpEvento tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    QString verEvento;
    TprocEvento_DetEvento detEvento;
    TprocEvento_RetInfEvento RetinfEvento;
};

class TdocZipCollectionItem {
public:
    QString NSU;  // as the authority sent it
    TSchemaDFe schema = schresNFe;
    QString SchemaRecebido;  // the schema attribute as sent, also when it is no TSchemaDFe
    QString InfZip;  // the base64 text
    TresDFe resDFe;
    TresEvento resEvento;
    TprocEvento procEvento;
    // The document element with an XML declaration in front, as UTF-8 bytes; empty when the
    // document is of none of the four kinds or could not be read. A text whose encoding the
    // one decoder refuses is kept as its bytes came, with the reason in ConteudoDivergente.
    QByteArray XML;
    // The unpacked bytes exactly as they arrived; empty when they could not be unpacked, and
    // freed by the distribution service once the document is filed.
    QByteArray XMLOriginal;
    QString NomeArq;  // set by whoever files the document
    QString Erro;     // why the document could not be read; empty when it was
    // Where the distribution service kept the document as it came when it was not read (empty
    // XML): as it came out of its docZip, or the docZip whole when it could not be unpacked;
    // empty otherwise.
    QString ArquivoIlegivel;
    // Why the distribution service's check refused the full invoice, and where it kept it
    // instead of filing it under its name (empty when it could not keep it); both empty for
    // a document that was not refused.
    QString MotivoRecusa;
    QString ArquivoRecusado;
    // Set when the document's content is not of the kind its schema attribute names (a full
    // invoice sent as a summary, say), when a summary or an event holds an invoice inside, or
    // when its bytes are not in the encoding its mark or declaration names (or it names one
    // libxml2 does not read): it is set aside like a refused one, never filed.
    QString ConteudoDivergente;
    // The key a document whose encoding was refused plainly shows in its bytes, for its line
    // only; empty when none shows (or the document was read).
    QString ChaveAVista;
    // Set when the distribution service could not keep the document, filed or set aside, for
    // what stands at its path, a folder it could not make or a failed write (the path and the
    // cause, on one line), or when the check of a full invoice failed in its own means (the
    // cause). Filing stops there: the documents after it are left unfiled, for the caller to
    // ask again from before this one.
    QString FalhaArquivo;
    // Set when a symbolic link in a loop stood at the document's path and was set aside for it:
    // the link, its loop and where it went, on one line for the caller to say.
    QString LinkSeparado;
};

class TdocZipCollection : public TColecaoMensagem<TdocZipCollectionItem> {};

class TRetDistDFeInt {
public:
    // AtpDFe is the document kind ("NFe"), which names the tags of its documents.
    explicit TRetDistDFeInt(const QString& AtpDFe = QStringLiteral("NFe"));

    TLeitor Leitor;  // Leitor.Arquivo holds the answer text
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    TDateTime dhResp;
    QString ultNSU;  // as the authority sent them
    QString maxNSU;
    QByteArray XML;  // the whole answer as read, UTF-8
    TdocZipCollection docZip;  // appended to, never cleared
    QString ErroLeitura;  // why LerXml gave false, when the answer was no XML at all

    // Real documents are far below a megabyte; an answer holds at most 50 of them.
    static constexpr qint64 kLimiteDocumento = qint64(5) * 1024 * 1024;
    static constexpr qint64 kLimiteResposta = qint64(50) * 1024 * 1024;
    static constexpr int kMaximoDocumentos = 50;
    qint64 LimiteDocumento = kLimiteDocumento;  // unpacked bytes of one document
    qint64 LimiteResposta = kLimiteResposta;    // unpacked bytes of all documents of one answer
    int MaximoDocumentos = kMaximoDocumentos;   // documents read; the ones after are kept unread

    // True when a retDistDFeInt element was found. Raises Exception when a field of the
    // answer itself cannot be read; a document that cannot be read is kept with its Erro.
    bool LerXml();
    bool LerXMLFromFile(const QString& CaminhoArquivo);

    const QString& tpDFe() const { return FtpDFe; }

private:
    void LerDocumento(TdocZipCollectionItem& item, const QString& elemento);
    void LerProcDFe(TLeitor& L, TdocZipCollectionItem& item);

    QString FtpDFe;
    qint64 FDescompactados = 0;  // unpacked bytes of the documents of this answer so far
    int FLidos = 0;              // documents of this answer read (with their XML)
};
