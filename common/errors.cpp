/*
 * Builds failure text from an exception's runtime type and message, and writes single lines to
 * stderr.
 */
#include "common/errors.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define TARSEL_DEMANGLE 1
#endif

namespace common {

std::string type_name(const std::type_info& t) {
#ifdef TARSEL_DEMANGLE
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer that the caller owns, so it must be released with
    // free, not delete.
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && d) return d.get();
#endif
    return t.name();
}

std::string describe(const std::exception& e) { return type_name(typeid(e)) + ": " + e.what(); }

void tell_stderr(const char* program, const std::string& line) {
    const bool named = program != nullptr && *program != '\0';
    std::fprintf(stderr, "%s%s%s\n", named ? program : "", named ? ": " : "", line.c_str());
    std::fflush(stderr);
}

}  // namespace common
