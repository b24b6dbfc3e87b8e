#!/usr/bin/env bash
# A desk started with no display, or with one that cannot be reached, ends its start with
# status 1 and one line that says so, never the toolkit's abort. Usage: no_display.sh [--prefix TEXT]
# BINARY; with --prefix, the line must begin with TEXT (the program's name).
set -u
PREFIX=""
if [ "${1:-}" = "--prefix" ]; then
  PREFIX="$2"
  shift 2
fi
BIN="$1"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
failed=0
check() {
  local what="$1"
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TARSEL_DATA_DIR="$DIR" TARSEL_INSTRUMENT=NQ QW_MOCK=0 \
    GEX_SOURCE=quantower TARSEL_CUSTOMER=1 "$@" timeout -s KILL 20 "$BIN" > "$DIR/out" 2>&1 < /dev/null
  local rc=$?
  local lines
  lines=$(wc -l < "$DIR/out")
  if [ "$rc" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "display" "$DIR/out" || ! grep -q "QT_QPA_PLATFORM=offscreen" "$DIR/out" ||
     [ "$(head -c "${#PREFIX}" "$DIR/out")" != "$PREFIX" ]; then
    echo "no_display: $what: status $rc, $lines lines:"
    cat "$DIR/out"
    failed=1
  else
    echo "ok $what: $(cat "$DIR/out")"
  fi
}
check "no display"
check "empty DISPLAY" DISPLAY=
check "unreachable display" DISPLAY=:9876 QT_QPA_PLATFORM=xcb
check "unreachable display, platform unset" DISPLAY=:9876
exit "$failed"
