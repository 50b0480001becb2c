// The one check every invoice text passes before it is kept or sent, and the paths that keep
// or send one: the folder import, the list refresh, the refresh's pending upload and "Sobe
// arquivo atual", each against the project's upload peer on PostgreSQL. A forged copy of the
// row's key reaches neither the row nor the server, whatever element names it carry; a file in
// another encoding is kept and sent as UTF-8 text that verifies again.

#include "AmbienteEnvio.h"
#include "AmbienteSefaz.h"

#include "EnvioServidor.h"
#include "ImportacaoMonitorada.h"
#include "JBCommand.h"
#include "KerboDFeXsShared.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "NotaConferida.h"
#include "PesquisasXML.h"
#include "ProcessosXML.h"
#include "dXML.h"
#include "uXML.h"

#include "rtl/Ansi.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/x509.h>

#ifdef TRATAXML_COM_XMLSEC
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#endif

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QStringEncoder>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace aplicativo_teste;

namespace {

const QByteArray kChave = "35260111222333000181550010000000421000000011";
const QByteArray kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The company's invoice to itself (no file of it is renamed as another's), its protocol's
// digVal made the signature's digest when signed.
QByteArray NotaSemAssinatura(const QByteArray& vNF, const QByteArray& noInfNFe = QByteArray())
{
    return kDeclaracaoUTF8 +
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" "
           "Id=\"NFe" + kChave + "\">" + noInfNFe +
           "<ide><cUF>35</cUF><nNF>42</nNF><serie>1</serie><mod>55</mod><dhEmi>2026-01-15T10:20:30-03:00</dhEmi>"
           "<tpNF>1</tpNF><tpAmb>2</tpAmb></ide><emit><CNPJ>" + icp::kCNPJ.toLatin1() +
           "</CNPJ><xNome>EMPRESA ÁGUA LTDA</xNome><IE>123456789</IE></emit><dest><CNPJ>" + icp::kCNPJ.toLatin1() +
           "</CNPJ></dest><total><ICMSTot><vNF>" + vNF +
           "</vNF></ICMSTot></total></infNFe></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" +
           kChave +
           "</chNFe><dhRecbto>2026-01-15T10:21:00-03:00</dhRecbto><nProt>135260000000042</nProt><digVal>abc=</digVal>"
           "<cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe></nfeProc>";
}

const QByteArray& Genuina()
{
    static const QByteArray nota = AssinarNota(NotaSemAssinatura("500.00"));
    return nota;
}

// The signature's DigestValue, as the authority records it (DIGVAL).
QString Digest(const QByteArray& nota) { return DigestDaNota(nota); }

// The same key, another value, signed by a certificate of its own: its signature verifies.
QByteArray Autoassinada()
{
    return AssinarNota(NotaSemAssinatura("99999.99"), icp::Autoassinado());
}

// The same, its infNFe carrying the genuine digest in an element of that name.
QByteArray ComDigestNoInfNFe()
{
    return AssinarNota(NotaSemAssinatura("99999.99", "<x:digestvalue xmlns:x=\"urn:forja\">" +
                                                         Digest(Genuina()).toLatin1() + "</x:digestvalue>"),
                       icp::Autoassinado());
}

// The genuine invoice, its KeyInfo listing 8 more certificates beside the signer's (outside
// what is signed): the signature is checked with each key, so so many are refused.
QByteArray ComCertificadosAMais()
{
    return icp::ComCertificadosAMais(Genuina(), 8);
}

// The genuine invoice written in another encoding, its declaration saying which.
QByteArray Recodificada(const char* codificacao)
{
    QString texto = QString::fromUtf8(Genuina());
    const QString nome = QString::fromLatin1(codificacao);
    if (nome == QLatin1String("sem declaração"))
        return texto.remove(0, kDeclaracaoUTF8.size()).toLatin1();
    texto.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"%1\"").arg(nome));
    if (nome == QLatin1String("ISO-8859-1") || nome == QLatin1String("latin-1"))
        return texto.toLatin1();
    if (nome == QLatin1String("windows-1252"))
        return Ansi::Encode(texto);
    if (nome == QLatin1String("UTF-8 com BOM")) {
        texto = QString::fromUtf8(Genuina());
        return "\xEF\xBB\xBF" + texto.toUtf8();
    }
    QStringEncoder codificador(nome == QLatin1String("UTF-16BE") ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
                               QStringEncoder::Flag::WriteBom);
    texto.replace(QStringLiteral("encoding=\"%1\"").arg(nome), QStringLiteral("encoding=\"UTF-16\""));
    return codificador.encode(texto);
}

// The genuine invoice behind another declaration.
QByteArray ComDeclaracao(const QByteArray& declaracao)
{
    return declaracao + QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
}

// The genuine invoice, edited.
QByteArray Trocando(const QByteArray& de, const QByteArray& para) { return QByteArray(Genuina()).replace(de, para); }

// An instruction carrying markup put before the start tag of antes, in the text without its
// declaration: it is no declaration for being the first one.
QByteArray InstrucaoSemDeclaracao(const QByteArray& antes)
{
    return QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size()).replace(antes, "<?nota <vNF>99999.99</vNF>?>" + antes);
}

// The text in ISO-8859-15, its declaration saying so: the euro is 0xA4 there, where Latin-1
// has "¤", and the other letters used here are Latin-1's.
QByteArray EmIso885915(const QByteArray& utf8)
{
    QString t = QString::fromUtf8(utf8);
    t.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"ISO-8859-15\""));
    return t.replace(QChar(0x20AC), QChar(0xA4)).toLatin1();
}

// The genuine invoice with a euro sign in a comment after the root.
QByteArray EuroNumComentario() { return Genuina() + "\n<!-- pre\xC3\xA7o em \xE2\x82\xAC -->\n"; }

// The genuine invoice in UTF-32LE with its mark, its declaration saying so.
QByteArray EmUTF32()
{
    QString t = QString::fromUtf8(Genuina());
    t.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-32\""));
    QByteArray r("\xFF\xFE\x00\x00", 4);
    for (const char32_t c : t.toUcs4())
        r += char(c & 0xFF), r += char((c >> 8) & 0xFF), r += char((c >> 16) & 0xFF), r += char(c >> 24);
    return r;
}

// The genuine invoice with an attribute or a declaration put on the start tag of el.
QByteArray NoInicioDe(const QByteArray& el, const QByteArray& atributo)
{
    return Trocando("<" + el + " ", "<" + el + " " + atributo + " ").replace("<" + el + ">", "<" + el + " " + atributo + ">");
}

// The genuine invoice with a comment holding markup put before the start tag of antes.
QByteArray ComentarioComMarcacao(const QByteArray& antes)
{
    return Trocando(antes, "<!-- <vNF>99999.99</vNF> -->" + antes);
}

// A UTF-8 invoice without declaration behind an instruction that names an encoding, with an
// accented letter after the root too: it is kept as its own bytes.
QByteArray EstiloComEncoding()
{
    return "<?xml-stylesheet href=\"danfe.xsl\" encoding=\"ISO-8859-1\"?>\n" +
           QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size()) + "\n<!-- S\xC3\xA3o Paulo -->\n";
}

// The envelope under a prefix, the invoice declaring its own namespace as a signed NFe does.
QByteArray EnvelopeComPrefixo()
{
    QByteArray n = Trocando("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">",
                            "<p:nfeProc versao=\"4.00\" xmlns:p=\"http://www.portalfiscal.inf.br/nfe\">");
    n.replace("<protNFe versao", "<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao");
    return n.replace("</nfeProc>", "</p:nfeProc>");
}

// The envelope with those attributes in place of its namespace, the NFe and (when
// protocoloNoDaNFe) the protNFe declaring the NF-e's, as authorised files are written.
QByteArray EnvelopeSemNamespace(const QByteArray& atributos = QByteArray(), bool protocoloNoDaNFe = true)
{
    const QByteArray ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    QByteArray n = Trocando("<nfeProc versao=\"4.00\"" + ns + ">", "<nfeProc versao=\"4.00\"" + atributos + ">");
    n.replace("<NFe>", "<NFe" + ns + ">");
    if (protocoloNoDaNFe)
        n.replace("<protNFe versao", "<protNFe" + ns + " versao");
    return n;
}

// The genuine invoice behind an instruction whose target begins with "xml", as XML editors
// write beside the root.
QByteArray InstrucaoXmlAntesDaRaiz(const QByteArray& instrucao)
{
    return kDeclaracaoUTF8 + instrucao + "\n" + QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
}

