/*
 * Keeps the last error of each thread, turns errno values into Windows codes and turns codes back
 * into words. An errno comes in through TranslateErrno or OwnershipCopyError, FailWith stores a
 * code for GetLastError, and FormatMessageW later fetches the text from SystemErrorDescription as
 * UTF-16. An errno without a table row is packed into the low 16 bits of an application code and
 * unpacked again for its message, so the packing and unpacking sides must agree on that layout.
 */
#include "errors.h"
#include "file_ownership.h"
#include "text.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// One per thread, so a failure on one thread can't replace the code another is about to read. A
// successful FormatMessageW leaves it as it was.
thread_local DWORD lastError = ERROR_SUCCESS;

// A row with fewer than four errno values has its remaining slots filled with 0 by aggregate
// initialization; a fifth value would not compile.
struct Row {
    DWORD code;
    const char* description;
    int errors[4];  // the errno values that become it; 0 ends the list
};

// The trailing macro arguments become the errors array. Both lookups take the first match, so row
// order decides if an errno or a code appears twice.
#define KOLVETX_ERROR_ROW(name, number, description, ...) {number, description, {__VA_ARGS__}},
constexpr Row kRows[] = {KOLVETX_ERROR_TABLE(KOLVETX_ERROR_ROW)};
#undef KOLVETX_ERROR_ROW

// Windows leaves codes with bit 29 set to applications: an errno with no row
// travels in one of those, so its own number and name still reach the message.
constexpr DWORD kUnmappedErrno = 0x20000000;
// The same, for an errno met while the new file was given the old one's
// permission bits or extended attributes, so the message names that step.
constexpr DWORD kModeNotCopied = 0x20010000;
// The low 16 bits of these markers must stay zero, since the errno is ORed into them: errno 95 at
// this step gives 0x2002005F.
constexpr DWORD kAttributesNotCopied = 0x20020000;

// The descriptions in Japanese, for a Japanese user as Windows gives them in
// the system's language. Every row of the table has one.
struct JapaneseRow {
    DWORD code;
    const char* description;
};

// Matched by code, not by position, so the order here is free; a code absent here falls back to
// its English description.
constexpr JapaneseRow kJapanese[] = {
    {ERROR_SUCCESS, "この操作を正しく終了しました。"},
    {ERROR_FILE_NOT_FOUND, "ファイルが見つかりません。"},
    {ERROR_PATH_NOT_FOUND, "パスが見つかりません。"},
    {ERROR_ACCESS_DENIED, "アクセスが拒否されました。"},
    {ERROR_INVALID_HANDLE, "ハンドルが無効です。"},
    {ERROR_NOT_ENOUGH_MEMORY, "この操作を実行するのに十分なメモリがありません。"},
    {ERROR_NOT_SAME_DEVICE, "ファイルを別のディスク ドライブに移動できません。"},
    {ERROR_NO_MORE_FILES, "ファイルはもうありません。"},
    {ERROR_WRITE_PROTECT, "メディアは書き込み禁止になっています。"},
    {ERROR_NOT_READY, "デバイスの準備ができていません。"},
    {ERROR_WRITE_FAULT, "デバイスに書き込めません。"},
    {ERROR_SHARING_VIOLATION, "ファイルは別のプロセスが使用中です。"},
    {ERROR_NOT_SUPPORTED, "その要求はサポートされていません。"},
    {ERROR_BAD_NETPATH, "ネットワーク パスが見つかりません。"},
    {ERROR_DEV_NOT_EXIST, "デバイスが存在しません。"},
    {ERROR_FILE_EXISTS, "ファイルが存在します。"},
    {ERROR_INVALID_PARAMETER, "パラメーターが間違っています。"},
    {ERROR_DISK_FULL, "ディスクに十分な空き領域がありません。"},
    {ERROR_INSUFFICIENT_BUFFER, "渡されたデータ領域が小さすぎます。"},
    {ERROR_INVALID_NAME, "ファイル名、フォルダー名、またはボリューム ラベルの構文が間違っています。"},
    {ERROR_DIR_NOT_EMPTY, "フォルダーが空ではありません。"},
    {ERROR_BAD_PATHNAME, "パスが無効です。"},
    {ERROR_BUSY, "リソースは使用中です。"},
    {ERROR_ALREADY_EXISTS, "ファイルは既に存在します。"},
    {ERROR_FILENAME_EXCED_RANGE, "ファイル名またはパスが長すぎます。"},
    {ERROR_FILE_TOO_LARGE, "ファイルが、このシステムで扱える大きさを超えています。"},
    {ERROR_MORE_DATA, "データがさらにあります。"},
    {ERROR_BADDB, "レジストリ ファイルが壊れています。"},
    {ERROR_CANTWRITE, "レジストリに書き込めません。"},
    {ERROR_KEY_DELETED, "レジストリ キーは削除の対象としてマークされています。"},
    {ERROR_CHILD_MUST_BE_VOLATILE, "揮発性のキーの下に永続的なキーは作れません。"},
    {ERROR_IO_DEVICE, "デバイスで入出力エラーが発生しました。"},
    {ERROR_UNABLE_TO_REMOVE_REPLACED, "置き換えるファイルを削除できませんでした。"},
    {ERROR_INVALID_OWNER, "このアカウントでは、新しいファイルの所有者を元のファイルの所有者にできません。"},
    {ERROR_INVALID_PRIMARY_GROUP,
     "このアカウントでは、新しいファイルに元のファイルのグループを付けられません。"},
    {ERROR_CANT_RESOLVE_FILENAME, "名前を解決できません: シンボリック リンクが多すぎます。"},
};

