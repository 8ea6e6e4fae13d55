// What the root helper holds while it runs: before the read, nothing it
// inherited but its three standard descriptors; after it, no privilege and
// no system call beyond what writing the bytes and an error line takes.
#pragma once

// Closes every descriptor above 2 and empties the environment, so that the
// read and the write depend on nothing the caller left behind (pkexec
// cleans both too, but the helper must not rely on it). Throws
// std::system_error naming the step that failed.
void ShedInheritance();

// Once the bytes are read and the device is closed: no new privileges, no
// core dump and not dumpable (nothing read may leave the process but by
// the write), every capability and root given up (user and group nobody,
// no supplementary groups), then a seccomp filter that lets through only
// write, exit, exit_group and what allocating memory for an error message
// needs; any other call kills the process. Throws std::system_error naming
// the step that failed; a process in which a step failed must not write.
void GiveUpPrivileges();
