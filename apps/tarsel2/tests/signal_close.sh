#!/usr/bin/env bash
# SIGTERM and SIGINT end the desk through its normal close on a live feed: status 0 and the final
# checkpoint written on the way out.
set -u
BIN="$1"
SIM="$2"
SAVED=t2_engines.json
. "$(dirname "$0")/seed_cache.sh"
. "$(dirname "$0")/../../../testing/signal_close.sh"

desk_setup() { seed_cache "$1"; }
desk_start() {
  TARSEL_DATA_DIR="$1" QW_PORT="$2" GEX_PORTS2="" QT_QPA_PLATFORM=offscreen "$BIN" > "$1/desk.out" 2>&1 &
}
desk_ready() {
  for _ in $(seq 1 150); do grep -q "FLOW DESK up" "$1/tarsel2_events.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "FLOW DESK up" "$1/tarsel2_events.log" 2>/dev/null || fail "SIG$SIG: the desk never came up"
  sleep 3
}

signal_close_rounds
