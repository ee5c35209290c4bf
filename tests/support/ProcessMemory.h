#pragma once
#include <QtGlobal>

// What /proc/self/status tells of this process's memory, for the tests and
// benchmarks that measure what an operation holds.
namespace ProcessMemory {

// A field of /proc/self/status given in kB ("VmRSS:", "VmHWM:", "VmSize:"),
// in bytes; 0 when the file or the field cannot be read.
qint64 statusBytes(const char *field);
inline qint64 currentRss() { return statusBytes("VmRSS:"); }
inline qint64 peakRss() { return statusBytes("VmHWM:"); }
inline qint64 addressSpaceInUse() { return statusBytes("VmSize:"); }

// Starts a new peak from the memory in use now, after giving back what the
// heap holds free (else reusing it would count as nothing). False when the
// kernel did not take the reset.
bool resetPeakRss();

} // namespace ProcessMemory
