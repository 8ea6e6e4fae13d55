// SPDX-License-Identifier: MIT
// The watch's conventions on this system.
#include "Watch.h"

std::optional<std::string> DefaultMetricsFolder()
{
    // Debian's prometheus-node-exporter reads this folder.
    return std::string("/var/lib/prometheus/node-exporter");
}
