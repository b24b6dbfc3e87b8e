#pragma once
// The tooltip table: texts keyed by panel or row key, in their load order.
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace deskkit {

// A lookup of a missing key throws std::out_of_range naming the key.
class TipTable {
public:
    using Entry = std::pair<std::string, std::string>;

    TipTable() = default;
    // A key given twice keeps its first text, as add_if_absent does.
    TipTable(std::initializer_list<Entry> entries);

    const std::string& at(const std::string& key) const;
    QString q(const std::string& key) const;
    bool contains(const std::string& key) const;
    // Adds the key at the end unless it is present; an existing text stays.
    void add_if_absent(const std::string& key, std::string text);
    void erase(const std::string& key);
    std::vector<std::string> keys() const;
    std::size_t size() const { return entries_.size(); }
    // The entries in load order.
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace deskkit
