// SPDX-License-Identifier: MIT
// The run of every mode that is a view of a report (Modes.h): the parts
// its row needs are read, today's report is compared with a saved one
// where --compare names it, and the row's view of the one or the other is
// the output.
#pragma once

#include "Modes.h"

// Reads through ReadFirmwareImage or ReadFirmware and the measured part's
// reader (MeasuredRun.h); every failure becomes a result, never an
// exception. Style is not used: a report logs nothing.
TRunResult RunReport(const TOptions& Options, const TModeRow& Row, TLogStyle Style);
