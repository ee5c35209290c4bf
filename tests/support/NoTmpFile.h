#pragma once

// Makes this process, and the programs it then runs, see file systems
// without O_TMPFILE (vfat, many network shares): such opens fail with
// EOPNOTSUPP. For a forked child, or a child process before its exec. False
// where it cannot be done (not x86-64, or seccomp not allowed).
bool refuseTmpFile();
