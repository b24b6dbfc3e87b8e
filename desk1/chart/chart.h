#pragma once
// Desk 1's chart drawing, Qt-free: display candles, the structure pass and volume axis fit,
// reversion and reaction zones, session markers, order-flow rows and the heartbeat. The window
// applies the results to its plot items (desk1/window/chart_view.h).
#include "desk1/chart/bars.h"
#include "desk1/chart/heartbeat.h"
#include "desk1/chart/order_flow.h"
#include "desk1/chart/reversion.h"
#include "desk1/chart/sessions.h"
#include "desk1/chart/structure.h"
#include "desk1/chart/zones.h"
