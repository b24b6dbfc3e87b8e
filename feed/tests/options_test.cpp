// Option quotes, prints, session volume and chain snapshots, primary and secondary ports.
#include <gtest/gtest.h>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::OptionKey;

// Strikes are compared as numbers: lines that send 100, "100" or "100.0" all reach this key.
const OptionKey kCall{"2025-01-17", 100.0, "C"};

// Returns a copy, so the caller can look at the entry after the lock is released, and nullopt when
// the contract is not stored. It takes the client's lock itself, and std::mutex is not recursive,
// so it must not be called with that lock held.
std::optional<bridge_feed::ChainEntry> entry(Rig& rig, const OptionKey& key) {
    std::lock_guard<std::mutex> g(rig.client->_lock);
    for (const auto& [k, e] : rig.client->_state.chain.entries()) {
        if (k == key) return e;
    }
    return std::nullopt;
}

TEST(OptQuote, FieldRules) {
    Rig rig;
    rig.apply(R"({"type":"opt","exp":"2025-01-17","k":100,"cp":"C","bid":1.5,"ask":2,"oi":10,"u":"21000"})");
    rig.apply(R"({"type":"opt","exp":"2025-01-17","k":"100.0","cp":"C","bid":1.25,"ask":2})");  // same contract
    auto e = entry(rig, kCall);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->bid, 1.25);
    EXPECT_FALSE(e->oi);  // the later quote carried none
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_EQ(rig.client->_state.chain.size(), 1u);
        // The first quote sent the spot as the text "21000" and it was read as a number. The
        // second carried no spot and left this one in place, although it replaced the rest of the
        // entry.
        EXPECT_EQ(rig.client->_state.chain_spot, 21000.0);
    }
    // Dropped whole: no strike, an unreadable strike, any non-finite number.
    for (const char* bad : {R"({"type":"opt","exp":"2025-01-17","cp":"P","ask":1})",
                            R"({"type":"opt","exp":"2025-01-17","k":"abc","cp":"P","ask":1})",
                            R"({"type":"opt","exp":"2025-01-17","k":NaN,"cp":"P","ask":1})",
                            R"({"type":"opt","exp":"2025-01-17","k":90,"cp":"P","ask":Infinity})",
                            R"({"type":"opt","exp":"2025-01-17","k":90,"cp":"P","ask":1,"oi":NaN})",
                            R"({"type":"opt","exp":"2025-01-17","k":90,"cp":"P","ask":1,"u":NaN})",
                            R"({"type":"opt","exp":"2025-01-17","k":90,"cp":"P","bid":"wide","ask":1})"}) {
        SCOPED_TRACE(bad);
        rig.apply(bad);  // never raises
    }
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_EQ(rig.client->_state.chain.size(), 1u);
    }
    // An unreadable spot still stores the quote; "0" and 0 leave the spot alone.
    rig.clock.advance(1.0);
    rig.apply(R"({"type":"opt","exp":"2025-01-17","k":110,"cp":"C","ask":1,"u":"soon"})");
    rig.apply(R"({"type":"opt","exp":"2025-01-17","k":120,"cp":"C","ask":1,"u":"0","oi":0})");
    rig.apply(R"({"type":"opt","exp":20250117,"k":130,"ask":1,"u":0})");
    // Held to the end of the test, so entry() cannot be called below this point.
    std::lock_guard<std::mutex> g(rig.client->_lock);
    const auto& entries = rig.client->_state.chain.entries();
    // The first contract plus strikes 110, 120 and 130, in order of arrival. None of the seven bad
    // lines left an entry.
    ASSERT_EQ(entries.size(), 4u);
    // An open interest sent as 0 is present with the value 0.0, which differs from the absent one
    // checked on the first contract.
    EXPECT_EQ(entries[2].second.oi, 0.0);
    // An expiry sent as a number is kept as its digits, and a missing right becomes the text
    // "None", so such a quote still gets a key of its own.
    EXPECT_EQ(entries[3].first.exp, "20250117");
    EXPECT_EQ(entries[3].first.cp, "None");
    EXPECT_EQ(rig.client->_state.chain_spot, 21000.0);
    // The stamp is still the time of the first quote, one second behind the clock. A spot that is
    // unreadable or zero must not refresh the time either, or an old spot would look new.
    EXPECT_EQ(rig.client->_state.chain_spot_t, rig.clock.now() - 1.0);
}

