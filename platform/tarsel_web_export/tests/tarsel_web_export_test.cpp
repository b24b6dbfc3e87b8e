/*
 * Checks the life of the installed exporter: none without a loader, a new attempt after each
 * failure, one kept instance after a success. The loader is process-wide, so each test sets its
 * own.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/tarsel_web_export/tarsel_web_export.h"

namespace {

struct Counting final : tarsel_web_export::Exporter {
    int calls = 0;
    void desk1(const common::JsonValue&) override { ++calls; }
};

}  // namespace

TEST(WebExport, NoneInstalledMeansSkipped) {
    tarsel_web_export::set_loader({});
    EXPECT_EQ(tarsel_web_export::load(), nullptr);
}

TEST(WebExport, AFailedLoadIsRetriedAndAGoodOneKept) {
    int asked = 0;
    bool fail = true;
    auto made = std::make_shared<Counting>();
    tarsel_web_export::set_loader([&]() -> std::shared_ptr<tarsel_web_export::Exporter> {
        ++asked;
        if (fail) throw std::runtime_error("not here");
        return made;
    });
    EXPECT_EQ(tarsel_web_export::load(), nullptr);
    EXPECT_EQ(tarsel_web_export::load(), nullptr);
    EXPECT_EQ(asked, 2);
    fail = false;
    EXPECT_EQ(tarsel_web_export::load(), made);
    EXPECT_EQ(tarsel_web_export::load(), made);
    EXPECT_EQ(asked, 3);  // loaded once, kept
    // The loader captures this test's locals by reference, so it has to be gone before they are.
    tarsel_web_export::set_loader({});
    EXPECT_EQ(tarsel_web_export::load(), nullptr);  // removing the loader drops the module
}
