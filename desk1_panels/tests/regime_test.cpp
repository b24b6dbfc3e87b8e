// The regime strip, the gamma percentile, the opening type and the regime ribbon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

#include "testing/eventually.h"
#include "testing/text_lines.h"
#include "ledgers/gex_store/store_writer.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/tests/regime_rig.h"
#include "plotkit/plot.h"

using namespace regime_testing;
using tarsel_sqlite::Value;

namespace {

// Three spaces on each side match what strip_text leaves after turning the no-break marks into
// plain spaces.
const std::string SEP = "   \xC2\xB7   ";

std::string clock_seg(const std::string& text) { return "<span style='color:#5a5a72'>" + text + "</span>"; }

// gex_log rows (local stamp, total) written in one transaction.
void gex_rows(const std::filesystem::path& path, const std::vector<std::pair<double, std::optional<double>>>& rows) {
    // Opening the store makes the database at the path if there is none, which lets a test delete
    // the file and write it anew. The store is a local, so it is closed again before the strip
    // reads the rows. Rows go in through its connection with their own stamps, and a missing total
    // is bound as NULL.
    testing_support::FakeClock c(pt(12, 0));
    gex_store::GexStore store(path, {100, &c});
    std::vector<tarsel_sqlite::Params> lists;
    for (const auto& [t, v] : rows) lists.push_back({Value(common::local_stamp(t)), v ? Value(*v) : Value()});
    store.conn.transaction(
        [&](tarsel_sqlite::Session& s) { s.exec_many("INSERT INTO gex_log (ts, total_gex) VALUES (?, ?)", lists); });
}

// An analytics pass's record with the market bias of side `dir` and share `conv`.
std::shared_ptr<gex_glowmap::LiveAnalytics> reading(int dir, double conv) {
    // The score takes the sign of the side at a fixed size of 0.3. It has to be set, because a
    // record with a side and no score shows no BIAS segment at all.
    auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
    lv->mkt_bias = 0.3 * dir;
    lv->mkt_bias_dir = dir;
    lv->mkt_bias_conv = conv;
    return lv;
}

// A scripted calendar: a test fills in the blackout, the next event or both, or makes the blackout
// query throw. Its next_event also checks its caller, since the strip has to ask for events within
// 1440 minutes, one day, and any other horizon fails the running test.
class Cal final : public event_clock::Calendar {
public:
    std::optional<event_clock::Blackout> bo;
    std::optional<event_clock::NextEvent> ne;
    bool fail = false;
    std::vector<std::string> cal_flags(double) const override { return {}; }
    std::optional<event_clock::Blackout> blackout(double) const override {
        if (fail) throw std::runtime_error("calendar down");
        return bo;
    }
    std::optional<event_clock::NextEvent> next_event(double, double within) const override {
        EXPECT_EQ(within, 1440.0);
        return ne;
    }
};

}  // namespace

// ---- Strip ----

TEST(Strip, ThrottleForceAndTheTickHook) {
    // Walks the half-second gate between draws. 0.4 s after the first draw nothing happens. A
    // forced draw at 1.1 s restarts the gate, so 1.59 s is 0.49 s later and skipped, while 1.6 s
    // is exactly 0.5 s later and draws. strip_t holds the time of the last draw and is what each
    // step looks at.
    RegimeRig rig;
    PanelState& tl = rig.tl();
    const double t0 = rig.clock.now();
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    EXPECT_EQ(tl.strip.strip_t, t0) << "the first call rebuilds at once";
    rig.clock.advance(0.4);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    EXPECT_EQ(tl.strip.strip_t, t0);
    rig.clock.set(t0 + 1.0);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    rig.clock.set(t0 + 1.1);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_EQ(tl.strip.strip_t, t0 + 1.1);
    rig.clock.set(t0 + 1.59);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    EXPECT_EQ(tl.strip.strip_t, t0 + 1.1);
    rig.clock.set(t0 + 1.6);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    EXPECT_EQ(tl.strip.strip_t, t0 + 1.6);

    // A tick's refresh shows the tick's price, not a re-read of the bars (none here).
    rig.clock.set(t0 + 3.5);
    // No bars are scripted here, so the price can come from nowhere but the tick's own argument.
    rig.suite().on_tick(*rig.win, rig.win->panel_view(), 20000.0);
    EXPECT_EQ(tl.strip.strip_t, t0 + 3.5);
    EXPECT_EQ(rig.strip_text().rfind("NQ <b>20000</b>", 0), 0u) << rig.strip_text();

    // A tick inside the gate is not forced through it; without a panel state a tick does nothing.
    rig.clock.set(t0 + 3.7);
    rig.suite().on_tick(*rig.win, rig.win->panel_view(), 20001.0);
    EXPECT_EQ(tl.strip.strip_t, t0 + 3.5);
    // This copy keeps the panel state alive while the window's pointer is empty. The reference
    // taken at the top still points into that state and is read again after the pointer is put
    // back.
    const auto keep = tl_of(*rig.win);
    tl_of(*rig.win).reset();
    rig.clock.set(t0 + 5.0);
    rig.suite().on_tick(*rig.win, rig.win->panel_view(), 20001.0);
    tl_of(*rig.win) = keep;
    EXPECT_EQ(tl.strip.strip_t, t0 + 3.5);
}

TEST(Strip, EmptyStateIsPriceAndClockWithoutTheDatabase) {
    RegimeRig rig;
    // 600 rows are above the 500 a percentile needs, so the missing figure comes from having no
    // levels and not from a short history. The empty cache at the end shows that the database was
    // never queried.
    gex_rows(rig.db_path(), std::vector<std::pair<double, std::optional<double>>>(600, {pt(9, 0), 1e9}));
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    // From 09:15:20 Pacific the minute has 40 s left, and the 13:00 close is 3 h 44 min 40 s away,
    // shown without the seconds.
    EXPECT_EQ(rig.strip_text(), "NQ \xE2\x80\x94" + SEP + clock_seg("bar 40s \xC2\xB7 close 3h44m"));
    EXPECT_FALSE(rig.tl().strip._gexp);
}

