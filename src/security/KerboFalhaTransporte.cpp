/*
 * Turns transport failures into short Portuguese texts for the user. DescreverFalhaCurl and
 * DescreverStatusHTTP look codes up in fixed tables, and the former adds the kind of certificate
 * refusal when the server's check failed. TextoFalhaSoap pulls the fault text out of a SOAP
 * answer. ResumirFalha folds a multi-line message into one line, dropping markup lines, and when
 * it meets the transport's report it appends the cause found there. The functions share no state.
 */
#include "KerboFalhaTransporte.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace {

struct TextoCodigo {
    int codigo;
    const char* texto;
};

// Only codes listed here get their own text; DescreverFalhaCurl gives any other code a generic
// message with its number.
constexpr TextoCodigo kFalhasCurl[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "Protocolo não suportado"},
    {CURLE_URL_MALFORMAT, "Endereço inválido"},
    {CURLE_COULDNT_RESOLVE_PROXY, "Nome do proxy não pôde ser resolvido (verifique o endereço e a rede)"},
    {CURLE_COULDNT_RESOLVE_HOST, "Nome do servidor não pôde ser resolvido (verifique o endereço e a rede)"},
    {CURLE_COULDNT_CONNECT, "Não foi possível conectar ao servidor (conexão recusada ou servidor inacessível)"},
    {CURLE_OPERATION_TIMEDOUT, "Tempo limite esgotado: o servidor não respondeu a tempo"},
    {CURLE_SSL_CONNECT_ERROR, "Falha na negociação segura (TLS) com o servidor"},
    {CURLE_PEER_FAILED_VERIFICATION, "Certificado do servidor não é confiável ou não corresponde ao endereço"},
    {CURLE_SSL_CERTPROBLEM, "Problema com o certificado cliente"},
    {CURLE_SSL_CACERT_BADFILE, "Arquivo de Autoridades Certificadoras inválido"},
    {CURLE_SEND_ERROR, "Conexão redefinida pelo servidor durante o envio"},
    {CURLE_RECV_ERROR, "Conexão redefinida pelo servidor durante a resposta"},
    {CURLE_GOT_NOTHING, "Resposta vazia: o servidor encerrou a conexão sem responder"},
    {CURLE_PARTIAL_FILE, "Resposta incompleta: a conexão caiu antes do fim"},
    {CURLE_WEIRD_SERVER_REPLY, "Resposta do servidor em formato inválido"},
    {CURLE_TOO_MANY_REDIRECTS, "Redirecionamentos demais"},
    {CURLE_ABORTED_BY_CALLBACK, "Envio cancelado"},
    {CURLE_OUT_OF_MEMORY, "Memória insuficiente"},
};

// A status missing here is still reported, as "HTTP" and the number alone.
constexpr TextoCodigo kStatusHTTP[] = {
    {400, "requisição inválida"},
    {401, "autenticação exigida"},
    {403, "acesso proibido"},
    {404, "endereço não encontrado no servidor"},
    {405, "método não permitido"},
    {408, "o servidor esgotou o tempo de espera"},
    {413, "requisição grande demais"},
    {415, "tipo de conteúdo não aceito"},
    {429, "requisições demais"},
    {500, "erro interno do servidor"},
    {501, "serviço não implementado"},
    {502, "resposta inválida do servidor intermediário"},
    {503, "serviço indisponível"},
    {504, "o servidor intermediário esgotou o tempo de espera"},
};

// A linear search in which the first match wins; null when the code is absent, which callers turn
// into a generic text.
template <size_t N>
const char* Procurar(const TextoCodigo (&tabela)[N], int codigo)
{
    for (const TextoCodigo& t : tabela)
        if (t.codigo == codigo)
            return t.texto;
    return nullptr;
}

// What kind of refusal a failed check of the server's certificate was.
QString MotivoVerificacao(long resultado)
{
    // The unknown-authority codes are tested first, since several distinct verification results
    // share this one description.
    if (AutoridadeDesconhecida(resultado))
        return QStringLiteral("autoridade certificadora desconhecida");
    switch (resultado) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return QStringLiteral("certificado vencido");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return QStringLiteral("certificado ainda não válido");
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return QStringLiteral("emitido para outro endereço");
        // Empty for any other result, so DescreverFalhaCurl then adds no parenthesis.
        default:
            return QString();
    }
}

}  // namespace

