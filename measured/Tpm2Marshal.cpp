// SPDX-License-Identifier: MIT
#include "Tpm2Marshal.h"

#include "Hex.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A row of the response-code tables below: Code is a base code as BaseOf returns it, Name is the
// TPM_RC_ constant's name and Meaning is the explanation that DescribeTpmResponseCode appends
// after a colon.
struct TCodeName {
    std::uint32_t Code;
    const char* Name;
    const char* Meaning;
};

// Format 0 codes (TPM_RC_VER1 + n) and warnings (TPM_RC_WARN + n).
constexpr TCodeName Format0Codes[] = {
    {0x100, "TPM_RC_INITIALIZE", "the TPM has not been started (TPM2_Startup) or was started twice"},
    {0x101, "TPM_RC_FAILURE", "the TPM is in failure mode"},
    {0x103, "TPM_RC_SEQUENCE", "improper use of a sequence handle"},
    {0x10B, "TPM_RC_PRIVATE", "not currently used"},
    {0x119, "TPM_RC_HMAC", "not currently used"},
    {0x120, "TPM_RC_DISABLED", "the command is disabled"},
    {0x121, "TPM_RC_EXCLUSIVE", "the command failed because an audit sequence required exclusivity"},
    {0x124, "TPM_RC_AUTH_TYPE", "the authorization handle is not correct for the command"},
    {0x125, "TPM_RC_AUTH_MISSING", "the command requires an authorization session"},
    {0x126, "TPM_RC_POLICY", "the policy failure in math operation or an invalid authPolicy value"},
    {0x127, "TPM_RC_PCR", "the PCR check failed"},
    {0x128, "TPM_RC_PCR_CHANGED", "the PCRs changed since the policy session checked them"},
    {0x12D, "TPM_RC_UPGRADE", "the TPM is in field upgrade mode"},
    {0x12E, "TPM_RC_TOO_MANY_CONTEXTS", "the context ID counter is at its maximum"},
    {0x12F, "TPM_RC_AUTH_UNAVAILABLE", "the authValue or authPolicy is not available for the selected entity"},
    {0x130, "TPM_RC_REBOOT", "the TPM must be reset (TPM2_Startup(CLEAR)) before the command"},
    {0x131, "TPM_RC_UNBALANCED", "the protection algorithms are unbalanced"},
    {0x142, "TPM_RC_COMMAND_SIZE", "the command's size does not match its contents"},
    {0x143, "TPM_RC_COMMAND_CODE", "this TPM does not implement the command"},
    {0x144, "TPM_RC_AUTHSIZE", "the size of the authorization area is wrong"},
    {0x145, "TPM_RC_AUTH_CONTEXT", "a session is given to a command that takes none, or one is missing"},
    {0x146, "TPM_RC_NV_RANGE", "the NV offset and size are out of the index's range"},
    {0x147, "TPM_RC_NV_SIZE", "the NV index's size or the TPM's NV space is too small"},
    {0x148, "TPM_RC_NV_LOCKED", "the NV index is locked for this access"},
    {0x149, "TPM_RC_NV_AUTHORIZATION", "the NV index's attributes do not allow this authorization"},
    {0x14A, "TPM_RC_NV_UNINITIALIZED", "the NV index has not been written"},
    {0x14B, "TPM_RC_NV_SPACE", "the TPM's NV space is full"},
    {0x14C, "TPM_RC_NV_DEFINED", "the NV index is already defined"},
    {0x150, "TPM_RC_BAD_CONTEXT", "the context in TPM2_ContextLoad is not valid"},
    {0x151, "TPM_RC_CPHASH", "the cpHash value already set or not correct"},
    {0x152, "TPM_RC_PARENT", "the handle is not a parent"},
    {0x153, "TPM_RC_NEEDS_TEST", "a function needs testing and the test was not run"},
    {0x154, "TPM_RC_NO_RESULT", "an internal function cannot process the request"},
    {0x155, "TPM_RC_SENSITIVE", "the sensitive area did not unmarshal correctly"},
    {0x901, "TPM_RC_CONTEXT_GAP", "the gap between saved session contexts is too large"},
    {0x902, "TPM_RC_OBJECT_MEMORY", "the TPM has no room for another loaded object: flush one"},
    {0x903, "TPM_RC_SESSION_MEMORY", "the TPM has no room for another session: flush one"},
    {0x904, "TPM_RC_MEMORY", "the TPM is out of memory"},
    {0x905, "TPM_RC_SESSION_HANDLES", "the TPM has no session handle left"},
    {0x906, "TPM_RC_OBJECT_HANDLES", "the TPM has no object handle left"},
    {0x907, "TPM_RC_LOCALITY", "the command is not allowed at this locality"},
    {0x908, "TPM_RC_YIELDED", "the TPM suspended the command: send it again"},
    {0x909, "TPM_RC_CANCELED", "the command was cancelled"},
    {0x90A, "TPM_RC_TESTING", "the TPM is running its self test"},
    {0x920, "TPM_RC_NV_RATE", "NV is being written too fast: try later"},
    {0x921, "TPM_RC_LOCKOUT", "the TPM is in dictionary-attack lockout: authorizations are refused until it recovers"},
    {0x922, "TPM_RC_RETRY", "the TPM was not able to start the command: send it again"},
    {0x923, "TPM_RC_NV_UNAVAILABLE", "NV is not available now"},
};

