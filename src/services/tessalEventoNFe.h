#pragma once
// The NF-e event model: one event (TInfEvento with its type-specific detail TDetEvento),
// the authority's answer to one event (TRetInfEvento), and the reader of the event
// answers and of stored event documents (TRetEventoNFe).

#include "Currency.h"
#include "DateTime.h"
#include "Exception.h"
#include "tessalConversao.h"
#include "tessalConversaoNFe.h"
#include "tessalLeitor.h"
#include "tessalMensagens.h"
#include "tessalNFe.h"
#include "tessalSignature.h"

#include <QString>

class EventoException : public Exception {
public:
    using Exception::Exception;
};

class TDestinatario {
public:
    QString UF;
    QString CNPJCPF;
    QString idEstrangeiro;
    QString IE;
};

class TitemPedidoCollectionItem {
public:
    int numItem = 0;
    Currency qtdeItem;
};
using TitemPedidoCollection = TColecaoMensagem<TitemPedidoCollectionItem>;

// The interested-party event lists its parties in the document model's own list type
// (TautXMLCollection of tessalNFe.h), so both units can be used together.

class TRetchNFePendCollectionItem {
public:
    QString ChavePend;
};
using TRetchNFePendCollection = TColecaoMensagem<TRetchNFePendCollectionItem>;

class TDetEvento {
public:
    // The condition of use the correction letter carries when none is given.
    static const QString& CondicaoDeUsoCCe();

    QString versao;
    QString descEvento;
    QString xCorrecao;
    QString nProt;
    QString xJust;
    int cOrgaoAutor = 0;
    TtessalTipoAutor tpAutor = taEmpresaEmitente;
    QString verAplic;
    QString chNFeRef;
    TDateTime dhEmi;
    TtessalTipoNFe tpNF = tnEntrada;
    QString IE;
    TDestinatario dest;
    Currency vNF;
    Currency vICMS;
    Currency vST;
    TitemPedidoCollection itemPedido;
    QString idPedidoCancelado;
    TDateTime dhEntrega;
    QString nDoc;
    QString xNome;
    double latGPS = 0;
    double longGPS = 0;
    QString hashComprovante;
    TDateTime dhHashComprovante;
    QString nProtEvento;
    TautXMLCollection autXML;
    TAutorizacao tpAutorizacao = taNaoPermite;

    const QString& xCondUso() const { return FxCondUso; }
    // An empty text stores the correction letter's condition of use instead.
    void SetxCondUso(const QString& Value);

private:
    QString FxCondUso;
};

class TInfEvento {
public:
    QString id;  // set by the batch writer
    TtessalTipoAmbiente tpAmb = taProducao;
    QString CNPJ;
    QString chNFe;
    TDateTime dhEvento;
    TtessalTpEvento tpEvento = teNaoMapeado;
    int nSeqEvento = 0;
    QString versaoEvento;
    TDetEvento detEvento;

    // The stored code, or when it is 0 the state code that opens the key (0 when those two
    // characters are no number).
    int cOrgao() const;
    void SetcOrgao(int Value) { FcOrgao = Value; }

    // What the writer puts in descEvento; empty for a type without one.
    QString DescEvento() const;
    // The six-digit code of the type; empty when the type has none.
    QString TipoEvento() const;
    // Display name of a type for the printout; "Não Definido" for a type without one.
    static QString DescricaoTipoEvento(TtessalTpEvento ATipo);
    QString DescricaoTipoEvento() const { return DescricaoTipoEvento(tpEvento); }

private:
    int FcOrgao = 0;
};

// The authority's answer to one event.
class TRetInfEvento {
public:
    QString Id;
    QString NomeArquivo;  // set by whoever saves the event
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chNFe;
    TtessalTpEvento tpEvento = teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    TDateTime dhRegEvento;
    QString nProt;
    TRetchNFePendCollection chNFePend;
    QString XML;  // the answer's infEvento element

    // Every field but the pending keys and the file name.
    void CopiarCampos(const TRetInfEvento& Source);
};

class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    QString XML;  // the event document, when the event was read from one
};

class TInfEventoCollection : public TColecaoMensagem<TInfEventoCollectionItem> {};

class TRetInfEventoCollectionItem {
public:
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = TColecaoMensagem<TRetInfEventoCollectionItem>;

// Reads an event answer (retEnvEvento, or one retEvento) or a stored event document
// (evento, procEventoNFe) from Leitor.Arquivo. The text is parsed for real first, so
// markup written inside a text field stays text.
class TRetEventoNFe {
public:
    TLeitor Leitor;
    qint64 idLote = 0;
    QString versao;
    TtessalTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    TInfEvento InfEvento;  // the event of a stored document
    TSignature signature;
    TRetInfEventoCollection retEvento;  // appended to, never cleared
    QString XML;

    // True when an event or an answer was found; never raises (a failure gives false and
    // keeps what was read).
    bool LerXml();

private:
    bool LerEvento();
    bool LerResposta();
};
