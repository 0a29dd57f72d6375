#include "mComm.h"

#include "ProgramEnd.h"
#include "TextCodec.h"
#include "WriteBack.h"

#include <new>

SaveBuffer bKey;

void LoadBytes(const std::string& path) {
    if (path.size() >= MAX_PATH) {
        throw UnplannedFailure(MessageId::SavePathTooLong, {AnsiToUtf8(path), std::to_string(MAX_PATH - 1)});
    }
    // A lock this program already holds would keep it waiting on itself.
    bKey.TakeSource().release();
    LockedFile source = LockedFile::Open(path);
    const std::uint64_t size = source.identity().size;
    try {
        bKey = SaveBuffer::Read(std::move(source));
    } catch (const std::bad_alloc&) {
        throw UnplannedFailure(MessageId::SaveTooLargeForMemory, {AnsiToUtf8(path), std::to_string(size)});
    }
}

void SaveBytes(const std::string& path, BackupPolicy backup) { WriteBack(path, {.backup = backup}); }
