/*
 * Runs code blocks for EVAL. evalBlockV checks that the value holds a block and keeps the block
 * alive for the whole call. When no argument is a reference, it calls the block directly over the
 * caller's array. When any argument is a reference, it goes through evalWithRefs, which passes
 * current values and keeps the targets so writes reach the caller. The evalBlock overloads copy
 * their vector into a buffer for evalBlockV.
 */
#include "runtime/core/block.h"

#include "runtime/core/error.h"

namespace rt {

Value makeBlock(NativeFn f, int params) { return Value(Ref<Block>(new NativeBlock(std::move(f), params))); }

namespace {
// Arguments passed as references read through and write back.
[[gnu::noinline]] Value evalWithRefs(Block* b, Value* argv, int n) {
    // One target per argument, null for plain values, so Args can tell which arguments write back.
    // Each reference in argv is overwritten with the value it reads now, which changes the
    // caller's array.
    std::vector<Ref<RefTarget>> refs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (argv[i].isRef()) {
            refs[std::size_t(i)] = Ref<RefTarget>(argv[i].refTarget());
            argv[i] = refs[std::size_t(i)]->get();
        }
    }
    Args a(argv, refs.data(), nullptr, n, "EVAL");
    return b->call(a);
}

[[gnu::noinline]] Value notABlock(const Value& block) {
    return raiseRecoverable({.genCode = EG_NOMETHOD,
                             .operation = "EVAL",
                             .description = "Argument error: not a code block",
                             .args = {block}});
}
}  // namespace

Value evalBlockV(const Value& block, Value* argv, int n) {
    Block* b = block.block();
    if (!b) return notABlock(block);
    // Held before the reference scan, so the block cannot be freed while any path below runs it.
    Ref<Block> keep(b);  // the block may drop its last other reference while running
    for (int i = 0; i < n; ++i)
        if (argv[i].isRef()) return evalWithRefs(b, argv, n);
    Args a(argv, nullptr, nullptr, n, "EVAL");
    return b->call(a);
}

Value evalBlock(const Value& block, std::vector<Value> args) {
    return evalBlockV(block, args.data(), int(args.size()));
}

Value evalBlock(Block* b, std::vector<Value> args) {
    return evalBlockV(Value(Ref<Block>(b)), args.data(), int(args.size()));
}

}  // namespace rt
