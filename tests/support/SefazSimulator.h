#pragma once
// A local tax-authority simulator for tests: HTTPS on 127.0.0.1 (port chosen by the
// system) demanding a client certificate issued by the test CA, SOAP 1.2 for every
// NF-e service the system calls, answers played from scripts.
//
// Typical use:
//
//   auto sefaz = sefaz::SefazSimulador::Iniciar();
//   REQUIRE_SEFAZ(sefaz);
//   DefinirArquivosCA({icp::ArquivoCA()});   // the client must trust the simulator
//   config.Arquivos.IniServicos = sefaz->EscreverIniServicos(pasta);
//   sefaz->Roteirizar(sefaz::Servico::StatusServico, sefaz::Resposta::Mensagem(sefaz::RetConsStatServ()));
//   ... call the service ...
//   EXPECT_EQ(sefaz->Pedidos(sefaz::Servico::StatusServico).size(), 1);
//
// Each service has its own path (the national environment's event service one of its
// own, with its own SOAP action); the answers scripted for one service are played in
// order, the last one repeating (Resposta::Vezes repeats an entry a given number of
// times first). Every request is recorded with what the simulator found in it: the
// SOAP action it carried and whether that is the service's, the header values, the
// request message and the check of every signature in it. A request with the wrong
// SOAP action (answered as the real services answer it: "Server did not recognize the
// value of HTTP Header SOAPAction"), not SOAP 1.2, or whose message is not the service's
// gets a SOAP fault with HTTP 500; one whose signature does not verify gets the service's answer with
// cStat 297 (both can be turned off).
//
// Messages of the answers (status, distribution with docZip, events, authorisation,
// receipts, consultation, voiding, register, CSC) are built by the functions at the
// end; the generated answers read what the request carried (event keys, types and
// sequences, the invoice keys of the batch).

#include "TestServer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace testsupport::sefaz {

enum class Servico {
    Distribuicao,       // NFeDistribuicaoDFe 1.01 (national environment)
    RecepcaoEvento,     // RecepcaoEvento 4.00 of the states; the national environment's (4.00 and 1.00)
                        // answers on a path of its own, expecting its own SOAP action
    StatusServico,      // NfeStatusServico 4.00
    Autorizacao,        // NfeAutorizacao 4.00
    RetAutorizacao,     // NfeRetAutorizacao 4.00
    ConsultaProtocolo,  // NfeConsultaProtocolo 4.00
    Inutilizacao,       // NfeInutilizacao 4.00
    ConsultaCadastro,   // NfeConsultaCadastro 4.00
    AdministrarCSC,     // AdministrarCSCNFCe 1.00 (NFC-e sections)
};

// What the simulator expects and answers for one service.
struct DefinicaoServico {
    Servico servico;
    QString nome;           // short name used in messages ("StatusServico")
    QStringList chaves;     // services-table keys pointing at it ("NfeStatusServico_4.00", ...)
    QString caminho;        // path on the simulator ("/ws/NFeStatusServico4.asmx")
    QString wsdl;           // namespace of the SOAP body element
    QString soapAction;     // the SOAP action expected
    QString raizPedido;     // root element of the request message ("consStatServ")
    QString raizResposta;   // root element of the answer message ("retConsStatServ")
    QString elementoAssinado;  // element whose signature is checked ("evento"), empty when unsigned
    QString infAssinado;       // the signed part inside it ("infEvento")
    bool nacional = false;     // the national environment's own endpoint of the service
};

// Every endpoint: one per service, and the national environment's event service.
const QList<DefinicaoServico>& Servicos();
// The national endpoint when asked for and the service has one, else the service's own.
const DefinicaoServico& Definicao(Servico servico, bool nacional = false);
QString NomeServico(Servico servico);

// One request as the simulator saw it.
struct Pedido {
    Servico servico{};
    bool nacional = false;       // came to the national environment's endpoint
    RecordedRequest http;
    QString soapAction;          // from the SOAPAction header or the content type's action, unquoted
    bool soapActionConfere = false;
    bool soap12 = false;         // SOAP 1.2 envelope namespace and content type
    QString cUF;                 // header values (empty without a SOAP header)
    QString versaoDados;
    QString elementoCorpo;       // first element inside the SOAP body ("nfeDadosMsg", "nfeDistDFeInteresse")
    QString mensagem;            // the request message, decoded from UTF-8 ("<consStatServ ...>...</consStatServ>")
    QString raiz;                // its root element name
    int assinaturas = 0;         // signed elements found
    bool assinaturaConfere = true;  // every one of them verified (true when none was expected)
    QString erroAssinatura;

