#include "SefazSimulator.h"

#include "Ansi.h"
#include "KerboCompress.h"
#include "KerboDFeSSL.h"
#include "TestPki.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace testsupport::sefaz {

namespace {

// Prefix to which each service's WSDL name is appended; the expected SOAP action is built on top
// of it.
const QString kWsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
// LerEnvelope counts a request as SOAP 1.2 only when its root Envelope is in this namespace.
const QString kSoap12 = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

// Builds one service's entry. With ws "NFeStatusServico4" and acao "nfeStatusServicoNF", the path
// is "/ws/NFeStatusServico4.asmx" and the action is kWsdl +
// "NFeStatusServico4/nfeStatusServicoNF". An empty assinado means requests to that service get no
// signature check.
DefinicaoServico Def(Servico s, const char* nome, QStringList chaves, const char* ws, const char* acao,
                     const char* pedido, const char* resposta, const char* assinado = "", const char* inf = "")
{
    DefinicaoServico d;
    d.servico = s;
    d.nome = QString::fromLatin1(nome);
    d.chaves = std::move(chaves);
    d.caminho = QStringLiteral("/ws/%1.asmx").arg(QLatin1String(ws));
    d.wsdl = kWsdl + QLatin1String(ws);
    d.soapAction = d.wsdl + QLatin1Char('/') + QLatin1String(acao);
    d.raizPedido = QString::fromLatin1(pedido);
    d.raizResposta = QString::fromLatin1(resposta);
    d.elementoAssinado = QString::fromLatin1(assinado);
    d.infAssinado = QString::fromLatin1(inf);
    return d;
}

// The national environment's endpoint of a service: a path under "/ws/AN/" and the operation
// its own WSDL declares.
DefinicaoServico Nacional(DefinicaoServico d, const char* acao)
{
    d.nacional = true;
    // mid(3) drops "/ws", so "/ws/NFeRecepcaoEvento4.asmx" becomes
    // "/ws/AN/NFeRecepcaoEvento4.asmx". The WSDL namespace stays the same as the state entry's.
    d.caminho = QStringLiteral("/ws/AN") + d.caminho.mid(3);
    d.soapAction = d.wsdl + QLatin1Char('/') + QLatin1String(acao);
    return d;
}

QString Escapar(const QString& s)
{
    // Every free text put into a reply goes through here, so '&', '<' and quotes cannot break the
    // XML.
    return s.toHtmlEscaped();
}

QString Agora()
{
    // Uses a fixed offset of -3 hours instead of the machine's zone, so every timestamp ends in
    // "-03:00" wherever the tests run.
    return QDateTime::currentDateTime().toOffsetFromUtc(-3 * 3600).toString(Qt::ISODate);
}

QString Nsu15(const QString& nsu)
{
    // Pads on the left to 15 characters, so "6762" gives "000000000006762". A longer value is kept
    // whole, not cut.
    return nsu.rightJustified(15, QLatin1Char('0'));
}

// Capture 0 is the element's full text. It is used to cut the message out of the envelope and to
// pick out each signed element.
QRegularExpression ElementoRe(const QString& tag)
{
    // Optional namespace prefix; the closing tag is the first of that name after the opening.
    return QRegularExpression(QStringLiteral("<(?:\\w+:)?%1(?:\\s[^>]*)?(?:/>|>.*?</(?:\\w+:)?%1\\s*>)")
                                  .arg(QRegularExpression::escape(tag)),
                              QRegularExpression::DotMatchesEverythingOption);
}

// A SOAP 1.2 Sender fault with the escaped text. It answers every protocol error the simulator
// detects, and it is also the body of Erro500.
QString SoapFault(const QString& texto)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                          "<soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code>"
                          "<soap:Reason><soap:Text xml:lang=\"pt-BR\">%1</soap:Text></soap:Reason>"
                          "</soap:Fault></soap:Body></soap:Envelope>")
        .arg(Escapar(texto));
}

// Every SOAP answer, success or fault, goes out with the SOAP 1.2 content type and the given
// status.
Answer Soap(int status, const QString& envelope)
{
    return Answer::Text(status, envelope.toUtf8(), "application/soap+xml; charset=utf-8");
}

QString EnvelopeResposta(const DefinicaoServico& def, const QString& mensagem)
{
    QString corpo;
    // Distribuicao answers in its own Response/Result wrapper, and every other service uses
    // nfeResultMsg. mensagem is inserted unescaped, so it must already be well-formed XML.
    if (def.servico == Servico::Distribuicao)
        corpo = QStringLiteral("<nfeDistDFeInteresseResponse xmlns=\"%1\"><nfeDistDFeInteresseResult>%2"
                               "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse>")
                    .arg(def.wsdl, mensagem);
    else
        corpo = QStringLiteral("<nfeResultMsg xmlns=\"%1\">%2</nfeResultMsg>").arg(def.wsdl, mensagem);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>%1</soap:Body></soap:Envelope>")
        .arg(corpo);
}

// The rejection a tax authority gives a message whose signature does not hold.
QString Rejeicao297(const DefinicaoServico& def, const QString& detalhe)
{
    // The version follows the service: 1.01 for Distribuicao, 1.00 for RecepcaoEvento and 4.00
    // otherwise. The root is the service's reply root, and the detail lists every element that
    // failed.
    return QStringLiteral("<%1 versao=\"%2\" xmlns=\"%3\"><tpAmb>2</tpAmb><verAplic>SIMULADOR</verAplic>"
                          "<cStat>297</cStat><xMotivo>Rejeição: Assinatura difere do calculado (%4)</xMotivo></%1>")
        .arg(def.raizResposta,
             def.servico == Servico::Distribuicao ? QStringLiteral("1.01")
             : def.servico == Servico::RecepcaoEvento ? QStringLiteral("1.00")
                                                      : QStringLiteral("4.00"),
             kNamespaceNFe, Escapar(detalhe));
}

