#pragma once
// A guarded step of the analytics pass: its error is dropped and the pass goes on.

namespace gex_glowmap {

template <class F>
void quiet(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace gex_glowmap
