// Undo on failure: the action runs when an error leaves the scope, not on a
// normal end, and a failing undo never replaces the error that caused it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/core/scope.h"

namespace {

TEST(ScopeGuards, UndoRunsOnlyWhenAnErrorLeavesAndTheFirstErrorWins) {
    int undone = 0, restored = 0;
    {
        rt::OnFailure undo([&] { ++undone; });
        rt::AtScopeExit restore([&] { ++restored; });
    }
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(restored, 1);

    try {
        rt::OnFailure undo([&] {
            ++undone;
            throw std::runtime_error("undo failed too");
        });
        rt::AtScopeExit restore([&] { ++restored; });
        throw std::runtime_error("the cause");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the cause");
    }
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(restored, 2);

    // Inside a handler of an earlier error, a scope that ends normally is no failure.
    try {
        throw std::runtime_error("earlier");
    } catch (...) {
        rt::OnFailure undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 1);
}

}  // namespace
