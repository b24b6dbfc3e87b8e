/*
 * Hands the arguments to bridge_sim::run and returns its exit code.
 */
#include "tools/bridge_sim/bridge_sim.h"

int main(int argc, char** argv) { return bridge_sim::run(argc, argv); }