// Format 1 codes (TPM_RC_FMT1 + n), which name a handle, session or parameter.
constexpr TCodeName Format1Codes[] = {
    {0x081, "TPM_RC_ASYMMETRIC", "the asymmetric algorithm is not supported or not correct"},
    {0x082, "TPM_RC_ATTRIBUTES", "inconsistent attributes"},
    {0x083, "TPM_RC_HASH", "the hash algorithm is not supported or not appropriate"},
    {0x084, "TPM_RC_VALUE", "the value is out of range or not correct for the context"},
    {0x085, "TPM_RC_HIERARCHY", "the hierarchy is disabled or not enabled"},
    {0x087, "TPM_RC_KEY_SIZE", "the key size is not supported"},
    {0x088, "TPM_RC_MGF", "the mask generation function is not supported"},
    {0x089, "TPM_RC_MODE", "the mode of operation is not supported"},
    {0x08A, "TPM_RC_TYPE", "the type of the value is not appropriate"},
    {0x08B, "TPM_RC_HANDLE", "the handle is not a loaded object or a defined NV index"},
    {0x08C, "TPM_RC_KDF", "the key derivation function is not supported"},
    {0x08D, "TPM_RC_RANGE", "the value was out of the allowed range"},
    {0x08E, "TPM_RC_AUTH_FAIL", "the authorization failed (wrong auth value)"},
    {0x08F, "TPM_RC_NONCE", "invalid nonce size or nonce value mismatch"},
    {0x090, "TPM_RC_PP", "the command needs physical presence"},
    {0x092, "TPM_RC_SCHEME", "an unsupported or incompatible scheme"},
    {0x095, "TPM_RC_SIZE", "the structure is the wrong size"},
    {0x096, "TPM_RC_SYMMETRIC", "the symmetric algorithm is not supported or not correct"},
    {0x097, "TPM_RC_TAG", "incorrect structure tag"},
    {0x098, "TPM_RC_SELECTOR", "the union selector is incorrect"},
    {0x09A, "TPM_RC_INSUFFICIENT", "the TPM was unable to unmarshal a value: too few octets"},
    {0x09B, "TPM_RC_SIGNATURE", "the signature is not valid"},
    {0x09C, "TPM_RC_KEY", "the key fields are not compatible with the selected use"},
    {0x09D, "TPM_RC_POLICY_FAIL", "a policy check failed"},
    {0x09F, "TPM_RC_INTEGRITY", "an integrity check failed"},
    {0x0A0, "TPM_RC_TICKET", "an invalid ticket"},
    {0x0A1, "TPM_RC_RESERVED_BITS", "reserved bits are not set to zero"},
    {0x0A2, "TPM_RC_BAD_AUTH", "the authorization failed (wrong auth value)"},
    {0x0A3, "TPM_RC_EXPIRED", "the policy has expired"},
    {0x0A4, "TPM_RC_POLICY_CC", "the command code in the policy is not the command code of the command"},
    {0x0A5, "TPM_RC_BINDING", "the public and sensitive portions of an object are not cryptographically bound"},
    {0x0A6, "TPM_RC_CURVE", "the curve is not supported"},
    {0x0A7, "TPM_RC_ECC_POINT", "the point is not on the required curve"},
};

