#include "desk2_panels/build/row_text.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "desk2_panels/build/widgets.h"
#include "deskkit/parts.h"

namespace tarsel2_panels {

namespace {

const std::string SEP = " · ";

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(SEP, from)) != std::string::npos; from = at + SEP.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// The characters a phrase's rich text shows, for measuring: tags dropped, the few entities the
// rows write decoded (any other one counts as one character).
QString shown_chars(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end;
        } else if (c == '&') {
            const std::size_t end = html.find(';', i);
            if (end == std::string::npos || end - i > 10) {
                out += c;
                continue;
            }
            const std::string_view name(html.data() + i + 1, end - i - 1);
            out += name == "amp" ? "&" : name == "lt" ? "<" : name == "gt" ? ">" : "&" + std::string(name) + ";" == deskkit::WORD_JOINER ? "" : " ";
            i = end;
        } else {
            out += c;
        }
    }
    return QString::fromStdString(out);
}

// Bold runs and symbols from a fallback font may run a little wider than the plain font measures.
int phrase_px(const QLabel& row, const std::string& part) {
    return row.fontMetrics().horizontalAdvance(shown_chars(part)) * 21 / 20;
}

bool is_tag_open(std::string_view tag, std::string_view name) {
    return tag.size() > name.size() + 1 && tag.substr(1, name.size()) == name &&
           (tag[name.size() + 1] == '>' || tag[name.size() + 1] == ' ');
}

// Whether the word at `at` (after a space) opens a value: a bold run, or a word with a figure
// that is not a bracketed aside.
bool opens_value(std::string_view html, std::size_t at) {
    bool first = true;
    bool digit = false;
    for (std::size_t i = at; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string_view::npos) break;
            if (first && is_tag_open(html.substr(i, end - i + 1), "b")) return true;
            i = end;
            continue;
        }
        if (c == ' ') break;
        if (c == '&') {  // an entity's own digits are no figure
            const std::size_t end = html.find(';', i);
            if (end != std::string_view::npos && end - i < 10) {
                i = end;
                first = false;
                continue;
            }
        }
        if (first && c == '(') return false;
        first = false;
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    }
    return digit;
}

// A phrase too wide for its row, with its only breaks at spaces outside brackets and bold runs
// that do not part a value from its label; hyphens, slashes and ranges never break.
std::string seams(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 32);
    int brackets = 0;
    int bold = 0;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            std::size_t end = html.find('>', i);
            if (end == std::string_view::npos) end = html.size() - 1;
            const std::string_view tag = html.substr(i, end - i + 1);
            if (is_tag_open(tag, "b"))
                ++bold;
            else if (tag == "</b>")
                bold = std::max(0, bold - 1);
            out += tag;
            i = end;
            continue;
        }
        switch (c) {
            case '(': ++brackets; out += c; break;
            case ')': brackets = std::max(0, brackets - 1); out += c; break;
            case ' ':
                out += brackets == 0 && bold == 0 && !opens_value(html, i + 1) ? " " : "&nbsp;";
                break;
            case '-':
            case '/': out += c; out += deskkit::WORD_JOINER; break;
            default:
                out += c;
                if (html.substr(i, 3) == "\xE2\x80\x93") {  // a range's en dash, as a hyphen
                    out += html.substr(i + 1, 2);
                    i += 2;
                    out += deskkit::WORD_JOINER;
                }
        }
    }
    return out;
}

constexpr const char* STATE_NAME = "tarsel2_phrase_row";

// What a phrase row was given, kept beside it so it can be phrased again at a new width.
class PhraseRow : public QObject {
public:
    explicit PhraseRow(QLabel& row) : QObject(&row), raw(row.text().toStdString()), row_(row) {
        setObjectName(STATE_NAME);
        row.installEventFilter(this);
        _cap_joined_row(row);
    }
    std::string raw;
    bool steady = false;
    bool phrased = true;
    std::vector<std::string> forms;
    std::vector<std::string> room;
    std::vector<int> reserved_at;  // the widths the forms were reserved at
    int phrased_at = -1;

    // The tallest of the room forms at the row's width: measured once per width, as the forms
    // stay.
    int room_height() {
        if (room_at_ != row_.width() || room_n_ != room.size()) {
            int h = 0;
            for (const std::string& f : room) h = std::max(h, needed_for(f));
            room_at_ = row_.width();
            room_n_ = room.size();
            room_h_ = h;
        }
        return room_h_;
    }

    std::string shaped(const std::string& text) const { return phrased ? phrases(text, &row_) : text; }

