// Expression evaluation, compilation and the compile cache.
#include "figure.h"

#include <string>

#include "runtime/core/runtime.h"

namespace {

void setupVars() {
    static bool done = false;
    if (done) return;
    done = true;
    rt::publicCreate("c", rt::Value("x"));
}

void BM_EvalCachedBlock(benchmark::State& state) {
    setupVars();
    rt::Value blk = rt::compileBlock("{|a, b| a * 2 + b > 10 .AND. !Empty(c)}");
    if (!rt::functionExists("EMPTY")) {
        rt::registerFunction("EMPTY", [](rt::Args& a) { return rt::Value(a[0].isStr() && a[0].sv().empty()); });
    }
    rt::Value args[2] = {rt::Value(3), rt::Value(5)};
    for (auto _ : state) {
        rt::Value a0 = args[0], a1 = args[1];
        rt::Value argv[2] = {a0, a1};
        benchmark::DoNotOptimize(rt::evalBlockV(blk, argv, 2));
    }
    state.counters["eval_cached_block:evals_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalCachedBlock);

void BM_CompileNewText(benchmark::State& state) {
    long i = 0;
    for (auto _ : state) {
        std::string t = "{|a, b| a * " + std::to_string(i++) + " + b > 10 .AND. !Empty(c)}";
        benchmark::DoNotOptimize(rt::compileUncached(t));
    }
    state.counters["compile_new_text:compiles_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileNewText);

void BM_CacheHit(benchmark::State& state) {
    const std::string t = "{|a, b| a * 2 + b > 10 .AND. !Empty(c)}";
    rt::compile(t);
    for (auto _ : state) benchmark::DoNotOptimize(rt::compile(t));
    state.counters["compile_cache_hit:hits_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheHit);

}  // namespace
