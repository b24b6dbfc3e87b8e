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

}  // namespace common
