// The daily expected move: lookups in the lab database, the freeze, the state file and the band.
#include <gtest/gtest.h>

#include <cmath>

#include "common/json.h"
#include "desk1_panels/tests/regime_rig.h"

using namespace regime_testing;
using tarsel_sqlite::Value;

namespace {

// One trading day's share of an annualised volatility, so an expected move is anchor * iv * ROOT:
// 20000 * 0.20 * ROOT is about 251.98, the figure the saved records below carry.
const double ROOT = std::sqrt(1.0 / 252.0);

// A row for the state log. An empty iv is written as a default Value rather than left out of the
// row.
struct Frame1 {
    const char* ts;
    std::optional<double> iv;
};
// A bar reduced to one price, which fill_db uses for open, high, low and close alike.
struct Bar1 {
    const char* ts;
    double c;
};

// Writes through the real store, so the lookups meet its own tables. The store is local and gone
// before the call returns. A second call on the same path adds rows to the file, which the
// once-a-minute test relies on.
void fill_db(const std::filesystem::path& path, const std::vector<Bar1>& bars, const std::vector<Frame1>& frames) {
    testing_support::FakeClock c(pt(12, 0));
    gex_store::GexStore store(path, {100, &c});
    for (const auto& b : bars) store.log_bar(b.ts, b.c, b.c, b.c, b.c);
    for (const auto& f : frames)
        store.log_state({{"ts", Value(std::string(f.ts))}, {"iv", f.iv ? Value(*f.iv) : Value()}});
}

// Swaps in a whole new refs object, because the shared one is const. Every reference other than
// the settlement goes back to its default.
void set_settle(RegimeRig& rig, std::optional<double> settle) {
    gex_glowmap::SessionRefs r;
    r.settle = settle;
    rig.win->analytics.refs = std::make_shared<const gex_glowmap::SessionRefs>(r);
}

}  // namespace

