// SPDX-License-Identifier: MIT
#include "MeasuredRun.h"

#include "Console.h"
#include "EventLog.h"
#include "MeasuredBoot.h"
#include "MeasuredJson.h"
#include "MeasuredText.h"
#include "PcrValuesText.h"
#include "ReadOnlyFile.h"
#include "Text.h"

namespace {

// A saved file whole, at most Limit bytes. Throws EFileProblem.
std::string ReadSavedFile(const std::string& Path, const std::string& Expected, std::uint64_t Limit)
{
    TReadOnlyFile File(Path, TFileUse::Regular, Expected);
    std::string Bytes;
    char Buffer[65536];
    while (const std::size_t Count = File.Read(Buffer, sizeof Buffer)) {
        Bytes.append(Buffer, Count);
        if (Bytes.size() > Limit)
            throw EFileProblem("holds more than " + std::to_string(Limit) + " bytes, more than " + Expected +
                               " ever does");
    }
    return Bytes;
}

TCliResult Fail(int ExitStatus, const std::string& Message)
{
    TCliResult Result;
    Result.ExitStatus = ExitStatus;
    Result.Errors = ErrorLine(Message);
    return Result;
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

TLogRead ReadLog(const TCliOptions& Options, std::uint64_t Limit)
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

TMeasuredReading ReadMeasuredPart(const TCliOptions& Options)
{
    TMeasuredReading Reading;
    if (!Options.EventLogPath && Options.ImagePath)
        return Reading;
    TLogRead Read = ReadLog(Options, MaxReportedEventLogSize);
    if (Read.FailureStatus != ExitSuccess) {
        Reading.FailureStatus = Read.FailureStatus;
        Reading.Failure = std::move(Read.Failure);
        return Reading;
    }
    if (Read.MachineProblem) {
        if (*Read.MachineProblem != TMeasuredReadProblem::NoTpm)
            Reading.Problem = std::move(Read.Failure);
        Reading.Unreadable = *Read.MachineProblem == TMeasuredReadProblem::Failed;
        return Reading;
    }
    try {
        Reading.Report = BuildMeasuredReport(Read.Source, Read.Log, std::move(Read.Tpm));
    } catch (const EEventLogError& Error) {
        const std::string Message = "the event log '" + Read.Source + "' cannot be read: " + Error.what();
        // A log the command line names is the caller's to mend.
        if (Options.EventLogPath) {
            Reading.FailureStatus = ExitReadFailure;
            Reading.Failure = Message;
        } else {
            Reading.Problem = Message;
            Reading.Unreadable = true;
        }
    }
    return Reading;
}

TCliResult RunMeasured(const TCliOptions& Options)
{
    TLogRead Read = ReadLog(Options, MaxEventLogSize);
    if (Read.FailureStatus != ExitSuccess)
        return Fail(Read.FailureStatus, Read.Failure);
    if (Read.MachineProblem)
        return Fail(ExitReadFailure, Read.Failure);
    TMeasuredReport Report;
    try {
        Report = BuildMeasuredReport(Read.Source, Read.Log, std::move(Read.Tpm));
    } catch (const EEventLogError& Error) {
        return Fail(ExitReadFailure, "the event log '" + Read.Source + "' cannot be read: " + Error.what());
    }
    TCliResult Result;
    Result.Output = Options.Mode == TOutputMode::Json ? FormatMeasuredJson(Report) : FormatMeasuredText(Report);
    Result.OutputComplete = true;
    if (Report.ReplayDiffers())
        Result.ExitStatus = ExitReplayDiffers;
    return Result;
}
