#pragma once
// Undoing half-done work when a scope is left. OnFailure runs its action only
// when the scope is left by an exception (put back what was begun, then let
// the error travel on); AtScopeExit runs it however the scope is left. An
// action that itself fails while an error travels is dropped: the first error
// is the one that says what went wrong, and a second exception would end the
// program.

#include <exception>
#include <utility>

namespace rt {

template <class F>
class OnFailure {
public:
    explicit OnFailure(F f) : f_(std::move(f)), pending_(std::uncaught_exceptions()) {}
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;
    ~OnFailure() {
        if (std::uncaught_exceptions() <= pending_) return;
        try {
            f_();
        } catch (...) {
        }
    }

private:
    F f_;
    int pending_;
};

template <class F>
class AtScopeExit {
public:
    explicit AtScopeExit(F f) : f_(std::move(f)), pending_(std::uncaught_exceptions()) {}
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;
    ~AtScopeExit() noexcept(false) {
        if (std::uncaught_exceptions() <= pending_) {
            f_();  // a normal end: its failure is the caller's to see
            return;
        }
        try {
            f_();
        } catch (...) {
        }
    }

private:
    F f_;
    int pending_;
};

}  // namespace rt
