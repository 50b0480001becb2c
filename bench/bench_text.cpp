// Text routines on what they meet in practice: whole documents (about 50 KB of NF-e-like
// XML) for the replace and the accent folding, single fields for the per-field routines.
#include "KerboDFeWebService.h"
#include "KerboUtil.h"
#include "MascaraPorPadroes.h"

#include <libxml/parser.h>


#include <benchmark/benchmark.h>

namespace {

const QString& DocumentoXml()
{
    static const QString xml = [] {
        QString s = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe3524"
            "0112345678000195550010000012341123456789\" versao=\"4.00\"><emit><CNPJ>12345678000195</CNPJ>"
            "<xNome>Comércio de Peças São João Ltda</xNome><enderEmit><xLgr>Avenida Paulista</xLgr>"
            "<nro>1000</nro><xBairro>Bela Vista</xBairro><xMun>São Paulo</xMun><UF>SP</UF></enderEmit></emit>");
        for (int i = 1; s.size() < 50 * 1024; ++i) {
            s += QStringLiteral(
                     "<det nItem=\"%1\"><prod><cProd>%1</cProd><cEAN>7891234567895</cEAN><xProd>Parafuso "
                     "sextavado aço inox M8 &amp; porca – código %1</xProd><NCM>73181500</NCM><CFOP>5102</CFOP>"
                     "<uCom>UN</uCom><qCom>10.0000</qCom><vUnCom>1.2500000000</vUnCom><vProd>12.50</vProd></prod>"
                     "<imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><vBC>12.50</vBC><pICMS>18.00</pICMS>"
                     "<vICMS>2.25</vICMS></ICMS00></ICMS></imposto><infAdProd>Observação: entrega após "
                     "às 14h</infAdProd></det>\r\n")
                     .arg(i);
        }
        s += QStringLiteral("</infNFe></NFe></nfeProc>");
        return s;
    }();
    return xml;
}

void BM_TextoSemAcentos_Documento(benchmark::State& state)
{
    const QString& xml = DocumentoXml();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextoSemAcentos(xml));
    state.SetBytesProcessed(int64_t(state.iterations()) * xml.size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_TextoSemAcentos_Documento);

// Old text, new text and flags of the replacements the system runs on whole documents.
void BM_SubstituirOcorrencias_Documento(benchmark::State& state)
{
    struct Caso {
        QString antigo, novo;
        TOpcoesSubstituicao opcoes;
    };
    static const Caso casos[] = {
        {QStringLiteral("&amp;"), QStringLiteral("&"), soSubstituirTodas},           // shrinks
        {QStringLiteral("<"), QStringLiteral("&lt;"), soSubstituirTodas},            // grows, many matches
        {QStringLiteral("\r\n"), QStringLiteral("\n\n"), soSubstituirTodas},         // same length: in place
        {QStringLiteral("<ICMS00>"), QStringLiteral("<ICMS20>"), soSubstituirTodas | soIgnorarCaixa},
        {QStringLiteral("</nfeProc>"), QString(), {}},                               // first only, at the end
    };
    const Caso& c = casos[state.range(0)];
    const QString& xml = DocumentoXml();
    for (auto _ : state)
        benchmark::DoNotOptimize(SubstituirOcorrencias(xml, c.antigo, c.novo, c.opcoes));
    state.SetBytesProcessed(int64_t(state.iterations()) * xml.size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_SubstituirOcorrencias_Documento)->DenseRange(0, 4);

// The same replace through Qt, for scale.
void BM_QStringReplace_Documento(benchmark::State& state)
{
    const QString& xml = DocumentoXml();
    for (auto _ : state)
        benchmark::DoNotOptimize(QString(xml).replace(QStringLiteral("<"), QStringLiteral("&lt;")));
    state.SetBytesProcessed(int64_t(state.iterations()) * xml.size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_QStringReplace_Documento);

// Per field: every written text field passes through the ANSI code page and may be folded,
// and every document number is compared by its digits.
void BM_TextoViaAnsi_Campo(benchmark::State& state)
{
    const QString campo = QStringLiteral("Parafuso sextavado aço inox M8 – código 123");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextoViaAnsi(campo));
}
BENCHMARK(BM_TextoViaAnsi_Campo);

void BM_TextoSemAcentos_Campo(benchmark::State& state)
{
    const QString campo = QStringLiteral("Comércio de Peças São João Ltda");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextoSemAcentos(campo));
}
BENCHMARK(BM_TextoSemAcentos_Campo);

void BM_ApenasDigitos_Campo(benchmark::State& state)
{
    const QString cnpj = QStringLiteral("12.345.678/0001-95");
    for (auto _ : state)
        benchmark::DoNotOptimize(ApenasDigitos(cnpj));
}
BENCHMARK(BM_ApenasDigitos_Campo);

void BM_CompletarZerosEsquerda_Campo(benchmark::State& state)
{
    const QString numero = QStringLiteral(" 1234 ");
    for (auto _ : state)
        benchmark::DoNotOptimize(CompletarZerosEsquerda(numero, 9));
}
BENCHMARK(BM_CompletarZerosEsquerda_Campo);

// --- Masking of secrets in saved messages and log lines (1 MB of text) ------------------------

// A megabyte of SOAP answers as they are logged, with a password element and attribute in each.
const QString& LogDeRespostas()
{
    static const QString texto = [] {
        QString s = QStringLiteral("<log>");
        for (int i = 0; s.size() < 1024 * 1024; ++i)
            s += QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><retorno id=\"%1\"><usuario>loja</usuario>"
                                "<senha>s3gr3d0-%1</senha><cfg pwd=\"x%1\" modo=\"1\"/><xMotivo>Autorizado o uso da "
                                "NF-e</xMotivo><chNFe>3524011234567800019555001000001234112345678%1</chNFe></retorno>"
                                "</soap:Body></soap:Envelope>\n")
                     .arg(i % 10);
        return s + QStringLiteral("</log>");
    }();
    return texto;
}

// A megabyte of "<senha " openings never closed: the text that made the pattern form quadratic.
const QString& AberturasSemFim()
{
    static const QString texto = [] {
        QString s;
        while (s.size() < 1024 * 1024)
            s += QStringLiteral("<senha x=");
        return s;
    }();
    return texto;
}

void BM_OcultarSegredos_1MB(benchmark::State& state)
{
    const QString& texto = state.range(0) == 0 ? LogDeRespostas() : AberturasSemFim();
    for (auto _ : state)
        benchmark::DoNotOptimize(TDFeWebService::OcultarSegredos(texto));
    state.SetBytesProcessed(int64_t(state.iterations()) * texto.size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_OcultarSegredos_1MB)->Arg(0)->Arg(1)->ArgName("sem_fim")->Unit(benchmark::kMillisecond);

// Peer: libxml2 parsing the same megabyte of answers (UTF-8), one pass over it.
void BM_Libxml2Parse_Log1MB(benchmark::State& state)
{
    const QByteArray bytes = LogDeRespostas().toUtf8();
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LogDeRespostas().size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_Libxml2Parse_Log1MB)->Unit(benchmark::kMillisecond);

// The masking as it was, on normal text only.
void BM_OcultarSegredosPorPadroes_1MB(benchmark::State& state)
{
    const QString& texto = LogDeRespostas();
    for (auto _ : state) {
        QString r = testsupport::OcultarPorPadroes(texto);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * texto.size() * int64_t(sizeof(QChar)));
}
BENCHMARK(BM_OcultarSegredosPorPadroes_1MB)->Unit(benchmark::kMillisecond);

}  // namespace
