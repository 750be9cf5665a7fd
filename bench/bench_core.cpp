// Expression evaluation, compilation and the compile cache; the evaluation
// side by side with Lua 5.4 on the same expression, in the same run.
#include "figure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "runtime/core/runtime.h"

#ifdef QRF_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

const char* const kExpr = "{|a, b| a * 2 + b > 10 .AND. !Empty(c)}";

void setupVars() {
    static bool done = false;
    if (done) return;
    done = true;
    rt::publicCreate("c", rt::Value("x"));
}

void BM_EvalCachedBlock(benchmark::State& state) {
    setupVars();
    rt::Value blk = rt::compileBlock(kExpr);
    rt::Value argv[2] = {rt::Value(3), rt::Value(5)};
    for (auto _ : state) benchmark::DoNotOptimize(rt::evalBlockV(blk, argv, 2));
    qrfbench::rate(state, "eval_cached_block", "evals_per_s", 1, "evals");
}
BENCHMARK(BM_EvalCachedBlock);

void BM_CompileNewText(benchmark::State& state) {
    long i = 0;
    for (auto _ : state) {
        std::string t = "{|a, b| a * " + std::to_string(i++) + " + b > 10 .AND. !Empty(c)}";
        benchmark::DoNotOptimize(rt::compileUncached(t));
    }
    qrfbench::rate(state, "compile_new_text", "compiles_per_s", 1, "compiles");
}
BENCHMARK(BM_CompileNewText);

void BM_CacheHit(benchmark::State& state) {
    const std::string t = kExpr;
    rt::compile(t);
    for (auto _ : state) benchmark::DoNotOptimize(rt::compile(t));
    qrfbench::rate(state, "compile_cache_hit", "hits_per_s", 1, "hits");
}
BENCHMARK(BM_CacheHit);

// ---- Side by side with Lua 5.4 ----------------------------------------------------
// The same expression in both languages, called from a loop in each
// language's own terms: ours from C++ through evalBlockV, Lua's from a Lua
// loop (its fastest way to call a function). Varying arguments pass the loop
// counter as a; fixed ones pass 3 and 5. Each side runs in turns with the
// other, and the best of the turns counts (the machine is shared).

// Many short turns: a burst of other work on the machine spoils few of them.
constexpr int kEvals = 200000;
constexpr int kTurns = 41;

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Nanoseconds per evaluation of our block.
double oursNs(bool varying) {
    static const rt::Value blk = rt::compileBlock(kExpr);
    rt::Value argv[2] = {rt::Value(3), rt::Value(5)};
    long trues = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (varying) {
        for (int i = 1; i <= kEvals; ++i) {
            argv[0] = rt::Value(i);
            trues += rt::evalBlockV(blk, argv, 2).b();
        }
    } else {
        for (int i = 1; i <= kEvals; ++i) trues += rt::evalBlockV(blk, argv, 2).b();
    }
    const double s = secondsSince(t0);
    benchmark::DoNotOptimize(trues);
    return s * 1e9 / kEvals;
}

#ifdef QRF_HAVE_LUA
const char* const kLuaChunk = R"(
c = "x"
function f(a, b) return a*2+b>10 and c~='' end
function varying(n) local f, r = f; for i = 1, n do r = f(i, 5) end return r end
function fixed(n) local f, r = f; for i = 1, n do r = f(3, 5) end return r end
)";

double luaNs(lua_State* L, bool varying) {
    lua_getglobal(L, varying ? "varying" : "fixed");
    lua_pushinteger(L, kEvals);
    const auto t0 = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return 0;
    }
    const double s = secondsSince(t0);
    lua_pop(L, 1);
    return s * 1e9 / kEvals;
}

// The same function called from C++ through Lua's C interface, as a host
// program calls it (the way our blocks are called above).
double luaHostNs(lua_State* L, bool varying) {
    lua_getglobal(L, "f");
    const int f = luaL_ref(L, LUA_REGISTRYINDEX);
    long trues = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= kEvals; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, f);
        lua_pushinteger(L, varying ? i : 3);
        lua_pushinteger(L, 5);
        lua_call(L, 2, 1);
        trues += lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    const double s = secondsSince(t0);
    luaL_unref(L, LUA_REGISTRYINDEX, f);
    benchmark::DoNotOptimize(trues);
    return s * 1e9 / kEvals;
}
#endif

void sideBySide(const char* what, bool varying) {
    setupVars();
#ifdef QRF_HAVE_LUA
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLuaChunk) != LUA_OK) {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    double ours = 1e9, lua = 1e9, host = 1e9;
    for (int t = 0; t < kTurns; ++t) {
        ours = std::min(ours, oursNs(varying));
        lua = std::min(lua, luaNs(L, varying));
        host = std::min(host, luaHostNs(L, varying));
    }
    // Called from the host's side as our blocks are called.
    qrfbench::figure(std::string("expr_eval_lua54_host_call_") + what, 1e9 / host, "evals_per_s");
    lua_close(L);
    qrfbench::figure(std::string("expr_eval_") + what, 1e9 / ours, "evals_per_s");
    qrfbench::figure(std::string("expr_eval_lua54_") + what, 1e9 / lua, "evals_per_s");
    // Below 1: ours takes less time than Lua's for the same evaluations.
    qrfbench::figure(std::string("expr_eval_time_ours_over_lua54_") + what, ours / lua, "ratio");
    // Each figure: the best of the turns, each turn this many evaluations a side.
    qrfbench::work(std::string("expr_eval_") + what, kEvals, "evals");
#else
    double ours = 1e9;
    for (int t = 0; t < kTurns; ++t) ours = std::min(ours, oursNs(varying));
    qrfbench::figure(std::string("expr_eval_") + what, 1e9 / ours, "evals_per_s");
    qrfbench::work(std::string("expr_eval_") + what, kEvals, "evals");
    std::printf("Lua 5.4 comparison skipped: liblua5.4-dev was not found when this benchmark was built "
                "(scripts/setup installs it)\n");
#endif
}

void BM_EvalSideBySideVarying(benchmark::State& state) {
    for (auto _ : state) sideBySide("varying_args", true);
}
BENCHMARK(BM_EvalSideBySideVarying)->Iterations(1);

void BM_EvalSideBySideFixed(benchmark::State& state) {
    for (auto _ : state) sideBySide("fixed_args", false);
}
BENCHMARK(BM_EvalSideBySideFixed)->Iterations(1);

}  // namespace