TEST(ChainState, AgeAskAndSpotRules) {
    Rig rig;
    EXPECT_TRUE(rig.client->chain_state().rows.empty());
    EXPECT_FALSE(rig.client->chain_state().spot);
    EXPECT_TRUE(rig.kinds().empty());  // chain_state does not start the client
    // A bid of 0 does not keep a quote out of the rows, while the ask of 0 on the next line does.
    rig.apply(R"({"type":"opt","exp":"E","k":1,"cp":"C","bid":0,"ask":1,"u":50})");
    rig.apply(R"({"type":"opt","exp":"E","k":2,"cp":"C","bid":1,"ask":0})");  // never a row
    rig.clock.advance(120.0);
    rig.apply(R"({"type":"opt","exp":"E","k":3,"cp":"P","bid":1,"ask":2,"oi":5})");
    auto snap = rig.client->chain_state();
    ASSERT_EQ(snap.rows.size(), 2u);  // exactly 120 s old is still in
    EXPECT_EQ(snap.rows[0].strike, 1.0);
    EXPECT_EQ(snap.rows[0].bid, 0.0);
    EXPECT_EQ(snap.spot, 50.0);
    rig.clock.advance(0.5);
    snap = rig.client->chain_state();
    // Strike 1 is now 120.5 s old and left out; strike 3 is 0.5 s old and stays.
    ASSERT_EQ(snap.rows.size(), 1u);
    EXPECT_EQ(snap.rows[0].oi, 5.0);
    EXPECT_FALSE(snap.spot);  // a stale spot beside fresh rows
    // A wider age limit brings strike 1 back, so the default limit filters what is read and does
    // not delete from the chain. Strike 2 is also young enough at 120.5 s, but its zero ask still
    // excludes it.
    EXPECT_EQ(rig.client->chain_state(300).rows.size(), 2u);
}

TEST(OptTrade, TapeTrimAndSessionVolume) {
    Rig rig;
    const double t0 = rig.clock.now();
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","k":100,"cp":"C","px":2.5,"sz":3,"bid":2,"ask":3})");
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","k":"100","cp":"C","px":2.5})");  // no size
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","cp":"C","px":2.5,"sz":3})");       // no strike
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","k":100,"cp":"C","px":NaN,"sz":3})");
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        // The print without a size is kept; the one without a strike and the one with a NaN price
        // are dropped.
        ASSERT_EQ(rig.client->_state.opt_tape.size(), 2u);
        EXPECT_EQ(rig.client->_state.opt_tape[1].sz, 0.0);
        // The first print adds 3 and the one without a size adds 0. The two dropped lines would
        // have raised this to 6 or more had they counted.
        EXPECT_EQ(rig.client->_state.opt_vol.at(kCall), 3.0);
    }
    rig.clock.set(t0 + 1800.0);
    // This print has no price and still enters the tape, unlike the earlier one whose price was
    // NaN.
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","k":100,"cp":"P","sz":1})");
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_EQ(rig.client->_state.opt_tape.size(), 3u);  // exactly 1800 s: kept
    }
    rig.clock.advance(0.5);
    rig.apply(R"({"type":"opttrade","exp":"2025-01-17","k":100,"cp":"P","sz":1})");
    std::lock_guard<std::mutex> g(rig.client->_lock);
    // The two call prints are now 1800.5 s old and leave the tape; the two puts remain, one of
    // them 0.5 s old.
    EXPECT_EQ(rig.client->_state.opt_tape.size(), 2u);
    EXPECT_FALSE(rig.client->_state.feed_t);  // option traffic is not the futures feed
}

