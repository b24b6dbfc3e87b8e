#pragma once
// A pending file's writes read back into the ledger, in short transactions: a row already in the
// table as often as the file holds it is not inserted again, so a replay that ran before (its file
// not yet removed) adds nothing; the check costs about one index look-up a row, whatever the rows
// hold, and its counts live in a temporary table of the connection, so the replay holds a part's
// worth of memory however many rows the file holds. A row the ledger refuses for itself (no such
// table or column, a constraint) is left out alone and tallied, as is every row of a replace in any
// form but replace_allowed's; any other failure throws, with nothing of the part written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// The rows of a replay the ledger refused for themselves: how many, and how many for each cause
// (at most MAX_REFUSAL_REASONS causes are kept apart); and the rows of writes that would replace
// rows in a form no desk writes, by what they would replace; and the rows of writes that name a
// table's integer key, which only the ledger sets, by the key.
inline constexpr std::size_t MAX_REFUSAL_REASONS = 8;
struct Refusals {
    std::size_t count = 0;
    std::map<std::string, std::size_t> reasons;
    std::map<std::string, std::size_t> replaces;
    std::map<std::string, std::size_t> keys;
    // Rows of tables that have used up their row ids (SQLite's "full" with room on the disk): kept,
    // for the pending file, not counted.
    std::vector<Write> kept;
    std::map<std::string, std::size_t> used_up;
};

// Whether the file system holding the ledger has room: SQLite's "full" with room left is no full
// disk but a table that has used up its row ids (an AUTOINCREMENT table at the largest id, also
// when another program set its sqlite_sequence row there).
inline constexpr std::uintmax_t DISK_ROOM_BYTES = 16u << 20;
using RoomCheck = std::function<bool(const std::filesystem::path& ledger)>;
bool disk_has_room(const std::filesystem::path& ledger);

// A write refused as full while the disk has room: its table's ids are used up. The transaction it
// was in is gone (SQLite ends it on "full").
class IdsUsedUp : public std::runtime_error {
public:
    explicit IdsUsedUp(std::string table)
        : std::runtime_error(table + " has used up its row ids (\"database or disk is full\" with room on the disk)"),
          table_(std::move(table)) {}
    const std::string& table() const noexcept { return table_; }

private:
    std::string table_;
};
// Throws IdsUsedUp for table when e is SQLite's "full" and room says the disk has room (no room
// check: disk_has_room).
void throw_if_ids_used_up(const std::exception& e, const std::string& table, const std::filesystem::path& ledger,
                          const RoomCheck& room);

// The one replace the desks write: desk 2's open-IV snapshot of a day, replaced whole. A pending
// write may replace rows in that form only.
inline bool replace_allowed(const Write& w) { return w.table == "open_iv" && w.replace_col == "day"; }

// A replay gives way after about this many rows or this long, whichever comes first: each part is
// one short transaction, checked as every write is, and the desk's own rows go between parts.
inline constexpr std::size_t REPLAY_PART_ROWS = 2000;
inline constexpr double REPLAY_PART_S = 0.1;

// give_up, asked every few rows and during each look-up, ends the part with ReplayGivenUp.
class ReplayGivenUp : public std::runtime_error {
public:
    ReplayGivenUp() : std::runtime_error("the replay was given up") {}
};

class Replay {
public:
    explicit Replay(std::span<const Write> writes, RoomCheck room = {});
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;
    // One part from the writes' first on, in one transaction on conn. True once every write from
    // first is in the file the connection holds now (checked after the last part's commit). A
    // connection other than the last part's, or a file replaced under it, starts the replay over:
    // every row is then found or written again in the file the path names, each once.
    // No other connection may have committed since the first part (PRAGMA data_version): else the
    // replay goes round again. confirmed runs under the write lock once every row is found there,
    // before any other connection can commit.
    bool step(Connection& conn, std::size_t first, const std::function<bool()>& give_up = {},
              const std::function<void()>& confirmed = {});
    // The rounds started over (a file put back, another connection's commit).
    std::uint64_t passes() const;
    const Refusals& refused() const;
    // Rows read and written by the replay's statements so far: its cost, as SQLite counts it.
    std::uint64_t work() const;
    // The writes before this one are in the file the last part went into.
    std::size_t done() const;

    struct State;

private:
    std::unique_ptr<State> st_;
};

// A whole replay on conn (its parts one after another); returns what was refused.
Refusals apply_once(Connection& conn, std::span<const Write> writes, const std::function<bool()>& give_up = {});

}  // namespace tarsel_sqlite
