#!/usr/bin/env bash
# SIGTERM and SIGINT end desk 1 through its normal close on a live feed: status 0 and the close
# save of the liquidity history made on the way out.
set -u
BIN="$1"
SIM="$2"
DIR=""
S=""
D=""
trap '[ -n "$D" ] && kill -9 "$D" 2>/dev/null; [ -n "$S" ] && kill "$S" 2>/dev/null; [ -n "$DIR" ] && rm -rf "$DIR"' EXIT
fail() { echo "signal_close: $*"; exit 1; }

for SIG in TERM INT; do
  DIR="$(mktemp -d)"
  "$SIM" --port 0 --ports2 "" > "$DIR/sim.out" 2>&1 &
  S=$!
  PORT=""
  for _ in $(seq 1 100); do
    PORT="$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DIR/sim.out")"
    [ -n "$PORT" ] && break
    sleep 0.1
  done
  [ -n "$PORT" ] || fail "bridge_sim never listened"
  TARSEL_DATA_DIR="$DIR" QW_PORT="$PORT" GEX_PORTS2="" GEX_SOURCE=quantower TARSEL_CUSTOMER=1 \
    QT_QPA_PLATFORM=offscreen "$BIN" > "$DIR/desk.out" 2>&1 &
  D=$!
  # The liquidity history takes its first snapshot nine seconds after the first book.
  sleep "${SIGNAL_CLOSE_WAIT_S:-16}"
  kill -0 "$D" 2>/dev/null || fail "SIG$SIG: the desk ended early: $(cat "$DIR/desk.out")"
  rm -f "$DIR/liq_hist.pkl"
  kill -"$SIG" "$D"
  wait "$D"
  rc=$?
  D=""
  [ "$rc" -eq 0 ] || fail "SIG$SIG: the desk ended with $rc: $(cat "$DIR/desk.out")"
  [ -s "$DIR/liq_hist.pkl" ] || fail "SIG$SIG: no close save of the liquidity history"
  kill "$S"
  wait "$S" 2>/dev/null
  S=""
  rm -rf "$DIR"
  DIR=""
done
echo "signal_close: ok"