void LerEnvelope(Pedido& p, const QString& texto)
{
    // Tracks depth. Depth 1 is Envelope, 2 is Header or Body, 4 under Header holds header fields
    // such as cUF, and 3 under Body is the operation wrapper. The first deeper element in the NFe
    // namespace becomes the message root.
    QXmlStreamReader r(texto);
    int profundidade = 0;
    bool noCabecalho = false, noCorpo = false;
    QString campoCabecalho;
    bool envelope12 = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++profundidade;
            const QString nome = r.name().toString();
            // The envelope counts as SOAP 1.2 only when its root is Envelope in the SOAP 1.2
            // namespace.
            if (profundidade == 1)
                envelope12 = nome == QLatin1String("Envelope") && r.namespaceUri() == kSoap12;
            else if (profundidade == 2) {
                noCabecalho = nome == QLatin1String("Header");
                noCorpo = nome == QLatin1String("Body");
            } else if (noCabecalho && profundidade == 4)
                campoCabecalho = nome;
            else if (noCorpo && profundidade == 3)
                p.elementoCorpo = nome;
            else if (noCorpo && p.raiz.isEmpty() && r.namespaceUri() == kNamespaceNFe)
                p.raiz = nome;
        } else if (t == QXmlStreamReader::Characters && noCabecalho && profundidade == 4) {
            // Text can arrive in several pieces, so header values are appended rather than
            // assigned.
            if (campoCabecalho == QLatin1String("cUF"))
                p.cUF += r.text().toString();
            else if (campoCabecalho == QLatin1String("versaoDados"))
                p.versaoDados += r.text().toString();
        } else if (t == QXmlStreamReader::EndElement) {
            // Closing Header or Body at depth 2 resets both flags, so a later sibling does not
            // inherit them.
            if (profundidade == 2)
                noCabecalho = noCorpo = false;
            --profundidade;
        }
    }
    // A malformed body leaves no root and no SOAP 1.2 flag, and Atender then answers with a fault.
    if (r.hasError()) {
        p.raiz.clear();
        envelope12 = false;
    }
    // The Content-Type must also start with application/soap+xml. A correct 1.2 envelope sent as
    // text/xml still fails.
    p.soap12 = envelope12 && p.http.Header("Content-Type").toLower().startsWith("application/soap+xml");
    if (!p.raiz.isEmpty()) {
        // mensagem holds the root element's text as it was sent. Campo, Campos and Elementos
        // search this text later.
        const QRegularExpressionMatch m = ElementoRe(p.raiz).match(texto);
        if (m.hasMatch())
            p.mensagem = m.captured(0);
    }
}

QString AcaoDoPedido(const RecordedRequest& http)
{
    // A SOAPAction header, when present, wins even if it is empty. Without one, the action
    // parameter of Content-Type is used.
    QByteArray acao = http.Header("SOAPAction");
    if (!http.HasHeader("SOAPAction")) {
        static const QRegularExpression re(QStringLiteral("action\\s*=\\s*\"?([^\";]*)\"?"),
                                           QRegularExpression::CaseInsensitiveOption);
        // For example, Content-Type "application/soap+xml; charset=utf-8; action=\"X\"" gives "X".
        // The quotes are optional, and the value ends at ';'.
        const auto m = re.match(QString::fromLatin1(http.Header("Content-Type")));
        if (m.hasMatch())
            return m.captured(1).trimmed();
        return QString();
    }
    acao = acao.trimmed();
    // Surrounding quotes are stripped only as a pair; a lone quote stays in the value.
    if (acao.size() >= 2 && acao.startsWith('"') && acao.endsWith('"'))
        acao = acao.mid(1, acao.size() - 2);
    return QString::fromUtf8(acao);
}

void VerificarAssinaturasDe(Pedido& p, const DefinicaoServico& def, const QByteArray& corpo)
{
    if (def.elementoAssinado.isEmpty())
        return;
    // The signed elements are checked as the bytes that came on the wire, each on its own:
    // the envelope's namespaces are no part of what was signed.
    const QString bruto = Ansi::Decode(corpo);
    // Collects one message per failed element and joins them into erroAssinatura, the detail that
    // Rejeicao297 reports.
    QStringList erros;
    auto it = ElementoRe(def.elementoAssinado).globalMatch(bruto);
    while (it.hasNext()) {
        const QString elemento = it.next().captured(0);
        // Counts every element found, signed or not, and the count numbers the messages: the third
        // unsigned NFe gives "NFe 3 sem assinatura".
        ++p.assinaturas;
        if (!elemento.contains(QLatin1String("<Signature"))) {
            erros << QStringLiteral("%1 %2 sem assinatura").arg(def.elementoAssinado).arg(p.assinaturas);
            continue;
        }
        // A fresh verifier per element, with OpenSSL for crypto and libxml2 for the XML signature.
        // infAssinado names the signed inner element.
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLXmlSignLib(xsLibXml2);
        QString msg;
        bool ok = false;
        // An exception becomes that element's failure message, so one bad element does not abort
        // the request or hide the others.
        try {
            ok = ssl.VerificarAssinatura(elemento, msg, def.infAssinado);
        } catch (const std::exception& e) {
            msg = QString::fromUtf8(e.what());
        }
        if (!ok)
            erros << QStringLiteral("%1 %2: %3").arg(def.elementoAssinado).arg(p.assinaturas).arg(msg);
    }
    // Finding no element counts as a failure, so a request without any signed element cannot pass.
    if (p.assinaturas == 0)
        erros << QStringLiteral("nenhum elemento %1 assinado").arg(def.elementoAssinado);
    p.assinaturaConfere = erros.isEmpty();
    p.erroAssinatura = erros.join(QStringLiteral("; "));
}

// One section of the program's built-in services table, its lines as written (blank ones left out).
struct SecaoTabela {
    QString nome;
    QStringList linhas;
};

// The program's own table, embedded with the services layer; read from the source tree when
// this executable does not carry it.
QList<SecaoTabela> TabelaInterna()
{
    // Tries the embedded resource first. The source-tree copy is used only when the build defines
    // TRATAXML_SOURCE_DIR and the resource is absent.
    QFile f(QStringLiteral(":/servicos/KerboNFeServicos.ini"));
#ifdef TRATAXML_SOURCE_DIR
    if (!f.exists())
        f.setFileName(QStringLiteral(TRATAXML_SOURCE_DIR "/resources/servicos/KerboNFeServicos.ini"));
#endif
    // Throws when neither copy opens, and the exception reaches the caller of TextoIniServicos.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("tabela interna de serviços não encontrada: " + f.fileName().toStdString());
    QList<SecaoTabela> secoes;
    for (QString linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Strips CRLF endings so a table saved on Windows parses the same way.
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
        const QString t = linha.trimmed();
        // Section names lose their brackets and surrounding spaces. Lines before the first section
        // are dropped.
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
            secoes.append({t.mid(1, t.size() - 2).trimmed(), {}});
        else if (!t.isEmpty() && !secoes.isEmpty())
            secoes.last().linhas << linha;
    }
    return secoes;
}

