#!/usr/bin/env bash
# Two ordinary desks of one market on one data directory: the second is refused with its line and
# status 0; once the first has ended a new one starts; each start writes "FLOW DESK up" once.
set -u
BIN="$1"
. "$(dirname "$0")/seed_cache.sh"
DIR="$(mktemp -d)"
A=""
trap '[ -n "$A" ] && kill "$A" 2>/dev/null; rm -rf "$DIR"' EXIT
seed_cache "$DIR"
export TARSEL_DATA_DIR="$DIR" QW_MOCK=1 QT_QPA_PLATFORM=offscreen
unset TL2_SCREENSHOT
LOG="$DIR/tarsel2_events.log"
ups() { grep -c "FLOW DESK up" "$LOG" 2>/dev/null || true; }
fail() { echo "two_desks: $*"; exit 1; }

TL2_RUN_S=4 "$BIN" > "$DIR/a.out" 2>/dev/null &
A=$!
for _ in $(seq 1 150); do [ "$(ups)" = 1 ] && break; sleep 0.1; done
[ "$(ups)" = 1 ] || fail "the first desk never came up"

out="$(TL2_RUN_S=1 "$BIN" 2>/dev/null)"
rc=$?
[ "$rc" -eq 0 ] || fail "refused start ended with $rc"
[ "$out" = "FLOW DESK already running — exiting (use the existing window)." ] || fail "refusal printed: $out"
[ "$(ups)" = 1 ] || fail "the refused start logged a start"

wait "$A"
rc=$?
A=""
[ "$rc" -eq 0 ] || fail "the first desk ended with $rc"
[ -z "$(cat "$DIR/a.out")" ] || fail "the first desk printed: $(cat "$DIR/a.out")"

TL2_RUN_S=1 "$BIN" > "$DIR/c.out" 2>/dev/null || fail "the next desk ended with $?"
[ -z "$(cat "$DIR/c.out")" ] || fail "the next desk printed: $(cat "$DIR/c.out")"
[ "$(ups)" = 2 ] || fail "expected two start lines, found $(ups)"
echo "two_desks: ok"
