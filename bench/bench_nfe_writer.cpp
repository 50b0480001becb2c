// NF-e writing speed: TNFeW::GerarXml of the largest NF-e 4.00 fixture, read once into
// the model, beside TNFeR::LerXml of the same document and beside libxml2 building the same
// tree node by node and dumping it as text, in the same run. Both report
// documents per second (items) and bytes per second (of the text written or read).

#include "tessalNFe.h"
#include "tessalNFeR.h"
#include "tessalNFeW.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct TDocumento {
    QString Nome;
    QByteArray Bytes;
};

// The largest fixture holding an NF-e of layout 4.00 (sped-nfe and danfe).
const TDocumento& MaiorDocumento()
{
    static const TDocumento doc = [] {
        TDocumento maior;
        const QDir raiz(QString::fromUtf8(TRATAXML_FIXTURES_DIR));
        for (const QString& pasta : {QStringLiteral("sped-nfe"), QStringLiteral("danfe")}) {
            const QDir dir(raiz.filePath(pasta));
            for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
                QFile f(info.filePath());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = f.readAll();
                if (bytes.contains("<infNFe ") && bytes.contains("versao=\"4.00\"") && bytes.size() > maior.Bytes.size())
                    maior = {pasta + u'/' + info.fileName(), bytes};
            }
        }
        return maior;
    }();
    return doc;
}

bool Preparar(benchmark::State& state)
{
    const TDocumento& doc = MaiorDocumento();
    if (doc.Bytes.isEmpty()) {
        state.SkipWithError("fixtures folder absent");
        return false;
    }
    state.SetLabel(doc.Nome.toStdString());
    return true;
}

void BM_GerarXml(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    TNFe nfe;
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = QString::fromUtf8(MaiorDocumento().Bytes);
    leitor.LerXml();
    // One writer per invoice, as the invoice list keeps it; every run starts afresh.
    TNFeW escritor(nfe);
    escritor.GerarXml();
    const int64_t tamanho = escritor.Gerador().ArquivoFormatoXML.toUtf8().size();  // the same every run
    for (auto _ : state) {
        escritor.GerarXml();
        benchmark::DoNotOptimize(escritor.Gerador().ArquivoFormatoXML.size());
    }
    state.counters["itens"] = nfe.Det.Count();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * tamanho);
}
BENCHMARK(BM_GerarXml);

void BM_LerXml(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    const QString texto = QString::fromUtf8(MaiorDocumento().Bytes);
    for (auto _ : state) {
        TNFe nfe;
        TNFeR leitor(&nfe);
        leitor.Leitor.Arquivo = texto;
        leitor.LerXml();
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(MaiorDocumento().Bytes.size()));
}
BENCHMARK(BM_LerXml);

// Builds in `doc` a copy of the element, node by node through the tree API, the way a writer
// on libxml2 would put the document together from its values.
xmlNodePtr Construir(xmlDocPtr doc, const xmlNode* origem)
{
    xmlNodePtr novo = xmlNewDocNode(doc, nullptr, origem->name, nullptr);
    for (const xmlNs* ns = origem->nsDef; ns; ns = ns->next)
        xmlNewNs(novo, ns->href, ns->prefix);
    for (const xmlAttr* a = origem->properties; a; a = a->next)
        xmlNewProp(novo, a->name, a->children ? a->children->content : nullptr);
    for (const xmlNode* filho = origem->children; filho; filho = filho->next) {
        if (filho->type == XML_ELEMENT_NODE)
            xmlAddChild(novo, Construir(doc, filho));
        else if (filho->type == XML_TEXT_NODE)
            xmlAddChild(novo, xmlNewDocText(doc, filho->content));
    }
    return novo;
}

// Peer of BM_GerarXml: the same document built as a libxml2 tree and dumped to text.
void BM_Libxml2ConstruirEDespejar(benchmark::State& state)
{
    if (!Preparar(state))
        return;
    const QByteArray& bytes = MaiorDocumento().Bytes;
    xmlDocPtr fonte = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!fonte) {
        state.SkipWithError("libxml2 could not read the document");
        return;
    }
    const xmlNode* raiz = xmlDocGetRootElement(fonte);
    int64_t tamanho = 0;
    for (auto _ : state) {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(doc, Construir(doc, raiz));
        xmlChar* texto = nullptr;
        int n = 0;
        xmlDocDumpMemoryEnc(doc, &texto, &n, "UTF-8");
        tamanho = n;
        benchmark::DoNotOptimize(texto);
        xmlFree(texto);
        xmlFreeDoc(doc);
    }
    xmlFreeDoc(fonte);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * tamanho);
}
BENCHMARK(BM_Libxml2ConstruirEDespejar);

}  // namespace
