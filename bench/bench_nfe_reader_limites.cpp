// The invoice list over the largest texts it takes (up to the 16 MiB bound): each shape
// that repeats one small piece as often as the bound lets it, loaded once per iteration
// through LoadFromString, refused or not. Every one must stay far under 2 s; the time of
// each is what a monitored folder holding such a file would cost. The second group adds
// shapes that carry a signature (made up: no key signed it) and goes both ways a file goes:
// the list's load, and the import's check of the file (ConferirArquivo), which loads it and
// canonicalises the signed infNFe before it compares the digest; the check runs with the
// verifier the program sets and with the libxml2 one.

#include "Exception.h"
#include "KerboDFeXsShared.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeNotasFiscaisEstrutura.h"
#include "NotaConferida.h"

#include "IcpPki.h"
#include "TestPki.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

namespace {

const QString kNS = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kChave = QStringLiteral("35260111222333000181550010000000011000000011");

// What a text may cost, read or refused: 100 ms up to 100 KB, 2 s for anything larger.
double LimiteMs(const QString& texto)
{
    return texto.toUtf8().size() <= 100 * 1024 ? 100 : 2000;
}

QString InfNFe(const QString& dentro)
{
    return QStringLiteral("<infNFe versao=\"4.00\" Id=\"NFe") + kChave +
           QStringLiteral("\"><ide><cUF>35</cUF><nNF>1</nNF><mod>55</mod><tpAmb>2</tpAmb></ide>") + dentro + QStringLiteral("</infNFe>");
}

// The piece repeated until the whole text (with its frame) nearly reaches the bound.
QString Repetido(const QString& inicio, const QString& peca, const QString& fim)
{
    const qsizetype vezes = (KerboNFeEstrutura::TamanhoMaximoXml - inicio.size() - fim.size() - 1024) / peca.size();
    QString r;
    r.reserve(inicio.size() + fim.size() + vezes * peca.size());
    r += inicio;
    for (qsizetype k = 0; k < vezes; ++k)
        r += peca;
    return r + fim;
}

QString Formato(int qual)
{
    const QString nfe = QStringLiteral("<NFe xmlns=\"") + kNS + QStringLiteral("\">");
    switch (qual) {
    case 0:  // a batch of empty NFe
        return Repetido(QStringLiteral("<enviNFe xmlns=\"") + kNS + QStringLiteral("\"><idLote>1</idLote>"),
                        QStringLiteral("<NFe/>"), QStringLiteral("</enviNFe>"));
    case 1:  // invoices back to back
        return Repetido(QString(), nfe + InfNFe(QString()) + QStringLiteral("</NFe>"), QString());
    case 2:  // one invoice of empty items
        return Repetido(nfe + InfNFe(QString()).chopped(9), QStringLiteral("<det nItem=\"1\"><prod/></det>"),
                        QStringLiteral("</infNFe></NFe>"));
    case 3:  // one invoice of authorised readers
        return Repetido(nfe + InfNFe(QString()).chopped(9), QStringLiteral("<autXML><CNPJ>1</CNPJ></autXML>"),
                        QStringLiteral("</infNFe></NFe>"));
    case 4:  // an nfeProc followed by events
        return Repetido(QStringLiteral("<nfeProc xmlns=\"") + kNS + QStringLiteral("\">") + nfe + InfNFe(QString()) +
                            QStringLiteral("</NFe>"),
                        QStringLiteral("<retEvento><infEvento><chNFe>") + kChave +
                            QStringLiteral("</chNFe></infEvento></retEvento>"),
                        QStringLiteral("</nfeProc>"));
    case 5:  // comments
        return Repetido(QString(), QStringLiteral("<!-- x -->"), nfe + InfNFe(QString()) + QStringLiteral("</NFe>"));
    case 6:  // accented letters as HTML entities in one field
        return Repetido(nfe + InfNFe(QStringLiteral("<infAdic><infCpl>")).chopped(9),
                        QStringLiteral("&Eacute;"), QStringLiteral("</infCpl></infAdic></infNFe></NFe>"));
    case 7:  // elements nested as deep as the text allows
        return Repetido(nfe + InfNFe(QString()).chopped(9), QStringLiteral("<a>"), QString());
    case 8:  // other top-level elements
        return Repetido(QString(), QStringLiteral("<a/>"), nfe + InfNFe(QString()) + QStringLiteral("</NFe>"));
    default:  // one field holding the whole text
        return Repetido(nfe + InfNFe(QStringLiteral("<infAdic><infCpl>")).chopped(9), QStringLiteral("x"),
                        QStringLiteral("</infCpl></infAdic></infNFe></NFe>"));
    }
}

const char* const kNomes[] = {"lote de NFe vazias", "notas em sequencia", "itens vazios", "autXML",
                              "eventos",           "comentarios",        "entidades",    "aninhamento",
                              "elementos soltos",  "um campo enorme"};

// What the import expects of an invoice that makes its own row.
TNotaEsperada SemLinha()
{
    TNotaEsperada esperada;
    esperada.SemLinha = true;
    return esperada;
}

std::string Desfecho(const TConferenciaNota& c)
{
    return c.Aceita() ? "conferida" : "recusou: " + c.Motivo.left(160).toStdString();
}

// range(0): the shape; range(1): 0 for the list's load of the text, 1 for the import's check
// of its bytes, which bounds it, parses it strictly as one document and then loads it.
void BM_CarregarNoLimite(benchmark::State& state)
{
    const int qual = int(state.range(0));
    const QString texto = Formato(qual);
    const QByteArray bytes = texto.toUtf8();
    TKerboNFe nfe;
    nfe.Configuracoes()->Geral()->SetSSLCryptLib(cryOpenSSL);
    nfe.Configuracoes()->Geral()->SetSSLXmlSignLib(xsLibXml2);
    std::string resultado;
    for (auto _ : state) {
        if (state.range(1)) {
            resultado = Desfecho(ConferirNota(nfe, bytes, SemLinha(), QStringLiteral("nota-nfe.xml")));
            continue;
        }
        nfe.NotasFiscais().Clear();
        try {
            nfe.NotasFiscais().LoadFromString(texto);
            resultado = "carregou " + std::to_string(nfe.NotasFiscais().Count());
        } catch (const Exception& e) {
            resultado = "recusou: " + e.Message().left(90).toStdString();
        }
    }
    state.counters["limite_ms"] = LimiteMs(texto);
    state.SetLabel(std::string(kNomes[qual]) + (state.range(1) ? " [importacao]" : " [lista]") + " (" +
                   std::to_string(texto.size() / 1024) + " KiB): " + resultado);
}
BENCHMARK(BM_CarregarNoLimite)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A certificate with a key of the bits given, in base64 DER: a forger copies the issuer's from
// any invoice of his.
QString Certificado(int bits)
{
    testsupport::CertRequest pedido = testsupport::icp::PedidoEmpresa();
    pedido.selfSigned = true;
    pedido.rsaBits = bits;
    const testsupport::TestCert cert = testsupport::TestPki::Shared().Issue(pedido);
    unsigned char* bytes = nullptr;
    const int n = i2d_X509(cert.Cert(), &bytes);
    const QByteArray der(reinterpret_cast<const char*>(bytes), n);
    OPENSSL_free(bytes);
    return QString::fromLatin1(der.toBase64());
}

QString CertificadoQualquer()
{
    static const QString der = Certificado(2048);
    return der;
}

// A signature over the invoice's infNFe with references of the given transform; digest is its
// DigestValue (all A's: never right, what a forger without the key writes).
const QString kTransformC14N =
    QStringLiteral("<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>");

QString AssinaturaForjada(const QString& transformC14N = kTransformC14N,
                          const QString& digest = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), int referencias = 1,
                          const QString& certificado = CertificadoQualquer())
{
    const QString referencia =
        QStringLiteral("<Reference URI=\"#NFe") + kChave +
        QStringLiteral("\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>") +
        transformC14N +
        QStringLiteral("</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>") +
        digest + QStringLiteral("</DigestValue></Reference>");
    return QStringLiteral(
               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
               "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
               "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>") +
           referencia.repeated(referencias) +
           QStringLiteral("</SignedInfo><SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data><X509Certificate>") +
           certificado +
           QStringLiteral("</X509Certificate></X509Data></KeyInfo></Signature>");
}

