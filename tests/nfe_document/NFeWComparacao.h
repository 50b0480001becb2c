#pragma once
// Round trip of a real document: read it into the model, write it again, and compare the
// two XML texts element by element with libxml2 (an independent parser), so a field the
// writer drops, adds, renames, reorders or formats differently shows up by its path.

#include "tessalNFe.h"
#include "tessalNFeR.h"
#include "tessalNFeW.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace NFeWComparacao {

struct TLiberarDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TLiberarDoc>;

inline TDocPtr LerDocumento(const QByteArray& xml)
{
    // Outside input: no network, no entities, no DTD; blanks between elements dropped.
    return TDocPtr(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS));
}

inline QString Nome(const xmlNode* n)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(n->name));
}

inline QString TextoDoNo(const xmlNode* n)
{
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c)).trimmed();
    xmlFree(c);
    return s;
}

inline QList<const xmlNode*> Filhos(const xmlNode* n)
{
    QList<const xmlNode*> r;
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            r.append(c);
    return r;
}

// Leaf texts are equal when equal as text, or when both are numbers of equal value
// ("1.5" and "1.50"): the layout fixes the decimals per field, other writers do not
// always follow it.
inline bool TextosIguais(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    return okA && okB && !a.isEmpty() && !b.isEmpty() && qAbs(x - y) < 1e-9;
}

inline void CompararNos(const xmlNode* a, const xmlNode* b, const QString& caminho, const QSet<QString>& ignorar,
                        QStringList& diferencas)
{
    // Attributes (namespace declarations are not attributes in libxml2).
    QMap<QString, QString> attrA, attrB;
    for (const xmlAttr* at = a->properties; at; at = at->next)
        attrA[Nome(reinterpret_cast<const xmlNode*>(at))] = TextoDoNo(reinterpret_cast<const xmlNode*>(at));
    for (const xmlAttr* at = b->properties; at; at = at->next)
        attrB[Nome(reinterpret_cast<const xmlNode*>(at))] = TextoDoNo(reinterpret_cast<const xmlNode*>(at));
    if (attrA != attrB)
        diferencas.append(caminho + QStringLiteral(" atributos: ") + QStringList(attrA.keys()).join(u',') + u'=' +
                          QStringList(attrA.values()).join(u',') + QStringLiteral(" / ") + QStringList(attrB.keys()).join(u',') +
                          u'=' + QStringList(attrB.values()).join(u','));

    QList<const xmlNode*> fa = Filhos(a), fb = Filhos(b);
    fa.removeIf([&](const xmlNode* n) { return ignorar.contains(Nome(n)); });
    fb.removeIf([&](const xmlNode* n) { return ignorar.contains(Nome(n)); });
    if (fa.isEmpty() && fb.isEmpty()) {
        const QString ta = TextoDoNo(a), tb = TextoDoNo(b);
        if (!TextosIguais(ta, tb))
            diferencas.append(caminho + QStringLiteral(": \"") + ta + QStringLiteral("\" / \"") + tb + u'"');
        return;
    }
    const qsizetype n = qMax(fa.size(), fb.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= fa.size()) {
            diferencas.append(caminho + u'/' + Nome(fb[i]) + QStringLiteral(": a mais na escrita"));
            continue;
        }
        if (i >= fb.size()) {
            diferencas.append(caminho + u'/' + Nome(fa[i]) + QStringLiteral(": falta na escrita"));
            continue;
        }
        if (Nome(fa[i]) != Nome(fb[i])) {
            diferencas.append(caminho + u'/' + Nome(fa[i]) + QStringLiteral(": escrito ") + Nome(fb[i]));
            return;  // once the order is off, the rest of this level says nothing more
        }
        CompararNos(fa[i], fb[i], caminho + u'/' + Nome(fa[i]), ignorar, diferencas);
    }
}

// Differences between two documents, one line per path; elements named in ignorar are
// left out at every level.
inline QStringList Comparar(const QByteArray& original, const QByteArray& escrito, const QSet<QString>& ignorar = {})
{
    TDocPtr da = LerDocumento(original), db = LerDocumento(escrito);
    if (!da)
        return {QStringLiteral("original ilegível")};
    if (!db)
        return {QStringLiteral("escrita ilegível")};
    const xmlNode* ra = xmlDocGetRootElement(da.get());
    const xmlNode* rb = xmlDocGetRootElement(db.get());
    QStringList diferencas;
    if (Nome(ra) != Nome(rb))
        diferencas.append(QStringLiteral("raiz: ") + Nome(ra) + QStringLiteral(" / ") + Nome(rb));
    else
        CompararNos(ra, rb, Nome(ra), ignorar, diferencas);
    return diferencas;
}

// The NF-e 4.00 documents (NFe or nfeProc) among the fixtures of other projects.
inline QStringList FixturesNFe400(const QString& pastaFixtures)
{
    QStringList r;
    for (const QString& sub : {QStringLiteral("sped-nfe"), QStringLiteral("danfe")}) {
        QDir dir(pastaFixtures + u'/' + sub);
        for (const QString& nome : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(nome));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray xml = f.readAll();
            if (xml.contains("<infNFe ") && xml.contains("versao=\"4.00\"") && !xml.contains("<resNFe"))
                r.append(dir.filePath(nome));
        }
    }
    return r;
}

// Reads the text into a model, writes it and hands back the written text (UTF-8).
struct TIdaEVolta {
    TNFe NFe;
    QByteArray Escrito;
    QStringList Alertas;
};

inline void LerEEscrever(const QByteArray& original, TIdaEVolta& r)
{
    TNFeR leitor(&r.NFe);
    leitor.Leitor.Arquivo = QString::fromUtf8(original);
    leitor.LerXml();
    TNFeW escritor(r.NFe);
    escritor.GerarXml();
    r.Escrito = escritor.Gerador().ArquivoFormatoXML.toUtf8();
    r.Alertas = escritor.Gerador().ListaDeAlertas;
}

}  // namespace NFeWComparacao
