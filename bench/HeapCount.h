// SPDX-License-Identifier: MIT
// The benchmark binary's heap, counted: every operator new and delete of
// the process passes through a counter of the bytes held and their peak.
// A figure of memory, not of time: what a stage holds at most, beside the
// size of its input.
#pragma once

#include <cstddef>

// The bytes held now.
std::size_t HeapHeld();
// Starts a new peak at what is held now; HeapPeak then gives the most held
// since, less what was held at the start.
void HeapPeakReset();
std::size_t HeapPeak();
