// The MICRO METERS rows as exact texts at their thresholds, the two tone latches over a run of
// updates, the state copy and where a failing row stops the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deskkit/parts.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/micro/sound.h"
#include "desk2_panels/tests/window_rig.h"
#include "testing/text_lines.h"
#include "testing/tone_recorder.h"

namespace {

using tarsel2::MetersPayload;
using tarsel2_panels_testing::WindowRig;

// The tones sound only with desk 2's switch on, read once per process at the first tone.
const bool sound_switched_on = [] {
    // This runs while the program's static objects are set up, before any test starts. Set later,
    // the variable could miss the one time it is read, and the tone test would wait in vain.
    qputenv("TL2_SOUND", QByteArray("1"));
    return true;
}();

// Rebuilds the coloured dot a row starts with, markup included, so that comparing whole texts also
// checks the row's colour.
std::string dot(const char* c) { return std::string("<span style='color:") + c + "'>●</span>"; }
const std::string GRY = dot("#5a5a72"), GRN = dot("#3ce98a"), AMB = dot("#ffe14d"), RED = dot("#ff5d5d"),
                  ORG = dot("#ff9f43"), CYN = dot("#39d0ff");

// A row as it reads: its phrases are held together with no-break spaces and word joiners.
std::string text(QLabel* l) { return l->text().replace("&nbsp;", " ").remove(deskkit::WORD_JOINER).toStdString(); }

using Row = QLabel* tarsel2_panels::MicroRows::*;

TEST(Tarsel2Meters, RowsAtTheirThresholds) {
    using tarsel2_panels::MicroRows;
    // A case fills only the payload fields it needs. The row is a pointer to member, so that the
    // table can name a label before any rig exists.
    struct Case {
        const char* name;
        std::function<void(MetersPayload&)> set;
        Row row;
        std::string want;
    };
    // Limits are tested on the unrounded value: a VPIN percentile of 69.9 prints as p70 but stays
    // green, while 70 itself turns amber. The KYLE limits 80 and 30, the VPIN limits 90 and 70 and
    // the OFI limit of 2 belong to their band, but the premium needs more than 0.75. Exact ties
    // round to the even digit, so 72.5 prints as 72 and 33.5 as 34. While VPIN forms, the bucket
    // shown is the one being filled, so three finished buckets read 4/50.
    const Case cases[] = {
        {"kyle warming", [](auto&) {}, &MicroRows::r_lam, GRY + " KYLE-λ · warming (needs ~40 bars)"},
        {"kyle p80", [](auto& d) { d.lam100 = 0.123; d.lam_pctl = 80.0; }, &MicroRows::r_lam,
         RED + " KYLE-λ <b>+0.12</b> pts/100 lots · p80 today · <b>THIN — moves slip</b>"},
        {"kyle p30", [](auto& d) { d.lam100 = 0.0; d.lam_pctl = 30.0; }, &MicroRows::r_lam,
         GRN + " KYLE-λ <b>0.00</b> pts/100 lots · p30 today · DEEP — book absorbs"},
        {"kyle p31", [](auto& d) { d.lam100 = 1.0; d.lam_pctl = 31.0; }, &MicroRows::r_lam,
         AMB + " KYLE-λ <b>+1.00</b> pts/100 lots · p31 today · normal"},
        {"kyle p72.5 to even", [](auto& d) { d.lam100 = 1.0; d.lam_pctl = 72.5; }, &MicroRows::r_lam,
         AMB + " KYLE-λ <b>+1.00</b> pts/100 lots · p72 today · normal"},
        {"kyle no pctl", [](auto& d) { d.lam100 = -1.5; }, &MicroRows::r_lam,
         AMB + " KYLE-λ <b>-1.50</b> pts/100 lots"},
        {"spread empty", [](auto&) {}, &MicroRows::r_spread, GRY + " spread — · top-size bid share 0%"},
        {"spread", [](auto& d) { d.spread = 0.25; d.imb = 0.625; }, &MicroRows::r_spread,
         GRY + " spread 0.25 · top-size bid share 62%"},
        {"spread locked", [](auto& d) { d.spread = 0.0; d.imb = 0.5; d.book_flag = "LOCKED"; }, &MicroRows::r_spread,
         AMB + " spread 0.00 <b>LOCKED</b> · top-size bid share 50%"},
        {"spread crossed", [](auto& d) { d.book_flag = "CROSSED"; }, &MicroRows::r_spread,
         AMB + " spread <b>CROSSED</b> · best bid above best ask"},
        {"micro warming", [](auto&) {}, &MicroRows::r_micro, GRY + " MICROPRICE · warming"},
        {"prem +0.75", [](auto& d) { d.prem = 0.75; d.micro = 21000.125; }, &MicroRows::r_micro,
         GRY + " μPRICE prem <b>+0.75</b>pt (fair 21000.12)"},
        {"prem -0.75", [](auto& d) { d.prem = -0.75; }, &MicroRows::r_micro, GRY + " μPRICE prem <b>-0.75</b>pt (fair —)"},
        {"prem +0.76", [](auto& d) { d.prem = 0.76; d.micro = 21000.0; }, &MicroRows::r_micro,
         ORG + " μPRICE prem <b>+0.76</b>pt (fair 21000.00) · buyers paying up"},
        {"prem -0.76", [](auto& d) { d.prem = -0.76; d.micro = 21000.0; }, &MicroRows::r_micro,
         ORG + " μPRICE prem <b>-0.76</b>pt (fair 21000.00) · sellers hitting down"},
        {"vpin p90", [](auto& d) { d.vpin = 0.4567; d.vpin_pctl = 90.0; d.V = 1200.0; d.vpin_n = 50; }, &MicroRows::r_vpin,
         RED + " VPIN <b>0.457</b> · p90 · V=1200 · <b>TOXIC — expect slippage</b>"},
        {"vpin p70", [](auto& d) { d.vpin = 0.3; d.vpin_pctl = 70.0; d.V = 1200.0; d.vpin_n = 51; }, &MicroRows::r_vpin,
         AMB + " VPIN <b>0.300</b> · p70 · V=1200 · getting one-sided"},
        {"vpin p69.9 n49", [](auto& d) { d.vpin = 0.3; d.vpin_pctl = 69.9; d.V = 1200.0; d.vpin_n = 49; },
         &MicroRows::r_vpin, GRN + " VPIN <b>0.300</b> · p70 · V=1200 · 49/50 · two-way tape"},
        {"vpin no pctl", [](auto& d) { d.vpin = 0.3; d.V = 1200.0; d.vpin_n = 50; }, &MicroRows::r_vpin,
         GRN + " VPIN <b>0.300</b> · V=1200"},
        {"vpin forming bare", [](auto& d) { d.V = 1200.0; }, &MicroRows::r_vpin,
         GRY + " VPIN forming · V=1200 · bucket 1/50 (shows at 5)"},
        {"vpin forming fill", [](auto& d) { d.V = 1200.0; d.vpin_n = 3; d.vpin_fill = 0.35; }, &MicroRows::r_vpin,
         GRY + " VPIN forming · V=1200 · bucket 4/50 · fill 35% (shows at 5)"},
        {"vpin V 0", [](auto& d) { d.V = 0.0; }, &MicroRows::r_vpin, GRY + " VPIN · waiting for bar history"},
        {"vpin no V", [](auto&) {}, &MicroRows::r_vpin, GRY + " VPIN · waiting for bar history"},
        {"hawkes warming", [](auto&) {}, &MicroRows::r_hawkes, GRY + " HAWKES · warming (15min base)"},
        {"hawkes quiet", [](auto& d) { d.hawkes.zb = 1.25; d.hawkes.zs = 0.4; d.hawkes.endo = 0.5; },
         &MicroRows::r_hawkes, GRY + " burst z B 1.2 / S 0.4 · ENDO 0.50"},
        {"hawkes burst", [](auto& d) { d.hawkes.zb = 3.1; d.hawkes.burst = "BUY"; }, &MicroRows::r_hawkes,
         RED + " burst z B 3.1 / S — · ENDO — · <b>BUY BURST — cascade risk</b>"},
        {"ofi warming", [](auto&) {}, &MicroRows::r_ofi, GRY + " OFI · warming"},
        {"ofi +2", [](auto& d) { d.ofi_z = 2.0; d.ofi_int = 0.1234; }, &MicroRows::r_ofi,
         CYN + " OFI z <b>+2.00</b> (int 0.123) · <b>pressing UP</b>"},
        {"ofi -2 with fit",
         [](auto& d) { d.ofi_z = -2.0; d.ofi_beta = 1.234e-4; d.ofi_r2 = 0.1234; d.ofi_pairs = 40; },
         &MicroRows::r_ofi, CYN + " OFI z <b>-2.00</b> (int —) · fit β +1.23e-04 R² 0.123 (n=40) · <b>pressing DOWN</b>"},
        {"ofi 1.99 no beta", [](auto& d) { d.ofi_z = 1.99; d.ofi_int = 0.0; d.ofi_r2 = 0.5; }, &MicroRows::r_ofi,
         GRY + " OFI z <b>+1.99</b> (int 0.000)"},
        {"book empty", [](auto& d) { d.feed_age = 0.25; }, &MicroRows::r_book, GRY + " book 0 lvls · age —s · feed 0.2s"},
        {"book", [](auto& d) { d.book_n = 57; d.book_age = 1.0; d.feed_age = 0.35; }, &MicroRows::r_book,
         GRY + " book 57 lvls · age 1.0s · feed 0.3s"},
        {"no sweep", [](auto&) {}, &MicroRows::r_sweep, GRY + " no sweeps yet this session"},
        {"sweep tracking only", [](auto& d) { d.sweep.tracking = true; d.sweep.dir = 1; }, &MicroRows::r_sweep,
         GRY + " last sweep refill <b>?</b> (none in 90s) · tracking…"},
        {"sweep unknown", [](auto& d) { d.sweep.state = "UNKNOWN"; d.sweep.age_min = 12.5; }, &MicroRows::r_sweep,
         GRY + " last sweep refill <b>UNKNOWN</b> (none in 90s) — no honest baseline · 12.5min ago"},
        {"sweep fast", [](auto& d) { d.sweep.state = "FAST"; d.sweep.half = 12.5; d.sweep.age_min = 3.0; },
         &MicroRows::r_sweep, GRN + " last sweep refill <b>FAST</b> (12s) — defended (fade context) · 3.0min ago"},
        {"sweep slow", [](auto& d) { d.sweep.state = "SLOW"; d.sweep.tracking = false; }, &MicroRows::r_sweep,
         RED + " last sweep refill <b>SLOW</b> (none in 90s) — vacuum (continuation context)"},
        {"sweep mid tracking",
         [](auto& d) { d.sweep.state = "MID"; d.sweep.half = 33.5; d.sweep.tracking = true; }, &MicroRows::r_sweep,
         AMB + " last sweep refill <b>MID</b> (34s) — in between · tracking…"},
    };
    WindowRig rig;
    // All cases share one window, so every row also has to overwrite whatever an earlier case left
    // in it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new payload each time keeps a field set by one case from reaching the next.
        MetersPayload d;
        c.set(d);
        tarsel2_panels::on_meters(rig.t2, d);
        // The call updates all the rows, but only the one the case names is compared.
        EXPECT_EQ(text(rig.t2.micro.*c.row), c.want);
    }
}