// These five OpenSSL results mean no chain to a trusted root could be built: a missing issuer, a
// self-signed certificate alone or in the chain, or a leaf whose signature cannot be checked.
bool AutoridadeDesconhecida(long AVerificacao)
{
    return AVerificacao == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
           AVerificacao == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
           AVerificacao == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
           AVerificacao == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
           AVerificacao == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

QString DescreverFalhaCurl(int ACodigo, long AVerificacao)
{
    const char* texto = Procurar(kFalhasCurl, ACodigo);
    if (!texto)
        return QStringLiteral("Falha de comunicação com o servidor (código %1)").arg(ACodigo);
    QString r = QString::fromUtf8(texto);
    // The verification result counts only for this code; with X509_V_ERR_CERT_HAS_EXPIRED the text
    // ends in " (certificado vencido)".
    if (ACodigo == CURLE_PEER_FAILED_VERIFICATION)
        if (const QString motivo = MotivoVerificacao(AVerificacao); !motivo.isEmpty())
            r += QStringLiteral(" (") + motivo + u')';
    return r;
}

QString DescreverStatusHTTP(int AStatus)
{
    const char* texto = Procurar(kStatusHTTP, AStatus);
    // For example, 503 gives "HTTP 503 (serviço indisponível)" and 418 gives just "HTTP 418".
    return texto ? QStringLiteral("HTTP %1 (%2)").arg(AStatus).arg(QString::fromUtf8(texto))
                 : QStringLiteral("HTTP %1").arg(AStatus);
}

QString TextoFalhaSoap(const QByteArray& AResposta)
{
    QXmlStreamReader leitor(AResposta);
    // Holds the local names of the open elements, so a match is taken only inside a Fault of any
    // namespace: SOAP 1.1 faultstring, or SOAP 1.2 Reason/Text.
    QStringList caminho;
    while (!leitor.atEnd()) {
        switch (leitor.readNext()) {
            // An answer with a DTD or an entity reference yields no text, rather than anything
            // expanded from it.
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return QString();
            case QXmlStreamReader::StartElement: {
                const QString nome = leitor.name().toString();
                // value() gives an empty string on an empty path, so a root element is never taken
                // as lying under Reason.
                const QString acima = caminho.value(caminho.size() - 1);
                const bool texto = nome == QLatin1String("faultstring") ||
                                   (nome == QLatin1String("Text") && acima == QLatin1String("Reason"));
                if (texto && caminho.contains(QLatin1String("Fault"))) {
                    // Text of child elements is included and blanks are collapsed; a malformed
                    // element makes the whole result empty.
                    QString r = leitor.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
                    if (leitor.hasError())
                        return QString();
                    // A longer text keeps kTamanhoTextoFalhaSoap characters in all, the last of
                    // them an ellipsis.
                    if (r.size() > kTamanhoTextoFalhaSoap)
                        r = r.left(kTamanhoTextoFalhaSoap - 1) + QChar(0x2026);
                    return r;
                }
                caminho << nome;
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!caminho.isEmpty())
                    caminho.removeLast();
                break;
            default:
                break;
        }
    }
    return QString();
}

QString ResumirFalha(const QString& AMensagem)
{
    static const QRegularExpression kQuebra(QStringLiteral("\r\n|\n|\r"));
    // The report's first line ends with the internal code; the server's own text may say
    // "Erro Interno: " anywhere and is kept.
    static const QRegularExpression kInicioRelatorio(QStringLiteral("Erro Interno: -?\\d+$"));
    const QStringList linhas = AMensagem.split(kQuebra);
    QStringList partes;
    QString causa;
    // Lines before the report become the summary, joined by spaces, with blank and markup lines
    // dropped.
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QString l = linhas[i].trimmed();
        const QString linhaHttp = linhas.value(i + 1).trimmed();
        // The transport's report: status, address and description, then the raw answer.
        if (kInicioRelatorio.match(l).hasMatch() && linhaHttp.startsWith(QLatin1String("Erro HTTP: "))) {
            // Takes the text after "Erro HTTP: " (11 characters) up to the first space; text that
            // is not a number gives 0.
            const int http = linhaHttp.mid(11).section(u' ', 0, 0).toInt();
            const QString descricao = linhas.value(i + 3).trimmed();
            // A status outside 200–202 is the cause itself. Otherwise the description three lines
            // below is used, unless it is markup; "Erro HTTP: 500" gives "HTTP 500 (erro interno
            // do servidor)".
            if (http != 0 && (http < 200 || http > 202))
                causa = DescreverStatusHTTP(http);
            else if (!descricao.startsWith(u'<'))
                causa = descricao;
            // Nothing after the report is kept, the raw answer included.
            break;
        }
        if (!l.isEmpty() && !l.startsWith(u'<'))
            partes << l;
    }
    QString r = partes.join(u' ');
    if (!causa.isEmpty())
        r = r.isEmpty() ? causa : r + QStringLiteral(" Causa: ") + causa;
    return r;
}
