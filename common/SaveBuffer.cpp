#include "SaveBuffer.h"

#include "FileFailure.h"
#include "ProgramEnd.h"
#include "TextCodec.h"

#include <algorithm>
#include <string>

SaveBuffer SaveBuffer::OverFile(const std::string& path, const FileHandle& file) {
    SaveBuffer buffer;
    buffer.path_ = path;
    buffer.identity_ = IdentityOf(file, path);
    buffer.size_ = buffer.identity_.size;
    if (buffer.size_ > 0) buffer.ReadPiece(0, file);
    return buffer;
}

SaveBuffer::FileIdentity SaveBuffer::IdentityOf(const FileHandle& file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        FailOnFile("Cannot read the details of", path, GetLastError());
    }
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
}

FileHandle SaveBuffer::OpenSource() const {
    FileHandle file(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) FailOnFile("Cannot open", path_, GetLastError());
    if (IdentityOf(file, path_) != identity_) {
        throw UnplannedFailure("The file \"" + AnsiToUtf8(path_) +
                               "\" was changed on disk by something else after it was loaded; "
                               "nothing was written.");
    }
    return file;
}

DWORD SaveBuffer::PieceLength(std::uint64_t start) const {
    return static_cast<DWORD>(std::min<std::uint64_t>(kPieceBytes, size_ - start));
}

BYTE* SaveBuffer::ReadPiece(std::uint64_t start, const FileHandle& file) const {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) {
        FailOnFile("Cannot read", path_, GetLastError());
    }
    const DWORD length = PieceLength(start);
    auto piece = std::make_unique_for_overwrite<BYTE[]>(length);
    DWORD done = 0;
    while (done < length) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.get() + done, length - done, &read, nullptr)) {
            FailOnFile("Cannot read", path_, GetLastError());
        }
        if (read == 0) FailOnFile("Cannot read", path_, ERROR_HANDLE_EOF);
        done += read;
    }
    return pieces_.emplace(start, std::move(piece)).first->second.get();
}

BYTE& SaveBuffer::ByteAt(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= size_) {
        throw UnplannedFailure("Index out of range: offset " + std::to_string(index) +
                               " lies outside the save data, which holds " + std::to_string(size_) +
                               " bytes.");
    }
    const auto offset = static_cast<std::uint64_t>(index);
    const std::uint64_t start = offset - offset % kPieceBytes;
    const auto found = pieces_.find(start);
    BYTE* piece = found != pieces_.end() ? found->second.get() : ReadPiece(start, OpenSource());
    return piece[offset - start];
}

BYTE& SaveBuffer::operator[](std::int64_t index) { return ByteAt(index); }

BYTE SaveBuffer::operator[](std::int64_t index) const { return ByteAt(index); }
