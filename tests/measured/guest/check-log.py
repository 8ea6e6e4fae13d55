#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks one saved TPM event log (a folder as save-log.sh writes it) against
the TPM's own PCR values and tpm2_eventlog's reading, and what the firmware
of the named kind must have measured; with --cli, also fwreport-cli's own
reading of the same log, event for event, where it has --measured.

    check-log.py FOLDER KIND [--cli FWREPORT-CLI] [--live]

KIND is one of the firmware kinds below (seabios-tpm2, seabios-tpm12, ovmf-tpm2,
ovmf-secboot-tpm2, ovmf-plain-vars-tpm2). --live says the folder was just saved
from this machine's TPM, so that fwreport-cli's live mode (without
--event-log) is checked as well. Each check prints one line; the exit status
is 0 when all hold, 1 when one fails, 2 for a usage error, 77 when
tpm2_eventlog is missing.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

Failures = 0


def check(Condition, What, Detail=""):
    global Failures
    if Condition:
        print("ok: " + What)
    else:
        Failures += 1
        print("FAILED: " + What + (": " + Detail if Detail else ""))
    return Condition


def read_pcrs(Path):
    """pcrs.txt: BANK INDEX HEX lines -> {bank: {index: bytes}}."""
    Banks = {}
    with open(Path) as File:
        for Line in File:
            Bank, Index, Value = Line.split()
            Banks.setdefault(Bank, {})[int(Index)] = bytes.fromhex(Value)
    return Banks


def parse_tpm2_eventlog(Text):
    """The events and replayed PCRs in tpm2_eventlog's YAML, read line by line
    (its layout is fixed, and no YAML library is needed for it)."""
    Events, Pcrs = [], {}
    Section, Event, Algorithm, Bank, Block = None, None, None, None, None
    for Line in Text.splitlines():
        if Line in ("events:", "pcrs:"):
            Section = Line[:-1]
            continue
        # A text block ("|-"): an action's text, or an EV_IPL's string.
        if Block is not None:
            if Line.startswith(" " * Block):
                Event["text"] = Event.get("text", "") + Line[Block:]
                continue
            Block = None
        if Section == "events" and Line.endswith(": |-"):
            Block = len(Line) - len(Line.lstrip()) + 2
            continue
        if Section == "events":
            Match = re.match(r"^(- |  )(\w+): ?(.*)$", Line)
            Nested = re.match(r"^  (- |  )(\w+): ?(.*)$", Line)
            # An event begins at "- EventNum" (TPM 2.0), or at a PCRIndex
            # after the last event's (TPM 1.2, which has no numbers).
            if Match and (Match.group(1, 2) == ("- ", "EventNum") or (
                    Match.group(2) == "PCRIndex" and (Event is None or "pcr" in Event))):
                Event = {"digests": {}}
                Events.append(Event)
            if Match:
                Key, Value = Match.group(2), Match.group(3).strip('"')
                if Key == "PCRIndex":
                    Event["pcr"] = int(Value)
                elif Key == "EventType":
                    Event["type"] = Value
                elif Key == "Digest":  # the Spec ID event's single SHA-1 field
                    Event["digests"]["sha1"] = Value
                elif Key == "Event" and Value:
                    Event["data"] = Value
            elif Nested:
                Key, Value = Nested.group(2), Nested.group(3).strip('"')
                if Key == "AlgorithmId":
                    Algorithm = Value
                elif Key == "Digest":
                    Event["digests"][Algorithm] = Value
                elif Key == "UnicodeName":
                    Event["variable"] = Value
                elif Key == "VariableData":
                    Event["variable_data"] = Value
                elif Key == "ImageLengthInMemory":
                    Event["image_length"] = int(Value)
                elif Key == "DevicePath":
                    Event["device_path"] = Value.strip("'")
        elif Section == "pcrs":
            BankLine = re.match(r"^  (\w+):$", Line)
            PcrLine = re.match(r"^    (\d+)\s*: 0x([0-9a-f]+)$", Line)
            if BankLine:
                Bank = BankLine.group(1)
            elif PcrLine:
                Pcrs.setdefault(Bank, {})[int(PcrLine.group(1))] = bytes.fromhex(PcrLine.group(2))
    return Events, Pcrs


