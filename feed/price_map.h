#pragma once
// Moved below the measures, which key their iceberg history by it; kept for existing includes.
#include "feed/measures/price_map.h"
