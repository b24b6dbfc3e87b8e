#pragma once
// The picture a timed run leaves of its window. It goes through the regular-only open the desks'
// writes use, so a named pipe or a device at its path is refused at once (told) instead of holding
// the close for good.
#include <QImage>
#include <filesystem>

namespace deskkit {

// Writes the image as PNG to path, its old bytes cut away. One line on stderr, naming program,
// says whether it was written; a path that is no regular file is also told once on the events log.
// True when written. Never throws.
bool save_picture(const QImage& image, const std::filesystem::path& path, const char* program) noexcept;

}  // namespace deskkit
