// SPDX-License-Identifier: MIT
// fwreport-read-firmware ADDRESS COUNT: writes the COUNT bytes of the
// firmware segment from physical address ADDRESS onward to standard output,
// read from /dev/mem. The window runs it through pkexec when it may not open
// /dev/mem itself, so it is the only part of fwreport that ever runs as root:
// it takes nothing but its two numbers, reads no environment variable and no
// file but /dev/mem, and refuses every range outside 0xF0000-0xFFFFF before
// it opens anything. It reads with nothing inherited but its standard
// descriptors and writes with no privilege left (Confinement.h).
//
// ADDRESS and COUNT are read by ParseHelperArguments (HelperArguments.h).
//
// Exit status: 0 with exactly COUNT bytes written; 1 when the bytes cannot
// be read or written (the reader's message on standard error); 2 for any
// other input (one line on standard error, nothing on standard output,
// nothing read).
#include "Confinement.h"
#include "firmware/Firmware.h"
#include "HelperArguments.h"
#include "WriteAll.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

namespace {

const char* const ProgramName = "fwreport-read-firmware";

// Writes Text, then a line end, to standard error, whatever it holds.
void Say(const std::string& Text)
{
    WriteAll(STDERR_FILENO, std::string(ProgramName) + ": " + Text + "\n");
}

}  // namespace

int main(int ArgumentCount, char** Arguments)
{
    const THelperRequest Request = ParseHelperArguments(ArgumentCount, Arguments);
    if (!Request.Refusal.empty()) {
        Say(Request.Refusal);
        return 2;
    }

    // A reader that goes away is reported as EPIPE, not by a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::string Bytes;
    try {
        ShedInheritance();
        Bytes = ReadFirmware(Request.Address, Request.Count);
        RequireFirmwareLength(Bytes, Request.Count);
        // The device is closed again: the write may block for as long as
        // the reader likes, and needs nothing of root.
        GiveUpPrivileges();
    } catch (const std::exception& Error) {
        Say(Error.what());
        return 1;
    }
    if (const int Error = WriteAll(STDOUT_FILENO, Bytes); Error != 0) {
        Say(std::string("cannot write the firmware bytes to standard output: ") + std::strerror(Error));
        return 1;
    }
    return 0;
}