// The keys that choose a section's SOAP actions and namespaces rather than an address.
bool EhChaveDeAcao(const QString& linha, SefazSimulador::Acoes acoes)
{
    // The key is the text before the first '=', compared without case. "soapaction = X" is kept
    // only for DaTabelaInterna, while any WSDL line is always kept.
    const QString chave = linha.section(QLatin1Char('='), 0, 0).trimmed();
    if (chave.compare(QLatin1String("SoapAction"), Qt::CaseInsensitive) == 0)
        return acoes == SefazSimulador::Acoes::DaTabelaInterna;
    return chave.compare(QLatin1String("WSDL"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ----------------------------------------------------------------------------------------

const QList<DefinicaoServico>& Servicos()
{
    // Built once on first use. The list lives until the program ends, and Iniciar's handlers hold
    // references to its elements.
    static const QList<DefinicaoServico> lista = [] {
        // One definition is shared by the state entry and, through Nacional, the national entry,
        // so both have the same keys, roots and signed element.
        const DefinicaoServico evento =
            Def(Servico::RecepcaoEvento, "RecepcaoEvento",
                {QStringLiteral("RecepcaoEvento_4.00"), QStringLiteral("RecepcaoEvento_1.00")}, "NFeRecepcaoEvento4",
                "nfeRecepcaoEvento", "envEvento", "retEnvEvento", "evento", "infEvento");
        // Order matters: Definicao returns the first match, and TextoIniServicos writes keys in
        // this order.
        return QList<DefinicaoServico>{
            Def(Servico::Distribuicao, "Distribuicao", {QStringLiteral("NFeDistribuicaoDFe_1.01")},
                "NFeDistribuicaoDFe", "nfeDistDFeInteresse", "distDFeInt", "retDistDFeInt"),
            evento,
            Nacional(evento, "nfeRecepcaoEventoNF"),
            Def(Servico::StatusServico, "StatusServico", {QStringLiteral("NfeStatusServico_4.00")}, "NFeStatusServico4",
                "nfeStatusServicoNF", "consStatServ", "retConsStatServ"),
            Def(Servico::Autorizacao, "Autorizacao", {QStringLiteral("NfeAutorizacao_4.00")}, "NFeAutorizacao4",
                "nfeAutorizacaoLote", "enviNFe", "retEnviNFe", "NFe", "infNFe"),
            Def(Servico::RetAutorizacao, "RetAutorizacao", {QStringLiteral("NfeRetAutorizacao_4.00")},
                "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "consReciNFe", "retConsReciNFe"),
            Def(Servico::ConsultaProtocolo, "ConsultaProtocolo", {QStringLiteral("NfeConsultaProtocolo_4.00")},
                "NFeConsultaProtocolo4", "nfeConsultaNF", "consSitNFe", "retConsSitNFe"),
            Def(Servico::Inutilizacao, "Inutilizacao", {QStringLiteral("NfeInutilizacao_4.00")}, "NFeInutilizacao4",
                "nfeInutilizacaoNF", "inutNFe", "retInutNFe", "inutNFe", "infInut"),
            Def(Servico::ConsultaCadastro, "ConsultaCadastro", {QStringLiteral("NfeConsultaCadastro_4.00")},
                "CadConsultaCadastro4", "consultaCadastro", "ConsCad", "retConsCad"),
            Def(Servico::AdministrarCSC, "AdministrarCSC", {QStringLiteral("AdministrarCSCNFCe_1.00")}, "CscNFCe",
                "admCscNFCe", "admCscNFCe", "retAdmCscNFCe"),
        };
    }();
    return lista;
}

const DefinicaoServico& Definicao(Servico servico, bool nacional)
{
    // Remembers the first non-national entry of the service as a fallback while it looks for an
    // exact match on nacional.
    const DefinicaoServico* propria = nullptr;
    for (const DefinicaoServico& d : Servicos()) {
        if (d.servico != servico)
            continue;
        if (d.nacional == nacional)
            return d;
        if (!d.nacional && !propria)
            propria = &d;
    }
    // Definicao(StatusServico, true) has no national entry and returns the state one. A Servico
    // absent from the list gets the first entry, Distribuicao.
    return propria ? *propria : Servicos().first();
}

QString NomeServico(Servico servico)
{
    return Definicao(servico).nome;
}

QString Pedido::Campo(const QString& tag) const
{
    // Empty when the tag is absent; otherwise the first occurrence in document order.
    const QStringList todos = Campos(tag);
    return todos.isEmpty() ? QString() : todos.first();
}

QStringList Pedido::Campos(const QString& tag) const
{
    QStringList r;
    // Matches only leaf elements, because [^<]* rejects content that has child tags, so
    // Campos("infEvento") finds nothing. Searches only mensagem, not the whole envelope.
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?%1(?:\\s[^>]*)?>([^<]*)</(?:\\w+:)?%1>")
                                    .arg(QRegularExpression::escape(tag)));
    auto it = re.globalMatch(mensagem);
    while (it.hasNext())
        r << it.next().captured(1);
    return r;
}

QStringList Pedido::Elementos(const QString& tag) const
{
    QStringList r;
    // Returns whole elements, children included, in document order. EventosDoPedido uses this to
    // split a batch into its events.
    auto it = ElementoRe(tag).globalMatch(mensagem);
    while (it.hasNext())
        r << it.next().captured(0);
    return r;
}

// ----------------------------------------------------------------------------------------

Resposta Resposta::Mensagem(const QString& xml)
{
    // Fixed reply text, wrapped in the service's envelope only after every request check has
    // passed.
    Resposta r;
    r.FTipo = Tipo::Mensagem;
    r.FMensagem = xml;
    return r;
}

// The generator receives the parsed request and runs after the mutex is released, so it may call
// back into the simulator.
Resposta Resposta::Gerada(std::function<QString(const Pedido&)> gerar)
{
    Resposta r;
    r.FTipo = Tipo::Gerada;
    r.FGerar = std::move(gerar);
    return r;
}

Resposta Resposta::Envelope(const QByteArray& soap)
{
    // Raw 200 reply with the given bytes and no wrapping. Like every Bruta reply, it is sent only
    // if the request passes the SOAP, action, root and signature checks.
    return Http(200, soap);
}

Resposta Resposta::Http(int status, const QByteArray& corpo, const QByteArray& contentType)
{
    Resposta r;
    r.FTipo = Tipo::Bruta;
    r.FStatus = status;
    r.FCorpo = corpo;
    r.FContentType = contentType;
    return r;
}

Resposta Resposta::CorpoVazio()
{
    // A 200 reply with no body at all.
    return Http(200, QByteArray());
}

Resposta Resposta::Erro500()
{
    // Unlike the simulator's own faults, this one stays in the queue like any scripted reply.
    return Http(500, SoapFault(QStringLiteral("Erro interno do servidor")).toUtf8());
}

// The handler waits up to tempo, ending early on Soltar or Parar, and then drops the connection
// without answering.
Resposta Resposta::Travar(std::chrono::milliseconds tempo)
{
    Resposta r;
    r.FTipo = Tipo::Travar;
    r.FTempo = tempo;
    return r;
}

Resposta Resposta::Derrubar()
{
    Resposta r;
    r.FTipo = Tipo::Derrubar;
    return r;
}

Resposta& Resposta::Vezes(int n)
{
    // Values below 1 become 1. The count only matters while the reply is not the last one in its
    // queue.
    FVezes = std::max(1, n);
    return *this;
}

// ----------------------------------------------------------------------------------------

struct SefazSimulador::Impl {
    // Guards every field below except servidor, in handlers and test calls alike.
    mutable std::mutex mutex;
    std::condition_variable parado;
    // Set once by Parar and never reset, so any stall that starts afterwards ends at once.
    bool parando = false;
    // Counts the calls of Soltar: a stall sees it change and ends.
    int solturas = 0;
    bool verificarAcao = true;
    bool verificarAssinatura = true;
    // One queue per Servico, so the state and national endpoints of a service draw from the same
    // queue.
    std::map<Servico, QList<Resposta>> roteiros;
    // Holds every request, including those rejected by the checks and those with no scripted
    // reply.
    QList<Pedido> pedidos;
    std::unique_ptr<TestServer> servidor;

    Answer Atender(const DefinicaoServico& def, const RecordedRequest& http)
    {
        const Servico servico = def.servico;
        Pedido p;
        p.servico = servico;
        p.nacional = def.nacional;
        p.http = http;
        p.soapAction = AcaoDoPedido(http);
        // Compared exactly, case included, against wsdl + "/" + operation.
        p.soapActionConfere = p.soapAction == def.soapAction;
        LerEnvelope(p, QString::fromUtf8(http.body));

        bool checarAcao, checarAssinatura;
        {
            // Both flags are read together under the lock, so a change made during the request
            // applies to all of it or none of it.
            std::lock_guard<std::mutex> g(mutex);
            checarAcao = verificarAcao;
            checarAssinatura = verificarAssinatura;
        }
        // Signatures are checked only when the root is the expected one, and outside the lock
        // because verification is slow.
        if (p.raiz == def.raizPedido)
            VerificarAssinaturasDe(p, def, http.body);

        Resposta resposta;
        {
            std::lock_guard<std::mutex> g(mutex);
            // Logged before the queue lookup, so an unscripted request still shows up in Pedidos.
            pedidos.append(p);
            QList<Resposta>& fila = roteiros[servico];
            // An empty queue gives a 500 fault naming the service, before any other check.
            if (fila.isEmpty())
                return Soap(500, SoapFault(QStringLiteral("Sem roteiro para o serviço ") + def.nome));
            resposta = fila.first();
            // The last entry is never removed and answers every later call. With A.Vezes(2) then B
            // queued, the calls get A, A, B, B, B.
            if (fila.size() > 1) {
                if (--fila.first().FVezes <= 0)
                    fila.removeFirst();
            }
        }

        // Failures on request come first: they stand for a server that never got so far.
        switch (resposta.FTipo) {
        case Resposta::Tipo::Derrubar:
            return Answer::Drop();
        case Resposta::Tipo::Travar: {
            // Takes the lock again: the copy of solturas must be read under it, and the wait
            // releases it while blocked.
            std::unique_lock<std::mutex> g(mutex);
            const int soltura = solturas;
            // Compares against the count taken when the stall began, so a Soltar call ends only
            // the stalls already waiting.
            parado.wait_for(g, resposta.FTempo, [this, soltura] { return parando || solturas != soltura; });
            return Answer::Drop();
        }
        default:
            break;
        }

        // Checks run in this order: SOAP 1.2, action if enabled, then root. Each failure is a 500
        // fault, and the scripted reply is consumed anyway.
        if (!p.soap12)
            return Soap(500, SoapFault(QStringLiteral("Mensagem SOAP 1.2 esperada")));
        if (checarAcao && !p.soapActionConfere)
            return Soap(500, SoapFault(QStringLiteral("Server did not recognize the value of HTTP Header "
                                                      "SOAPAction: %1.")
                                           .arg(p.soapAction)));
        if (p.raiz != def.raizPedido)
            return Soap(500, SoapFault(QStringLiteral("Mensagem %1 esperada, recebida \"%2\"")
                                           .arg(def.raizPedido, p.raiz)));
        // A bad signature is not a fault: it is a normal 200 envelope carrying rejection 297.
        if (checarAssinatura && !p.assinaturaConfere)
            return Soap(200, EnvelopeResposta(def, Rejeicao297(def, p.erroAssinatura)));

        switch (resposta.FTipo) {
        case Resposta::Tipo::Mensagem:
            return Soap(200, EnvelopeResposta(def, resposta.FMensagem));
        case Resposta::Tipo::Gerada:
            return Soap(200, EnvelopeResposta(def, resposta.FGerar(p)));
        case Resposta::Tipo::Bruta:
        default:
            // Status, body and content type go out exactly as scripted.
            return Answer::Text(resposta.FStatus, resposta.FCorpo, resposta.FContentType);
        }
    }
};

SefazSimulador::SefazSimulador(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

SefazSimulador::~SefazSimulador()
{
    // Wakes stalled handlers and stops the server before Impl, which the handlers point to, is
    // destroyed.
    Parar();
}

std::unique_ptr<SefazSimulador> SefazSimulador::Iniciar()
{
    const TestPki& pki = TestPki::Shared();
    auto impl = std::make_unique<Impl>();
    // The shared test PKI provides the server certificate and key, and its CA certificate is
    // passed along as well.
    impl->servidor = TestServer::Https(pki.Server().CertPem(), pki.Server().KeyPem(), pki.Ca().CertPem());
    // Returns null when the HTTPS server cannot be created.
    if (!impl->servidor)
        return nullptr;
    Impl* self = impl.get();
    for (const DefinicaoServico& def : Servicos()) {
        Answer a;
        // Captures a raw Impl pointer, which lives as long as the simulator, and a reference into
        // the static Servicos list, which lives until program end.
        a.responder = [self, &def](const RecordedRequest& req) { return self->Atender(def, req); };
        impl->servidor->Script("POST", def.caminho.toLatin1(), a);
    }
    return std::unique_ptr<SefazSimulador>(new SefazSimulador(std::move(impl)));
}

QString SefazSimulador::BaseUrl() const
{
    // The base URL uses the localhost name, and every Url is built from it.
    return d->servidor->BaseUrlLocalhost();
}

QString SefazSimulador::Url(Servico servico, bool nacional) const
{
    // With nacional set and no national entry, this falls back to the state path, as Definicao
    // does.
    return BaseUrl() + Definicao(servico, nacional).caminho;
}

void SefazSimulador::Roteirizar(Servico servico, const Resposta& resposta)
{
    std::lock_guard<std::mutex> g(d->mutex);
    // Appends to the end of the queue; replies are used in the order they were scripted.
    d->roteiros[servico].append(resposta);
}

void SefazSimulador::LimparRoteiros()
{
    std::lock_guard<std::mutex> g(d->mutex);
    // Drops every queue and its remaining Vezes counts, so later requests get the "Sem roteiro"
    // fault until new replies are scripted.
    d->roteiros.clear();
}

QList<Pedido> SefazSimulador::Pedidos() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    // Returns a copy, so the caller can read it while handlers keep appending.
    return d->pedidos;
}

QList<Pedido> SefazSimulador::Pedidos(Servico servico) const
{
    QList<Pedido> r;
    // Filters a snapshot outside the lock; both endpoints of a service count.
    for (const Pedido& p : Pedidos())
        if (p.servico == servico)
            r << p;
    return r;
}

void SefazSimulador::LimparPedidos()
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->pedidos.clear();
    // Also clears the TestServer's own request record, so both logs start empty together.
    d->servidor->ClearRequests();
}

void SefazSimulador::VerificarSoapAction(bool ativo)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->verificarAcao = ativo;
}

void SefazSimulador::VerificarAssinaturas(bool ativo)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->verificarAssinatura = ativo;
}

