#pragma once
// Code blocks: either compiled expression text or a C++ callable; both fit
// the same member.

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "runtime/core/value.h"

namespace rt {

class Block : public RefCounted {
public:
    // Evaluates with the given arguments; missing parameters are NIL, extra
    // ones are ignored but counted (PCOUNT inside the block).
    virtual Value call(Args& args) = 0;
    // The source text, "" for a native block.
    virtual std::string text() const { return {}; }
    virtual int paramCount() const { return 0; }
    // The compiled text was one block literal ("{|x| ...}"): evaluating that
    // text yields the block itself.
    virtual bool isBlockText() const { return false; }
};

// Wraps a C++ callable.
class NativeBlock final : public Block {
public:
    explicit NativeBlock(NativeFn f, int params = 0) : fn_(std::move(f)), params_(params) {}
    Value call(Args& args) override { return fn_(args); }
    int paramCount() const override { return params_; }

private:
    NativeFn fn_;
    int params_;
};

Value makeBlock(NativeFn f, int params = 0);

// EVAL(block, args...)
Value evalBlock(const Value& block, std::vector<Value> args = {});
Value evalBlock(Block* b, std::vector<Value> args = {});
Value evalBlockV(const Value& block, Value* argv, int n);

}  // namespace rt
