// The memory this process may use: physical memory, the process limits and the control group.
#include "core/MachineMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace {

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();
// A version 1 group without a limit reports a number near 2^63.
constexpr unsigned long long kNoGroupLimit = 1ull << 62;

size_t PhysicalBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kUnbounded;
  const double bytes = static_cast<double>(pages) * static_cast<double>(page);
  if (!(bytes < static_cast<double>(kUnbounded))) return kUnbounded;
  return static_cast<size_t>(pages) * static_cast<size_t>(page);
}

// The bytes the process maps now (all of it, or its data segment), 0 when they cannot be read:
// the limit is then taken whole.
size_t MappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long page = sysconf(_SC_PAGESIZE);
  return read && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : 0;
}

size_t DataBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "VmData: %llu kB", &kb) == 1) return static_cast<size_t>(kb) * 1024;
  }
  return 0;
}

// What the soft limit of a resource leaves beside what the process uses of it.
size_t LeftUnder(int resource, size_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
  const size_t cap = static_cast<size_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of a limit file ("max" and a version 1 "no limit" read as unbounded).
size_t LimitInFile(const std::string& path) {
  const std::string text = ReadFile(path);
  if (text.empty() || text.compare(0, 3, "max") == 0) return kUnbounded;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || bytes >= kNoGroupLimit) return kUnbounded;
  return static_cast<size_t>(bytes);
}

// Mount information escapes blanks and backslashes as three octal digits.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct CgroupMount {
  std::string root, point;  // the group mounted, and where
  bool v2 = false;
};

// The mounts of the memory hierarchies: version 1 "cgroup" mounts whose options name the memory
// controller, and version 2 "cgroup2" mounts.
std::vector<CgroupMount> MemoryMounts(const std::string& mountinfo) {
  std::vector<CgroupMount> mounts;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
    std::string id, parent, device, root, point, type, source, options;
    if (!(head >> id >> parent >> device >> root >> point) || !(tail >> type >> source >> options)) continue;
    CgroupMount m{Unescape(root), Unescape(point), type == "cgroup2"};
    if (!m.v2) {
      if (type != "cgroup") continue;
      const std::string o = "," + options + ",";
      if (o.find(",memory,") == std::string::npos) continue;
    }
    mounts.push_back(m);
  }
  return mounts;
}

// The smallest limit file from the group's folder up to the mount point.
size_t LimitUpTo(const std::string& root, const CgroupMount& m, const std::string& group) {
  std::string relative = group;
  if (m.root != "/" && relative.compare(0, m.root.size(), m.root) == 0)
    relative = relative.substr(m.root.size());
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  const char* file = m.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  size_t bytes = kUnbounded;
  for (;;) {
    bytes = std::min(bytes, LimitInFile(root + m.point + relative + file));
    const size_t up = relative.rfind('/');
    if (up == std::string::npos) break;
    relative.erase(up);
  }
  return bytes;
}

}  // namespace

size_t ControlGroupMemoryBytes(const std::string& root) {
  const std::vector<CgroupMount> mounts = MemoryMounts(ReadFile(root + "/proc/self/mountinfo"));
  if (mounts.empty()) return kUnbounded;
  size_t bytes = kUnbounded;
  std::istringstream lines(ReadFile(root + "/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy:controllers:path; version 2 has hierarchy 0 and no controllers.
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
    const std::string group = line.substr(b + 1);
    const bool v2 = line.compare(0, a, "0") == 0 && controllers == ",,";
    if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
    for (const CgroupMount& m : mounts)
      if (m.v2 == v2) bytes = std::min(bytes, LimitUpTo(root, m, group));
  }
  return bytes;
}

MemoryLimit MachineMemoryLimit() {
  MemoryLimit limit{PhysicalBytes(), MemoryBound::kPhysical};
  auto lower = [&](size_t bytes, MemoryBound bound) {
    if (bytes < limit.bytes) limit = {bytes, bound};
  };
  lower(ControlGroupMemoryBytes(), MemoryBound::kControlGroup);
  lower(LeftUnder(RLIMIT_AS, MappedBytes()), MemoryBound::kAddressSpace);
  lower(LeftUnder(RLIMIT_DATA, DataBytes()), MemoryBound::kDataSize);
  return limit;
}

size_t MachineMemoryBytes() {
  return MachineMemoryLimit().bytes;
}

namespace {

bool Fits(double bytes, const MemoryLimit& limit) {
  return bytes >= 0 && bytes <= static_cast<double>(limit.bytes);
}

std::string LimitText(const MemoryLimit& limit) {
  const char* why = "";
  switch (limit.bound) {
    case MemoryBound::kPhysical:
      break;
    case MemoryBound::kAddressSpace:
      why = " left to this process under its address-space limit";
      break;
    case MemoryBound::kDataSize:
      why = " left to this process under its data-size limit";
      break;
    case MemoryBound::kControlGroup:
      why = " that the control group of this process allows";
      break;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%.3g GB of memory of this machine%s",
                GigaBytes(static_cast<double>(limit.bytes)), why);
  return text;
}

}  // namespace

bool FitsMachineMemory(double bytes) {
  return Fits(bytes, MachineMemoryLimit());
}

double GigaBytes(double bytes) {
  return bytes / 1e9;
}

std::string MachineMemoryText() {
  return LimitText(MachineMemoryLimit());
}

std::string MemoryProblem(const std::string& what, double bytes) {
  // One reading for the verdict and the sentence, which then name the same limit.
  const MemoryLimit limit = MachineMemoryLimit();
  if (Fits(bytes, limit)) return {};
  char text[768];
  std::snprintf(text, sizeof text, "%s would take %.3g GB, more than the %s", what.c_str(), GigaBytes(bytes),
                LimitText(limit).c_str());
  return text;
}
