# Sourced by a desk's signal test: SIGTERM, SIGINT and SIGHUP end the desk through its normal close on a
# live feed, with status 0 and $SAVED (a file the close writes) written on the way out.
# The test defines BIN, SIM, SAVED and three steps: desk_setup DIR, desk_start DIR PORT (starts
# the desk in the background) and desk_ready DIR (returns once the desk has something to save).
DIR=""
S=""
D=""
trap '[ -n "$D" ] && kill -9 "$D" 2>/dev/null; [ -n "$S" ] && kill "$S" 2>/dev/null; [ -n "$DIR" ] && rm -rf "$DIR"' EXIT
fail() { echo "signal_close: $*"; exit 1; }

signal_close_rounds() {
  for SIG in TERM INT HUP; do
    DIR="$(mktemp -d)"
    desk_setup "$DIR"
    "$SIM" --port 0 --ports2 "" > "$DIR/sim.out" 2>&1 &
    S=$!
    PORT=""
    for _ in $(seq 1 100); do
      PORT="$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DIR/sim.out")"
      [ -n "$PORT" ] && break
      sleep 0.1
    done
    [ -n "$PORT" ] || fail "bridge_sim never listened"
    desk_start "$DIR" "$PORT"
    D=$!
    desk_ready "$DIR"
    kill -0 "$D" 2>/dev/null || fail "SIG$SIG: the desk ended early: $(cat "$DIR/desk.out")"
    rm -f "$DIR/$SAVED"
    kill -"$SIG" "$D"
    wait "$D"
    rc=$?
    D=""
    [ "$rc" -eq 0 ] || fail "SIG$SIG: the desk ended with $rc: $(cat "$DIR/desk.out")"
    [ -s "$DIR/$SAVED" ] || fail "SIG$SIG: no $SAVED written at close"
    kill "$S"
    wait "$S" 2>/dev/null
    S=""
    rm -rf "$DIR"
    DIR=""
  done
  echo "signal_close: ok"
}