// Bits of a TPM 2.0 response code. Bit 7 selects format 1, which carries an error number plus the
// handle, session or parameter it concerns. Format 0 codes carry bit 8 for TPM 2.0, bit 10 for
// vendor-defined and bit 11 for a warning.
constexpr std::uint32_t Format1Bit = 0x080;
constexpr std::uint32_t Version2Bit = 0x100;
constexpr std::uint32_t VendorBit = 0x400;
constexpr std::uint32_t WarningBit = 0x800;

// Strips a code down to the part the tables list. For format 1 it keeps bit 7 and the 6-bit error
// number, dropping bit 6 and the number in bits 8-11: 0x1C4 gives 0x080 | 0x04 = 0x084
// (TPM_RC_VALUE). For format 0 it keeps bits 8, 10, 11 and the low 7 bits, dropping bit 9 and
// everything above bit 11.
std::uint32_t BaseOf(std::uint32_t Code)
{
    if (Code & Format1Bit)
        return Format1Bit | (Code & 0x3F);
    return Code & (Version2Bit | VendorBit | WarningBit | 0x7F);
}

// A linear search of the table that matches the code's format, comparing against its base code;
// nullptr when nothing matches.
const TCodeName* Find(std::uint32_t Code)
{
    const std::uint32_t Base = BaseOf(Code);
    if (Code & Format1Bit) {
        for (const TCodeName& Entry : Format1Codes)
            if (Entry.Code == Base)
                return &Entry;
        return nullptr;
    }
    // TPM 1.2 codes (no bit 8), vendor codes and codes with bits above 0xFFF never match a format
    // 0 entry, even when their low bits would.
    if ((Code & Version2Bit) == 0 || (Code & VendorBit) != 0 || (Code & ~0xFFFu) != 0)
        return nullptr;
    for (const TCodeName& Entry : Format0Codes)
        if (Entry.Code == Base)
            return &Entry;
    return nullptr;
}

}  // namespace

