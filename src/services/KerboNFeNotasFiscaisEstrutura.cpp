#include "KerboNFeNotasFiscaisEstrutura.h"

#include "KerboDFeXsShared.h"
#include "KerboUtilXml.h"

#include <QRegularExpression>
#include <QSet>

#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KerboNFeEstrutura {

namespace {

const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Outside the signed infNFe only the envelope, the protocol, the NFC-e supplement and the
// signature may stand: none of these names is a group the invoice reader takes as the
// invoice's own.
const QSet<QString>& NomesForaDoGrupoAssinado()
{
    static const QSet<QString> nomes{
        QStringLiteral("nfeProc"), QStringLiteral("nfeProcB2B"), QStringLiteral("NFeDFe"), QStringLiteral("procNFe"),
        QStringLiteral("NFe"), QStringLiteral("protNFe"), QStringLiteral("infProt"),
        QStringLiteral("tpAmb"), QStringLiteral("verAplic"), QStringLiteral("chNFe"), QStringLiteral("dhRecbto"),
        QStringLiteral("nProt"), QStringLiteral("digVal"), QStringLiteral("cStat"), QStringLiteral("xMotivo"),
        QStringLiteral("cMsg"), QStringLiteral("xMsg"), QStringLiteral("infNFeSupl"), QStringLiteral("qrCode"),
        QStringLiteral("urlChave"), QStringLiteral("Signature"), QStringLiteral("SignedInfo"),
        QStringLiteral("CanonicalizationMethod"), QStringLiteral("SignatureMethod"), QStringLiteral("Reference"),
        QStringLiteral("Transforms"), QStringLiteral("Transform"), QStringLiteral("XPath"),
        QStringLiteral("DigestMethod"), QStringLiteral("DigestValue"), QStringLiteral("SignatureValue"),
        QStringLiteral("KeyInfo"), QStringLiteral("X509Data"), QStringLiteral("X509Certificate"),
        QStringLiteral("X509IssuerSerial"), QStringLiteral("X509IssuerName"), QStringLiteral("X509SerialNumber"),
        QStringLiteral("X509SubjectName"), QStringLiteral("X509SKI"), QStringLiteral("KeyName"),
        QStringLiteral("KeyValue"), QStringLiteral("RSAKeyValue"), QStringLiteral("Modulus"),
        QStringLiteral("Exponent"),
    };
    return nomes;
}

QString NomeLocal(QStringView qualificado)
{
    const qsizetype p = qualificado.indexOf(u':');
    return (p >= 0 ? qualificado.mid(p + 1) : qualificado).toString();
}

bool CaractereDeNome(QChar c)
{
    return !(c.isSpace() || c == u'>' || c == u'/' || c == u'<' || c == u'=' || c == u'"' || c == u'\'');
}

// The ">" that ends the tag whose inside starts at de, or the text's size: attribute values
// may hold ">" and "/", so they are skipped whole. Counts the attributes (each "=" outside
// quotes) when asked.
qsizetype FimDaMarca(QStringView t, qsizetype de, int* atributos = nullptr)
{
    QChar aspas;
    for (qsizetype j = de; j < t.size(); ++j) {
        const QChar c = t[j];
        if (!aspas.isNull()) {
            if (c == aspas)
                aspas = QChar();
        } else if (c == u'"' || c == u'\'') {
            aspas = c;
        } else if (c == u'=' && atributos) {
            ++*atributos;
        } else if (c == u'>') {
            return j;
        }
    }
    return t.size();
}

[[noreturn]] void Recusar(const QString& motivo)
{
    throw EKerboNFeRecusada(QStringLiteral("XML da NF-e recusado: ") + motivo, motivo);
}

QString ConteudoDe(xmlNodePtr no)
{
    return no && no->content ? QString::fromUtf8(reinterpret_cast<const char*>(no->content)) : QString();
}

QString TipoDoNo(int tipo)
{
    switch (tipo) {
    case XML_COMMENT_NODE: return QStringLiteral("um comentário");
    case XML_CDATA_SECTION_NODE: return QStringLiteral("uma seção CDATA");
    default: return QStringLiteral("uma instrução de processamento");
    }
}

// Why a comment or an instruction holding markup is refused, wherever it stands (empty when
// it holds none): outside what the signature covers, and a reader that searches tags in the
// kept text would find its markup all the same.
QString MotivoMarcacaoEscondida(xmlNodePtr no)
{
    if ((no->type != XML_COMMENT_NODE && no->type != XML_PI_NODE) || !no->content ||
        !strchr(reinterpret_cast<const char*>(no->content), '<'))
        return QString();
    if (!no->parent || no->parent->type != XML_ELEMENT_NODE)
        return QStringLiteral("há marcação em %1 fora do elemento raiz").arg(TipoDoNo(no->type));
    return QStringLiteral("há marcação em %1 dentro de <%2>")
        .arg(TipoDoNo(no->type), KerboDFeXs::NomeLocal(no->parent).left(64));
}

QString MotivoCopia(int tipo)
{
    return QStringLiteral("há uma cópia de NFe ou infNFe escondida em %1").arg(TipoDoNo(tipo));
}

struct TVisita {
    std::vector<xmlNodePtr> NFe;
    std::vector<xmlNodePtr> infNFe;
    std::vector<xmlNodePtr> protNFe;
    std::vector<xmlNodePtr> Eventos;  // the events an envelope carries after the invoice
    // The first fault of each kind, told in this order once the tree is walked.
    QString Entidade;
    QString Copia;
    QString Marcacao;
    QString ForaDoAssinado;
};

// What an envelope carries after the invoice and its protocol (the events of the invoice,
// the B2B financial data): the reader never sees it, so its fields are nobody's concern here;
// copies of an invoice inside it are.
bool AParteDoEnvelope(xmlNodePtr no, const QString& nome)
{
    static const QSet<QString> aParte{QStringLiteral("retEvento"), QStringLiteral("procEventoNFe"),
                                      QStringLiteral("NFeB2BFin")};
    static const QSet<QString> envelopes{QStringLiteral("nfeProc"), QStringLiteral("nfeProcB2B"),
                                         QStringLiteral("NFeDFe")};
    return aParte.contains(nome) && no->parent && no->parent->type == XML_ELEMENT_NODE &&
           envelopes.contains(KerboDFeXs::NomeLocal(no->parent));
}

// The whole tree, top-level comments and instructions included. Inside the signed infNFe or a
// part the reader never sees (lido false) any element may stand.
void Visitar(xmlNodePtr pai, bool livre, TVisita& v)
{
    for (xmlNodePtr no = pai->children; no; no = no->next) {
        switch (no->type) {
        case XML_ELEMENT_NODE: {
            const QString nome = KerboDFeXs::NomeLocal(no);
            if (nome == QLatin1String("NFe"))
                v.NFe.push_back(no);
            else if (nome == QLatin1String("infNFe"))
                v.infNFe.push_back(no);
            else if (nome == QLatin1String("protNFe"))
                v.protNFe.push_back(no);
            const bool aParte = !livre && AParteDoEnvelope(no, nome);
            if (aParte && nome != QLatin1String("NFeB2BFin"))
                v.Eventos.push_back(no);
            const bool dentro = livre || nome == QLatin1String("infNFe") || aParte;
            if (!dentro && !NomesForaDoGrupoAssinado().contains(nome) && v.ForaDoAssinado.isEmpty())
                v.ForaDoAssinado = QStringLiteral("o elemento <%1> está fora do grupo assinado infNFe").arg(nome);
            Visitar(no, dentro, v);
            break;
        }
        case XML_COMMENT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE: {
            // Most hold neither markup nor the name: nothing to convert then.
            if (!no->content || (!strchr(reinterpret_cast<const char*>(no->content), '<') &&
                                 !strstr(reinterpret_cast<const char*>(no->content), "NFe")))
                break;
            const QString conteudo = ConteudoDe(no);
            if (ContemMarcacaoNFe(conteudo) && v.Copia.isEmpty())
                v.Copia = MotivoCopia(no->type);
            // Inside the root; beside it, where the list also meets what stands between invoices
            // written one after another, the one document's check (RecusarSenaoUmDocumento) says.
            if (v.Marcacao.isEmpty() && pai->type == XML_ELEMENT_NODE)
                v.Marcacao = MotivoMarcacaoEscondida(no);
            // Unsigned markup kept as text would still be seen by a reader that searches tags.
            if (!livre && no->type != XML_COMMENT_NODE && conteudo.contains(u'<') && v.ForaDoAssinado.isEmpty())
                v.ForaDoAssinado =
                    QStringLiteral("há marcação em %1 fora do grupo assinado infNFe").arg(TipoDoNo(no->type));
            break;
        }
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_NODE:
        case XML_DTD_NODE:
            v.Entidade = QStringLiteral("o XML traz DTD ou entidades");
            break;
        default:
            break;
        }
    }
}

// The element children of a node, by local name.
QStringList FilhosElemento(xmlNodePtr pai)
{
    QStringList r;
    for (xmlNodePtr no = pai->children; no; no = no->next)
        if (no->type == XML_ELEMENT_NODE)
            r << KerboDFeXs::NomeLocal(no);
    return r;
}

// infNFe, then the optional NFC-e supplement, then the optional signature.
bool FilhosDaNFeEmOrdem(const QStringList& filhos)
{
    qsizetype i = 0;
    if (i >= filhos.size() || filhos[i] != QLatin1String("infNFe"))
        return false;
    ++i;
    if (i < filhos.size() && filhos[i] == QLatin1String("infNFeSupl"))
        ++i;
    if (i < filhos.size() && filhos[i] == QLatin1String("Signature"))
        ++i;
    return i == filhos.size();
}

QString TextoDoFilho(xmlNodePtr pai, const QString& nome)
{
    xmlNodePtr no = KerboDFeXs::FilhoElemento(pai, nome);
    return no ? KerboDFeXs::Conteudo(no) : QString();
}

// Text without its blanks: a base64 value may be broken into lines.
QString SemBrancos(QString t)
{
    t.removeIf([](QChar c) { return c.isSpace(); });
    return t;
}

// The DigestValue of the signature of an NFe; empty when it has none.
QString DigestValueDe(xmlNodePtr nfe)
{
    xmlNodePtr no = nullptr;
    for (xmlNodePtr c = nfe->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            no = c;
    if (!no || KerboDFeXs::NomeLocal(no) != QLatin1String("Signature"))
        return QString();
    for (const char* nome : {"SignedInfo", "Reference", "DigestValue"}) {
        no = KerboDFeXs::FilhoElemento(no, QLatin1String(nome));
        if (!no)
            return QString();
    }
    return SemBrancos(KerboDFeXs::Conteudo(no));
}

// The keys an event names (chNFe of the event and of its answer, at any depth); a key of
// a replacing invoice (chNFeRef) is not one of them.
QStringList ChavesDoEvento(xmlNodePtr evento)
{
    QStringList r;
    std::vector<xmlNodePtr> pendentes{evento};
    while (!pendentes.empty()) {
        xmlNodePtr no = pendentes.back();
        pendentes.pop_back();
        for (xmlNodePtr c = no->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (KerboDFeXs::NomeLocal(c) == QLatin1String("chNFe"))
                r << KerboDFeXs::Conteudo(c).trimmed();
            else
                pendentes.push_back(c);
        }
    }
    return r;
}

}  // namespace

// The HTML names of accented letters that the list has always read are no XML entities; they
// become characters before the parse. Only text and attribute values are decoded: a comment,
// a CDATA section, an instruction or a declaration is copied as it stands, each found where
// the parser finds it, so a "<![CDATA[" written inside a comment opens nothing.
QString SemLetrasNomeadas(const QString& texto)
{
    if (!texto.contains(u'&'))
        return texto;
    const QStringView t(texto);
    QString r;
    r.reserve(texto.size());
    qsizetype copiado = 0;  // what comes before is already in r
    const auto decodificarAte = [&](qsizetype fim) {
        const QStringView parte = t.mid(copiado, fim - copiado);
        if (parte.contains(u'&'))
            r += DecodificarLetrasNomeadas(parte.toString());
        else
            r += parte;
        copiado = fim;
    };
    qsizetype i = 0;
    while ((i = t.indexOf(u'<', i)) >= 0) {
        const QStringView resto = t.mid(i);
        QStringView abre, fecho;
        if (resto.startsWith(u"<!--"))
            abre = u"<!--", fecho = u"-->";
        else if (resto.startsWith(u"<![CDATA["))
            abre = u"<![CDATA[", fecho = u"]]>";
        else if (resto.startsWith(u"<?"))
            abre = u"<?", fecho = u"?>";
        else if (resto.startsWith(u"<!"))
            abre = u"<!", fecho = u">";  // a DTD, refused after the parse anyway
        if (fecho.isEmpty()) {
            ++i;
            continue;
        }
        decodificarAte(i);
        const qsizetype f = t.indexOf(fecho, i + abre.size());
        const qsizetype fim = f < 0 ? t.size() : f + fecho.size();
        r += t.mid(i, fim - i);
        copiado = i = fim;
    }
    decodificarAte(t.size());
    return r;
}

namespace {

// --- The text the reader reads -------------------------------------------------------------

void Escapar(QByteArray& out, const xmlChar* texto, bool atributo)
{
    // Runs without a character to escape are copied whole: a text may be megabytes long.
    const char* especiais = atributo ? "&<>\"" : "&<>";
    for (const char* p = reinterpret_cast<const char*>(texto);;) {
        const size_t n = strcspn(p, especiais);
        out.append(p, qsizetype(n));
        p += n;
        switch (*p) {
        case '\0': return;
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        default: out.append("&quot;"); break;
        }
        ++p;
    }
}

bool SoBrancos(const xmlChar* t)
{
    for (; *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\n' && *t != '\r')
            return false;
    return true;
}

// The element in the plain form: local names, no namespace declarations, attributes in
// double quotes, no blanks between elements (the layout has no mixed content), texts and
// CDATA as escaped text. With unico, only that child element is written.
void Escrever(QByteArray& out, xmlNodePtr no, xmlNodePtr unico = nullptr)
{
    const char* nome = reinterpret_cast<const char*>(no->name);
    out += '<';
    out += nome;
    for (xmlAttrPtr a = no->properties; a; a = a->next) {
        out += ' ';
        out += reinterpret_cast<const char*>(a->name);
        out += "=\"";
        for (xmlNodePtr t = a->children; t; t = t->next)
            if (t->content)
                Escapar(out, t->content, true);
        out += '"';
    }
    out += '>';
    bool comElementos = false;
    for (xmlNodePtr c = no->children; c && !comElementos; c = c->next)
        comElementos = c->type == XML_ELEMENT_NODE;
    for (xmlNodePtr c = no->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            if (!unico || c == unico)
                Escrever(out, c);
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content &&
                   !(comElementos && SoBrancos(c->content))) {
            Escapar(out, c->content, false);
        }
    }
    out += "</";
    out += nome;
    out += '>';
}

[[noreturn]] void RecusarMalFormado(const KerboDFeXs::TErroXml& erroXml)
{
    const QString motivo = KerboDFeXs::MotivoErroXml(erroXml);
    Recusar(erroXml.Linha > 0 ? QStringLiteral("XML mal formado (linha %1, coluna %2): %3")
                                    .arg(erroXml.Linha)
                                    .arg(erroXml.Coluna)
                                    .arg(motivo)
                              : QStringLiteral("XML mal formado: %1").arg(motivo));
}

// The parse of a text already bounded and with its accented letters decoded.
KerboDFeXs::TDocXml Analisar(const QString& texto)
{
    KerboDFeXs::TErroXml erroXml;
    KerboDFeXs::TDocXml doc = KerboDFeXs::LerXml(texto.toUtf8(), &erroXml);
    if (!doc)
        RecusarMalFormado(erroXml);
    if (doc->intSubset || doc->extSubset)
        Recusar(QStringLiteral("o XML traz DTD ou entidades"));
    return doc;
}

// Position of each element from the root down to the node, counted among its siblings.
std::vector<int> Caminho(xmlNodePtr no)
{
    std::vector<int> r;
    for (; no && no->type == XML_ELEMENT_NODE && no->parent && no->parent->type == XML_ELEMENT_NODE;
         no = no->parent) {
        int k = 0;
        for (xmlNodePtr c = no->parent->children; c != no; c = c->next)
            k += c->type == XML_ELEMENT_NODE;
        r.insert(r.begin(), k);
    }
    return r;
}

// The span of the element at that path, from a walk of the same text down to its depth.
const TTrechoXml* TrechoNoCaminho(const QList<TTrechoXml>& elementos, const std::vector<int>& caminho)
{
    if (elementos.isEmpty() || elementos.front().Profundidade != 0)
        return nullptr;
    qsizetype atual = 0;
    for (const int passo : caminho) {
        const int profundidade = elementos[atual].Profundidade + 1;
        int contados = -1;
        qsizetype achado = -1;
        // The descendants of an element follow it until one as shallow as it.
        for (qsizetype k = atual + 1; k < elementos.size() && elementos[k].Profundidade >= profundidade; ++k)
            if (elementos[k].Profundidade == profundidade && ++contados == passo) {
                achado = k;
                break;
            }
        if (achado < 0)
            return nullptr;
        atual = achado;
    }
    return &elementos[atual];
}

// The invoice is the layout's names in the layout's namespace: an NFe, infNFe or protNFe in
// none (or another) is not what a standard verifier reads, whatever its name.
void RecusarForaDoNamespaceNFe(xmlNodePtr no)
{
    if (no->ns && no->ns->href && QString::fromUtf8(reinterpret_cast<const char*>(no->ns->href)) == kNamespaceNFe)
        return;
    Recusar(QStringLiteral("o elemento <%1> da linha %2 não está no namespace da NF-e (%3)")
                .arg(KerboDFeXs::NomeLocal(no).left(64))
                .arg(xmlGetLineNo(no))
                .arg(kNamespaceNFe));
}

// The NFe element of the text (its span from the walk) with its namespace declared: the
// signature is checked on the element alone, so it keeps the namespace it had in place.
QString ElementoComXmlns(const QString& texto, xmlNodePtr nfe, const TTrechoXml* trecho)
{
    if (!trecho || trecho->Fim <= trecho->Inicio || NomeLocal(trecho->Nome) != QLatin1String("NFe"))
        Recusar(QStringLiteral("a leitura do XML não confere"));
    const QStringView elemento = QStringView(texto).mid(trecho->Inicio, trecho->Fim - trecho->Inicio);
    const qsizetype fimInicio = elemento.indexOf(u'>');
    static const QRegularExpression xmlnsPadrao(QStringLiteral("\\sxmlns\\s*="));
    if (xmlnsPadrao.match(elemento.left(fimInicio)).hasMatch())
        return elemento.toString();
    // The default namespace in scope where it stands, by the parse of this text: the element
    // alone must name what it names in place, never a namespace the text did not give it.
    const xmlNsPtr padrao = xmlSearchNs(nfe->doc, nfe, nullptr);
    if (!padrao || !padrao->href || !*padrao->href)
        return elemento.toString();
    const QString ns = QString::fromUtf8(reinterpret_cast<const char*>(padrao->href));
    qsizetype p = 1;
    while (p < elemento.size() && CaractereDeNome(elemento[p]))
        ++p;
    const QString declaracao = QStringLiteral(" xmlns=\"") + ns + u'"';
    // Written once into its place: the element may be the whole of a 16 MiB text.
    QString r;
    r.reserve(elemento.size() + declaracao.size());
    r.append(elemento.left(p)).append(declaracao).append(elemento.mid(p));
    return r;
}

QList<TTrechoXml> ElementosAte(const QString& texto, int profundidade)
{
    QList<TTrechoXml> trechos;
    QString erro;
    if (!PercorrerXml(texto, profundidade, trechos, erro))
        Recusar(QStringLiteral("XML mal formado: ") + erro);
    trechos.removeIf([](const TTrechoXml& t) { return t.Tipo != TTrechoXml::Elemento; });
    return trechos;
}

int Profundidade(xmlNodePtr no)
{
    int p = 0;
    for (; no && no->parent && no->parent->type == XML_ELEMENT_NODE; no = no->parent)
        ++p;
    return p;
}

bool NomeDe(xmlNodePtr no, const char* nome)
{
    return no && no->type == XML_ELEMENT_NODE && KerboDFeXs::NomeLocal(no) == QLatin1String(nome);
}

// The name of the start tag at inicio (its "<").
QStringView NomeDaMarca(QStringView t, qsizetype inicio)
{
    qsizetype f = inicio + 1;
    while (f < t.size() && CaractereDeNome(t[f]))
        ++f;
    return t.mid(inicio + 1, f - inicio - 1);
}

// Every construct of a text, in one lexical pass that never parses: AoAbrir(inicio, fim,
// elemento, atributos, profundidade) gets the span of its start (from its "<"), whether it is
// a start tag (else a comment, CDATA section, instruction or declaration, skipped whole), the
// count of its attributes and its depth (0 for the top level, as the tags nest; the pass does
// not check that they do). AoTexto(inicio, fim, profundidade) gets each stretch of text
// between two constructs, a closing tag being one.
template <typename F, typename G>
void PercorrerMarcasDeInicio(QStringView t, F AoAbrir, G AoTexto)
{
    const qsizetype n = t.size();
    int profundidade = 0;
    qsizetype i = 0;
    qsizetype fimAnterior = 0;
    while ((i = t.indexOf(u'<', i)) >= 0) {
        if (i > fimAnterior)
            AoTexto(fimAnterior, i, profundidade);
        const QStringView resto = t.mid(i);
        const auto pular = [&](QStringView fim, qsizetype apos) {
            const qsizetype f = t.indexOf(fim, i + apos);
            const qsizetype depois = f < 0 ? n : f + fim.size();
            AoAbrir(i, depois, false, 0, profundidade);
            i = depois;
        };
        if (resto.startsWith(u"<!--")) {
            pular(u"-->", 4);
        } else if (resto.startsWith(u"<![CDATA[")) {
            pular(u"]]>", 9);
        } else if (resto.startsWith(u"<?")) {
            pular(u"?>", 2);
        } else if (resto.startsWith(u"</")) {
            const qsizetype f = t.indexOf(u'>', i + 2);
            i = f < 0 ? n : f + 1;
            profundidade = std::max(profundidade - 1, 0);
        } else if (resto.startsWith(u"<!")) {
            pular(u">", 2);
        } else {
            int atributos = 0;
            const qsizetype j = FimDaMarca(t, i + 1, &atributos);
            AoAbrir(i, std::min(j + 1, n), true, atributos, profundidade);
            if (j < n && t[j - 1] != u'/')
                ++profundidade;
            i = std::min(j + 1, n);
        }
        fimAnterior = i;
    }
    if (n > fimAnterior)
        AoTexto(fimAnterior, n, profundidade);
}

// What a construct that is no start tag is, by how it starts.
QString TipoDaMarca(QStringView t, qsizetype inicio)
{
    const QStringView resto = t.mid(inicio);
    if (resto.startsWith(u"<!--"))
        return TipoDoNo(XML_COMMENT_NODE);
    if (resto.startsWith(u"<![CDATA["))
        return TipoDoNo(XML_CDATA_SECTION_NODE);
    if (resto.startsWith(u"<?"))
        return TipoDoNo(XML_PI_NODE);
    return QStringLiteral("uma declaração");
}

}  // namespace

bool ContemMarcacaoNFe(QStringView ATexto)
{
    // Most texts asked about (each comment, each top-level piece) hold no such name at all.
    if (!ATexto.contains(u"NFe"))
        return false;
    static const QRegularExpression re(QStringLiteral("<\\s*(?:[A-Za-z_][\\w.\\-]*:)?(?:NFe|infNFe)(?=[\\s/>]|$)"));
    return re.match(ATexto).hasMatch();
}

void RecusarCopiaEscondida(const TTrechoXml& ATrecho, QStringView ATexto)
{
    if (ATrecho.Tipo == TTrechoXml::Elemento || ATrecho.Inicio < 0 || ATrecho.Fim < ATrecho.Inicio)
        return;
    if (!ContemMarcacaoNFe(ATexto.mid(ATrecho.Inicio, ATrecho.Fim - ATrecho.Inicio)))
        return;
    switch (ATrecho.Tipo) {
    case TTrechoXml::Comentario: Recusar(MotivoCopia(XML_COMMENT_NODE));
    case TTrechoXml::CDATA: Recusar(MotivoCopia(XML_CDATA_SECTION_NODE));
    case TTrechoXml::DTD: Recusar(QStringLiteral("o XML traz DTD ou entidades"));
    default: Recusar(MotivoCopia(XML_PI_NODE));
    }
}

bool PercorrerXml(QStringView t, int ProfundidadeMaxima, QList<TTrechoXml>& ATrechos, QString& Erro)
{
    ATrechos.clear();
    Erro.clear();
    struct TAberto {
        QStringView Nome;
        qsizetype Indice;  // in ATrechos, or -1 when deeper than asked
    };
    std::vector<TAberto> pilha;
    const qsizetype n = t.size();
    const auto registrar = [&](TTrechoXml::TTipo tipo, QStringView nome, qsizetype inicio, qsizetype fim) {
        const int profundidade = int(pilha.size());
        if (profundidade > ProfundidadeMaxima)
            return qsizetype(-1);
        ATrechos.append({tipo, nome.toString(), inicio, fim, profundidade});
        return ATrechos.size() - 1;
    };
    const auto falha = [&](const QString& motivo) {
        Erro = motivo;
        ATrechos.clear();
        return false;
    };

    qsizetype i = 0;
    while ((i = t.indexOf(u'<', i)) >= 0) {
        const QStringView resto = t.mid(i);
        if (resto.startsWith(u"<!--")) {
            const qsizetype fim = t.indexOf(u"-->", i + 4);
            if (fim < 0)
                return falha(QStringLiteral("comentário sem fim"));
            registrar(TTrechoXml::Comentario, {}, i, fim + 3);
            i = fim + 3;
        } else if (resto.startsWith(u"<![CDATA[")) {
            const qsizetype fim = t.indexOf(u"]]>", i + 9);
            if (fim < 0)
                return falha(QStringLiteral("seção CDATA sem fim"));
            registrar(TTrechoXml::CDATA, {}, i, fim + 3);
            i = fim + 3;
        } else if (resto.startsWith(u"<?")) {
            const qsizetype fim = t.indexOf(u"?>", i + 2);
            if (fim < 0)
                return falha(QStringLiteral("instrução de processamento sem fim"));
            qsizetype f = i + 2;
            while (f < fim && CaractereDeNome(t[f]))
                ++f;
            const QStringView alvo = t.mid(i + 2, f - i - 2);
            registrar(alvo.compare(u"xml", Qt::CaseInsensitive) == 0 ? TTrechoXml::Declaracao : TTrechoXml::Instrucao,
                      alvo, i, fim + 2);
            i = fim + 2;
        } else if (resto.startsWith(u"<!")) {
            // A DTD: its internal subset may hold ">" inside brackets and quotes.
            qsizetype j = i + 2;
            int colchetes = 0;
            QChar aspas;
            for (; j < n; ++j) {
                const QChar c = t[j];
                if (!aspas.isNull()) {
                    if (c == aspas)
                        aspas = QChar();
                } else if (c == u'"' || c == u'\'') {
                    aspas = c;
                } else if (c == u'[') {
                    ++colchetes;
                } else if (c == u']') {
                    --colchetes;
                } else if (c == u'>' && colchetes <= 0) {
                    break;
                }
            }
            if (j >= n)
                return falha(QStringLiteral("declaração <! sem fim"));
            registrar(TTrechoXml::DTD, {}, i, j + 1);
            i = j + 1;
        } else if (resto.startsWith(u"</")) {
            qsizetype f = i + 2;
            while (f < n && CaractereDeNome(t[f]))
                ++f;
            const QStringView nome = t.mid(i + 2, f - i - 2);
            const qsizetype fim = t.indexOf(u'>', f);
            if (fim < 0)
                return falha(QStringLiteral("marca de fim </%1 sem \">\"").arg(nome));
            if (pilha.empty() || pilha.back().Nome != nome)
                return falha(QStringLiteral("marca de fim </%1> sem o início correspondente").arg(nome));
            if (pilha.back().Indice >= 0)
                ATrechos[pilha.back().Indice].Fim = fim + 1;
            pilha.pop_back();
            i = fim + 1;
        } else {
            qsizetype f = i + 1;
            while (f < n && CaractereDeNome(t[f]))
                ++f;
            const QStringView nome = t.mid(i + 1, f - i - 1);
            if (nome.isEmpty())
                return falha(QStringLiteral("\"<\" que não inicia uma marca"));
            const qsizetype j = FimDaMarca(t, f);
            if (j >= n)
                return falha(QStringLiteral("marca <%1 sem \">\"").arg(nome));
            const bool vazio = t[j - 1] == u'/';
            const qsizetype indice = registrar(TTrechoXml::Elemento, nome, i, vazio ? j + 1 : -1);
            if (!vazio)
                pilha.push_back({nome, indice});
            i = j + 1;
        }
    }
    if (!pilha.empty())
        return falha(QStringLiteral("o elemento <%1> não foi fechado").arg(pilha.back().Nome));
    return true;
}

void RecusarTamanho(qsizetype ATamanho)
{
    if (ATamanho > TamanhoMaximoXml)
        Recusar(QStringLiteral("o XML passa de %1 MiB, mais do que qualquer NF-e").arg(TamanhoMaximoXml / (1024 * 1024)));
}

void RecusarForaDaRaiz(QStringView t)
{
    QList<TTrechoXml> trechos;
    QString erro;
    if (!PercorrerXml(t, 0, trechos, erro))
        Recusar(QStringLiteral("XML mal formado: %1").arg(erro));
    qsizetype elementos = 0;
    bool todasNotas = true;
    for (const TTrechoXml& p : trechos)
        if (p.Tipo == TTrechoXml::Elemento) {
            ++elementos;
            const QString nome = p.Nome.mid(p.Nome.indexOf(u':') + 1);
            todasNotas = todasNotas && (nome == u"NFe" || nome == u"nfeProc" || nome == u"nfeProcB2B" || nome == u"NFeDFe");
        }
    if (elementos == 0)
        Recusar(QStringLiteral("não é uma NF-e (não há elemento nenhum no XML)"));
    // Invoices written one after another: said as such, before any of them is read.
    if (elementos > 1 && todasNotas)
        Recusar(QStringLiteral("contém %1 notas; cada arquivo deve conter uma só nota").arg(elementos));
    const auto brancos = [](QStringView v) { return std::all_of(v.begin(), v.end(), BrancoXml); };
    const TTrechoXml* raiz = nullptr;
    qsizetype fim = 0;  // where the previous top-level piece ends
    const auto entre = [&](qsizetype ate) {
        const QStringView v = t.mid(fim, ate - fim);
        if (!brancos(v))
            Recusar(QStringLiteral("há texto fora do elemento raiz (\"%1\"): o arquivo deve ser um só documento XML")
                        .arg(v.trimmed().left(40).toString()));
    };
    for (const TTrechoXml& p : trechos) {
        entre(p.Inicio);
        switch (p.Tipo) {
        case TTrechoXml::Elemento:
            if (raiz)
                Recusar(QStringLiteral("há mais de um elemento fora de qualquer outro (<%1> e <%2>): o arquivo deve ser "
                                       "um só documento XML")
                            .arg(raiz->Nome.left(64), p.Nome.left(64)));
            raiz = &p;
            break;
        case TTrechoXml::Declaracao:
            // Only the very first thing of the text, as a parser takes it.
            if (p.Inicio != 0)
                Recusar(QStringLiteral("a declaração XML não está no início do texto"));
            break;
        case TTrechoXml::Comentario:
        case TTrechoXml::Instrucao: {
            // Markup kept as text there would still be read by a reader that searches tags.
            const int abre = p.Tipo == TTrechoXml::Comentario ? 4 : 2;
            const int fecha = p.Tipo == TTrechoXml::Comentario ? 3 : 2;
            if (t.mid(p.Inicio + abre, p.Fim - p.Inicio - abre - fecha).contains(u'<'))
                Recusar(QStringLiteral("há marcação em %1 fora do elemento raiz")
                            .arg(p.Tipo == TTrechoXml::Comentario ? QStringLiteral("um comentário")
                                                                  : QStringLiteral("uma instrução de processamento")));
            break;
        }
        case TTrechoXml::CDATA:
            Recusar(QStringLiteral("há uma seção CDATA fora do elemento raiz"));
        case TTrechoXml::DTD:
            Recusar(QStringLiteral("o XML traz DTD ou entidades"));
        }
        fim = p.Fim;
    }
    entre(t.size());
}

void RecusarSenaoUmDocumento(const QByteArray& AUTF8)
{
    KerboDFeXs::TErroXml erroXml;
    const KerboDFeXs::TDocXml doc = KerboDFeXs::LerXml(AUTF8, &erroXml);
    if (!doc)
        RecusarMalFormado(erroXml);
    int elementos = 0;
    for (xmlNodePtr no = doc->children; no; no = no->next) {
        switch (no->type) {
        case XML_ELEMENT_NODE:
            if (++elementos > 1)
                Recusar(QStringLiteral("há mais de um elemento fora de qualquer outro: o arquivo deve ser um só documento "
                                       "XML"));
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_DTD_NODE:
            Recusar(QStringLiteral("o XML traz DTD ou entidades"));
        default:
            Recusar(QStringLiteral("há fora do elemento raiz algo que não é comentário nem instrução (nó %1 do libxml2)")
                        .arg(int(no->type)));
        }
    }
    if (doc->intSubset || doc->extSubset)
        Recusar(QStringLiteral("o XML traz DTD ou entidades"));
    // Comments and instructions, beside the root and inside it alike.
    std::vector<xmlNodePtr> pendentes{reinterpret_cast<xmlNodePtr>(doc.get())};
    while (!pendentes.empty()) {
        xmlNodePtr pai = pendentes.back();
        pendentes.pop_back();
        for (xmlNodePtr no = pai->children; no; no = no->next) {
            if (no->type == XML_ELEMENT_NODE)
                pendentes.push_back(no);
            else if (const QString m = MotivoMarcacaoEscondida(no); !m.isEmpty())
                Recusar(m);
        }
    }
}

void RecusarExcessos(QStringView t)
{
    RecusarTamanho(t.size());
    // Per depth: how many constructs the open element holds, and where its tag starts.
    std::vector<int> filhos{0};
    std::vector<qsizetype> pais{-1};
    qsizetype elementos = 0;
    const QString maximo = QStringLiteral("%1 MiB").arg(TextoMaximoPorNo / (1024 * 1024));
    const auto aoAbrir = [&](qsizetype inicio, qsizetype fim, bool elemento, int atributos, int profundidade) {
        if (fim - inicio > TextoMaximoPorNo)
            Recusar(elemento ? QStringLiteral("a marca de início de <%1> passa de %2, mais do que a de qualquer elemento "
                                              "de NF-e")
                                   .arg(NomeDaMarca(t, inicio).left(64), maximo)
                             : QStringLiteral("o XML traz %1 de mais de %2, mais do que qualquer campo de NF-e")
                                   .arg(TipoDaMarca(t, inicio), maximo));
        if (elemento && ++elementos > ElementosMaximosPorTexto)
            Recusar(QStringLiteral("o XML tem mais de %1 elementos, mais do que qualquer NF-e").arg(ElementosMaximosPorTexto));
        if (atributos > AtributosMaximosPorElemento)
            Recusar(QStringLiteral("o elemento <%1> tem mais de %2 atributos, mais do que qualquer elemento de NF-e")
                        .arg(NomeDaMarca(t, inicio).left(64))
                        .arg(AtributosMaximosPorElemento));
        if (profundidade >= ProfundidadeMaximaXml)
            Recusar(QStringLiteral("o XML aninha mais de %1 elementos, mais do que qualquer NF-e").arg(ProfundidadeMaximaXml));
        const size_t p = size_t(profundidade);
        if (++filhos[p] > FilhosMaximosPorElemento)
            Recusar(pais[p] < 0 ? QStringLiteral("o XML tem mais de %1 elementos, comentários ou instruções fora de "
                                                 "qualquer elemento, mais do que qualquer arquivo de NF-e")
                                      .arg(FilhosMaximosPorElemento)
                                : QStringLiteral("o elemento <%1> tem mais de %2 elementos, comentários ou instruções, "
                                                 "mais do que qualquer grupo de NF-e")
                                      .arg(NomeDaMarca(t, pais[p]).left(64))
                                      .arg(FilhosMaximosPorElemento));
        if (elemento) {
            // Only a tag that opens here can be followed by its children.
            filhos.resize(p + 2);
            pais.resize(p + 2);
            filhos[p + 1] = 0;
            pais[p + 1] = inicio;
        }
    };
    // A text past the bound is refused before any parse reads it, by its element's name.
    const auto aoTexto = [&](qsizetype inicio, qsizetype fim, int profundidade) {
        if (fim - inicio <= TextoMaximoPorNo)
            return;
        const size_t p = size_t(profundidade);
        Recusar(p >= pais.size() || pais[p] < 0
                    ? QStringLiteral("o XML traz um texto de mais de %1 fora de qualquer elemento, mais do que qualquer "
                                     "campo de NF-e")
                          .arg(maximo)
                    : QStringLiteral("o elemento <%1> traz um texto de mais de %2, mais do que qualquer campo de NF-e")
                          .arg(NomeDaMarca(t, pais[p]).left(64), maximo));
    };
    PercorrerMarcasDeInicio(t, aoAbrir, aoTexto);
}

namespace {

// The NFe of a batch counted before it is parsed: each one is read and checked by itself.
void RecusarLoteGrande(QStringView ALote)
{
    qsizetype notas = 0;
    const auto aoAbrir = [&](qsizetype inicio, qsizetype, bool elemento, int, int profundidade) {
        if (!elemento || profundidade != 1)
            return;
        QStringView nome = NomeDaMarca(ALote, inicio);
        nome = nome.mid(nome.indexOf(u':') + 1);
        if (nome == u"NFe" && ++notas > NFesMaximasPorLote)
            Recusar(QStringLiteral("o lote enviNFe tem mais de %1 NF-e, o máximo que um lote leva")
                        .arg(NFesMaximasPorLote));
    };
    PercorrerMarcasDeInicio(ALote, aoAbrir, [](qsizetype, qsizetype, int) {});
}

}  // namespace

TNFeLocalizada LocalizarNFe(const QString& ATextoOriginal)
{
    RecusarExcessos(ATextoOriginal);
    const QString ATexto = SemLetrasNomeadas(ATextoOriginal);
    const KerboDFeXs::TDocXml doc = Analisar(ATexto);
    xmlDocPtr d = doc.get();

    TVisita v;
    Visitar(reinterpret_cast<xmlNodePtr>(d), false, v);
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    const QString nomeRaiz = KerboDFeXs::NomeLocal(raiz);

    if (!v.Entidade.isEmpty())
        Recusar(v.Entidade);
    if (!v.Copia.isEmpty())
        Recusar(v.Copia);
    if (!v.Marcacao.isEmpty())
        Recusar(v.Marcacao);
    if (v.NFe.empty())
        Recusar(QStringLiteral("NFe não encontrada no XML"));
    if (v.NFe.size() > 1)
        Recusar(QStringLiteral("o XML contém %1 elementos NFe; somente uma NF-e pode ser lida por vez").arg(v.NFe.size()));
    if (v.infNFe.size() != 1)
        Recusar(QStringLiteral("o XML contém %1 grupos infNFe; a NF-e deve ter exatamente um").arg(v.infNFe.size()));
    xmlNodePtr nfe = v.NFe.front();
    xmlNodePtr inf = v.infNFe.front();

    // The NFe stands alone, or in an nfeProc that is the root, the first part of an
    // nfeProcB2B, or what the procNFe of an NFeDFe file holds; or, beside its protocol, right
    // in that procNFe, which is how the consultation writes the file (the content of the
    // nfeProc without its tags).
    const bool noDFe = nomeRaiz == QLatin1String("NFeDFe");
    xmlNodePtr proc = nullptr;
    if (NomeDe(nfe->parent, "nfeProc") || (noDFe && NomeDe(nfe->parent, "procNFe") && nfe->parent->parent == raiz))
        proc = nfe->parent;
    const bool soltaNaRaiz = nfe == raiz;
    const bool noProcNFe = proc && NomeDe(proc, "procNFe");
    bool noEnvelope = noProcNFe;
    if (proc && !noProcNFe) {
        xmlNodePtr acima = proc->parent;
        noEnvelope = proc == raiz || (acima == raiz && nomeRaiz == QLatin1String("nfeProcB2B")) ||
                     (NomeDe(acima, "procNFe") && acima->parent == raiz && noDFe);
    }
    if (!soltaNaRaiz && !noEnvelope)
        Recusar(QStringLiteral("a NFe deve ser o elemento raiz ou estar diretamente em nfeProc (está em <%1>)")
                    .arg(nfe->parent && nfe->parent->type == XML_ELEMENT_NODE ? KerboDFeXs::NomeLocal(nfe->parent)
                                                                               : nomeRaiz));
    if (inf->parent != nfe)
        Recusar(QStringLiteral("o grupo infNFe não está diretamente na NFe"));
    RecusarForaDoNamespaceNFe(nfe);
    RecusarForaDoNamespaceNFe(inf);
    // Real envelopes are written with the namespace declared on the NFe and on the protNFe
    // alone: the envelope carries nothing signed and may be in none, never in another one; the
    // protocol in it is in the NF-e's, as the invoice is.
    if (proc && !noProcNFe) {
        if (proc->ns)
            RecusarForaDoNamespaceNFe(proc);
        for (xmlNodePtr prot : v.protNFe) {
            RecusarForaDoNamespaceNFe(prot);
            if (xmlNodePtr infProt = KerboDFeXs::FilhoElemento(prot, QStringLiteral("infProt")))
                RecusarForaDoNamespaceNFe(infProt);
        }
    }
    // The inclusive canonical form of the signed infNFe carries the xml: attributes of every
    // element around it, which the signature here, checked on the NFe alone, never sees.
    for (xmlNodePtr acima = nfe; acima && acima->type == XML_ELEMENT_NODE; acima = acima->parent)
        for (xmlAttrPtr a = acima->properties; a; a = a->next)
            if (a->ns && a->ns->href && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE))
                Recusar(QStringLiteral("o elemento <%1> traz o atributo xml:%2, que a forma canônica leva para dentro do "
                                       "grupo assinado infNFe")
                            .arg(KerboDFeXs::NomeLocal(acima).left(64),
                                 QString::fromUtf8(reinterpret_cast<const char*>(a->name)).left(64)));
    // Every invoice of the layout states its environment in the signed ide; one that does not
    // is no complete NF-e, and no protocol could be bound to it.
    xmlNodePtr ide = KerboDFeXs::FilhoElemento(inf, QStringLiteral("ide"));
    const QString ambienteDaNota = ide ? SemBrancosXmlNasPontas(TextoDoFilho(ide, QStringLiteral("tpAmb"))) : QString();
    // The lists of the invoice that the layout bounds lower than any group. The items counted
    // are the ones the reader reads: the det children of infNFe, never a det anywhere else.
    int itens = 0, autorizados = 0;
    for (xmlNodePtr c = inf->children; c; c = c->next) {
        itens += NomeDe(c, "det");
        autorizados += NomeDe(c, "autXML");
    }
    if (itens > ItensMaximosPorNFe)
        Recusar(QStringLiteral("a NF-e tem %1 itens (det), mais do que os %2 do leiaute").arg(itens).arg(ItensMaximosPorNFe));
    if (autorizados > 10)
        Recusar(QStringLiteral("a NF-e tem %1 autXML, mais do que os 10 do leiaute").arg(autorizados));
    if (!v.ForaDoAssinado.isEmpty())
        Recusar(v.ForaDoAssinado);
    const QStringList filhosNFe = FilhosElemento(nfe);
    if (!FilhosDaNFeEmOrdem(filhosNFe))
        Recusar(QStringLiteral("a NFe deve conter infNFe, infNFeSupl e Signature, nesta ordem (contém: %1)")
                    .arg(filhosNFe.join(QStringLiteral(", "))));
    const auto exigir = [](xmlNodePtr pai, const QList<QStringList>& formas, const QString& quais) {
        const QStringList filhos = FilhosElemento(pai);
        if (!formas.contains(filhos))
            Recusar(QStringLiteral("o %1 deve conter %2 (contém: %3)")
                        .arg(KerboDFeXs::NomeLocal(pai), quais, filhos.join(QStringLiteral(", "))));
    };
    if (proc) {
        // The invoice, its protocol, then the events the authority registered for it.
        QStringList filhos = FilhosElemento(proc);
        qsizetype k = filhos.size();
        while (k > 0 && (filhos[k - 1] == QLatin1String("retEvento") || filhos[k - 1] == QLatin1String("procEventoNFe")))
            --k;
        filhos = filhos.first(k);
        if (filhos != QStringList{QStringLiteral("NFe")} &&
            filhos != QStringList{QStringLiteral("NFe"), QStringLiteral("protNFe")})
            Recusar(QStringLiteral("o %1 deve conter a NFe e o seu protocolo (contém: %2)")
                        .arg(KerboDFeXs::NomeLocal(proc), FilhosElemento(proc).join(QStringLiteral(", "))));
        if (proc != raiz && nomeRaiz == QLatin1String("nfeProcB2B"))
            exigir(raiz, {{QStringLiteral("nfeProc")}, {QStringLiteral("nfeProc"), QStringLiteral("NFeB2BFin")}},
                   QStringLiteral("o nfeProc e, depois dele, o NFeB2BFin"));
        if (noDFe) {
            exigir(raiz, {{QStringLiteral("procNFe")}, {QStringLiteral("procNFe"), QStringLiteral("procEventoNFe")}},
                   QStringLiteral("o procNFe e, depois dele, o procEventoNFe"));
            if (!noProcNFe)
                exigir(proc->parent, {{QStringLiteral("nfeProc")}}, QStringLiteral("somente o nfeProc"));
        }
    }
    if (v.protNFe.size() > 1 || (!v.protNFe.empty() && v.protNFe.front()->parent != proc))
        Recusar(QStringLiteral("o protocolo protNFe deve ser um só, ao lado da NFe no nfeProc"));