// The volume map turns over at 18:00 New York time, on both daylight-saving change days.
TEST(OptTrade, SessionRollsAt1800NewYork) {
    if (!common::TimeZone::new_york()) GTEST_SKIP() << "no zone database";
    struct Day {
        const char* what;
        // The instants differ in UTC: 18:00 is 22:00 UTC on the first and third days but 23:00 UTC
        // on the second. A fixed offset would therefore fail at least one row.
        double six_pm;  // 18:00 New York time, epoch seconds
    };
    const Day days[] = {
        {"2025-03-09, clocks forward (EDT, UTC-4)", 1741557600.0},
        {"2025-11-02, clocks back (EST, UTC-5)", 1762124400.0},
        {"2025-07-15, summer", 1752616800.0},
    };
    for (const auto& day : days) {
        SCOPED_TRACE(day.what);
        Rig rig;
        rig.clock.set(day.six_pm - 1.0);  // 17:59:59
        rig.apply(R"({"type":"opttrade","exp":"E","k":1,"cp":"C","sz":5})");
        // Taken while the clock still shows the old session, to compare with the key stored after
        // the roll.
        const auto before = rig.client->session_key(rig.clock.now());
        rig.clock.set(day.six_pm);
        rig.apply(R"({"type":"opttrade","exp":"E","k":1,"cp":"C","sz":2})");
        std::lock_guard<std::mutex> g(rig.client->_lock);
        // The 5 traded one second earlier belongs to the session that ended. Without the roll the
        // sum would be 7.
        EXPECT_EQ(rig.client->_state.opt_vol.at({"E", 1.0, "C"}), 2.0);
        // Consecutive sessions have consecutive keys, also across a clock change, when the day is
        // 23 or 25 hours long.
        EXPECT_EQ(*rig.client->_state.opt_vol_sess, before + 1);
    }
    Rig rig;
    // Day numbers with 1 January of year 1 as day 1: the session opening 2025-03-09 18:00 ends
    // on 2025-03-10, day 739320.
    EXPECT_EQ(rig.client->session_key(1741557600.0), 739320);
    // One second before 18:00 still belongs to the session that ends on 2025-03-09.
    EXPECT_EQ(rig.client->session_key(1741557599.0), 739319);
}

TEST(OptTrade, SessionFallbackWithoutZoneDatabase) {
    // The switch is on only while the Rig is built, so the client has to settle on the fallback at
    // construction. It is turned off again at once because it is not tied to this Rig and other
    // tests need the zone database.
    common::set_zone_database_disabled(true);
    Rig rig;
    common::set_zone_database_disabled(false);
    const double day = 1'700'006'400.0;  // a whole number of days since 1970, at 00:00 UTC
    // 79200 s is 22 hours, the fixed UTC time at which the fallback turns the session over.
    rig.clock.set(day + 79200.0 - 1.0);  // 21:59:59 UTC
    rig.apply(R"({"type":"opttrade","exp":"E","k":1,"cp":"C","sz":5})");
    rig.clock.set(day + 79200.0);  // 22:00 UTC
    rig.apply(R"({"type":"opttrade","exp":"E","k":1,"cp":"C","sz":2})");
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state.opt_vol.at({"E", 1.0, "C"}), 2.0);
    // The fallback key counts days since 1970: 1700006400 / 86400 is 19676, the UTC day on which
    // the session opens. Keys made with a zone count from year 1 and name the day the session
    // ends, so the two kinds cannot be compared.
    EXPECT_EQ(*rig.client->_state.opt_vol_sess, static_cast<std::int64_t>(day / 86400.0));
}

