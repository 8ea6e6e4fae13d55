// SPDX-License-Identifier: MIT
// Giving up root in a test's child process, so that what runs there meets
// the refusals an ordinary user meets.
#pragma once

#include <functional>
#include <optional>
#include <string>

// When the process runs as root: drops every supplementary group, then
// becomes group and user nobody (65534), for good. Returns true when the
// process is not root afterwards (also when it never was), false when a
// step failed. Only async-signal-safe calls: a child may call it between
// fork and exec.
bool DropRootInChild() noexcept;

// Runs Work in a child process that has given up root, and returns the
// text it returned, sent back through a pipe: "cannot drop root" when the
// child could not, none when the child died before it exited.
std::optional<std::string> ReportAsOrdinaryUser(const std::function<std::string()>& Work);
