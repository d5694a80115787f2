#include "platform/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace zutest {
namespace {

// Lowers the soft limit on open files for the test's span, then puts it back.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    fHeld_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    struct rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    fSet_ = fHeld_ && soft <= saved_.rlim_max && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~OpenFileLimit() {
    if (fSet_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  bool Set() const { return fSet_; }

 private:
  struct rlimit saved_ {};
  bool fHeld_ = false;
  bool fSet_ = false;
};

TEST(HostSystemInfo, ProcessorsAtLeastOne) {
  const zu::HostSystemInfo sysinfo;
  EXPECT_GE(sysinfo.ProcessorCount(), 1);
  EXPECT_EQ(sysinfo.ProcessorCount(), zu::OnlineProcessorCount());
}

TEST(HostSystemInfo, SideBySideCommandsFitTheLimitOnOpenFiles) {
  const zu::HostSystemInfo sysinfo;
  struct Case {
    rlim_t soft;
    int nJobs;
  };
  // Five descriptors per job beyond the 64 the run keeps; at least one job,
  // at most 1024.
  for (const Case& c : {Case{64 + 5 * 7, 7}, Case{64 + 5 * 7 + 4, 7}, Case{40, 1}, Case{64 + 5 * 2000, 1024}}) {
    const OpenFileLimit limit(c.soft);
    if (!limit.Set()) continue;  // a hard limit below the case
    EXPECT_EQ(sysinfo.ParallelJobLimit(), c.nJobs) << "soft limit " << c.soft;
  }
}

}  // namespace
}  // namespace zutest
