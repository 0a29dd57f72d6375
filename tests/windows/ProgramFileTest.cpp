// Windows starts a 32-bit program that asks for no execution level (ours,
// to keep file virtualization) elevated when its file name or a version
// resource field holds an installer's word; elevated, it is not virtualized
// and patches another copy of the save than the game uses. Read from the
// built file: KOLVETX_PROGRAM_FILE names another one (the 32-bit build).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::wstring> kInstallerWords = {L"install", L"setup", L"update", L"upgrade", L"patch"};

std::filesystem::path ProgramFile() {
    if (const char* named = std::getenv("KOLVETX_PROGRAM_FILE"); named != nullptr && *named != '\0')
        return named;
    return KOLVETX_PROGRAM_FILE;
}

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    });
    return text;
}

using Fields = std::vector<std::pair<std::wstring, std::wstring>>;

// For failure messages: the ASCII of a resource's text.
std::string Ascii(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Every text value of a version resource, at any depth: its blocks are
// length, value length, type (1: text), key, value, children.
void CollectTexts(const BYTE* data, std::size_t size, Fields& fields) {
    std::size_t at = 0;
    while (at + 6 <= size) {
        const BYTE* block = data + at;
        const std::size_t length = block[0] | block[1] << 8;
        const std::size_t valueLength = block[2] | block[3] << 8;
        const bool text = (block[4] | block[5] << 8) == 1;
        if (length < 6 || at + length > size) break;
        std::wstring key;
        std::size_t pos = 6;
        for (; pos + 1 < length; pos += 2) {
            const auto unit = static_cast<wchar_t>(block[pos] | block[pos + 1] << 8);
            if (unit == 0) break;
            key.push_back(unit);
        }
        pos = Align4(pos + 2);
        const std::size_t valueBytes = text ? valueLength * 2 : valueLength;
        if (text) {
            std::wstring value;
            for (std::size_t i = 0; i + 1 < valueBytes && pos + i + 1 < length; i += 2) {
                const auto unit = static_cast<wchar_t>(block[pos + i] | block[pos + i + 1] << 8);
                if (unit == 0) break;
                value.push_back(unit);
            }
            fields.emplace_back(key, value);
        }
        pos = Align4(pos + valueBytes);
        if (pos < length) CollectTexts(block + pos, length - pos, fields);
        at += Align4(length);
    }
}

Fields VersionTexts(const std::filesystem::path& program) {
    HMODULE module = LoadLibraryExW(program.wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    Fields fields;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
            CollectTexts(bytes, SizeofResource(module, found), fields);
        }
    }
    FreeLibrary(module);
    return fields;
}

TEST(ProgramFile, NameHoldsNoInstallerWord) {
    const std::wstring name = Lower(ProgramFile().filename().wstring());
    ASSERT_FALSE(name.empty());
    for (const auto& word : kInstallerWords) {
        EXPECT_EQ(name.find(word), std::wstring::npos) << "the file name holds \"" << Ascii(word) << "\"";
    }
}

TEST(ProgramFile, VersionFieldsHoldNoInstallerWord) {
    const Fields fields = VersionTexts(ProgramFile());
    // The resource is read at all: the fields players see in Explorer are there.
    const auto has = [&](const wchar_t* key) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const auto& field) { return field.first == key; });
    };
    ASSERT_TRUE(has(L"FileDescription") && has(L"ProductName") && has(L"OriginalFilename"))
        << "no version resource read from " << ProgramFile().string();
    for (const auto& [key, value] : fields) {
        const std::wstring text = Lower(key + L" " + value);
        for (const auto& word : kInstallerWords) {
            EXPECT_EQ(text.find(word), std::wstring::npos)
                << Ascii(key) << " (\"" << Ascii(value) << "\") holds \"" << Ascii(word) << "\"";
        }
    }
}

}  // namespace
