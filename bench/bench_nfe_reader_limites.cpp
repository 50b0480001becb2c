// The invoice list over the largest texts it takes (up to the 16 MiB bound): each shape
// that repeats one small piece as often as the bound lets it, loaded once per iteration
// through LoadFromString, refused or not. Every one must stay far under 2 s; the time of
// each is what a monitored folder holding such a file would cost.

#include "Exception.h"
#include "KerboNFe.h"
#include "KerboNFeNotasFiscais.h"
#include "KerboNFeNotasFiscaisEstrutura.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kNS = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kChave = QStringLiteral("35260111222333000181550010000000011000000011");

QString InfNFe(const QString& dentro)
{
    return QStringLiteral("<infNFe versao=\"4.00\" Id=\"NFe") + kChave +
           QStringLiteral("\"><ide><cUF>35</cUF><nNF>1</nNF><mod>55</mod></ide>") + dentro + QStringLiteral("</infNFe>");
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

void BM_CarregarNoLimite(benchmark::State& state)
{
    const int qual = int(state.range(0));
    const QString texto = Formato(qual);
    TKerboNFe nfe;
    std::string resultado;
    for (auto _ : state) {
        nfe.NotasFiscais().Clear();
        try {
            nfe.NotasFiscais().LoadFromString(texto);
            resultado = "carregou " + std::to_string(nfe.NotasFiscais().Count());
        } catch (const Exception& e) {
            resultado = "recusou: " + e.Message().left(90).toStdString();
        }
    }
    state.SetLabel(std::string(kNomes[qual]) + " (" + std::to_string(texto.size() / 1024) + " KiB): " + resultado);
}
BENCHMARK(BM_CarregarNoLimite)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
