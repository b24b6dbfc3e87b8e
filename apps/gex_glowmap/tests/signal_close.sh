#!/usr/bin/env bash
# SIGTERM and SIGINT end desk 1 through its normal close on a live feed: status 0 and the close
# save of the liquidity history made on the way out.
set -u
BIN="$1"
SIM="$2"
SAVED=liq_hist.pkl
. "$(dirname "$0")/../../../testing/signal_close.sh"

desk_setup() { :; }
desk_start() {
  TARSEL_DATA_DIR="$1" QW_PORT="$2" GEX_PORTS2="" GEX_SOURCE=quantower TARSEL_CUSTOMER=1 \
    QT_QPA_PLATFORM=offscreen "$BIN" > "$1/desk.out" 2>&1 &
}
# The liquidity history takes its first snapshot nine seconds after the first book.
desk_ready() { sleep "${SIGNAL_CLOSE_WAIT_S:-16}"; }

signal_close_rounds