// The company's invoice without the environment in its ide, signed as it is.
QByteArray SemTpAmbNaNota()
{
    return AssinarNota(NotaSemAssinatura("500.00").replace("<tpNF>1</tpNF><tpAmb>2</tpAmb>", "<tpNF>1</tpNF>"));
}

// A name past the parser's bound, inside the signed group.
QByteArray NomeLongo()
{
    return Trocando("<ide>", "<ide><" + QByteArray(60000, 'a') + "/>");
}

// The genuine invoice in UTF-16LE without its byte order mark.
QByteArray UTF16SemMarca()
{
    return Recodificada("UTF-16").mid(2);
}

// The genuine invoice, the certificate of its KeyInfo (outside what is signed) changed: the
// key in it is the same.
QByteArray ComCertificado(const std::function<QByteArray(QByteArray)>& mudar)
{
    QByteArray n = Genuina();
    const qsizetype a = n.indexOf("<X509Certificate>") + 17;
    const qsizetype b = n.indexOf("</X509Certificate>", a);
    return n.replace(a, b - a, mudar(QByteArray::fromBase64(n.mid(a, b - a))).toBase64());
}

// The certificate with a letter in place of a digit of its notAfter, which is then no date.
QByteArray ValidadeIlegivel(QByteArray der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return der;
    const ASN1_TIME* t = X509_get0_notAfter(x);
    const QByteArray campo = QByteArray(1, char(ASN1_STRING_type(t))) + char(ASN1_STRING_length(t)) +
                             QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), ASN1_STRING_length(t));
    X509_free(x);
    const qsizetype i = der.indexOf(campo);
    if (i >= 0)
        der[i + 4] = 'x';
    return der;
}

// What no strict parser reads as one document, or a protocol that is not the invoice's: each
// must be refused naming its cause, wherever the file comes in.
struct Defeito {
    const char* nome;
    std::function<QByteArray()> arquivo;
    const char* motivo;
};

const std::vector<Defeito>& Defeitos()
{
    static const std::vector<Defeito> defeitos{
        {"instrução sem declaração dentro do nfeProc", [] { return InstrucaoSemDeclaracao("<NFe"); },
         "há marcação em uma instrução de processamento dentro de <nfeProc>"},
        {"instrução sem declaração dentro do infNFe", [] { return InstrucaoSemDeclaracao("<ide>"); },
         "há marcação em uma instrução de processamento dentro de <infNFe>"},
        {"declaração com pseudo-atributo desconhecido",
         [] { return ComDeclaracao("<?xml version=\"1.0\" encoding=\"UTF-8\" foo=\"bar\"?>"); },
         "a declaração XML deve trazer só version, encoding e standalone, nesta ordem, e terminar em \"?>\""},
        {"declaração com pseudo-atributo desconhecido atrás do BOM",
         [] { return "\xEF\xBB\xBF" + ComDeclaracao("<?xml version=\"1.0\" encoding=\"UTF-8\" foo=\"bar\"?>"); },
         "a declaração XML deve trazer só version, encoding e standalone, nesta ordem, e terminar em \"?>\""},
        {"declaração de versão 9.9", [] { return ComDeclaracao("<?xml version=\"9.9\" encoding=\"UTF-8\"?>"); },
         "a declaração XML traz uma versão de XML desconhecida"},
        {"declaração sem versão", [] { return ComDeclaracao("<?xml encoding=\"UTF-8\"?>"); },
         "a declaração XML não traz a versão (version)"},
        {"declaração com standalone \"talvez\"",
         [] { return ComDeclaracao("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"talvez\"?>"); },
         "o standalone da declaração XML deve ser \"yes\" ou \"no\""},
        {"declaração com standalone antes de encoding",
         [] { return ComDeclaracao("<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>"); },
         "a declaração XML deve trazer só version, encoding e standalone, nesta ordem"},
        {"declaração escrita <?XML", [] { return ComDeclaracao("<?XML version=\"1.0\" encoding=\"UTF-8\"?>"); },
         "o nome \"xml\" é reservado à declaração XML"},
        {"comentário com -- depois da raiz", [] { return Genuina() + "<!-- a -- b -->"; },
         "um comentário contém \"--\""},
        {"comentário terminado em ---> depois da raiz", [] { return Genuina() + "\n<!-- fim --->"; },
         "um comentário contém \"--\""},
        {"instrução sem alvo depois da raiz", [] { return Genuina() + "<? sem alvo ?>"; },
         "uma instrução de processamento não começa por um nome válido"},
        {"instrução de alvo começado por algarismo depois da raiz", [] { return Genuina() + "<?1nota x?>"; },
         "uma instrução de processamento não começa por um nome válido"},
        {"U+0001 num comentário depois da raiz", [] { return Genuina() + "<!-- \x01 -->"; },
         "há um caractere que o XML não admite (U+0001)"},
        {"U+FFFF numa instrução depois da raiz", [] { return Genuina() + "<?nota \xEF\xBF\xBF?>"; },
         "há um caractere que o XML não admite (U+FFFF)"},
        {"referência &#0; num campo", [] { return Trocando("EMPRESA", "EMPRESA&#0;"); },
         "há um caractere que o XML não admite (U+0000)"},
        {"entidade &nbsp; num campo", [] { return Trocando("EMPRESA ", "EMPRESA&nbsp;"); },
         "o texto usa a entidade &nbsp;, que não está definida"},
        {"entidade &AMP; em maiúsculas num campo", [] { return Trocando("EMPRESA ", "EMPRESA &AMP; "); },
         "o texto usa a entidade &AMP;, que não está definida"},
        {"nome de 60.000 letras", NomeLongo,
         "há um nome de elemento, atributo ou entidade com mais de 50000 caracteres"},
        {"UTF-16LE sem BOM", UTF16SemMarca, "o texto parece estar em UTF-16 sem a marca de ordem dos bytes (BOM)"},
        {"codificação x-foo declarada", [] { return ComDeclaracao("<?xml version=\"1.0\" encoding=\"x-foo\"?>"); },
         "a codificação \"x-foo\" declarada no XML não é conhecida"},
        {"marca de UTF-8 e declaração ISO-8859-15 sobre o texto em UTF-8",
         [] { return "\xEF\xBB\xBF" + ComDeclaracao("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>"); },
         "o texto tem a marca de ordem dos bytes (BOM) de UTF-8, mas a sua declaração XML diz \"iso-8859-15\""},
        {"UTF-8 declarado e o texto em Latin-1", [] { return QString::fromUtf8(Genuina()).toLatin1(); },
         "o texto não está em UTF-8, a codificação que a declaração XML diz (byte 0xc1 na posição"},
        {"UTF-32 com a marca", EmUTF32, "o texto está em UTF-32, que o analisador XML não lê"},
        {"atributo de prefixo não declarado no nfeProc", [] { return NoInicioDe("nfeProc", "erp:origem=\"ERP-1\""); },
         "o prefixo \"erp\" do atributo erp:origem de <nfeProc> não foi declarado"},
        {"atributo de prefixo não declarado no infProt", [] { return NoInicioDe("infProt", "erp:origem=\"ERP-1\""); },
         "o prefixo \"erp\" do atributo erp:origem de <infProt> não foi declarado"},
        {"atributo de prefixo não declarado na Signature",
         [] { return NoInicioDe("Signature", "erp:origem=\"ERP-1\""); },
         "o prefixo \"erp\" do atributo erp:origem de <Signature> não foi declarado"},
        {"um atributo duas vezes por dois prefixos do mesmo espaço de nomes",
         [] { return NoInicioDe("nfeProc", "xmlns:a=\"urn:erp\" xmlns:b=\"urn:erp\" a:origem=\"1\" b:origem=\"2\""); },
         "um elemento traz duas vezes o atributo \"origem\" do espaço de nomes urn:erp"},
        {"xmlns:erp vazio", [] { return NoInicioDe("nfeProc", "xmlns:erp=\"\""); },
         "a declaração xmlns:erp traz um espaço de nomes vazio"},
        {"xmlns:xml de outro espaço de nomes", [] { return NoInicioDe("nfeProc", "xmlns:xml=\"urn:erp\""); },
         "o prefixo xml é só do espaço de nomes"},
        {"xml:space no nfeProc", [] { return NoInicioDe("nfeProc", "xml:space=\"preserve\""); },
         "o elemento <nfeProc> traz o atributo xml:space"},
        {"xml:base no nfeProc", [] { return NoInicioDe("nfeProc", "xml:base=\"http://erp.example/\""); },
         "o elemento <nfeProc> traz o atributo xml:base"},
        {"comentário com marcação no nfeProc antes da NFe", [] { return ComentarioComMarcacao("<NFe"); },
         "há marcação em um comentário dentro de <nfeProc>"},
        {"comentário com marcação no infNFe", [] { return ComentarioComMarcacao("<ide>"); },
         "há marcação em um comentário dentro de <infNFe>"},
        {"comentário com marcação no total", [] { return ComentarioComMarcacao("<ICMSTot>"); },
         "há marcação em um comentário dentro de <total>"},
        {"comentário com marcação antes do protNFe", [] { return ComentarioComMarcacao("<protNFe"); },
         "há marcação em um comentário dentro de <nfeProc>"},
        {"cStat 100 e espaço sem quebra no protocolo",
         [] { return Trocando("<cStat>100</cStat>", "<cStat>100\xC2\xA0</cStat>"); },
         "o cStat do protocolo deve ter três algarismos"},
        {"nota sem tpAmb no ide", SemTpAmbNaNota,
         "a nota não traz o ambiente (tpAmb) no grupo ide: não é uma NF-e completa"},
        {"cStat 100abc no protocolo", [] { return Trocando("<cStat>100</cStat>", "<cStat>100abc</cStat>"); },
         "o cStat do protocolo deve ter três algarismos (é \"100abc\")"},
        {"certificado do KeyInfo com a validade ilegível", [] { return ComCertificado(ValidadeIlegivel); },
         "o certificado 1 da assinatura (KeyInfo) tem um prazo de validade que não se pode ler"},
        {"certificado do KeyInfo com bytes depois dele",
         [] { return ComCertificado([](const QByteArray& der) { return der + "lixo"; }); },
         "o certificado 1 da assinatura (KeyInfo) traz 4 bytes além do certificado"},
        {"segundo certificado do KeyInfo que não é base64",
         [] { return Trocando("</X509Certificate>", "</X509Certificate><X509Certificate>MIIB!x</X509Certificate>"); },
         "o certificado 2 da assinatura (KeyInfo) não está em base64 (U+0021 na linha 1)"},
        {"certificado num segundo X509Data com um branco no meio da linha",
         [] { return Trocando("</X509Data>", "</X509Data><X509Data><X509Certificate>QUJD RA==</X509Certificate></X509Data>"); },
         "o certificado 2 da assinatura (KeyInfo) tem um branco no meio da linha 1 do base64"},
        {"nota fora do namespace da NF-e",
         [] { return QByteArray(Genuina()).replace(" xmlns=\"http://www.portalfiscal.inf.br/nfe\"", ""); },
         "o elemento <NFe> da linha 1 não está no namespace da NF-e (http://www.portalfiscal.inf.br/nfe)"},
        {"nfeProc sem namespace e protNFe sem o da NF-e", [] { return EnvelopeSemNamespace(QByteArray(), false); },
         "o elemento <protNFe> da linha 1 não está no namespace da NF-e"},
        {"nfeProc em outro namespace", [] { return EnvelopeSemNamespace(" xmlns=\"urn:erp\""); },
         "o elemento <nfeProc> da linha 1 não está no namespace da NF-e"},
        {"<?XML-STYLESHEET?> antes da raiz",
         [] { return InstrucaoXmlAntesDaRaiz("<?XML-STYLESHEET type=\"text/xsl\" href=\"danfe.xsl\"?>"); },
         "a instrução de processamento <?XML-STYLESHEET?> tem um nome começado por \"xml\", que o XML reserva"},
        {"<?xmlspysps?> antes da raiz", [] { return InstrucaoXmlAntesDaRaiz("<?xmlspysps authentic_view?>"); },
         "a instrução de processamento <?xmlspysps?> tem um nome começado por \"xml\""},
        {"protocolo de produção para nota de homologação",
         [] { return Trocando("<infProt><tpAmb>2</tpAmb>", "<infProt><tpAmb>1</tpAmb>"); },
         "o protocolo é de outro ambiente (tpAmb \"1\" no protocolo, \"2\" na nota)"},
    };
    return defeitos;
}