Hashes = {"sha1": hashlib.sha1, "sha256": hashlib.sha256, "sha384": hashlib.sha384, "sha512": hashlib.sha512}


def replay(Events, Bank, Pcr):
    Value = bytes(Hashes[Bank]().digest_size)
    for Event in Events:
        if Event.get("pcr") == Pcr and Event.get("type") != "EV_NO_ACTION" and Bank in Event["digests"]:
            Value = Hashes[Bank](Value + bytes.fromhex(Event["digests"][Bank])).digest()
    return Value


def types_in(Events, Pcr):
    return [Event["type"] for Event in Events if Event.get("pcr") == Pcr and Event.get("type") != "EV_NO_ACTION"]


def variable(Events, Name):
    for Event in Events:
        if Event.get("type") == "EV_EFI_VARIABLE_DRIVER_CONFIG" and Event.get("variable") == Name:
            return Event
    return None


def check_kind(Kind, Events, Pcrs):
    """What each firmware measures, as seen in these guests."""
    Agile = bool(Events) and Events[0].get("type") == "EV_NO_ACTION"
    Banks = sorted({Bank for Event in Events[1 if Agile else 0:] for Bank in Event["digests"]})
    if Kind == "seabios-tpm12":
        check(not Agile and all(list(Event["digests"]) == ["sha1"] for Event in Events),
              "the log is in the TPM 1.2 form: SHA-1 digests only, no Spec ID event")
    else:
        check(Agile, "the log is in the crypto-agile form, with a Spec ID event first")
        check(set(Banks) >= {"sha1", "sha256"}, "its events carry sha1 and sha256 digests", ",".join(Banks))
    if Kind.startswith("seabios"):
        # SeaBIOS measures nothing of its own code into PCR 0: only the
        # separator, so PCR 0 is H(zeros || the separator's digest).
        Zero = types_in(Events, 0)
        check(Zero == ["EV_SEPARATOR"], "PCR 0 holds only a separator", " ".join(Zero))
        for Bank, Values in Pcrs.items():
            Separators = [Event for Event in Events if Event.get("pcr") == 0 and Event.get("type") == "EV_SEPARATOR"]
            if Bank in Hashes and Separators and Bank in Separators[0]["digests"]:
                Expected = Hashes[Bank](bytes(Hashes[Bank]().digest_size) +
                                        bytes.fromhex(Separators[0]["digests"][Bank])).digest()
                check(Values.get(0) == Expected, "the TPM's PCR 0 (%s) is the separator's extension alone" % Bank)
    else:
        Zero = types_in(Events, 0)
        check("EV_S_CRTM_VERSION" in Zero, "PCR 0 has the firmware's version text (EV_S_CRTM_VERSION)")
        check(any(Type.startswith("EV_EFI_PLATFORM_FIRMWARE_BLOB") for Type in Zero),
              "PCR 0 has the firmware volumes (EV_EFI_PLATFORM_FIRMWARE_BLOB)")
        Policy = {Name: variable(Events, Name) for Name in ("SecureBoot", "PK", "KEK", "db", "dbx")}
        check(all(Policy.values()), "PCR 7 has the SecureBoot, PK, KEK, db and dbx variables",
              " ".join(Name for Name, Event in Policy.items() if not Event))
        On = Policy["SecureBoot"] is not None and Policy["SecureBoot"].get("variable_data") == "01"
        Authorities = [Event for Event in Events if Event.get("type") == "EV_EFI_VARIABLE_AUTHORITY"]
        if Kind == "ovmf-secboot-tpm2":
            check(On, "Secure Boot is on (SecureBoot = 01)")
            check(all(Policy[Name] is not None and Policy[Name].get("variable_data")
                      for Name in ("PK", "KEK", "db")), "PK, KEK and db are not empty")
            # The firmware names the db entry that verified shim, shim the
            # entry of its own list (MokListRT, Debian's CA) that verified grub.
            Names = [Event.get("variable") for Event in Authorities]
            check("db" in Names and "MokListRT" in Names,
                  "PCR 7 names the authorities that verified shim (db) and grub (MokListRT)", " ".join(map(str, Names)))
        else:
            check(not On, "Secure Boot is off")
            check(all(Event.get("variable") not in ("db", "MokListRT") for Event in Authorities),
                  "no db or MokListRT entry verified anything")
        if Kind == "ovmf-plain-vars-tpm2":
            check(all(Policy[Name] is not None and not Policy[Name].get("variable_data")
                      for Name in ("PK", "KEK", "db", "dbx")), "PK, KEK, db and dbx are empty")