// Rows that gain and lose clauses from one second to the next, over more than a minute: from
// the first update on, the rows below them stay where they are, at the desk's own size and at
// full HD, and a clause wraps whole.
TEST(Tarsel2Meters, RowsBelowAGrowingRowNeverMove) {
    // One update: the values that lengthen or shorten a row, and how far the clock moves on
    // afterwards.
    struct Step {
        double prem;
        std::optional<double> vpin;
        const char* sweep;
        double advance_s;
    };
    // Premiums beyond 0.75 either way add a clause to their row, an empty vpin swaps its row for
    // the forming text, and each sweep state has its own ending. The jumps of 61 and 120 s come
    // before short and long texts alike, so the positions must not depend on how recently a row
    // was long.
    const Step steps[] = {{-0.05, {}, "MID", 1.0},         {-1.2, 0.41, "SLOW", 1.0}, {0.1, {}, "UNKNOWN", 1.0},
                          {-10.5, 0.999, "FAST", 61.0},   {-0.05, {}, "MID", 1.0},   {0.9, 0.2, "SLOW", 120.0},
                          {-0.05, {}, "MID", 1.0}};
    for (const QSize size : {QSize(1500, 950), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        // Each size has its own window, and the reference positions are taken afresh with it.
        WindowRig rig(nullptr, size);
        const auto& m = rig.t2.micro;
        MetersPayload d;
        d.micro = 30564.25;
        // With a volume and 43 buckets set, the VPIN row shows either its value with 43/50 or the
        // forming text, depending only on whether vpin is present.
        d.V = 987.0;
        d.vpin_n = 43;
        d.vpin_pctl = 95.0;
        d.lam100 = 1.87;
        d.lam_pctl = 12.0;
        d.sweep.half = 46.0;
        d.sweep.age_min = 1.6;
        std::optional<std::vector<int>> placed;
        for (const Step& st : steps) {
            d.prem = st.prem;
            d.vpin = st.vpin;
            d.sweep.state = st.sweep;
            tarsel2_panels::on_meters(rig.t2, d);
            rig.settle();
            // These are the tops of the rows, so a change in the height of one would show as a
            // shift in those below it.
            const std::vector<int> at{m.r_spread->y(), m.r_micro->y(), m.r_vpin->y(), m.r_hawkes->y(),
                                      m.r_book->y(),   m.r_sweep->y()};
            // The first update sets the reference. It has a small premium and no vpin, so room for
            // the longer texts has to be there before they appear.
            if (!placed) placed = at;
            EXPECT_EQ(at, *placed) << st.prem << " " << st.sweep;
            // Rows that kept their places by cutting off text would pass the position check. Each
            // label therefore also has to be as tall as its text needs at its width.
            for (QLabel* r : {m.r_micro, m.r_vpin, m.r_sweep}) EXPECT_GE(r->height(), r->heightForWidth(r->width()));
            rig.clock.advance(st.advance_s);
        }
        d.prem = -1.2;
        tarsel2_panels::on_meters(rig.t2, d);
        // The raw text is read here, not the cleaned-up one, because the no-break spaces are what
        // keeps the clause whole when it wraps.
        const QString shown = m.r_micro->text();
        EXPECT_TRUE(shown.contains("sellers&nbsp;hitting&nbsp;down")) << shown.toStdString();
    }
}

// A phrase too wide for its row breaks only where each value stays with its label and each
// bracketed aside and bold run stays whole; hyphens never break; the dock keeps its width.
TEST(Tarsel2Meters, AnOverWidePhraseBreaksOnlyBetweenALabelAndTheNextOne) {
    WindowRig rig;
    QLabel* row = rig.t2.micro.r_sweep;
    // Taken before any long text is set, to compare with after each case.
    const int dock_w = rig.t2.micro.dock_micro->width();
    // A phrase with its markup, and the parts of it that have to stay on one line, written as they
    // read without the tags.
    struct Case {
        std::string phrase;
        std::vector<const char*> whole;
    };
    const Case cases[] = {
        {"μPRICE prem <b>-1.00</b>pt (fair 30563.00) and more words to wrap this phrase",
         {"prem -1.00pt", "(fair 30563.00)"}},
        {"holds <b>72%</b> of first touches (n=40 POS, recent-wtd) TESTING NOW and so on",
         {"holds 72%", "(n=40 POS, recent-wtd)"}},
        {"<b>NO READ</b> — recent odds 38–61% straddle 50/50 (n=22) and a tail of more words",
         {"NO READ", "odds 38–61%", "straddle 50/50"}},
        {"top-size bid share 67% of a book that is thin on both sides right now",
         {"share 67%", "top-size"}},
    };
    // The contents rectangle leaves out the label's margins, so the text is laid out at the width
    // it really has.
    const int width = row->contentsRect().width();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        // A short phrase goes in front, so the call has to handle both a phrase that fits and one
        // that does not.
        const std::string shown = tarsel2_panels::phrases("no odds yet · " + c.phrase, row);
        // Inside the short phrase every space is a no-break one. The ordinary space after the dot
        // is the place where the line may break between phrases.
        EXPECT_NE(shown.find("no&nbsp;odds&nbsp;yet&nbsp;· "), std::string::npos) << shown;
        const auto laid = tarsel_testing::text_lines(QString::fromStdString(shown), width, row->font());
        // Two phrases could fill two lines without either one breaking. A third line shows that
        // the long one was split, without which the checks below would prove nothing.
        ASSERT_GT(laid.lines.size(), 2u) << "the phrase wraps";
        for (const char* part : c.whole) {
            // A part counts as whole only if a single line contains all of it.
            const bool on_one = std::any_of(laid.lines.begin(), laid.lines.end(),
                                            [&](const QString& l) { return l.contains(QString::fromUtf8(part)); });
            EXPECT_TRUE(on_one) << part;
        }
        row->setText(QString::fromStdString(shown));
        rig.settle();
        // The long phrase has to wrap inside the row and must not push the dock wider.
        EXPECT_EQ(rig.t2.micro.dock_micro->width(), dock_w);
    }
}