    // The height the row would take for form at its width (its text stays).
    int needed_for(const std::string& form) {
        const QString shown = row_.text();
        const int min_h = row_.minimumHeight();
        row_.setMinimumHeight(0);
        row_.setText(QString::fromStdString(shaped(form)));
        const int h = std::min(row_.heightForWidth(row_.width()), row_.maximumHeight());
        row_.setText(shown);
        row_.setMinimumHeight(min_h);
        return h;
    }

    void apply() {
        const int width = row_.contentsRect().width();
        // Only at a width the row has been given: one measured before the window is laid out
        // would hold a height no row needs, and could grow the window.
        if (steady && !forms.empty() && row_.isVisible() &&
            std::find(reserved_at.begin(), reserved_at.end(), width) == reserved_at.end()) {
            reserved_at.push_back(width);
            for (const std::string& f : forms) deskkit::reserve_steady_text(row_, QString::fromStdString(shaped(f)));
        }
        phrased_at = width;
        const QString text = QString::fromStdString(shaped(raw));
        if (steady)
            deskkit::set_steady_text(row_, text);
        else
            row_.setText(text);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != &row_) return false;
        if (e->type() == QEvent::Resize) {
            const auto* r = static_cast<QResizeEvent*>(e);
            if (r->size().width() != r->oldSize().width() && row_.contentsRect().width() != phrased_at) apply();
        } else if (e->type() == QEvent::Show && steady && !forms.empty()) {
            apply();
        }
        return false;
    }

private:
    QLabel& row_;
    int room_at_ = -1;
    std::size_t room_n_ = 0;
    int room_h_ = 0;
};

PhraseRow& state_of(QLabel& row) {
    auto* found = row.findChild<QObject*>(STATE_NAME, Qt::FindDirectChildrenOnly);
    return found ? *static_cast<PhraseRow*>(found) : *new PhraseRow(row);
}

void put(QLabel* row, const std::string& text, bool steady, bool phrased) {
    QLabel& l = row_handle(row);
    PhraseRow& s = state_of(l);
    // The same text at the same width reads the same: nothing to lay out.
    if (s.steady == steady && s.phrased == phrased && s.raw == text && s.phrased_at == l.contentsRect().width())
        return;
    s.steady = steady;
    s.phrased = phrased;
    s.raw = text;
    // An empty row with nothing to hold room for takes no line of its dock.
    const bool hide = text.empty() && s.forms.empty() && s.room.empty();
    if (l.isHidden() != hide) l.setVisible(!hide);
    s.apply();
}

}  // namespace

std::string phrases(const std::string& text, const QLabel* row) {
    const std::vector<std::string> parts = split(text);
    const int room = row ? row->contentsRect().width() : 0;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "&nbsp;· ";
        const bool fits = room <= 0 || phrase_px(*row, parts[i]) <= room;
        out += fits ? deskkit::keep_together(parts[i]) : seams(parts[i]);
    }
    return out;
}

void put_phrases(QLabel* row, const std::string& text) { put(row, text, false, true); }

void put_steady(QLabel* row, const std::string& text, bool phrased) { put(row, text, true, phrased); }

void reserve_forms(QLabel* row, const std::vector<std::string>& forms, bool phrased) {
    QLabel& l = row_handle(row);
    PhraseRow& s = state_of(l);
    s.steady = true;
    s.phrased = phrased;
    s.forms.insert(s.forms.end(), forms.begin(), forms.end());
    s.reserved_at.clear();
    s.apply();
}

void room_for(QLabel* row, const std::vector<std::string>& forms, bool phrased) {
    QLabel& l = row_handle(row);
    PhraseRow& s = state_of(l);
    s.phrased = phrased;
    s.room.insert(s.room.end(), forms.begin(), forms.end());
    if (l.isHidden()) l.setVisible(true);
}

int room_wanted(QLabel& row) {
    auto* found = row.findChild<QObject*>(STATE_NAME, Qt::FindDirectChildrenOnly);
    if (!found || row.isHidden() || row.width() <= 0) return 0;
    auto* s = static_cast<PhraseRow*>(found);
    if (s->room.empty()) return 0;
    return std::max(0, s->room_height() - row.height());
}

int widest_phrase(const QLabel& row) {
    const auto* found = row.findChild<const QObject*>(STATE_NAME, Qt::FindDirectChildrenOnly);
    if (!found) return 0;
    int widest = 0;
    const auto* s = static_cast<const PhraseRow*>(found);
    if (!s->phrased) return 0;
    std::vector<std::string> all = s->forms;
    all.insert(all.end(), s->room.begin(), s->room.end());
    for (const std::string& f : all) {
        const std::vector<std::string> parts = split(f);
        // A line of one phrase is a sentence: it wraps as prose, at any width.
        if (parts.size() < 2) continue;
        for (const std::string& part : parts) widest = std::max(widest, phrase_px(row, part));
    }
    return widest;
}

}  // namespace tarsel2_panels