// Everything libxml2, called directly and without recovery, says of the text: each error and
// each warning, namespace ones included; empty when it reads one document without a word.
QStringList RelatosLibXml2(const QByteArray& texto)
{
    QStringList relatos;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return {QStringLiteral("sem contexto")};
    ctxt->_private = &relatos;
    ctxt->sax->serror = [](void* ctx, xmlErrorPtr e) {
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        if (e && c && c->_private)
            static_cast<QStringList*>(c->_private)
                ->append(QStringLiteral("nível %1, código %2: %3").arg(e->level).arg(e->code).arg(QString::fromUtf8(e->message).trimmed()));
    };
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, texto.constData(), int(texto.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc || !xmlDocGetRootElement(doc))
        relatos << QStringLiteral("nenhum documento");
    if (!ctxt->wellFormed || !ctxt->nsWellFormed)
        relatos << QStringLiteral("mal formado (espaços de nomes incluídos)");
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return relatos;
}

// Whether xmlsec verifies the signature of the NFe of the text, cut out as a document of its
// own, with the key of the certificate it carries; nullopt when xmlsec is not in this build.
std::optional<bool> XmlsecVerifica(const QByteArray& texto)
{
#ifdef TRATAXML_COM_XMLSEC
    const qsizetype inicio = texto.indexOf("<NFe");
    const qsizetype fim = texto.indexOf("</NFe>", inicio);
    if (inicio < 0 || fim < 0)
        return false;
    const QByteArray nfe = texto.mid(inicio, fim + 6 - inicio);
    static const bool iniciado = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
                                 xmlSecCryptoInit() >= 0;
    if (!iniciado)
        return false;
    const qsizetype a = nfe.indexOf("<X509Certificate>") + 17;
    const qsizetype b = nfe.indexOf("</X509Certificate>");
    if (a < 17 || b < a)
        return false;
    const QByteArray der = QByteArray::fromBase64(nfe.mid(a, b - a));
    xmlSecKeyPtr chave = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.constData()),
                                                      static_cast<xmlSecSize>(der.size()), xmlSecKeyDataFormatCertDer, nullptr,
                                                      nullptr, nullptr);
    xmlDocPtr doc = xmlReadMemory(nfe.constData(), int(nfe.size()), nullptr, nullptr, XML_PARSE_NONET);
    xmlNodePtr raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
    static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
    if (raiz)
        xmlSecAddIDs(doc, raiz, ids);
    xmlNodePtr assinatura = raiz ? xmlSecFindNode(raiz, xmlSecNodeSignature, xmlSecDSigNs) : nullptr;
    xmlSecDSigCtxPtr ctx = assinatura && chave ? xmlSecDSigCtxCreate(nullptr) : nullptr;
    bool ok = false;
    if (ctx) {
        ctx->signKey = chave;
        chave = nullptr;
        ok = xmlSecDSigCtxVerify(ctx, assinatura) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
        xmlSecDSigCtxDestroy(ctx);
    }
    xmlSecKeyDestroy(chave);
    xmlFreeDoc(doc);
    return ok;
#else
    Q_UNUSED(texto);
    return std::nullopt;
#endif
}

// A kept text as a standard reader takes it: one document libxml2 reads without a word, its
// NFe verified by xmlsec.
void UmDocumentoQueConfere(const QByteArray& texto)
{
    EXPECT_EQ(RelatosLibXml2(texto), QStringList());
    const std::optional<bool> verificada = XmlsecVerifica(texto);
    if (verificada) {
        EXPECT_TRUE(*verificada) << "xmlsec does not verify the kept NFe";
    }
}

void Escrever(const QString& f, const QByteArray& b)
{
    QDir().mkpath(QFileInfo(f).path());
    QFile a(f);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly | QIODevice::Truncate));
    a.write(b);
}

class PortaDaNota : public ::testing::Test {
protected:
    void SetUp() override { dm = std::make_unique<TDM>(pasta.Caminho()); }

    TConferenciaNota Conferir(const QByteArray& bytes, const TNotaEsperada& esperada)
    {
        return ConferirNota(dm->KerboNFe1, bytes, esperada, pasta.Arquivo(QStringLiteral("nota-nfe.xml")));
    }
    static TNotaEsperada DaLinha(const QString& digVal, const QString& texto = QString())
    {
        TNotaEsperada e;
        e.Chave = QString::fromLatin1(kChave);
        e.Linha = {digVal, texto};
        return e;
    }

    TPastaPrograma pasta;
    std::unique_ptr<TDM> dm;
};

}  // namespace

