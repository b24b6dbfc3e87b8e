#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "common/eastern.h"
#include "gamma/gex.h"
#include "gamma/tests/local_noon.h"
#include "testing/fake_clock.h"

using namespace gex;

namespace {

constexpr double kSpot = 100.0;

using gamma_test::local_noon;

class ChainQuotes : public ::testing::Test {
protected:
    testing_support::FakeClock clock{local_noon()};

    std::string day(int offset) const {
        return common::iso_date(common::civil_from_days(local_day_number(clock.now()) + offset));
    }
    // A quote 0.1 wide around the model price at sigma, dated `dte` days ahead.
    ChainRow quote(int dte, double K, const std::string& cp, std::optional<double> oi = 500.0,
                   double sigma = 0.25) const {
        const double T = std::max(static_cast<double>(dte), 0.5) / 365.0;
        const bool call = !cp.empty() && (cp[0] == 'C' || cp[0] == 'c');
        const double q = bs_price(kSpot, K, T, sigma, call ? "call" : "put");
        return ChainRow{day(dte), K, cp, q - 0.05, q + 0.05, oi};
    }
    OptionChainTable build(const std::vector<ChainRow>& rows, QuoteTableOptions opt = {}) const {
        opt.clock = &clock;
        return chain_df_from_quotes(rows, kSpot, opt);
    }
};

}  // namespace

TEST_F(ChainQuotes, EmptyInputGivesTheSevenColumnTable) {
    const auto t = build({}, {.keep_exp = true});
    EXPECT_TRUE(t.empty());
    EXPECT_FALSE(t.exp.has_value());
    EXPECT_NO_THROW(t.validate());
}

TEST_F(ChainQuotes, DatingHorizonAndRowFilters) {
    std::vector<ChainRow> rows = {
        quote(0, 100, "C"),            // 0: expires today, stays with half a day
        quote(1, 100, "P"),            // 1: tomorrow
        quote(-1, 100, "C"),           // 2: expired yesterday: dropped
        quote(60, 105, "C"),           // 3: on the horizon: stays
        quote(61, 105, "C"),           // 4: beyond it: dropped
        quote(5, 100, "C"),            // 5: expiry text that does not parse: dropped alone
        quote(5, 100, "C", 0.0),       // 6: zero open interest: dropped
        quote(5, 100, "C", std::nullopt),  // 7: no open interest and no map: dropped
        quote(5, 95, "c"),             // 8: lower-case c is a call
        quote(5, 95, "Put"),           // 9: put
        quote(5, 95, ""),              // 10: empty side text: put
    };
    rows[5].exp = "14/03/2025";
    ChainRow no_bid = quote(30, 104, "C");
    no_bid.bid = 0.0;
    no_bid.ask = 2.0;  // mid 1.0, solvable
    rows.push_back(no_bid);  // 11
    ChainRow no_ask = quote(30, 104, "C");
    no_ask.ask = 0.0;
    rows.push_back(no_ask);  // 12: dropped whatever its bid
    ChainRow below = quote(30, 80, "C");
    below.bid = 10.0;
    below.ask = 10.2;  // far below the intrinsic value of about 20: no volatility
    rows.push_back(below);  // 13

    const auto t = build(rows);
    ASSERT_EQ(t.size(), 7u);
    const std::vector<double> strikes = {100, 100, 105, 95, 95, 95, 104};
    const std::vector<std::string> kinds = {"call", "put", "call", "call", "put", "put", "call"};
    EXPECT_EQ(t.strike, strikes);  // input order kept
    EXPECT_EQ(t.kind, kinds);
    EXPECT_EQ(t.T[0], 0.5 / 365.0);
    EXPECT_EQ(t.T[1], 1.0 / 365.0);
    EXPECT_EQ(t.T[2], 60.0 / 365.0);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(t.iv[i], 0.25, 1e-9) << i;
    EXPECT_GT(t.iv[6], 0.0);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t.cgamma[i], 0.0);
        EXPECT_EQ(t.vol[i], 0.0);
    }
    EXPECT_FALSE(t.exp.has_value());

    // A shorter horizon is inclusive at its end.
    const auto h = build({quote(10, 100, "C"), quote(11, 100, "C")}, {.horizon = 10});
    EXPECT_EQ(h.size(), 1u);
}

