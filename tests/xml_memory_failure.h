// Out-of-memory inside Xerces-C, on demand: a memory manager that makes the
// nth allocation from now throw OutOfMemoryException, as the library's own
// manager does when memory runs out, and keeps account of the blocks it has
// handed out and not taken back. While installed it is the process-wide
// manager, so every document, parser and DOM list made meanwhile allocates
// through it.
//
// Xerces-C treats running out of memory as fatal: its parser, its node-list
// cache and its serialiser's constructor then leave small bookkeeping
// objects behind. Those are the library's, not ours, so the account keeps
// every block reachable (the leak checker stays quiet about them) and tells
// documents apart by size: a document keeps its nodes in heap blocks of at
// least 16 KiB, so a document left behind shows as such a block.
#ifndef TARV_TESTS_XML_MEMORY_FAILURE_H
#define TARV_TESTS_XML_MEMORY_FAILURE_H

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <new>
#include <unordered_map>

namespace xmltest {

class FailingXmlMemory : public xercesc::MemoryManager {
 public:
  // The one manager of the process: blocks it handed out may be released
  // after the scope that installed it has ended.
  static FailingXmlMemory& instance() {
    static FailingXmlMemory* memory = new FailingXmlMemory();  // never destroyed
    return *memory;
  }

  // The nth allocation from now (1 = the next) throws, once; 0 disarms.
  void fail_nth(long n) { until_failure_ = n > 0 ? n : 0; }
  bool failure_pending() const { return until_failure_ > 0; }
  long allocations() const { return allocations_; }

  // Blocks handed out and not yet taken back that are large enough to be
  // a document's node storage.
  long document_blocks() const {
    long count = 0;
    for (const auto& [block, size] : live_)
      if (size >= DOCUMENT_BLOCK_SIZE) ++count;
    return count;
  }

  void* allocate(XMLSize_t size) override {
    ++allocations_;
    if (until_failure_ > 0 && --until_failure_ == 0) throw xercesc::OutOfMemoryException();
    // As the library's own manager allocates, so that a block may be
    // released through either.
    void* block = ::operator new(size);
    live_[block] = size;
    return block;
  }

  void deallocate(void* block) override {
    if (block == nullptr) return;
    live_.erase(block);
    ::operator delete(block);
  }

  xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }

 private:
  FailingXmlMemory() = default;

  // The first heap block of a Xerces-C document (DOMDocumentImpl).
  static constexpr size_t DOCUMENT_BLOCK_SIZE = 0x4000;

  long until_failure_ = 0;
  std::unordered_map<void*, size_t> live_;
  long allocations_ = 0;
};

// Installs the failing manager as Xerces-C's process-wide manager for the
// scope. Single-threaded use only.
class InstalledXmlMemory {
 public:
  InstalledXmlMemory() : saved_(xercesc::XMLPlatformUtils::fgMemoryManager) {
    xercesc::XMLPlatformUtils::fgMemoryManager = &FailingXmlMemory::instance();
  }
  ~InstalledXmlMemory() {
    FailingXmlMemory::instance().fail_nth(0);
    xercesc::XMLPlatformUtils::fgMemoryManager = saved_;
  }
  InstalledXmlMemory(const InstalledXmlMemory&) = delete;
  InstalledXmlMemory& operator=(const InstalledXmlMemory&) = delete;

 private:
  xercesc::MemoryManager* saved_;
};

}  // namespace xmltest

#endif
