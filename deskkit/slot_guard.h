#pragma once
// The one guard of a step whose failure is caught and ignored (a panel line, an analytics stage,
// one panel update): the caller goes on with its next step. A thread's forced unwinding (its
// cancel) passes through, as a program's end must. Plain C++, so the desks' Qt-free cores use it too.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace deskkit {

template <class F>
void quietly(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (...) {
#if defined(__GLIBCXX__)
        // A cancel unwinds with no C++ exception object (so nothing to bind a reference to).
        if (!abi::__cxa_current_exception_type()) throw;
#endif
    }
}

// The guarded form of fn: the same arguments, fn's result as a filled optional (nothing for a
// void fn), and an empty optional for any exception.
template <class Fn>
auto _safe(Fn fn) {
    return [fn = std::move(fn)](auto&&... args) {
        using R = std::invoke_result_t<const Fn&, decltype(args)...>;
        if constexpr (std::is_void_v<R>) {
            quietly([&] { std::invoke(fn, std::forward<decltype(args)>(args)...); });
        } else {
            std::optional<std::remove_cvref_t<R>> out;
            quietly([&] { out.emplace(std::invoke(fn, std::forward<decltype(args)>(args)...)); });
            return out;
        }
    };
}

}  // namespace deskkit
