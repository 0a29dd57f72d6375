// The save buffer: the whole file in memory, indexed from 0. An index outside
// it is an unplanned failure, never a write past the end.
#pragma once

#include "win32api.h"

#include <cstdint>
#include <memory>

class SaveBuffer {
public:
    SaveBuffer() = default;
    // Uninitialised storage: it is about to be filled from a file, and a save
    // can be large enough for zero-filling to show.
    static SaveBuffer Allocate(std::uint64_t size);

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    BYTE* data() { return bytes_.get(); }
    const BYTE* data() const { return bytes_.get(); }

    BYTE& operator[](std::int64_t index);
    BYTE operator[](std::int64_t index) const;

private:
    std::unique_ptr<BYTE[]> bytes_;
    std::uint64_t size_ = 0;
};
