// One desk 1 per data directory and tag; one writer of the lab database per data directory.
#include <gtest/gtest.h>

#include <sstream>

#include "desk1/instance.h"
#include "testing/fake_named_mutex.h"
#include "testing/holder_process.h"
#include "testing/temp_dir.h"

namespace {

using gex_glowmap::ALREADY_RUNNING;
using gex_glowmap::claim_instance;

TEST(DeskInstance, ASecondDeskOfTheTagIsRefusedAndADeskOfAnotherTagRunsWithoutTheLedger) {
    struct Case {
        const char* name;
        const char* held;  // another process's name; "" for none
        const char* sim;
        bool start, writes;
    };
    const Case cases[] = {
        {"alone", "", "", true, true},
        {"the same plain desk", "Local\\GEX_GLOWMAP", "", false, false},
        {"the same tag", "Local\\GEX_GLOWMAP_SIM_a", "a", false, false},
        {"another tag writes", "Local\\GEX_LAB_WRITER", "b", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::FakeNamedMutex m;
        if (*c.held) m.held_elsewhere(c.held);
        std::ostringstream out;
        const auto claim = claim_instance(m.acquirer(), "NQ", true, c.sim, out);
        EXPECT_EQ(claim.start, c.start);
        if (c.start) {
            EXPECT_EQ(claim.writes_ledger, c.writes);
        }
        EXPECT_EQ(out.str(), c.start ? "" : std::string(ALREADY_RUNNING) + "\n");
    }
    // Another market's names are its own.
    EXPECT_EQ(gex_glowmap::instance_name("ES", false, "x"), "Local\\GEX_GLOWMAP_ES_SIM_x");
    EXPECT_EQ(gex_glowmap::ledger_writer_name("ES", false), "Local\\GEX_LAB_WRITER_ES");
}

TEST(DeskInstance, AFacilityThatCannotTellNeverStopsTheStartNorTakesTheLedger) {
    testing_support::FakeNamedMutex failing;
    failing.answer(named_mutex::Acquire::Failed);
    testing_support::FakeNamedMutex throwing;
    throwing.throw_on_acquire();
    for (auto* m : {&failing, &throwing}) {
        std::ostringstream out;
        const auto claim = claim_instance(m->acquirer(), "NQ", true, "", out);
        EXPECT_TRUE(claim.start);
        EXPECT_TRUE(claim.writes_ledger);
    }
}

// The real lock, held by another process on the same data directory.
TEST(DeskInstance, TheLockOfARunningDeskProcessRefusesTheSecond) {
    testing_support::TempDir dir;
    testing_support::HolderProcess first([&] {
        std::ostringstream out;
        const auto claim = claim_instance(named_mutex::system_acquirer(dir.path()), "NQ", true, "a", out);
        return claim.start && claim.writes_ledger ? '1' : '0';
    });
    EXPECT_EQ(first.answer(), '1');
    std::ostringstream same, other;
    const auto second = claim_instance(named_mutex::system_acquirer(dir.path()), "NQ", true, "a", same);
    const auto tagged = claim_instance(named_mutex::system_acquirer(dir.path()), "NQ", true, "b", other);
    first.release();
    EXPECT_FALSE(second.start);
    EXPECT_EQ(same.str(), std::string(ALREADY_RUNNING) + "\n");
    EXPECT_TRUE(tagged.start);
    EXPECT_FALSE(tagged.writes_ledger);
    // Once the first desk is gone, the next one writes.
    std::ostringstream after;
    const auto next = claim_instance(named_mutex::system_acquirer(dir.path()), "NQ", true, "c", after);
    EXPECT_TRUE(next.start);
    EXPECT_TRUE(next.writes_ledger);
}

// A desk refused the writer's name at its start takes it up once the writer's process is gone,
// and from then on refuses it to the next desk; real lock files, real processes.
TEST(DeskInstance, TheWritersNameRefusedAtTheStartIsTakenUpWhenItFrees) {
    testing_support::TempDir dir;
    const auto acquirer = named_mutex::system_acquirer(dir.path());
    // A child that claims the names of tag `sim`, answers whether it writes and holds them.
    const auto desk = [&](const char* sim) {
        return [&dir, sim] {
            std::ostringstream out;
            const auto claim = claim_instance(named_mutex::system_acquirer(dir.path()), "NQ", true, sim, out);
            return !claim.start ? 'x' : claim.writes_ledger ? '1' : '0';
        };
    };

    testing_support::HolderProcess writer(desk("a"));
    ASSERT_EQ(writer.answer(), '1');
    std::ostringstream out;
    const auto second = claim_instance(acquirer, "NQ", true, "b", out);
    ASSERT_TRUE(second.start);
    EXPECT_FALSE(second.writes_ledger);
    EXPECT_FALSE(gex_glowmap::retake_ledger_writer(acquirer, "NQ", true)) << "the writer still runs";
    EXPECT_FALSE(gex_glowmap::retake_ledger_writer(acquirer, "NQ", true));
    writer.release();
    EXPECT_TRUE(gex_glowmap::retake_ledger_writer(acquirer, "NQ", true)) << "the writer has closed";
    // Taken: a desk that starts now does not write, and the name is this process's own.
    testing_support::HolderProcess third(desk("c"));
    EXPECT_EQ(third.answer(), '0');
    third.release();
    EXPECT_FALSE(gex_glowmap::retake_ledger_writer(acquirer, "NQ", true)) << "held already, not taken twice";
    // Another market's writer is another name.
    EXPECT_TRUE(gex_glowmap::retake_ledger_writer(acquirer, "ES", false));
}

}  // namespace