QString SefazSimulador::TextoIniServicos(Acoes acoes) const
{
    static const char* const ufs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                                      "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO",
                                      "SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"};
    // Read on every call, and throws when the table cannot be found.
    const QList<SecaoTabela> interna = TabelaInterna();
    QString ini = QStringLiteral("; Tabela de serviços do simulador local da SEFAZ\n");
    // Two models times 32 entries times two environments give 128 sections, such as "NFe_SP_H".
    for (const char* modelo : {"NFe", "NFCe"}) {
        for (const char* uf : ufs) {
            for (const char* amb : {"P", "H"}) {
                const QString secao =
                    QStringLiteral("%1_%2_%3").arg(QLatin1String(modelo), QLatin1String(uf), QLatin1String(amb));
                // Only the "AN" sections use national URLs. Services with no national entry still
                // point at their state path.
                const bool nacional = qstrcmp(uf, "AN") == 0;
                ini += QStringLiteral("\n[") + secao + QStringLiteral("]\n");
                for (const DefinicaoServico& def : Servicos()) {
                    // National entries are skipped because the state entry of the same Servico
                    // already writes the keys.
                    if (def.nacional)
                        continue;
                    const QString url = Url(def.servico, nacional);
                    for (const QString& chave : def.chaves)
                        ini += chave + QLatin1Char('=') + url + QLatin1Char('\n');
                    // The bare name answers a version the table does not list.
                    ini += def.chaves.first().section(QLatin1Char('_'), 0, 0) + QLatin1Char('=') + url +
                           QLatin1Char('\n');
                }
                // Names that differ only in the service's history point at the same places.
                ini += QStringLiteral("NfeRecepcao_4.00=%1\n").arg(Url(Servico::Autorizacao));
                ini += QStringLiteral("NfeRetRecepcao_4.00=%1\n").arg(Url(Servico::RetAutorizacao));
                ini += QStringLiteral("CadConsultaCadastro_4.00=%1\n").arg(Url(Servico::ConsultaCadastro));
                // Copies only the action and namespace lines of the embedded section with the same
                // name, so the real addresses there never reach the output.
                for (const SecaoTabela& t : interna)
                    if (t.nome.compare(secao, Qt::CaseInsensitive) == 0)
                        for (const QString& linha : t.linhas)
                            if (EhChaveDeAcao(linha, acoes))
                                ini += linha + QLatin1Char('\n');
            }
        }
    }
    // Sections other than NFe_ and NFCe_ ones are copied whole, addresses included.
    for (const SecaoTabela& t : interna) {
        if (t.nome.startsWith(QLatin1String("NFe_"), Qt::CaseInsensitive) ||
            t.nome.startsWith(QLatin1String("NFCe_"), Qt::CaseInsensitive))
            continue;
        ini += QStringLiteral("\n[") + t.nome + QStringLiteral("]\n");
        for (const QString& linha : t.linhas)
            ini += linha + QLatin1Char('\n');
    }
    return ini;
}

