#pragma once
// Readable failure descriptions for logs and error files (C++ has no call chain to print).
#include <exception>
#include <string>
#include <typeinfo>

namespace common {

// The type's name, demangled where the compiler allows.
std::string type_name(const std::type_info& t);
// "<exception type>: <message>".
std::string describe(const std::exception& e);
// One line on stderr, after "<program>: " when a program is named, flushed.
void tell_stderr(const char* program, const std::string& line);

}  // namespace common
