#include "base/bulk_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#if !defined(__has_feature)
#define TRELVO_GLIBC_HEAP 1
#elif !__has_feature(address_sanitizer)
#define TRELVO_GLIBC_HEAP 1
#endif
#endif

#ifdef TRELVO_GLIBC_HEAP
#include <malloc.h>
#endif

namespace {

// The huge page size of x86-64 and arm64 with 4 KB pages.
constexpr size_t kHugePage = size_t{2} << 20;

#ifdef TRELVO_GLIBC_HEAP
// glibc's defaults for the heap's padding and for the number of mappings it
// may make for large requests.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapMax = 65536;
// glibc's default for the largest block set aside unmerged when freed.
constexpr int kDefaultMaxFast = 64 * sizeof(size_t) / 4;
// Less room than this is not worth the bother.
constexpr size_t kLeastRoom = 4 * kHugePage;
// mallopt takes an int.
constexpr size_t kMostRoom = size_t{1} << 30;
#endif

char* alignUp(char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage);
}
[[maybe_unused]] char* alignDown(char* p) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) / kHugePage * kHugePage);
}

}  // namespace

BulkMemory::BulkMemory(size_t bytes) {
  if (bytes == 0) return;
  // Less than a huge page gets small pages; more gets a huge page more than
  // asked for, so that an aligned start fits.
  const bool huge = bytes >= kHugePage;
  const size_t mappingSize = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage : bytes;
  void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  m_mapping = mapping;
  m_mappingSize = mappingSize;
  m_data = static_cast<char*>(mapping);
  m_size = bytes;
  if (!huge) return;
  m_data = alignUp(m_data);
  // Only a wish: without transparent huge pages the memory works with small ones.
  madvise(m_data, mappingSize - kHugePage, MADV_HUGEPAGE);
}

BulkMemory::~BulkMemory() { release(); }

BulkMemory::BulkMemory(BulkMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mappingSize(std::exchange(other.m_mappingSize, 0)) {}

BulkMemory& BulkMemory::operator=(BulkMemory&& other) noexcept {
  if (this != &other) {
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mapping = std::exchange(other.m_mapping, nullptr);
    m_mappingSize = std::exchange(other.m_mappingSize, 0);
  }
  return *this;
}

void BulkMemory::release() {
  if (m_mapping) munmap(m_mapping, m_mappingSize);
  m_mapping = nullptr;
  m_data = nullptr;
  m_size = 0;
  m_mappingSize = 0;
}

HeapRoom::HeapRoom([[maybe_unused]] size_t bytes) {
#ifdef TRELVO_GLIBC_HEAP
  if (bytes < kLeastRoom) return;
  bytes = std::min(bytes, kMostRoom);
  // keepcost is the free room at the top of the heap, where allocations
  // that find no freed chunk to reuse are carved from.
  if (mallinfo2().keepcost < bytes) {
    // A request of that size, with mappings forbidden for the moment, can
    // only be met by growing the heap; freed, it leaves the room at the top,
    // and the padding keeps it there.
    mallopt(M_MMAP_MAX, 0);
    // (Held in a volatile, or the compiler drops a malloc freed unused.)
    void* volatile probe = std::malloc(bytes);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    m_padded = true;
    std::free(probe);
  }
  // Huge pages over the whole huge pages of the free top, which lies
  // between the last allocation and the break.
  char* const end = static_cast<char*>(sbrk(0));
  char* const top = alignUp(end - mallinfo2().keepcost);
  if (top < alignDown(end)) madvise(top, static_cast<size_t>(alignDown(end) - top), MADV_HUGEPAGE);
#endif
}

HeapRoom::~HeapRoom() {
#ifdef TRELVO_GLIBC_HEAP
  if (m_padded) mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}

HeapMergingFrees::HeapMergingFrees() {
#ifdef TRELVO_GLIBC_HEAP
  // 0 sets nothing aside.
  mallopt(M_MXFAST, 0);
#endif
}

HeapMergingFrees::~HeapMergingFrees() {
#ifdef TRELVO_GLIBC_HEAP
  mallopt(M_MXFAST, kDefaultMaxFast);
#endif
}