QString SefazSimulador::EscreverIniServicos(const QString& pasta, const QString& nome, Acoes acoes) const
{
    // Creates the folder first, because the write expects it to exist. The value returned is
    // whatever TestPki::WriteFile returns.
    QDir().mkpath(pasta);
    return TestPki::WriteFile(pasta, nome, TextoIniServicos(acoes).toUtf8());
}

TestServer& SefazSimulador::Servidor()
{
    return *d->servidor;
}

void SefazSimulador::Soltar()
{
    {
        std::lock_guard<std::mutex> g(d->mutex);
        // The change of this count is what ends the stalls currently waiting.
        ++d->solturas;
    }
    d->parado.notify_all();
}

void SefazSimulador::Parar()
{
    {
        std::lock_guard<std::mutex> g(d->mutex);
        // Set before the notify so any waiting predicate sees it. Stalls that start later end
        // immediately.
        d->parando = true;
    }
    d->parado.notify_all();
    if (d->servidor)
        d->servidor->Stop();
}

// ----------------------------------------------------------------------------------------
// Messages

QByteArray DocZip(const QByteArray& xml)
{
    // Compresses with gzip and then encodes as Base64, the form a docZip element carries.
    return CompactarTextoGZip(xml).toBase64();
}

DocDistribuido DocDistribuido::DeArquivo(const QString& caminho)
{
    DocDistribuido doc;
    // The name keeps everything before the last dot, so "000000000006762_resNFe_v1.01.xml" gives
    // nsu "000000000006762" and schema "resNFe_v1.01.xsd".
    const QString base = QFileInfo(caminho).completeBaseName();  // "000000000006762_resNFe_v1.01"
    doc.nsu = base.section(QLatin1Char('_'), 0, 0);
    doc.schema = base.section(QLatin1Char('_'), 1) + QStringLiteral(".xsd");
    QFile f(caminho);
    // A file that cannot be opened leaves xml empty instead of failing.
    if (f.open(QIODevice::ReadOnly))
        doc.xml = f.readAll();
    return doc;
}

QString RetDistDFeInt(int cStat, const QString& xMotivo, const QString& ultNSU, const QString& maxNSU,
                      const QList<DocDistribuido>& docs, int tpAmb)
{
    // ultNSU, maxNSU and every document NSU are padded to 15 digits.
    QString r = QStringLiteral("<retDistDFeInt versao=\"1.01\" xmlns=\"%1\"><tpAmb>%2</tpAmb>"
                               "<verAplic>SIMULADOR</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo>"
                               "<dhResp>%5</dhResp><ultNSU>%6</ultNSU><maxNSU>%7</maxNSU>")
                    .arg(kNamespaceNFe)
                    .arg(tpAmb)
                    .arg(cStat)
                    .arg(Escapar(xMotivo), Agora(), Nsu15(ultNSU), Nsu15(maxNSU));
    // The loteDistDFeInt element appears only when there is at least one document.
    if (!docs.isEmpty()) {
        r += QStringLiteral("<loteDistDFeInt>");
        for (const DocDistribuido& doc : docs)
            r += QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>")
                     .arg(Nsu15(doc.nsu), doc.schema, QString::fromLatin1(DocZip(doc.xml)));
        r += QStringLiteral("</loteDistDFeInt>");
    }
    return r + QStringLiteral("</retDistDFeInt>");
}

