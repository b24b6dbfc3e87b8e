/*
 * Keeps tooltip texts in a plain vector searched from front to back, so a lookup takes time in
 * proportion to the table's size. The constructor inserts through add_if_absent, which is what
 * keeps the keys unique.
 */
#include "deskkit/tip_table.h"

#include <stdexcept>

namespace deskkit {

TipTable::TipTable(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) add_if_absent(k, v);
}

// The reference points into entries_, so a later add or erase can leave it dangling; q returns a
// QString of its own.
const std::string& TipTable::at(const std::string& key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return v;
    throw std::out_of_range("no tooltip text '" + key + "'");
}

QString TipTable::q(const std::string& key) const { return QString::fromStdString(at(key)); }

bool TipTable::contains(const std::string& key) const {
    for (const auto& e : entries_)
        if (e.first == key) return true;
    return false;
}

void TipTable::add_if_absent(const std::string& key, std::string text) {
    if (!contains(key)) entries_.emplace_back(key, std::move(text));
}

void TipTable::erase(const std::string& key) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
}

std::vector<std::string> TipTable::keys() const {
    std::vector<std::string> k;
    for (const auto& e : entries_) k.push_back(e.first);
    return k;
}

}  // namespace deskkit
