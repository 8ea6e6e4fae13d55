// SPDX-License-Identifier: MIT
// A changed PCR as the JSON views write it, in a comparison and in a
// verified quote's: its number, its old and new values (null for one it did
// not have) and the reasons. For the views' own files: nlohmann_json is
// theirs alone.
#pragma once

#include "MeasuredText.h"
#include "ReportJsonKeys.h"

#include "Hex.h"
#include "MeasuredComparison.h"

#include <nlohmann/json.hpp>

inline nlohmann::ordered_json PcrChangeJson(const TPcrChange& Change)
{
    using TJson = nlohmann::ordered_json;
    TJson Entry;
    Entry[Key::Pcr] = Change.Pcr;
    Entry[Key::Old] = Change.Old.empty() ? TJson() : TJson(FormatHexBytes(Change.Old));
    Entry[Key::New] = Change.New.empty() ? TJson() : TJson(FormatHexBytes(Change.New));
    TJson Reasons = TJson::array();
    for (const TMeasuredChange& Reason : Change.Reasons)
        Reasons.push_back(MeasuredChangeText(Reason));
    Entry[Key::Reasons] = std::move(Reasons);
    return Entry;
}