TEST(Secondary, StoresPerPortAndSharesTheTape) {
    Rig rig;
    // Secondary rules: an empty strike is 0.0, open interest is never absent.
    EXPECT_TRUE(rig.apply2(8780, R"({"type":"opt","exp":"E","cp":"C","bid":1,"ask":2,"u":5000})"));
    // The same contract as on 8780, but each port has its own chain, so neither quote overwrites
    // the other.
    EXPECT_TRUE(rig.apply2(8771, R"({"type":"opt","exp":"E","cp":"C","bid":1,"ask":3})"));
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"opt","exp":"E","k":5,"cp":"C","bid":"x","ask":2})"));
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"opt","exp":"E","k":NaN,"cp":"C","ask":2})"));
    // A secondary port accepts option traffic only. This quote and the book snapshot after it must
    // leave the primary price and book untouched.
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"quote","price":100})"));
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"dom","snap":true,"bids":[[1,1],[2,1]],"asks":[[3,1],[4,1]]})"));
    // A false result does not mean that nothing was stored: the quote goes into the chain first,
    // and only then does the spot fail to parse.
    EXPECT_FALSE(rig.apply2(8772, R"({"type":"opt","exp":"E","k":6,"cp":"C","ask":2,"u":"later"})"));
    // Prints from different ports, under either type name, go to one shared tape that is separate
    // from the primary one.
    EXPECT_TRUE(rig.apply2(8772, R"({"type":"opttrade2","exp":"E","k":6,"cp":"P","px":1,"sz":2})"));
    EXPECT_TRUE(rig.apply2(8771, R"({"type":"opttrade","exp":"E","k":6,"cp":"P","px":1})"));
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        const auto& s = rig.client->_state;
        EXPECT_FALSE(s.price);
        EXPECT_EQ(s.bk_bid.size(), 0u);
        EXPECT_EQ(s.chain.size(), 0u);
        EXPECT_TRUE(s.opt_tape.empty());
        // Only the first line sent to 8780 left an entry. The unreadable bid and the NaN strike
        // were dropped whole.
        ASSERT_EQ(s.chain_at.at(8780).chain.size(), 1u);
        EXPECT_EQ(s.chain_at.at(8780).chain.entries()[0].first.strike, 0.0);
        EXPECT_EQ(s.chain_at.at(8780).chain.entries()[0].second.oi, 0.0);
        EXPECT_EQ(s.chain_at.at(8780).spot_t, rig.clock.now());
        EXPECT_EQ(s.chain_at.at(8772).chain.size(), 1u);  // stored before the spot failed
        EXPECT_FALSE(s.chain_at.at(8772).spot);
        ASSERT_EQ(s._opt_tape2.size(), 2u);
        EXPECT_EQ(s._opt_tape2[0].sz, 2.0);
    }
    // chain2_state: 8780 first (rows even with a stale spot), else 8771; a named port alone.
    rig.clock.advance(301);
    rig.apply2(8780, R"({"type":"opt","exp":"E","k":7,"cp":"C","ask":2})");
    auto snap = rig.client->chain2_state();
    // Strike 7 is the only row: the earlier quote on 8780 has aged out. The new quote carried no
    // spot, so the old 5000 is withheld while the row is still returned.
    EXPECT_EQ(snap.rows.size(), 1u);
    EXPECT_FALSE(snap.spot);
    // Now strike 7 is 301 s old as well. Port 8780 has no fresh row left, which is what makes the
    // next read turn to 8771.
    rig.clock.advance(301);
    rig.apply2(8771, R"({"type":"opt","exp":"E","k":8,"cp":"C","ask":2})");
    snap = rig.client->chain2_state();
    ASSERT_EQ(snap.rows.size(), 1u);
    EXPECT_EQ(snap.rows[0].strike, 8.0);
    // The only quote on 8772 is 602 s old, and a port asked for by number does not fall back to
    // another.
    EXPECT_TRUE(rig.client->chain2_state(8772).rows.empty());
    // Three reads started one thread between them, so a repeated read starts nothing more.
    EXPECT_EQ(rig.kinds().size(), 1u);  // the per-port read starts the client
}

TEST(Secondary, TapeBoundsByCountAndByNewestTime) {
    Rig rig;
    const std::string print = R"({"type":"opttrade2","exp":"E","k":1,"cp":"C","sz":1})";
    for (int i = 0; i < 6001; ++i) rig.apply2(8780, print);
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        // All 6001 prints carry the same time, so only the count bound can have removed one.
        EXPECT_EQ(rig.client->_state._opt_tape2.size(), 6000u);
    }
    rig.clock.advance(1800.0);
    rig.apply2(8780, print);
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        // The new print pushes out one old print by count, leaving 5999 old and 1 new.
        EXPECT_EQ(rig.client->_state._opt_tape2.size(), 6000u);  // exactly 1800 s: kept
    }
    rig.clock.advance(0.5);
    rig.apply2(8780, print);
    std::lock_guard<std::mutex> g(rig.client->_lock);
    // The 5999 old prints are now 1800.5 s old and go together; the print of half a second ago and
    // the new one are left.
    EXPECT_EQ(rig.client->_state._opt_tape2.size(), 2u);
}

