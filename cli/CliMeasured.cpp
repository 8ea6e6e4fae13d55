// SPDX-License-Identifier: MIT
#include "CliMeasured.h"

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
    // Reads in 64 KiB pieces and stops as soon as the total passes Limit. A file of exactly Limit
    // bytes is accepted, and at most Limit plus one piece is held.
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

// The message points to --measured, whose run reads logs up to MaxEventLogSize without this
// smaller limit.
std::string TooLargeToKeep(std::size_t Size)
{
    return "holds " + std::to_string(Size) + " bytes, more than the " + std::to_string(MaxReportedEventLogSize) +
           " a report keeps (fwreport-cli --measured shows it)";
}

}  // namespace

// Reads the measured part for a report, and reads nothing when an image is reported without an
// event log. Problems with given files are failures carrying a status. Problems with the machine's
// own log go into Problem, and the report goes on without the part.
TMeasuredReading ReadMeasuredPart(const TCliOptions& Options)
{
    TMeasuredReading Reading;
    if (!Options.EventLogPath && Options.ImagePath)
        return Reading;
    // This Fail shadows the file's own. It sets the failure, then returns a copy of Reading, so
    // each early return carries it.
    auto Fail = [&](int Status, const std::string& Message) {
        Reading.FailureStatus = Status;
        Reading.Failure = Message;
        return Reading;
    };
    TTpmPcrValues Tpm;
    // The PCR values file is read before the log, so a bad one is reported first. It replaces the
    // machine's values.
    if (Options.PcrValuesPath) {
        try {
            Tpm = ParsePcrValuesText(ReadSavedFile(*Options.PcrValuesPath, "a PCR values file", 1u << 20));
        } catch (const EFileProblem& Problem) {
            return Fail(ExitUsageError, "the PCR values file '" + *Options.PcrValuesPath + "' " + Problem.what());
        } catch (const EPcrValuesError& Problem) {
            return Fail(ExitUsageError, "the PCR values file '" + *Options.PcrValuesPath + "': " + Problem.what());
        }
    }
    std::string Source;
    std::string Log;
    if (Options.EventLogPath) {
        Source = *Options.EventLogPath;
        try {
            Log = ReadSavedFile(Source, "an event log", MaxEventLogSize);
        } catch (const EFileProblem& Problem) {
            return Fail(ExitReadFailure, "the event log '" + Source + "' " + Problem.what());
        }
        // A log may be read up to MaxEventLogSize, but a report keeps no more than
        // MaxReportedEventLogSize. A log between the two is refused here with TooLargeToKeep's
        // message.
        if (Log.size() > MaxReportedEventLogSize)
            return Fail(ExitReadFailure, "the event log '" + Source + "' " + TooLargeToKeep(Log.size()));
        try {
            Reading.Report = BuildMeasuredReport(Source, Log, std::move(Tpm));
        } catch (const EEventLogError& Error) {
            return Fail(ExitReadFailure, "the event log '" + Source + "' cannot be read: " + Error.what());
        }
        return Reading;
    }
    Source = MachineEventLogSource();
    try {
        Log = ReadMachineEventLog();
    } catch (const EMeasuredReadError& Error) {
        // A machine without a TPM leaves Problem empty: the report simply has no measured part.
        if (Error.Problem != TMeasuredReadProblem::NoTpm)
            Reading.Problem = SystemTextToUtf8(Error.what());
        return Reading;
    }
    if (Log.size() > MaxReportedEventLogSize) {
        Reading.Problem = "the event log '" + Source + "' " + TooLargeToKeep(Log.size());
        return Reading;
    }
    // The machine's PCR values are read only when no file gave them.
    if (!Options.PcrValuesPath)
        Tpm = ReadMachinePcrValues();
    try {
        Reading.Report = BuildMeasuredReport(Source, Log, std::move(Tpm));
    } catch (const EEventLogError& Error) {
        Reading.Problem = "the event log '" + Source + "' cannot be read: " + Error.what();
    }
    return Reading;
}

// Prints the measured part on its own. Unlike ReadMeasuredPart, it applies no
// MaxReportedEventLogSize limit, and any problem reading the machine's log ends the run with
// ExitReadFailure.
TCliResult RunMeasured(const TCliOptions& Options)
{
    TTpmPcrValues Tpm;
    if (Options.PcrValuesPath) {
        try {
            Tpm = ParsePcrValuesText(ReadSavedFile(*Options.PcrValuesPath, "a PCR values file", 1u << 20));
        } catch (const EFileProblem& Problem) {
            return Fail(ExitUsageError, "the PCR values file '" + *Options.PcrValuesPath + "' " + Problem.what());
        } catch (const EPcrValuesError& Problem) {
            return Fail(ExitUsageError, "the PCR values file '" + *Options.PcrValuesPath + "': " + Problem.what());
        }
    }

    std::string Source;
    std::string Log;
    if (Options.EventLogPath) {
        Source = *Options.EventLogPath;
        try {
            Log = ReadSavedFile(Source, "an event log", MaxEventLogSize);
        } catch (const EFileProblem& Problem) {
            return Fail(ExitReadFailure, "the event log '" + Source + "' " + Problem.what());
        }
    } else {
        Source = MachineEventLogSource();
        try {
            Log = ReadMachineEventLog();
        } catch (const EMeasuredReadError& Error) {
            return Fail(ExitReadFailure, SystemTextToUtf8(Error.what()));
        }
        // The values of the TPM that made the log, where the system shows them.
        if (!Options.PcrValuesPath)
            Tpm = ReadMachinePcrValues();
    }

    TMeasuredReport Report;
    try {
        Report = BuildMeasuredReport(Source, Log, std::move(Tpm));
    } catch (const EEventLogError& Error) {
        return Fail(ExitReadFailure, "the event log '" + Source + "' cannot be read: " + Error.what());
    }
    TCliResult Result;
    // JSON for the Json mode, the text view for any other.
    Result.Output = Options.Mode == TOutputMode::Json ? FormatMeasuredJson(Report) : FormatMeasuredText(Report);
    Result.OutputComplete = true;
    return Result;
}
