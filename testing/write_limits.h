// Scopes that make writing fail the way a full disk or a read-only folder
// does, also when the tests run as root: FileSizeLimit caps the size of the
// files this process writes, NoRootOverride takes away root's power to write
// where the permission bits forbid it. Each puts the old state back when it
// ends, also when the test fails.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

// A write beyond the limit fails with EFBIG (the signal it would raise is
// ignored meanwhile), as one on a full disk fails with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  void (*m_oldHandler)(int) = nullptr;
};

// Root writes into a folder of mode 0555 unless its CAP_DAC_OVERRIDE is
// off; this drops it from the effective set of the calling thread only
// (capabilities are per thread), and raises it again at the end. For any
// other user it changes nothing.
class NoRootOverride {
 public:
  NoRootOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, m_saved) != 0) return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    m_changed = syscall(SYS_capset, &header, lowered) == 0;
  }
  ~NoRootOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (m_changed) syscall(SYS_capset, &header, m_saved);
  }
  NoRootOverride(const NoRootOverride&) = delete;
  NoRootOverride& operator=(const NoRootOverride&) = delete;

 private:
  __user_cap_data_struct m_saved[2]{};
  bool m_changed = false;
};
