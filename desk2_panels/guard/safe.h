#pragma once
// The slot guard of desk 2's panels. Every updater renders data from outside (worker payloads,
// the trust file); an exception out of a Qt slot would end the desk, so one bad frame costs one
// skipped update instead. Nothing is printed, counted or rolled back.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace tarsel2_panels {

// The guarded form of fn: the same arguments, fn's result as a filled optional (nothing for a
// void fn), and an empty optional for any exception. A thread's forced unwinding (its cancel)
// passes through, as a program's end must.
template <class Fn>
auto _safe(Fn fn) {
    return [fn = std::move(fn)](auto&&... args) {
        using R = std::invoke_result_t<const Fn&, decltype(args)...>;
        if constexpr (std::is_void_v<R>) {
            try {
                std::invoke(fn, std::forward<decltype(args)>(args)...);
#if defined(__GLIBCXX__)
            } catch (abi::__forced_unwind&) {
                throw;
#endif
            } catch (...) {
            }
        } else {
            using Out = std::optional<std::remove_cvref_t<R>>;
            try {
                return Out(std::invoke(fn, std::forward<decltype(args)>(args)...));
#if defined(__GLIBCXX__)
            } catch (abi::__forced_unwind&) {
                throw;
#endif
            } catch (...) {
                return Out();
            }
        }
    };
}

}  // namespace tarsel2_panels
