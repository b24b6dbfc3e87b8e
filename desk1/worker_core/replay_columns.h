#pragma once
// A required column of the replay table, or an error that says why it is not there: absent from the
// file, or present in a form the reader skips.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/parquet/tarsel_parquet.h"

namespace gex_glowmap {

inline const tarsel_parquet::Column& replay_column(const tarsel_parquet::Table& t, std::string_view name) {
    const auto* c = t.column(name);
    if (!c) {
        if (const auto* s = t.skipped_column(name))
            throw std::runtime_error("replay file column " + std::string(name) + " is of a kind the reader skips (" +
                                     s->why + ")");
        throw std::runtime_error("replay file has no column " + std::string(name));
    }
    if (c->values.size() != t.rows)
        throw std::runtime_error("replay column " + std::string(name) + " has the wrong length");
    return *c;
}

}  // namespace gex_glowmap
