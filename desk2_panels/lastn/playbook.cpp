// The LAST N TIMES rows: the state cell in code and in words, and what followed its past
// matches 30 and 60 minutes on.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/lastn/lastn.h"
#include "desk2_panels/look/palette.h"

namespace tarsel2_panels {

namespace {

constexpr std::string_view MID_DOT = "·";
constexpr std::int64_t THIN_BELOW = 25;

// Empty parts are kept, and text without the separator comes back as one part, so an empty cell
// gives one empty part and fails the four-part test in _cell_plain. The parts are views into the
// caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        if (at == std::string_view::npos) {
            parts.push_back(s);
            return parts;
        }
        parts.push_back(s.substr(0, at));
        s.remove_prefix(at + sep.size());
    }
}

// The rest of the text after its first character (a whole UTF-8 sequence).
std::string_view after_first(std::string_view s) {
    if (s.empty()) return s;
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(n);
}

// A whole number as a person writes it: blanks around it and one sign allowed.
std::optional<std::int64_t> read_int(std::string_view s) {
    s = common::trim(s);
    // std::from_chars reads a leading minus but rejects a plus, so a plus has to come off first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing text: "10x" stops at the x and gives no value. A number too
    // large for 64 bits gives none either.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string horizon_row(const char* h, std::optional<std::int64_t> n, std::optional<double> med,
                        std::optional<double> mad, std::optional<double> pup) {
    // A missing count and a count of zero read the same, and both return before the median and up
    // share are required.
    if (!n || *n == 0) return _dot(GRY) + " next " + h + "min · no matches yet";
    // The spread figure mad may be missing and shows as a dash, but the median and up share may
    // not. The throw ends on_playbook_impl at this row, after the cell and its plain words have
    // been set.
    if (!med || !pup) throw std::invalid_argument("playbook horizon without its median or up share");
    // 24 matches are thin and 25 are not. A thin row still shows its figures, with a grey dot and
    // the COLLECTING note.
    const bool thin = *n < THIN_BELOW;
    return _dot(thin ? GRY : CYN) + " next " + h + "min: median <b>" + common::shown_fixed(*med, {1, true, false}) +
           "</b>pt (±" + (mad ? common::shortest_repr(*mad) : std::string(DASH_TEXT)) + ") · went up " +
           common::shown_fixed(*pup, {0, false, false}) + "% of the time (n=" + std::to_string(*n) + ")" +
           (thin ? " · COLLECTING, thin" : "");
}

void on_playbook_impl(LastNRows& lastn, const tarsel2::PlaybookResult& d) {
    const LastNRows& r = lastn;
    if (d.empty()) {
        put_row(r.play_cell, _dot(GRY) + " COLLECTING — matcher warming");
        put_row(r.play_plain, "");
        return;
    }
    const std::string cell = d.cell.value_or("");
    // The row is rich text, so the cell is escaped before it goes between the tags. A missing cell
    // shows "?" here and, through the empty string, a dash in the plain row.
    put_row(r.play_cell, _dot(CYN) + " state cell <b>" + (d.cell ? common::html_escape(cell) : "?") + "</b>");
    const std::string plain = _cell_plain(cell);
    put_row(r.play_plain, "= " + (plain.empty() ? std::string(DASH_TEXT) : plain));
    put_row(r.play_30, horizon_row("30", d.n30, d.med30, d.mad30, d.pup30));
    put_row(r.play_60, horizon_row("60", d.n60, d.med60, d.mad60, d.pup60));
}

}  // namespace

// Reads four parts by position; "POS·hiV·x09·flow+" becomes "positive γ (fade-friendly) · high vol
// · 09–11 ET · buyers active". The first character of the third part is dropped unread. The empty
// result means the cell did not have this shape.
std::string _cell_plain(const std::string& cell) {
    const std::vector<std::string_view> p = split(cell, MID_DOT);
    if (p.size() != 4) return "";
    const std::optional<std::int64_t> hh = read_int(after_first(p[2]));
    // Keeps the hour plus 2 below from overflowing, which is undefined for signed integers.
    if (!hh || *hh > std::numeric_limits<std::int64_t>::max() - 2) return "";
    // The first, second and fourth parts are each compared with one word, and anything else takes
    // the opposite reading. A new code word would therefore show as negative, calm or sellers, not
    // as a blank.
    return std::string(p[0] == "POS" ? "positive γ (fade-friendly)" : "negative γ (trendy)") + " · " +
           (p[1] == "hiV" ? "high vol" : "calm vol") + " · " + fmt::format("{:02d}–{:02d} ET", *hh, *hh + 2) +
           " · " + (p[3] == "flow+" ? "buyers active" : "sellers active");
}

void on_playbook(LastNRows& lastn, const tarsel2::PlaybookResult& d) { _safe(on_playbook_impl)(lastn, d); }

}  // namespace tarsel2_panels
