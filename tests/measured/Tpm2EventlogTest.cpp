// SPDX-License-Identifier: MIT
// The parse of each sample log against tpm2-tools' tpm2_eventlog, a real
// consumer of the same logs: event for event, the PCR, the type, every
// digest and the data's size must agree. Skipped where tpm2-tools is not
// installed.
#include "EventLog.h"
#include "MeasuredFactWords.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One event as the test compares it: every field is text, so the tool's YAML and the parser's
// values meet on equal terms, and the defaulted == compares the PCR, type, size and the digests in
// their order.
struct TSeenEvent {
    std::string Pcr, Type, Size;
    std::vector<std::string> Digests;
    bool operator==(const TSeenEvent&) const = default;
};

// Lets gtest print both events when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& Stream, const TSeenEvent& Event)
{
    Stream << "PCR " << Event.Pcr << " " << Event.Type << " size " << Event.Size;
    for (const std::string& Digest : Event.Digests)
        Stream << " " << Digest;
    return Stream;
}

// Finds "Key: " anywhere in the line and returns the rest, dropping one pair of surrounding
// quotes, so `EventType: "EV_POST_CODE"` gives EV_POST_CODE; a missing key and an empty value both
// give "", which the caller reads as absent.
std::string Value(const std::string& Line, const std::string& Key)
{
    const std::size_t At = Line.find(Key + ": ");
    if (At == std::string::npos)
        return {};
    std::string Text = Line.substr(At + Key.size() + 2);
    if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"')
        Text = Text.substr(1, Text.size() - 2);
    return Text;
}

// tpm2_eventlog's YAML, read line by line: each event begins at PCRIndex.
bool RunTpm2Eventlog(const std::string& Path, std::vector<TSeenEvent>& Events)
{
    // The tool's errors are thrown away; only its standard output is read.
    FILE* Pipe = popen(("tpm2_eventlog '" + Path + "' 2>/dev/null").c_str(), "r");
    if (!Pipe)
        return false;
    char Buffer[4096];
    while (fgets(Buffer, sizeof Buffer, Pipe)) {
        std::string Line(Buffer);
        while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
            Line.pop_back();
        // Leading spaces and list dashes count as indent; an event's own fields sit at most 4
        // deep, and deeper lines belong to its parsed data, whose keys could otherwise be mistaken
        // for the event's.
        const std::size_t Indent = Line.find_first_not_of(" -");
        if (Indent == std::string::npos || Indent > 4)
            continue;  // the fields inside an event's data, or blank lines
        // PCRIndex opens a new event, and lines before the first one are ignored; each other line
        // fills the latest event from the first key it holds, so digests gather in the order the
        // tool prints them.
        if (std::string Pcr = Value(Line, "PCRIndex"); !Pcr.empty())
            Events.push_back({Pcr, {}, {}, {}});
        else if (Events.empty())
            continue;
        else if (std::string Type = Value(Line, "EventType"); !Type.empty())
            Events.back().Type = Type;
        else if (std::string Digest = Value(Line, "Digest"); !Digest.empty())
            Events.back().Digests.push_back(Digest);
        else if (std::string Size = Value(Line, "EventSize"); !Size.empty())
            Events.back().Size = Size;
    }
    // A nonzero exit fails the run even when events were printed.
    return pclose(Pipe) == 0;
}

// Two lowercase hex digits per byte, high nibble first, so 0xA5 gives "a5", as the tool prints
// digests; the cast to uint8_t keeps bytes above 0x7F from indexing with a negative value.
std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (char Character : Bytes) {
        Text.push_back(Digits[static_cast<std::uint8_t>(Character) >> 4]);
        Text.push_back(Digits[static_cast<std::uint8_t>(Character) & 15]);
    }
    return Text;
}

TEST(Tpm2Eventlog, EveryEventAgrees)
{
    // The shell's `command -v` finds the tool on the PATH; without it the test is skipped, not
    // failed.
    if (std::system("command -v tpm2_eventlog >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tpm2_eventlog (tpm2-tools) is not installed";
    for (const char* Name : {"ovmf-tpm2.bin", "seabios-tpm2.bin", "seabios-tpm12.bin", "ovmf-secboot-tpm2.bin",
                             "ovmf-secboot-plain-vars-tpm2.bin", "ovmf-ms-code-tpm2.bin"}) {
        const std::string Path = std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name;
        std::vector<TSeenEvent> Theirs;
        ASSERT_TRUE(RunTpm2Eventlog(Path, Theirs)) << "tpm2_eventlog failed on " << Name;
        std::vector<TSeenEvent> Ours;
        for (const TLogEvent& Event : ParseEventLog(LogBuilder::ReadSample(Name)).Events) {
            // The data size goes out as decimal text to meet EventSize, and EventTypeName must
            // spell each type the way the tool does.
            TSeenEvent Seen{std::to_string(Event.Pcr), EventTypeName(Event.Type), std::to_string(Event.Data.size()), {}};
            for (const TEventDigest& Digest : Event.Digests)
                Seen.Digests.push_back(Hex(std::string(Digest.Digest)));
            Ours.push_back(std::move(Seen));
        }
        // Counting first keeps the loop below inside both vectors.
        ASSERT_EQ(Ours.size(), Theirs.size()) << Name;
        for (std::size_t I = 0; I < Ours.size(); ++I)
            EXPECT_EQ(Ours[I], Theirs[I]) << Name << ", event " << I;
    }
}

}  // namespace
