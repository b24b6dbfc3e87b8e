#pragma once
// How the queued writer sorts a failed write: a cause that passes (the row waits), one that ends
// the connection, one the ledger gives for the row itself.
#include <exception>
#include <string>

#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// The SQLite primary result code of a failure; -1 for one that is no SQLite error.
int code_of(const std::exception& e);
// Failures that pass (space freed, a device back, a permission restored, a file made openable):
// the row waits and is tried again, as for a lock.
bool passing(const std::exception& e);
// Failures that end the connection: it is closed and opened again later.
bool broken(const std::exception& e);
// The ledger refuses the row itself (no such table or column, a constraint, a value it cannot
// take); the file and the rest of the rows are sound.
bool refused_row(const std::exception& e);
// The write's insert statement.
std::string insert_of(const Write& w);

}  // namespace tarsel_sqlite
