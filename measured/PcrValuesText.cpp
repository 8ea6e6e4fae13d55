// SPDX-License-Identifier: MIT
#include "PcrValuesText.h"

#include <string>

namespace {

std::string_view Trim(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
        Text.remove_suffix(1);
    return Text;
}

std::optional<std::uint16_t> BankOf(std::string_view Name)
{
    for (std::uint16_t Algorithm : {TpmAlgorithm::Sha1, TpmAlgorithm::Sha256, TpmAlgorithm::Sha384,
                                    TpmAlgorithm::Sha512, TpmAlgorithm::Sm3_256})
        if (AlgorithmName(Algorithm) == Name)
            return Algorithm;
    return std::nullopt;
}

bool Number(std::string_view Text, std::uint32_t& Value)
{
    if (Text.empty() || Text.size() > 2)
        return false;
    Value = 0;
    for (char Digit : Text) {
        if (Digit < '0' || Digit > '9')
            return false;
        Value = Value * 10 + static_cast<std::uint32_t>(Digit - '0');
    }
    return Value < 24;
}

bool HexBytes(std::string_view Text, std::string& Bytes)
{
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.remove_prefix(2);
    if (Text.empty() || Text.size() % 2 != 0 || Text.size() > 128)
        return false;
    Bytes.clear();
    for (std::size_t I = 0; I < Text.size(); I += 2) {
        int Byte = 0;
        for (char Character : Text.substr(I, 2)) {
            const int Value = Character >= '0' && Character <= '9'   ? Character - '0'
                              : Character >= 'a' && Character <= 'f' ? Character - 'a' + 10
                              : Character >= 'A' && Character <= 'F' ? Character - 'A' + 10
                                                                     : -1;
            if (Value < 0)
                return false;
            Byte = Byte * 16 + Value;
        }
        Bytes.push_back(static_cast<char>(Byte));
    }
    return true;
}

}  // namespace

TTpmPcrValues ParsePcrValuesText(std::string_view Text)
{
    TTpmPcrValues Values;
    std::optional<std::uint16_t> Section;  // tpm2_pcrread's "sha256:" heading
    std::size_t LineNumber = 0;
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        const std::string_view Line = Trim(Text.substr(0, End));
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        ++LineNumber;
        if (Line.empty() || Line.front() == '#')
            continue;
        const auto Fail = [&] {
            throw EPcrValuesError("line " + std::to_string(LineNumber) +
                                  " is neither 'BANK INDEX HEX' nor tpm2_pcrread's form");
        };
        std::uint32_t Pcr = 0;
        std::string Bytes;
        if (Line.back() == ':') {
            Section = BankOf(Trim(Line.substr(0, Line.size() - 1)));
            if (!Section)
                Fail();
            continue;
        }
        const std::size_t Colon = Line.find(':');
        if (Colon != std::string_view::npos) {
            if (!Section || !Number(Trim(Line.substr(0, Colon)), Pcr) || !HexBytes(Trim(Line.substr(Colon + 1)), Bytes))
                Fail();
            Values.Values[{*Section, Pcr}] = Bytes;
            continue;
        }
        const std::size_t First = Line.find(' ');
        const std::size_t Second = First == std::string_view::npos ? First : Line.find(' ', First + 1);
        if (Second == std::string_view::npos)
            Fail();
        const std::optional<std::uint16_t> Bank = BankOf(Line.substr(0, First));
        if (!Bank || !Number(Line.substr(First + 1, Second - First - 1), Pcr) || !HexBytes(Trim(Line.substr(Second + 1)), Bytes))
            Fail();
        Values.Values[{*Bank, Pcr}] = Bytes;
    }
    if (Values.Values.empty())
        throw EPcrValuesError("it holds no PCR values");
    return Values;
}
