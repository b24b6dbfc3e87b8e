// The timed run's picture on real files: a named pipe at its path, with a reader or without, is
// refused at once and told once, with nothing written into it; a regular file is replaced whole.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_open.h"
#include "deskkit/picture.h"
#include "testing/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

QImage picture() {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return img;
}

TEST(Picture, ARegularFileIsReplacedWhole) {
    TempDir t;
    const fs::path shot = t / "d1.png";
    testing_support::write_text(shot, std::string(1 << 20, 'x'));
    EXPECT_TRUE(deskkit::save_picture(picture(), shot, "desk"));
    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString(shot.string()), "PNG"));
    EXPECT_EQ(back.size(), QSize(64, 48));
    EXPECT_LT(fs::file_size(shot), 4096u) << "none of the old bytes left";
    EXPECT_TRUE(deskkit::save_picture(picture(), t / "new.png", "desk")) << "created when missing";
}

#ifndef _WIN32
// The save off the test's thread: one that waits on the pipe fails the test, and the pipe is then
// read until it lets go, so the binary goes on.
bool save_in_time(const fs::path& shot, bool& in_time) {
    auto done = std::async(std::launch::async, [shot] { return deskkit::save_picture(picture(), shot, "desk"); });
    in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) {
        const int drain = ::open(shot.c_str(), O_RDONLY | O_NONBLOCK);
        char buf[4096];
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            while (drain >= 0 && ::read(drain, buf, sizeof buf) > 0) {
            }
        if (drain >= 0) ::close(drain);
    }
    return done.get();
}

TEST(Picture, ANamedPipeIsRefusedAtOnceAndToldOnce) {
    TempDir t;
    std::vector<std::string> told;
    std::mutex mu;
    common::set_refusal_reporter([&](const std::string& line) {
        std::lock_guard<std::mutex> g(mu);
        told.push_back(line);
    });
    for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "with a reader" : "without one");
        const fs::path shot = t / (reader ? "read.png" : "unread.png");
        ASSERT_EQ(::mkfifo(shot.c_str(), 0600), 0);
        // With a reader the open itself succeeds: only the type check keeps the picture out.
        const int fd = reader ? ::open(shot.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        if (reader) {
            ASSERT_GE(fd, 0);
        }
        bool in_time = false;
        testing::internal::CaptureStderr();
        const bool ok = save_in_time(shot, in_time);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(in_time) << "the save waited on the pipe";
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "desk: screenshot " + shot.string() + " failed (not a regular file)\n");
        if (fd >= 0) {
            char byte = 0;
            EXPECT_LE(::read(fd, &byte, 1), 0) << "written into the pipe";
            ::close(fd);
        }
        EXPECT_TRUE(fs::is_fifo(shot)) << "the pipe stays where it is";
    }
    common::set_refusal_reporter({});
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(told, (std::vector<std::string>{"not written (" + (t / "read.png").string() + " is not a regular file)",
                                              "not written (" + (t / "unread.png").string() + " is not a regular file)"}));
}
#endif

}  // namespace
