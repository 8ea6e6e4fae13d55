// SPDX-License-Identifier: MIT
// The bounded whole-file read, on each system's TReadOnlyFile.
#include "ReadOnlyFile.h"

std::string TReadOnlyFile::ReadAll(std::uint64_t Limit)
{
    // The size first, so that a file far past the limit costs nothing: no
    // byte of it is read, however large or sparse it is.
    if (Size && *Size > Limit)
        throw EFileTooLarge(Limit, Size);
    std::string Bytes;
    char Buffer[65536];
    while (const std::size_t Count = Read(Buffer, sizeof Buffer)) {
        // One byte past the limit tells "too large".
        if (Count > Limit - Bytes.size())
            throw EFileTooLarge(Limit, std::nullopt);
        Bytes.append(Buffer, Count);
    }
    return Bytes;
}

std::string ReadWholeFile(const std::string& Path, std::uint64_t Limit, const std::string& Expected)
{
    return TReadOnlyFile(Path, TFileUse::Regular, Expected).ReadAll(Limit);
}

std::string ReadWholeFile(const TFolder& Folder, const std::string& Name, std::uint64_t Limit,
                          const std::string& Expected)
{
    return TReadOnlyFile(Folder, Name, TFileUse::Regular, Expected).ReadAll(Limit);
}
