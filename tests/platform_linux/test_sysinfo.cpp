// The processor name from /proc/cpuinfo texts, the six-core flag, the probe's
// working folder and the core count.
#include "platform/sysinfo.h"

#include "tests/platform_linux/fs_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char kX86[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) CPU\n"
    "stepping\t: 7\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush "
    "mmx fxsr sse sse2 ss ht syscall nx pdpe1gb rdtscp lm constant_tsc rep_good nopl xtopology\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Xeon(R) CPU\n";

// An older ARM board: "Processor" and "Hardware" lines, no model name.
const char kArm[] =
    "Processor\t: ARMv7 Processor rev 4 (v7l)\n"
    "processor\t: 0\n"
    "BogoMIPS\t: 38.40\n"
    "\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm crc32\n"
    "CPU implementer\t: 0x41\n"
    "Hardware\t: BCM2835\n"
    "Revision\t: a02082\n";

// Only processor numbers: the scan keeps the last one, from its 14th character.
const char kMinimal[] =
    "processor\t: 0\n"
    "processor\t: 1\n"
    "processor\t: 12\n";

// A "Model name" line is found only by the scan of the whole text.
const char kModelNameCapital[] =
    "processor\t: 0\n"
    "Model name\t: Cortex-A72\n"
    "processor\t: 1\n";

const char kOpteron[] =
    "vendor_id\t: AuthenticAMD\n"
    "model name\t: Six-Core AMD Opteron(tm) Processor 2435\n";

std::string long_model_line() { return "model name\t: " + std::string(300, 'x') + "\n"; }

}  // namespace

TEST(CpuinfoParser, NameVendorAndModelFollowTheFallbackOrder) {
  struct Case {
    const char* label;
    std::string text;
    std::string vendor, model, name;
    int six_core;
  };
  const Case cases[] = {
      {"x86", kX86, "GenuineIntel\n", "Intel(R) Xeon(R) CPU\n", "GenuineIntel\nIntel(R) Xeon(R) CPU\n", 0},
      // Byte 14 on, as the column cut gives it for these field names.
      {"arm", kArm, "M2835\n", "RMv7 Processor rev 4 (v7l)\n", "M2835\nRMv7 Processor rev 4 (v7l)\n", 0},
      {"minimal", kMinimal, "", "2\n", "2\n", 0},
      {"Model name", kModelNameCapital, "", "Cortex-A72\n", "Cortex-A72\n", 0},
      {"opteron", kOpteron, "AuthenticAMD\n", "Six-Core AMD Opteron(tm) Processor 2435\n",
       "AuthenticAMD\nSix-Core AMD Opteron(tm) Processor 2435\n", 1},
      {"empty", "", "", "", "", 0},
      // A first line of the result is read with at most 149 characters.
      {"long model", long_model_line(), "", std::string(149, 'x'), std::string(149, 'x'), 0},
      // A result of 2 bytes or less is not accepted: the scan runs instead.
      {"short result", "model name\t: a\nprocessor\t: 0\n", "", "a\n", "a\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CpuInfo info{};
    info.core_count = 5;
    sysinfo_parse_cpuinfo(c.text.data(), c.text.size(), &info);
    EXPECT_EQ(std::string(info.vendor), c.vendor);
    EXPECT_EQ(std::string(info.model), c.model);
    EXPECT_EQ(std::string(info.name), c.name);
    EXPECT_EQ(info.six_core_opteron, c.six_core);
    EXPECT_EQ(info.core_count, 5);
  }
}

TEST(CpuinfoParser, NameIsCutTo254Characters) {
  // A vendor line of 89 characters and a scanned model of 156 characters.
  std::string text = "vendor_id\t: " + std::string(100, 'v') + "\n" + "Model name\t: " + std::string(155, 'm') + "\n";
  CpuInfo info{};
  sysinfo_parse_cpuinfo(text.data(), text.size(), &info);
  EXPECT_EQ(std::string(info.vendor), std::string(89, 'v'));
  EXPECT_EQ(std::string(info.model), std::string(155, 'm') + "\n");
  EXPECT_EQ(std::strlen(info.name), 245u);

  std::string longer = "vendor_id\t: v\n" + std::string("Model name\t: ") + std::string(400, 'm');
  sysinfo_parse_cpuinfo(longer.data(), longer.size(), &info);
  EXPECT_LE(std::strlen(info.name), 254u);
}

TEST(CpuinfoParser, SixCoreFlagNeedsBothWords) {
  struct Case {
    const char* name;
    int flag;
  } const cases[] = {
      {"Six-Core AMD Opteron(tm) Processor 2435", 1},
      {"AuthenticAMD\nSix-Core AMD Opteron(tm) Processor 8431\n", 1},
      {"AMD Opteron(tm) Processor 6174", 0},
      {"Six-Core Processor", 0},
      {"six-core amd opteron", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sysinfo_six_core_opteron(c.name), c.flag) << c.name;
  EXPECT_EQ(sysinfo_six_core_opteron(nullptr), 0);
}

TEST(SysinfoProbe, StartedFromAnotherFolderItEntersTheExecutablesFolder) {
  CwdGuard restore;
  TempDir elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);

  sysinfo_probe();

  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), exe.parent_path()));
  EXPECT_LE(std::strlen(cpu_info.name), 254u);
  EXPECT_EQ(cpu_info.six_core_opteron, sysinfo_six_core_opteron(cpu_info.name));
}

TEST(SysinfoCpuCount, ReadOnceFromTheSystemThenCached) {
  cpu_info.core_count = 0;
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  int n = sysinfo_cpu_count();
  EXPECT_EQ(n, configured > 0 ? configured : 1);
  EXPECT_EQ(cpu_info.core_count, n);

  cpu_info.core_count = 3;
  EXPECT_EQ(sysinfo_cpu_count(), 3);
  cpu_info.core_count = 0;
}