TEST(Strip, GammaPercentileWindowCacheAndColours) {
    RegimeRig rig;
    PanelState& tl = rig.tl();
    const double now = rig.clock.now();
    std::vector<std::pair<double, std::optional<double>>> rows;
    // 499 usable values, one short of the minimum. The two rows added below must not count: one is
    // 5 s older than the 30 days of 2592000 s, and the other has no total.
    for (int i = 1; i <= 499; ++i) rows.push_back({now - 3600 - i, double(i)});
    rows.push_back({now - 2592000 - 5, 1.0});  // older than 30 days
    rows.push_back({now - 60, std::nullopt});
    gex_rows(rig.db_path(), rows);
    EXPECT_FALSE(_gex_pctile(tl.strip, rig.dir.path(), 10.0, now)) << "499 values";
    ASSERT_TRUE(tl.strip._gexp);
    // The pair of read time and values is stored even when there are too few of them, so a short
    // history is not queried again at every refresh.
    EXPECT_EQ(tl.strip._gexp->second.size(), 499u);

    // The 500th value arrives after the read and stays unseen at 599 s. At 600 s the list is read
    // again and holds 1 to 500. Of these, 50 lie below 51, and 50 / 500 gives 10.0 percent. For a
    // total of 50 just 49 lie below, which gives 9.8.
    gex_rows(rig.db_path(), {{now - 30, 500.0}});
    EXPECT_FALSE(_gex_pctile(tl.strip, rig.dir.path(), 10.0, now + 599)) << "the cache holds for 600 s";
    EXPECT_EQ(_gex_pctile(tl.strip, rig.dir.path(), 51.0, now + 600), 10.0);
    EXPECT_EQ(_gex_pctile(tl.strip, rig.dir.path(), 0.5, now + 600), 0.0);
    EXPECT_EQ(_gex_pctile(tl.strip, rig.dir.path(), 9e9, now + 600), 100.0);
    EXPECT_EQ(_gex_pctile(tl.strip, rig.dir.path(), 50.0, now + 600), 9.8) << "equal values are not below";
    EXPECT_FALSE(_gex_pctile(tl.strip, rig.dir.path(), std::nullopt, now + 600));
    // A failed read gives none, keeps the stale pair and tries again next time.
    std::filesystem::remove(rig.db_path());
    EXPECT_FALSE(_gex_pctile(tl.strip, rig.dir.path(), 51.0, now + 1300));
    // The stored time stays that of the last good read. The pair therefore remains expired, and
    // the call one second later goes to the database again instead of waiting out another 600 s.
    EXPECT_EQ(tl.strip._gexp->first, now + 600);
    // With 500 equal values of 7, a total of 8 lies above all of them, which proves that the new
    // file was read and not the stale list.
    gex_rows(rig.db_path(), std::vector<std::pair<double, std::optional<double>>>(500, {now, 7.0}));
    EXPECT_EQ(_gex_pctile(tl.strip, rig.dir.path(), 8.0, now + 1301), 100.0);

    // Through the strip: 1000 values 1..1000.
    RegimeRig s;
    std::vector<std::pair<double, std::optional<double>>> k;
    // With the values 1 to 1000 a total of T has T - 1 values below it, so the percentile is (T -
    // 1) / 10.
    for (int i = 1; i <= 1000; ++i) k.push_back({s.clock.now() - 60, double(i)});
    gex_rows(s.db_path(), k);
    struct Case {
        double total;
        std::string part;
    };
    const std::string amb = " <span style='color:#ffb43d'>(";
    // Amber starts at 10 and 90 inclusive, EXTREME at 5 and 95. 51 gives exactly 5.0 and is
    // extreme. 53 gives 5.2, which prints as 5 and is not, so the limit is tested on the unrounded
    // value.
    for (const Case& c : std::vector<Case>{{101, amb + "10%ile/30d)</span>"},
                                           {901, amb + "90%ile/30d)</span>"},
                                           {501, " <span style='color:#7a7a92'>(50%ile/30d)</span>"},
                                           {51, amb + "5%ile/30d EXTREME)</span>"},
                                           {951, amb + "95%ile/30d EXTREME)</span>"},
                                           {53, amb + "5%ile/30d)</span>"},
                                           {0.5, amb + "0%ile/30d EXTREME)</span>"},
                                           {5000, amb + "100%ile/30d EXTREME)</span>"}}) {
        GammaLevels L;
        L.regime = "POSITIVE";
        L.total = c.total;
        s.set_levels(L);
        // Forced, because the rig's clock stands still and the half-second gate would otherwise
        // skip every case after the first.
        _update_strip(dock_context(*s.win), s.tl().strip, s.win->panel_view().last_close, true);
        EXPECT_NE(s.strip_text().find("</b>" + c.part + " <span style='color:#7a7a92'>dampened"), std::string::npos)
            << c.total << ": " << s.strip_text();
    }
    GammaLevels L;
    L.regime = "NEGATIVE";
    L.total = -1.3e9;
    s.set_levels(L);
    // Slots are scripted after the rig is built, since its constructor empties them once the
    // window exists.
    s.frame.slots._fmt_money = [](double) { return std::string("$-1.3B"); };
    _update_strip(dock_context(*s.win), s.tl().strip, s.win->panel_view().last_close, true);
    EXPECT_NE(s.strip_text().find(SEP + "GAMMA <b style='color:#ff6b6b'>NEGATIVE $-1.3B</b> <span style='color:#ffb43d'>"
                                        "(0%ile/30d EXTREME)</span> <span style='color:#7a7a92'>amplified \xE2\x80\x94 "
                                        "trends run</span>" + SEP),
              std::string::npos)
        << s.strip_text();
}

