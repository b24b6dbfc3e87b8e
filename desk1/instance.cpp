/*
 * Decides through named mutexes whether this process may start and whether it writes the ledger.
 * claim_process_instance makes both claims and stores the ledger answer in one atomic flag, which
 * writes_ledger reads. take_process_ledger can raise that flag later, but nothing here lowers it
 * after the start.
 */
#include "desk1/instance.h"

#include <atomic>
#include <cstdio>
#include <iostream>

#include "desk1/events.h"
#include "desk1/module.h"

namespace gex_glowmap {

namespace {

std::atomic<bool>& ledger_claimed() {
    // Starts as true, so a process that never runs claim_process_instance counts as the writer.
    static std::atomic<bool> held{true};
    return held;
}

std::string with_market(std::string name, const std::string& code, bool is_nq) {
    if (!is_nq) name += "_" + code;
    return name;
}

}  // namespace

// The market and simulation suffixes let different markets and simulations run side by side. Code
// ES with sim A gives Local\GEX_GLOWMAP_ES_SIM_A; the NQ market adds no code.
std::string instance_name(const std::string& code, bool is_nq, const std::string& sim) {
    std::string name = with_market("Local\\GEX_GLOWMAP", code, is_nq);
    if (!sim.empty()) name += "_SIM_" + sim;
    return name;
}

// The simulation is left out on purpose of the name: a simulated and a normal run of one market
// compete for the same writer role.
std::string ledger_writer_name(const std::string& code, bool is_nq) {
    return with_market("Local\\GEX_LAB_WRITER", code, is_nq);
}

InstanceClaim claim_instance(const named_mutex::Acquirer& acquire, const std::string& code, bool is_nq,
                             const std::string& sim, std::ostream& out) {
    InstanceClaim claim;
    try {
        if (acquire(instance_name(code, is_nq, sim)) == named_mutex::Acquire::AlreadyExists) {
            out << ALREADY_RUNNING << std::endl;
            claim.start = false;
            // Returns before the ledger name is tried, so a refused second copy never takes the
            // writer role.
            return claim;
        }
    } catch (...) {
        // The guard never stops a start it cannot judge.
    }
    try {
        claim.writes_ledger = acquire(ledger_writer_name(code, is_nq)) != named_mutex::Acquire::AlreadyExists;
    } catch (...) {
    }
    return claim;
}

bool retake_ledger_writer(const named_mutex::Acquirer& acquire, const std::string& code, bool is_nq) {
    try {
        // Stricter than the claim at start, where any result but AlreadyExists counts: here an
        // unclear result leaves the caller without the ledger.
        return acquire(ledger_writer_name(code, is_nq)) == named_mutex::Acquire::Acquired;
    } catch (...) {
        return false;
    }
}

bool claim_process_instance() {
    const Module& m = process_module();
    const InstanceClaim claim = claim_instance(named_mutex::system_acquirer(m.settings.DIR), m.ti.CODE, m.ti.IS_NQ,
                                               m.settings.SIM, std::cout);
    if (!claim.start) return false;
    ledger_claimed().store(claim.writes_ledger);
    if (!claim.writes_ledger) {
        std::fprintf(stderr, "gex_glowmap: %s\n", NOT_THE_WRITER);
        _ev(NOT_THE_WRITER);
    }
    return true;
}

bool writes_ledger() { return ledger_claimed().load(); }

bool take_process_ledger() {
    // A process that already writes returns here and does not ask for its own mutex again.
    if (ledger_claimed().load()) return true;
    const Module& m = process_module();
    if (!retake_ledger_writer(named_mutex::system_acquirer(m.settings.DIR), m.ti.CODE, m.ti.IS_NQ)) return false;
    ledger_claimed().store(true);
    return true;
}

}  // namespace gex_glowmap
