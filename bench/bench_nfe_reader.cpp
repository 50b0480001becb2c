// NF-e reading speed: TNFeR::LerXml into a fresh model beside a plain libxml2 parse of
// the same text in the same run, for the smallest and the largest NF-e fixture; then
// generated invoices of 1 to 1,000 items (compact and indented, items per second, so
// the cost of an item can be compared across sizes) and one holding 2,000 autXML.
// The invoice list hands the reader the NFe written again from its parse: the reader over
// that text (LerXmlNormalizado) is the one to compare with the parse, and LerNaLista is the
// list's whole reading of a file (parse, checks, the text written again and the reader).

#include "KerboNFeNotasFiscaisEstrutura.h"
#include "tessalNFe.h"
#include "tessalNFeR.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

struct TDocumento {
    QString Nome;
    QByteArray Bytes;
};

// The smallest and the largest fixture holding an NF-e (sped-nfe/*.xml, danfe/*.xml).
const std::pair<TDocumento, TDocumento>& Fixtures()
{
    static const std::pair<TDocumento, TDocumento> docs = [] {
        TDocumento menor, maior;
        const QDir raiz(QString::fromUtf8(TRATAXML_FIXTURES_DIR));
        for (const QString& pasta : {QStringLiteral("sped-nfe"), QStringLiteral("danfe")}) {
            const QDir dir(raiz.filePath(pasta));
            for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
                QFile f(info.filePath());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = f.readAll();
                if (!bytes.contains("<NFe"))
                    continue;
                const TDocumento d{pasta + u'/' + info.fileName(), bytes};
                if (bytes.size() > maior.Bytes.size())
                    maior = d;
                if (menor.Bytes.isEmpty() || bytes.size() < menor.Bytes.size())
                    menor = d;
            }
        }
        return std::make_pair(menor, maior);
    }();
    return docs;
}

const TDocumento& Fixture(int qual)
{
    return qual == 0 ? Fixtures().first : Fixtures().second;
}

// The fixture the run asks for (arg 0), named in the label; null, the run skipped, without one.
const TDocumento* FixtureDaExecucao(benchmark::State& state)
{
    const TDocumento& doc = Fixture(int(state.range(0)));
    if (doc.Bytes.isEmpty()) {
        state.SkipWithError("fixtures folder absent");
        return nullptr;
    }
    state.SetLabel(doc.Nome.toStdString());
    return &doc;
}

void LerUmaVez(const QString& texto)
{
    TNFe nfe;
    TNFeR leitor(&nfe);
    leitor.Leitor.Arquivo = texto;
    leitor.LerXml();
    benchmark::DoNotOptimize(nfe.Det.Count());
}

void Libxml2UmaVez(const QByteArray& bytes)
{
    xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

// Runs AUmaVez over the fixture of the run (Arg 0: the smallest, 1: the largest) and counts
// its bytes; APreparar turns the fixture into what each iteration takes, outside the timing.
template <typename Preparar, typename UmaVez>
void SobreFixture(benchmark::State& state, Preparar APreparar, UmaVez AUmaVez)
{
    const TDocumento* fixture = FixtureDaExecucao(state);
    if (!fixture)
        return;
    const auto entrada = APreparar(*fixture);
    for (auto _ : state)
        AUmaVez(entrada);
    state.SetBytesProcessed(state.iterations() * int64_t(fixture->Bytes.size()));
}

// The text as the invoice list hands it over: already decoded.
QString Texto(const TDocumento& doc) { return QString::fromUtf8(doc.Bytes); }

void BM_LerXml(benchmark::State& state)
{
    SobreFixture(state, Texto, [](const QString& t) { LerUmaVez(t); });
}
BENCHMARK(BM_LerXml)->Arg(0)->Arg(1);

void BM_LerXmlNormalizado(benchmark::State& state)
{
    SobreFixture(
        state, [](const TDocumento& doc) { return KerboNFeEstrutura::LocalizarNFe(Texto(doc)).Leitura; },
        [](const QString& t) { LerUmaVez(t); });
}
BENCHMARK(BM_LerXmlNormalizado)->Arg(0)->Arg(1);

void BM_LerNaLista(benchmark::State& state)
{
    SobreFixture(state, Texto, [](const QString& t) { LerUmaVez(KerboNFeEstrutura::LocalizarNFe(t).Leitura); });
}
BENCHMARK(BM_LerNaLista)->Arg(0)->Arg(1);

void BM_Libxml2Parse(benchmark::State& state)
{
    SobreFixture(state, [](const TDocumento& doc) { return doc.Bytes; }, [](const QByteArray& b) { Libxml2UmaVez(b); });
}
BENCHMARK(BM_Libxml2Parse)->Arg(0)->Arg(1);

// ---------------------------------------------------------------------------
// Generated invoices

QString Cabecalho(const QString& nl, const QString& recuo)
{
    const QString r2 = recuo + recuo;
    return QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">") + nl + recuo +
           QStringLiteral("<infNFe versao=\"4.00\" Id=\"NFe35200114200166000187550010000000011000000011\">") + nl + r2 +
           QStringLiteral("<ide><cUF>35</cUF><cNF>00000001</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie>"
                          "<nNF>1</nNF><dhEmi>2020-01-31T10:20:30-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest>"
                          "<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>1</cDV><tpAmb>2</tpAmb>"
                          "<finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
                          "<verProc>1.0</verProc></ide>") +
           nl + r2 +
           QStringLiteral("<emit><CNPJ>14200166000187</CNPJ><xNome>Emitente</xNome><enderEmit><xLgr>Rua</xLgr>"
                          "<nro>1</nro><xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF>"
                          "<CEP>01001000</CEP></enderEmit><IE>111111111111</IE><CRT>3</CRT></emit>") +
           nl + r2 +
           QStringLiteral("<dest><CPF>12345678909</CPF><xNome>Destinatario</xNome><indIEDest>9</indIEDest></dest>") + nl;
}