bool InJapanese(DWORD languageId) {
    // Only the primary language counts, so the sublanguage bits don't matter: 0x0411 reduces to
    // 0x11, Japanese.
    const LANGID language = languageId != 0 ? static_cast<LANGID>(languageId) : GetUserDefaultUILanguage();
    return PRIMARYLANGID(language) == LANG_JAPANESE;
}

// The number, the name and the C library's words, which have no Japanese here.
std::string LinuxErrorText(int error, bool japanese) {
    // Null for a number glibc doesn't know, and appending null to a std::string is undefined,
    // hence the "?" below.
    const char* name = strerrorname_np(error);
    return std::string(japanese ? "Linux エラー " : "Linux error ") + std::to_string(error) + " (" +
           (name != nullptr ? name : "?") + "): " + strerror(error) + (japanese ? "。" : ".");
}

}  // namespace

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

DWORD TranslateErrno(int error) {
    for (const Row& row : kRows) {
        for (const int mapped : row.errors) {
            // Zero is padding, not an errno; without the first test, error 0 would match the first
            // row with an unused slot.
            if (mapped != 0 && mapped == error) return row.code;
        }
    }
    return kUnmappedErrno | static_cast<DWORD>(error);
}

BOOL FailWithErrno(int error) { return FailWith(TranslateErrno(error)); }

// For Mode and Attributes the table is bypassed even when the errno has a row, because a plain
// Windows code would lose which step failed.
DWORD OwnershipCopyError(OwnershipStep step, int error) {
    const auto number = static_cast<DWORD>(error) & 0xFFFFu;
    switch (step) {
        case OwnershipStep::Mode:
            return kModeNotCopied | number;
        case OwnershipStep::Attributes:
            return kAttributesNotCopied | number;
        case OwnershipStep::Owner:
            break;
    }
    return TranslateErrno(error);
}

BOOL FailWith(DWORD code) {
    SetLastError(code);
    return FALSE;
}

std::string SystemErrorDescription(DWORD code, DWORD languageId) {
    const bool japanese = InJapanese(languageId);
    for (const Row& row : kRows) {
        if (row.code != code) continue;
        if (japanese) {
            for (const JapaneseRow& words : kJapanese) {
                if (words.code == code) return words.description;
            }
        }
        return row.description;
    }
    // Reverses the packing: 0x2001000D splits into marker 0x20010000 and errno 13. This comes
    // after the table search, so a code with a row keeps its own description.
    const int error = static_cast<int>(code & 0xFFFFu);
    switch (code & ~0xFFFFu) {
        case kUnmappedErrno:
            return LinuxErrorText(error, japanese);
        case kModeNotCopied:
            return (japanese ? "新しいファイルに元のファイルのアクセス許可を付けられませんでした: "
                             : "The new file could not be given the old file's permissions: ") +
                   LinuxErrorText(error, japanese);
        case kAttributesNotCopied:
            return (japanese
                        ? "元のファイルの拡張属性 (ACL を含む) を新しいファイルにコピーできませんでした: "
                        : "The old file's extended attributes (its ACL among them) could not be copied to "
                          "the new file: ") +
                   LinuxErrorText(error, japanese);
        default:
            break;
    }
    // An unknown code yields an empty string, which FormatMessageW reports as failure.
    return {};
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, void*) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
        // FALSE doubles as a length of 0 here. Failing also overwrites the thread's last error, so
        // a caller must have fetched the code it wants described beforehand.
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    const std::u16string text = Utf16FromUtf8(SystemErrorDescription(messageId, languageId));
    // The size counts UTF-16 units including the terminator: 10 units of text need a size of 11.
    // Text that doesn't fit is refused, not cut short.
    if (text.empty() || text.size() + 1 > size) return FailWith(ERROR_INVALID_PARAMETER);
    DWORD length = 0;
    for (const char16_t unit : text) buffer[length++] = static_cast<WCHAR>(unit);
    buffer[length] = 0;
    return length;
}
