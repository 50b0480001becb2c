#include "KerboNFeNotasFiscaisEstrutura.h"

#include "KerboDFeXsShared.h"

#include <QRegularExpression>
#include <QSet>

#include <libxml/tree.h>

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
        QStringLiteral("nfeProc"), QStringLiteral("NFe"), QStringLiteral("protNFe"), QStringLiteral("infProt"),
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

QString MotivoCopia(int tipo)
{
    return QStringLiteral("há uma cópia de NFe ou infNFe escondida em %1").arg(TipoDoNo(tipo));
}

struct TVisita {
    std::vector<xmlNodePtr> NFe;
    std::vector<xmlNodePtr> infNFe;
    std::vector<xmlNodePtr> protNFe;
    // The first fault of each kind, told in this order once the tree is walked.
    QString Entidade;
    QString Copia;
    QString ForaDoAssinado;
};

// The whole tree, top-level comments and instructions included.
void Visitar(xmlNodePtr pai, bool dentroDoAssinado, TVisita& v)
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
            const bool dentro = dentroDoAssinado || nome == QLatin1String("infNFe");
            if (!dentro && !NomesForaDoGrupoAssinado().contains(nome) && v.ForaDoAssinado.isEmpty())
                v.ForaDoAssinado = QStringLiteral("o elemento <%1> está fora do grupo assinado infNFe").arg(nome);
            Visitar(no, dentro, v);
            break;
        }
        case XML_COMMENT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE: {
            const QString conteudo = ConteudoDe(no);
            if (ContemMarcacaoNFe(conteudo) && v.Copia.isEmpty())
                v.Copia = MotivoCopia(no->type);
            // Unsigned markup kept as text would still be seen by a reader that searches tags.
            if (!dentroDoAssinado && no->type != XML_COMMENT_NODE && conteudo.contains(u'<') &&
                v.ForaDoAssinado.isEmpty())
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

}  // namespace

