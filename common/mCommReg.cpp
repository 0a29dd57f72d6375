#include "mCommReg.h"

#include "Messages.h"
#include "ProgramEnd.h"
#include "RegistryKey.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

[[noreturn]] void ReportRegFailure(LSTATUS code, std::string_view message, bool opening = false) {
    // A key or value that is not there may only be in another registry.
    const Advice advice = code == ERROR_FILE_NOT_FOUND ? Advice::RegistryLocation
                          : opening                    ? Advice::RegistryNotOpened
                                                       : Advice::None;
    ShowAndEnd({.boxes = {std::to_string(static_cast<std::int16_t>(code)), std::string(message)}},
               ExitStatus::Failed, advice);
}

// The bytes, last first, read as one hexadecimal number: for a REG_DWORD the
// stored value as a signed 32-bit integer; a longer value that needs more
// than 32 bits overflows.
double DwordValue(const TypedValue::Bytes& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    std::uint64_t value = 0;
    bool overflow = false;
    // Registry numbers are stored lowest byte first, so walking backwards puts the digits in
    // reading order: 78 56 34 12 gives "12345678", and FF FF FF FF ends as -1. No bytes at all
    // give 0.
    for (std::size_t i = data.size(); i > 0; --i) {
        text += kDigits[data[i - 1] >> 4];
        text += kDigits[data[i - 1] & 0xF];
        // Tested before the shift, which would push a non-zero top byte out of the 32 bits.
        // Leading zero bytes therefore do no harm.
        overflow = overflow || (value >> 24) != 0;
        value = ((value << 8) | data[i - 1]) & 0xFFFFFFFFu;
    }
    if (overflow) throw UnplannedFailure(MessageId::HexOverflow, {text});
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// The value as the W function reads it, up to its first NUL.
WideText WideValue(HKEY key, const std::string& valueName) {
    const WideText name = AnsiToWide(valueName);
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    std::vector<BYTE> bytes(size);
    RegQueryValueExW(key, name.c_str(), nullptr, nullptr, bytes.data(), &size);
    WideText text;
    // The value can change between the two calls, so neither size is trusted alone. An odd last
    // byte is left out: 5 bytes give two units.
    for (std::size_t i = 0; i + 1 < std::min<std::size_t>(bytes.size(), size); i += 2) {
        const auto unit = static_cast<WCHAR>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

std::string CutAtNull(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

TypedValue GetRegValue(HKEY root, const std::string& subKey, const std::string& valueName, REGSAM access) {
    RegistryKey key;
    LSTATUS code = RegOpenKeyExA(root, subKey.c_str(), 0, access, key.receive());
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kRegistryOpenFailedMessage, true);

    DWORD type = 0;
    DWORD size = 0;
    code = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kRegistryQueryFailedMessage);

    TypedValue::Bytes data(size);
    RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
    data.resize(std::min<std::size_t>(data.size(), size));

    TypedValue result;
    switch (type) {
        case REG_SZ: {
            std::string text =
                CutAtNull(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            // A character the ANSI code page lacks becomes another one (a best
            // fit, "?"), which would name another file.
            const WideText wide = WideValue(key.get(), valueName);
            if (AnsiToWide(text) != wide) {
                throw UnplannedFailure(MessageId::RegistryTextNotInCodePage,
                                       {AnsiToUtf8(valueName), AnsiToUtf8(subKey), WideToUtf8(wide)});
            }
            result = TypedValue(std::move(text));
            break;
        }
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
    if (code != ERROR_SUCCESS) ReportRegFailure(code, kRegistryCloseFailedMessage);
    return result;
}
