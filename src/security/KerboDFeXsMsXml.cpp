#include "KerboDFeXsMsXml.h"

#include "Ansi.h"
#include "KerboDFeException.h"
#include "KerboDFeOpenSSL.h"
#include "KerboDFeUtil.h"
#include "KerboDFeXsShared.h"
#include "KerboUtil.h"

#include <QBuffer>

#include <libxml/tree.h>

#include <openssl/x509.h>

using namespace KerboDFeXs;

namespace {

[[noreturn]] void Raise(const QString& msg)
{
    throw EKerboDFeException(msg);
}

const QString kNamespaceExcC14N = QStringLiteral("http://www.w3.org/2001/10/xml-exc-c14n#");
const QString kTransformEnvelopado = QStringLiteral("http://www.w3.org/2000/09/xmldsig#enveloped-signature");

QList<xmlNodePtr> FilhosElemento(xmlNodePtr pai, const QString& nome)
{
    QList<xmlNodePtr> r;
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && NomeLocal(n) == nome && NamespaceDe(n) == kNamespaceDSig)
            r.append(n);
    return r;
}

xmlNodePtr FilhoDSig(xmlNodePtr pai, const QString& nome)
{
    return FilhoElemento(pai, nome, kNamespaceDSig);
}

xmlNodePtr FilhoDSigObrigatorio(xmlNodePtr pai, const QString& nome)
{
    xmlNodePtr n = FilhoDSig(pai, nome);
    if (!n)
        Raise(QStringLiteral("Node ") + nome + QStringLiteral(" não encontrado"));
    return n;
}

QString AlgoritmoDe(xmlNodePtr no)
{
    return Atributo(no, QStringLiteral("Algorithm"));
}

[[noreturn]] void RaiseAlgoritmo(const QString& algoritmo)
{
    Raise(QStringLiteral("Algoritmo não suportado: ") + algoritmo);
}

// The element a reference points at ("#" + its Id; null for the whole document) and
// the octets its transforms make of it. Failures raise with the reason.
QByteArray ProcessarReferencia(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr referencia, xmlNodePtr& alvo)
{
    alvo = nullptr;
    const QString uri = Atributo(referencia, QStringLiteral("URI"));
    if (!uri.isEmpty()) {
        if (!uri.startsWith(u'#') || uri.size() < 2 || uri.startsWith(QLatin1String("#xpointer(")))
            Raise(QStringLiteral("Referência não suportada: \"") + uri + u'"');
        const QString id = uri.mid(1);
        const QList<xmlNodePtr> achados = ElementosPorId(doc, id);
        if (achados.isEmpty())
            Raise(QStringLiteral("Elemento referenciado por \"") + uri + QStringLiteral("\" não encontrado"));
        // Two elements with one Id would let a signature cover one and a reader see the other.
        if (achados.size() > 1)
            Raise(QStringLiteral("Mais de um elemento com o Id \"") + id + u'"');
        alvo = achados.first();
    }

    bool envelopado = false;
    TModoC14N modo = TModoC14N::Inclusivo10;
    QStringList prefixos;
    for (xmlNodePtr t :
         FilhosElemento(FilhoDSig(referencia, QStringLiteral("Transforms")), QStringLiteral("Transform"))) {
        const QString algoritmo = AlgoritmoDe(t);
        bool comentarios = false;
        if (algoritmo == kTransformEnvelopado) {
            envelopado = true;
        } else if (ModoDoAlgoritmoC14N(algoritmo, modo, comentarios)) {
            prefixos.clear();
            if (xmlNodePtr inclusivos = FilhoElemento(t, QStringLiteral("InclusiveNamespaces"), kNamespaceExcC14N))
                prefixos = Atributo(inclusivos, QStringLiteral("PrefixList")).split(u' ', Qt::SkipEmptyParts);
        } else {
            RaiseAlgoritmo(algoritmo);
        }
    }
    // Same-document references never carry comments into the digest.
    return Canonizar(doc, alvo, envelopado ? assinatura : nullptr, modo, false, prefixos);
}

