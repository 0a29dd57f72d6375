// HexToLong against the plain meaning of hexadecimal text: any text of hex
// digits reads as its value, or fails as an overflow above 2^31 - 1; any other
// text fails. A failure is an UnplannedFailure, never a crash.
#include "ProgramEnd.h"
#include "mComm.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// The value of the text, or nothing when it is not hexadecimal or exceeds 32 bits.
std::optional<std::int64_t> Reference(std::string_view text, bool& isHex) {
    isHex = true;
    std::int64_t value = 0;
    bool tooBig = false;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            isHex = false;
            return std::nullopt;
        }
        if (!tooBig) {
            value = value * 16 + digit;
            tooBig = value > INT32_MAX;
        }
    }
    if (tooBig) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool isHex = false;
    const std::optional<std::int64_t> expected = Reference(text, isHex);
    std::optional<std::int64_t> got;
    try {
        got = HexToLong(text);
    } catch (const UnplannedFailure&) {
    }
    if (got != expected) std::abort();
    return 0;
}