// An authorised invoice whose infNFe holds dentro after ide, as the import takes it: signed (in
// form), with the protocol of its key and digest.
QString NotaAutorizada(const QString& dentro, const QString& assinatura = AssinaturaForjada())
{
    return QStringLiteral("<nfeProc versao=\"4.00\" xmlns=\"") + kNS + QStringLiteral("\"><NFe>") +
           InfNFe(QStringLiteral("<emit><CNPJ>11222333000181</CNPJ></emit>") + dentro) + assinatura +
           QStringLiteral("</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>") + kChave +
           QStringLiteral("</chNFe><nProt>135260000000001</nProt><digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>"
                          "<cStat>100</cStat></infProt></protNFe></nfeProc>");
}

// Elements nested that deep, each declaring 15 namespaces of its own.
QString CadeiaDeNamespaces(int niveis)
{
    QString abre, fecha;
    for (int n = 0; n < niveis; ++n) {
        abre += QStringLiteral("<g");
        for (int k = 0; k < 15; ++k)
            abre += QStringLiteral(" xmlns:p%1=\"urn:x:%1\"").arg(n * 15 + k);
        abre += u'>';
        fecha += QStringLiteral("</g>");
    }
    return abre + fecha;
}

QString Grupos(int grupos, const QString& abre, const QString& peca, int vezes, const QString& fecha)
{
    QString r;
    r.reserve(grupos * (abre.size() + fecha.size() + vezes * peca.size()));
    for (int g = 0; g < grupos; ++g) {
        r += abre;
        for (int k = 0; k < vezes; ++k)
            r += peca;
        r += fecha;
    }
    return r;
}

