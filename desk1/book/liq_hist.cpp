#include "desk1/book/liq_hist.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "common/atomic_file.h"
#include "common/file_open.h"

namespace gex_glowmap::book {

void LiqHistory::push(SnapshotPtr s) {
    if (!s) return;
    items_.push_back(std::move(s));
    while (items_.size() > LIQ_HIST_CAP) items_.pop_front();
}

std::size_t LiqHistory::bytes() const {
    std::size_t b = sizeof(LiqHistory) + items_.size() * sizeof(SnapshotPtr);
    // make_shared's control block sits beside each snapshot.
    for (const auto& p : items_) b += p->bytes() + 2 * sizeof(long);
    return b;
}

std::vector<SnapshotPtr> read_liq_file(const std::filesystem::path& file, std::size_t keep, int grid) {
    // The stream reads through its own buffer and knows the size it opened.
    common::ReadStream in(file);
    if (!in || in.size() < LIQ_FILE_HEADER) return {};
    return read_liq_stream(in, in.size(), keep, grid);
}

LiqHistory restore_from(std::span<const SnapshotPtr> saved_in, double now, int grid) {
    LiqHistory h(grid);
    const double cutoff = now - LIQ_RESTORE_WINDOW_S;
    std::vector<SnapshotPtr> saved;
    saved.reserve(saved_in.size());
    for (const auto& p : saved_in)
        if (p && usable_snapshot(*p, now)) saved.push_back(p);
    const std::size_t n = saved.size();
    for (std::size_t j = 0; j < n; ++j) {
        const PackedSnapshot& s = *saved[j];
        if (s.t < cutoff) continue;
        // A snapshot after a gap that holds far more levels than the next one is a stale
        // full book caught at a reconnect: it would paint a false wall.
        if (j > 0 && s.t - saved[j - 1]->t > LIQ_GAP_S && j + 1 < n &&
            static_cast<double>(saved[j + 1]->levels()) * LIQ_GAP_GROWTH < static_cast<double>(s.levels()))
            continue;
        h.push(saved[j]);
    }
    return h;
}

LiqHistory restore_liq_hist(const std::filesystem::path& dir, double now, int grid) {
    try {
        // One record more than the history holds: the gap rule looks at a record's neighbour.
        const auto saved = read_liq_file(dir / LIQ_HIST_FILE, LIQ_HIST_CAP + 1, grid);
        return restore_from(saved, now, grid);
    } catch (...) {
        return LiqHistory(grid);
    }
}

struct LiqSaver::State {
    std::filesystem::path path;
    std::mutex write_lock;           // one writer at a time; guards what follows up to busy
    std::uint64_t written_seq = 0;   // number of the newest save on disk
    SnapshotPtr last;                // the newest snapshot in the file
    std::size_t records = 0;         // in the file
    std::uintmax_t file_size = 0;    // as this saver left it
    bool whole = false;              // the file is as this saver left it
    std::atomic<std::uint64_t> next_seq{0};
    std::atomic<bool> busy{false};
    std::atomic<std::size_t> rewrites{0}, appended{0};
    std::function<void()> started;
    std::function<void(const std::string&)> tell;
    common::WriteFailureOnce failures;

    void rewrite(std::span<const SnapshotPtr> h) {
        common::atomic_write_by(path, [&](std::FILE* f) {
            return write_liq_header(f) && write_liq_frames(f, h);
        });
        records = h.size();
        file_size = LIQ_FILE_HEADER + liq_frames_size(h);
        ++rewrites;
    }

    // The frames after the file's newest snapshot; a failure cuts the file back to where it was.
    bool append(std::span<const SnapshotPtr> fresh) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) != file_size || ec) return false;
        if (fresh.empty()) return true;
        std::FILE* f = common::open_file(path, common::OpenMode::append);
        if (!f) return false;
        const bool wrote = write_liq_frames(f, fresh);
        const bool closed = std::fclose(f) == 0;
        if (!(wrote && closed)) {
            std::filesystem::resize_file(path, file_size, ec);
            return false;
        }
        records += fresh.size();
        file_size += liq_frames_size(fresh);
        appended += fresh.size();
        return true;
    }

    bool write(std::span<const SnapshotPtr> history, std::uint64_t seq) {
        std::vector<SnapshotPtr> h;
        h.reserve(history.size());
        for (const auto& p : history)
            if (liq_writable(p)) h.push_back(p);
        if (h.empty()) return false;
        std::lock_guard<std::mutex> lock(write_lock);
        if (seq <= written_seq) return false;  // a newer copy is already there
        // Past the file's newest snapshot, when this history still holds it.
        std::optional<std::size_t> from;
        if (whole && last)
            for (std::size_t i = h.size(); i-- > 0;)
                if (h[i] == last) {
                    from = i + 1;
                    break;
                }
        const bool wrote = failures.attempt(
            path,
            [&] {
                bool ok = false;
                if (from && records + (h.size() - *from) <= LIQ_HIST_CAP + LIQ_FILE_SLACK)
                    ok = append(std::span(h).subspan(*from));  // an empty append still checks the file is there
                whole = false;
                if (!ok) rewrite(h);
            },
            tell);
        if (!wrote) return false;
        whole = true;
        last = h.back();
        written_seq = seq;
        return true;
    }
};

LiqSaver::LiqSaver(std::filesystem::path dir, std::function<void()> started,
                   std::function<void(const std::string&)> tell)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(dir) / LIQ_HIST_FILE;
    state_->started = std::move(started);
    state_->tell = std::move(tell);
}

const std::filesystem::path& LiqSaver::path() const { return state_->path; }

bool LiqSaver::busy() const { return state_->busy.load(); }

std::size_t LiqSaver::rewrites() const { return state_->rewrites.load(); }

std::size_t LiqSaver::appended() const { return state_->appended.load(); }

bool LiqSaver::save_async(std::vector<SnapshotPtr> history) {
    if (history.empty()) return false;
    bool expected = false;
    if (!state_->busy.compare_exchange_strong(expected, true)) return false;
    const std::uint64_t seq = ++state_->next_seq;
    try {
        std::thread([st = state_, h = std::move(history), seq]() noexcept {
            try {
                if (st->started) st->started();
                st->write(h, seq);
            } catch (...) {
            }
            st->busy.store(false);
        }).detach();
    } catch (...) {
        state_->busy.store(false);
        return false;
    }
    return true;
}

bool LiqSaver::save_now(std::span<const SnapshotPtr> history) {
    if (history.empty()) return false;
    try {
        return state_->write(history, ++state_->next_seq);
    } catch (...) {
        return false;
    }
}

}  // namespace gex_glowmap::book
