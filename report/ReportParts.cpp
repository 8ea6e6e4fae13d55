// SPDX-License-Identifier: MIT
#include "ReportParts.h"

bool TComparison::Changed() const
{
    // MeasuredGone counts as a change even when no measured comparison was made.
    return (Segment && Segment->Changed) || (Measured && Measured->Changed()) || MeasuredGone;
}

std::optional<bool> TComparison::MeasuredChanged() const
{
    // Compared: its result, or gone. Not compared but gone: changed. Neither: none.
    if (Measured)
        return Measured->Changed() || MeasuredGone;
    if (MeasuredGone)
        return true;
    return std::nullopt;
}

// A part only one side holds leaves that comparison none. MeasuredGone is not set here; the caller
// sets it.
TComparison CompareReportParts(const TSavedReport& Saved, const TReport& Today,
                               std::span<const std::uint32_t> Watched)
{
    TComparison Comparison;
    if (Saved.Segment && Today.Segment)
        Comparison.Segment = CompareReports(*Saved.Segment, *Today.Segment);
    if (Saved.Measured && Today.Measured)
        Comparison.Measured =
            CompareMeasured(MeasuredStateOf(*Saved.Measured), MeasuredStateOf(*Today.Measured), Watched);
    return Comparison;
}