// An item of the given number of weapons, each read into the invoice.
QString ItemDeArmas(int armas)
{
    const QString arma =
        QStringLiteral("<arma><tpArma>0</tpArma><nSerie>1</nSerie><nCano>1</nCano><descr>1</descr></arma>");
    return QStringLiteral("<det nItem=\"1\"><prod><cProd>1</cProd><cEAN>SEM GTIN</cEAN><xProd>A</xProd>"
                          "<NCM>93020000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1</qCom><vUnCom>1</vUnCom>"
                          "<vProd>1</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1</qTrib>"
                          "<vUnTrib>1</vUnTrib><indTot>1</indTot>") +
           arma.repeated(armas) + QStringLiteral("</prod><imposto/></det>");
}

// Items numbered from 1, and the total after them.
QString ItensDeArmas(int armas, int itens)
{
    const QString item = ItemDeArmas(armas);
    QString r;
    r.reserve(itens * (item.size() + 4));
    for (int k = 1; k <= itens; ++k)
        r += QString(item).replace(QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"%1\"").arg(k));
    return r + QStringLiteral("<total><ICMSTot><vNF>1</vNF></ICMSTot></total>");
}

// The SHA-1 of the canonical infNFe of a text: what a forger computes without any key.
QString DigestDoInfNFe(const QString& texto)
{
    const QByteArray utf8 = texto.toUtf8();
    xmlDocPtr doc = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, nullptr, XML_PARSE_NONET);
    xmlNodePtr no = xmlDocGetRootElement(doc);
    while (no && xmlStrcmp(no->name, BAD_CAST "infNFe") != 0)
        no = xmlFirstElementChild(no);
    const QByteArray canonico = no ? KerboDFeXs::Canonizar(doc, no) : QByteArray();
    xmlFreeDoc(doc);
    return QString::fromLatin1(QCryptographicHash::hash(canonico, QCryptographicHash::Sha1).toBase64());
}

