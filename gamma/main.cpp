// gex: prints the current gamma levels of the proxy chain with their NQ equivalents.
#include <iostream>

#include "gamma/gex.h"

int main() { return gex::run_report(gex::session(), std::cout, std::cerr); }
