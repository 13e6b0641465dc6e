// Memory for data filled in bulk (result rows, the report reader's buffer,
// the texts of a report's rows), backed by huge pages where the kernel
// offers them: filling it then costs one page fault per 2 MB instead of one
// per 4 KB, and in a virtual machine a fault is dear. Only the pages written
// are taken up.
#pragma once

#include <cstddef>

// One anonymous mapping of its own, its start aligned to a huge page when it
// is at least that large; the pages written are given back when it is
// released.
class BulkMemory {
 public:
  BulkMemory() = default;
  // Maps bytes (zeroed on first touch); throws std::bad_alloc when it cannot.
  explicit BulkMemory(size_t bytes);
  ~BulkMemory();
  BulkMemory(BulkMemory&& other) noexcept;
  BulkMemory& operator=(BulkMemory&& other) noexcept;
  BulkMemory(const BulkMemory&) = delete;
  BulkMemory& operator=(const BulkMemory&) = delete;

  char* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  void release();

  char* m_data = nullptr;
  size_t m_size = 0;
  void* m_mapping = nullptr;  // the mapping as made, before the alignment
  size_t m_mappingSize = 0;
};

// Room on the C library's heap for about `bytes` of small allocations about
// to be made (the texts of the rows being read), taken in one step and backed
// by huge pages. The heap normally grows 128 KB at a time in small pages;
// with glibc this grows it by `bytes` at once and asks the kernel for huge
// pages over its free top. While the object lives, freeing keeps that much
// room; afterwards the room left is given back as usual. The room takes up
// no memory until it is written. (Once asked for room, glibc no longer moves
// its threshold for mapping large requests on its own: it stays where it
// was.) Elsewhere (another C library, a sanitizer's allocator) it does
// nothing.
class HeapRoom {
 public:
  explicit HeapRoom(size_t bytes);
  ~HeapRoom();
  HeapRoom(const HeapRoom&) = delete;
  HeapRoom& operator=(const HeapRoom&) = delete;

 private:
  bool m_padded = false;
};

// While it lives, small blocks freed are merged with their free neighbours
// at once. glibc otherwise piles blocks of up to 128 bytes aside unmerged
// and merges the whole pile at some later large allocation, holding the
// heap's lock throughout: after a million URLs freed, the better part of a
// second in which no thread gets memory. For freeing a great many small
// blocks (a whole URL queue); elsewhere than glibc it does nothing. Two
// living at once on different threads only lose the effect early.
class HeapMergingFrees {
 public:
  HeapMergingFrees();
  ~HeapMergingFrees();
  HeapMergingFrees(const HeapMergingFrees&) = delete;
  HeapMergingFrees& operator=(const HeapMergingFrees&) = delete;
};
