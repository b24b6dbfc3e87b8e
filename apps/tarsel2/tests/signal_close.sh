#!/usr/bin/env bash
# SIGTERM and SIGINT end the desk through its normal close on a live feed: status 0 and the final
# checkpoint written on the way out.
set -u
BIN="$1"
SIM="$2"
. "$(dirname "$0")/seed_cache.sh"
DIR=""
S=""
D=""
trap '[ -n "$D" ] && kill -9 "$D" 2>/dev/null; [ -n "$S" ] && kill "$S" 2>/dev/null; [ -n "$DIR" ] && rm -rf "$DIR"' EXIT
fail() { echo "signal_close: $*"; exit 1; }

for SIG in TERM INT; do
  DIR="$(mktemp -d)"
  seed_cache "$DIR"
  "$SIM" --port 0 --ports2 "" > "$DIR/sim.out" 2>&1 &
  S=$!
  PORT=""
  for _ in $(seq 1 100); do
    PORT="$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DIR/sim.out")"
    [ -n "$PORT" ] && break
    sleep 0.1
  done
  [ -n "$PORT" ] || fail "bridge_sim never listened"
  TARSEL_DATA_DIR="$DIR" QW_PORT="$PORT" GEX_PORTS2="" QT_QPA_PLATFORM=offscreen "$BIN" > "$DIR/desk.out" 2>&1 &
  D=$!
  for _ in $(seq 1 150); do grep -q "FLOW DESK up" "$DIR/tarsel2_events.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "FLOW DESK up" "$DIR/tarsel2_events.log" 2>/dev/null || fail "SIG$SIG: the desk never came up"
  sleep 3
  rm -f "$DIR/t2_engines.json"
  kill -"$SIG" "$D"
  wait "$D"
  rc=$?
  D=""
  [ "$rc" -eq 0 ] || fail "SIG$SIG: the desk ended with $rc: $(cat "$DIR/desk.out")"
  [ -s "$DIR/t2_engines.json" ] || fail "SIG$SIG: no final checkpoint"
  kill "$S"
  wait "$S" 2>/dev/null
  S=""
  rm -rf "$DIR"
  DIR=""
done
echo "signal_close: ok"