TEST(Strip, SegmentsShowOnlyWhenNotable) {
    struct Case {
        const char* name;
        std::function<void(RegimeRig&, GammaLevels&, gex_glowmap::LiveAnalytics&)> setup;
        std::string want;  // empty: checked by absent
        std::string absent;
    };
    // Returns a setup that places the anchor, the day's expected move and the price. Unlike the
    // read's tests it leaves the used share alone, so the strip has to work it out: a price of
    // 19840 is 160 below the anchor, and 160 / 200 is 80 percent. Distance counts in both
    // directions.
    const auto em = [](double anchor, double em, double px) {
        return [=](RegimeRig& r, GammaLevels&, gex_glowmap::LiveAnalytics&) {
            r.tl().strip.em_anchor = anchor;
            r.tl().strip.em_day = em;
            r.set_price(px);
        };
    };
    // Most rows come in pairs around a limit. The share turns amber at 0.8 and red at 1.0, VRP
    // turns amber at 1.20, and skew appears from 0.75 in either direction, printed as 0.8 after
    // rounding. Dealers need more than 25, so 25 itself is silent. The regime and news slots
    // return text from outside the strip, hence the cases for escaping, for WARMUP and for a
    // throw.
    const std::vector<Case> cases = {
        {"used 1.0", em(20000, 200, 20200), "EM \xC2\xB1" "200 <b style='color:#ff6b6b'>used 100%</b>", ""},
        {"used 0.8", em(20000, 200, 19840), "<b style='color:#ffb43d'>used 80%</b>", ""},
        {"used 0.79", em(20000, 200, 20158), "<b style='color:#cfcfe0'>used 79%</b>", ""},
        {"em 212.4", em(20000, 212.4, 20000.5), "EM \xC2\xB1" "212 <b", ""},
        {"em above 999", em(20000, 1234.0, 20100), "EM \xC2\xB1" "1,234 <b", ""},
        {"no price, no EM", [](RegimeRig& r, auto&, auto&) { r.tl().strip.em_anchor = 20000.0; r.tl().strip.em_day = 200.0; },
         "NQ \xE2\x80\x94" + SEP, "EM \xC2\xB1"},
        {"VRP 1.2", [](RegimeRig&, GammaLevels& L, auto& lv) { L.atm_iv = 0.25; lv.rv = 0.3; },
         "VRP <b style='color:#ffb43d'>1.20</b>", ""},
        {"VRP 1.19", [](RegimeRig&, GammaLevels& L, auto& lv) { L.atm_iv = 0.25; lv.rv = 0.2975; },
         "VRP <b style='color:#cfcfe0'>1.19</b>", ""},
        {"atm iv 0 hides VRP", [](RegimeRig&, GammaLevels& L, auto& lv) { L.atm_iv = 0.0; lv.rv = 0.3; }, "", "VRP"},
        {"skew 0.75", [](RegimeRig&, GammaLevels& L, auto&) { L.skew_bias = 0.75; },
         "SKEW <b style='color:#ffb43d'>+0.8\xCF\x83 fear</b>", ""},
        {"skew -0.75", [](RegimeRig&, GammaLevels& L, auto&) { L.skew_bias = -0.75; }, "-0.8\xCF\x83 greed</b>", ""},
        {"skew 0.74", [](RegimeRig&, GammaLevels& L, auto&) { L.skew_bias = 0.74; }, "", "SKEW"},
        {"bias short", [](RegimeRig&, auto&, auto& lv) { lv.mkt_bias = -0.3; lv.mkt_bias_dir = -1; lv.mkt_bias_conv = 0.42; },
         "BIAS <b style='color:#ff6b6b'>SHORT 42%</b>", ""},
        {"bias without conviction", [](RegimeRig&, auto&, auto& lv) { lv.mkt_bias = 0.3; lv.mkt_bias_dir = 1; },
         "BIAS <b style='color:#3ce98a'>LONG 0%</b>", ""},
        {"bias without score", [](RegimeRig&, auto&, auto& lv) { lv.mkt_bias_dir = 1; }, "", "BIAS"},
        {"dealers 25", [](RegimeRig&, auto&, auto& lv) { lv.tide_net = 25.0; }, "", "DEALERS"},
        {"dealers -25", [](RegimeRig&, auto&, auto& lv) { lv.tide_net = -25.0; }, "", "DEALERS"},
        {"dealers 25.5", [](RegimeRig&, auto&, auto& lv) { lv.tide_net = 25.5; },
         "DEALERS <b style='color:#3ce98a'>BUYING</b>", ""},
        {"dealers -30", [](RegimeRig&, auto&, auto& lv) { lv.tide_net = -30.0; },
         "DEALERS <b style='color:#ff6b6b'>SELLING</b>", ""},
        {"news blackout", [](RegimeRig& r, auto&, auto&) {
             r.frame.slots._news_risk = [] { return std::optional<gex_glowmap::NewsRisk>(gex_glowmap::NewsRisk{"blackout", nullptr}); };
         }, "<b style='color:#ff5d5d'>NEWS blackout</b>", ""},
        {"news elevated, escaped", [](RegimeRig& r, auto&, auto&) {
             r.frame.slots._news_risk = [] { return std::optional<gex_glowmap::NewsRisk>(gex_glowmap::NewsRisk{"elevated<i>", nullptr}); };
         }, "<b style='color:#ffb43d'>NEWS elevated&lt;i&gt;</b>", ""},
        {"market regime", [](RegimeRig& r, auto&, auto&) {
             r.frame.slots._market_regime = [](std::optional<double> t, std::optional<double> v) {
                 // The analytics record here has neither trend nor realized volatility. The slot
                 // is still called, with both arguments empty, and its label is shown.
                 EXPECT_FALSE(t);
                 EXPECT_FALSE(v);
                 return std::string("RANGE");
             };
         }, SEP + "<b style='color:#cfcfe0'>RANGE</b>" + SEP, ""},
        {"warmup hides the label", [](RegimeRig& r, auto&, auto&) {
             r.frame.slots._market_regime = [](auto, auto) { return std::string("WARMUP"); };
         }, "", "WARMUP"},
        {"a failing label is skipped", [](RegimeRig& r, auto&, auto& lv) {
             // The tide gives the strip a DEALERS segment, which has to survive the label's
             // exception: a throwing slot costs its own segment and nothing else.
             lv.tide_net = 30.0;
             r.frame.slots._market_regime = [](auto, auto) -> std::string { throw std::runtime_error("x"); };
         }, "DEALERS", "<b style='color:#cfcfe0'>"},
        {"open balance", [](RegimeRig& r, auto&, auto&) { r.tl().strip.open_type = "BALANCE"; r.tl().strip.open_type_day = "2026-07-01"; },
         "OPEN <b style='color:#cfcfe0'>BALANCE</b>", ""},
        {"open drive", [](RegimeRig& r, auto&, auto&) { r.tl().strip.open_type = "DRIVE \xE2\x86\x93"; r.tl().strip.open_type_day = "2026-07-01"; },
         "OPEN <b style='color:#ffb43d'>DRIVE \xE2\x86\x93</b>", ""},
        {"open test", [](RegimeRig& r, auto&, auto&) { r.tl().strip.open_type = "TEST+GO \xE2\x86\x91"; r.tl().strip.open_type_day = "2026-07-01"; },
         "OPEN <b style='color:#ffb43d'>TEST+GO", ""},
        {"open n/a", [](RegimeRig& r, auto&, auto&) { r.tl().strip.open_type = "n/a"; r.tl().strip.open_type_day = "2026-07-01"; },
         "", "OPEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case, because strip fields and slots set by one setup would otherwise show
        // up in the next.
        RegimeRig rig;
        GammaLevels L;
        L.regime = "";  // no GAMMA segment: only the case's own inputs
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        // The setup runs before the levels are published, since set_levels copies them. The
        // analytics record is shared by pointer.
        c.setup(rig, L, *lv);
        rig.set_levels(L);
        rig.win->analytics._last_lv = lv;
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        const std::string text = rig.strip_text();
        if (!c.want.empty()) {
            EXPECT_NE(text.find(c.want), std::string::npos) << text;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
    }

    // Everything at once, in the fixed order.
    RegimeRig rig;
    GammaLevels L;
    L.regime = "POSITIVE";
    L.atm_iv = 0.25;
    L.skew_bias = 1.0;
    auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
    lv->rv = 0.35;
    lv->trend = 50.0;
    lv->mkt_bias = 0.5;
    lv->mkt_bias_dir = 1;
    lv->tide_net = 40.0;
    rig.set_levels(L);
    rig.win->analytics._last_lv = lv;
    rig.set_price(20100.0);
    rig.tl().strip.em_anchor = 20000.0;
    rig.tl().strip.em_day = 200.0;
    rig.tl().strip.open_type = "ROTATION";
    rig.tl().strip.open_type_day = "2026-07-01";
    // The slot gets the trend and the VRP, here 0.35 / 0.25 = 1.4. That quotient is rounded in
    // floating point, so it is compared with a few units of tolerance, while 50.0 passes through
    // unchanged.
    rig.frame.slots._market_regime = [](std::optional<double> t, std::optional<double> v) {
        EXPECT_EQ(t, 50.0);
        EXPECT_DOUBLE_EQ(*v, 1.4);
        return std::string("TREND_UP");
    };
    auto cal = std::make_shared<Cal>();
    cal->ne = event_clock::NextEvent{"FOMC", 30.0};
    rig.frame.slots._econ = cal;
    rig.frame.slots._news_risk = [] { return std::optional<gex_glowmap::NewsRisk>(gex_glowmap::NewsRisk{"elevated", nullptr}); };
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    const std::string text = rig.strip_text();
    std::size_t at = 0;
    // Each search starts where the previous part was found, so a part that appears earlier than
    // its place fails even though it is in the text.
    for (const char* part : {"NQ <b>20100</b>", "GAMMA", "OPEN", "TREND_UP", "EM \xC2\xB1", "VRP", "SKEW", "BIAS",
                             "DEALERS", "FOMC", "NEWS", "bar 40s"}) {
        const auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in " << text;
        at = found;
    }

    // At the desk's own size the whole strip shows: it takes a second line, broken only
    // between its parts, and keeps that height from one second to the next.
    rig.win->resize(1240, 780);
    rig.win->show();
    QApplication::processEvents();
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    QApplication::processEvents();
    QLabel& strip = *rig.tl().strip.strip;
    // Lays the strip's text out again at the label's own width and font, to see where its lines
    // break. The label itself does not expose this.
    const auto laid = tarsel_testing::text_lines(strip.text(), strip.contentsRect().width(), strip.font());
    const std::vector<QString>& lines = laid.lines;
    EXPECT_GE(lines.size(), 2u);
    // The layout height is fractional and the label's is whole pixels, so it is rounded up before
    // the comparison.
    EXPECT_LE(std::ceil(laid.height), strip.contentsRect().height());
    // A part counts as unsplit when a single laid-out line holds it whole. The EM, BAR and NEWS
    // entries pair words that a plain wrap could separate.
    for (const char* part : {"NQ 20100", "GAMMA POSITIVE", "OPEN ROTATION", "EM \xC2\xB1" "200 used 50%", "VRP 1.40",
                             "SKEW +1.0\xCF\x83" " fear", "BIAS LONG", "DEALERS BUYING", "NEWS elevated",
                             "bar 40s \xC2\xB7 close"}) {
        const QString p = QString::fromUtf8(part);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(p); }))
            << part << " split";
    }
    // Removing the expected move takes one segment off the strip. The height must stay, or
    // everything below would jump whenever a segment comes or goes.
    const int height = strip.height();
    rig.tl().strip.em_day.reset();  // a shorter strip in the next second
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    QApplication::processEvents();
    EXPECT_EQ(strip.height(), height);
}