bool ContemMarcacaoNFe(QStringView ATexto)
{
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
            // Attribute values may hold ">" and "/": skip them whole.
            qsizetype j = f;
            QChar aspas;
            for (; j < n; ++j) {
                const QChar c = t[j];
                if (!aspas.isNull()) {
                    if (c == aspas)
                        aspas = QChar();
                } else if (c == u'"' || c == u'\'') {
                    aspas = c;
                } else if (c == u'>') {
                    break;
                }
            }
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

TNFeLocalizada LocalizarNFe(const QString& ATexto)
{
    KerboDFeXs::TErroXml erroXml;
    const KerboDFeXs::TDocXml doc = KerboDFeXs::LerXml(ATexto.toUtf8(), &erroXml);
    if (!doc)
        Recusar(erroXml.Linha > 0 ? QStringLiteral("XML mal formado (linha %1, coluna %2): %3")
                                        .arg(erroXml.Linha)
                                        .arg(erroXml.Coluna)
                                        .arg(erroXml.Mensagem)
                                  : QStringLiteral("XML mal formado: %1").arg(erroXml.Mensagem));
    xmlDocPtr d = doc.get();
    if (d->intSubset || d->extSubset)
        Recusar(QStringLiteral("o XML traz DTD ou entidades"));

    TVisita v;
    Visitar(reinterpret_cast<xmlNodePtr>(d), false, v);
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    const QString nomeRaiz = KerboDFeXs::NomeLocal(raiz);

    if (!v.Entidade.isEmpty())
        Recusar(v.Entidade);
    if (!v.Copia.isEmpty())
        Recusar(v.Copia);
    if (v.NFe.empty())
        Recusar(QStringLiteral("NFe não encontrada no XML"));
    if (v.NFe.size() > 1)
        Recusar(QStringLiteral("o XML contém %1 elementos NFe; somente uma NF-e pode ser lida por vez").arg(v.NFe.size()));
    if (v.infNFe.size() != 1)
        Recusar(QStringLiteral("o XML contém %1 grupos infNFe; a NF-e deve ter exatamente um").arg(v.infNFe.size()));
    xmlNodePtr nfe = v.NFe.front();
    xmlNodePtr inf = v.infNFe.front();
    const bool soltaNaRaiz = nfe == raiz;
    const bool dentroDoProc = nomeRaiz == QLatin1String("nfeProc") && nfe->parent == raiz;
    if (!soltaNaRaiz && !dentroDoProc)
        Recusar(QStringLiteral("a NFe deve ser o elemento raiz ou estar diretamente em nfeProc (está em <%1>)")
                    .arg(nfe->parent && nfe->parent->type == XML_ELEMENT_NODE ? KerboDFeXs::NomeLocal(nfe->parent)
                                                                               : nomeRaiz));
    if (inf->parent != nfe)
        Recusar(QStringLiteral("o grupo infNFe não está diretamente na NFe"));
    if (!v.ForaDoAssinado.isEmpty())
        Recusar(v.ForaDoAssinado);
    const QStringList filhosNFe = FilhosElemento(nfe);
    if (!FilhosDaNFeEmOrdem(filhosNFe))
        Recusar(QStringLiteral("a NFe deve conter infNFe, infNFeSupl e Signature, nesta ordem (contém: %1)")
                    .arg(filhosNFe.join(QStringLiteral(", "))));
    if (dentroDoProc) {
        const QStringList filhosProc = FilhosElemento(raiz);
        if (filhosProc != QStringList{QStringLiteral("NFe")} &&
            filhosProc != QStringList{QStringLiteral("NFe"), QStringLiteral("protNFe")})
            Recusar(QStringLiteral("o nfeProc deve conter a NFe e o seu protocolo (contém: %1)")
                        .arg(filhosProc.join(QStringLiteral(", "))));
    }
    if (v.protNFe.size() > 1 || (!v.protNFe.empty() && v.protNFe.front()->parent != raiz))
        Recusar(QStringLiteral("o protocolo protNFe deve ser um só, ao lado da NFe no nfeProc"));

    TNFeLocalizada r;
    r.Id = KerboDFeXs::Atributo(inf, QStringLiteral("Id"));
    r.Assinada = filhosNFe.last() == QLatin1String("Signature");
    if (!v.protNFe.empty()) {
        xmlNodePtr infProt = KerboDFeXs::FilhoElemento(v.protNFe.front(), QStringLiteral("infProt"));
        const QString chave = infProt ? TextoDoFilho(infProt, QStringLiteral("chNFe")).trimmed() : QString();
        const QString chaveDaNota = r.Id.startsWith(QLatin1String("NFe")) ? r.Id.mid(3) : r.Id;
        if (chave.isEmpty() || chave != chaveDaNota)
            Recusar(QStringLiteral("o protocolo é de outra nota (chNFe \"%1\", nota Id \"%2\")").arg(chave, r.Id));
    }

    // The spans, from a walk of the same text that the parse above has shown well-formed.
    QList<TTrechoXml> trechos;
    QString erro;
    if (!PercorrerXml(ATexto, 1, trechos, erro))
        Recusar(QStringLiteral("XML mal formado: ") + erro);
    QList<TTrechoXml> elementos;
    for (const TTrechoXml& t : trechos)
        if (t.Tipo == TTrechoXml::Elemento)
            elementos << t;
    const auto nomeDe = [](const TTrechoXml& t) { return NomeLocal(t.Nome); };
    if (elementos.isEmpty() || nomeDe(elementos.front()) != nomeRaiz)
        Recusar(QStringLiteral("a leitura do XML não confere"));
    const TTrechoXml* trechoNFe = soltaNaRaiz ? &elementos.front() : nullptr;
    const TTrechoXml* trechoProt = nullptr;
    if (dentroDoProc) {
        QStringList nomes;
        for (const TTrechoXml& t : elementos) {
            if (t.Profundidade != 1)
                continue;
            nomes << nomeDe(t);
            if (nomeDe(t) == QLatin1String("NFe"))
                trechoNFe = &t;
            else if (nomeDe(t) == QLatin1String("protNFe"))
                trechoProt = &t;
        }
        if (nomes != FilhosElemento(raiz))
            Recusar(QStringLiteral("a leitura do XML não confere"));
    }
    if (!trechoNFe || trechoNFe->Fim <= trechoNFe->Inicio)
        Recusar(QStringLiteral("a leitura do XML não confere"));

    r.NFe = ATexto.mid(trechoNFe->Inicio, trechoNFe->Fim - trechoNFe->Inicio);
    if (trechoProt)
        r.protNFe = ATexto.mid(trechoProt->Inicio, trechoProt->Fim - trechoProt->Inicio);

    // The signature is checked on the element alone: it keeps the namespace it had in place.
    r.NFeComXmlns = r.NFe;
    const qsizetype fimInicio = r.NFe.indexOf(u'>');
    static const QRegularExpression xmlnsPadrao(QStringLiteral("\\sxmlns\\s*="));
    if (!xmlnsPadrao.match(QStringView(r.NFe).left(fimInicio)).hasMatch()) {
        const QString ns = nfe->ns && nfe->ns->href && !nfe->ns->prefix
                               ? QString::fromUtf8(reinterpret_cast<const char*>(nfe->ns->href))
                               : kNamespaceNFe;
        qsizetype p = 1;
        while (p < r.NFe.size() && CaractereDeNome(r.NFe[p]))
            ++p;
        r.NFeComXmlns.insert(p, QStringLiteral(" xmlns=\"") + ns + u'"');
    }
    return r;
}

}  // namespace KerboNFeEstrutura
