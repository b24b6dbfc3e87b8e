#pragma once
// plotkit: the plotting layer the desks and panels draw with, a thin adapter over QCustomPlot
// whose types never show here.
//
//   PlotGrid        the plot-layout widget: plots and text labels in rows and columns
//   Plot            axes, view ranges (pan, zoom, fits, x links), range-changed notification
//   Axis            tick-label hook (AxisLabels), fixed width, colours, a right axis per plot
//   items           Curve, Scatter, InfiniteLine (with LineLabel), Region, Bars, TextItem,
//                   ImageItem (RGBA or scalars through a LookupTable), CustomItem (own painting)
//   MouseProxy      rate-limited mouse-move delivery
//   style           colour parsing (#rrggbbaa, alpha last), cosmetic pens, global Options, ColorMap
#include "plotkit/image.h"
#include "plotkit/items.h"
#include "plotkit/mouse_proxy.h"
#include "plotkit/plot.h"
#include "plotkit/style.h"
