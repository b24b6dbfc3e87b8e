#pragma once
// The one guard of a step whose failure is caught and ignored (a panel line, an analytics stage):
// the caller goes on with its next step. Plain C++, so the desks' Qt-free cores use it too.
namespace deskkit {

template <class F>
void quietly(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace deskkit
