#!/usr/bin/env bash
# tarsel2 --smoke 8 on a data directory of its own, beside an ordinary desk's lock and heartbeat:
# seven PASS lines in order, status 0, no start line in the events log, the live heartbeat untouched.
# A ledger file that is no database ends the start with one line naming it, status 1.
set -u
BIN="$1"
. "$(dirname "$0")/seed_cache.sh"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
seed_cache "$DIR"
printf '{"t": 1, "ticks": 5}' > "$DIR/tarsel2_status.json"
cp "$DIR/tarsel2_status.json" "$DIR/status.ref"
export TARSEL_DATA_DIR="$DIR"
unset QW_MOCK QT_QPA_PLATFORM TL2_RUN_S TL2_SCREENSHOT

fail() { echo "smoke_run: $*"; echo "--- stdout:"; cat "$DIR/out" 2>/dev/null; exit 1; }

# The ordinary desk's lock stays held the whole time: a smoke run never asks for it.
flock -n "$DIR/TARSEL2_FLOWDESK.lock" "$BIN" --smoke 8 > "$DIR/out"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"
expected="PASS window+panels built
PASS worker fast loop ticked
PASS heartbeat written
PASS strip rendered live
PASS mock kept out of ledger
PASS guide overlay built
PASS ledger table exists"
[ "$(cat "$DIR/out")" = "$expected" ] || fail "unexpected lines"
if grep -q "FLOW DESK up" "$DIR/tarsel2_events.log" 2>/dev/null; then fail "a smoke run wrote the start line"; fi
cmp -s "$DIR/tarsel2_status.json" "$DIR/status.ref" || fail "the live heartbeat changed"
[ -f "$DIR/tarsel2_status.nolog.json" ] || fail "no heartbeat of its own"

BAD="$DIR/bad"
mkdir -p "$BAD"
head -c 8192 /dev/urandom > "$BAD/tarsel2_lab.db"
TARSEL_DATA_DIR="$BAD" "$BIN" --smoke 2 > "$BAD/out" 2> "$BAD/err"
rc=$?
[ "$rc" -eq 1 ] || fail "a broken ledger: exit status $rc"
[ "$(cat "$BAD/err")" = "cannot start: $BAD/tarsel2_lab.db is not a usable ledger (file is not a database)" ] ||
  fail "a broken ledger: $(cat "$BAD/err")"
echo "smoke_run: ok"