TEST_F(ChainQuotes, KeepExpCopiesTheTextUnchanged) {
    std::vector<ChainRow> rows = {quote(3, 100, "C"), quote(4, 100, "P")};
    rows[1].exp = day(4) + "T16:00:00";
    const auto t = build(rows, {.keep_exp = true});
    ASSERT_TRUE(t.exp.has_value());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ((*t.exp)[0], day(3));
    EXPECT_EQ((*t.exp)[1], day(4) + "T16:00:00");
    EXPECT_EQ(t.T[1], 4.0 / 365.0);  // the time of day does not move the day count

    const auto none = build({quote(-3, 100, "C")}, {.keep_exp = true});
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(none.exp.has_value());
    EXPECT_TRUE(none.exp->empty());
}

TEST_F(ChainQuotes, SpreadFilterOnlyWhenAsked) {
    // Spreads of 0.4 (limit 0.5), 0.2 (limit 0.1) and 0.05 (floor 0.1) on solvable quotes.
    auto priced = [&](double K, double bid, double ask) {
        return ChainRow{day(20), K, "C", bid, ask, 100.0};
    };
    const std::vector<ChainRow> rows = {priced(92, 9.6, 10.0), priced(112, 0.8, 1.0),
                                        priced(112, 0.95, 1.0)};
    EXPECT_EQ(build(rows).size(), 3u);
    const auto f = build(rows, {.max_spread_frac = 0.05});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.strike[0], 92);
    EXPECT_EQ(f.strike[1], 112);
}

// The fallback is keyed by expiry, so one expiry's open interest never lands on another.
TEST_F(ChainQuotes, OpenInterestFallbackFollowsTheExpiry) {
    OptionChainTable src;
    src.exp.emplace();
    auto add = [&](double K, const char* kind, double oi, const std::string& exp) {
        src.strike.push_back(K);
        src.kind.emplace_back(kind);
        src.oi.push_back(oi);
        src.iv.push_back(0.2);
        src.T.push_back(0.1);
        src.cgamma.push_back(0.0);
        src.vol.push_back(0.0);
        src.exp->push_back(exp);
    };
    add(100, "call", 1000, day(7));
    add(100, "call", 50, day(14));
    add(95, "put", 777, day(7));  // the only (95, put) entry
    const OiMap map = oi_map_from_table(src);

    const std::vector<ChainRow> rows = {
        quote(7, 100, "C", std::nullopt),   // its own expiry: 1000
        quote(14, 100, "C", std::nullopt),  // its own expiry: 50
        quote(21, 100, "C", std::nullopt),  // no entry, (100, call) not unique: dropped
        quote(21, 95, "P", std::nullopt),   // no entry, (95, put) unique: 777
        quote(7, 100, "C", 0.0),            // own zero is never looked up: dropped
        quote(7, 100, "C", 12.0),           // own value kept
    };
    const auto t = build(rows, {.oi_map = &map});
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.oi, (std::vector<double>{1000, 50, 777, 12}));
    EXPECT_EQ(t.strike, (std::vector<double>{100, 100, 95, 100}));

    // A source table without expiries still fills strikes it holds once.
    OptionChainTable plain = src;
    plain.exp.reset();
    const OiMap loose = oi_map_from_table(plain);
    const auto u = build({quote(7, 100, "C", std::nullopt), quote(30, 95, "P", std::nullopt)},
                         {.oi_map = &loose});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u.oi[0], 777);

    // An empty map counts as present but fills nothing.
    const OiMap empty;
    EXPECT_TRUE(build({quote(7, 100, "C", std::nullopt)}, {.oi_map = &empty}).empty());
}

TEST(ExpiryText, AcceptedSpellings) {
    const auto d = parse_expiry_days("2025-03-21");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(common::iso_date(common::civil_from_days(*d)), "2025-03-21");
    EXPECT_EQ(parse_expiry_days("2025-03-21T16:15"), d);
    EXPECT_EQ(parse_expiry_days("2025-03-21 16:15:30"), d);
    EXPECT_EQ(parse_expiry_days("2025-03-21T16:15:30.250"), d);
    for (const char* bad : {"", "2025-3-21", "2025-02-30", "2025-13-01", "20250321",
                            "2025-03-21X", "2025-03-21T25:00", "21/03/2025", "2025-03-21T16"})
        EXPECT_FALSE(parse_expiry_days(bad).has_value()) << bad;
    EXPECT_TRUE(parse_expiry_days("2024-02-29").has_value());
}