    TNFeLocalizada r;
    r.Id = KerboDFeXs::Atributo(inf, QStringLiteral("Id"));
    r.Assinada = filhosNFe.last() == QLatin1String("Signature");
    // A signed or authorised invoice is a complete one: the list still reads a draft without.
    if (ambienteDaNota.isEmpty() && (r.Assinada || !v.protNFe.empty()))
        Recusar(QStringLiteral("a nota não traz o ambiente (tpAmb) no grupo ide: não é uma NF-e completa"));
    const QString chaveDaNota = r.Id.startsWith(QLatin1String("NFe")) ? r.Id.mid(3) : r.Id;

    // The protocol is the authority's word on this very invoice: its key is the signed Id and
    // its digVal the digest of the signed infNFe, which the authority copies from the signature.
    xmlNodePtr infProt = nullptr;
    if (!v.protNFe.empty()) {
        xmlNodePtr prot = v.protNFe.front();
        exigir(prot, {{QStringLiteral("infProt")}, {QStringLiteral("infProt"), QStringLiteral("Signature")}},
               QStringLiteral("o infProt e, depois dele, somente a assinatura"));
        infProt = KerboDFeXs::FilhoElemento(prot, QStringLiteral("infProt"));
        // Each field once: a second chNFe or nProt would let two readers of the stored text
        // take two different protocols from it.
        QSet<QString> campos;
        for (xmlNodePtr c = infProt->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            const QString campo = KerboDFeXs::NomeLocal(c);
            if (FilhosElemento(c).size() > 0)
                Recusar(QStringLiteral("o campo <%1> do protocolo contém outros elementos").arg(campo));
            if (campos.contains(campo))
                Recusar(QStringLiteral("o campo <%1> aparece mais de uma vez no protocolo").arg(campo));
            campos.insert(campo);
        }
        const QString chave = TextoDoFilho(infProt, QStringLiteral("chNFe")).trimmed();
        // Digits only, so that the invoice's NumID is this very key.
        if (chave.isEmpty() || chave != chaveDaNota ||
            !std::all_of(chave.cbegin(), chave.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            Recusar(QStringLiteral("o protocolo é de outra nota (chNFe \"%1\", nota Id \"%2\")").arg(chave, r.Id));
        if (!r.Assinada)
            Recusar(MotivoNotaNaoAssinada() + QStringLiteral(", mas traz o protocolo de autorização"));
        const QString digest = DigestValueDe(nfe);
        if (digest.isEmpty() || SemBrancos(TextoDoFilho(infProt, QStringLiteral("digVal"))) != digest)
            Recusar(QStringLiteral("o digVal do protocolo não confere com o DigestValue da assinatura"));
        // Read as a number, "100abc" would pass for an authorisation; only XML blanks are no part
        // of it ("100" and a no-break space is not "100").
        const QString cStat = SemBrancosXmlNasPontas(TextoDoFilho(infProt, QStringLiteral("cStat")));
        if (cStat.size() != 3 || !std::all_of(cStat.cbegin(), cStat.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            Recusar(QStringLiteral("o cStat do protocolo deve ter três algarismos (é \"%1\")").arg(cStat.left(40)));
        // The authority answers in the environment the invoice was issued for, which every
        // invoice of the layout states in its signed ide.
        const QString ambiente = SemBrancosXmlNasPontas(TextoDoFilho(infProt, QStringLiteral("tpAmb")));
        if (ambiente != ambienteDaNota)
            Recusar(QStringLiteral("o protocolo é de outro ambiente (tpAmb \"%1\" no protocolo, \"%2\" na nota)")
                        .arg(ambiente.left(40), ambienteDaNota.left(40)));
    }
    // What the envelope keeps after the invoice is filed and sent with it: the events of
    // another invoice (its cancellation) would travel as this one's.
    for (xmlNodePtr evento : v.Eventos) {
        const QStringList chaves = ChavesDoEvento(evento);
        if (chaves.isEmpty())
            Recusar(QStringLiteral("o evento <%1> não traz a chave da nota (chNFe)").arg(KerboDFeXs::NomeLocal(evento)));
        for (const QString& chave : chaves)
            if (chave != chaveDaNota)
                Recusar(QStringLiteral("o evento <%1> é de outra nota (chNFe \"%2\", nota Id \"%3\")")
                            .arg(KerboDFeXs::NomeLocal(evento), chave.left(60), r.Id));
    }

    // The span, from a walk of the same text that the parse above has shown well-formed.
    const QList<TTrechoXml> elementos = ElementosAte(ATexto, Profundidade(nfe));
    r.NFeComXmlns = ElementoComXmlns(ATexto, nfe, TrechoNoCaminho(elementos, Caminho(nfe)));

    QByteArray leitura;
    leitura.reserve(ATexto.size() + ATexto.size() / 4);
    Escrever(leitura, nfe);
    if (infProt) {
        Escrever(leitura, infProt->parent, infProt);
        r.Protocolo = true;
    }
    r.Leitura = QString::fromUtf8(leitura);
    return r;
}

QStringList NFesDoLote(const QString& ATextoOriginal)
{
    RecusarExcessos(ATextoOriginal);
    RecusarLoteGrande(ATextoOriginal);
    const QString ATexto = SemLetrasNomeadas(ATextoOriginal);
    const KerboDFeXs::TDocXml doc = Analisar(ATexto);
    TVisita v;
    Visitar(reinterpret_cast<xmlNodePtr>(doc.get()), true, v);
    if (!v.Entidade.isEmpty())
        Recusar(v.Entidade);
    if (!v.Copia.isEmpty())
        Recusar(v.Copia);
    if (!v.Marcacao.isEmpty())
        Recusar(v.Marcacao);
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    // The lot number, the synchronous flag, then the invoices, each signed by itself.
    QStringList filhos = FilhosElemento(raiz);
    const qsizetype notas = filhos.count(QStringLiteral("NFe"));
    if (!NomeDe(raiz, "enviNFe") || notas == 0 ||
        (filhos.first(filhos.size() - notas) != QStringList{QStringLiteral("idLote")} &&
         filhos.first(filhos.size() - notas) != QStringList{QStringLiteral("idLote"), QStringLiteral("indSinc")}))
        Recusar(QStringLiteral("o lote enviNFe deve conter idLote, indSinc e as NFe (contém: %1)")
                    .arg(filhos.join(QStringLiteral(", "))));
    // The walk gives the root, then its children in the order of the parse.
    const QList<TTrechoXml> elementos = ElementosAte(ATexto, 1);
    QStringList r;
    qsizetype k = 0;
    for (xmlNodePtr c = raiz->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        ++k;
        if (!NomeDe(c, "NFe"))
            continue;
        RecusarForaDoNamespaceNFe(c);
        r << ElementoComXmlns(ATexto, c, k < elementos.size() ? &elementos[k] : nullptr);
    }
    return r;
}

}  // namespace KerboNFeEstrutura