    // Text of the first / every element of that name in the message ("chNFe").
    QString Campo(const QString& tag) const;
    QStringList Campos(const QString& tag) const;
    // Each occurrence of the element (tags included), for instance every "evento".
    QStringList Elementos(const QString& tag) const;
};

// One scripted answer.
class Resposta {
public:
    // A message wrapped in the service's SOAP 1.2 answer envelope.
    static Resposta Mensagem(const QString& xml);
    // The message computed from the request.
    static Resposta Gerada(std::function<QString(const Pedido&)> gerar);
    // Raw bytes with HTTP 200 and the SOAP content type (no envelope added).
    static Resposta Envelope(const QByteArray& soap);
    static Resposta Http(int status, const QByteArray& corpo,
                         const QByteArray& contentType = "application/soap+xml; charset=utf-8");
    // Failures on request.
    static Resposta CorpoVazio();  // HTTP 200 with no body at all
    static Resposta Erro500();     // HTTP 500 with a SOAP fault
    // Holds the connection without answering for that long (or until the simulator
    // stops), then drops it: a stall past the client's time-out.
    static Resposta Travar(std::chrono::milliseconds tempo);
    static Resposta Derrubar();    // closes the connection without any answer

    // Plays this entry n times before the next one (n >= 1).
    Resposta& Vezes(int n);

private:
    friend class SefazSimulador;
    enum class Tipo { Mensagem, Gerada, Bruta, Travar, Derrubar };
    Tipo FTipo = Tipo::Mensagem;
    QString FMensagem;
    std::function<QString(const Pedido&)> FGerar;
    int FStatus = 200;
    QByteArray FCorpo;
    QByteArray FContentType;
    std::chrono::milliseconds FTempo{0};
    int FVezes = 1;
};

class SefazSimulador {
public:
    // Starts on the test PKI's localhost certificate, demanding a client certificate
    // issued by the test CA. Null when the server cannot start.
    static std::unique_ptr<SefazSimulador> Iniciar();
    ~SefazSimulador();
    SefazSimulador(const SefazSimulador&) = delete;
    SefazSimulador& operator=(const SefazSimulador&) = delete;

    // "https://localhost:PORT" (the name the server certificate carries).
    QString BaseUrl() const;
    QString Url(Servico servico, bool nacional = false) const;

    void Roteirizar(Servico servico, const Resposta& resposta);
    void LimparRoteiros();

    QList<Pedido> Pedidos() const;
    QList<Pedido> Pedidos(Servico servico) const;
    void LimparPedidos();

    // Checks on by default.
    void VerificarSoapAction(bool ativo);
    void VerificarAssinaturas(bool ativo);

    // Whether the table names SOAP actions: as the built-in table does, or not at all, as an
    // installation's own "UrlsTXT.txt" often does (the program's defaults then choose them).
    enum class Acoes { DaTabelaInterna, SemSoapAction };

    // The services table (ini text) pointing every key of every service at the
    // simulator, for the NF-e sections of every state, the national and contingency
    // environments and the NFC-e sections, production and homologation. The SOAP
    // actions come from the program's built-in table, as it would choose them: each
    // section keeps the built-in one's "SoapAction"/"WSDL" keys and the auxiliary
    // sections they name are copied as they are; without SoapAction only the "WSDL"
    // keys are kept. Raises when that table cannot be read.
    QString TextoIniServicos(Acoes acoes = Acoes::DaTabelaInterna) const;
    // Writes it as pasta/nome and returns the full path.
    QString EscreverIniServicos(const QString& pasta, const QString& nome = QStringLiteral("KerboServicos.ini"),
                                Acoes acoes = Acoes::DaTabelaInterna) const;

    TestServer& Servidor();
    // Stops serving; a stalled answer is released at once.
    void Parar();
    // Drops the answers stalled now, and only those: a test ends a stall when it has seen
    // what it wanted during it, instead of betting on how long that takes.
    void Soltar();

