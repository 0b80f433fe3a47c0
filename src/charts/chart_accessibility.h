// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the round-trip charts tell screen readers: a chart named as its owner names it, whose
// description is the values in view.
#pragma once

// Installs, once, the accessibility of TRoundTripChartView and the charts built on it.
void installChartAccessibility();
