// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the History window tells screen readers: the time line is a chart whose description is
// the visible span's figures, announced when the span changes.
#pragma once

// Installs, once, the accessibility of HistoryTimeLine.
void installHistoryAccessibility();
