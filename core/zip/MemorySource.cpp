/*
 * Serves reads from a block of memory that it points to but does not copy; ReadAt copies one range
 * of it.
 */
#include <cstring>
#include <stdexcept>

#include "ZipReader.h"

namespace qde::zip {

MemorySource::MemorySource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {}

std::uint64_t MemorySource::Size() const {
    return size_;
}

void MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    // Checking offset first and then comparing count with size_ - offset keeps offset + count from
    // overflowing.
    if (offset > size_ || count > size_ - offset) throw std::out_of_range("MemorySource: read past the end");
    if (count != 0) std::memcpy(buffer, data_ + offset, count);
}

}  // namespace qde::zip
