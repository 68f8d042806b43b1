// The memory this process may use: the process limits read in a child process that sets them,
// and the control-group limit read from made-up system trees of both versions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "core/MachineMemory.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;

// Sets the soft limit of a resource to what the process uses of it now plus headroom.
bool LimitTo(int resource, size_t used, size_t headroom) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(used + headroom);
  return setrlimit(resource, &limit) == 0;
}

size_t StatmBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) _exit(20);
  std::fclose(statm);
  return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t VmDataBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "VmData: %llu kB", &kb) == 1) return static_cast<size_t>(kb) * 1024;
  }
  _exit(21);
}

// Within a few MB of the headroom: the child maps a little more while it reads the files.
bool Near(size_t bytes, size_t headroom) {
  return bytes <= headroom && bytes + 16 * kMB >= headroom;
}

[[noreturn]] void AddressSpaceChild() {
  if (!LimitTo(RLIMIT_AS, StatmBytes(), 600 * kMB)) _exit(10);
  const MemoryLimit limit = MachineMemoryLimit();
  if (limit.bound != MemoryBound::kAddressSpace || !Near(limit.bytes, 600 * kMB)) _exit(11);
  if (MachineMemoryText().find("GB of memory of this machine left to this process under its address-space "
                               "limit") == std::string::npos)
    _exit(12);
  if (FitsMachineMemory(700.0 * kMB) || !FitsMachineMemory(100.0 * kMB)) _exit(13);
  const std::string problem = MemoryProblem("a chain", 2e9);
  if (problem.rfind("a chain would take 2 GB, more than the 0.6", 0) != 0) _exit(14);
  _exit(0);
}

[[noreturn]] void DataSizeChild() {
  if (!LimitTo(RLIMIT_DATA, VmDataBytes(), 300 * kMB)) _exit(10);
  const MemoryLimit limit = MachineMemoryLimit();
  if (limit.bound != MemoryBound::kDataSize || !Near(limit.bytes, 300 * kMB)) _exit(11);
  if (MachineMemoryText().find("under its data-size limit") == std::string::npos) _exit(12);
  _exit(0);
}

TEST(MachineMemory, ProcessLimitsLessWhatIsMapped) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a process limit";
#else
  EXPECT_EXIT(AddressSpaceChild(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(DataSizeChild(), testing::ExitedWithCode(0), "");
#endif
}

// Without a process limit the memory is at most the machine's and is read as such.
TEST(MachineMemory, UnlimitedProcessGetsTheMachine) {
  rlimit as{}, data{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &as), 0);
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &data), 0);
  const MemoryLimit limit = MachineMemoryLimit();
  const double physical = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
  EXPECT_LE(double(limit.bytes), physical);
  if (as.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY &&
      ControlGroupMemoryBytes() == SIZE_MAX) {
    EXPECT_EQ(limit.bound, MemoryBound::kPhysical);
    EXPECT_EQ(double(limit.bytes), physical);
  }
}

// A made-up system tree under a temporary folder: /proc/self/{cgroup,mountinfo} and the limit
// files of the groups.
class FakeSystem {
 public:
  FakeSystem() : root_(TestTempPath("cgroup" + std::to_string(count_++))) {}
  ~FakeSystem() { std::filesystem::remove_all(root_); }
  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    std::ofstream(root_ + path) << text;
  }
  const std::string& root() const { return root_; }

 private:
  static inline int count_ = 0;
  std::string root_;
};

TEST(MachineMemory, ControlGroupLimitOfEveryVersion) {
  {
    // Version 1: the group's own limit is none, the one above it 2 GB; the cpu hierarchy's
    // files are not memory limits.
    FakeSystem s;
    s.Write("/proc/self/cgroup", "5:cpu,cpuacct:/jobs/42\n4:memory:/jobs/42\n0::/\n");
    s.Write("/proc/self/mountinfo",
            "30 25 0:26 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n"
            "31 25 0:27 / /sys/fs/cgroup/cpu rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n");
    s.Write("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    s.Write("/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "2147483648\n");
    s.Write("/sys/fs/cgroup/memory/jobs/42/memory.limit_in_bytes", "9223372036854771712\n");
    s.Write("/sys/fs/cgroup/cpu/jobs/42/memory.limit_in_bytes", "1000\n");
    EXPECT_EQ(ControlGroupMemoryBytes(s.root()), size_t(2147483648));
  }
  {
    // Version 2, a group mounted at its own folder (a namespace): the limit of the group itself.
    FakeSystem s;
    s.Write("/proc/self/cgroup", "0::/batch/job\n");
    s.Write("/proc/self/mountinfo", "40 30 0:30 /batch /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    s.Write("/sys/fs/cgroup/memory.max", "max\n");
    s.Write("/sys/fs/cgroup/job/memory.max", "1073741824\n");
    EXPECT_EQ(ControlGroupMemoryBytes(s.root()), size_t(1073741824));
  }
  {
    // No limit anywhere, and no memory hierarchy at all.
    FakeSystem s;
    s.Write("/proc/self/cgroup", "0::/user\n");
    s.Write("/proc/self/mountinfo", "40 30 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    s.Write("/sys/fs/cgroup/user/memory.max", "max\n");
    EXPECT_EQ(ControlGroupMemoryBytes(s.root()), SIZE_MAX);
    FakeSystem none;
    none.Write("/proc/self/cgroup", "0::/\n");
    none.Write("/proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    EXPECT_EQ(ControlGroupMemoryBytes(none.root()), SIZE_MAX);
  }
}

}  // namespace
