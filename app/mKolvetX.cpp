#include "mKolvetX.h"

#include "MessageBox.h"
#include "Messages.h"
#include "Notes.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"
#include "frmComm.h"
#include "mComm.h"
#include "mCommReg.h"

#include <vector>

namespace {

constexpr const char* kRegistryValue = "FOLDER";
constexpr const char* kSaveFileName = "sav0100.bin";
constexpr const char* kFirstPatchedOffset = "260";
constexpr const char* kLastPatchedOffset = "3df";
constexpr BYTE kFillByte = 255;

std::string CurrentDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            throw UnplannedFailure(MessageId::CurrentFolderUnreadable, {DescribeSystemError(GetLastError())});
        }
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length);
    }
}

std::string SaveFileFilter() {
    const std::string description = Utf8ToAnsi(kSaveFileFilterLabel) + kSaveFileName + ")";
    return description + '\0' + kSaveFileName;
}

}  // namespace

std::string SavePathFor(const std::string& installFolder) {
    // Judged on characters, not bytes: in a double-byte code page the last
    // byte of a folder name can be 0x5C without the name ending in "\".
    const WideText folder = AnsiToWide(installFolder);
    const bool endsInSeparator = !folder.empty() && folder.back() == WCHAR{'\\'};
    return installFolder + (endsInSeparator ? "sav\\" : "\\sav\\") + kSaveFileName;
}

namespace {

void PatchAndFinish(frmComm& form, const std::string& path) {
    LoadBytes(path);
    const std::int32_t first = HexToLong(kFirstPatchedOffset);
    const std::int32_t last = HexToLong(kLastPatchedOffset);
    bool changesBytes = false;
    for (std::int64_t offset = first; offset <= last; ++offset) {
        changesBytes = changesBytes || bKey[offset] != kFillByte;
        bKey[offset] = kFillByte;
    }
    // A run that changes nothing must not replace the backup of the original.
    SaveBytes(path, changesBytes ? BackupPolicy::KeepOldBytes : BackupPolicy::None);
    form.Unload();
    ShowMessage(kFinishedMessage);
}

}  // namespace

void Main() {
    frmComm form;
    const std::string installFolder =
        GetRegValue(HKEY_LOCAL_MACHINE, kGameRegistryKey, kRegistryValue).AsText();
    std::string path = SavePathFor(installFolder);
    if (!FileExists(path)) {
        path = ShowOpenDialog(form.hWnd(), SaveFileFilter(), CurrentDirectory());
        if (path.empty()) ShowAndEnd({}, ExitStatus::Cancelled);
    }
    PatchAndFinish(form, path);
}

void MainWithSave(const std::string& path) {
    frmComm form;
    PatchAndFinish(form, path);
}

namespace {

void Advise(Advice advice, const RunRequest& request, Language language) {
    if (advice == Advice::None) return;
    // No prefix searched holds the game, whatever kept the fallback's registry
    // from opening (a HOME that is a file or cannot be read).
    if (!request.placesLookedIn.empty()) {
        std::string places;
        for (const auto& place : request.placesLookedIn) places += "  " + AnsiToUtf8(place) + "\n";
        std::string skipped;
        for (const auto& file : request.skippedFiles) skipped += AnsiToUtf8(file) + "\n";
        ShowNote(MessageText(MessageId::PrefixSearchHint, language, {places, skipped}));
        return;
    }
    // A registry that cannot be opened, for want of rights, is no sign of the wrong prefix.
    if (advice != Advice::RegistryLocation) return;
    const std::string file = RegistryFileInUse();
    if (!file.empty()) ShowNote(MessageText(MessageId::RegistryFileHint, language, {AnsiToUtf8(file)}));
}

}  // namespace

int RunKolvetX(const RunRequest& request) {
    const Language language = UserLanguage();
    try {
        if (request.save.empty()) {
            Main();
        } else {
            MainWithSave(request.save);
        }
        return static_cast<int>(ExitStatus::Finished);
    } catch (const ProgramEnd& end) {
        Advise(end.advice, request, language);
        return static_cast<int>(end.status);
    } catch (const UnplannedFailure& failure) {
        ShowMessage(failure.Text(language));
    } catch (const std::bad_alloc&) {
        ShowMessage(MessageText(MessageId::OutOfMemory, language, {}));
    }
    return static_cast<int>(ExitStatus::Failed);
}
