// Giving up root in a test's child process, so that what runs there meets
// the refusals an ordinary user meets.
#pragma once

// When the process runs as root: drops every supplementary group, then
// becomes group and user nobody (65534), for good. Returns true when the
// process is not root afterwards (also when it never was), false when a
// step failed. Only async-signal-safe calls: a child may call it between
// fork and exec.
bool DropRootInChild() noexcept;
