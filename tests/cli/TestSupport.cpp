// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

// Tries up to 100 names that join a random number to a counter. create_directory returns false
// when the name already exists, so a clash moves on to the next attempt, and the constructor
// throws only after every attempt has failed.
TTempDir::TTempDir()
{
    // Shared by every TTempDir in the process, so two names made in one process differ even if the
    // random number repeats.
    static std::atomic<unsigned> Counter{0};
    std::random_device Random;
    const auto Base = std::filesystem::temp_directory_path();
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        auto Candidate = Base / ("fwreport-cli-test-" + std::to_string(Random()) + "-" +
                                 std::to_string(Counter++));
        if (std::filesystem::create_directory(Candidate)) {
            Root = Candidate;
            // Traversable by an ordinary user, for TRunAs::OrdinaryUser.
            std::filesystem::permissions(Root, std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory under " + Base.string());
}

TTempDir::~TTempDir()
{
    std::error_code Ignored;
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind silently.
    std::filesystem::remove_all(Root, Ignored);
}

std::filesystem::path TTempDir::PathOf(const std::string& Name) const
{
    // A plain std::string would be taken in the ANSI code page on Windows.
    return Root / std::u8string(Name.begin(), Name.end());
}

std::filesystem::path TTempDir::Write(const std::string& Name, std::string_view Bytes) const
{
    const auto FilePath = PathOf(Name);
    // trunc empties a file that already has this name before the bytes are written.
    std::ofstream File(FilePath, std::ios::binary | std::ios::trunc);
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Closing first flushes the buffer, so a failed flush also shows in the stream state checked
    // next.
    File.close();
    if (!File)
        throw std::runtime_error("cannot write the fixture " + FilePath.string());
    return FilePath;
}

std::string PathArgument(const std::filesystem::path& Path)
{
    // Copies the UTF-8 bytes one char at a time, matching what PathOf takes back.
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    // A stream that did not open yields no characters, so an unreadable file gives an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::set<std::string> FileNames(const std::filesystem::path& Folder)
{
    std::set<std::string> Found;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Found.insert(PathArgument(Entry.path().filename()));
    return Found;
}

std::string DecodeBase64(std::string_view Text)
{
    static constexpr std::string_view Alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (Text.size() % 4 != 0)
        return {};
    std::string Out;
    for (std::size_t Group = 0; Group < Text.size(); Group += 4) {
        std::uint32_t Bits = 0;
        int Padding = 0;
        for (std::size_t Index = 0; Index < 4; ++Index) {
            const char Character = Text[Group + Index];
            std::size_t Value = 0;
            // '=' counts only at index 2 or 3 of the last group, and it adds zero bits. For
            // example, "TWE=" gives Bits 0x4D6100 and Padding 1, so the output is two bytes, "Ma".
            if (Character == '=' && Group + 4 == Text.size() && Index >= 2) {
                ++Padding;
            } else {
                Value = Alphabet.find(Character);
                // Padding > 0 rejects a data character after '=', as in "TW=E".
                if (Value == std::string_view::npos || Padding > 0)
                    return {};
            }
            Bits = (Bits << 6) | static_cast<std::uint32_t>(Value);
        }
        // The char cast keeps only the low 8 bits of each shift, so the 24 bits come out as three
        // bytes, high byte first.
        Out.push_back(static_cast<char>(Bits >> 16));
        if (Padding < 2)
            Out.push_back(static_cast<char>(Bits >> 8));
        if (Padding < 1)
            Out.push_back(static_cast<char>(Bits));
    }
    return Out;
}