QString FormatoAssinado(int qual)
{
    switch (qual) {
    case 0: return NotaAutorizada(CadeiaDeNamespaces(100));
    case 1: return NotaAutorizada(CadeiaDeNamespaces(250));
    case 2:  // 100,000 items in 20 wrappers
        return NotaAutorizada(Grupos(20, QStringLiteral("<x>"),
                                     QStringLiteral("<det nItem=\"1\"><prod><cProd>1</cProd></prod></det>"), 5000,
                                     QStringLiteral("</x>")));
    case 3: {  // 4 million empty elements in 800 groups, 16 MiB
        const QString nota = NotaAutorizada(QString());
        return nota.left(nota.indexOf(QStringLiteral("</infNFe>"))) +
               Grupos(800, QStringLiteral("<x>"), QStringLiteral("<a/>"), 5000, QStringLiteral("</x>")) +
               nota.mid(nota.indexOf(QStringLiteral("</infNFe>")));
    }
    case 6: {  // as many empty elements as the bound on elements lets through, in groups of 5,000
        const QString nota = NotaAutorizada(QString());
        const int grupos = (KerboNFeEstrutura::ElementosMaximosPorTexto - 100) / 5001;
        return nota.left(nota.indexOf(QStringLiteral("</infNFe>"))) +
               Grupos(grupos, QStringLiteral("<x>"), QStringLiteral("<a/>"), 5000, QStringLiteral("</x>")) +
               nota.mid(nota.indexOf(QStringLiteral("</infNFe>")));
    }
    case 7:  // the densest lawful invoice: items of 500 weapons each, as many as 16 MiB hold
        return NotaAutorizada(ItensDeArmas(500, int((KerboNFeEstrutura::TamanhoMaximoXml - 4096) / ItemDeArmas(500).size())));
    case 12:  // 990 items read whole: as many weapons on each as the bound on elements lets through
        return NotaAutorizada(ItensDeArmas(55, 990));
    case 8: {  // 100 KB at the bounds of canonicalisation: 16 declarations in scope, as deep as allowed
        QString fundo = QStringLiteral("<g");
        for (int k = 0; k < 15; ++k)
            fundo += QStringLiteral(" xmlns:p%1=\"urn:x:%1\"").arg(k);
        fundo += u'>' + QStringLiteral("<g>").repeated(KerboDFeXs::ProfundidadeMaximaCanonica - 6) +
                 Grupos(5, QStringLiteral("<x>"), QStringLiteral("<a/>"), 4800, QStringLiteral("</x>")) +
                 QStringLiteral("</g>").repeated(KerboDFeXs::ProfundidadeMaximaCanonica - 5);
        return NotaAutorizada(fundo);
    }
    case 9: {  // 100 KB: an exclusive canonical form told to keep 25,000 prefixes, over 12,000 elements
        const QString transform =
            QStringLiteral("<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"><InclusiveNamespaces "
                           "xmlns=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"") +
            QStringLiteral("p ").repeated(25000) + QStringLiteral("\"/></Transform>");
        return NotaAutorizada(Grupos(3, QStringLiteral("<x>"), QStringLiteral("<a/>"), 4000, QStringLiteral("</x>")),
                              AssinaturaForjada(transform));
    }
    case 10: {  // 1 MB of infNFe covered 5,000 times over, each reference with its right digest
        const QString dentro = Grupos(40, QStringLiteral("<x>"), QStringLiteral("<a/>"), 5000, QStringLiteral("</x>"));
        const QString digest = DigestDoInfNFe(NotaAutorizada(dentro));
        return NotaAutorizada(dentro, AssinaturaForjada(kTransformC14N, digest, 5000))
            .replace(QStringLiteral("<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>"),
                     QStringLiteral("<digVal>") + digest + QStringLiteral("</digVal>"));
    }
    case 11: {  // 1,000 signed invoices of 16 KB one after another, as many as a text is read with
        const QString nfe = QStringLiteral("<NFe xmlns=\"") + kNS + QStringLiteral("\">") +
                            InfNFe(QStringLiteral("<emit><CNPJ>11222333000181</CNPJ></emit><infAdic><infCpl>") +
                                   QStringLiteral("x").repeated(14000) + QStringLiteral("</infCpl></infAdic>")) +
                            AssinaturaForjada() + QStringLiteral("</NFe>");
        return nfe.repeated(KerboNFeEstrutura::NotasMaximasPorTexto);
    }
    case 13: {  // 4,000 certificates of a 4096-bit key in KeyInfo, under a reference of the right digest
        const QString digest = DigestDoInfNFe(NotaAutorizada(QString()));
        const QString nota = NotaAutorizada(QString(), AssinaturaForjada(kTransformC14N, digest, 1, Certificado(4096)))
                                 .replace(QStringLiteral("<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>"),
                                          QStringLiteral("<digVal>") + digest + QStringLiteral("</digVal>"));
        return QString::fromLatin1(testsupport::icp::ComCertificadosAMais(nota.toLatin1(), 3999));
    }
    case 14: {  // one text node that fills the bound, in the invoice's additional data
        const QString nota = NotaAutorizada(QStringLiteral("<infAdic><infCpl></infCpl></infAdic>"));
        const qsizetype fim = nota.indexOf(QStringLiteral("</infCpl>"));
        return nota.left(fim) + QStringLiteral("x").repeated(KerboNFeEstrutura::TamanhoMaximoXml - nota.size() - 1024) +
               nota.mid(fim);
    }
    case 15: {  // one comment of 15 MiB in the signed infNFe
        const QString nota = NotaAutorizada(QStringLiteral("<!---->"));
        const qsizetype fim = nota.indexOf(QStringLiteral("-->"));
        return nota.left(fim) + QStringLiteral("x").repeated(15 * 1024 * 1024) + nota.mid(fim);
    }
    case 16: {  // texts as long as one may be, in elements of their own, as many as the bound lets in
        const QString nota = NotaAutorizada(QString());
        const QString peca = QStringLiteral("<x>") + QStringLiteral("x").repeated(KerboNFeEstrutura::TextoMaximoPorNo) +
                             QStringLiteral("</x>");
        return NotaAutorizada(peca.repeated((KerboNFeEstrutura::TamanhoMaximoXml - nota.size() - 1024) / peca.size()));
    }
    case 4:  // the transport's 5,000 volumes after the freight mode
        return NotaAutorizada(QStringLiteral("<transp><modFrete>9</modFrete>") +
                              QStringLiteral("<vol><qVol>1</qVol></vol>").repeated(5000) + QStringLiteral("</transp>"));
    case 5:  // one volume of 5,000 seals
        return NotaAutorizada(QStringLiteral("<transp><modFrete>9</modFrete><vol><qVol>1</qVol>") +
                              QStringLiteral("<lacres><nLacre>1</nLacre></lacres>").repeated(5000) +
                              QStringLiteral("</vol></transp>"));
    }
    return QString();
}

const char* const kNomesAssinados[] = {"cadeia de namespaces 100", "cadeia de namespaces 250", "100.000 itens embrulhados",
                                       "4 milhoes de elementos vazios", "5.000 vol", "5.000 lacres",
                                       "elementos vazios no limite", "itens de 500 armas (leiaute)",
                                       "16 namespaces no fundo permitido", "lista de 25.000 prefixos",
                                       "5.000 referencias ao infNFe", "1.000 notas de 16 KB",
                                       "990 itens de 55 armas (no limite)", "4.000 certificados no KeyInfo",
                                       "um texto de 16 MiB", "um comentario de 15 MiB",
                                       "textos de 1 MiB"};

std::string Desfecho(TKerboNFe& nfe, const std::function<void()>& carregar)
{
    nfe.NotasFiscais().Clear();
    try {
        carregar();
    } catch (const Exception& e) {
        return "recusou: " + e.Message().left(100).toStdString();
    }
    return "carregou " + std::to_string(nfe.NotasFiscais().Count());
}

// The import's check of the file (ConferirArquivo), for an invoice that makes its own row.
std::string Conferencia(TKerboNFe& nfe, const QString& arquivo)
{
    return Desfecho(ConferirArquivo(nfe, arquivo, SemLinha()));
}

// range(0): the shape; range(1): 0 for the list's load of the text, 1 for the import's check of
// the file with the verifier the program sets (the MSXML one), 2 the same with libxml2's.
void BM_CarregarAssinada(benchmark::State& state)
{
    const int qual = int(state.range(0));
    const bool importacao = state.range(1) != 0;
    const QString texto = FormatoAssinado(qual);
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("nota-nfe.xml"));
    if (importacao) {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texto.toUtf8()) < 0) {
            state.SkipWithError("arquivo não gravado");
            return;
        }
    }
    TKerboNFe nfe;
    nfe.Configuracoes()->Geral()->SetSSLCryptLib(cryOpenSSL);
    nfe.Configuracoes()->Geral()->SetSSLXmlSignLib(state.range(1) == 2 ? xsLibXml2 : xsMsXml);
    std::string resultado;
    for (auto _ : state) {
        resultado = importacao ? Conferencia(nfe, arquivo) : Desfecho(nfe, [&] { nfe.NotasFiscais().LoadFromString(texto); });
    }
    const char* const caminhos[] = {" [lista]", " [importacao]", " [importacao, libxml2]"};
    state.counters["limite_ms"] = LimiteMs(texto);
    state.SetLabel(std::string(kNomesAssinados[qual]) + caminhos[state.range(1)] + " (" +
                   std::to_string(texto.size() / 1024) + " KiB): " + resultado);
}
BENCHMARK(BM_CarregarAssinada)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 16, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