TEST(Strip, CalendarPrecedenceCutAndEscape) {
    struct Case {
        std::optional<event_clock::Blackout> bo;
        std::optional<event_clock::NextEvent> ne;
        std::string want;
    };
    // Names are cut to 18 characters and escaped afterwards. "CPI & <core> infla" is exactly 18.
    // Escaping first would spend the allowance on entity text and could cut one in half.
    const std::string longname = "CPI & <core> inflation release";
    // The next event is amber up to 45 minutes, judged on the exact value: 45.5 still prints as
    // 45m but is grey. Minutes are truncated, so 59.9 prints 59m, and from 60 on the form is hours
    // with two-digit minutes, 125 giving 2h05m. A blackout shows signed minutes instead. The
    // accented name has 18 two-byte letters before XYZ, which shows that the cut counts characters
    // and not bytes.
    const std::vector<Case> cases = {
        {event_clock::Blackout{"hard", longname, -3}, event_clock::NextEvent{"FOMC", 5},
         "<b style='color:#ff5d5d'>\xE2\x9B\x94 CPI &amp; &lt;core&gt; infla -3m</b>"},
        {event_clock::Blackout{"hard", "NFP", 4}, std::nullopt, "\xE2\x9B\x94 NFP +4m</b>"},
        {std::nullopt, event_clock::NextEvent{longname, 125},
         "<span style='color:#9a9ab0'>\xF0\x9F\x93\x85 CPI &amp; &lt;core&gt; infla in 2h05m</span>"},
        {std::nullopt, event_clock::NextEvent{"FOMC", 45}, "<span style='color:#ffb43d'>\xF0\x9F\x93\x85 FOMC in 45m</span>"},
        {std::nullopt, event_clock::NextEvent{"FOMC", 46}, "<span style='color:#9a9ab0'>\xF0\x9F\x93\x85 FOMC in 46m</span>"},
        {std::nullopt, event_clock::NextEvent{"FOMC", 45.5}, "'color:#9a9ab0'>\xF0\x9F\x93\x85 FOMC in 45m</span>"},
        {std::nullopt, event_clock::NextEvent{"FOMC", 59.9}, "FOMC in 59m</span>"},
        {std::nullopt, event_clock::NextEvent{"FOMC", 60}, "FOMC in 1h00m</span>"},
        {std::nullopt, event_clock::NextEvent{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9XYZ", 90},
         "\xF0\x9F\x93\x85 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 in 1h30m"},
    };
    for (const auto& c : cases) {
        RegimeRig rig;
        auto cal = std::make_shared<Cal>();
        cal->bo = c.bo;
        cal->ne = c.ne;
        rig.frame.slots._econ = cal;
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        const std::string text = rig.strip_text();
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
        // The first case sets both a blackout and an event 5 minutes away, so this check has
        // something to hide there.
        if (c.bo) {
            EXPECT_EQ(text.find("\xF0\x9F\x93\x85"), std::string::npos) << "a blackout hides the next event";
        }
    }
    RegimeRig rig;
    auto cal = std::make_shared<Cal>();
    // A calendar that throws takes away just its own segment: the price and the clock are still
    // drawn, as in the empty state.
    cal->fail = true;
    rig.frame.slots._econ = cal;
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_EQ(rig.strip_text(), "NQ \xE2\x80\x94" + SEP + clock_seg("bar 40s \xC2\xB7 close 3h44m"));
}

TEST(Strip, AStaleBridgeFeedGreysThePriceAndLeadsTheReadUntilItComesBack) {
    RegimeRig rig("quantower");
    rig.set_price(21000.0);
    // Calls the read with empty levels and no analytics, so that the stale lead or the waiting
    // text is all it can show. The strip is refreshed before every call, because that refresh is
    // what records the feed as stale and the read takes it from the strip's state.
    const auto read = [&] {
        _update_read(dock_context(*rig.win), 21000.0, GammaLevels{}, nullptr, rig.tl().strip, rig.tl().alerts);
        return rig.tl().strip.read_lbl->text().toStdString();
    };
    const std::string waiting = READ_WAITING;
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_EQ(rig.strip_text().rfind("NQ <b>21000</b>", 0), 0u) << rig.strip_text();
    EXPECT_EQ(read(), waiting);

    // The rig's clock stands at 09:15:20, and 56 s earlier is 09:14:24. The read shows that moment
    // and not the time at which the staleness was noticed.
    rig.book_age = 56.0;  // the book last moved at 09:14:24 Pacific
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_EQ(rig.strip_text().rfind("<span style='color:#5a5a72'>NQ <b>21000</b></span>", 0), 0u) << rig.strip_text();
    EXPECT_EQ(read(), "<span style='color:#6a6a85'>THE READ \xC2\xB7</span> <b>feed stale since 09:14:24 \xE2\x80\x94 "
                      "readings held</b>");
    rig.book_age.reset();  // no age at all is stale too, still since the same moment
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(read().find("feed stale since 09:14:24"), std::string::npos);

    rig.book_age = 0.5;
    // One live refresh clears both: the price loses its grey span and the read goes back to the
    // waiting text it had before.
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_EQ(rig.strip_text().rfind("NQ <b>21000</b>", 0), 0u);
    EXPECT_EQ(read(), waiting);

    // A source with no bridge book is never called stale.
    RegimeRig replay;
    replay.book_age.reset();
    replay.set_price(21000.0);
    _update_strip(dock_context(*replay.win), replay.tl().strip, replay.win->panel_view().last_close, true);
    EXPECT_EQ(replay.strip_text().rfind("NQ <b>21000</b>", 0), 0u);
}

// Under a stale feed the read line says the readings are held: the strip's BIAS, the BOOK row and
// the read's own clauses show the feed's last live analytics, not what is worked out after it.
TEST(Strip, AStaleFeedHoldsWhatTheReadSaysIsHeld) {
    RegimeRig rig("quantower");
    rig.win->resize(1240, 780);  // the read fits its clauses into its lines at the desk's size
    rig.win->show();
    QApplication::processEvents();
    rig.set_price(21000.0);
    PanelState& tl = rig.tl();
    // The live record to be held: a long bias with a share of 0.62 and a book leaning 0.40 to the
    // bid.
    auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
    lv->mkt_bias = 0.4;
    lv->mkt_bias_dir = 1;
    lv->mkt_bias_conv = 0.62;
    lv->book.obi = 0.4;
    rig.win->analytics._last_lv = lv;
    const auto book_row = [&] {
        _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
        return common::keyed_at(tl.flow.rows, "book")->text().toStdString();
    };
    // The read is reached through the scenario pass and not by a direct _update_read with chosen
    // records, so the test also covers which analytics record that pass hands over.
    const auto read = [&] {
        rig.clock.advance(6.0);
        run_scenario(dock_context(*rig.win), scenario_records(tl), true, scenario_stages());
        return tl.strip.read_lbl->text().toStdString();
    };
    // This live refresh has to come before the feed stops, since it is the one that shows the
    // strip the record it will hold.
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(rig.strip_text().find("BIAS <b style='color:#3ce98a'>LONG 62%</b>"), std::string::npos) << rig.strip_text();
    EXPECT_NE(book_row().find("+0.40"), std::string::npos);
    EXPECT_NE(read().find("the resting book leans <b>bid</b>"), std::string::npos) << tl.strip.read_lbl->text().toStdString();

    // The feed stops; the analytics go on without a book and turn the bias.
    rig.book_age = 20.0;
    // The opposite of the held record in every respect: short, a smaller share and no book. Any
    // value that leaks from it is visible as SHORT or as the row's text for a missing book.
    auto after = std::make_shared<gex_glowmap::LiveAnalytics>();
    after->mkt_bias = -0.4;
    after->mkt_bias_dir = -1;
    after->mkt_bias_conv = 0.3;
    rig.win->analytics._last_lv = after;
    rig.clock.advance(1.0);
    // The strip is refreshed before the row and the read, because it is where the stale feed is
    // noticed and the held record chosen. The other two follow that state.
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(rig.strip_text().find("BIAS <b style='color:#3ce98a'>LONG 62%</b>"), std::string::npos) << rig.strip_text();
    EXPECT_EQ(rig.strip_text().find("SHORT"), std::string::npos);
    const std::string held_book = book_row();
    EXPECT_NE(held_book.find("+0.40"), std::string::npos) << held_book;
    EXPECT_EQ(held_book.find("no depth yet"), std::string::npos);
    const std::string held_read = read();
    EXPECT_NE(held_read.find("readings held"), std::string::npos) << held_read;
    EXPECT_NE(held_read.find("the resting book leans <b>bid</b>"), std::string::npos) << held_read;

    // Live again: the latest readings show.
    rig.book_age = 0.5;
    rig.clock.advance(1.0);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(rig.strip_text().find("BIAS <b style='color:#ff6b6b'>SHORT 30%</b>"), std::string::npos) << rig.strip_text();
    // The later record never had a book, so the missing depth shows once the hold ends. This also
    // proves that the earlier absence of that text came from the hold.
    EXPECT_NE(book_row().find("no depth yet"), std::string::npos);
}

// The strip's EM figure and THE READ's are one value in every frame: the strip shows the share
// THE READ was built with, and a new read redraws the strip at once.
TEST(Strip, TheStripAndTheReadShowOneShareOfTheMove) {
    RegimeRig rig;
    PanelState& tl = rig.tl();
    tl.strip.em_anchor = 20000.0;
    tl.strip.em_day = 200.0;
    // Returns the digits between "used " and the percent sign, or "none" when the segment is
    // missing, so that a missing figure fails the comparison with a readable value.
    const auto strip_used = [&] {
        const std::string t = rig.strip_text();
        const std::size_t at = t.find("used ");
        return at == std::string::npos ? std::string("none") : t.substr(at + 5, t.find('%', at) - at - 5);
    };
    const auto read_used = [&] {
        const std::string t = tl.strip.read_lbl->text().toStdString();
        // The offset 18 used below is the length of this search text, tag included, so the result
        // starts at the first digit.
        const std::size_t at = t.find("Price has used <b>");
        return at == std::string::npos ? std::string("none") : t.substr(at + 18, t.find('%', at) - at - 18);
    };
    // MARKET STATE's EXPECTED MOVE row, the third place the share shows.
    const auto row_used = [&] {
        const std::string t = common::keyed_at(tl.flow.rows, "em")->text().toStdString();
        const std::size_t at = t.find("used ");
        return at == std::string::npos ? std::string("none") : t.substr(at + 5, t.find('%', at) - at - 5);
    };
    // THE READ as its callers run it: the row follows a share the read redrew the strip with.
    const auto read_at = [&](double px) {
        const DockContext cx = dock_context(*rig.win);
        // Taken before the read runs, because the read may redraw the strip and change the shown
        // share. em_row_follows needs the old value to tell whether the row has to be redrawn too.
        const std::optional<double> before = tl.strip.em_shown;
        _update_read(cx, px, GammaLevels{}, nullptr, tl.strip, tl.alerts);
        em_row_follows(cx, tl.flow, tl.strip, tl.alerts, before);
    };
    // 32 points of an expected 200 are 16 percent.
    rig.set_price(20032.0);
    // Goes through the suite's hook instead of calling _update_strip itself, as the row is checked
    // right after and no call of its own draws it here.
    rig.suite().hooks()._update_strip(dock_context(*rig.win), tl, true, rig.win->panel_view().last_close);
    EXPECT_EQ(strip_used(), "16");
    EXPECT_EQ(row_used(), "16");
    read_at(20032.0);
    EXPECT_EQ(read_used(), "16");
    EXPECT_EQ(strip_used(), "16");
    // The price moves between two reads: the strip and the row keep the read's figure, whether the
    // row is drawn with the strip or at its own once-a-second refresh.
    for (double px : {20030.0, 20026.0, 20020.0}) {
        // On their own these prices would give 15, 13 and 10 percent. Each refresh is a full
        // second later and therefore due, so an unchanged 16 is a held figure and not a skipped
        // draw.
        rig.set_price(px);
        rig.clock.advance(1.0);
        rig.suite().hooks()._update_strip(dock_context(*rig.win), tl, false, rig.win->panel_view().last_close);
        EXPECT_EQ(strip_used(), read_used()) << px;
        EXPECT_EQ(row_used(), read_used()) << px;
        // The row's own refresh is run as well, since it could work the share out from the newest
        // price and drift away from the read.
        _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
        EXPECT_EQ(row_used(), read_used()) << px;
    }
    // The next read takes the strip's latest share, and the strip and the row show it in the same frame.
    read_at(20020.0);
    // The last refresh saw 20020, and 20 / 200 is 10 percent. No strip refresh is called after the
    // read, so the strip and the row can have the figure only from the read's own redraw.
    EXPECT_EQ(read_used(), "10");
    EXPECT_EQ(strip_used(), "10");
    EXPECT_EQ(row_used(), "10");
}

// The strip's BIAS and the scenario dock's meter show the reading of the last analytics pass:
// the pass redraws the strip when its reading differs from the strip's, and a strip refresh
// between passes does not take a newer record than the meter shows.
TEST(Strip, TheStripsBiasIsTheMetersReading) {
    RegimeRig rig("quantower");
    rig.set_price(21000.0);
    PanelState& tl = rig.tl();
    // Finds a side followed directly by a digit and a percent sign close behind, and returns text
    // such as "LONG 42%". Other uses of the two words are passed over, and the same search works
    // on the strip and on the meter, whose markup differs.
    const auto bias_of = [](const std::string& t) {
        for (const char* w : {"LONG ", "SHORT "})
            for (std::size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1))
                if (t.find('%', at) < at + 12 && std::isdigit(static_cast<unsigned char>(t[at + std::strlen(w)])))
                    return t.substr(at, t.find('%', at) - at + 1);
        return std::string("none");
    };
    const auto meter = [&] { return bias_of(tl.scenario.bias_lbl->text().toStdString()); };
    const auto strip = [&] { return bias_of(rig.strip_text()); };
    const auto pass = [&](const std::shared_ptr<const gex_glowmap::LiveAnalytics>& lv) {
        // The record has to be stored on the window before the hook runs, since a strip redraw
        // inside the hook reads the window's state.
        rig.win->analytics._last_lv = lv;  // the window records the pass's result before its hook
        rig.suite().on_analytics(*rig.win, rig.win->panel_view(), 21000.0, lv);
    };
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    // The strip was drawn a moment ago at the same clock time, so its gate is closed. It shows the
    // reading anyway, because a pass that brings another reading redraws it.
    pass(reading(1, 0.42));
    EXPECT_EQ(meter(), "LONG 42%");
    EXPECT_EQ(strip(), "LONG 42%");

    // A pass inside the strip's half second turns the bias: both turn together.
    rig.clock.advance(0.3);
    pass(reading(-1, 0.05));
    EXPECT_EQ(meter(), "SHORT 5%");
    EXPECT_EQ(strip(), "SHORT 5%");

    // A newer record the meter has not been handed yet stays off the strip.
    rig.win->analytics._last_lv = reading(1, 0.7);
    // 0.6 s opens the gate, so this refresh does draw. It keeps the meter's SHORT 5% although the
    // window already holds a record for LONG 70%, which waits until a pass hands it to the meter
    // too.
    rig.clock.advance(0.6);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    EXPECT_EQ(strip(), "SHORT 5%");
    EXPECT_EQ(meter(), "SHORT 5%");
    rig.clock.advance(0.3);
    pass(reading(1, 0.7));
    EXPECT_EQ(meter(), "LONG 70%");
    EXPECT_EQ(strip(), "LONG 70%");
}

