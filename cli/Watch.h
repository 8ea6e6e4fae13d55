// SPDX-License-Identifier: MIT
// fwreport-cli --watch STATE-DIR: one scheduled check of the firmware
// against a baseline report kept in STATE-DIR, in the manner of a
// file-integrity checker: the first run saves the baseline, later runs say
// whether the firmware still matches it, and the baseline stays until the
// administrator accepts a change (--accept). Every run also writes the
// metrics for a Prometheus node exporter's textfile collector. What a run
// decides is DecideWatch's (WatchDecision.h); here are the reading, the
// writing and the words.
#pragma once

#include "Modes.h"

#include <optional>
#include <string>
#include <string_view>

// The baseline's file name inside the state folder.
constexpr std::string_view BaselineFileName = "baseline.json";

// The metrics file's name in the node exporter's folder.
constexpr std::string_view MetricsFileName = "fwreport.prom";

// The folder whose *.prom files the node exporter's textfile collector
// serves, where this platform has one by convention; none elsewhere
// (posix/File.cpp, win32/File.cpp).
std::optional<std::string> DefaultMetricsFolder();

// One run for Options (Mode Watch, the watch's row). What it logs goes to Errors, one
// line each, in Style; Output stays empty. Exit status: 0 when a baseline
// was saved or accepted, or the firmware matches it; 3 when it changed;
// 1 when the firmware cannot be read (ExitReadFailure) or a file cannot be
// written (ExitWriteFailure); 2 when
// the baseline cannot be used, or the state folder or the baseline is not
// safe to use (then nothing is read or written).
TRunResult RunWatch(const TOptions& Options, const TModeRow& Row, TLogStyle Style);