// Whatever its encoding, the file is kept as the UTF-8 text of the same characters, behind a
// declaration saying UTF-8 when the bytes were not already that: the text kept verifies again,
// with the same digest.
TEST_F(PortaDaNota, OutraCodificacaoGuardadaComoUTF8QueConfereDeNovo)
{
    const QString genuina = QString::fromUtf8(Genuina());
    for (const char* codificacao : {"UTF-8", "UTF-8 com BOM", "ISO-8859-1", "windows-1252", "sem declaração", "UTF-16",
                                    "UTF-16BE"}) {
        SCOPED_TRACE(codificacao);
        const QByteArray bytes = QByteArray(codificacao) == "UTF-8" ? Genuina() : Recodificada(codificacao);
        const TConferenciaNota c = Conferir(bytes, DaLinha(Digest(Genuina())));
        ASSERT_TRUE(c.Aceita()) << c.Motivo.toStdString();
        const QString& texto = c.Nota->Texto();
        if (QByteArray(codificacao) == "UTF-8")
            EXPECT_EQ(c.Nota->Bytes(), Genuina()) << "the file's own bytes";
        else
            EXPECT_EQ(texto, kDeclaracaoUTF8 + genuina.mid(kDeclaracaoUTF8.size()));
        EXPECT_TRUE(texto.contains(QStringLiteral("EMPRESA ÁGUA LTDA")));
        EXPECT_FALSE(texto.contains(QChar(0xFFFD)));
        EXPECT_EQ(c.Nota->Digest(), Digest(Genuina()));
        const TConferenciaNota denovo = Conferir(c.Nota->Bytes(), DaLinha(Digest(Genuina())));
        ASSERT_TRUE(denovo.Aceita()) << denovo.Motivo.toStdString();
        EXPECT_EQ(denovo.Nota->Texto(), texto);
    }
}

// A company-signed invoice with a euro sign, written in ISO-8859-15: read by the encoding it
// names, its signature verifies on both back-ends with the digest of its UTF-8 form, and the
// text kept is its UTF-8 form, which a standard verifier verifies.
TEST_F(PortaDaNota, NotaAssinadaEmISO885915ComEuroConfere)
{
    // Signed with the euro written as a reference, which the signer reads as the character and
    // writes out in UTF-8; the helper hands that back through Latin-1, which has no 0x82, so
    // that byte of the euro's three is put back.
    const QByteArray utf8 =
        AssinarNota(NotaSemAssinatura("500.00").replace("EMPRESA \xC3\x81GUA", "EMPRESA &#8364; \xC3\x81GUA"))
            .replace("EMPRESA \xE2?\xAC", "EMPRESA \xE2\x82\xAC");
    const QByteArray iso = EmIso885915(utf8);
    ASSERT_TRUE(iso.contains("EMPRESA \xA4 \xC1GUA"));
    if (const std::optional<bool> v = XmlsecVerifica(utf8)) {
        ASSERT_TRUE(*v) << "xmlsec does not verify the invoice signed";
    }
    for (TSSLXmlSignLib assinatura : {xsLibXml2, xsMsXml}) {
        dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(assinatura);
        SCOPED_TRACE(assinatura == xsMsXml ? "MsXml" : "libxml2");
        const TConferenciaNota r = Conferir(iso, DaLinha(Digest(utf8)));
        ASSERT_TRUE(r.Aceita()) << r.Motivo.toStdString();
        EXPECT_EQ(r.Nota->Bytes(), utf8);
        EXPECT_EQ(r.Nota->Digest(), Digest(utf8));
        UmDocumentoQueConfere(r.Nota->Bytes());
    }
}

// Each refusal in one line with its cause; the digest compared is the one of the Reference
// that verified, on both signature back-ends, never an element found by its name.
TEST_F(PortaDaNota, RecusasDizemPorQueNumaLinha)
{
    const QString digest = Digest(Genuina());
    const QByteArray outra = "35260111222333000181550010000000991000000099";
    QByteArray segundaChave = Genuina();
    segundaChave.replace("<chNFe>" + kChave + "</chNFe>", "<chNFe >" + kChave + "</chNFe ><chNFe>" + outra + "</chNFe>");
    QByteArray duas = Genuina();
    duas += QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
    QByteArray editada = Genuina();
    editada.replace("<vNF>500.00</vNF>", "<vNF>99999.99</vNF>");
    QByteArray protocoloDeOutra = Genuina();
    protocoloDeOutra.replace("<chNFe>" + kChave, "<chNFe>" + outra);
    QByteArray outraVersao = Genuina();
    outraVersao.replace("<digVal>" + digest.toLatin1(), "<digVal>" + Digest(Autoassinada()).toLatin1());
    QByteArray semId = NotaSemAssinatura("500.00");
    semId.replace("Id=\"NFe" + kChave + "\"", "");
    // Beside the signed document, what a reader taking the first vNF would read.
    const QByteArray corpo = QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
    const QByteArray total = "<total><ICMSTot><vNF>99999.99</vNF></ICMSTot></total>";
    const auto comProtocolo = [&](const QByteArray& cStat, const QByteArray& xMotivo) {
        QByteArray n = Genuina();
        n.replace("<cStat>100</cStat><xMotivo>Autorizado</xMotivo>",
                  "<cStat>" + cStat + "</cStat><xMotivo>" + xMotivo + "</xMotivo>");
        return n;
    };
    // The folder import takes only an authorised invoice.
    TNotaEsperada autorizada = DaLinha(digest);
    autorizada.ExigeProtocolo = true;
    QByteArray deOutraChave = NotaSemAssinatura("500.00");
    deOutraChave.replace(kChave, outra);
    deOutraChave = AssinarNota(deOutraChave);
    const QByteArray motivoOutraChave = "o texto assinado guardado na linha é da nota de chave " + outra + ", não da " + kChave;

    const struct {
        const char* caso;
        QByteArray bytes;
        TNotaEsperada esperada;
        const char* motivo;  // empty: accepted
    } casos[] = {
        {"a nota da linha pelo DIGVAL", Genuina(), DaLinha(digest), ""},
        {"a nota da linha pelo texto que ela guardou", Genuina(), DaLinha(QString(), QString::fromUtf8(Genuina())), ""},
        {"cópia autoassinada da mesma chave", Autoassinada(), DaLinha(digest), "não é a nota da linha"},
        {"<x:digestvalue> com o DIGVAL da linha no infNFe", ComDigestNoInfNFe(), DaLinha(digest),
         "não é a nota da linha"},
        {"linha sem DIGVAL: o digest do texto que ela guardou", Autoassinada(),
         DaLinha(QString(), QString::fromUtf8(Genuina())), "o texto guardado na linha"},
        {"linha sem DIGVAL nem texto assinado", Genuina(), DaLinha(QString(), QStringLiteral("<resNFe/>")),
         "a linha não tem DIGVAL nem o texto assinado da nota"},
        {"linha sem nada", Genuina(), DaLinha(QString()), "a linha não tem DIGVAL nem o texto assinado da nota"},
        {"outra chave que a da linha", Genuina(), [&] {
             TNotaEsperada e = DaLinha(digest);
             e.Chave = QString::fromLatin1(outra);
             return e;
         }(), "a nota do arquivo tem a chave"},
        {"segundo chNFe no protocolo", segundaChave, DaLinha(digest), "chNFe"},
        {"duas notas num arquivo", duas, DaLinha(digest), "contém 2 notas"},
        {"valor alterado depois de assinada", editada, DaLinha(digest), "assinatura inválida ("},
        {"protocolo de outra chave", protocoloDeOutra, DaLinha(digest), "o protocolo é de outra nota"},
        {"protocolo de outra versão da nota", outraVersao, DaLinha(digest), "digVal do protocolo"},
        {"sem Id no infNFe", semId, DaLinha(digest), "o protocolo é de outra nota"},
        {"não é XML", QByteArray("isto não é XML"), DaLinha(digest), "NF-e"},
        {"8 certificados a mais no KeyInfo", ComCertificadosAMais(), DaLinha(digest),
         "a assinatura traz mais de 8 certificados"},
        {"elemento depois da raiz", Genuina() + total, DaLinha(digest),
         "há mais de um elemento fora de qualquer outro (<nfeProc> e <total>)"},
        {"elemento antes da raiz", kDeclaracaoUTF8 + total + corpo, DaLinha(digest), "(<total> e <nfeProc>)"},
        {"texto depois da raiz", Genuina() + "vNF 99999.99", DaLinha(digest),
         "há texto fora do elemento raiz (\"vNF 99999.99\")"},
        {"instrução com marcação depois da raiz", Genuina() + "<?dados <vNF>99999.99</vNF>?>", DaLinha(digest),
         "há marcação em uma instrução de processamento fora do elemento raiz"},
        {"comentário com marcação antes da raiz", kDeclaracaoUTF8 + "<!-- " + total + " -->" + corpo, DaLinha(digest),
         "há marcação em um comentário fora do elemento raiz"},
        {"CDATA depois da raiz", Genuina() + "<![CDATA[" + total + "]]>", DaLinha(digest), "seção CDATA fora do elemento raiz"},
        {"DOCTYPE antes da raiz", kDeclaracaoUTF8 + "<!DOCTYPE nfeProc>" + corpo, DaLinha(digest), "o XML traz DTD"},
        {"entidade que não é letra", QByteArray(Genuina()).replace("LTDA", "&ltda;"), DaLinha(digest), "XML"},
        {"autorizada fora de prazo (150)", comProtocolo("150", "Autorizado o uso da NF-e, autorização fora de prazo"),
         autorizada, ""},
        {"uso denegado (110)", comProtocolo("110", "Uso Denegado"), autorizada,
         "o protocolo não é de autorização de uso (cStat 110: Uso Denegado)"},
        {"rejeição (539)", comProtocolo("539", "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso"),
         autorizada, "(cStat 539: Rejeição: Duplicidade"},
        {"texto assinado da linha que não confere", Genuina(), DaLinha(QString(), QString::fromUtf8(editada)),
         "o texto assinado guardado na linha não confere (assinatura inválida"},
        {"texto assinado da linha de outra chave", Genuina(), DaLinha(QString(), QString::fromUtf8(deOutraChave)),
         motivoOutraChave.constData()},
    };
    for (TSSLXmlSignLib assinatura : {xsLibXml2, xsMsXml}) {
        dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(assinatura);
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.caso) + (assinatura == xsMsXml ? " (MsXml)" : " (libxml2)"));
            const TConferenciaNota r = Conferir(c.bytes, c.esperada);
            if (!*c.motivo) {
                ASSERT_TRUE(r.Aceita()) << r.Motivo.toStdString();
                EXPECT_EQ(r.Nota->Digest(), digest);
                EXPECT_EQ(r.Nota->Chave(), QString::fromLatin1(kChave));
                EXPECT_EQ(r.Nota->Dados().VNF.ToDouble(), 500.00);
                continue;
            }
            EXPECT_FALSE(r.Aceita());
            EXPECT_TRUE(r.Motivo.contains(QString::fromUtf8(c.motivo))) << r.Motivo.toStdString();
            EXPECT_FALSE(r.Motivo.contains(u'\n') || r.Motivo.contains(u'\r')) << r.Motivo.toStdString();
        }
    }
    const TConferenciaNota ausente =
        ConferirArquivo(dm->KerboNFe1, pasta.Arquivo(QStringLiteral("nao-existe-nfe.xml")), DaLinha(digest));
    EXPECT_FALSE(ausente.Aceita());
    EXPECT_TRUE(ausente.Motivo.startsWith(QStringLiteral("não foi possível ler o arquivo"))) << ausente.Motivo;
}

