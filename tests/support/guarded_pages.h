// Memory between two no-access pages: a read or write just past its end or just before its
// start faults at once, natively and without a sanitiser.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace zarn::testing {

class GuardedPages {
 public:
  // At least `bytes` accessible bytes.
  explicit GuardedPages(std::size_t bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    usable_ = (bytes + page_ - 1) / page_ * page_;
    span_ = usable_ + 2 * page_;
    base_ = static_cast<std::uint8_t*>(
        ::mmap(nullptr, span_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
    } else {
      ::mprotect(base_ + page_, usable_, PROT_READ | PROT_WRITE);
    }
  }
  ~GuardedPages() {
    if (base_ != nullptr) {
      ::munmap(base_, span_);
    }
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool mapped() const { return base_ != nullptr; }
  // The first accessible byte; the byte before it faults.
  std::uint8_t* start() const { return base_ + page_; }
  // Where `bytes` bytes start so that the byte after them faults.
  std::uint8_t* endingAfter(std::size_t bytes) const { return base_ + page_ + usable_ - bytes; }

 private:
  std::size_t page_ = 0;
  std::size_t usable_ = 0;
  std::size_t span_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace zarn::testing