// A tick and the analytics pass that follows it are one frame: the strip is drawn once in it,
// with the pass's reading, in every form of a tick (its timed draw due or not, the pass turning
// the bias or not); a tick whose pass does not come draws the strip at the next tick.
TEST(Strip, ATickAndItsPassDrawTheStripOnce) {
    RegimeRig rig("quantower");
    rig.set_price(21000.0);
    PanelState& tl = rig.tl();
    // The window's tick: the panels' tick hook, then the analytics pass and its hook.
    const auto tick = [&](const std::shared_ptr<const gex_glowmap::LiveAnalytics>& lv, bool pass) {
        // The tick hook comes first, as in the window. When a draw is due it leaves the drawing to
        // the pass expected right after it.
        rig.suite().on_tick(*rig.win, rig.win->panel_view(), 21000.0);
        if (!pass) return;
        rig.win->analytics._last_lv = lv;
        rig.suite().on_analytics(*rig.win, rig.win->panel_view(), 21000.0, lv);
    };
    const auto strip_has = [&](const char* bias) { return rig.strip_text().find(bias) != std::string::npos; };
    const auto meter_has = [&](const char* bias) {
        return tl.scenario.bias_lbl->text().toStdString().find(bias) != std::string::npos;
    };
    // Gets the first draw and the first reading out of the way, so that the cases below count
    // draws from a settled state.
    tick(reading(1, 0.42), true);
    ASSERT_TRUE(strip_has("LONG 42%") && meter_has("LONG 42%")) << rig.strip_text();

    struct Case {
        const char* name;
        double after;  // seconds since the last tick
        int dir;
        double conv;
        const char* shown;
    };
    // The cases run in sequence on one rig and build on each other. The second repeats the reading
    // of the first, so the pass has nothing new and the due draw still has to happen once. In the
    // third the gate is closed after 0.3 s, and the changed bias alone causes the draw.
    const std::vector<Case> cases = {
        {"strip due, the pass turns the bias", 0.6, -1, 0.05, "SHORT 5%"},
        {"strip due, the bias stays", 0.6, -1, 0.05, "SHORT 5%"},
        {"strip not due, the pass turns the bias", 0.3, 1, 0.7, "LONG 70%"},
        {"strip due, a new share of the same side", 0.6, 1, 0.71, "LONG 71%"},
    };
    for (const Case& c : cases) {
        rig.clock.advance(c.after);
        // The counter is compared as a difference: 0 would mean that tick and pass each left the
        // draw to the other, 2 that both drew.
        const std::uint64_t before = tl.strip.draws;
        tick(reading(c.dir, c.conv), true);
        EXPECT_EQ(tl.strip.draws - before, 1u) << c.name;
        EXPECT_TRUE(strip_has(c.shown)) << c.name << ": " << rig.strip_text();
        EXPECT_TRUE(meter_has(c.shown)) << c.name;
    }

    // The tick leaves its draw to a pass that does not come: the next tick draws it.
    rig.clock.advance(0.6);
    const std::uint64_t before = tl.strip.draws;
    const double drawn_t = tl.strip.strip_t;
    // The draw is due after 0.6 s, but this tick still expects a pass and leaves it undone. The
    // tick 0.06 s later finds that none came and draws, which makes one draw for the two ticks.
    tick(nullptr, false);
    rig.clock.advance(0.06);
    tick(nullptr, false);
    EXPECT_EQ(tl.strip.draws - before, 1u);
    EXPECT_GT(tl.strip.strip_t, drawn_t);
    // Passes that stopped are not waited for.
    rig.clock.advance(2.0);
    // No pass has run for more than 2 s, so this tick draws at once instead of leaving it to a
    // pass. The counter is still compared with the same starting value, hence 2.
    tick(nullptr, false);
    EXPECT_EQ(tl.strip.draws - before, 2u);
}