// What is kept is the one document that was checked, as the check read it: comments and a
// stylesheet instruction beside the root stay, HTML letter names become their letters, blanks
// before the declaration go; each kept text verifies again with the same digest.
TEST_F(PortaDaNota, OQueSeGuardaEUmSoDocumentoComoFoiLido)
{
    const QString digest = Digest(Genuina());
    const QByteArray corpo = QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
    const QByteArray comentado = kDeclaracaoUTF8 + "\n<?xml-stylesheet type=\"text/xsl\" href=\"danfe.xsl\"?>\n"
                                 "<!-- emitida pelo ERP -->\n" + corpo + "\n<!-- fim -->\n";
    const struct {
        const char* caso;
        QByteArray bytes;
        QByteArray guardado;
    } casos[] = {
        {"comentários e xml-stylesheet fora da raiz", comentado, comentado},
        {"letra escrita com nome HTML", QByteArray(Genuina()).replace("EMPRESA \xC3\x81GUA", "EMPRESA &Aacute;GUA"),
         Genuina()},
        {"brancos antes da declaração", "\n  " + Genuina(), Genuina()},
        {"xml-stylesheet sem declaração", "<?xml-stylesheet href=\"danfe.xsl\"?>" + corpo,
         "<?xml-stylesheet href=\"danfe.xsl\"?>" + corpo},
        {"instrução sem marcação dentro do nfeProc, sem declaração",
         QByteArray(corpo).replace("<NFe", "<?nota ok?><NFe"), QByteArray(corpo).replace("<NFe", "<?nota ok?><NFe")},
        {"declaração com standalone", ComDeclaracao("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
         ComDeclaracao("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const TConferenciaNota r = Conferir(c.bytes, DaLinha(digest));
        ASSERT_TRUE(r.Aceita()) << r.Motivo.toStdString();
        EXPECT_EQ(r.Nota->Bytes(), c.guardado);
        UmDocumentoQueConfere(r.Nota->Bytes());
        const TConferenciaNota denovo = Conferir(r.Nota->Bytes(), DaLinha(digest));
        ASSERT_TRUE(denovo.Aceita()) << denovo.Motivo.toStdString();
        EXPECT_EQ(denovo.Nota->Digest(), digest);
    }
}

// A text no strict parser reads as one document, and a protocol that is not the invoice's
// (another environment, a cStat that is no three-digit code), is refused in one line naming
// the cause, on both signature back-ends.
TEST_F(PortaDaNota, DefeitosDoDocumentoOuDoProtocoloRecusados)
{
    for (TSSLXmlSignLib assinatura : {xsLibXml2, xsMsXml}) {
        dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(assinatura);
        for (const Defeito& d : Defeitos()) {
            SCOPED_TRACE(std::string(d.nome) + (assinatura == xsMsXml ? " (MsXml)" : " (libxml2)"));
            const TConferenciaNota r = Conferir(d.arquivo(), DaLinha(Digest(Genuina())));
            EXPECT_FALSE(r.Aceita());
            EXPECT_TRUE(r.Motivo.contains(QString::fromUtf8(d.motivo))) << r.Motivo.toStdString();
            EXPECT_FALSE(r.Motivo.contains(u'\n') || r.Motivo.contains(u'\r')) << r.Motivo.toStdString();
        }
    }
}

// A well-formed text of exactly the size bound is read whole, by the parser too, though its
// last blanks lie past the 10,000,000 bytes libxml2 reaches by default; one byte more is
// refused by the bound, in words.
TEST_F(PortaDaNota, TextoDoTamanhoDoLimiteEAceitoEUmByteAMaisRecusado)
{
    const qsizetype limite = KerboNFeEstrutura::TamanhoMaximoXml;
    // Blanks after the root, a run under the bound of one text.
    const qsizetype brancos = 1000 * 1000;
    QByteArray texto = Genuina();
    const QByteArray abre = "\n<!-- ", fecha = " -->";
    for (;;) {
        const qsizetype corpo =
            std::min<qsizetype>(512 * 1024, limite - brancos - texto.size() - abre.size() - fecha.size());
        if (corpo < 1)
            break;
        texto += abre + QByteArray(corpo, 'x') + fecha;
    }
    texto += QByteArray(limite - texto.size(), '\n');
    ASSERT_EQ(texto.size(), limite);
    const TConferenciaNota r = Conferir(texto, DaLinha(Digest(Genuina())));
    ASSERT_TRUE(r.Aceita()) << r.Motivo.toStdString();
    EXPECT_EQ(r.Nota->Bytes(), texto);
    const TConferenciaNota mais = Conferir(texto + "\n", DaLinha(Digest(Genuina())));
    EXPECT_FALSE(mais.Aceita());
    EXPECT_EQ(mais.Motivo, QStringLiteral("o XML passa de 16 MiB, mais do que qualquer NF-e"));
}

// A verdict is the signature back-end's that gave it: the same bytes under a back-end that
// verifies nothing are not accepted on another one's word.
TEST_F(PortaDaNota, CadaBackEndDeAssinaturaDaOSeuVeredito)
{
    const TNotaEsperada esperada = DaLinha(Digest(Genuina()));
    dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(xsLibXml2);
    ASSERT_TRUE(Conferir(Genuina(), esperada).Aceita());
    dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(xsNone);
    const TConferenciaNota r = Conferir(Genuina(), esperada);
    EXPECT_FALSE(r.Aceita());
    EXPECT_TRUE(r.Motivo.contains(QStringLiteral("assinatura"))) << r.Motivo.toStdString();
}

namespace {

// A file put where a path meets the row's invoice.
struct Caso {
    const char* nome;
    std::function<QByteArray()> arquivo;
    bool comDigVal;  // the row has the genuine digest as DIGVAL
    bool aceito;     // kept and sent (as the text of guardado)
    const char* motivo = nullptr;  // the refusal's cause when it is not the row's digest
    std::function<QByteArray()> guardado = Genuina;  // the UTF-8 text kept and sent when accepted
};

// The genuine invoice with what a reader taking the first vNF would read beside it.
QByteArray TotalDepois()
{
    return Genuina() + "\n<total><ICMSTot><vNF>99999.99</vNF></ICMSTot></total>";
}
QByteArray TotalAntes()
{
    return kDeclaracaoUTF8 + "<total><ICMSTot><vNF>99999.99</vNF></ICMSTot></total>" +
           QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size());
}
QByteArray InstrucaoDepois() { return Genuina() + "<?dados <vNF>99999.99</vNF>?>"; }
// A signed name written with an HTML letter name, as some emitters do.
QByteArray LetraNomeada() { return QByteArray(Genuina()).replace("EMPRESA \xC3\x81GUA", "EMPRESA &Aacute;GUA"); }
// What legitimate files carry beside the root.
QByteArray Comentada()
{
    return kDeclaracaoUTF8 + "\n<?xml-stylesheet type=\"text/xsl\" href=\"danfe.xsl\"?>\n<!-- emitida pelo ERP -->\n" +
           QByteArray(Genuina()).remove(0, kDeclaracaoUTF8.size()) + "\n";
}

const std::vector<Caso>& Casos()
{
    static const std::vector<Caso> casos{
        {"cópia autoassinada da mesma chave com vNF 99999.99", Autoassinada, true, false},
        {"infNFe forjado com <x:digestvalue> do DIGVAL da linha", ComDigestNoInfNFe, true, false},
        {"linha sem DIGVAL e cópia autoassinada", Autoassinada, false, false},
        {"nota genuína com 8 certificados a mais no KeyInfo", ComCertificadosAMais, true, false,
         "a assinatura traz mais de 8 certificados"},
        {"nota genuína com <total> depois da raiz", TotalDepois, true, false, "há mais de um elemento fora de qualquer outro"},
        {"nota genuína com <total> antes da raiz", TotalAntes, true, false, "há mais de um elemento fora de qualquer outro"},
        {"nota genuína com instrução de marcação depois da raiz", InstrucaoDepois, true, false,
         "há marcação em uma instrução de processamento fora do elemento raiz"},
        {"ISO-8859-1 declarado", [] { return Recodificada("ISO-8859-1"); }, true, true},
        {"latin-1 declarado, que o libxml2 lê pelo ICU", [] { return Recodificada("latin-1"); }, true, true},
        {"UTF-16 com BOM", [] { return Recodificada("UTF-16"); }, true, true},
        {"nome HTML de letra num campo assinado", LetraNomeada, true, true},
        {"comentários e xml-stylesheet fora da raiz", Comentada, true, true, nullptr, Comentada},
        {"xml-stylesheet com encoding ISO-8859-1 e letra acentuada num comentário", EstiloComEncoding, true, true,
         nullptr, EstiloComEncoding},
        {"xmlns:xsi no nfeProc",
         [] { return NoInicioDe("nfeProc", "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""); }, true, true,
         nullptr, [] { return NoInicioDe("nfeProc", "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""); }},
        {"prefixo declarado e não usado no nfeProc", [] { return NoInicioDe("nfeProc", "xmlns:erp=\"urn:erp\""); }, true,
         true, nullptr, [] { return NoInicioDe("nfeProc", "xmlns:erp=\"urn:erp\""); }},
        {"<p:nfeProc xmlns:p=...>", EnvelopeComPrefixo, true, true, nullptr, EnvelopeComPrefixo},
        {"nfeProc sem namespace em volta de NFe e protNFe no da NF-e", [] { return EnvelopeSemNamespace(); }, true,
         true, nullptr, [] { return EnvelopeSemNamespace(); }},
        {"ISO-8859-15 com € num comentário depois da raiz", [] { return EmIso885915(EuroNumComentario()); }, true,
         true, nullptr, EuroNumComentario},
    };
    static const std::vector<Caso> comDefeitos = [] {
        std::vector<Caso> r = casos;
        for (const Defeito& d : Defeitos())
            r.push_back({d.nome, d.arquivo, true, false, d.motivo});
        return r;
    }();
    return comDefeitos;
}

}  // namespace

// Each case kept on the paths is judged without the gate: the text kept is the file's bytes
// (or their UTF-8 form), libxml2 called directly reads it without a word, namespaces
// included, and xmlsec verifies its NFe as a document of its own; on both signature
// back-ends. The verifier itself refuses an edited invoice.
TEST_F(PortaDaNota, CadaCasoGuardadoEUmDocumentoQueUmVerificadorPadraoConfere)
{
    if (const std::optional<bool> v = XmlsecVerifica(Genuina())) {
        EXPECT_TRUE(*v);
        EXPECT_FALSE(*XmlsecVerifica(Trocando("<vNF>500.00</vNF>", "<vNF>99999.99</vNF>")));
    }
    for (TSSLXmlSignLib assinatura : {xsLibXml2, xsMsXml}) {
        dm->KerboNFe1.Configuracoes()->Geral()->SetSSLXmlSignLib(assinatura);
        for (const Caso& c : Casos()) {
            if (!c.aceito)
                continue;
            SCOPED_TRACE(std::string(c.nome) + (assinatura == xsMsXml ? " (MsXml)" : " (libxml2)"));
            const TConferenciaNota r = Conferir(c.arquivo(), DaLinha(Digest(Genuina())));
            ASSERT_TRUE(r.Aceita()) << r.Motivo.toStdString();
            EXPECT_EQ(r.Nota->Bytes(), c.guardado());
            UmDocumentoQueConfere(r.Nota->Bytes());
        }
    }
}

namespace {

// A summary's text, as the distribution leaves it in the row until its full invoice comes.
QString Resumo(bool comDigVal)
{
    return QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>%2"
                          "</resNFe>")
        .arg(QString::fromLatin1(kChave),
             comDigVal ? QStringLiteral("<digVal>%1</digVal>").arg(Digest(Genuina())) : QString());
}

// Each path of the program that keeps or sends an invoice's text, with the company's
// certificate and the upload peer on PostgreSQL configured as an installation has them.
class CaminhosDaNota : public ComServidorUpload<AmbienteSefaz> {
protected:
    void SetUp() override
    {
        IniciarPeer();
        if (HasFatalFailure())
            return;
        Escrever(ArquivoPFX(), icp::Pfx(icp::Empresa(), kSenha));
        dm = std::make_unique<TDM>(pasta.Caminho());
        GravarConfiguracao(QStringLiteral("00"));
        QFile ini(dm->ArquivoIni());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\n[Servidor Nuvem]\nEndereco=%1\nUsuario=%2\nSenha=%3\nChave=%4\nArquivoCA=%5\n"
                                 "TimeOut=60000\n")
                      .arg(peer->Endereco(), kUsuario, kSenhaEnvio, kChaveInst, peer->ArquivoCA())
                      .toUtf8());
        ini.close();
        envio = std::make_unique<TEnvioServidor>(*dm, LerParametrosServidor(dm->ArquivoIni()));
    }

    void TearDown() override
    {
        janela.reset();
        envio.reset();
        AmbienteSefaz::TearDown();
    }

    // Each case on an empty table and an empty server.
    void PorCaso(const std::function<void(const Caso&)>& APassar)
    {
        for (const Caso& c : Casos()) {
            SCOPED_TRACE(c.nome);
            dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
            Banco->Consultar("delete from XMLNFE");
            mensagens.clear();
            APassar(c);
        }
    }

    // A row of the key as the test wants it.
    void Linha(const char* nfe, bool comDigVal, const QString& xml, const QString& caminho, int enviado = 0)
    {
        TJBCommand cmd(dm->NomeConexao());
        cmd.CommandText = QStringLiteral(
            "insert into xmlnfe (ID, XNUMERONFE, CHNFE, XNOME, DHEMI, VNF, NFE, DFE, CODLOJA, DIGVAL, XML, "
            "CAMINHOLOCAL, ENVIADO) values (1, '000000042', :chave, 'EMPRESA ÁGUA LTDA', :dhemi, 500, :nfe, :dfe, 0, "
            ":digval, :xml, :caminho, :enviado)");
        cmd.ParamByName(QStringLiteral("chave"), QString::fromLatin1(kChave));
        cmd.ParamByName(QStringLiteral("dhemi"), Emissao());
        cmd.ParamByName(QStringLiteral("nfe"), QString::fromLatin1(nfe));
        cmd.ParamByName(QStringLiteral("dfe"), QString::fromLatin1(nfe) == QLatin1String("F") ? QStringLiteral("F")
                                                                                               : QStringLiteral("T"));
        cmd.ParamByName(QStringLiteral("digval"), comDigVal ? Digest(Genuina()) : QString());
        cmd.ParamByName(QStringLiteral("xml"), xml);
        cmd.ParamByName(QStringLiteral("caminho"), caminho);
        cmd.ParamByName(QStringLiteral("enviado"), enviado);
        cmd.Execute();
    }
    static QDateTime Emissao() { return QDateTime(QDate::currentDate(), QTime(0, 0)); }

    QString TextoDaLinha() { return Campo(QString::fromLatin1(kChave), QStringLiteral("XML")); }
    // What the server holds of the key: its XML text, or nothing.
    QStringList NoServidor() { return Banco->Consultar("select xml from XMLNFE"); }
    // The server got the genuine invoice, as the UTF-8 text that was checked.
    void ServidorTemAGenuina(const QByteArray& texto = Genuina())
    {
        const QStringList xml = NoServidor();
        ASSERT_EQ(xml.size(), 1);
        EXPECT_EQ(xml[0].toUtf8(), texto);
        EXPECT_EQ(Banco->Consultar("select vnf from XMLNFE"), QStringList{QStringLiteral("500.00")});
    }
    QStringList Mensagens(const QString& trecho) const { return mensagens.filter(trecho); }
    QString Todas() const { return mensagens.join(u'\n'); }

    std::unique_ptr<TProcessosXML> Processos()
    {
        auto p = std::make_unique<TProcessosXML>(*dm);
        p->AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        p->SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) {
            return envio->SalvaServidor(nota, rotulo);
        };
        return p;
    }

    std::unique_ptr<TEnvioServidor> envio;
    std::unique_ptr<Tfrmxml> janela;
    QStringList mensagens;
};

}  // namespace

// The folder import: a forgery is not the company's (self-signed) and never replaces the text
// of the key's row; a file in another encoding becomes the row's UTF-8 text and is sent as it.
TEST_F(CaminhosDaNota, ImportacaoDaPasta)
{
    const QString pastaMonitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
    const QString arquivo = pastaMonitorada + QLatin1Char('/') + QString::fromLatin1(kChave) + QStringLiteral("-nfe.xml");
    PorCaso([&](const Caso& c) {
        // A row without DIGVAL was made from the genuine text; the others are new keys.
        if (!c.comDigVal)
            Linha("L", false, QString::fromUtf8(Genuina()), arquivo);
        Escrever(arquivo, c.arquivo());
        TImportacaoMonitorada imp(*dm);
        imp.AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        imp.SalvaServidor = [this](const TNotaConferida& nota, const QString& rotulo) {
            return envio->SalvaServidor(nota, rotulo);
        };
        imp.SubirPasta(pastaMonitorada);
        if (c.aceito) {
            EXPECT_EQ(TextoDaLinha().toUtf8(), c.guardado());
            ServidorTemAGenuina(c.guardado());
            // Only the scan's count is said.
            ASSERT_EQ(mensagens.size(), 1) << Todas();
            EXPECT_TRUE(mensagens[0].contains(QStringLiteral(": 1 nota(s) registrada(s), 0 arquivo(s) ignorado(s).")))
                << Todas();
            return;
        }
        EXPECT_EQ(TextoDaLinha(), c.comDigVal ? QString() : QString::fromUtf8(Genuina()));
        EXPECT_TRUE(NoServidor().isEmpty());
        ASSERT_EQ(Mensagens(arquivo).size(), 1) << Todas();
        EXPECT_TRUE(Mensagens(arquivo)[0].contains(QStringLiteral(" Arquivo ignorado "))) << Todas();
        if (c.motivo) {
            EXPECT_TRUE(Mensagens(arquivo)[0].contains(QString::fromUtf8(c.motivo))) << Todas();
        }
        EXPECT_TRUE(Mensagens(QStringLiteral(" A - ")).isEmpty()) << Todas();
    });
}

// The list refresh files a full invoice only when its digest is the row's DIGVAL (the
// summary's) or, without one, that of the signed text the row stored; a row of a summary
// without digVal binds nothing, and even the genuine file is refused with a line saying so.
TEST_F(CaminhosDaNota, AtualizacaoDaLista)
{
    const QString arquivo = dm->GetPathXMLNFe(QString::fromLatin1(kChave), TDateTime::FromQDateTime(Emissao()));
    const auto p = Processos();
    PorCaso([&](const Caso& c) {
        Linha("F", c.comDigVal, Resumo(c.comDigVal), QString());
        Escrever(arquivo, c.arquivo());
        p->AtualizarLista();
        const QString chave = QString::fromLatin1(kChave);
        if (c.aceito) {
            EXPECT_EQ(Campo(chave, QStringLiteral("NFE")), QStringLiteral("T")) << Todas();
            EXPECT_EQ(TextoDaLinha().toUtf8(), c.guardado());
            ServidorTemAGenuina(c.guardado());
            EXPECT_EQ(Campo(chave, QStringLiteral("ENVIADO")), QStringLiteral("1"));
            EXPECT_TRUE(Mensagens(QStringLiteral("recusada")).isEmpty()) << Todas();
            return;
        }
        EXPECT_EQ(Campo(chave, QStringLiteral("NFE")), QStringLiteral("F"));
        EXPECT_EQ(TextoDaLinha(), Resumo(c.comDigVal));
        EXPECT_TRUE(NoServidor().isEmpty());
        const QStringList linhas = Mensagens(QStringLiteral("Atualizar lista: nota de chave %1 recusada (").arg(chave));
        ASSERT_EQ(linhas.size(), 1) << Todas();
        EXPECT_TRUE(linhas[0].contains(c.motivo       ? QString::fromUtf8(c.motivo)
                                       : c.comDigVal ? QStringLiteral("não é a nota da linha")
                                                     : QStringLiteral("a linha não tem DIGVAL nem o texto assinado")))
            << linhas[0];
    });

    // The genuine file for a summary row without digVal: nothing to bind it to.
    dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
    Banco->Consultar("delete from XMLNFE");
    Linha("F", false, Resumo(false), QString());
    Escrever(arquivo, Genuina());
    mensagens.clear();
    p->AtualizarLista();
    EXPECT_EQ(Campo(QString::fromLatin1(kChave), QStringLiteral("NFE")), QStringLiteral("F"));
    EXPECT_TRUE(NoServidor().isEmpty());
    EXPECT_EQ(Mensagens(QStringLiteral("a linha não tem DIGVAL nem o texto assinado da nota")).size(), 1) << Todas();
}

// A row whose upload failed is sent again by every refresh from the text it keeps, checked for
// the row: whatever lies at its path now (a forgery, another encoding) is never read.
TEST_F(CaminhosDaNota, EnvioPendenteDaAtualizacao)
{
    const QString arquivo = pasta.Arquivo(QString::fromLatin1(kChave) + QStringLiteral("-nfe.xml"));
    const auto p = Processos();
    PorCaso([&](const Caso& c) {
        Linha("T", c.comDigVal, QString::fromUtf8(Genuina()), arquivo, 0);
        Escrever(arquivo, c.arquivo());
        p->AtualizarLista();
        ServidorTemAGenuina();
        EXPECT_EQ(TextoDaLinha().toUtf8(), Genuina());
        EXPECT_EQ(Campo(QString::fromLatin1(kChave), QStringLiteral("ENVIADO")), QStringLiteral("1")) << Todas();
        EXPECT_TRUE(mensagens.isEmpty()) << Todas();
    });
}

// "Sobe arquivo atual" stores and sends the row's file only when it is the row's invoice by
// the digest of the Reference that verified; each refusal is one line and no success follows.
TEST_F(CaminhosDaNota, SobeArquivoAtual)
{
    const QString arquivo = pasta.Arquivo(QString::fromLatin1(kChave) + QStringLiteral("-nfe.xml"));
    janela = std::make_unique<Tfrmxml>(*dm, pasta.Caminho(), QStringList{});
    Tfrmxml& w = *janela;
    QAction* sobe = nullptr;
    for (QAction* a : w.PopupXMLBaixados->actions())
        if (a->text() == QStringLiteral("Sobe arquivo atual"))
            sobe = a;
    ASSERT_TRUE(sobe);
    const auto subir = [&] {
        w.MostrarXMLBaixados();
        ASSERT_EQ(w.GridXMLBaixados->model()->rowCount(), 1);
        w.GridXMLBaixados->setCurrentIndex(w.GridXMLBaixados->model()->index(0, 0));
        w.ListBoxError->clear();
        sobe->trigger();
        for (int i = 0; i < w.ListBoxError->count(); ++i)
            mensagens << w.ListBoxError->item(i)->text();
    };
    PorCaso([&](const Caso& c) {
        // A row with DIGVAL has no text yet; one without was made from the genuine text.
        Linha("T", c.comDigVal, c.comDigVal ? QString() : QString::fromUtf8(Genuina()), arquivo, 1);
        Escrever(arquivo, c.arquivo());
        subir();
        if (c.aceito) {
            EXPECT_EQ(TextoDaLinha().toUtf8(), c.guardado());
            ServidorTemAGenuina(c.guardado());
            EXPECT_EQ(Mensagens(QStringLiteral("Upload concluído...")).size(), 1) << Todas();
            return;
        }
        EXPECT_EQ(TextoDaLinha(), c.comDigVal ? QString() : QString::fromUtf8(Genuina()));
        EXPECT_TRUE(NoServidor().isEmpty());
        const QStringList linhas = Mensagens(QStringLiteral("Arquivo %1 não guardado nem enviado: ").arg(arquivo));
        ASSERT_EQ(linhas.size(), 1) << Todas();
        EXPECT_TRUE(linhas[0].contains(c.motivo ? QString::fromUtf8(c.motivo) : QStringLiteral("não é a nota da linha")))
            << linhas[0];
        EXPECT_TRUE(Mensagens(QStringLiteral("Upload")).isEmpty()) << Todas();
    });

    // The genuine file for a row with neither DIGVAL nor a signed text: refused, said so.
    dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
    Banco->Consultar("delete from XMLNFE");
    Linha("T", false, QString(), arquivo, 1);
    Escrever(arquivo, Genuina());
    mensagens.clear();
    subir();
    EXPECT_TRUE(TextoDaLinha().isEmpty());
    EXPECT_TRUE(NoServidor().isEmpty());
    EXPECT_EQ(Mensagens(QStringLiteral("a linha não tem DIGVAL nem o texto assinado da nota")).size(), 1) << Todas();

    // An upload server refused for its authority names its own setting, not the CA folder of
    // the tax authority's servers.
    const QString falha = QStringLiteral("Envio ao servidor: Servidor de upload https://localhost:8443 inacessível: "
                                         "Certificado do servidor não é confiável ou não corresponde ao endereço "
                                         "(autoridade certificadora desconhecida); indique em ArquivoCA, na seção "
                                         "[Servidor Nuvem]");
    EXPECT_FALSE(w.TextoParaUsuario(falha, false).contains(QStringLiteral("CertificadosAC")));
}

// Every printout of a row comes from its checked invoice: the text the row keeps, or else its
// file checked for the row. A row that keeps the genuine text prints it whatever lies at its
// path; a refused file gets its line and no PDF, and the preview says the same.
TEST_F(CaminhosDaNota, Impressoes)
{
    const QString chave = QString::fromLatin1(kChave);
    const QString arquivo = pasta.Arquivo(chave + QStringLiteral("-nfe.xml"));
    TPesquisasXML pesquisas(*dm);
    const QString pdf = dm->GetPathPDFNFe(chave, TDateTime::FromQDateTime(Emissao()));
    const auto imprimir = [&](bool comDigVal, const QString& texto, const QByteArray& bytes) {
        dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
        QFile::remove(pdf);
        Linha("T", comDigVal, texto, arquivo);
        Escrever(arquivo, bytes);
        TFiltroPesquisa f;
        f.Campo = NumeroNFe;
        f.DataInicial = f.DataFinal = Emissao().date();
        pesquisas.PesquisarXML(f);
        EXPECT_EQ(dm->TBXMLNFe.RecordCount(), 1);
        return pesquisas.GerarPDFs(dm->TBXMLNFe);
    };
    PorCaso([&](const Caso& c) {
        const TPesquisasXML::TContagemPDFs n =
            imprimir(c.comDigVal, c.comDigVal ? QString() : QString::fromUtf8(Genuina()), c.arquivo());
        const QString linha = TPesquisasXML::LinhaPDFs(n);
        if (c.aceito || !c.comDigVal) {
            ASSERT_EQ(n.Gerados, 1) << linha;
            const QString texto = TextoPDF(pdf);
            EXPECT_TRUE(texto.contains(QStringLiteral("500,00"))) << texto;
            EXPECT_FALSE(texto.contains(QStringLiteral("99.999,99"))) << texto;
            EXPECT_TRUE(linha.contains(QDir::toNativeSeparators(QFileInfo(pdf).absolutePath()))) << linha;
            return;
        }
        EXPECT_FALSE(QFileInfo::exists(pdf));
        EXPECT_EQ(n.Falhas, 1) << linha;
        const QString motivo = c.motivo ? QString::fromUtf8(c.motivo) : QStringLiteral("não é a nota da linha");
        EXPECT_TRUE(linha.contains(motivo)) << linha;
        const QString visualizar = pesquisas.ImprimirDANFE(dm->TBXMLNFe);
        EXPECT_TRUE(visualizar.startsWith(QStringLiteral("DANFE da nota 000000042 (chave %1) não gerado: ").arg(chave)))
            << visualizar;
        EXPECT_TRUE(visualizar.contains(motivo)) << visualizar;
        EXPECT_EQ(dm->KerboNFe1.NotasFiscais().Count(), 0);
    });

    // The row's file replaced by a bare NFe, neither signed nor authorised.
    QByteArray nua = NotaSemAssinatura("88888.88");
    nua = nua.mid(nua.indexOf("<NFe>"), nua.indexOf("</NFe>") + 6 - nua.indexOf("<NFe>"));
    nua.replace("<NFe>", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    const TPesquisasXML::TContagemPDFs n = imprimir(true, QString(), nua);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(TPesquisasXML::LinhaPDFs(n).contains(QStringLiteral("a nota não está assinada")))
        << TPesquisasXML::LinhaPDFs(n);
}

// Only an authorised invoice is recorded from a folder: a denial or a refusal carries the key
// and digest in its protocol all the same, and is left out naming its cStat and reason.
TEST_F(CaminhosDaNota, ImportacaoSoDeNotaAutorizada)
{
    const QString pastaMonitorada = pasta.Arquivo(QStringLiteral("Monitorada"));
    const QString arquivo = pastaMonitorada + QLatin1Char('/') + QString::fromLatin1(kChave) + QStringLiteral("-nfe.xml");
    const struct {
        const char* cStat;
        const char* xMotivo;
        bool aceita;
    } casos[] = {
        {"110", "Uso Denegado", false},
        {"539", "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso", false},
        {"150", "Autorizado o uso da NF-e, autorização fora de prazo", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        dm->ExecutaComando(QStringLiteral("delete from xmlnfe"));
        Banco->Consultar("delete from XMLNFE");
        mensagens.clear();
        QByteArray nota = Genuina();
        nota.replace("<cStat>100</cStat><xMotivo>Autorizado</xMotivo>",
                     QByteArray("<cStat>") + c.cStat + "</cStat><xMotivo>" + c.xMotivo + "</xMotivo>");
        Escrever(arquivo, nota);
        TImportacaoMonitorada imp(*dm);
        imp.AdicionaMensagem = [this](const QString& m) { mensagens << m; };
        imp.SalvaServidor = [this](const TNotaConferida& n, const QString& rotulo) { return envio->SalvaServidor(n, rotulo); };
        imp.SubirPasta(pastaMonitorada);
        if (c.aceita) {
            EXPECT_EQ(TextoDaLinha().toUtf8(), nota);
            EXPECT_EQ(NoServidor().size(), 1);
            continue;
        }
        EXPECT_TRUE(TextoDaLinha().isEmpty());
        EXPECT_TRUE(NoServidor().isEmpty());
        const QStringList linhas = Mensagens(arquivo);
        ASSERT_EQ(linhas.size(), 1) << Todas();
        EXPECT_TRUE(linhas[0].contains(QStringLiteral("o protocolo não é de autorização de uso (cStat %1: %2)")
                                           .arg(QLatin1String(c.cStat), QString::fromUtf8(c.xMotivo))))
            << linhas[0];
    }
}
