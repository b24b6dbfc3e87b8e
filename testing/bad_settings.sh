#!/usr/bin/env bash
# A desk or program started with one setting it cannot use ends at once: status 1 and one line,
# naming the variable, before any window or thread. Usage: bad_settings.sh [--prefix TEXT] BINARY
# VAR=VALUE... With --prefix, the line must begin with TEXT (the program's name).
set -u
PREFIX=""
if [ "${1:-}" = "--prefix" ]; then
  PREFIX="$2"
  shift 2
fi
BIN="$1"
shift
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
failed=0
for setting in "$@"; do
  var="${setting%%=*}"
  # A desk that starts after all is ended by the timeout: status 124, a failure below.
  env TARSEL_DATA_DIR="$DIR" TARSEL_INSTRUMENT=NQ QT_QPA_PLATFORM=offscreen QW_MOCK=0 GEX_SOURCE=quantower TARSEL_CUSTOMER=1 \
    "$setting" timeout -s KILL 20 "$BIN" > "$DIR/out" 2>&1 < /dev/null
  rc=$?
  lines=$(wc -l < "$DIR/out")
  if [ "$rc" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "$var" "$DIR/out" ||
     [ "$(head -c "${#PREFIX}" "$DIR/out")" != "$PREFIX" ]; then
    echo "bad_settings: $setting: status $rc, $lines lines:"
    cat "$DIR/out"
    failed=1
  else
    echo "ok $setting: $(cat "$DIR/out")"
  fi
done
exit "$failed"