def check_boot_chain(Document, Events, Name):
    """Every event but EV_NO_ACTION is shown once, in one part; the boot
    chain's events are tpm2_eventlog's, event for event: PCR, type, digests,
    and what tpm2_eventlog reads of their data."""
    Policy = Document.get("secure_boot") or {}
    Chain = Document.get("boot_chain", [])
    Parts = (Document.get("firmware_events", []) + Document.get("drivers", []) + Policy.get("variables", []) +
             Policy.get("authorities", []) + Chain)
    Shown = sorted(Event.get("event") for Event in Parts)
    Expected = [Index for Index, Event in enumerate(Events) if Event.get("type") != "EV_NO_ACTION"]
    check(Shown == Expected, "each of the %d events of %s is shown once" % (len(Expected), Name),
          "shown %s" % Shown)
    check(not Document.get("problems"), "no event of %s has a problem" % Name, repr(Document.get("problems")))
    Prefixes = {"grub_command": "grub_cmd: ", "kernel_command_line": "kernel_cmdline: ",
                "module_command_line": "module_cmdline: "}
    Wrong = []
    for Event in Chain:
        Index = Event.get("event")
        Theirs = Events[Index] if isinstance(Index, int) and 0 <= Index < len(Events) else {}
        Same = (Event.get("pcr"), Event.get("type"), Event.get("digests")) == (
            Theirs.get("pcr"), Theirs.get("type"), Theirs.get("digests")) and Event.get("proof") in (
            "proven", "not covered")
        Kind = Event.get("kind")
        if Theirs.get("type") == "EV_IPL":
            # tpm2_eventlog shows the string with its NUL as \0, in quotes.
            Text = Theirs.get("text", "").strip('"')
            Same = Same and Prefixes.get(Kind, "") + Event.get("text", "") + "\\0" == Text
        elif Theirs.get("type") in ("EV_EFI_ACTION", "EV_ACTION"):
            # Its text, or (EV_ACTION of a BIOS) its bytes in hex.
            Same = Same and (Event.get("text") == Theirs.get("text") or
                             Event.get("text", "").encode().hex() == Theirs.get("data"))
        elif Theirs.get("type") == "EV_EFI_VARIABLE_BOOT":
            Same = Same and Event.get("name") == Theirs.get("variable")
        elif Theirs.get("type") == "EV_EFI_BOOT_SERVICES_APPLICATION":
            Path = Event.get("file_path") or ""
            Same = Same and Event.get("length") == Theirs.get("image_length") and (
                bool(Event.get("device_path")) == bool(Theirs.get("device_path"))) and (
                Path.encode("utf-16-le").hex() in Theirs.get("device_path", ""))
        if not Same:
            Wrong.append((Event, Theirs))
    check(Chain and not Wrong, "its %d boot chain events from %s are tpm2_eventlog's, event for event"
          % (len(Chain), Name), repr(Wrong[:1]))


def cli_supports_measured(Cli):
    Help = subprocess.run([Cli, "--help"], capture_output=True, text=True)
    return "--measured" in Help.stdout + Help.stderr