// An expiry, a right or a basket root longer than any such value is refused alone and counted,
// on either port, quote or print; at its bound it is kept as sent.
TEST(KeyTexts, LongerThanTheirFieldAreRefusedAloneAndCounted) {
    using bridge_feed::MAX_CP_BYTES;
    using bridge_feed::MAX_EXP_BYTES;
    using bridge_feed::MAX_ROOT_BYTES;
    Rig rig;
    Client& c = *rig.client;
    // A run of one digit, so the length is the only thing that can be wrong with the value.
    const auto text = [](std::size_t n) { return std::string(n, '7'); };
    // One body carries the fields of both a quote and a print, so the same text serves for opt,
    // opttrade and opttrade2 with only the type changed.
    const auto opt = [](const std::string& type, const std::string& exp, const std::string& cp) {
        return R"({"type":")" + type + R"(","exp":")" + exp + R"(","k":1,"cp":")" + cp +
               R"(","bid":1,"ask":2,"px":1,"sz":1})";
    };
    // Takes the client's lock, so it must be called before a block that holds it, as the checks
    // below do.
    const auto long_n = [&] {
        std::lock_guard<std::mutex> g(c._lock);
        return c._state.long_text_n;
    };
    const struct {
        std::string exp, cp;
        bool kept;
    } cases[] = {
        {text(MAX_EXP_BYTES), "C", true},
        {text(MAX_EXP_BYTES + 1), "C", false},
        {"2025-01-17", text(MAX_CP_BYTES), true},
        {"2025-01-17", text(MAX_CP_BYTES + 1), false},
        {text(10'000), "C", false},
        {text(100'000), "P", false},
    };
    std::int64_t refused = 0;
    for (const auto& k : cases) {
        // The expiry is cut to 12 characters so that a failure does not print 100,000 of them.
        const std::string what = k.exp.substr(0, 12) + "/" + k.cp;
        EXPECT_NO_THROW(rig.apply(opt("opt", k.exp, k.cp))) << what;
        EXPECT_NO_THROW(rig.apply(opt("opttrade", k.exp, k.cp))) << what;
        EXPECT_EQ(rig.apply2(8780, opt("opt", k.exp, k.cp)), k.kept) << what;
        EXPECT_EQ(rig.apply2(8771, opt("opttrade2", k.exp, k.cp)), k.kept) << what;
        // Each refused row is sent four times, as a quote and as a print on each side, and each
        // refusal is counted once. Four refused rows make 16 in the end.
        if (!k.kept) refused += 4;
        EXPECT_EQ(long_n(), refused) << what;
    }
    {
        std::lock_guard<std::mutex> g(c._lock);
        const auto& s = c._state;
        // The two rows at their bounds have different keys, so each store holds exactly two.
        EXPECT_EQ(s.chain.size(), 2u);
        EXPECT_EQ(s.chain.entries()[0].first.exp, text(MAX_EXP_BYTES));
        EXPECT_EQ(s.chain_at.at(8780).chain.size(), 2u);
        EXPECT_EQ(s.opt_tape.size(), 2u);
        EXPECT_EQ(s.opt_vol.size(), 2u);
        EXPECT_EQ(s._opt_tape2.size(), 2u);
    }

    // The line after a refused one in the same receive still applies; so does a root at its bound.
    bridge_feed::wire::LineCutter cutter;
    // Four lines in one chunk: an expiry too long, a root one byte too long, a root at its bound
    // and a valid put. The good lines follow the bad ones, so a refusal that abandoned the chunk
    // would show.
    const std::string chunk = opt("opt", text(100'000), "C") + "\n" +
                              R"({"type":"x","s":")" + text(MAX_ROOT_BYTES + 1) + R"(","px":10})" + "\n" +
                              R"({"type":"x","s":")" + text(MAX_ROOT_BYTES) + R"(","px":10})" + "\n" +
                              opt("opt", "2025-02-21", "P") + "\n";
    c.apply_chunk(cutter, chunk.data(), chunk.size());
    // The overlong expiry and the overlong root add one each, through the same counter.
    EXPECT_EQ(long_n(), refused + 2);
    std::lock_guard<std::mutex> g(c._lock);
    // The two contracts kept above plus the 2025-02-21 put.
    EXPECT_EQ(c._state.chain.size(), 3u);
    EXPECT_EQ(c._state.cross.size(), 1u);
    EXPECT_TRUE(c._state.cross.contains(text(MAX_ROOT_BYTES)));
}

}  // namespace
}  // namespace feed_test
