// The save buffer: a file's bytes, indexed from 0. They are read from the
// file a piece at a time, when first used, so a large save costs neither the
// time nor the memory of reading it whole. The bytes stay those of the file
// as it was loaded: a file changed on disk since is an unplanned failure,
// never a mix of two versions. An index outside it is an unplanned failure,
// never a read or write past the end.
#pragma once

#include "Win32Handles.h"
#include "win32api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class SaveBuffer {
public:
    static constexpr DWORD kPieceBytes = 64u << 10;

    SaveBuffer() = default;
    // The file at path, open for reading in `file`. Its first piece is read
    // now, so a file that cannot be read fails here.
    static SaveBuffer OverFile(const std::string& path, const FileHandle& file);

    std::uint64_t size() const { return size_; }

    BYTE& operator[](std::int64_t index);
    BYTE operator[](std::int64_t index) const;

    // The file the bytes come from; empty for a buffer that never loaded one.
    const std::string& sourcePath() const { return path_; }
    // The file the bytes come from, open for reading and checked to be the
    // very file loaded, unchanged since.
    FileHandle OpenSource() const;

    // Every piece held in memory, the only ones that can differ from the
    // file, in order of offset.
    template <typename Visit>
    void ForEachPieceInMemory(Visit visit) const {
        for (const auto& [start, piece] : pieces_) visit(start, piece.get(), PieceLength(start));
    }

private:
    struct FileIdentity {
        DWORD volume = 0;
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::uint64_t lastWrite = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const FileHandle& file, const std::string& path);

    DWORD PieceLength(std::uint64_t start) const;
    BYTE* ReadPiece(std::uint64_t start, const FileHandle& file) const;
    BYTE& ByteAt(std::int64_t index) const;

    std::string path_;
    FileIdentity identity_;
    std::uint64_t size_ = 0;
    // Filled on first use, also through const access, hence mutable.
    mutable std::map<std::uint64_t, std::unique_ptr<BYTE[]>> pieces_;
};
