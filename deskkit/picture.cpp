/*
 * Turns an image into PNG bytes and writes them through the checked open; each failing step puts
 * its reason in one string, and that string still being empty is what counts as success.
 */
#include "deskkit/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdio>
#include <string>

#include "common/file_open.h"

namespace deskkit {

bool save_picture(const QImage& image, const std::filesystem::path& path, const char* program) noexcept {
    std::string why;
    try {
        // Encoded in memory first: Qt's own save opens the path with a plain open.
        QByteArray png;
        QBuffer buf(&png);
        if (!buf.open(QIODevice::WriteOnly) || !image.save(&buf, "PNG")) {
            why = "cannot encode";
        } else {
            // Opened only after the encoding worked, so a failed encode leaves an existing file as
            // it was.
            bool not_regular = false;
            common::FilePtr f(common::open_file(path, common::OpenMode::overwrite, &not_regular));
            if (!f) {
                why = not_regular ? "not a regular file" : "cannot open";
                if (not_regular) common::report_not_regular(path, common::Refused::write);
            } else if (std::fwrite(png.constData(), 1, static_cast<std::size_t>(png.size()), f.get()) !=
                           static_cast<std::size_t>(png.size()) ||
                       std::fclose(f.release()) != 0) {
                // A short write or a failed close: fclose flushes what is still buffered, so an
                // error may first show there. release() gives up ownership just before, so the
                // handle is not closed twice.
                why = "cannot write";
            }
        }
    } catch (...) {
        why = "cannot write";
    }
    if (why.empty())
        std::fprintf(stderr, "%s: screenshot %s written\n", program, path.string().c_str());
    else
        std::fprintf(stderr, "%s: screenshot %s failed (%s)\n", program, path.string().c_str(), why.c_str());
    return why.empty();
}

}  // namespace deskkit