QString RetDistDFeInt138(const QList<DocDistribuido>& docs, const QString& maxNSU)
{
    // With no documents, ultNSU is "0". When maxNSU is empty it repeats ultNSU, telling the client
    // nothing more is pending.
    const QString ult = docs.isEmpty() ? QStringLiteral("0") : docs.last().nsu;
    return RetDistDFeInt(138, QStringLiteral("Documento(s) localizado(s)"), ult, maxNSU.isEmpty() ? ult : maxNSU,
                         docs);
}

QString RetDistDFeInt137(const QString& ultNSU)
{
    // ultNSU and maxNSU are equal, so the client sees itself caught up.
    return RetDistDFeInt(137, QStringLiteral("Nenhum documento localizado"), ultNSU, ultNSU);
}

QString RetDistDFeInt656(const QString& ultNSU)
{
    // maxNSU is "0" while ultNSU echoes the value given.
    return RetDistDFeInt(656, QStringLiteral("Rejeição: Consumo Indevido (Deve ser aguardado 1 hora para efetuar "
                                             "nova solicitação caso não existam mais documentos a serem pesquisados. "
                                             "Tente após 1 hora)"),
                         ultNSU, QStringLiteral("0"));
}

QString RetConsStatServ(int cStat, const QString& xMotivo, int cUF, int tpAmb)
{
    return QStringLiteral("<retConsStatServ versao=\"4.00\" xmlns=\"%1\"><tpAmb>%2</tpAmb>"
                          "<verAplic>SIMULADOR</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo><cUF>%5</cUF>"
                          "<dhRecbto>%6</dhRecbto><tMed>1</tMed></retConsStatServ>")
        .arg(kNamespaceNFe)
        .arg(tpAmb)
        .arg(cStat)
        .arg(Escapar(xMotivo))
        .arg(cUF)
        .arg(Agora());
}

QList<EventoPedido> EventosDoPedido(const Pedido& pedido)
{
    QList<EventoPedido> r;
    // Each event is read as a Pedido of its own, so Campo sees only that event's fields and not
    // those of the batch or a sibling.
    for (const QString& xml : pedido.Elementos(QStringLiteral("evento"))) {
        Pedido um;
        um.mensagem = xml;
        EventoPedido e;
        // The Id attribute of infEvento; empty when it is missing.
        static const QRegularExpression id(QStringLiteral("<infEvento[^>]*\\sId=\"([^\"]*)\""));
        e.id = id.match(xml).captured(1);
        e.cOrgao = um.Campo(QStringLiteral("cOrgao"));
        e.tpAmb = um.Campo(QStringLiteral("tpAmb"));
        e.cnpj = um.Campo(QStringLiteral("CNPJ"));
        // Falls back to CPF when the author has no CNPJ.
        if (e.cnpj.isEmpty())
            e.cnpj = um.Campo(QStringLiteral("CPF"));
        e.chNFe = um.Campo(QStringLiteral("chNFe"));
        e.tpEvento = um.Campo(QStringLiteral("tpEvento"));
        e.nSeqEvento = um.Campo(QStringLiteral("nSeqEvento"));
        e.verEvento = um.Campo(QStringLiteral("verEvento"));
        e.descEvento = um.Campo(QStringLiteral("descEvento"));
        r << e;
    }
    return r;
}

QString XMotivoEvento(int cStat)
{
    // Status codes not listed here get a generic rejection text that names the number.
    switch (cStat) {
    case 135:
        return QStringLiteral("Evento registrado e vinculado a NF-e");
    case 136:
        return QStringLiteral("Evento registrado, mas não vinculado a NF-e");
    case 155:
        return QStringLiteral("Cancelamento homologado fora de prazo");
    case 296:
        return QStringLiteral("Rejeição: Certificado de Assinatura erro no acesso a LCR");
    case 573:
        return QStringLiteral("Rejeição: Duplicidade de Evento");
    case 596:
        return QStringLiteral("Rejeição: Evento apresentado após o prazo permitido para o evento");
    default:
        return QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    }
}

QString RetEnvEvento(const Pedido& pedido, const std::function<int(const EventoPedido&)>& status, int cStatLote)
{
    const QList<EventoPedido> eventos = EventosDoPedido(pedido);
    // The batch's tpAmb and cOrgao come from the first event, with "2" and "91" as defaults when
    // there is none.
    const QString tpAmb = eventos.isEmpty() || eventos.first().tpAmb.isEmpty() ? QStringLiteral("2")
                                                                                : eventos.first().tpAmb;
    const QString cOrgao = eventos.isEmpty() ? QStringLiteral("91") : eventos.first().cOrgao;
    QString r = QStringLiteral("<retEnvEvento versao=\"1.00\" xmlns=\"%1\"><idLote>%2</idLote><tpAmb>%3</tpAmb>"
                               "<verAplic>SIMULADOR</verAplic><cOrgao>%4</cOrgao><cStat>%5</cStat>"
                               "<xMotivo>%6</xMotivo>")
                    .arg(kNamespaceNFe, pedido.Campo(QStringLiteral("idLote")), tpAmb, cOrgao)
                    .arg(cStatLote)
                    .arg(cStatLote == 128 ? QStringLiteral("Lote de Evento Processado")
                                          : QStringLiteral("Rejeição: lote recusado"));
    // Any cStatLote other than 128 gives a batch answer with no retEvento.
    if (cStatLote == 128) {
        int n = 0;
        for (const EventoPedido& e : eventos) {
            ++n;
            // Without a callback, every event gets 135.
            const int cStat = status ? status(e) : 135;
            // Only 135, 136 and 155 count as registered and get an nProt.
            const bool registrado = cStat == 135 || cStat == 136 || cStat == 155;
            r += QStringLiteral("<retEvento versao=\"1.00\"><infEvento><tpAmb>%1</tpAmb><verAplic>SIMULADOR</verAplic>"
                                "<cOrgao>%2</cOrgao><cStat>%3</cStat><xMotivo>%4</xMotivo><chNFe>%5</chNFe>"
                                "<tpEvento>%6</tpEvento><xEvento>%7</xEvento><nSeqEvento>%8</nSeqEvento>")
                     .arg(e.tpAmb, e.cOrgao)
                     .arg(cStat)
                     .arg(Escapar(XMotivoEvento(cStat)), e.chNFe, e.tpEvento, Escapar(e.descEvento), e.nSeqEvento);
            if (!e.cnpj.isEmpty())
                r += QStringLiteral("<CNPJDest>%1</CNPJDest>").arg(e.cnpj);
            r += QStringLiteral("<dhRegEvento>%1</dhRegEvento>").arg(Agora());
            if (registrado)
                r += QStringLiteral("<nProt>%1</nProt>").arg(QStringLiteral("891%1").arg(n, 12, 10, QLatin1Char('0')));
            r += QStringLiteral("</infEvento></retEvento>");
        }
    }
    return r + QStringLiteral("</retEnvEvento>");
}

