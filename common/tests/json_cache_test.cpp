#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/json_cache.h"
#include "testing/temp_dir.h"

using common::file_mtime;
using common::load_json_cached;
using testing_support::TempDir;
using testing_support::write_text;

namespace {

namespace fs = std::filesystem;
using Slot = std::shared_ptr<const common::JsonDocument>;

// Writes the text and pins the file's modification time, so a rewrite can keep or change it.
void write_at(const fs::path& p, const std::string& text, fs::file_time_type t) {
    write_text(p, text);
    fs::last_write_time(p, t);
}

double number(const Slot& s, const char* key) { return common::get_number(*s, key); }

}  // namespace

TEST(JsonCache, ParsesOncePerModificationTime) {
    TempDir dir("json_cache");
    const fs::path p = dir / "card.json";
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
    write_at(p, R"({"a": 1, "_mt": "stale"})", t0);

    Slot slot;
    load_json_cached(p, slot);
    ASSERT_TRUE(slot);
    EXPECT_EQ(number(slot, "a"), 1.0);
    // The file's own "_mt" gives way to the modification time.
    EXPECT_EQ(number(slot, "_mt"), file_mtime(p));
    const Slot first = slot;

    // New content, same time: the file is not read again.
    write_at(p, R"({"a": 2})", t0);
    load_json_cached(p, slot);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(number(slot, "a"), 1.0);

    // A new time, one microsecond later, reloads.
    write_at(p, R"({"a": 3})", t0 + std::chrono::microseconds(1));
    load_json_cached(p, slot);
    EXPECT_NE(slot, first);
    EXPECT_EQ(number(slot, "a"), 3.0);
}

TEST(JsonCache, EmptyObjectIsKeptLikeAnyOther) {
    TempDir dir("json_cache");
    const fs::path p = dir / "empty.json";
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
    write_at(p, "{}", t0);
    Slot slot;
    load_json_cached(p, slot);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->MemberCount(), 1u);  // only "_mt"
    const Slot first = slot;
    write_at(p, R"({"b": 1})", t0);
    load_json_cached(p, slot);
    EXPECT_EQ(slot, first);
}

TEST(JsonCache, FailedLoadKeepsTheOldRecordAndRetries) {
    TempDir dir("json_cache");
    const fs::path p = dir / "card.json";
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);

    struct Case {
        const char* name;
        const char* text;  // null: the file is removed
    } cases[] = {
        {"half-written", R"({"a": )"},
        {"array", "[1, 2]"},
        {"number", "12"},
        {"missing file", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_at(p, R"({"a": 1})", t0);
        Slot slot;
        load_json_cached(p, slot);
        const Slot good = slot;

        if (c.text)
            write_at(p, c.text, t0 + std::chrono::seconds(5));
        else
            fs::remove(p);
        EXPECT_ANY_THROW(load_json_cached(p, slot));
        EXPECT_EQ(slot, good);
        // The stored time still differs, so each later load tries the file again.
        EXPECT_ANY_THROW(load_json_cached(p, slot));
        EXPECT_EQ(slot, good);

        write_at(p, R"({"a": 4})", t0 + std::chrono::seconds(9));
        load_json_cached(p, slot);
        EXPECT_EQ(number(slot, "a"), 4.0);
    }

    // Not an object on the first load: the slot stays empty.
    write_at(p, "[]", t0);
    Slot none;
    EXPECT_THROW(load_json_cached(p, none), common::JsonError);
    EXPECT_FALSE(none);
}