// Under a stale feed the meter shows the reading the strip holds, not the pass's live record;
// back live, both take the live one again.
TEST(Strip, TheMeterShowsTheHeldReadingUnderAStaleFeed) {
    RegimeRig rig("quantower");
    rig.set_price(21000.0);
    PanelState& tl = rig.tl();
    // Takes the text from the last space before the first percent sign up to and including the
    // sign, giving "42%" from "LONG 42%".
    const auto conv_of = [](const std::string& t) {
        const std::size_t at = t.find('%');
        return at == std::string::npos ? std::string("none") : t.substr(t.rfind(' ', at) + 1, at - t.rfind(' ', at));
    };
    const auto meter = [&] { return conv_of(tl.scenario.bias_lbl->text().toStdString()); };
    // The clock moves after the pass and not before it, so the pass runs at the same instant as
    // the strip refresh that comes just ahead of it.
    const auto pass = [&](int dir, double conv) {
        const auto lv = reading(dir, conv);
        rig.win->analytics._last_lv = lv;
        rig.suite().on_analytics(*rig.win, rig.win->panel_view(), 21000.0, lv);
        rig.clock.advance(0.3);
    };
    rig.book_age = 0.5;
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    pass(1, 0.42);
    ASSERT_EQ(meter(), "42%");

    rig.book_age = 30.0;
    rig.clock.advance(0.6);
    // An unforced refresh, due after 0.6 s, has to see the old book before the next pass. The
    // assertion below makes sure the strip is in its stale state, without which the rest would
    // prove nothing.
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    ASSERT_TRUE(tl.strip.stale.since);
    // The pass brings SHORT 5%, and both the meter and the strip must keep the 42 percent of the
    // last live reading.
    pass(-1, 0.05);
    EXPECT_EQ(meter(), "42%");
    EXPECT_NE(rig.strip_text().find("LONG 42%"), std::string::npos) << rig.strip_text();

    rig.book_age = 0.5;
    rig.clock.advance(0.6);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    // The same reading as the one withheld above. This time it reaches the meter, so the hold ends
    // with the feed's return and needs no newer record.
    pass(-1, 0.05);
    EXPECT_EQ(meter(), "5%");
}

// THE READ drops its stale lead at the first analytics pass after the feed is back, not at its
// next timed refresh.
TEST(Strip, TheReadFollowsTheFeedBackWithinAPass) {
    RegimeRig rig("quantower");
    rig.set_price(21000.0);
    PanelState& tl = rig.tl();
    // Passes on whatever record the window holds, here none, so the read can change its lead for
    // no reason but the feed's state.
    const auto pass = [&] {
        rig.suite().on_analytics(*rig.win, rig.win->panel_view(), 21000.0, rig.win->analytics._last_lv);
        rig.clock.advance(0.3);
    };
    const auto read = [&] { return tl.strip.read_lbl->text().toStdString(); };
    rig.book_age = 20.0;
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    // Draws the stale lead first. The refresh of the strip just above has to precede it, as it
    // marks the feed stale.
    run_scenario(dock_context(*rig.win), scenario_records(rig.tl()), true, scenario_stages());
    ASSERT_NE(read().find("readings held"), std::string::npos) << read();

    // Back: the strip sees it at its next refresh, the read at the pass after.
    rig.book_age = 0.5;
    rig.clock.advance(0.6);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    // 0.6 s have passed since the read was built. The pass has to rebuild it for the changed feed
    // state without waiting for its timed turn.
    pass();
    EXPECT_EQ(read().find("readings held"), std::string::npos) << read();

    // Stale again: the read leads with it at once too.
    rig.book_age = 30.0;
    rig.clock.advance(0.6);
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close);
    pass();
    EXPECT_NE(read().find("readings held"), std::string::npos) << read();
}

TEST(Strip, ClockCountsTheBarAndTheCashClose) {
    struct Case {
        double now;
        std::string clock;
    };
    // A bar that has just begun shows 60s and never 0s. Fractions of a second are dropped: at
    // 10:00:59.9 the bar has 01s left. The close shows from 06:30 up to but not including 13:00
    // Pacific, so 12:59:30 still reads 0h00m and 13:00:00 has no close part.
    const std::vector<Case> cases = {
        {pt(6, 29, 59), "bar 01s"},
        {pt(6, 30, 0), "bar 60s \xC2\xB7 close 6h30m"},
        {pt(9, 15, 20), "bar 40s \xC2\xB7 close 3h44m"},
        {pt(10, 0, 59) + 0.9, "bar 01s \xC2\xB7 close 2h59m"},
        {pt(12, 59, 30), "bar 30s \xC2\xB7 close 0h00m"},
        {pt(13, 0, 0), "bar 60s"},
        {pt(20, 0, 0), "bar 60s"},
        // The Mondays after the clocks go forward and back.
        {*common::local_epoch(2026, 3, 9, 6, 30, 0), "bar 60s \xC2\xB7 close 6h30m"},
        {*common::local_epoch(2026, 11, 2, 12, 0, 0), "bar 60s \xC2\xB7 close 1h00m"},
        // No cash session on a New York Saturday or Sunday, the clock-change days among them.
        {pt(9, 0, 0, 3), "bar 60s"},  // Saturday 07-04, 12:00 New York
        {pt(9, 0, 0, 4), "bar 60s"},  // Sunday
        {*common::local_epoch(2026, 3, 8, 6, 30, 0), "bar 60s"},
        {*common::local_epoch(2026, 11, 1, 12, 0, 0), "bar 60s"},
        {pt(9, 0, 0, 2), "bar 60s \xC2\xB7 close 4h00m"},  // Friday
    };
    for (const auto& c : cases) {
        RegimeRig rig;
        // Without levels, analytics or candles the strip is just the price placeholder and the
        // clock, so the whole text can be compared.
        rig.clock.set(c.now);
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        EXPECT_EQ(rig.strip_text(), "NQ \xE2\x80\x94" + SEP + clock_seg(c.clock)) << common::local_stamp(c.now);
    }
}

// ---- Opening type ----

namespace {

// The shape of an opening period as a whole: its first open, its last close and the extremes in
// between. session() spreads it over single bars.
struct Open {
    double o, c, hi, lo;
};

// Overnight rows inside [90, 110] and opening rows shaped by the spec, from 06:30 of day_offset.
std::vector<TimedBar> session(const Open& s, int n_open = 25, int n_night = 60, int day_offset = 0) {
    // The opening bars start here at 06:30 Pacific. The overnight rows start 45000 s earlier,
    // which is 18:00 the evening before, one per minute.
    const double day0 = pt(6, 30, 0, day_offset);
    std::vector<TimedBar> bars;
    for (int i = 0; i < n_night; ++i) {
        const double t = day0 - 45000.0 + 60.0 * i;
        // The first row alone touches 110 and the second alone touches 90. The overnight range
        // thus needs a scan of all the rows and cannot be read off the last one.
        bars.push_back({t, 100, i == 0 ? 110.0 : 101.0, i == 1 ? 90.0 : 99.0, 100, 1});
    }
    // The midpoint is kept inside the extremes, so the bars between the first and the last never
    // widen the range that the case asks for.
    const double mid = std::clamp((s.o + s.c) / 2.0, s.lo, s.hi);
    for (int i = 0; i < n_open; ++i) {
        const double o = i == 0 ? s.o : mid, c = i == n_open - 1 ? s.c : mid;
        double h = std::max(o, c), l = std::min(o, c);
        // The second bar carries both extremes, so n_open has to be at least 2 for the high and
        // low to appear at all.
        if (i == 1) {
            h = s.hi;
            l = s.lo;
        }
        bars.push_back({day0 + 60.0 * i, o, h, l, c, 1});
    }
    return bars;
}

}  // namespace

TEST(OpeningType, Rules) {
    struct Case {
        const char* name;
        Open s;
        std::string label;
    };
    // The efficiency is the distance from open to close over the range: 100 to 118 within 98 to
    // 120 is 18 / 22, about 0.82. A drive needs 0.55 or more and a close outside the overnight 90
    // to 110. The case from 90 to 110 has an efficiency of 1.0 and is still a balance, as its
    // close lies on the edge. A close back inside after poking out is a rotation at 0.3, while 8 /
    // 20 = 0.4 gives test and go. The flat cases have a range of zero, where the division must not
    // happen.
    const std::vector<Case> cases = {
        {"drive up", {100, 118, 120, 98}, "DRIVE \xE2\x86\x91"},
        {"gap above that sells off but closes above", {130, 115, 131, 114}, "DRIVE \xE2\x86\x93"},
        {"eff exactly 0.55 closing above", {100, 111, 120, 100}, "DRIVE \xE2\x86\x91"},
        {"inside, touching both extremes", {95, 105, 110, 90}, "BALANCE"},
        {"a close equal to the overnight high is inside", {90, 110, 110, 90}, "BALANCE"},
        {"eff exactly 0.3 poking out", {100, 106, 115, 95}, "ROTATION"},
        {"test below and go", {100, 92, 105, 85}, "TEST+GO \xE2\x86\x93"},
        {"flat inside", {100, 100, 100, 100}, "BALANCE"},
        {"flat outside", {120, 120, 120, 120}, "ROTATION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegimeRig rig;
        rig.bars = session(c.s);
        EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0)), c.label);
    }
}

