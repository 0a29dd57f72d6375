// The registry value writer of mCommReg.
#include "ProgramEnd.h"
#include "RegistryKey.h"
#include "mCommReg.h"

#include <cstdint>

namespace {

struct RegistryData {
    DWORD type;
    TypedValue::Bytes bytes;
};

RegistryData TextData(const std::string& text) {
    TypedValue::Bytes bytes(text.begin(), text.end());
    // The size given for REG_SZ data counts its closing NUL, so "AB" is stored as the three bytes
    // 41 42 00.
    bytes.push_back(0);
    return {REG_SZ, std::move(bytes)};
}

RegistryData DwordData(std::int32_t number) {
    // Unsigned, so the shifts bring in zeros; the low byte goes first, and 258 (0x102) becomes 02
    // 01 00 00.
    const auto bits = static_cast<std::uint32_t>(number);
    return {REG_DWORD,
            {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
             static_cast<BYTE>(bits >> 24)}};
}

// The registry type follows the kind name, tried in this order.
RegistryData DataFor(const TypedValue& value) {
    const std::string kind = value.KindName();
    const auto& storage = value.storage();
    if (kind == "String") return TextData(std::get<std::string>(storage));
    // Widening keeps the sign: -2 is stored as 0xFFFFFFFE, not 0x0000FFFE.
    if (kind == "Integer") return DwordData(std::get<std::int16_t>(storage));
    if (kind == "Long") return DwordData(std::get<std::int32_t>(storage));
    // True is stored with all bits set, 0xFFFFFFFF, not as 1.
    if (kind == "Boolean") return DwordData(std::get<bool>(storage) ? -1 : 0);
    if (kind == "Byte()") {
        const auto& bytes = std::get<TypedValue::Bytes>(storage);
        if (bytes.empty()) throw UnplannedFailure(MessageId::EmptyByteArrayNotStorable, {});
        return {REG_BINARY, bytes};
    }
    if (kind == "Empty") throw UnplannedFailure(MessageId::EmptyValueNotStorable, {});
    // A kind not named above is stored as its text.
    return TextData(value.AsText());
}

}  // namespace

bool SetRegValue(HKEY root, const std::string& subKey, const std::string& valueName,
                 const TypedValue& value) {
    RegistryKey key;
    std::string noClass;
    DWORD disposition = 0;
    // Opens the key if it exists already; the volatile option affects only a key created here,
    // which does not outlast the registry hive's unloading.
    if (RegCreateKeyExA(root, subKey.c_str(), 0, noClass.data(), REG_OPTION_VOLATILE, kKeyAccess, nullptr,
                        key.receive(), &disposition) != ERROR_SUCCESS) {
        return false;
    }
    // An empty value or byte array throws here, after the key was opened or created; the
    // destructor of key then closes it, and no value is written.
    const RegistryData data = DataFor(value);
    const LSTATUS written = RegSetValueExA(key.get(), valueName.c_str(), 0, data.type, data.bytes.data(),
                                           static_cast<DWORD>(data.bytes.size()));
    // Closed even after a failed write; either failure makes the result false.
    const LSTATUS closed = key.close();
    return written == ERROR_SUCCESS && closed == ERROR_SUCCESS;
}