def check_cli(Cli, Folder, Kind, Events, Pcrs, Live):
    """fwreport-cli --measured --json on the saved log (with the saved PCRs as
    the TPM's values) and, in the guest, on the live one. Its JSON: event_log
    (format, events), tpm (version), pcrs ([{pcr, bank, tpm, replay,
    verdict}]), firmware_events and drivers ([{event, pcr, type, digests}]),
    secure_boot (enabled, variables [{event, name, digests}], authorities
    [{event, name}]); "event" is the event's number in the log, the Spec ID
    event being 0."""
    Log = os.path.join(Folder, "binary_bios_measurements")
    Runs = [("the saved log", [Cli, "--measured", "--json", "--event-log", Log,
                               "--pcr-values", os.path.join(Folder, "pcrs.txt")])]
    if Live:
        Runs.append(("the live log", [Cli, "--measured", "--json"]))
    Agile = Kind != "seabios-tpm12"
    for Name, Command in Runs:
        Run = subprocess.run(Command, capture_output=True, text=True)
        if not check(Run.returncode == 0, "fwreport-cli --measured --json on %s succeeds" % Name, Run.stderr.strip()):
            continue
        try:
            Document = json.loads(Run.stdout)
        except ValueError as Error:
            check(False, "its output on %s is JSON" % Name, str(Error))
            continue
        Read = Document.get("event_log") or {}
        check(Read.get("format") == ("crypto-agile" if Agile else "sha1"),
              "it reads %s in the %s form" % (Name, "crypto-agile" if Agile else "sha1"), repr(Read.get("format")))
        check(Read.get("events") == len(Events), "it counts tpm2_eventlog's %d events in %s" % (len(Events), Name),
              repr(Read.get("events")))
        # Every event it shows is the one tpm2_eventlog shows at that number.
        Shown = Document.get("firmware_events", []) + Document.get("drivers", [])
        Wrong = [Event for Event in Shown
                 if not isinstance(Event.get("event"), int) or not 0 <= Event["event"] < len(Events) or
                 (Event.get("pcr"), Event.get("type"), Event.get("digests")) !=
                 (Events[Event["event"]].get("pcr"), Events[Event["event"]].get("type"), Events[Event["event"]]["digests"])]
        check(Shown and not Wrong, "its %d firmware and driver events from %s are tpm2_eventlog's, event for event"
              % (len(Shown), Name), repr(Wrong[:1]))
        Firmware = {Index for Index, Event in enumerate(Events) if Event.get("pcr") == 0 and Event.get("type") in (
            "EV_S_CRTM_VERSION", "EV_S_CRTM_CONTENTS", "EV_EFI_PLATFORM_FIRMWARE_BLOB", "EV_EFI_PLATFORM_FIRMWARE_BLOB2",
            "EV_POST_CODE", "EV_POST_CODE2")}
        Theirs = {Event.get("event") for Event in Document.get("firmware_events", [])}
        check(Firmware <= Theirs, "it shows each of the firmware's own PCR 0 events (%s)" % Name,
              "missing %s" % sorted(Firmware - Theirs))
        Policy = Document.get("secure_boot") or {}
        # shim measures SbatLevel as an authority, but it is a policy
        # variable: it verifies nothing.
        Variables = {Index for Index, Event in enumerate(Events) if Event.get("type") == "EV_EFI_VARIABLE_DRIVER_CONFIG"
                     or (Event.get("type") == "EV_EFI_VARIABLE_AUTHORITY" and Event.get("variable") == "SbatLevel")}
        check({Variable.get("event") for Variable in Policy.get("variables", [])} == Variables and all(
            (Variable.get("name"), Variable.get("digests")) ==
            (Events[Variable["event"]].get("variable"), Events[Variable["event"]]["digests"])
            for Variable in Policy.get("variables", [])),
              "its Secure Boot variables from %s are tpm2_eventlog's, event for event" % Name)
        Authorities = {Index for Index, Event in enumerate(Events)
                       if Event.get("type") == "EV_EFI_VARIABLE_AUTHORITY" and Index not in Variables}
        check({Authority.get("event") for Authority in Policy.get("authorities", [])} == Authorities,
              "its authorities from %s are tpm2_eventlog's" % Name)
        check_boot_chain(Document, Events, Name)
        SecureBoot = variable(Events, "SecureBoot")
        check(Policy.get("enabled") == (None if SecureBoot is None else SecureBoot.get("variable_data") == "01"),
              "it says Secure Boot is %s (%s)" % ({True: "on", False: "off", None: "not measured"}[
                  None if SecureBoot is None else SecureBoot.get("variable_data") == "01"], Name),
              repr(Policy.get("enabled")))
        # PCR 0-7 in one bank, sha256 where the log has it: the replay is the
        # TPM's value, and so judged.
        Shown = Document.get("pcrs", [])
        Bank = "sha256" if Agile else "sha1"
        check([Pcr.get("pcr") for Pcr in Shown] == list(range(8)) and all(Pcr.get("bank") == Bank for Pcr in Shown),
              "it shows PCR 0-7 in the %s bank (%s)" % (Bank, Name))
        Wrong = [Pcr for Pcr in Shown if Pcr.get("replay") is None or Pcr.get("tpm") is None or
                 bytes.fromhex(Pcr["replay"]) != Pcrs.get(Bank, {}).get(Pcr["pcr"]) or
                 bytes.fromhex(Pcr["tpm"]) != Pcrs.get(Bank, {}).get(Pcr["pcr"]) or Pcr.get("verdict") != "matches"]
        check(Shown and not Wrong, "its replay of %s is the TPM's PCRs, each judged \"matches\"" % Name, repr(Wrong[:1]))
        if Name == "the live log":
            check((Document.get("tpm") or {}).get("version") == (2 if Agile else 1),
                  "it names the TPM's version", repr(Document.get("tpm")))