// Gives the code's TPM_RC_ name, or an empty string when it has none. A code with a table entry
// uses that name. A warning that is absent from the table gets a generated name when its number
// falls in 0x10-0x16 or 0x18-0x1E: 0x912 gives TPM_RC_REFERENCE_H2 and 0x919 gives
// TPM_RC_REFERENCE_S1.
std::string TpmResponseCodeName(std::uint32_t Code)
{
    const TCodeName* Entry = Find(Code);
    if (Entry)
        return Entry->Name;
    // Only TPM 2.0 format 0 warnings qualify: the vendor bit must be clear, both the version and
    // warning bits set, and nothing above bit 11.
    if ((Code & Format1Bit) == 0 && (Code & 0xFFFF'F000u) == 0 && (Code & (Version2Bit | VendorBit | WarningBit)) == (WarningBit | Version2Bit)) {
        // TPM_RC_REFERENCE_H0..H6 and _S0..S6: a handle or session that is not loaded.
        const std::uint32_t Number = Code & 0x7F;
        if (Number >= 0x10 && Number <= 0x16)
            return "TPM_RC_REFERENCE_H" + std::to_string(Number - 0x10);
        if (Number >= 0x18 && Number <= 0x1E)
            return "TPM_RC_REFERENCE_S" + std::to_string(Number - 0x18);
    }
    return {};
}

// The checks run in order, and that order matters: bits above 0xFFF are tested first, so a code
// from a resource manager or driver is never decoded as a TPM format 1 code, even when its bit 7
// happens to be set.
std::string DescribeTpmResponseCode(std::uint32_t Code)
{
    if (Code == 0)
        return "TPM_RC_SUCCESS (0x00000000)";
    if ((Code & 0xFFFF'F000u) != 0)
        return FormatPrefixedHex(Code, 8) + ": a response code from a layer above the TPM (a resource manager or driver)";
    if ((Code & Format1Bit) == 0 && (Code & Version2Bit) == 0)
        return FormatPrefixedHex(Code, 8) + ": a TPM 1.2 response code, not a TPM 2.0 one";
    if ((Code & Format1Bit) == 0 && (Code & VendorBit) != 0)
        return FormatPrefixedHex(Code, 8) + ": a vendor-defined response code";
    // For format 1, bits 8-11 (Number) locate the fault. With bit 6 set they name a parameter.
    // Otherwise, Number's bit 3 marks a session numbered by its low 3 bits, and any other nonzero
    // Number is a handle. Examples: 0x1C4 gives parameter 1, 0x98E gives session 1
    // (TPM_RC_AUTH_FAIL) and 0x18B gives handle 1. A Number of 0 without bit 6 adds no location.
    std::string Where;
    if (Code & Format1Bit) {
        const std::uint32_t Number = (Code >> 8) & 0xF;
        if (Code & 0x040)
            Where = "parameter " + std::to_string(Number);
        else if (Number & 0x8)
            Where = "session " + std::to_string(Number & 7);
        else if (Number != 0)
            Where = "handle " + std::to_string(Number);
    }
    const TCodeName* Entry = Find(Code);
    const std::string Name = TpmResponseCodeName(Code);
    std::string Text = (Name.empty() ? std::string("an unknown response code") : Name) + " (" + FormatPrefixedHex(Code, 8);
    if (!Where.empty())
        Text += ", " + Where;
    Text += ")";
    // A name without a table entry can only come from the REFERENCE_H/S range above, so the fixed
    // explanation here covers every such case.
    if (Entry)
        Text += std::string(": ") + Entry->Meaning;
    else if (!Name.empty())
        Text += ": the handle or session it names is not loaded";
    return Text;
}

// The message names the command and the byte offset. Offset and Expected are also passed on
// separately, so callers can read them without parsing the text.
ETpmResponseError::ETpmResponseError(std::string_view Command, std::uint64_t Offset, const std::string& Expected)
    : EParseError("The TPM's response to " + std::string(Command) + " is malformed at byte " +
                      std::to_string(Offset) + ": expected " + Expected,
                  Offset, Expected)
{
}

// Used in place of ETpmResponseError when the bytes being read are a structure handed to the
// program rather than a TPM response; see TTpmReader::FailAt.
ETpmStructureError::ETpmStructureError(std::string_view Structure, std::uint64_t Offset, const std::string& Problem)
    : std::runtime_error(std::string(Structure) + " at byte " + std::to_string(Offset) + ": " + Problem),
      Offset(Offset)
{
}

// Keeps the full code, including its handle, session or parameter number, while the message gives
// its decoded description.
ETpmError::ETpmError(std::string_view Command, std::uint32_t Code)
    : std::runtime_error("The TPM refused " + std::string(Command) + ": " + DescribeTpmResponseCode(Code)),
      Code(Code)
{
}

// The code without its location, for comparison against table codes: 0x98E gives 0x08E whatever
// session it names.
std::uint32_t ETpmError::BaseCode() const { return BaseOf(Code); }

// Fills the bytes from the last one backwards, 8 bits per step, so only the low Width bytes of
// Value survive. Value 0x1234 at width 4 gives 00 00 12 34, and 0x12345 at width 2 gives 23 45.
std::string BigEndianBytes(std::uint64_t Value, unsigned Width)
{
    std::string Bytes(Width, '\0');
    for (unsigned Index = Width; Index-- > 0; Value >>= 8)
        Bytes[Index] = static_cast<char>(Value & 0xFF);
    return Bytes;
}

// Writes the 10-byte command header. The 4-byte size at offset 2 is written as 0 and patched by
// Finish, because Command is set.
TTpmWriter::TTpmWriter(std::uint16_t Tag, std::uint32_t CommandCode) : Command(true)
{
    U16(Tag);
    U32(0);
    U32(CommandCode);
}

void TTpmWriter::U8(std::uint8_t Value) { Buffer.push_back(static_cast<char>(Value)); }
void TTpmWriter::U16(std::uint16_t Value) { Buffer += BigEndianBytes(Value, 2); }
void TTpmWriter::U32(std::uint32_t Value) { Buffer += BigEndianBytes(Value, 4); }
void TTpmWriter::U64(std::uint64_t Value) { Buffer += BigEndianBytes(Value, 8); }
void TTpmWriter::Bytes(std::string_view Value) { Buffer.append(Value); }
// The length check runs before anything is written, so a rejected value leaves the buffer
// unchanged.
void TTpmWriter::Sized(std::string_view Value)
{
    if (Value.size() > 0xFFFF)
        throw std::length_error("a TPM2B holds at most 65535 bytes");
    U16(static_cast<std::uint16_t>(Value.size()));
    Bytes(Value);
}

// Writes a zero placeholder and returns the offset just past it. CloseSize16 with that mark then
// overwrites the two bytes before the mark with the count of bytes written since. Example: a mark
// of 12, then 5 more bytes, patches offsets 10-11 to 00 05. Each pair keeps its own mark, so pairs
// can nest.
std::size_t TTpmWriter::OpenSize16()
{
    U16(0);
    return Buffer.size();
}
void TTpmWriter::CloseSize16(std::size_t Mark)
{
    const std::size_t Size = Buffer.size() - Mark;
    if (Size > 0xFFFF)
        throw std::length_error("a TPM2B holds at most 65535 bytes");
    Buffer.replace(Mark - 2, 2, BigEndianBytes(Size, 2));
}
std::size_t TTpmWriter::OpenSize32()
{
    U32(0);
    return Buffer.size();
}
// The 32-bit counterpart of CloseSize16; it patches the four bytes before Mark.
void TTpmWriter::CloseSize32(std::size_t Mark) { Buffer.replace(Mark - 4, 4, BigEndianBytes(Buffer.size() - Mark, 4)); }

// The size written includes the header itself, so a command with no handles or parameters gets 10.
// When Command is false the buffer is returned as it stands.
std::string TTpmWriter::Finish()
{
    if (Command)
        Buffer.replace(2, 4, BigEndianBytes(Buffer.size(), 4));
    return Buffer;
}

// Name is the command or structure that error messages mention. Source chooses between
// ETpmResponseError and ETpmStructureError and their wording. Sub passes its own current offset as
// BaseOffset, so a sub-reader's errors report offsets in the outer bytes.
TTpmReader::TTpmReader(std::string_view Name, std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset,
                       TTpmSource Source)
    : Name(Name), Cursor(Bytes, BaseOffset), From(Source)
{
}

void TTpmReader::Fail(const std::string& Expected) const { FailAt(Offset(), Expected); }

// Always throws; callers rely on that and need no return after it.
void TTpmReader::FailAt(std::uint64_t At, const std::string& Expected) const
{
    if (From == TTpmSource::Structure)
        throw ETpmStructureError(Name, At, Expected);
    throw ETpmResponseError(Name, At, Expected);
}

// Each branch ends in Fail, which throws. In a response, reading a 4-byte number with 3 bytes left
// gives "expected <What> (4 bytes), found 3"; a structure reports instead that it ends inside
// What.
void TTpmReader::Short(std::string_view What, std::uint64_t Count, bool Number) const
{
    if (From == TTpmSource::Structure)
        Fail("ends inside " + std::string(What) + " (" + std::to_string(Count) + " bytes needed, " +
             std::to_string(Left()) + " left)");
    if (Number)
        Fail(std::string(What) + " (" + std::to_string(Count) + " bytes), found " + std::to_string(Left()));
    Fail(std::string(What) + " of " + std::to_string(Count) + " bytes, found " + std::to_string(Left()));
}

// The length is checked here first, so a short read fails with this reader's wording and offset
// rather than the cursor's.
std::uint64_t TTpmReader::Big(unsigned Width, std::string_view What)
{
    if (!Cursor.Has(Width))
        Short(What, Width, true);
    return Cursor.BigEndian(Width, What);
}

// Big has read exactly Width bytes, so these narrowing casts lose nothing.
std::uint8_t TTpmReader::U8(std::string_view What) { return static_cast<std::uint8_t>(Big(1, What)); }
std::uint16_t TTpmReader::U16(std::string_view What) { return static_cast<std::uint16_t>(Big(2, What)); }
std::uint32_t TTpmReader::U32(std::string_view What) { return static_cast<std::uint32_t>(Big(4, What)); }
std::uint64_t TTpmReader::U64(std::string_view What) { return Big(8, What); }

std::string TTpmReader::Bytes(std::uint64_t Count, std::string_view What)
{
    if (!Cursor.Has(Count))
        Short(What, Count, false);
    return Cursor.TakeString(Count, What);
}

namespace {

// A TPM2B's size, checked against Max and against what is left; a
// response's names the size field apart from its bytes.
std::uint16_t SizeOfSized(TTpmReader& Reader, std::string_view What, std::uint16_t Max)
{
    // Offsets in errors point at the size field itself, not at the bytes after it. Responses name
    // the field as "<What>'s size"; structures use What alone.
    const bool Response = Reader.Source() == TTpmSource::Response;
    const std::uint64_t At = Reader.Offset();
    const std::uint16_t Size = Response ? Reader.U16(std::string(What) + "'s size") : Reader.U16(What);
    // The bound on Max is checked before the bytes left, so an oversized field is reported as such
    // even when the data would fit.
    if (Size > Max)
        Reader.FailAt(At, Response ? std::string(What) + " of at most " + std::to_string(Max) + " bytes, not " +
                                         std::to_string(Size)
                                   : std::string(What) + "'s size " + std::to_string(Size) + " is more than " +
                                         std::to_string(Max));
    // Only responses check the remaining bytes here. For a structure, the Bytes or Sub call that
    // follows fails through Short instead.
    if (Size > Reader.Left() && Response)
        Reader.FailAt(At, std::string(What) + " of " + std::to_string(Size) + " bytes, found " +
                              std::to_string(Reader.Left()) + " left");
    return Size;
}

}  // namespace

std::string TTpmReader::Sized(std::string_view What, std::uint16_t Max)
{
    return Bytes(SizeOfSized(*this, What, Max), What);
}

// The outer reader moves past Count bytes. The new reader covers just those bytes and keeps this
// reader's name and source, so a field that overruns its sized container fails inside the
// sub-reader.
TTpmReader TTpmReader::Sub(std::uint64_t Count, std::string_view What)
{
    if (!Cursor.Has(Count))
        Short(What, Count, false);
    const std::uint64_t Start = Offset();
    return TTpmReader(Name, Cursor.Take(Count, What), Start, From);
}

// With Max at 0xFFFF, the size is bounded only by the bytes that remain.
TTpmReader TTpmReader::SizedReader(std::string_view What) { return Sub(SizeOfSized(*this, What, 0xFFFF), What); }

// Rejects a count above Max, or one whose Value entries of at least EntrySize bytes could not fit
// in what is left, before any caller loops or allocates. The product is taken in 64 bits. Example:
// count 4, EntrySize 3 and 10 bytes left gives 12 > 10, which fails at the count's offset.
std::uint32_t TTpmReader::Count(std::string_view What, std::uint32_t Max, std::uint32_t EntrySize)
{
    const std::uint64_t At = Offset();
    const std::uint32_t Value = U32(What);
    if (Value > Max || static_cast<std::uint64_t>(Value) * EntrySize > Left())
        FailAt(At, std::string(What) + " of at most " + std::to_string(Max) + " entries of " +
                       std::to_string(EntrySize) + " bytes within the " + std::to_string(Left()) +
                       " bytes left, not " + std::to_string(Value));
    return Value;
}

void TTpmReader::ExpectEnd(std::string_view What) const
{
    if (AtEnd())
        return;
    if (From == TTpmSource::Structure)
        Fail(std::to_string(Left()) + " bytes follow the structure");
    Fail("the end of " + std::string(What) + ", found " + std::to_string(Left()) + " more bytes");
}

// Each bank's pcrSelect is at least 3 bytes, and longer when the last PCR in Pcrs needs it: {0, 7,
// 23} gives 3 bytes of 81 00 80, and PCR 24 gives 4. A selection needing more than MaxPcrSelect
// throws, but only after the count and any earlier banks are already in the writer.
void WritePcrSelection(TTpmWriter& Writer, const TPcrSelection& Selection)
{
    Writer.U32(static_cast<std::uint32_t>(Selection.size()));
    for (const TPcrBankSelection& Bank : Selection) {
        Writer.U16(Bank.Hash);
        unsigned Size = 3;  // the PC Client platform's 24 PCRs
        if (!Bank.Pcrs.empty())
            Size = std::max(Size, *Bank.Pcrs.rbegin() / 8 + 1);
        if (Size > MaxPcrSelect)
            throw std::invalid_argument("PCR " + std::to_string(*Bank.Pcrs.rbegin()) + " is beyond any TPM's PCRs");
        std::string Bitmap(Size, '\0');
        for (unsigned Pcr : Bank.Pcrs)
            Bitmap[Pcr / 8] = static_cast<char>(Bitmap[Pcr / 8] | (1 << (Pcr % 8)));
        Writer.U8(static_cast<std::uint8_t>(Size));
        Writer.Bytes(Bitmap);
    }
}

// For a response, Count also requires 3 bytes per bank (the hash and sizeofSelect). A structure's
// count is checked only against MaxPcrBanks; its bytes are then checked as each field is read.
TPcrSelection ReadPcrSelection(TTpmReader& Reader, std::uint8_t MaxSelect)
{
    // A response names the fields as the TPM's structures do; a structure
    // handed over says what is wrong in a verifier's words.
    const bool Response = Reader.Source() == TTpmSource::Response;
    const std::uint64_t CountAt = Reader.Offset();
    std::uint32_t Count;
    if (Response) {
        Count = Reader.Count("a TPML_PCR_SELECTION's count", MaxPcrBanks, 3);
    } else {
        Count = Reader.U32("the selection's count");
        if (Count > MaxPcrBanks)
            Reader.FailAt(CountAt, "a selection of " + std::to_string(Count) + " banks");
    }
    TPcrSelection Selection;
    for (std::uint32_t I = 0; I < Count; ++I) {
        TPcrBankSelection Bank;
        Bank.Hash = Reader.U16(Response ? "a TPMS_PCR_SELECTION's hash" : "a selection's bank");
        const std::uint64_t SizeAt = Reader.Offset();
        const std::uint8_t Size = Reader.U8(Response ? "a TPMS_PCR_SELECTION's sizeofSelect" : "a selection's size");
        // Checked before the bitmap is read, so an oversized sizeofSelect fails at its own offset.
        // A size of 0 gives a bank with no PCRs.
        if (Size > MaxSelect)
            Reader.FailAt(SizeAt, Response ? "a sizeofSelect of at most " + std::to_string(MaxSelect) + ", not " +
                                                 std::to_string(Size)
                                           : "a selection bitmap of " + std::to_string(Size) + " bytes");
        const std::string Bitmap =
            Reader.Bytes(Size, Response ? "a TPMS_PCR_SELECTION's pcrSelect" : "a selection's bitmap");
        // The inverse of WritePcrSelection's layout: bit b of byte i is PCR 8*i + b.
        for (unsigned Pcr = 0; Pcr < 8u * Size; ++Pcr)
            if (static_cast<std::uint8_t>(Bitmap[Pcr / 8]) & (1u << (Pcr % 8)))
                Bank.Pcrs.insert(Pcr);
        Selection.push_back(std::move(Bank));
    }
    return Selection;
}
