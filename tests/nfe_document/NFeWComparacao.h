#pragma once
// Round trip of a real document: read it into the model, write it again, and compare the
// two XML texts element by element with libxml2 (an independent parser), so a field the
// writer drops, adds, renames, reorders or formats differently shows up by its path.

#include "tessalNFe.h"
#include "tessalNFeR.h"
#include "tessalNFeW.h"
#include "tessalAuxiliar.h"
#include "KerboDFeUtil.h"
#include "KerboUtilTexto.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QRegularExpression>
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
// Line breaks of a text field become the writer's ";" and its blanks collapse, so both
// sides are brought to that form first.
inline QString FormaEscrita(const QString& s)
{
    static const QRegularExpression quebra(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    static const QRegularExpression aposPontoEVirgula(QStringLiteral(";\\s+"));
    QString r = s;
    r.replace(quebra, QStringLiteral(";"));
    r.replace(aposPontoEVirgula, QStringLiteral(";"));
    return r.simplified();
}

inline bool TextosIguais(const QString& a, const QString& b)
{
    if (a == b || FormaEscrita(a) == FormaEscrita(b))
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
        QString ta = TextoDoNo(a), tb = TextoDoNo(b);
        // The authority's receipt time keeps its own offset, which the model does not hold.
        if (Nome(a) == QStringLiteral("dhRecbto")) {
            ta.truncate(19);
            tb.truncate(19);
        }
        if (!TextosIguais(ta, tb))
            diferencas.append(caminho + QStringLiteral(": \"") + ta + QStringLiteral("\" / \"") + tb + u'"');
        return;
    }
    // An optional field left out because it is zero or empty is the layout's rule, not a
    // difference: the original may carry it all the same.
    auto vazio = [](const xmlNode* n) {
        if (!Filhos(n).isEmpty() || n->properties)
            return false;
        const QString t = TextoDoNo(n);
        bool ok = false;
        const double v = t.toDouble(&ok);
        return t.isEmpty() || (ok && v == 0);
    };
    qsizetype i = 0, j = 0;
    while (i < fa.size() || j < fb.size()) {
        if (i < fa.size() && (j >= fb.size() || Nome(fa[i]) != Nome(fb[j])) && vazio(fa[i])) {
            ++i;
            continue;
        }
        if (i >= fa.size()) {
            diferencas.append(caminho + u'/' + Nome(fb[j]) + QStringLiteral(": a mais na escrita"));
            ++j;
            continue;
        }
        if (j >= fb.size()) {
            diferencas.append(caminho + u'/' + Nome(fa[i]) + QStringLiteral(": falta na escrita"));
            ++i;
            continue;
        }
        if (Nome(fa[i]) != Nome(fb[j])) {
            diferencas.append(caminho + u'/' + Nome(fa[i]) + QStringLiteral(": escrito ") + Nome(fb[j]));
            return;  // once the order is off, the rest of this level says nothing more
        }
        CompararNos(fa[i], fb[j], caminho + u'/' + Nome(fa[i]), ignorar, diferencas);
        ++i;
        ++j;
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

// Reads the text into a model, writes it and hands back the written text (UTF-8). The
// writer takes what a caller would configure to reproduce the document: accents kept,
// the billing fields optional as the layout has them, and the UTC offset the document
// itself shows on dhEmi.
struct TIdaEVolta {
    TNFe NFe;
    QByteArray Escrito;
    QStringList Alertas;
    // The original key agrees with the fields it is made of (synthetic documents of other
    // projects do not always): only then must the rebuilt key be the same.
    bool ChaveCoerente = true;
};

inline QString OffsetDe(const QByteArray& xml, const char* tag)
{
    const QRegularExpression re(QStringLiteral("<%1>[^<]*([+-]\\d\\d:\\d\\d)</%1>").arg(QLatin1String(tag)));
    const auto m = re.match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1) : QString();
}

inline void LerEEscrever(const QByteArray& original, TIdaEVolta& r)
{
    TNFeR leitor(&r.NFe);
    leitor.Leitor.Arquivo = QString::fromUtf8(original);
    leitor.LerXml();

    const TNFe& n = r.NFe;
    const QString documento = Trim(n.Avulsa.CNPJ).isEmpty() ? n.Emit.CNPJCPF : n.Avulsa.CNPJ;
    const QString chave = MontarChaveAcesso(n.Ide.cUF, documento, n.Ide.serie, n.Ide.dEmi, n.Ide.nNF,
                                            TipoEmissaoParaTexto(n.Ide.tpEmis).toInt(), n.Ide.cNF < 0 ? -2 : n.Ide.cNF,
                                            n.Ide.modelo);
    r.ChaveCoerente = ApenasDigitos(n.infNFe.ID) == chave;

    TTimeZoneConf anterior;
    anterior.Assign(ConfiguracaoFusoHorario());
    const QString offset = OffsetDe(original, "dhEmi");
    if (!offset.isEmpty()) {
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        ConfiguracaoFusoHorario().SetTimeZoneStr(offset);
    }
    TNFeW escritor(r.NFe);
    escritor.Gerador().Opcoes.RetirarAcentos = false;
    escritor.Opcoes().CamposFatObrigatorios = false;
    escritor.GerarXml();
    ConfiguracaoFusoHorario().Assign(anterior);
    r.Escrito = escritor.Gerador().ArquivoFormatoXML.toUtf8();
    r.Alertas = escritor.Gerador().ListaDeAlertas;
}

// Without a coherent original key, the rebuilt key shows in these places only.
inline QStringList SemDiferencasDaChave(const QStringList& diferencas)
{
    QStringList r;
    for (const QString& d : diferencas)
        if (!d.contains(QStringLiteral("/infNFe atributos:")) && !d.contains(QStringLiteral("/ide/cDV:")) &&
            !d.contains(QStringLiteral("/Reference atributos:")))
            r.append(d);
    return r;
}

// A small NF-e 4.00 whose every required field is valid, so that a case under test adds
// its own alerts only.
inline void PreencherModelo(TNFe& n, double versao = 4.00, int modelo = 55)
{
    n.infNFe.SetVersao(versao);
    n.Ide.cUF = 35;
    n.Ide.cNF = 12345678;
    n.Ide.natOp = QStringLiteral("VENDA");
    n.Ide.modelo = modelo;
    n.Ide.serie = 1;
    n.Ide.nNF = 123;
    n.Ide.dEmi = EncodeDateTime(2024, 5, 10, 10, 20, 30, 0);
    n.Ide.tpNF = tnSaida;
    n.Ide.idDest = doInterna;
    n.Ide.cMunFG = 3550308;
    n.Ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
    n.Ide.tpEmis = teNormal;
    n.Ide.tpAmb = taProducao;
    n.Ide.finNFe = fnNormal;
    n.Ide.indFinal = cfConsumidorFinal;
    n.Ide.indPres = pcPresencial;
    n.Ide.procEmi = peAplicativoContribuinte;
    n.Ide.verProc = QStringLiteral("1.0");
    n.Emit.CNPJCPF = QStringLiteral("11222333000181");
    n.Emit.xNome = QStringLiteral("EMPRESA TESTE LTDA");
    n.Emit.IE = QStringLiteral("ISENTO");
    n.Emit.CRT = crtRegimeNormal;
    auto& e = n.Emit.EnderEmit;
    e.xLgr = QStringLiteral("RUA A");
    e.nro = QStringLiteral("1");
    e.xBairro = QStringLiteral("CENTRO");
    e.cMun = 3550308;
    e.xMun = QStringLiteral("SAO PAULO");
    e.UF = QStringLiteral("SP");
    e.CEP = 13010000;
    e.cPais = 1058;
    n.Dest.CNPJCPF = QStringLiteral("12345678909");
    n.Dest.xNome = QStringLiteral("CLIENTE TESTE");
    n.Dest.indIEDest = inNaoContribuinte;
    auto& d = n.Dest.EnderDest;
    d.xLgr = QStringLiteral("RUA B");
    d.nro = QStringLiteral("2");
    d.xBairro = QStringLiteral("CENTRO");
    d.cMun = 3550308;
    d.xMun = QStringLiteral("SAO PAULO");
    d.UF = QStringLiteral("SP");
    d.cPais = 1058;
    n.Transp.modFrete = mfSemFrete;
    auto* p = n.pag.New();
    p->tPag = fpDinheiro;
    p->vPag = Currency(10);
}

}  // namespace NFeWComparacao
