#pragma once
#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory under the system temp directory, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarsel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file as text ("" when missing).
std::string read_text(const std::filesystem::path& p);
// Writes a whole file.
void write_text(const std::filesystem::path& p, const std::string& text);

}  // namespace testing_support