QString Rodape(const QString& nl, const QString& recuo)
{
    const QString r2 = recuo + recuo;
    return r2 +
           QStringLiteral("<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vProd>10.00</vProd>"
                          "<vNF>10.00</vNF></ICMSTot></total>") +
           nl + r2 + QStringLiteral("<transp><modFrete>9</modFrete></transp>") + nl + r2 +
           QStringLiteral("<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag></pag>") + nl + recuo +
           QStringLiteral("</infNFe>") + nl + QStringLiteral("</NFe>") + nl;
}

QString Item(int n, const QString& nl, const QString& recuo)
{
    const QString r3 = recuo + recuo + recuo;
    const QString r4 = r3 + recuo;
    QString t = recuo + recuo + QStringLiteral("<det nItem=\"%1\">").arg(n) + nl;
    t += r3 + QStringLiteral("<prod>") + nl;
    for (const auto& [tag, valor] :
         std::initializer_list<std::pair<const char*, QString>>{{"cProd", QString::number(1000 + n)},
                                                                {"cEAN", "SEM GTIN"},
                                                                {"xProd", QStringLiteral("Produto %1").arg(n)},
                                                                {"NCM", "61091000"},
                                                                {"CFOP", "5102"},
                                                                {"uCom", "UN"},
                                                                {"qCom", "1.0000"},
                                                                {"vUnCom", "10.0000000000"},
                                                                {"vProd", "10.00"},
                                                                {"cEANTrib", "SEM GTIN"},
                                                                {"uTrib", "UN"},
                                                                {"qTrib", "1.0000"},
                                                                {"vUnTrib", "10.0000000000"},
                                                                {"indTot", "1"}})
        t += r4 + u'<' + QLatin1String(tag) + u'>' + valor + QStringLiteral("</") + QLatin1String(tag) + u'>' + nl;
    t += r3 + QStringLiteral("</prod>") + nl;
    t += r3 +
         QStringLiteral("<imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC>"
                        "<pICMS>18.00</pICMS><vICMS>1.80</vICMS></ICMS00></ICMS><PIS><PISAliq><CST>01</CST>"
                        "<vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.17</vPIS></PISAliq></PIS><COFINS><COFINSAliq>"
                        "<CST>01</CST><vBC>10.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0.76</vCOFINS></COFINSAliq>"
                        "</COFINS></imposto>") +
         nl;
    t += recuo + recuo + QStringLiteral("</det>") + nl;
    return t;
}

const QString& Gerado(int itens, bool recuado, int autXML = 0)
{
    static std::map<std::tuple<int, bool, int>, QString> cache;
    QString& t = cache[{itens, recuado, autXML}];
    if (t.isEmpty()) {
        const QString nl = recuado ? QStringLiteral("\r\n") : QString();
        const QString recuo = recuado ? QStringLiteral("  ") : QString();
        t = Cabecalho(nl, recuo);
        for (int k = 0; k < autXML; ++k)
            t += QStringLiteral("<autXML></autXML>");
        for (int n = 1; n <= itens; ++n)
            t += Item(n, nl, recuo);
        t += Rodape(nl, recuo);
    }
    return t;
}

// Arg 0: items; arg 1: indented (CR LF and blanks) or compact.
void BM_LerXmlItens(benchmark::State& state)
{
    const int itens = int(state.range(0));
    const QString& texto = Gerado(itens, state.range(1) != 0);
    for (auto _ : state)
        LerUmaVez(texto);
    state.SetItemsProcessed(state.iterations() * itens);
    state.SetBytesProcessed(state.iterations() * int64_t(texto.size()));
}
BENCHMARK(BM_LerXmlItens)->ArgsProduct({{1, 10, 100, 1000}, {0, 1}})->ArgNames({"itens", "recuado"});

void BM_LerNaListaItens(benchmark::State& state)
{
    const int itens = int(state.range(0));
    const QString& texto = Gerado(itens, state.range(1) != 0);
    for (auto _ : state)
        LerUmaVez(KerboNFeEstrutura::LocalizarNFe(texto).Leitura);
    state.SetItemsProcessed(state.iterations() * itens);
    state.SetBytesProcessed(state.iterations() * int64_t(texto.size()));
}
// The list takes the 990 items of the layout at most.
BENCHMARK(BM_LerNaListaItens)->ArgsProduct({{1, 990}, {0, 1}})->ArgNames({"itens", "recuado"});

void BM_Libxml2ParseItens(benchmark::State& state)
{
    const int itens = int(state.range(0));
    const QByteArray bytes = Gerado(itens, state.range(1) != 0).toUtf8();
    for (auto _ : state)
        Libxml2UmaVez(bytes);
    state.SetItemsProcessed(state.iterations() * itens);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_Libxml2ParseItens)->ArgsProduct({{1, 10, 100, 1000}, {0, 1}})->ArgNames({"itens", "recuado"});

// 2,000 empty autXML elements and one item.
void BM_LerXmlAutXML(benchmark::State& state)
{
    const QString& texto = Gerado(1, false, 2000);
    for (auto _ : state)
        LerUmaVez(texto);
    state.SetBytesProcessed(state.iterations() * int64_t(texto.size()));
}
BENCHMARK(BM_LerXmlAutXML);

}  // namespace
