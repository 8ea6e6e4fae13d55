// SPDX-License-Identifier: MIT
// The watch's conventions on this system.
#include "Watch.h"

std::optional<std::string> DefaultMetricsFolder()
{
    // The Windows exporter's textfile folder depends on how it was
    // installed; the watch writes metrics only where told.
    return std::nullopt;
}