TEST(Tarsel2Meters, TonesSoundOnEntryAndFlipOnly) {
    // The recorder is declared before the window and so outlives it, which lets it catch tones
    // until the window is gone.
    testing_support::ToneRecorder tones;
    WindowRig rig;
    const auto burst = tarsel2_panels::tones_of("burst"), vpin = tarsel2_panels::tones_of("vpin");
    struct Step {
        const char* flag;
        std::optional<double> pctl;
    };
    // Bursts sound at 1, 3 and 5; the VPIN band at 1 and 4, an empty percentile re-arming it.
    const Step steps[] = {{"BUY", 95.0}, {"BUY", 96.0}, {"SELL", 94.9}, {"", 95.0}, {"BUY", std::nullopt},
                          {"BUY", 99.0}};
    std::size_t want_burst = 0, want_vpin = 0;
    // The two kinds are told apart by their tone sequences, since the recorder keeps them all in
    // one list.
    const auto count = [&](const alert_tone::Sequence& kind) {
        const auto got = tones.played();
        return static_cast<std::size_t>(std::count(got.begin(), got.end(), kind));
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        MetersPayload d;
        if (*steps[i].flag) {
            d.hawkes.zb = 3.0;
            d.hawkes.zs = 0.0;
            d.hawkes.burst = steps[i].flag;
        }
        d.vpin_pctl = steps[i].pctl;
        tarsel2_panels::on_meters(rig.t2, d);
        // By index, bursts sound at steps 0, 2 and 4 and the VPIN band at 0, 3 and 5, which makes
        // six tones in all.
        want_burst += (i == 0 || i == 2 || i == 4);
        want_vpin += (i == 0 || i == 3 || i == 5);
        // Tones play on threads of their own, so the test waits for the expected total before it
        // counts. Counting at once could miss a tone that is still playing.
        ASSERT_TRUE(tones.wait_played(want_burst + want_vpin));
        EXPECT_EQ(count(burst), want_burst);
        EXPECT_EQ(count(vpin), want_vpin);
        // The flag is stored on every update, the empty one included. Without that, the BUY after
        // the pause would look like the old one and stay silent.
        EXPECT_EQ(rig.t2.state._burst_prev, steps[i].flag);
        EXPECT_EQ(rig.t2.state._vpin_hot, steps[i].pctl && *steps[i].pctl >= 95.0);
    }
    // Nothing more still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Waiting for a number of tones cannot show that there were too many, so the total is checked
    // once more after a pause.
    EXPECT_EQ(tones.played().size(), want_burst + want_vpin);
}

