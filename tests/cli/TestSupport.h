// SPDX-License-Identifier: MIT
// Fixtures for the fwreport-cli tests: the regions of RegionFixtures.h, a
// temporary directory, running the real program, and what differs between
// platforms (posix/TestSupport.cpp, win32/TestSupport.cpp).
#pragma once

#include "RegionFixtures.h"
#include "SHA1.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A directory of its own under the system's temporary directory, removed
// with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Root; }
    // The path of Name (UTF-8) in the directory.
    std::filesystem::path PathOf(const std::string& Name) const;
    // Writes Bytes to a new file Name (UTF-8) in the directory; returns its path.
    std::filesystem::path Write(const std::string& Name, std::string_view Bytes) const;

private:
    std::filesystem::path Root;
};

// The path as the program takes it on its command line (UTF-8).
std::string PathArgument(const std::filesystem::path& Path);

// The whole content of the file at Path; empty where it cannot be read.
std::string ReadFile(const std::filesystem::path& Path);

// The names (UTF-8) of what Folder holds, so a test sees what a run left.
std::set<std::string> FileNames(const std::filesystem::path& Folder);

struct TProcessResult {
    int ExitStatus = -1;
    std::string Output;
    std::string Errors;
};

enum class TRunAs {
    Caller,
    // With an ordinary user's rights when the tests run as root, so that file
    // permissions apply to the program.
    OrdinaryUser,
    // As root without CAP_CHOWN, as a confined service or a container runs
    // it (POSIX: through setpriv, which drops it from the bounding and
    // inheritable sets; elsewhere as the caller).
    RootWithoutChown,
};

// Whether TRunAs::RootWithoutChown can be had here (root, and setpriv).
bool CanRunAsRootWithoutChown();

// Runs the built fwreport-cli with Arguments, standard output and error
// captured (neither is a console), and waits for it.
TProcessResult RunProgram(const std::vector<std::string>& Arguments, TRunAs RunAs = TRunAs::Caller);

// Writes a file of Size bytes whose last bytes are Tail, without writing the
// bytes before them (a sparse file where the file system has them).
std::filesystem::path WriteSparseFile(const TTempDir& Dir, const std::string& Name, std::uint64_t Size,
                                      std::string_view Tail);

// A name that opens but cannot be positioned (a FIFO; the NUL device).
std::string UnpositionablePath(const TTempDir& Dir);

// A file that fwreport-cli run with TRunAs::OrdinaryUser cannot open for
// reading, as long as the object lives.
class TUnreadableFile {
public:
    TUnreadableFile(const TTempDir& Dir, const std::string& Name);
    ~TUnreadableFile();
    TUnreadableFile(const TUnreadableFile&) = delete;
    TUnreadableFile& operator=(const TUnreadableFile&) = delete;
    const std::filesystem::path& Path() const { return FilePath; }

private:
    std::filesystem::path FilePath;
    [[maybe_unused]] std::intptr_t Handle = -1;  // Windows: the handle held without sharing
};

// The bytes this process has read from files so far, where the OS counts
// them; none where it does not.
std::optional<std::uint64_t> BytesReadByThisProcess();

// SHA-1 by an implementation independent of ours (OpenSSL; CryptoAPI).
TSHA1Digest IndependentSha1(std::string_view Bytes);

// Decodes standard Base64 with padding; empty on malformed input.
std::string DecodeBase64(std::string_view Text);

// A file of the machine the tests run on, by its POSIX path, as this
// platform names it (under Wine: on drive Z:).
std::filesystem::path HostFile(const std::string& PosixPath);

// The platform's line ending, as fwreport-cli writes it.
std::string_view ExpectedNewline();
