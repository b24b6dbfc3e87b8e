#pragma once
// Desk 2's self-test: the whole program offscreen for a set time, then seven checks printed as
// "PASS name" or "FAIL name" and one verdict (0 when all passed, else 1).
#include <QApplication>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "desk2/flow/settings.h"

namespace tarsel2 {

class FlowDesk;

// What the checks read of a running desk; tests hand in fakes.
struct SmokeProbe {
    std::function<bool()> panels_built;        // t2 filled, the strip among its widgets
    std::function<std::int64_t()> ticks;       // the worker's fast passes
    std::function<bool()> heartbeat_written;   // the heartbeat file, written during this run
    std::function<std::string()> strip_text;   // the header strip as last set, markup included
    std::function<std::int64_t()> ledger_rows; // minute rows the worker wrote
    std::function<bool()> guide_built;         // the guide overlay exists
    std::function<bool()> ledger_table;        // COUNT(*) of flow_desk_log reads as an integer
};

// The seven checks in order, each under its own guard (a throw prints its FAIL line); the verdict.
int check(const SmokeProbe& probe, std::ostream& out);

// A file at path whose modification time is not before since (taken to the whole second, for
// file systems with coarse times).
bool written_since(const std::filesystem::path& path, std::filesystem::file_time_type since);

// The probe of a built desk; the heartbeat counts from run_start.
SmokeProbe window_probe(FlowDesk& win, const Settings& settings, std::filesystem::file_time_type run_start);

// The timer's delay for a duration: below 0 counts as 0, past the timer's range as 8 s.
int smoke_delay_ms(int seconds);

// Runs the event loop until check has run once, seconds after now, then quits; the verdict (1
// when the loop ended before the checks ran).
int _smoke(QApplication& app, const SmokeProbe& probe, int seconds, std::ostream& out);

}  // namespace tarsel2