Resposta EventosComStatus(const QList<int>& status)
{
    // The counter is created on each call of the generator, so every request starts again at the
    // first status.
    return Resposta::Gerada([status](const Pedido& p) {
        int i = 0;
        return RetEnvEvento(p, [&](const EventoPedido&) {
            // With {135, 573}, a three-event batch gets 135, 573, 573. An empty list gives 135 to
            // every event.
            const int s = status.isEmpty() ? 135 : status.value(i, status.last());
            ++i;
            return s;
        });
    });
}

namespace {

QString XMotivoProtocolo(int cStat)
{
    switch (cStat) {
    case 100:
        return QStringLiteral("Autorizado o uso da NF-e");
    case 101:
        return QStringLiteral("Cancelamento de NF-e homologado");
    case 110:
        return QStringLiteral("Uso Denegado");
    case 150:
        return QStringLiteral("Autorizado o uso da NF-e, autorização fora de prazo");
    case 301:
        return QStringLiteral("Uso Denegado: Irregularidade fiscal do emitente");
    case 302:
        return QStringLiteral("Uso Denegado: Irregularidade fiscal do destinatário");
    case 303:
        return QStringLiteral("Uso Denegado: Destinatário não habilitado a operar na UF");
    default:
        return QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    }
}

}  // namespace

