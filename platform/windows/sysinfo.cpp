// System information on Windows: the processor's vendor and name from the
// registry, the core count from NUMBER_OF_PROCESSORS. The working folder
// stays the one the program was started in.
#include "platform/sysinfo.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/win32_include.h"
#include "platform/windows/win_rules.h"
#include "platform/windows/win_services.h"

namespace {

constexpr const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// Bytes of one registry text of the probe.
constexpr int kRegistryText = 399;

// Reads a value of the given type under HKEY_LOCAL_MACHINE, whole: false
// when the key or the value cannot be read or the value has another type.
bool registry_read(const char* subkey, const char* value, DWORD type, std::string* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  DWORD got_type = 0, size = 0;
  LONG rc = RegQueryValueExA(key, value, nullptr, &got_type, nullptr, &size);
  // The value may change between the two calls: room for one more byte.
  if (rc == ERROR_SUCCESS && got_type == type) {
    data->assign(static_cast<size_t>(size) + 1, '\0');
    rc = RegQueryValueExA(key, value, nullptr, &got_type, reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && got_type == type;
}

}  // namespace

void sysinfo_registry_string(const char* subkey, const char* value, char* buffer, int length) {
  if (!subkey || !value || !buffer || length <= 2) return;
  std::string text;
  if (!registry_read(subkey, value, REG_SZ, &text)) text.clear();
  // A stored text may lack its terminating zero or hold more than fits:
  // the copy is cut and always terminated.
  const size_t n = std::min(std::strlen(text.c_str()), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

uint32_t sysinfo_registry_dword(const char* subkey, const char* value) {
  if (!subkey || !value) return 0;
  std::string data;
  uint32_t number = 0;
  if (!registry_read(subkey, value, REG_DWORD, &data) || data.size() != sizeof number) return 0;
  std::memcpy(&number, data.data(), sizeof number);
  return number;
}

void sysinfo_probe() {
  char vendor[kRegistryText + 1] = {};
  char name[kRegistryText + 1] = {};
  sysinfo_registry_string(kProcessorKey, "VendorIdentifier", vendor, sizeof vendor);
  sysinfo_registry_string(kProcessorKey, "ProcessorNameString", name, sizeof name);
  sysinfo_compose_name(vendor, name, &cpu_info);
}

int sysinfo_cpu_count() {
  std::atomic_ref<int> cached(cpu_info.core_count);
  int n = cached.load(std::memory_order_relaxed);
  if (n > 0) return n;
  n = sysinfo_count_from_text(std::getenv("NUMBER_OF_PROCESSORS"));
  cached.store(n, std::memory_order_relaxed);
  return n;
}
