#pragma once

// How long a case runs. scripts/bench times each case (for at least two seconds where the case asks
// for it). bench/instructions.sh counts instructions instead: it sets PENDRIX_BENCH_ITERATIONS so that
// every case runs exactly that many iterations, and two counted runs then differ by whole iterations
// and nothing else (start-up, fixtures and the first, cold iteration cancel out).
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

inline int fixedIterations()
{
    const char* value = std::getenv("PENDRIX_BENCH_ITERATIONS");
    return value ? std::atoi(value) : 0;
}

// For Apply(): the fixed number of iterations when one is set, Google Benchmark's own choice otherwise.
inline void defaultTime(benchmark::internal::Benchmark* b)
{
    if (const int n = fixedIterations(); n > 0)
        b->Iterations(n);
}

// For Apply(): the fixed number of iterations when one is set, at least two seconds otherwise.
inline void twoSeconds(benchmark::internal::Benchmark* b)
{
    if (const int n = fixedIterations(); n > 0)
        b->Iterations(n);
    else
        b->MinTime(2.0);
}

}  // namespace bench
