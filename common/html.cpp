/*
 * Copies text byte by byte, replacing five markup characters with entities; multi-byte UTF-8
 * passes through unchanged, since its bytes all lie outside ASCII.
 */
#include "common/html.h"

namespace common {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace common