QString ProtNFe(const Protocolo& p, int tpAmb)
{
    // The default nProt is "135" plus the last 12 characters of chNFe.
    const QString nProt = p.nProt.isEmpty() ? QStringLiteral("135") + p.chNFe.right(12) : p.nProt;
    // Only these statuses carry nProt and digVal; any other gives a protocol with status and
    // reason only.
    const bool autorizado = p.cStat == 100 || p.cStat == 150 || p.cStat == 110 || p.cStat == 301 ||
                            p.cStat == 302 || p.cStat == 303;
    QString r = QStringLiteral("<protNFe versao=\"4.00\"><infProt><tpAmb>%1</tpAmb><verAplic>SIMULADOR</verAplic>"
                               "<chNFe>%2</chNFe><dhRecbto>%3</dhRecbto>")
                    .arg(tpAmb)
                    .arg(p.chNFe, Agora());
    if (autorizado) {
        r += QStringLiteral("<nProt>%1</nProt>").arg(nProt);
        // An unset digVal gets the fixed placeholder, while an explicit empty string leaves the
        // element out.
        const QString digVal = p.digVal.value_or(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="));
        if (!digVal.isEmpty())
            r += QStringLiteral("<digVal>%1</digVal>").arg(digVal);
    }
    r += QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo></infProt></protNFe>")
             .arg(p.cStat)
             .arg(Escapar(p.xMotivo.isEmpty() ? XMotivoProtocolo(p.cStat) : p.xMotivo));
    return r;
}

QString RetEnviNFe103(const QString& nRec, int cUF, int tpAmb)
{
    return QStringLiteral("<retEnviNFe versao=\"4.00\" xmlns=\"%1\"><tpAmb>%2</tpAmb><verAplic>SIMULADOR</verAplic>"
                          "<cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo><cUF>%3</cUF>"
                          "<dhRecbto>%4</dhRecbto><infRec><nRec>%5</nRec><tMed>1</tMed></infRec></retEnviNFe>")
        .arg(kNamespaceNFe)
        .arg(tpAmb)
        .arg(cUF)
        .arg(Agora(), nRec);
}

QString RetEnviNFe104(const Protocolo& p, int cUF, int tpAmb)
{
    return QStringLiteral("<retEnviNFe versao=\"4.00\" xmlns=\"%1\"><tpAmb>%2</tpAmb><verAplic>SIMULADOR</verAplic>"
                          "<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>%3</cUF>"
                          "<dhRecbto>%4</dhRecbto>%5</retEnviNFe>")
        .arg(kNamespaceNFe)
        .arg(tpAmb)
        .arg(cUF)
        .arg(Agora(), ProtNFe(p, tpAmb));
}

QString RetConsReciNFe(int cStat, const QString& nRec, const QList<Protocolo>& protocolos, int cUF, int tpAmb)
{
    // The reason text follows cStat; unknown codes get the generic rejection.
    const QString motivo = cStat == 104   ? QStringLiteral("Lote processado")
                           : cStat == 105 ? QStringLiteral("Lote em processamento")
                           : cStat == 106 ? QStringLiteral("Lote não localizado")
                                          : QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    QString r = QStringLiteral("<retConsReciNFe versao=\"4.00\" xmlns=\"%1\"><tpAmb>%2</tpAmb>"
                               "<verAplic>SIMULADOR</verAplic><nRec>%3</nRec><cStat>%4</cStat><xMotivo>%5</xMotivo>"
                               "<cUF>%6</cUF><dhRecbto>%7</dhRecbto>")
                    .arg(kNamespaceNFe)
                    .arg(tpAmb)
                    .arg(nRec)
                    .arg(cStat)
                    .arg(motivo)
                    .arg(cUF)
                    .arg(Agora());
    // Protocols are written only for 104; any other status ignores the list.
    if (cStat == 104)
        for (const Protocolo& p : protocolos)
            r += ProtNFe(p, tpAmb);
    return r + QStringLiteral("</retConsReciNFe>");
}

QStringList ChavesDoPedido(const Pedido& pedido)
{
    QStringList r;
    // Returns the 44 digits after "NFe" in each infNFe Id, in document order.
    static const QRegularExpression re(QStringLiteral("<infNFe[^>]*\\sId=\"NFe(\\d{44})\""));
    auto it = re.globalMatch(pedido.mensagem);
    while (it.hasNext())
        r << it.next().captured(1);
    return r;
}

QString DigestDoPedido(const Pedido& pedido, const QString& chave)
{
    // Finds the first DigestValue after this key's infNFe opening tag. The result is empty when
    // the key or the digest is missing.
    const QRegularExpression re(QStringLiteral("<infNFe[^>]*\\sId=\"NFe%1\"[\\s\\S]*?<DigestValue>([^<]*)</DigestValue>")
                                    .arg(QRegularExpression::escape(chave)));
    return re.match(pedido.mensagem).captured(1);
}

Resposta ProtocolosDoUltimoLote(SefazSimulador& sim, int cStatProtocolo)
{
    return ProtocolosDoUltimoLote(sim, QList<int>{cStatProtocolo});
}

Resposta ProtocolosDoUltimoLote(SefazSimulador& sim, const QList<int>& cStatProtocolos)
{
    // Keeps a raw pointer, so the simulator must outlive every request that uses this reply.
    SefazSimulador* s = &sim;
    return Resposta::Gerada([s, cStatProtocolos](const Pedido& p) {
        // Reads the log at the time the receipt is queried. Because the generator runs outside the
        // mutex, calling Pedidos here cannot deadlock.
        const QList<Pedido> lotes = s->Pedidos(Servico::Autorizacao);
        QList<Protocolo> prots;
        if (!lotes.isEmpty()) {
            const QStringList chaves = ChavesDoPedido(lotes.last());
            for (int i = 0; i < chaves.size(); ++i) {
                // Key i gets status i, and the last status repeats for the remaining keys. With no
                // earlier batch, the answer is 104 with no protocols.
                Protocolo prot{chaves[i], cStatProtocolos.value(i, cStatProtocolos.last()), QString(), QString(), std::nullopt};
                const QString digest = DigestDoPedido(lotes.last(), chaves[i]);
                if (!digest.isEmpty())
                    prot.digVal = digest;
                prots << prot;
            }
        }
        return RetConsReciNFe(104, p.Campo(QStringLiteral("nRec")), prots);
    });
}

Resposta AutorizacaoSincrona(int cStatProtocolo)
{
    return Resposta::Gerada([cStatProtocolo](const Pedido& p) {
        // Uses only the first key of the batch. A batch without one gives a protocol with an empty
        // key.
        const QString chave = ChavesDoPedido(p).value(0);
        Protocolo prot{chave, cStatProtocolo, QString(), QString(), std::nullopt};
        const QString digest = DigestDoPedido(p, chave);
        if (!digest.isEmpty())
            prot.digVal = digest;
        return RetEnviNFe104(prot);
    });
}

QString RetConsSitNFe(const QString& chNFe, int cStat, const QString& xMotivo, const std::optional<Protocolo>& prot,
                      int cUF, int tpAmb)
{
    QString r = QStringLiteral("<retConsSitNFe versao=\"4.00\" xmlns=\"%1\"><tpAmb>%2</tpAmb>"
                               "<verAplic>SIMULADOR</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo><cUF>%5</cUF>"
                               "<dhRecbto>%6</dhRecbto><chNFe>%7</chNFe>")
                    .arg(kNamespaceNFe)
                    .arg(tpAmb)
                    .arg(cStat)
                    .arg(Escapar(xMotivo.isEmpty() ? XMotivoProtocolo(cStat) : xMotivo))
                    .arg(cUF)
                    .arg(Agora(), chNFe);
    // The protocol is included only when one is given; its own tpAmb follows the tpAmb passed
    // here.
    if (prot)
        r += ProtNFe(*prot, tpAmb);
    return r + QStringLiteral("</retConsSitNFe>");
}

QString RetInutNFe(int cStat, const Pedido& pedido, const QString& xMotivo)
{
    const QString motivo = !xMotivo.isEmpty() ? xMotivo
                           : cStat == 102     ? QStringLiteral("Inutilização de número homologado")
                                              : QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    QString r = QStringLiteral("<retInutNFe versao=\"4.00\" xmlns=\"%1\"><infInut><tpAmb>%2</tpAmb>"
                               "<verAplic>SIMULADOR</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo><cUF>%5</cUF>")
                    .arg(kNamespaceNFe, pedido.Campo(QStringLiteral("tpAmb")))
                    .arg(cStat)
                    .arg(Escapar(motivo), pedido.Campo(QStringLiteral("cUF")));
    // Only 102 echoes the numbering fields back and adds a fixed nProt.
    if (cStat == 102)
        r += QStringLiteral("<ano>%1</ano><CNPJ>%2</CNPJ><mod>%3</mod><serie>%4</serie><nNFIni>%5</nNFIni>"
                            "<nNFFin>%6</nNFFin><dhRecbto>%7</dhRecbto><nProt>135000000000001</nProt>")
                 .arg(pedido.Campo(QStringLiteral("ano")), pedido.Campo(QStringLiteral("CNPJ")),
                      pedido.Campo(QStringLiteral("mod")), pedido.Campo(QStringLiteral("serie")),
                      pedido.Campo(QStringLiteral("nNFIni")), pedido.Campo(QStringLiteral("nNFFin")), Agora());
    return r + QStringLiteral("</infInut></retInutNFe>");
}

QString RetConsCad(int cStat, const QString& uf, const QString& cnpj, const QString& xMotivo)
{
    const QString motivo = !xMotivo.isEmpty() ? xMotivo
                           : cStat == 111     ? QStringLiteral("Consulta cadastro com uma ocorrência")
                           : cStat == 112     ? QStringLiteral("Consulta cadastro com mais de uma ocorrência")
                                              : QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    QString r = QStringLiteral("<retConsCad versao=\"2.00\" xmlns=\"%1\"><infCons><verAplic>SIMULADOR</verAplic>"
                               "<cStat>%2</cStat><xMotivo>%3</xMotivo><UF>%4</UF>")
                    .arg(kNamespaceNFe)
                    .arg(cStat)
                    .arg(Escapar(motivo), uf);
    if (!cnpj.isEmpty())
        r += QStringLiteral("<CNPJ>%1</CNPJ>").arg(cnpj);
    r += QStringLiteral("<dhCons>%1</dhCons><cUF>35</cUF>").arg(Agora());
    // 111 and 112 add an infCad block with fixed data, and an empty cnpj is replaced by a default.
    if (cStat == 111 || cStat == 112)
        r += QStringLiteral("<infCad><IE>110042490114</IE><CNPJ>%1</CNPJ><UF>%2</UF><cSit>1</cSit>"
                            "<indCredNFe>1</indCredNFe><indCredCTe>4</indCredCTe><xNome>EMPRESA TESTE LTDA</xNome>"
                            "</infCad>")
                 .arg(cnpj.isEmpty() ? QStringLiteral("11222333000181") : cnpj, uf);
    return r + QStringLiteral("</infCons></retConsCad>");
}

QString RetAdmCscNFCe(int cStat, const QString& idCsc, const QString& csc, const QString& xMotivo)
{
    const QString motivo = !xMotivo.isEmpty() ? xMotivo
                           : cStat == 150     ? QStringLiteral("Consulta realizada com sucesso")
                           : cStat == 151     ? QStringLiteral("Solicitação de novo CSC realizada com sucesso")
                           : cStat == 152     ? QStringLiteral("Revogação de CSC realizada com sucesso")
                           : cStat == 153     ? QStringLiteral("Não existem CSC ativos para o contribuinte")
                                              : QStringLiteral("Rejeição: status %1 do simulador").arg(cStat);
    QString r = QStringLiteral("<retAdmCscNFCe versao=\"1.00\" xmlns=\"%1\"><tpAmb>2</tpAmb><indOp>1</indOp>"
                               "<cStat>%2</cStat><xMotivo>%3</xMotivo>")
                    .arg(kNamespaceNFe)
                    .arg(cStat)
                    .arg(Escapar(motivo));
    // Only 150 and 151 return a dadosCsc block with the given id and code.
    if (cStat == 150 || cStat == 151)
        r += QStringLiteral("<dadosCsc><idCsc>%1</idCsc><codigoCsc>%2</codigoCsc></dadosCsc>").arg(idCsc, csc);
    return r + QStringLiteral("</retAdmCscNFCe>");
}

}  // namespace testsupport::sefaz
