// The TRUST LEDGER rows and the mute of meter rows whose signal the ledger grades negative.
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "desk2_panels/build/row_text.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tables.h"
#include "desk2_panels/trust/trust.h"
#include "desk2_panels/trust/trust_cell.h"

namespace tarsel2_panels {

namespace {

constexpr double MUTED_OPACITY = 0.45;
constexpr double GREEN_FROM_PP = 5.0;

std::string_view text_of(const common::JsonValue& v) { return {v.GetString(), v.GetStringLength()}; }

bool graded_negative(const TrustCell& c) { return graded(c) && *c.skill_pp < 0.0; }

void mute_pass(const TrustView& t2, const tarsel2::TrustStats& stats) {
    const std::pair<const char*, QLabel*> pairs[] = {
        {"ofi", t2.micro.r_ofi}, {"vpin", t2.micro.r_vpin}, {"burst", t2.micro.r_hawkes}};
    for (const auto& [cell, row] : pairs) {
        if (!row) continue;
        const bool neg = graded_negative(trust_cell(stats, cell));
        try {
            // The effect is made when a mute begins and kept while it lasts, never per record.
            if (neg && !row->graphicsEffect()) {
                auto* e = new QGraphicsOpacityEffect(row);
                e->setOpacity(MUTED_OPACITY);
                row->setGraphicsEffect(e);
            } else if (!neg && row->graphicsEffect()) {
                row->setGraphicsEffect(nullptr);
            }
        } catch (...) {
        }
    }
}

// A checked cell's flags in stored order.
std::vector<std::string> flags_of(const common::JsonValue& cell) {
    std::vector<std::string> out;
    const common::JsonValue* f = common::member(cell, "flags");
    if (f && f->IsArray())
        for (const auto& x : f->GetArray()) out.emplace_back(text_of(x));
    return out;
}

std::string cell_label(std::string_view key) {
    const char* name = trust_name(key);
    return name ? std::string(name) : common::html_escape(key);
}

// A checked count as the file gives it: digits for a whole number, the shortest form otherwise.
std::string count_text(const common::JsonValue& n) {
    if (n.IsInt64()) return std::to_string(n.GetInt64());
    if (n.IsUint64()) return std::to_string(n.GetUint64());
    const double v = n.GetDouble();
    if (v == std::floor(v)) return common::format_fixed(v, {0, false, false});
    return common::shortest_repr(v);
}

std::string cell_text(std::string_view key, const common::JsonValue& cell) {
    check_cell(cell);
    const std::vector<std::string> flags = flags_of(cell);
    const std::optional<double> skill = common::opt_number(cell, "skill_pp");
    const auto has = [&](std::string_view f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
    const bool grey = has("COLLECTING") || !skill;
    const char* dot = grey                                  ? GRY
                      : has("IMPLAUSIBLE") || has("UNSTABLE") ? RED
                      : *skill >= GREEN_FROM_PP               ? GRN
                      : *skill >= 0.0                         ? AMB
                                                              : RED;
    const std::string skill_text =
        skill ? common::format_fixed(*skill, {1, true, false}) + "pp" : std::string(DASH_TEXT);
    std::string flag_text;
    for (std::size_t i = 0; i < flags.size(); ++i) flag_text += (i ? "," : " · ") + common::html_escape(flags[i]);
    static const common::JsonValue null_value;
    const common::JsonValue* hit = common::member(cell, "hit_pct");
    const common::JsonValue* ctl = common::member(cell, "ctrl_pct");
    return _dot(dot) + " <b>" + cell_label(key) + "</b> n=" +
           count_text(*common::member(cell, "n")) + " skill " + skill_text + " (hit " + _f(hit ? *hit : null_value, 0) +
           "% ctl " + _f(ctl ? *ctl : null_value, 0) + "%)<span style='color:" + GRY + "'>" + flag_text + "</span>";
}

// A cell the file spoils is one unusable row; the others show as written.
std::string cell_row(std::string_view key, const common::JsonValue& cell) {
    try {
        return cell_text(key, cell);
    } catch (const common::JsonError& e) {
        return _dot(GRY) + " <b>" + cell_label(key) + "</b> <span style='color:" + GRY + "'>unusable: " +
               common::html_escape(e.what()) + "</span>";
    }
}

void on_trust_impl(TrustView t2, const tarsel2::TrustStats& d) {
    // Stored first: the desk read's gate sees this record whatever the rows make of it.
    auto stored = std::make_shared<tarsel2::TrustStats>();
    const bool empty = !d.doc.IsObject() || d.doc.MemberCount() == 0;
    if (!empty) common::copy_json(stored->doc, d.doc, stored->doc.GetAllocator());
    stored->refused = d.refused;
    t2.trust_stats = std::shared_ptr<const tarsel2::TrustStats>(stored);
    const tarsel2::TrustStats& stats = *stored;

    mute_pass(t2, stats);

    auto& rows = t2.trust.trust_rows;
    std::size_t i = 0;
    if (empty) {
        put_row(rows[0], _dot(GRY) + (d.refused.empty() ? std::string(" no forward stats yet — the scorer runs at every bring-up")
                                                         : " " + common::html_escape(d.refused)));
        for (i = 1; i < rows.size(); ++i) put_row(rows[i], "");
        return;
    }
    std::string stamp;
    if (const common::JsonValue* g = common::member(stats.doc, "generated"); g && !g->IsNull())
        stamp = g->IsString() ? std::string(text_of(*g)) : common::to_json(*g);

    // Members holding a count are cells; in key order by bytes, as the scorer's own listing.
    std::vector<std::pair<std::string_view, const common::JsonValue*>> cells;
    for (const auto& m : stats.doc.GetObject()) {
        if (!m.value.IsObject()) continue;
        const common::JsonValue* n = common::member(m.value, "n");
        if (n && !n->IsNull()) cells.emplace_back(text_of(m.name), &m.value);
    }
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [key, cell] : cells) {
        if (i >= rows.size()) break;
        put_row(rows[i], cell_row(key, *cell));
        ++i;
    }
    if (i < rows.size()) {
        put_row(rows[i],
                std::string("<span style='color:") + GRY + "'>as of " + common::html_escape(stamp) + "</span>");
        ++i;
    }
    for (; i < rows.size(); ++i) put_row(rows[i], "");
}

}  // namespace

void on_trust(TrustView t2, const tarsel2::TrustStats& d) { _safe(on_trust_impl)(t2, d); }

}  // namespace tarsel2_panels
