#pragma once
// One desk 1 per data directory and simulator tag, and one writer of the lab database per data
// directory: a second copy would write every ledger row twice.
#include <ostream>
#include <string>

#include "platform/named_mutex/named_mutex.h"

namespace gex_glowmap {

inline constexpr const char* ALREADY_RUNNING = "CHART DESK already running — exiting (use the existing window).";
inline constexpr const char* NOT_THE_WRITER =
    "another chart desk writes this data directory's lab database \xE2\x80\x94 this one records no rows";

// "Local\GEX_GLOWMAP", then "_" and the code for every market but NQ, then "_SIM_" and the tag
// when there is one.
std::string instance_name(const std::string& code, bool is_nq, const std::string& sim);
// The name whose holder alone writes gex_lab.db of the data directory.
std::string ledger_writer_name(const std::string& code, bool is_nq);

struct InstanceClaim {
    bool start = true;          // false: another desk 1 of this tag runs here (ALREADY_RUNNING printed)
    bool writes_ledger = true;  // false: another desk 1 holds the lab database's writer name
};

// The guard a start takes before any window. A facility that fails or throws never stops a
// start, nor takes the ledger from it.
InstanceClaim claim_instance(const named_mutex::Acquirer& acquire, const std::string& code, bool is_nq,
                             const std::string& sim, std::ostream& out);

inline constexpr const char* NOW_THE_WRITER =
    "the other chart desk has let go of this data directory's lab database \xE2\x80\x94 this one records "
    "its rows from now on";

// One more try at the writer's name for a desk refused it at its start: true when this call took
// it. A facility that cannot tell is asked again later. Never throws.
bool retake_ledger_writer(const named_mutex::Acquirer& acquire, const std::string& code, bool is_nq);

// The process's claim on the data directory's files, taken once: false when this process must not
// start. A desk that does not hold the writer's name says so once on stderr and in its events log,
// and its window then opens no lab database (writes_ledger()).
bool claim_process_instance();
bool writes_ledger();
// The process's retake: true when it holds the writer's name (at once when it took it at its
// start).
bool take_process_ledger();

}  // namespace gex_glowmap