// The order inside the call matters: first the state and the tone latches, then the rows from top
// to bottom. A row that cannot be written ends the call without an error reaching the caller, and
// the rows after it keep their old texts.
TEST(Tarsel2Meters, StateIsCopiedFirstAndAFailingRowStopsTheRest) {
    WindowRig rig;
    MetersPayload a;
    a.ofi_z = 2.5;
    a.vpin_pctl = 50.0;
    a.book_n = 12;
    a.prem = 0.1;
    tarsel2_panels::on_meters(rig.t2, a);
    EXPECT_EQ(rig.t2.state.ofi_z, 2.5);
    // Kept from the first payload, to show later that the second one never reached this row.
    const std::string ofi_before = text(rig.t2.micro.r_ofi);

    // The next payload lacks ofi_z: the state loses it; a missing VPIN row ends the call there.
    MetersPayload b;
    b.prem = -0.2;
    b.vpin_pctl = 97.0;
    b.hawkes.zb = 3.5;
    b.hawkes.zs = 0.0;
    b.hawkes.burst = "BUY";
    // The pointer is taken away for one call only and put back before the checks.
    QLabel* vpin_row = rig.t2.micro.r_vpin;
    rig.t2.micro.r_vpin = nullptr;
    tarsel2_panels::on_meters(rig.t2, b);
    rig.t2.micro.r_vpin = vpin_row;
    // The state is replaced as a whole: a value the new payload lacks is cleared, and the book
    // count goes back from 12 to 0.
    EXPECT_FALSE(rig.t2.state.ofi_z.has_value());
    EXPECT_EQ(rig.t2.state.vpin_pctl, 97.0);
    EXPECT_EQ(rig.t2.state.book_n, 0);
    // Both latches are already set although the VPIN row failed, so the next update will not sound
    // the same alert again.
    EXPECT_EQ(rig.t2.state._burst_prev, "BUY");
    EXPECT_TRUE(rig.t2.state._vpin_hot);
    // The premium row comes before the VPIN row and has the new value. OFI and HAWKES still read
    // as after the first payload, even though the second one carries a burst.
    EXPECT_EQ(text(rig.t2.micro.r_micro), GRY + " μPRICE prem <b>-0.20</b>pt (fair —)");
    EXPECT_EQ(text(rig.t2.micro.r_ofi), ofi_before);
    EXPECT_EQ(text(rig.t2.micro.r_hawkes), GRY + " HAWKES · warming (15min base)");
}

}  // namespace
