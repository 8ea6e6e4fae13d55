#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the shell sessions that README.md and docs/*.md show and checks that
what each command prints is what the page says it prints.

A session is a fenced block (``` with no language, or ```console) whose first
line starts with the prompt "$ ". Each "$ " line is a command; the lines up to
the next command are its expected output, standard output and standard error
together, as a terminal shows them. The commands of one block run one after
another in one shell, in a new empty folder, so that "$ echo $?" gives the
status of the command before it and a file one command writes is there for
the next.

  - fwreport-cli is the program under test (PROGRAM), and so is
    build/default/cli/fwreport-cli, as the README calls it.
  - A line "..." (indented or not) stands for any number of lines; a line
    ending in "..." matches any line that begins with what comes before it.
  - A comment line just before the block of the form
        <!-- example files: NAME=PATH NAME=PATH -->
    puts a copy of PATH (relative to the source tree) into the block's folder
    under NAME, so that a session can show a saved log or report.
  - A session that needs the running machine (sudo, a TPM) cannot be
    checked here: such a page shows a saved input instead, or writes the
    commands as a ```sh block, which is not a session.

  check-examples.py SOURCE-DIR PROGRAM [PAGE...]

Exit status 0 when every session matches, 1 when one does not (each
mismatch told with the page, the line and a diff), 77 when a firmware image
the sessions read is not installed.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARK = "\x1efwreport-doc-example\x1e"
FILES_COMMENT = re.compile(r"<!--\s*example files:(.*?)-->")


def sessions(path):
    """(first line number, commands, files) for each session of a page;
    commands is a list of (line number, command, expected lines)."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        fence = lines[i].strip()
        if fence in ("```", "```console") and i + 1 < len(lines) and lines[i + 1].startswith("$ "):
            files = {}
            for back in range(i - 1, max(i - 3, -1), -1):
                match = FILES_COMMENT.search(lines[back])
                if match:
                    for pair in match.group(1).split():
                        name, _, source = pair.partition("=")
                        files[name] = source
                    break
            commands = []
            j = i + 1
            while j < len(lines) and lines[j].strip() != "```":
                if lines[j].startswith("$ "):
                    commands.append((j + 1, lines[j][2:], []))
                else:
                    commands[-1][2].append(lines[j])
                j += 1
            found.append((i + 1, commands, files))
            i = j + 1
        elif fence.startswith("```"):
            # Any other block, skipped whole so that its lines are not
            # taken for a fence.
            j = i + 1
            while j < len(lines) and lines[j].strip() != "```":
                j += 1
            i = j + 1
        else:
            i += 1
    return found


def matches(expected, actual):
    """Whether the actual lines match the expected ones, with "..." lines
    and "..." line ends as wildcards."""
    if not expected:
        return not actual
    head = expected[0]
    if head.strip() == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    if not actual:
        return False
    if head.endswith("...") and head.strip() != "...":
        ok = actual[0].startswith(head[:-3])
    else:
        ok = actual[0] == head
    return ok and matches(expected[1:], actual[1:])


def run_session(source_dir, program, commands, files):
    with tempfile.TemporaryDirectory(prefix="fwreport-doc-") as folder:
        bindir = os.path.join(folder, ".bin")
        os.makedirs(bindir)
        os.symlink(program, os.path.join(bindir, "fwreport-cli"))
        os.makedirs(os.path.join(folder, "build", "default", "cli"))
        os.symlink(program, os.path.join(folder, "build", "default", "cli", "fwreport-cli"))
        for name, source in files.items():
            shutil.copyfile(os.path.join(source_dir, source), os.path.join(folder, name))
        script = ["__status=0"]
        for _, command, _ in commands:
            script.append("(exit $__status)")
            script.append(command)
            script.append("__status=$?")
            script.append("printf '%s\\n' '" + MARK + "'")
        environment = dict(os.environ)
        environment["PATH"] = bindir + os.pathsep + environment.get("PATH", "")
        environment["LC_ALL"] = "C.UTF-8"
        done = subprocess.run(["bash", "--norc", "--noprofile"], input=("\n".join(script) + "\n").encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=folder,
                              env=environment, timeout=120)
        text = done.stdout.decode("utf-8", "backslashreplace")
        outputs = text.split(MARK + "\n")
        return [part.split("\n")[:-1] if part.endswith("\n") else part.split("\n") for part in outputs[:-1]]


def main():
    if len(sys.argv) < 3:
        print("usage: check-examples.py SOURCE-DIR PROGRAM [PAGE...]", file=sys.stderr)
        return 2
    source_dir = os.path.abspath(sys.argv[1])
    program = os.path.abspath(sys.argv[2])
    pages = sys.argv[3:] or ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(source_dir, "docs"))
        if name.endswith(".md"))
    for image in ("/usr/share/seabios/bios.bin", "/usr/share/seabios/bios-256k.bin"):
        if not os.path.exists(image):
            print(f"skipped: {image} is not installed (Debian's seabios package)")
            return 77
    failures = 0
    checked = 0
    for page in pages:
        for first, commands, files in sessions(os.path.join(source_dir, page)):
            outputs = run_session(source_dir, program, commands, files)
            for (line, command, expected), actual in zip(commands, outputs):
                checked += 1
                while expected and expected[-1] == "":
                    expected = expected[:-1]
                while actual and actual[-1] == "":
                    actual = actual[:-1]
                if not matches(expected, actual):
                    failures += 1
                    print(f"{page}:{line}: '$ {command}' prints otherwise than the page shows:")
                    for diff in difflib.unified_diff(expected, actual, "the page", "the program", lineterm=""):
                        print("    " + diff)
            if len(outputs) != len(commands):
                failures += 1
                print(f"{page}:{first}: the session stopped after {len(outputs)} of {len(commands)} commands")
    print(f"{checked} commands checked, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
