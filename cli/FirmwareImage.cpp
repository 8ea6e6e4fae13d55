// SPDX-License-Identifier: MIT
#include "FirmwareImage.h"

#include "firmware/Firmware.h"
#include "Console.h"  // SystemTextToUtf8
#include "ReadOnlyFile.h"

#include <exception>

namespace {

// Marked noreturn, so a call to it can end a branch of a function that returns a value.
[[noreturn]] void Fail(const std::string& Path, const std::string& Problem)
{
    throw EFirmwareImageError("the image file '" + Path + "' " + Problem);
}

}  // namespace

std::string ReadFirmwareImage(const std::string& Path)
{
    try {
        TReadOnlyFile File(Path, TFileUse::Positioned, "a firmware image");
        // End is the file's length; anything shorter than one region is refused.
        const std::uint64_t End = File.End();
        if (End < FirmwareRegionSize)
            Fail(Path, "holds " + std::to_string(End) + " bytes, fewer than the " +
                           std::to_string(FirmwareRegionSize) + " of the firmware segment");
        // For example, a 1,048,576-byte image is read from offset 983,040, so exactly its last
        // 65,536 bytes.
        File.Seek(End - FirmwareRegionSize);

        std::string Region(FirmwareRegionSize, '\0');
        std::size_t Done = 0;
        // Read may return fewer bytes than asked for, so the loop continues; a count of zero means
        // the file ended early.
        while (Done < Region.size()) {
            const std::size_t Count = File.Read(Region.data() + Done, Region.size() - Done);
            if (Count == 0)
                Fail(Path, "ended after " + std::to_string(Done) + " of its last " +
                               std::to_string(FirmwareRegionSize) + " bytes (did it shrink while being read?)");
            Done += Count;
        }
        return Region;
    } catch (const EFileProblem& Problem) {
        // An EFileProblem is rethrown with the path named. Errors thrown by Fail inside the try do
        // not match this handler, so they are not wrapped twice.
        Fail(Path, Problem.what());
    }
}

std::optional<TFirmwareReport> ReadTodaysReport(const std::optional<std::string>& ImagePath, std::string& Error,
                                                TReportParts Parts)
{
    std::string Source;
    std::string StringsWindow;
    std::string Region;
    try {
        if (ImagePath) {
            Source = *ImagePath;
            Region = ReadFirmwareImage(Source);
            // For an image, the strings window is cut from the region; for the machine, one reader
            // call supplies both.
            StringsWindow = FirmwareStringsWindow(Region);
        } else {
            Source = SystemTextToUtf8(FirmwareSourceName());
            TMachineFirmware Read = ReadMachineFirmwareAsTheWindowDoes();
            StringsWindow = std::move(Read.StringsWindow);
            Region = std::move(Read.Region);
        }
    } catch (const EFirmwareImageError& Failure) {
        // Image errors are already UTF-8, while any other reader message passes through
        // SystemTextToUtf8.
        Error = Failure.what();
        return std::nullopt;
    } catch (const std::exception& Failure) {
        // The firmware reader's message, the one the window would show.
        Error = SystemTextToUtf8(Failure.what());
        return std::nullopt;
    }
    // Source is either the image path or the machine reader's source name.
    return BuildFirmwareReport(std::move(Source), StringsWindow, Region, Parts);
}
