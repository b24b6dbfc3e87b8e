#pragma once
// Desk 1 (the chart desk): settings and load step, money formatter and colour tables, events
// log and news risk, regime label, market bias and magnet, liquidity pools, volatility
// features and session references. The chart drawing's computations have their own header,
// desk1/chart/chart.h, as they draw on these; the chart items live in desk1/candles.h and
// desk1/time_axis.h (Qt, the gex_glowmap_chart library).
#include "desk1/bias.h"
#include "desk1/events.h"
#include "desk1/module.h"
#include "desk1/money.h"
#include "desk1/pools.h"
#include "desk1/settings.h"
#include "desk1/struct_refs.h"
#include "desk1/vol_features.h"
