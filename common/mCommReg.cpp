#include "mCommReg.h"

#include "MessageBox.h"
#include "ProgramEnd.h"
#include "RegistryKey.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view kOpenFailed = "レジストリのオープンに失敗しました。";
constexpr std::string_view kQueryFailed = "レジストリの値の取得に失敗しました。";
constexpr std::string_view kCloseFailed = "レジストリのクローズに失敗しました。";

[[noreturn]] void ReportRegFailure(LSTATUS code, std::string_view message) {
    ShowMessage(std::to_string(static_cast<std::int16_t>(code)));
    ShowMessage(message);
    // A key or value that is not there may only be in another registry.
    throw ProgramEnd{ExitStatus::Failed,
                     code == ERROR_FILE_NOT_FOUND ? Advice::RegistryLocation : Advice::None};
}

// The bytes, last first, read as one hexadecimal number: for a REG_DWORD the
// stored value as a signed 32-bit integer.
double DwordValue(const TypedValue::Bytes& data) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) bits |= std::uint32_t{data[i]} << (8 * i);
    return static_cast<double>(static_cast<std::int32_t>(bits));
}

}  // namespace

std::string CutAtNull(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

TypedValue GetRegValue(HKEY root, const std::string& subKey, const std::string& valueName) {
    RegistryKey key;
    LSTATUS code = RegOpenKeyExA(root, subKey.c_str(), 0, kKeyAccess, key.receive());
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kOpenFailed);

    DWORD type = 0;
    DWORD size = 0;
    code = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kQueryFailed);

    TypedValue::Bytes data(size);
    RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
    data.resize(std::min<std::size_t>(data.size(), size));

    TypedValue result;
    switch (type) {
        case REG_SZ:
            result = TypedValue(
                CutAtNull(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
            break;
        case REG_DWORD:
            result = TypedValue(DwordValue(data));
            break;
        case REG_BINARY:
            if (data.empty()) {
                throw UnplannedFailure(MessageId::EmptyBinaryRegistryValue,
                                       {AnsiToUtf8(valueName), AnsiToUtf8(subKey)});
            }
            {
                TypedValue::Bytes bytes(size);
                RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, bytes.data(), &size);
                result = TypedValue(std::move(bytes));
            }
            break;
        default:
            break;
    }

    code = key.close();
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kCloseFailed);
    return result;
}