TEST(OpeningType, RowCountsGatesAndOneAnnouncement) {
    // The minimum is 25 opening bars and 60 overnight bars, and one fewer of either gives "n/a".
    // That verdict is not written to the events log.
    for (const auto& [n_open, n_night, label] : std::vector<std::tuple<int, int, std::string>>{
             {25, 60, "BALANCE"}, {24, 60, "n/a"}, {25, 59, "n/a"}}) {
        RegimeRig rig;
        rig.bars = session({95, 105, 110, 90}, n_open, n_night);
        EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0)), label) << n_open << "/" << n_night;
        EXPECT_EQ(rig.logged.size(), label == "n/a" ? 0u : 1u);
    }

    RegimeRig rig;
    std::vector<std::string> rows;
    // The alert row hook is shared by the whole process. The replacement captures a local vector
    // by reference, so the old hook has to be back in place before this test returns.
    const auto saved_row = opening_alert_row();
    opening_alert_row() = [&](const DockContext&, const std::string& m) { rows.push_back(m); };
    // The move is 61.72 points in a range of 85.25, an efficiency of 0.724. The message shows
    // these as 0.72 and 85pt.
    rig.bars = session({100, 161.72, 185.25, 100});
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(6, 59, 59)));
    EXPECT_EQ(rig.bars_calls, 0) << "no bars are read before 07:00";
    // 15:00 is outside the window for a first classification. The later call at 15:30 returns a
    // label just because one was stored at 07:00.
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(15, 0)));
    EXPECT_EQ(rig.bars_calls, 0);
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0)), "DRIVE \xE2\x86\x91");
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 1)), "DRIVE \xE2\x86\x91");
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(15, 30)), "DRIVE \xE2\x86\x91") << "a stored label stands at 15:00";
    // One read of the bars serves all three calls that return a label, and the log and the alert
    // row get one message for them.
    EXPECT_EQ(rig.bars_calls, 1);
    const std::string msg = "OPENING TYPE: DRIVE \xE2\x86\x91 (30min eff 0.72, range 85pt)";
    EXPECT_EQ(rig.logged, std::vector<std::string>{msg});
    EXPECT_EQ(rows, std::vector<std::string>{msg});
    opening_alert_row() = saved_row;
}

TEST(OpeningType, NoBarsOrAFailureStoreNothing) {
    // With no bars at all nothing is stored, not even "n/a", so the next refresh can still
    // classify the day once the bridge delivers. A bridge that throws is treated the same way.
    RegimeRig rig;
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0)));
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 1)));
    EXPECT_EQ(rig.bars_calls, 2) << "asked again at each refresh";
    rig.bars_throw = true;
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 2)));
    EXPECT_FALSE(rig.tl().strip.open_type);
    // The first 29 bars suffice; the close is the last one present.
    rig.bars_throw = false;
    rig.bars = session({95, 105, 110, 90}, 29);
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 3)), "BALANCE");
}

TEST(OpeningType, ALaterDateClassifiesAfresh) {
    RegimeRig rig;
    rig.bars = session({100, 118, 120, 98});
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0)), "DRIVE \xE2\x86\x91");
    // Past midnight the old verdict is gone, before the next open too.
    EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(0, 30, 0, 1)));
    // The stored label is cleared as soon as the date changes, although the new day's opening is
    // hours away. Yesterday's type would otherwise stand on the strip through the night.
    EXPECT_FALSE(rig.tl().strip.open_type);
    rig.bars = session({95, 105, 110, 90}, 25, 60, 1);
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(7, 0, 0, 1)), "BALANCE");
    EXPECT_EQ(rig.tl().strip.open_type_day, "2026-07-02");
    // The announcement is once per day and not once per window, so two classified days leave two
    // lines.
    EXPECT_EQ(rig.logged.size(), 2u);
    // A weekend's "n/a" does not outlive its day either.
    rig.bars.clear();
    // Three opening bars are below the minimum of 25 and give "n/a" for that date. The next date
    // gets full bars and has to be classified anew.
    rig.bars = session({95, 105, 110, 90}, 3, 60, 2);
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(8, 0, 0, 2)), "n/a");
    rig.bars = session({100, 118, 120, 98}, 25, 60, 3);
    EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, pt(8, 0, 0, 3)), "DRIVE \xE2\x86\x91");
}

// ---- Ribbon ----

namespace {

// Replaces the chart's data with n flat candles at x = 0 to n - 1, six values each. The ribbon
// takes its right edge from the last candle, so n candles put it at n - 1.
void candles(RegimeRig& rig, int n) {
    auto a = std::make_shared<gex_glowmap::BarArray>();
    for (int i = 0; i < n; ++i) a->data.insert(a->data.end(), {double(i), 150, 160, 140, 150, 1});
    rig.win->candles.ohlc = a;
}

}  // namespace

TEST(Ribbon, GrowsForwardAndFlips) {
    RegimeRig rig;
    PanelState& tl = rig.tl();
    GammaLevels pos, neg, other;
    pos.regime = "POSITIVE";
    neg.regime = "NEGATIVE";
    other.regime = "FLAT";
    double t = 1000.0;
    // Without candles there is nothing to anchor a segment to, but the call still uses up its 2 s
    // slot. The next one, 1.9 s later, is therefore ignored although candles exist by then.
    _regime_ribbon(dock_context(*rig.win), tl.strip, &pos, t);
    EXPECT_TRUE(tl.strip._rib_items.empty()) << "no candles yet";
    candles(rig, 10);
    _regime_ribbon(dock_context(*rig.win), tl.strip, &pos, t + 1.9);
    EXPECT_TRUE(tl.strip._rib_items.empty()) << "inside 2 s";
    t += 2.0;
    _regime_ribbon(dock_context(*rig.win), tl.strip, &pos, t);
    ASSERT_EQ(tl.strip._rib_items.size(), 1u);
    // Kept as a plain pointer to follow this one segment. It stays valid here because far fewer
    // than 40 segments are made and none is evicted.
    plotkit::Region* green = tl.strip._rib_items.back();
    // A new segment has no width: both edges lie on the last of the ten candles, x = 9.
    EXPECT_EQ(green->bounds().lo, 9.0);
    EXPECT_EQ(green->bounds().hi, 9.0);
    EXPECT_EQ(green->z(), -30);
    EXPECT_EQ(green->orientation(), plotkit::Orientation::Vertical);

    // A pass without levels or with another value uses up its slot and changes nothing.
    candles(rig, 12);
    _regime_ribbon(dock_context(*rig.win), tl.strip, nullptr, t += 2.0);
    _regime_ribbon(dock_context(*rig.win), tl.strip, &pos, t + 1.9);
    _regime_ribbon(dock_context(*rig.win), tl.strip, &other, t += 2.0);
    EXPECT_EQ(green->bounds().hi, 9.0);
    // The regime is the same as before the gap, so the segment is extended and not replaced. With
    // 12 candles its right edge moves to 11.
    _regime_ribbon(dock_context(*rig.win), tl.strip, &pos, t += 2.0);
    EXPECT_EQ(green->bounds().lo, 9.0);
    EXPECT_EQ(green->bounds().hi, 11.0) << "stretched across the gap";

    candles(rig, 15);
    _regime_ribbon(dock_context(*rig.win), tl.strip, &neg, t += 2.0);
    ASSERT_EQ(tl.strip._rib_items.size(), 2u);
    // On a flip the old segment is not stretched to the new candle. It ends at 11 and the red one
    // begins at 14, which leaves the stretch in between without colour.
    EXPECT_EQ(green->bounds().hi, 11.0) << "the old segment keeps its last extension";
    EXPECT_EQ(tl.strip._rib_items.back()->bounds().lo, 14.0);
    EXPECT_EQ(tl.strip._rib_cur->regime, "NEGATIVE");
}

