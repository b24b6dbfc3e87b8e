/*
 * Implements two panel suites that a FlowDesk drives through the FlowSuite interface. The
 * recording suite appends text entries to a shared static list, so a test can compare what was
 * called and in which order. The probe suite builds its labels in install, files them by name in
 * win.t2.widgets, and its data callbacks then look a label up and replace its text. That makes
 * install a precondition for those callbacks, which use the label they find straight away. Both
 * install methods also turn win.t2.follow on.
 */
#include "desk2/window/tests/probe_suite.h"

#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace tarsel2_testing {

using tarsel2::FlowDesk;

// A function static, because the registry's factory makes the suite object and a test gets no
// handle on it from register_it. The reference lets tests read and clear the same list the
// callbacks append to.
std::vector<std::string>& RecordingSuite::calls() {
    static std::vector<std::string> c;
    return c;
}
bool& RecordingSuite::guide() {
    static bool g = false;
    return g;
}
std::size_t& RecordingSuite::trust_members() {
    static std::size_t n = 0;
    return n;
}
void RecordingSuite::reset() {
    calls().clear();
    guide() = false;
    // Starts at 99 rather than 0, so an on_trust call with an empty document, which stores 0, can
    // be told from no call at all.
    trust_members() = 99;
}
void RecordingSuite::register_it() {
    // The statics outlive a single test, so without this the entries of an earlier test would
    // still be in the list.
    reset();
    tarsel2::FlowSuiteRegistry::set([] { return std::make_unique<RecordingSuite>(); });
}

// Adds no entry to calls(), so asking for the state doesn't change the list a test compares.
bool RecordingSuite::guide_visible(FlowDesk&) { return guide(); }
void RecordingSuite::toggle_guide(FlowDesk&, std::optional<bool> force) {
    // An empty force flips the flag, a filled one sets it. The entry is built after the change and
    // names the new state: from hidden, a call without force logs "toggle_guide:show", and a
    // further call with force true logs "show" again.
    guide() = force ? *force : !guide();
    calls().push_back(std::string("toggle_guide:") + (guide() ? "show" : "hide"));
}
void RecordingSuite::install(FlowDesk& win) {
    win.t2.follow = true;
    calls().push_back("install");
}
void RecordingSuite::update_strip(FlowDesk&, const tarsel2::StripPayload&) { calls().push_back("update_strip"); }
void RecordingSuite::update_read(FlowDesk&) { calls().push_back("update_read"); }
void RecordingSuite::set_follow(FlowDesk& win, bool on) {
    win.t2.follow = on;
    calls().push_back(std::string("set_follow:") + (on ? "on" : "off"));
}
void RecordingSuite::reset_view(FlowDesk& win) {
    win.t2.follow = true;
    calls().push_back("reset_view");
}
void RecordingSuite::guide_fit(FlowDesk&) { calls().push_back("guide_fit"); }
void RecordingSuite::on_series(FlowDesk&, const tarsel2::SeriesPayload&) { calls().push_back("on_series"); }
void RecordingSuite::on_meters(FlowDesk&, const tarsel2::MetersPayload&) { calls().push_back("on_meters"); }
void RecordingSuite::on_vol(FlowDesk&, const tarsel2::VolSnapshot&) { calls().push_back("on_vol"); }
void RecordingSuite::on_forecast(FlowDesk&, const tarsel2::ForecastSnapshot&) { calls().push_back("on_forecast"); }
void RecordingSuite::on_barrier(FlowDesk&, const tarsel2::BoardSnapshot&) { calls().push_back("on_barrier"); }
void RecordingSuite::on_playbook(FlowDesk&, const tarsel2::PlaybookResult&) { calls().push_back("on_playbook"); }
void RecordingSuite::on_trust(FlowDesk&, const tarsel2::TrustStats& d) {
    trust_members() = d.doc.MemberCount();
    calls().push_back("on_trust");
}
void RecordingSuite::on_touch_marks(FlowDesk&, const tarsel2::TouchMarks&) { calls().push_back("on_touch_marks"); }

// ---- probe --------------------------------------------------------------------------------------

namespace {

// Gives null for a name that install didn't file. The downcast relies on the map holding a QLabel
// under each name asked for here, so a different widget type under one of these names would break
// it.
QLabel* row(FlowDesk& win, const std::string& name) {
    auto it = win.t2.widgets.find(name);
    return it == win.t2.widgets.end() ? nullptr : static_cast<QLabel*>(it->second);
}

// The inner braces take the precision from dec: 12.345 with dec 1 gives "12.3". An empty value
// becomes a dash, so a missing reading never looks like a zero.
std::string num(const std::optional<double>& v, int dec) { return v ? fmt::format("{:.{}f}", *v, dec) : "—"; }

}  // namespace

void ProbeSuite::register_it() {
    tarsel2::FlowSuiteRegistry::set([] { return std::make_unique<ProbeSuite>(); });
}

