#pragma once
// Room for the DEALER FLOW rows' fullest normal forms, reserved when the rows are built: a row's
// text grows from its warming line to its busiest within the session, and the rows below it do
// not move when it does.
#include <string>
#include <utility>
#include <vector>

#include "common/keyed.h"

class QLabel;

namespace tarsel_panels {

// Row key and its fullest form in a normal session, as the row's own builder writes it.
std::vector<std::pair<std::string, std::string>> row_forms();
// Reserves each form on its row.
void reserve_row_forms(const common::Keyed<QLabel*>& rows);

}  // namespace tarsel_panels