QByteArray CanonizarSignedInfo(xmlDocPtr doc, xmlNodePtr signedInfo)
{
    const QString algoritmo = AlgoritmoDe(FilhoDSigObrigatorio(signedInfo, QStringLiteral("CanonicalizationMethod")));
    TModoC14N modo;
    bool comentarios;
    if (!ModoDoAlgoritmoC14N(algoritmo, modo, comentarios))
        RaiseAlgoritmo(algoritmo);
    QStringList prefixos;
    if (xmlNodePtr inclusivos = FilhoElemento(FilhoDSig(signedInfo, QStringLiteral("CanonicalizationMethod")),
                                              QStringLiteral("InclusiveNamespaces"), kNamespaceExcC14N))
        prefixos = Atributo(inclusivos, QStringLiteral("PrefixList")).split(u' ', Qt::SkipEmptyParts);
    return Canonizar(doc, signedInfo, nullptr, modo, comentarios, prefixos);
}

TSSLDgst DigestDaReferencia(xmlNodePtr referencia)
{
    const QString algoritmo = AlgoritmoDe(FilhoDSigObrigatorio(referencia, QStringLiteral("DigestMethod")));
    TSSLDgst digest;
    if (!DigestDoMetodo(algoritmo, digest))
        RaiseAlgoritmo(algoritmo);
    return digest;
}

TSSLDgst DigestDaAssinaturaRSA(xmlNodePtr signedInfo)
{
    const QString algoritmo = AlgoritmoDe(FilhoDSigObrigatorio(signedInfo, QStringLiteral("SignatureMethod")));
    TSSLDgst digest;
    if (!DigestDoMetodoAssinatura(algoritmo, digest))
        RaiseAlgoritmo(algoritmo);
    return digest;
}

// Fills the signature element as the platform's signer did with its "write the
// certificates" flag: each reference digest, the signature value over SignedInfo and
// the certificate in KeyInfo/X509Data.
void AssinarElemento(xmlDocPtr doc, xmlNodePtr assinatura, TDFeSSL* ssl, const QString& certificado)
{
    xmlNodePtr signedInfo = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignedInfo"));
    const QList<xmlNodePtr> referencias = FilhosElemento(signedInfo, QStringLiteral("Reference"));
    if (referencias.isEmpty())
        Raise(QStringLiteral("Node Reference não encontrado"));
    for (xmlNodePtr referencia : referencias) {
        xmlNodePtr alvo;
        const QByteArray octetos = ProcessarReferencia(doc, assinatura, referencia, alvo);
        const TSSLDgst digest = DigestDaReferencia(referencia);
        DefinirConteudo(doc, FilhoDSigObrigatorio(referencia, QStringLiteral("DigestValue")),
                        QString::fromLatin1(ssl->CalcHash(octetos, digest, outBase64, false)));
    }

    const TSSLDgst digest = DigestDaAssinaturaRSA(signedInfo);
    const QByteArray canonico = CanonizarSignedInfo(doc, signedInfo);
    xmlNodePtr signatureValue = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignatureValue"));
    const QByteArray valor = ssl->CalcHash(canonico, digest, outBase64, true);
    if (valor.isEmpty())
        Raise(QStringLiteral("Assinatura Falhou."));
    DefinirConteudo(doc, signatureValue, QString::fromLatin1(valor));

    xmlNsPtr ns = assinatura->ns;
    xmlNodePtr keyInfo = FilhoDSig(assinatura, QStringLiteral("KeyInfo"));
    if (!keyInfo)
        keyInfo = xmlAddNextSibling(signatureValue, xmlNewDocNode(doc, ns, BAD_CAST "KeyInfo", nullptr));
    xmlNodePtr x509Data = FilhoDSig(keyInfo, QStringLiteral("X509Data"));
    if (!x509Data)
        x509Data = xmlNewChild(keyInfo, ns, BAD_CAST "X509Data", nullptr);
    while (x509Data->children) {
        xmlNodePtr filho = x509Data->children;
        xmlUnlinkNode(filho);
        xmlFreeNode(filho);
    }
    const QByteArray cert = certificado.toLatin1();
    xmlNewTextChild(x509Data, ns, BAD_CAST "X509Certificate", reinterpret_cast<const xmlChar*>(cert.constData()));
}