void ProbeSuite::install(FlowDesk& win) {
    win.setWindowTitle("FLOW DESK — probe");
    auto* central = new QWidget(&win);
    auto* lay = new QVBoxLayout(central);
    // These names are the keys the callbacks pass to row(), so a name changed here has to change
    // there too.
    for (const char* name : {"strip", "meters", "series", "vol", "barrier", "forecast", "trust"}) {
        auto* l = new QLabel(QString(name) + ": waiting", central);
        l->setStyleSheet("color:#d8d8e8; font: 15px monospace;");
        lay->addWidget(l);
        // The map holds a plain pointer; the label belongs to its parent, central, and goes away
        // with it.
        win.t2.widgets[name] = l;
    }
    lay->addStretch();
    win.setCentralWidget(central);
    win.t2.follow = true;
}

void ProbeSuite::update_strip(FlowDesk& win, const tarsel2::StripPayload& d) {
    std::string chips;
    // Each chip brings its own leading space: chips a and b end the row with "| a b", and an empty
    // list leaves just the bar.
    for (const auto& c : d.integ) chips += " " + c.text;
    row(win, "strip")->setText(QString::fromStdString(
        fmt::format("STRIP  {}  px {}  book {} lv  age {} s  vpin% {}  tide {:.1f} (n={}) |{}",
                    d.connected ? "LIVE" : "DOWN", num(d.px, 2), d.book_n, num(d.book_age, 1), num(d.vpin_pctl, 1),
                    d.tide_cum, d.tide_n, chips)));
}

void ProbeSuite::on_meters(FlowDesk& win, const tarsel2::MetersPayload& d) {
    row(win, "meters")->setText(QString::fromStdString(fmt::format(
        "METERS  ofi_z {}  micro {}  prem {}  imb {}  spread {}  lam100 {}  vpin {}  V {}  hawkes zb {} zs {}  "
        "sweep {}  feed_age {} s",
        num(d.ofi_z, 2), num(d.micro, 2), num(d.prem, 2), num(d.imb, 3), num(d.spread, 2), num(d.lam100, 2),
        num(d.vpin, 3), num(d.V, 0), num(d.hawkes.zb, 2), num(d.hawkes.zs, 2), d.sweep.state.value_or("—"),
        num(d.feed_age, 1))));
}

void ProbeSuite::on_series(FlowDesk& win, const tarsel2::SeriesPayload& d) {
    // The other series show only their length. The last price is read only when px has points,
    // since back() on an empty vector is undefined.
    row(win, "series")->setText(QString::fromStdString(fmt::format(
        "SERIES  px {} pts (last {})  prem {}  ofi {}  vpin {}  hawkes {}  tide {}", d.px.size(),
        d.px.empty() ? std::string("—") : fmt::format("{:.2f}", d.px.back().px), d.prem.size(), d.ofi.size(),
        d.vpin.size(), d.hawkes.size(), d.tide.size())));
}

void ProbeSuite::on_vol(FlowDesk& win, const tarsel2::VolSnapshot& d) {
    row(win, "vol")->setText(QString::fromStdString(
        fmt::format("VOL  atm_iv {}  vrp2 {}  atm_blend {}  svb {}  har {}  heat {} cells", num(d.atm_iv, 4),
                    num(d.vrp2, 4), num(d.atm_blend, 4), d.svb ? fmt::format("{:.3f}", d.svb->beta) : "—",
                    d.har ? d.har->mode : "—", d.heat.size())));
}

void ProbeSuite::on_barrier(FlowDesk& win, const tarsel2::BoardSnapshot& d) {
    std::string rows;
    // Without a board, rows stays empty and the text ends after the regime.
    if (d.board) {
        // The plus flag prints the sign for both directions: 12.5 shows as +12.5 and -3 as -3.0.
        for (const auto& r : d.board->above) rows += fmt::format("  ▲ {} {:.2f} ({:+.1f})", r.key, r.px, r.dist);
        for (const auto& r : d.board->below) rows += fmt::format("  ▼ {} {:.2f} ({:+.1f})", r.key, r.px, r.dist);
    }
    row(win, "barrier")->setText(QString::fromStdString(fmt::format(
        "BARRIER  src {}  regime {}{}", touch_odds::to_text(d.src), d.regime.value_or("None"), rows)));
}

void ProbeSuite::on_forecast(FlowDesk& win, const tarsel2::ForecastSnapshot& d) {
    // Each part of the forecast is optional and falls back to a dash on its own. The volctl range
    // is rounded to whole numbers, so 1.2 and 3.7 read "1..4".
    row(win, "forecast")->setText(QString::fromStdString(fmt::format(
        "FORECAST  eod {}  letf {}  cta {}  volctl {}",
        d.eod ? fmt::format("dir {} conf {:.2f} day_ret {:.5f}", d.eod->dir, d.eod->conf, d.eod->day_ret) : "—",
        d.letf ? fmt::format("{:.0f} M$", d.letf->musd) : "—", d.cta ? d.cta->pos : "—",
        d.volctl ? fmt::format("{:.0f}..{:.0f}", d.volctl->lo, d.volctl->hi) : "—")));
}

void ProbeSuite::on_trust(FlowDesk& win, const tarsel2::TrustStats& d) {
    // Counts the top-level members of the document; zero gets a sentence of its own instead of "0
    // cells".
    row(win, "trust")->setText(d.doc.MemberCount() == 0
                                   ? QString("TRUST  no forward stats yet — the scorer runs at every bring-up")
                                   : QString("TRUST  %1 cells").arg(d.doc.MemberCount()));
}

}  // namespace tarsel2_testing
