// SPDX-License-Identifier: MIT
#include "MeasuredRun.h"

#include "BootPartition.h"
#include "Console.h"
#include "EventLog.h"
#include "firmware/MeasuredBoot.h"
#include "PcrValuesText.h"
#include "ReadOnlyFile.h"
#include "Text.h"

namespace {

// A saved file whole, at most Limit bytes. Throws EFileProblem.
std::string ReadSavedFile(const std::string& Path, const std::string& Expected, std::uint64_t Limit)
{
    try {
        return ReadWholeFile(Path, Limit, Expected);
    } catch (const EFileTooLarge&) {
        throw EFileProblem("holds more than " + std::to_string(Limit) + " bytes, more than " + Expected +
                           " ever does");
    }
}

// What --measured and a report's measured part read: the PCR values file,
// then the saved log or the machine's with its TPM's values.
struct TLogRead {
    std::string Source, Log;
    TTpmPcrValues Tpm;
    int FailureStatus = ExitSuccess;  // a file the command line names cannot be used
    std::string Failure;
    std::optional<TMeasuredReadProblem> MachineProblem;  // with Failure: the machine's reader's message
};

// The folder whose files the boot applications are checked against: --esp
// DIR, else the machine's mounted partition where the machine's log is
// read (a saved log is another boot's; a trial reads what it was told).
std::optional<std::string> EspFolderFor(const TOptions& Options)
{
    if (Options.EspPath)
        return Options.EspPath;
    if (Options.EventLogPath)
        return std::nullopt;
    return MachineEspFolder();
}

// Each boot application of the report checked on Folder. The machine's
// partition that cannot be opened (not root) leaves every file unread, with
// why; a folder the command line names is the caller's to mend.
void CheckBootApplications(const TOptions& Options, const std::string& Folder, TMeasuredReading& Reading)
{
    std::optional<TFolder> Opened;
    std::string Problem;
    try {
        Opened.emplace(Folder);
    } catch (const EFileProblem& Error) {
        if (Options.EspPath) {
            Reading.Report.reset();
            Reading.FailureStatus = ExitUsageError;
            Reading.Failure = "the ESP folder '" + Folder + "' " + Error.what();
            return;
        }
        Problem = "'" + Folder + "' " + Error.what();
    }
    Reading.Report->BootFiles = CheckBootFiles(Reading.Report->Facts, Folder, [&](const std::vector<std::string>& Names) {
        if (!Opened) {
            TPartitionFile File;
            File.State = TPartitionFile::TState::Unreadable;
            File.Problem = Problem;
            return File;
        }
        return ReadPartitionFile(*Opened, Names, MaxBootFileSize);
    });
}

TLogRead ReadLog(const TOptions& Options, std::uint64_t Limit)
{
    TLogRead Read;
    try {
        if (Options.PcrValuesPath)
            Read.Tpm = ParsePcrValuesText(ReadSavedFile(*Options.PcrValuesPath, "a PCR values file", 1u << 20));
    } catch (const EFileProblem& Problem) {
        Read.FailureStatus = ExitUsageError;
        Read.Failure = "the PCR values file '" + *Options.PcrValuesPath + "' " + Problem.what();
        return Read;
    } catch (const EPcrValuesError& Problem) {
        Read.FailureStatus = ExitUsageError;
        Read.Failure = "the PCR values file '" + *Options.PcrValuesPath + "': " + Problem.what();
        return Read;
    }
    if (Options.EventLogPath) {
        Read.Source = *Options.EventLogPath;
        try {
            Read.Log = ReadSavedFile(Read.Source, "an event log", MaxEventLogSize);
            if (Read.Log.size() > Limit)
                throw EFileProblem("holds " + std::to_string(Read.Log.size()) + " bytes, more than the " +
                                   std::to_string(Limit) + " a report keeps (fwreport-cli --measured shows it)");
        } catch (const EFileProblem& Problem) {
            Read.FailureStatus = ExitReadFailure;
            Read.Failure = "the event log '" + Read.Source + "' " + Problem.what();
        }
        return Read;
    }
    Read.Source = MachineEventLogSource();
    try {
        Read.Log = ReadMachineEventLog();
    } catch (const EMeasuredReadError& Error) {
        Read.MachineProblem = Error.Problem;
        Read.Failure = SystemTextToUtf8(Error.what());
        return Read;
    }
    if (Read.Log.size() > Limit) {
        Read.MachineProblem = TMeasuredReadProblem::Failed;
        Read.Failure = "the event log '" + Read.Source + "' holds " + std::to_string(Read.Log.size()) +
                       " bytes, more than the " + std::to_string(Limit) + " a report keeps";
        return Read;
    }
    // The values of the TPM that made the log, where the system shows them.
    if (!Options.PcrValuesPath)
        Read.Tpm = ReadMachinePcrValues();
    return Read;
}

}  // namespace

TMeasuredReading ReadMeasuredPart(const TOptions& Options, TMeasuredNeed Need)
{
    TMeasuredReading Reading;
    if (!Options.EventLogPath && Options.ImagePath)
        return Reading;
    const bool Whole = Need == TMeasuredNeed::WholeLog;
    TLogRead Read = ReadLog(Options, Whole ? MaxEventLogSize : MaxReportedEventLogSize);
    if (Read.FailureStatus != ExitSuccess) {
        Reading.FailureStatus = Read.FailureStatus;
        Reading.Failure = std::move(Read.Failure);
        return Reading;
    }
    if (Read.MachineProblem) {
        // The whole report cannot be made without it; a report part is left out.
        if (Whole) {
            Reading.FailureStatus = ExitReadFailure;
            Reading.Failure = std::move(Read.Failure);
        } else if (*Read.MachineProblem != TMeasuredReadProblem::NoTpm) {
            Reading.Problem = std::move(Read.Failure);
            Reading.Unreadable = *Read.MachineProblem == TMeasuredReadProblem::Failed;
        }
        return Reading;
    }
    try {
        Reading.Report = BuildMeasuredReport(Read.Source, std::move(Read.Log), std::move(Read.Tpm));
    } catch (const EEventLogError& Error) {
        const std::string Message = "the event log '" + Read.Source + "' cannot be read: " + Error.what();
        // A log the command line names is the caller's to mend.
        if (Options.EventLogPath || Whole) {
            Reading.FailureStatus = ExitReadFailure;
            Reading.Failure = Message;
        } else {
            Reading.Problem = Message;
            Reading.Unreadable = true;
        }
    }
    if (Reading.Report && Options.Measured)
        if (const std::optional<std::string> Folder = EspFolderFor(Options))
            CheckBootApplications(Options, *Folder, Reading);
    return Reading;
}
