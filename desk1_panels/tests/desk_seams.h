#pragma once
// What every offscreen panel window of the tests and benchmarks shares: one QApplication and the
// window's quiet seams (a clock, a data directory, a fresh book, no companions).
#include <QApplication>

#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "desk1/window/seams.h"

namespace panels_testing {

// The program's own QApplication where it made one (the benchmarks' main does), else one for good.
inline QApplication& app() {
    if (auto* running = qobject_cast<QApplication*>(QApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "panels_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

inline gex_glowmap::GlowmapSeams desk_seams(const common::Clock& clock, const std::filesystem::path& dir) {
    gex_glowmap::GlowmapSeams seams;
    seams.clock = &clock;
    seams.data_dir = dir;
    seams.px = [](std::optional<double>, bool) { return std::string("NQ"); };
    seams.book_age = [] { return std::optional<double>(1.0); };
    seams.book_depth = [] { return 1500; };
    return seams;
}

}  // namespace panels_testing
