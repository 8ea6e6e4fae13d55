// SPDX-License-Identifier: MIT
#include "EventProof.h"

#include "ByteCursor.h"
#include "Replay.h"

#include <array>
#include <string_view>

namespace {

// What the digest of Event is the hash of; empty when it is not of its data.
std::vector<std::string_view> HashedBytes(const TLogEvent& Event)
{
    // For these types the digest is the hash of the event's data as it stands, so the whole data
    // is the one candidate.
    switch (Event.Type) {
    case TcgEvent::CrtmVersion:
    case TcgEvent::Separator:
    case TcgEvent::Action:
    case TcgEvent::EfiAction:
    case TcgEvent::EfiVariableDriverConfig:
    case TcgEvent::EfiVariableAuthority:
    case TcgEvent::EfiVariableBoot2:
    case TcgEvent::EfiGptEvent:
    case TcgEvent::EfiGpt2Event:
        return {Event.Data};
    case TcgEvent::EfiVariableBoot: {
        // The profile says the whole UEFI_VARIABLE_DATA; EDK2 (OVMF, and the
        // firmware built on it) hashes the variable's data alone.
        std::vector<std::string_view> Candidates = {Event.Data};
        // The 32 bytes are the GUID and the two 8-byte lengths; the name is UTF-16, two bytes a
        // character. The checks keep NameLength * 2 from overflowing and keep the data inside the
        // event: for 40 bytes of data, Left is 8, a name of 2 characters takes 4, and a DataLength
        // of at most 4 gives the bytes from offset 36.
        if (Event.Data.size() >= 32) {
            TByteCursor Header = TByteCursor::Over(Event.Data);
            Header.Skip(FieldSize::Guid, "the variable's GUID");
            const std::uint64_t NameLength = Header.U64("the variable's name length");
            const std::uint64_t DataLength = Header.U64("the variable's data length");
            const std::uint64_t Left = Event.Data.size() - 32;
            if (NameLength <= Left / 2 && DataLength <= Left - NameLength * 2)
                Candidates.push_back(Event.Data.substr(32 + NameLength * 2, DataLength));
        }
        return Candidates;
    }
    case TcgEvent::Ipl:
        if (Event.Pcr == 8) {
            std::string_view Text = Event.Data;
            // The trailing NUL is dropped before the prefixes are matched, so a logged "grub_cmd:
            // ls" with its NUL yields "ls", the text grub hashed.
            if (!Text.empty() && Text.back() == '\0')
                Text.remove_suffix(1);
            for (std::string_view Prefix : GrubPrefixes)
                if (Text.substr(0, Prefix.size()) == Prefix)
                    return {Text.substr(Prefix.size())};
        }
        return {};
    default:
        return {};
    }
}

}  // namespace

TEventProof ProveEventData(const TLogEvent& Event)
{
    TEventProof Result;
    const std::vector<std::string_view> Candidates = HashedBytes(Event);
    if (Candidates.empty())
        return Result;
    // Digests of banks CanReplay refuses are skipped here and below; with none left the data
    // cannot be checked.
    bool AnyBank = false;
    for (const TEventDigest& Digest : Event.Digests)
        AnyBank = AnyBank || CanReplay(Digest.Algorithm);
    if (!AnyBank) {
        Result.Proof = TDataProof::NoBank;
        return Result;
    }
    // Candidates are tried in order, and the first whose digests all match proves the data.
    // Otherwise the banks that differed for the first candidate, the whole data, are the ones
    // kept.
    for (const std::string_view Bytes : Candidates) {
        std::vector<std::uint16_t> Differing;
        for (const TEventDigest& Digest : Event.Digests)
            if (CanReplay(Digest.Algorithm) && DigestBytes(Digest.Algorithm, Bytes) != Digest.Digest)
                Differing.push_back(Digest.Algorithm);
        if (Differing.empty()) {
            Result.Proof = TDataProof::Proven;
            Result.DifferingBanks.clear();
            return Result;
        }
        if (Result.DifferingBanks.empty())
            Result.DifferingBanks = std::move(Differing);
    }
    Result.Proof = TDataProof::Differs;
    return Result;
}
