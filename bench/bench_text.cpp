#include "KerboUtil.h"

#include <benchmark/benchmark.h>

static void BM_TextoParaNativo(benchmark::State& state)
{
    const QString s = QStringLiteral("Nota fiscal eletrônica");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextoParaNativo(s));
}
BENCHMARK(BM_TextoParaNativo);