def main(Arguments):
    if len(Arguments) < 2 or Arguments[1] not in ("seabios-tpm2", "seabios-tpm12", "ovmf-tpm2",
                                                   "ovmf-secboot-tpm2", "ovmf-plain-vars-tpm2"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    Folder, Kind = Arguments[0], Arguments[1]
    Cli = Arguments[Arguments.index("--cli") + 1] if "--cli" in Arguments else None
    Live = "--live" in Arguments
    if shutil.which("tpm2_eventlog") is None:
        print("check-log.py: tpm2_eventlog is missing (apt-get install tpm2-tools)", file=sys.stderr)
        return 77
    Log = os.path.join(Folder, "binary_bios_measurements")
    Pcrs = read_pcrs(os.path.join(Folder, "pcrs.txt"))
    Run = subprocess.run(["tpm2_eventlog", Log], capture_output=True, text=True)
    if not check(Run.returncode == 0, "tpm2_eventlog reads the log", Run.stderr.strip()):
        return 1
    with open(os.path.join(Folder, "tpm2_eventlog.txt")) as File:
        check(File.read() == Run.stdout, "the saved tpm2_eventlog output is tpm2_eventlog's on this log")
    Events, Theirs = parse_tpm2_eventlog(Run.stdout)
    check(len(Events) > 5, "the log has events", "%d events" % len(Events))
    # tpm2_eventlog's replay, ours, and the TPM's PCRs agree on every PCR the
    # log extends.
    for Bank in sorted(Theirs):
        Own = {Pcr: replay(Events, Bank, Pcr) for Pcr in Theirs[Bank]} if Bank in Hashes else Theirs[Bank]
        check(Own == Theirs[Bank], "replaying the %s bank gives tpm2_eventlog's values" % Bank)
        if check(Bank in Pcrs, "the TPM has a %s bank" % Bank):
            Differ = [Pcr for Pcr in sorted(Theirs[Bank]) if Pcrs[Bank].get(Pcr) != Theirs[Bank][Pcr]]
            check(not Differ, "the replayed %s PCRs %s are the TPM's" % (Bank, ",".join(map(str, sorted(Theirs[Bank])))),
                  "PCR %s differ" % ",".join(map(str, Differ)))
    check_kind(Kind, Events, Pcrs)
    if Cli:
        if cli_supports_measured(Cli):
            check_cli(Cli, Folder, Kind, Events, Pcrs, Live)
        else:
            print("skipped: %s has no --measured mode, so its reading is not compared" % Cli)
    return 1 if Failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