    struct Impl;

private:
    explicit SefazSimulador(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// --- Messages of the answers ---------------------------------------------------------------

inline const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// gzip then base64, as a docZip carries a document.
QByteArray DocZip(const QByteArray& xml);

struct DocDistribuido {
    QString nsu;       // 15 digits
    QString schema;    // "resNFe_v1.01.xsd", "procNFe_v4.00.xsd", "resEvento_v1.01.xsd", "procEventoNFe_v1.00.xsd"
    QByteArray xml;    // the document's bytes (UTF-8)

    // From a file named "<NSU>_<schema>.xml" (the decoded distribution fixtures).
    static DocDistribuido DeArquivo(const QString& caminho);
};

QString RetDistDFeInt(int cStat, const QString& xMotivo, const QString& ultNSU, const QString& maxNSU,
                      const QList<DocDistribuido>& docs = {}, int tpAmb = 2);
// 138 with the documents, ultNSU the last document's NSU.
QString RetDistDFeInt138(const QList<DocDistribuido>& docs, const QString& maxNSU = QString());
QString RetDistDFeInt137(const QString& ultNSU = QStringLiteral("000000000000000"));
// Consumption blocked: maxNSU 0.
QString RetDistDFeInt656(const QString& ultNSU = QStringLiteral("000000000000000"));

QString RetConsStatServ(int cStat = 107, const QString& xMotivo = QStringLiteral("Serviço em Operação"),
                        int cUF = 35, int tpAmb = 2);

// One event as the request carried it.
struct EventoPedido {
    QString id, cOrgao, tpAmb, cnpj, chNFe, tpEvento, nSeqEvento, verEvento, descEvento;
};
QList<EventoPedido> EventosDoPedido(const Pedido& pedido);
// The batch answer (128) echoing key, type and sequence of every event, with the status
// the function gives each one (135 by default).
QString RetEnvEvento(const Pedido& pedido, const std::function<int(const EventoPedido&)>& status = {},
                     int cStatLote = 128);
// Generated answer of the events: a status per event, in order (the last one repeats).
Resposta EventosComStatus(const QList<int>& status);
QString XMotivoEvento(int cStat);

struct Protocolo {
    QString chNFe;
    int cStat = 100;
    QString xMotivo;   // default by status
    QString nProt;     // default made from the key
    // Digest of an authorised protocol: a fixed one by default, none at all when empty.
    std::optional<QString> digVal;
};
QString ProtNFe(const Protocolo& p, int tpAmb = 2);
// Asynchronous reception (103 with the receipt number).
QString RetEnviNFe103(const QString& nRec, int cUF = 35, int tpAmb = 2);
// Synchronous answer (104 with the protocol).
QString RetEnviNFe104(const Protocolo& p, int cUF = 35, int tpAmb = 2);
// Receipt: 105 (still processing, no protocol) or 104 with the protocols.
QString RetConsReciNFe(int cStat, const QString& nRec, const QList<Protocolo>& protocolos = {}, int cUF = 35,
                       int tpAmb = 2);
// The invoice keys (from "infNFe Id") of a request, or of the last authorisation
// request the simulator received (for the receipt answers).
QStringList ChavesDoPedido(const Pedido& pedido);
// The DigestValue of the signed invoice of that key in a request; empty when absent.
QString DigestDoPedido(const Pedido& pedido, const QString& chave);
// Receipt answer with one protocol of that status for every invoice of the last batch sent,
// each carrying the digest its invoice was signed with.
Resposta ProtocolosDoUltimoLote(SefazSimulador& sim, int cStatProtocolo = 100);
// The same with a status per invoice, in batch order (the last one repeating).
Resposta ProtocolosDoUltimoLote(SefazSimulador& sim, const QList<int>& cStatProtocolos);
// Synchronous answer (104) with the protocol of the batch's first invoice, of that status,
// carrying its digest.
Resposta AutorizacaoSincrona(int cStatProtocolo = 100);

QString RetConsSitNFe(const QString& chNFe, int cStat, const QString& xMotivo = QString(),
                      const std::optional<Protocolo>& prot = std::nullopt, int cUF = 35, int tpAmb = 2);
QString RetInutNFe(int cStat, const Pedido& pedido, const QString& xMotivo = QString());
QString RetConsCad(int cStat, const QString& uf = QStringLiteral("SP"), const QString& cnpj = QString(),
                   const QString& xMotivo = QString());
QString RetAdmCscNFCe(int cStat, const QString& idCsc = QStringLiteral("000001"),
                      const QString& csc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"),
                      const QString& xMotivo = QString());

}  // namespace testsupport::sefaz

#define REQUIRE_SEFAZ(sim)                                                           \
    do {                                                                             \
        if (!(sim))                                                                  \
            FAIL() << "the tax-authority simulator did not start";                   \
    } while (0)