TEST(EmDay, Cases) {
    // One row of the table. An empty anchor and em mean that no pair may come back.
    struct Case {
        const char* name;
        double now;
        std::optional<std::string> saved;
        std::optional<double> settle;
        std::vector<Bar1> bars;
        std::vector<Frame1> frames;
        std::optional<double> atm_iv;
        std::optional<double> anchor, em;
        std::optional<double> frozen_iv;  // set: em_frozen holds this iv
        // Whether the call got as far as the opening volatility query. It is false where a saved
        // record answers first, and where no anchor is found.
        bool iv_queried = true;
    };
    // The expected 0.20 is the midpoint of 0.18 and 0.22. A plain mean of the four numbers would
    // give 0.3575, and letting in just one of 0.03 and 1.0 would move the median to 0.18 or 0.22.
    const std::vector<Frame1> spread = {{"2026-07-01T06:25:00", 0.03}, {"2026-07-01T06:26:00", 0.18},
                                        {"2026-07-01T06:27:00", std::nullopt}, {"2026-07-01T06:28:00", 1.0},
                                        {"2026-07-01T06:29:00", 0.22}};
    // The first five have the median 0.14. Counting the sixth would make it 0.15, halfway between
    // 0.14 and 0.16.
    const std::vector<Frame1> six = {{"2026-07-01T06:25:00", 0.10}, {"2026-07-01T06:26:00", 0.12},
                                     {"2026-07-01T06:27:00", 0.14}, {"2026-07-01T06:28:00", 0.16},
                                     {"2026-07-01T06:29:00", 0.18}, {"2026-07-01T06:30:00", 0.90}};
    const std::vector<Frame1> one = {{"2026-07-01T06:40:00", 0.20}};
    // The 5.0 and 7.0 bars sit one minute outside the session on either side, so a lookup with a
    // loose bound shows up as an absurd anchor instead of 20100.
    const std::vector<Bar1> settle_bars = {
        {"2026-06-30T06:29:00", 5.0}, {"2026-06-30T13:00:00", 20100.0}, {"2026-06-30T13:01:00", 7.0}};
    const std::vector<Bar1> outside_bars = {{"2026-06-30T06:29:00", 5.0}, {"2026-06-30T13:01:00", 7.0}};
    // Has no iv key, so restoring it freezes the day with an iv of 0.0.
    const std::string today = R"({"day": "2026-07-01", "anchor": 20000.0, "em": 251.98})";
    const std::string old = R"({"day": "2026-06-28", "anchor": 19900.0, "em": 240.0, "iv": 0.19})";
    // Where a saved record must be refused, the live settlement is 21000 against the record's
    // 20000, so the anchor alone tells which source was used. A refused record leads to a fresh
    // computation: 21000 * 0.20 * ROOT, about 264.58.
    const std::vector<Case> cases = {
        {"saved today without iv", pt(10, 0), today, 21000.0, {}, one, {}, 20000.0, 251.98, 0.0, false},
        {"overnight keeps an older record", pt(5, 59), old, {}, {}, {}, {}, 19900.0, 240.0, {}, false},
        {"06:25 is no longer overnight", pt(6, 25), old, {}, {}, {}, {}, {}, {}, {}, false},
        {"median of the valid frames", pt(6, 31), {}, 20000.0, {}, spread, {}, 20000.0, 20000.0 * 0.20 * ROOT, 0.20, true},
        {"only the first five frames", pt(6, 31), {}, 20000.0, {}, six, {}, 20000.0, 20000.0 * 0.14 * ROOT, 0.14, true},
        {"settle 0 asks the bars; 13:00 counts", pt(7, 0), {}, 0.0, settle_bars, one, {}, 20100.0,
         20100.0 * 0.20 * ROOT, 0.20, true},
        {"13:01 and 06:29 bars are no settlement", pt(7, 0), {}, {}, outside_bars, one, {}, {}, {}, {}, false},
        {"provisional from the live iv", pt(7, 0), {}, 20000.0, {}, {}, 0.5, 20000.0, 20000.0 * 0.5 * ROOT, {}, true},
        {"live iv 0.02 is no iv", pt(7, 0), {}, 20000.0, {}, {}, 0.02, {}, {}, {}, true},
        {"live iv 1.0 is no iv", pt(7, 0), {}, 20000.0, {}, {}, 1.0, {}, {}, {}, true},
        {"no live iv", pt(7, 0), {}, 20000.0, {}, {}, {}, {}, {}, {}, true},
        {"a file that is no object is empty", pt(7, 0), "[1, 2]", 20000.0, {}, one, {}, 20000.0,
         20000.0 * 0.20 * ROOT, 0.20, true},
        {"an em of 1e308 is empty", pt(10, 0), R"({"day": "2026-07-01", "anchor": 20000.0, "em": 1e308})", 21000.0,
         {}, one, {}, 21000.0, 21000.0 * 0.20 * ROOT, 0.20, true},
        {"a negative em is empty", pt(10, 0), R"({"day": "2026-07-01", "anchor": 20000.0, "em": -431})", 21000.0,
         {}, one, {}, 21000.0, 21000.0 * 0.20 * ROOT, 0.20, true},
        {"a denormal em is empty", pt(10, 0), R"({"day": "2026-07-01", "anchor": 20000.0, "em": 5e-324})", 21000.0,
         {}, one, {}, 21000.0, 21000.0 * 0.20 * ROOT, 0.20, true},
        {"a negative anchor is empty", pt(10, 0), R"({"day": "2026-07-01", "anchor": -20000.0, "em": 250})", 21000.0,
         {}, one, {}, 21000.0, 21000.0 * 0.20 * ROOT, 0.20, true},
        {"an em half the anchor is empty", pt(5, 0), R"({"day": "2026-06-30", "anchor": 500.0, "em": 250})", {}, {},
         {}, {}, {}, {}, {}, false},
        {"an em without anchor is empty", pt(5, 0), R"({"day": "2026-07-01", "em": 250})", {}, {}, {}, {}, {}, {},
         {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, since the frozen pair, the query time and the state file would
        // otherwise carry over into the next one.
        RegimeRig rig;
        rig.clock.set(c.now);
        if (c.saved) testing_support::write_text(rig.dir / "em_state.json", *c.saved);
        if (!c.bars.empty() || !c.frames.empty()) fill_db(rig.db_path(), c.bars, c.frames);
        set_settle(rig, c.settle);
        GammaLevels L;
        L.atm_iv = c.atm_iv;
        rig.set_levels(L);

        const auto [anchor, em] = _em_day(dock_context(*rig.win), rig.tl().strip);
        // Asserted rather than expected: the comparisons below dereference the case's optionals,
        // which must be set whenever the result is.
        ASSERT_EQ(anchor.has_value(), c.anchor.has_value());
        ASSERT_EQ(em.has_value(), c.em.has_value());
        if (anchor) {
            EXPECT_DOUBLE_EQ(*anchor, *c.anchor);
        }
        if (em) {
            EXPECT_DOUBLE_EQ(*em, *c.em);
        }
        PanelState& tl = rig.tl();
        ASSERT_EQ(tl.strip.em_frozen.has_value(), c.frozen_iv.has_value());
        if (c.frozen_iv) {
            EXPECT_EQ(tl.strip.em_frozen->day, "2026-07-01");
            EXPECT_DOUBLE_EQ(tl.strip.em_frozen->iv, *c.frozen_iv);
        }
        // The query time starts at 0.0 and moves once the opening query is tried, even if that
        // finds no frames.
        EXPECT_EQ(tl.strip._em_ivq_t != 0.0, c.iv_queried);
        // Only a freeze writes the file; a restored or provisional pair leaves it as it was.
        const std::string file = testing_support::read_text(rig.dir / "em_state.json");
        // An iv of 0.0 marks a pair restored from a record without one, so it belongs with the
        // cases that leave the file alone.
        if (c.frozen_iv && *c.frozen_iv != 0.0)
            EXPECT_NE(file.find("\"day\": \"2026-07-01\""), std::string::npos) << file;
        else
            EXPECT_EQ(file, c.saved.value_or(""));
    }
}

// An opening-volatility record over its cap is never read whole: set aside, told once, empty.
TEST(EmDay, AnOversizedRecordIsSetAsideUnread) {
    RegimeRig rig;
    // At this hour a record of normal size would be used, so the empty pair below comes from the
    // size alone.
    rig.clock.set(pt(5, 0));
    const auto f = rig.dir / "em_state.json";
    testing_support::write_text(f, R"({"day": "2026-07-01", "anchor": 20000.0, "em": 251.98})");
    std::filesystem::resize_file(f, 300u << 20);  // sparse
    EXPECT_EQ(_em_day(dock_context(*rig.win), rig.tl().strip), std::make_pair(std::optional<double>(), std::optional<double>()));
    EXPECT_FALSE(std::filesystem::exists(f));
    // The full size shows that the file was moved aside whole, not truncated.
    EXPECT_EQ(std::filesystem::file_size(rig.dir / "em_state.json.unreadable"), 300u << 20);
    const std::string log = testing_support::read_text(rig.dir / "tarsel_events.log");
    EXPECT_NE(log.find("KEPT unreadable em_state.json as em_state.json.unreadable: em_state.json is 300 MB, over its "
                       "1 MB cap: not read"),
              std::string::npos)
        << log;
}

TEST(EmDay, FreezeKeepsOtherKeysAndEndsTheLookups) {
    RegimeRig rig;
    rig.clock.set(pt(6, 40));
    // The record is from the day before and 06:40 is past the overnight hours, so its pair must be
    // replaced while the unrelated note survives.
    testing_support::write_text(rig.dir / "em_state.json",
                                R"({"note": "keep", "day": "2026-06-30", "anchor": 19000.0, "em": 200.0, "iv": 0.1})");
    // The median of the three is 0.20, giving 20000 * 0.20 * ROOT, about 251.976.
    fill_db(rig.db_path(), {}, {{"2026-07-01T06:30:00", 0.18}, {"2026-07-01T06:31:00", 0.20},
                                {"2026-07-01T06:32:00", 0.25}});
    set_settle(rig, 20000.0);
    const auto [anchor, em] = _em_day(dock_context(*rig.win), rig.tl().strip);
    ASSERT_TRUE(em);
    EXPECT_NEAR(*em, 251.98, 0.005);
    const auto doc = common::parse_json(testing_support::read_text(rig.dir / "em_state.json"));
    // Both sides pass through the same parser and writer, so spacing does not matter. The em is
    // spliced in from the result because the file keeps it unrounded.
    EXPECT_EQ(common::to_json(doc), common::to_json(common::parse_json(
                                        R"({"note": "keep", "day": "2026-07-01", "anchor": 20000.0, "em": )" +
                                        common::to_json(common::JsonValue(*em)) + R"(, "iv": 0.2})")));

    // Frozen for the day: the database and the references no longer matter.
    std::filesystem::remove(rig.db_path());
    // Computing again from this settlement would give about 314.97 instead of 251.98.
    set_settle(rig, 25000.0);
    rig.clock.advance(3 * 3600);
    EXPECT_EQ(_em_day(dock_context(*rig.win), rig.tl().strip), std::make_pair(anchor, em));

    // A restart the same day restores the saved pair.
    RegimeRig again;
    again.clock.set(pt(12, 0));
    std::filesystem::copy_file(rig.dir / "em_state.json", again.dir / "em_state.json");
    // This rig gets no settlement and no database rows, so the pair can only come from the copied
    // file. The exact comparison also requires the doubles to survive the trip through JSON.
    EXPECT_EQ(_em_day(dock_context(*again.win), again.tl().strip), std::make_pair(anchor, em));
    ASSERT_TRUE(again.tl().strip.em_frozen);
    EXPECT_DOUBLE_EQ(again.tl().strip.em_frozen->iv, 0.2);
}

TEST(EmDay, OpeningQueryRunsOncePerMinuteUntilTheFreeze) {
    RegimeRig rig;
    rig.clock.set(pt(6, 26));
    set_settle(rig, 20000.0);
    GammaLevels L;
    L.atm_iv = 0.5;
    rig.set_levels(L);
    fill_db(rig.db_path(), {}, {});
    // The first call finds no frames, remembers that, and falls back on the live iv: about 629.94.
    EXPECT_DOUBLE_EQ(*_em_day(dock_context(*rig.win), rig.tl().strip).second, 20000.0 * 0.5 * ROOT);
    fill_db(rig.db_path(), {}, {{"2026-07-01T06:26:00", 0.2}});
    rig.clock.advance(30);
    EXPECT_DOUBLE_EQ(*_em_day(dock_context(*rig.win), rig.tl().strip).second, 20000.0 * 0.5 * ROOT) << "the empty list is reused";
    EXPECT_FALSE(rig.tl().strip.em_frozen);
    rig.clock.advance(30);
    // Exactly 60 seconds after the first query the database is asked again. The new frame is
    // found, and its 0.2 replaces the provisional 0.5.
    EXPECT_DOUBLE_EQ(*_em_day(dock_context(*rig.win), rig.tl().strip).second, 20000.0 * 0.2 * ROOT);
    EXPECT_TRUE(rig.tl().strip.em_frozen);
}

TEST(EmDay, LookupsFailSoftAndNeverCreateTheFile) {
    testing_support::TempDir dir;
    // With no database the lookups answer empty instead of throwing.
    EXPECT_FALSE(_db_prior_settle(dir.path(), "2026-07-01"));
    EXPECT_TRUE(_db_open_ivs(dir.path(), "2026-07-01").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "gex_lab.db"));
    // A file without the tables.
    tarsel_sqlite::Connection(dir / "gex_lab.db", tarsel_sqlite::Access::create).exec("CREATE TABLE x (a)");
    // A database that opens but lacks the tables must give the same empty answers.
    EXPECT_FALSE(_db_prior_settle(dir.path(), "2026-07-01"));
    EXPECT_TRUE(_db_open_ivs(dir.path(), "2026-07-01").empty());
}

TEST(EmDay, RefsMoveTheBand) {
    RegimeRig rig;
    PanelState& tl = rig.tl();
    std::pair<std::optional<double>, std::optional<double>> next{20000.0, 251.98};
    // The hook captures next by reference, so each step below only assigns a new pair and calls
    // on_refs again.
    rig.suite().hooks()._em_day = [&](const DockContext&, StripState&) { return next; };

    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    EXPECT_EQ(tl.strip.em_anchor, 20000.0);
    // 20000 + 251.98 is 20251.98, shown rounded to a whole number with a thousands separator.
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1\xCF\x83 EM 20,252");
    EXPECT_EQ(tl.strip.em_lo->label()->text.toStdString(), "\xE2\x88\x92" "1\xCF\x83 EM 19,748");
    EXPECT_DOUBLE_EQ(tl.strip.em_region->bounds().lo, 20000.0 - 251.98);
    EXPECT_TRUE(tl.strip.em_hi->visible() && tl.strip.em_lo->visible() && tl.strip.em_region->visible());

    next = {21000.0, 345.6};
    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    // 21345.6 must round up; cutting off the fraction would show 21,345.
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1\xCF\x83 EM 21,346");
    next = {700.0, 287.4};
    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    // 987.4 rounds down, and below a thousand there is no separator.
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1\xCF\x83 EM 987");

    // No pair: the keys clear and the band stays where it was.
    next = {std::nullopt, std::nullopt};
    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    // Only the stored values are cleared; the lines stay on show.
    EXPECT_FALSE(tl.strip.em_anchor);
    EXPECT_FALSE(tl.strip.em_day);
    EXPECT_TRUE(tl.strip.em_hi->visible());

    // Focus mode keeps the band hidden.
    tl.strip.em_region->hide();
    rig.win->candles._focus_mode = true;
    next = {20000.0, 251.98};
    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    // Focus mode holds back the shaded region alone; the two edge lines still show.
    EXPECT_TRUE(tl.strip.em_hi->visible());
    EXPECT_FALSE(tl.strip.em_region->visible());

    // Without a panel state nothing happens.
    const auto keep = tl_of(*rig.win);
    // The copy in keep holds the state alive while the window has none, as tl still refers to it.
    // It is put back afterwards so the rig is torn down with its state in place.
    tl_of(*rig.win).reset();
    rig.suite().on_refs(*rig.win, rig.win->panel_view());
    tl_of(*rig.win) = keep;
}