TEST(Ribbon, FortyItemsAndThePaint) {
    RegimeRig rig;
    PanelState& tl = rig.tl();
    Glowmap& w = *rig.win;
    // The window has to be visible and sized before the plot can map coordinates and render
    // pixels.
    w.resize(1240, 780);
    w.show();
    GammaLevels pos, neg;
    pos.regime = "POSITIVE";
    neg.regime = "NEGATIVE";
    double t = 1000.0;
    candles(rig, 21);
    _regime_ribbon(dock_context(w), tl.strip, &pos, t);
    candles(rig, 61);
    _regime_ribbon(dock_context(w), tl.strip, &pos, t += 2.0);  // green 20..60

    plotkit::Plot& p = *w.frame.p;
    // Fixed ranges put the band, 20 to 60, well inside the view. The samples are taken at y = 120,
    // below the candles' low of 140, so no candle covers the pixel. x = 40 lies in the band and x
    // = 80 outside it.
    p.set_x_range(0, 100);
    p.set_y_range(100, 200);
    QApplication::processEvents();
    const auto px_at = [&](double x) {
        const QImage img = w.frame.glw->render_image(w.frame.glw->size());
        const QPointF at = p.map_to_scene({x, 120.0});
        return img.pixelColor(at.toPoint());
    };
    const QColor inside = px_at(40.0), outside = px_at(80.0);
    EXPECT_GT(inside.green(), outside.green());
    // The background is not black, so the band is recognised by its gain over the pixel outside:
    // green has to rise at least as much as red.
    EXPECT_GE(inside.green() - outside.green(), inside.red() - outside.red());

    // Flips at the same candle make zero-width items; the 41st evicts the first, the green band.
    for (int i = 0; i < 40; ++i) _regime_ribbon(dock_context(w), tl.strip, i % 2 ? &pos : &neg, t += 2.0);
    EXPECT_EQ(tl.strip._rib_items.size(), 40u);
    const QColor after = px_at(40.0);
    // The pixel has to match the bare background exactly, so eviction takes the band off the plot
    // and not merely out of the list.
    EXPECT_EQ(after, outside);
    // The loop ended on positive, so this is one more flip and a 42nd segment in all. The count
    // stays at 40.
    _regime_ribbon(dock_context(w), tl.strip, &neg, t += 2.0);
    EXPECT_EQ(tl.strip._rib_items.size(), 40u);
}

// ---- The cash session's clock in any machine zone ----

// Every instant is fixed on the Pacific clock first; the machine zone then changes under it and
// each reading must stay what the Pacific desk shows.
TEST(ExchangeTime, SameReadingsInEveryMachineZone) {
    // All instants and bars are worked out before the loop, while the machine zone is still
    // Pacific. Inside the loop the same wall-clock helpers would give other moments.
    const double at_1015_et = pt(7, 15), after_close = pt(13, 5), open_done = pt(7, 0), before = pt(6, 59, 59);
    const std::vector<TimedBar> bars = session({100, 118, 120, 98});
    for (const char* zone : {"America/Los_Angeles", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        RegimeRig rig;
        // Set after the rig, whose constructor pins the zone to Pacific and would undo this
        // change. Being declared later, it is also destroyed first.
        testing_support::LocalZone z(zone);
        rig.clock.set(at_1015_et);
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        // 07:15 Pacific is 10:15 in New York, and the 16:00 close is 5 h 45 min away in every
        // zone.
        EXPECT_NE(rig.strip_text().find("close 5h45m"), std::string::npos) << rig.strip_text();
        rig.clock.set(after_close);
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        EXPECT_EQ(rig.strip_text().find("close "), std::string::npos);

        rig.bars = bars;
        // One second before 07:00 Pacific the opening type is still withheld, although all the
        // bars are there. A limit read from the machine's own clock would move by hours in the
        // other two zones.
        EXPECT_FALSE(_opening_type(dock_context(*rig.win), rig.tl().strip, before));
        EXPECT_EQ(_opening_type(dock_context(*rig.win), rig.tl().strip, open_done), "DRIVE \xE2\x86\x91");
    }
}

// The expected move's settle: the last cash-session bar before the day, stamped in local time.
TEST(ExchangeTime, PriorSettleRowsFollowNewYork) {
    // Two bars from the day before: one in the last cash minute, 12:59 Pacific, and one at 13:02,
    // after the close. The later one has the newer stamp but must not be taken as the settle, so
    // the answer is 101 and not 202.
    const double last_cash = pt(12, 59) - 86400, after_cash = pt(13, 2) - 86400, pre_open = pt(6, 24);
    for (const char* zone : {"America/Los_Angeles", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        testing_support::TempDir dir("exchange-em");
        testing_support::LocalZone z(zone);
        {
            // The inner scope closes the store before the settle is read back. The stamps are made
            // after the zone is switched, so the rows look as they would on a machine in that
            // zone.
            testing_support::FakeClock c(pre_open);
            gex_store::GexStore store(dir / "gex_lab.db", {100, &c});
            store.log_bar(common::local_stamp(last_cash), 101, 101, 101, 101);
            store.log_bar(common::local_stamp(after_cash), 202, 202, 202, 202);
        }
        // 06:24 Pacific falls on the same calendar date in all three zones, so the day asked for
        // is the same and just the stamps of the rows differ.
        const std::string day = common::local_date(pre_open);
        EXPECT_EQ(_db_prior_settle(dir.path(), day), 101.0);
    }
}

// The lab database's trouble stays on the strip for as long as it lasts: rows waiting for a cause
// that passes, or none recorded; a directory in place of the file through the real writer.
TEST(Strip, TheLedgersTroubleShowsWhileItLasts) {
    // Stands in for the lab writer with its state set by hand. The log calls do nothing, so the
    // strip has just the reason, the queue length and the unusable flag to go by.
    struct Writer final : gex_store::LabWriter {
        std::string why;
        std::size_t n = 0;
        bool dead = false;
        void log_gex(double, const gex_store::LevelsRow&) noexcept override {}
        void log_state(const gex_store::Record&) noexcept override {}
        void log_bar(const std::string&, double, double, double, double) noexcept override {}
        std::string reason() const override { return why; }
        std::size_t queued() const override { return n; }
        bool unusable() const override { return dead; }
    };
    const std::string chip = "<span style='color:#ffb43d'>LEDGER \xE2\x9A\xA0 ";
    struct Case {
        std::string why;
        std::size_t n;
        bool dead;
        std::string shown;  // "" for no chip
    };
    // Queued rows show their count, and the cause is added for a full disk but not for a busy
    // database. Once the writer is unusable the count is left out even with 7 waiting, and the
    // chip says that nothing is recorded.
    const std::vector<Case> cases = {
        {"", 0, false, ""},
        {"disk full", 18, false, "18 queued \xE2\x80\x94 disk full"},
        {"busy", 3, false, "3 queued"},
        {"not a database", 7, true, "not a database \xE2\x80\x94 not recorded"},
    };
    // One rig serves all the cases, so each redraw also has to replace the chip of the case
    // before.
    RegimeRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto w = std::make_unique<Writer>();
        w->why = c.why;
        w->n = c.n;
        w->dead = c.dead;
        rig.win->db = std::move(w);
        _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
        if (c.shown.empty()) {
            EXPECT_EQ(rig.strip_text().find("LEDGER"), std::string::npos) << rig.strip_text();
        } else {
            EXPECT_NE(rig.strip_text().find(SEP + chip + c.shown + "</span>" + SEP), std::string::npos)
                << rig.strip_text();
        }
    }

    // A directory at the database's path cannot be opened as a file, which brings about a lasting
    // failure without any mock.
    std::filesystem::create_directories(rig.db_path());
    gex_store::WriterOptions o;
    // A short pause between attempts to open keeps the test brief.
    o.reopen_s = 0.05;
    rig.win->db = std::make_unique<gex_store::StoreWriter>(
        [p = rig.db_path()] { return std::make_unique<gex_store::GexStore>(p); }, gex_store::StoreWriter::Notice{}, o);
    rig.win->db->log_bar("2027-01-15T09:31:00", 1, 2, 0.5, 1.5);
    // The writer reaches its verdict in its own time, so the test polls every 10 ms for up to 10 s
    // before it looks at the strip.
    ASSERT_TRUE(testing_support::eventually([&] { return rig.win->db->unusable(); }, 10.0, 0.01));
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(rig.strip_text().find(chip + "cannot open \xE2\x80\x94 not recorded</span>"), std::string::npos)
        << rig.strip_text();
    // Without a writer the chip can no longer come from its state, so the next check sees the
    // waiting claim alone.
    rig.win->db.reset();

    // Another desk 1 holds the writer's claim: no ledger at all, and the strip says why.
    rig.win->ledger.waiting = true;
    _update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
    EXPECT_NE(rig.strip_text().find(SEP + chip + "another desk writes \xE2\x80\x94 not recorded</span>"),
              std::string::npos)
        << rig.strip_text();
    rig.win->ledger.waiting = false;
}
