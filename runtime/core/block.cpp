#include "runtime/core/block.h"

#include "runtime/core/error.h"

namespace rt {

Value makeBlock(NativeFn f, int params) { return Value(Ref<Block>(new NativeBlock(std::move(f), params))); }

Value evalBlockV(const Value& block, Value* argv, int n) {
    Block* b = block.block();
    if (!b) {
        return raiseRecoverable({.genCode = EG_NOMETHOD,
                                 .operation = "EVAL",
                                 .description = "Argument error: not a code block",
                                 .args = {block}});
    }
    Ref<Block> keep(b);  // the block may drop its last other reference while running
    // Arguments passed as references read through and write back.
    std::vector<Ref<RefTarget>> refs;
    for (int i = 0; i < n; ++i) {
        if (argv[i].isRef()) {
            if (refs.empty()) refs.resize(n);
            refs[i] = Ref<RefTarget>(argv[i].refTarget());
            argv[i] = refs[i]->get();
        }
    }
    Args a(argv, refs.empty() ? nullptr : refs.data(), nullptr, n, "EVAL");
    return b->call(a);
}

Value evalBlock(const Value& block, std::vector<Value> args) {
    return evalBlockV(block, args.data(), int(args.size()));
}

Value evalBlock(Block* b, std::vector<Value> args) {
    return evalBlockV(Value(Ref<Block>(b)), args.data(), int(args.size()));
}

}  // namespace rt
