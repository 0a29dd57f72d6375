#include "SaveBuffer.h"

#include "ProgramEnd.h"

#include <limits>
#include <string>

namespace {

void CheckIndex(std::int64_t index, std::uint64_t size) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= size) {
        throw UnplannedFailure("Index out of range: offset " + std::to_string(index) +
                               " lies outside the save data, which holds " + std::to_string(size) +
                               " bytes.");
    }
}

}  // namespace

SaveBuffer SaveBuffer::Allocate(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    SaveBuffer buffer;
    buffer.bytes_ = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(size));
    buffer.size_ = size;
    return buffer;
}

BYTE& SaveBuffer::operator[](std::int64_t index) {
    CheckIndex(index, size_);
    return bytes_[static_cast<std::size_t>(index)];
}

BYTE SaveBuffer::operator[](std::int64_t index) const {
    CheckIndex(index, size_);
    return bytes_[static_cast<std::size_t>(index)];
}