// Empty when the signature holds; otherwise the reason. The value is checked with each key
// in turn; assinante becomes the index of the one it matched, and verificado the digest of the
// first Reference, the one that covers the element checked.
QString VerificarElemento(xmlDocPtr doc, xmlNodePtr assinatura, const QList<TDFeOpenSSL*>& chaves,
                          const QString& infElement, qsizetype& assinante, QByteArray& verificado)
{
    assinante = -1;
    verificado.clear();
    TDFeOpenSSL& chave = *chaves.first();
    try {
        xmlNodePtr signedInfo = FilhoDSigObrigatorio(assinatura, QStringLiteral("SignedInfo"));
        const QList<xmlNodePtr> referencias = FilhosElemento(signedInfo, QStringLiteral("Reference"));
        if (referencias.isEmpty())
            Raise(QStringLiteral("Node Reference não encontrado"));
        if (referencias.size() > ReferenciasMaximas)
            Raise(QStringLiteral("a assinatura tem %1 referências (Reference), mais do que as %2 que se conferem")
                      .arg(referencias.size())
                      .arg(ReferenciasMaximas));
        const qsizetype doisPontos = infElement.indexOf(u':');
        const QString esperado = doisPontos < 0 ? infElement : infElement.mid(doisPontos + 1);
        for (xmlNodePtr referencia : referencias) {
            xmlNodePtr alvo;
            const QByteArray octetos = ProcessarReferencia(doc, assinatura, referencia, alvo);
            // The signature must cover the element the caller checks, not some other one.
            if (referencia == referencias.first() && alvo && !esperado.isEmpty() && NomeLocal(alvo) != esperado)
                return QStringLiteral("A referência da assinatura \"") + Atributo(referencia, QStringLiteral("URI")) +
                       QStringLiteral("\" não corresponde ao elemento \"") + esperado + u'"';
            QBuffer dados;
            dados.setData(octetos);
            dados.open(QIODevice::ReadOnly);
            const QByteArray calculado = chave.CalcHash(&dados, DigestDaReferencia(referencia), false);
            const QByteArray informado =
                DecodificarBase64Tolerante(Conteudo(FilhoDSig(referencia, QStringLiteral("DigestValue"))));
            if (informado.isEmpty() || calculado != informado)
                return QStringLiteral("DigestValue não confere. Conteúdo de \"") + NomeLocal(alvo ? alvo : Raiz(doc)) +
                       QStringLiteral("\" foi alterado");
            if (referencia == referencias.first())
                verificado = calculado;
        }

        const TSSLDgst digest = DigestDaAssinaturaRSA(signedInfo);
        QBuffer dados;
        dados.setData(CanonizarSignedInfo(doc, signedInfo));
        dados.open(QIODevice::ReadOnly);
        const QByteArray valor =
            DecodificarBase64Tolerante(Conteudo(FilhoDSig(assinatura, QStringLiteral("SignatureValue"))));
        for (qsizetype i = 0; !valor.isEmpty() && i < chaves.size() && assinante < 0; ++i)
            if (chaves[i]->ValidarHash(&dados, digest, valor, true))
                assinante = i;
        if (assinante < 0)
            return QStringLiteral("SignatureValue não confere");
    } catch (const EKerboDFeException& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

TDFeSSLXmlSignMsXml::TDFeSSLXmlSignMsXml(TDFeSSL* ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL)
{
}

TDFeSSLXmlSignMsXml::~TDFeSSLXmlSignMsXml() = default;

QString TDFeSSLXmlSignMsXml::CertificadoParaKeyInfo()
{
    return FpDFeSSL->DadosCertificado()->DERBase64();
}

QString TDFeSSLXmlSignMsXml::AssinarDocumento(const QString& ConteudoXML, const QString& docElement,
                                              const QString& SignatureNode, const QString& SelectionNamespaces,
                                              const QString& IdSignature, const QString& IdAttr,
                                              const TVarianteAssinatura& variante)
{
    IniciarLibXml2();
    FpDFeSSL->CarregarCertificadoSeNecessario();

    QString xml = DecodificarUTF8(Ansi::Encode(ConteudoXML));
    const QString noAssinatura = NoAssinaturaOuPadrao(SignatureNode);
    const QString selecao = SelecaoNamespacesOuPadrao(SelectionNamespaces);

    // An existing signature reached by the default path is signed again in place.
    if (!TemElementoAssinatura(xml) || noAssinatura != kNoAssinaturaPadrao)
        xml = InserirModeloAssinatura(xml, false, IdAttr, IdSignature, docElement, FpDFeSSL->SSLDgst());

    TDocXml doc = LerXml(CodificarUTF8(xml));
    if (!doc)
        Raise(QStringLiteral("Não foi possível carregar XML\r\n") + xml);
    // Line breaks go before anything is digested, so the tidied text (which carries none)
    // is exactly what was signed.
    RemoverQuebrasDeLinha(Raiz(doc.get()));

    xmlNodePtr assinatura = SelecionarNo(doc.get(), nullptr, noAssinatura, LerSelecaoNamespaces(selecao));
    if (!assinatura)
        Raise(variante.SemNoAssinatura);
    if (!FpDFeSSL->CertificadoLido())
        Raise(variante.SemChave);

    const QString certificado = CertificadoParaKeyInfo();
    try {
        AssinarElemento(doc.get(), assinatura, FpDFeSSL, certificado);
    } catch (const EKerboDFeExceptionNoPrivateKey&) {
        Raise(variante.SemChave);
    }

    const QString assinado = UTF8ParaXml(SerializarXml(doc.get(), false));
    return AcertarXmlAssinado(assinado, variante.AcertarComCertificado ? certificado : QString());
}

QString TDFeSSLXmlSignMsXml::Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                                     const QString& SignatureNode, const QString& SelectionNamespaces,
                                     const QString& IdSignature, const QString& IdAttr)
{
    Q_UNUSED(infElement)
    static const TVarianteAssinatura variante{
        QStringLiteral("Erro ao encontrar nó para Assinatura"),
        QStringLiteral("Falha ao obter a Chave Privada do Certificado para Assinatura."), true};
    return AssinarDocumento(ConteudoXML, docElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr, variante);
}

bool TDFeSSLXmlSignMsXml::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro)
{
    IniciarLibXml2();
    MsgErro.clear();

    TErroXml erro;
    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML), &erro);
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.") + QStringLiteral("\r\n") +
                  QStringLiteral("Err: ") + QString::number(erro.Codigo) + QStringLiteral(", ") +
                  QStringLiteral("Lin: ") + QString::number(erro.Linha) + QStringLiteral(", ") +
                  QStringLiteral("Pos: ") + QString::number(erro.Coluna) + QStringLiteral(" - ") + erro.Mensagem;
        return false;
    }

    const TValidacaoSchema v = ValidarComSchema(doc.get(), ArqSchema);
    // A schema that cannot be added to the cache is a failure of the call, not of the document.
    switch (v.Etapa) {
        case TValidacaoSchema::vsSemContextoSchema:
        case TValidacaoSchema::vsSchemaInvalido:
        case TValidacaoSchema::vsSemContextoValidacao:
            Raise(QStringLiteral("Erro ao carregar o Schema: ") + ArqSchema +
                  (v.HouveErro ? QStringLiteral("\r\n") + v.UltimoErro.Mensagem : QString()));
        case TValidacaoSchema::vsValido:
        case TValidacaoSchema::vsDocumentoInvalido:
            break;
    }
    const QString ns = FpDFeSSL->NameSpaceURI();
    if (!ns.isEmpty() && ns != v.TargetNamespace)
        Raise(QStringLiteral("O namespace \"") + ns + QStringLiteral("\" difere do targetNamespace do Schema: ") +
              ArqSchema);

    if (v.Etapa == TValidacaoSchema::vsValido)
        return true;
    MsgErro =
        v.HouveErro ? v.PrimeiroErro.Mensagem : QStringLiteral("Erro indefinido, ao validar o Documento com o Schema");
    return false;
}

