// System information: the processor name shown by the statistics overlay,
// the core count every job driver sizes its bands by, and the start-up probe.
#pragma once

#include <cstddef>

// What the system knows about the processor.
struct CpuInfo {
  char name[256];        // vendor line followed by model line, at most 254 characters
  char vendor[90];       // vendor line as read, with its line end (empty when none)
  char model[256];       // model line as read (empty when none)
  int core_count;        // cached sysinfo_cpu_count, 0 = not asked yet
  int six_core_opteron;  // 1 when the name holds both "Opteron" and "Six-Core"
};

// Process-wide processor information; filled by sysinfo_probe, read by the
// statistics overlay and the compositor's thread rule.
extern CpuInfo cpu_info;

// Start-up probe, the first step of main: makes the executable's folder the
// working folder (Linux) and fills the name, vendor and flag of cpu_info.
void sysinfo_probe();

// Number of configured processors, at least 1; read once and cached in
// cpu_info.core_count. Called by every job driver to choose its band count.
int sysinfo_cpu_count();

// 1 when the processor runs AVX2 instructions (asked once; 0 where the
// compiler cannot ask, or off x86). The eight-pixel loops check it before
// they are used.
int sysinfo_cpu_has_avx2();

// Fills vendor, model, name and the six-core flag of `info` from the text of
// a /proc/cpuinfo file, with the probe's fallback order. Used by sysinfo_probe.
void sysinfo_parse_cpuinfo(const char* text, size_t length, CpuInfo* info);

// 1 when `name` contains both "Opteron" and "Six-Core"; used by the probes.
int sysinfo_six_core_opteron(const char* name);
