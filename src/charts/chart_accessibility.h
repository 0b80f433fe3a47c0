// What the round-trip charts tell screen readers: a chart named as its owner names it, whose
// description is the values in view.
#pragma once

// Installs, once, the accessibility of TRoundTripChartView and the charts built on it.
void installChartAccessibility();
