// INI reading: a file of 100,000 sections looked up section by section, beside Qt's own INI
// reader on the same file, and the INI form of an NF-e of 999 items read into a document.

#include "IniFiles.h"
#include "KerboNFeIniLeitor.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSecoes = 100000;

QString Secao(int i)
{
    return QStringLiteral("Secao%1").arg(i, 6, 10, QChar(u'0'));
}

const QString& TextoGrande()
{
    static const QString texto = [] {
        QString s;
        for (int i = 0; i < kSecoes; ++i)
            s += u'[' + Secao(i) + QStringLiteral("]\nCodigo=%1\nDescricao=Produto %1\nValor=1.50\n").arg(i);
        return s;
    }();
    return texto;
}

// Loads the text and reads one key of every section, by a name in other case.
void BM_MemIni_100000Secoes(benchmark::State& state)
{
    const QString& texto = TextoGrande();
    qint64 soma = 0;
    for (auto _ : state) {
        TMemIniFile ini;
        ini.LoadFromText(texto);
        for (int i = 0; i < kSecoes; ++i)
            soma += ini.ReadInteger(Secao(i).toUpper(), QStringLiteral("codigo"), 0);
    }
    benchmark::DoNotOptimize(soma);
}
BENCHMARK(BM_MemIni_100000Secoes)->Unit(benchmark::kMillisecond);

// Peer: Qt's INI reader over the same file, the same reads.
void BM_QSettings_100000Secoes(benchmark::State& state)
{
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("grande.ini"));
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        f.write(TextoGrande().toUtf8());
    }
    qint64 soma = 0;
    for (auto _ : state) {
        QSettings ini(arquivo, QSettings::IniFormat);
        for (int i = 0; i < kSecoes; ++i)
            soma += ini.value(Secao(i) + QStringLiteral("/Codigo")).toInt();
    }
    benchmark::DoNotOptimize(soma);
}
BENCHMARK(BM_QSettings_100000Secoes)->Unit(benchmark::kMillisecond);

// An NF-e of 999 items in its INI form: product, ICMS, PIS and COFINS of each item.
const QString& NFeIni999()
{
    static const QString texto = [] {
        QString s = QStringLiteral(
            "[infNFe]\nversao=4.00\n[Identificacao]\ncNF=12345678\nnatOp=VENDA\nmod=55\nserie=1\nnNF=1\n"
            "dhEmi=10/03/2026 10:00:00\ntpNF=1\nidDest=1\ncMunFG=3550308\ntpImp=1\ntpEmis=1\nfinNFe=1\n"
            "indFinal=1\nindPres=1\n[Emitente]\nCNPJCPF=11222333000181\nxNome=EMPRESA TESTE LTDA\n"
            "IE=111111111111\nxLgr=Rua A\nnro=1\nxBairro=Centro\ncMun=3550308\nxMun=Sao Paulo\nUF=SP\nCEP=01000000\n"
            "CRT=3\n[Destinatario]\nCNPJCPF=06929383000163\nxNome=CLIENTE\nindIEDest=9\nxLgr=Rua B\nnro=2\n"
            "xBairro=Centro\ncMun=3550308\nxMun=Sao Paulo\nUF=SP\nCEP=01000000\n");
        for (int i = 1; i <= 999; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'));
            s += QStringLiteral("[Produto%1]\ncProd=%2\ncEAN=SEM GTIN\nxProd=Produto de teste %2\nNCM=73181500\n"
                                "CFOP=5102\nuCom=UN\nqCom=1\nvUnCom=10\nvProd=10\ncEANTrib=SEM GTIN\nuTrib=UN\n"
                                "qTrib=1\nvUnTrib=10\nindTot=1\n"
                                "[ICMS%1]\norig=0\nCST=00\nmodBC=3\nvBC=10\npICMS=18\nvICMS=1.80\n"
                                "[PIS%1]\nCST=01\nvBC=10\npPIS=1.65\nvPIS=0.17\n"
                                "[COFINS%1]\nCST=01\nvBC=10\npCOFINS=7.60\nvCOFINS=0.76\n")
                     .arg(n)
                     .arg(i);
        }
        s += QStringLiteral("[Total]\nvBC=9990\nvICMS=1798.20\nvProd=9990\nvNF=9990\n[Transportador]\nmodFrete=9\n");
        return s;
    }();
    return texto;
}

void BM_LerNFeIni_999Itens(benchmark::State& state)
{
    const QString& texto = NFeIni999();
    const KerboNFeIni::TContexto ctx;
    for (auto _ : state) {
        TMemIniFile ini;
        ini.LoadFromText(texto);
        TNFe nfe;
        KerboNFeIni::LerNFeIni(ini, nfe, ctx);
        if (nfe.Det.Count() != 999) {
            state.SkipWithError("items not read");
            return;
        }
    }
}
BENCHMARK(BM_LerNFeIni_999Itens)->Unit(benchmark::kMillisecond);

}  // namespace
