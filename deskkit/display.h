#pragma once
// A desk with nowhere to open its window ends its start with one line, as a bad setting does,
// instead of the toolkit's abort and its advice to reinstall.
#include <string>

#include "common/env.h"

namespace deskkit {

// Empty when the environment names a display the toolkit can try (or a platform that needs
// none, such as offscreen); else the line that says there is none and how to give one.
// `run_var` is the desk's timed-run setting (GEX_RUN_S, TL2_RUN_S).
std::string missing_display(const common::Env& env, const char* run_var);

// Held around the QApplication's construction: the toolkit's platform warnings are kept back,
// and a platform that cannot start (a display named but unreachable) ends the process with
// status 1 and one line on stderr. The previous message handler is back once it goes.
class DisplayStartGuard {
public:
    // program: put with ": " before the line (none: the line alone).
    explicit DisplayStartGuard(const char* run_var, const char* program = nullptr);
    ~DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard&) = delete;
    DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
};

}  // namespace deskkit
