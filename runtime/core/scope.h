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

template <class F, bool OnlyOnFailure>
class ScopeAction {
public:
    explicit ScopeAction(F f) : f_(std::move(f)), pending_(std::uncaught_exceptions()) {}
    ScopeAction(const ScopeAction&) = delete;
    ScopeAction& operator=(const ScopeAction&) = delete;
    // A normal end of an AtScopeExit lets its action's failure reach the caller.
    ~ScopeAction() noexcept(OnlyOnFailure) {
        const bool failing = std::uncaught_exceptions() > pending_;
        if (!failing) {
            if constexpr (!OnlyOnFailure) f_();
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

template <class F>
class OnFailure : public ScopeAction<F, true> {
public:
    using ScopeAction<F, true>::ScopeAction;
};
template <class F>
OnFailure(F) -> OnFailure<F>;

template <class F>
class AtScopeExit : public ScopeAction<F, false> {
public:
    using ScopeAction<F, false>::ScopeAction;
};
template <class F>
AtScopeExit(F) -> AtScopeExit<F>;

}  // namespace rt
