// The bad-print and book rules both desks share.
#include <gtest/gtest.h>

#include <cmath>

#include "feed/measures/price_rules.h"

namespace {

using bridge_feed::bad_print;
using bridge_feed::take_price;

// The limit is inclusive: a move of 80 on 20000 is 0.4 % and passes. A price that is not positive
// is bad even without a reference, and a reference of zero or below counts as none.
TEST(PriceRules, BadPrintTable) {
    struct Case {
        double px, ref;
        bool bad;
    } cases[] = {
        {20080.0, 20000.0, false},  // exactly 0.4 %
        {19920.0, 20000.0, false},
        {20100.0, 20000.0, true},   // 0.5 %
        {19900.0, 20000.0, true},
        {0.0, 20000.0, true},
        {-1.0, 0.0, true},
        {std::nan(""), 20000.0, true},
        {5.0, 0.0, false},          // no reference: every positive price passes
        {5.0, -3.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bad_print(c.px, c.ref), c.bad) << c.px << " vs " << c.ref;
}

TEST(PriceRules, TheEscapeTakesTheFortiethRefusalInARowOfAPositivePrice) {
    int rejects = 0;
    // Counts the refusals up to one short of the limit; the next call is the one that gives in and
    // clears the count.
    for (int i = 1; i < bridge_feed::ESCAPE_REJECTS; ++i) {
        EXPECT_FALSE(take_price(21000.0, 20000.0, rejects));
        EXPECT_EQ(rejects, i);
    }
    EXPECT_TRUE(take_price(21000.0, 20000.0, rejects));
    EXPECT_EQ(rejects, 0);
    // A count far past the limit shows that the escape does not let a negative price through.
    rejects = 100;
    EXPECT_FALSE(take_price(-1.0, 20000.0, rejects));  // never a price that is not positive
    EXPECT_TRUE(take_price(20001.0, 20000.0, rejects));
    EXPECT_EQ(rejects, 0);
}

// The best bid is compared with the best ask: equal is locked, higher is crossed. With one side
// empty there is nothing to compare, so no flag is set.
TEST(PriceRules, BookFlag) {
    using bridge_feed::BookSide;
    const BookSide asks{{100.0, 1}};
    EXPECT_EQ(bridge_feed::book_flag(BookSide{{99.75, 1}}, asks), "");
    EXPECT_EQ(bridge_feed::book_flag(BookSide{{100.0, 1}}, asks), "LOCKED");
    EXPECT_EQ(bridge_feed::book_flag(BookSide{{100.25, 1}}, asks), "CROSSED");
    EXPECT_EQ(bridge_feed::book_flag(BookSide{{100.25, 1}}, BookSide{}), "");
}

}  // namespace