bool TDFeSSLXmlSignMsXml::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                              const QString& SignatureNode, const QString& SelectionNamespaces,
                                              const QString& IdSignature, const QString& IdAttr)
{
    Q_UNUSED(IdSignature)
    Q_UNUSED(IdAttr)
    IniciarLibXml2();
    MsgErro.clear();
    const QString noAssinatura = NoAssinaturaOuPadrao(SignatureNode);
    const QList<QPair<QString, QString>> namespaces =
        LerSelecaoNamespaces(SelecaoNamespacesOuPadrao(SelectionNamespaces));

    TDocXml doc = LerXml(XmlParaUTF8(ConteudoXML));
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.");
        return false;
    }
    xmlNodePtr assinatura = SelecionarNo(doc.get(), nullptr, noAssinatura, namespaces);
    if (!assinatura) {
        MsgErro = QStringLiteral("Não foi possível ler o nó de Assinatura (") + noAssinatura + u')';
        return false;
    }
    xmlNodePtr noCertificado =
        SelecionarNo(doc.get(), assinatura, QStringLiteral(".//ds:KeyInfo/ds:X509Data/ds:X509Certificate"), namespaces);
    if (!noCertificado) {
        MsgErro = QStringLiteral("Erro ao ler <X509Data> da Assinatura");
        return false;
    }

    // Keys of their own, so the facade's loaded certificate is not disturbed. KeyInfo may list
    // the signer's authorities as well, in any order: the signer is the one whose key matches.
    // Files of many certificates (made up, most likely) must not grow the keys read without end.
    if (FChavesLidas.size() > 8)
        FChavesLidas.clear();
    QList<QByteArray> doKeyInfo;
    try {
        doKeyInfo = CertificadosDoKeyInfo(assinatura);
    } catch (const EKerboDFeException& e) {
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: ") + e.Message();
        return false;
    }
    QList<QByteArray> certificados;
    QList<TDFeOpenSSL*> chaves;
    QString foraDoMetodo;
    for (const QByteArray& der : doKeyInfo)
        if (TDFeOpenSSL* chave = ChaveDe(der)) {
            // A key the method does not fit signs nothing here, whatever its value verifies as.
            if (const QString fora = ChaveForaDoMetodoRSA(X509_get0_pubkey(chave->Certificado())); !fora.isEmpty()) {
                foraDoMetodo = fora;
                continue;
            }
            certificados << der;
            chaves << chave;
        }
    if (chaves.isEmpty()) {
        MsgErro = foraDoMetodo.isEmpty() ? QStringLiteral("Erro obter a Chave Publica de <X509Certificate>")
                                         : QStringLiteral("Erro ao verificar assinatura do arquivo: ") + foraDoMetodo;
        return false;
    }

    qsizetype assinante = -1;
    QByteArray digest;
    const QString erro = VerificarElemento(doc.get(), assinatura, chaves, infElement, assinante, digest);
    if (!erro.isEmpty()) {
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: ") + erro;
        return false;
    }
    FpDFeSSL->SetCertificadoVerificado(certificados[assinante]);
    FpDFeSSL->SetDigestVerificado(digest);
    return true;
}

TDFeOpenSSL* TDFeSSLXmlSignMsXml::ChaveDe(const QByteArray& ADER)
{
    for (const auto& [der, chave] : FChavesLidas)
        if (der == ADER)
            return chave.get();
    auto chave = std::make_unique<TDFeOpenSSL>(FpDFeSSL);
    if (!chave->CarregarCertificadoPublico(ADER.toBase64()))
        return nullptr;
    FChavesLidas.emplace_back(ADER, std::move(chave));
    return FChavesLidas.back().second.get();
}
