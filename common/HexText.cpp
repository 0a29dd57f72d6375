// Hexadecimal text helpers of mComm.
#include "ProgramEnd.h"
#include "mComm.h"

#include <limits>

namespace {

[[noreturn]] void Overflow(std::string_view text) {
    throw UnplannedFailure(MessageId::HexOverflow, {std::string(text)});
}

}  // namespace

std::int32_t HexToLong(std::string_view text) {
    auto digit = [&](char c) -> std::int64_t {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw UnplannedFailure(MessageId::HexInvalid, {std::string(text)});
    };
    // Pairs are read from the end; an odd length reads as if a "0" led it.
    std::int64_t result = 0;
    std::size_t byteIndex = 0;
    for (std::size_t end = text.size(); end > 0; ++byteIndex) {
        const std::size_t begin = end >= 2 ? end - 2 : 0;
        std::int64_t pair = 0;
        for (std::size_t i = begin; i < end; ++i) pair = pair * 16 + digit(text[i]);
        end = begin;
        if (pair == 0) continue;
        if (byteIndex >= 4) Overflow(text);
        result += pair << (8 * byteIndex);
        if (result > std::numeric_limits<std::int32_t>::max()) {
            Overflow(text);
        }
    }
    return static_cast<std::int32_t>(result);
}

void PutHexValue(std::string_view offsetText, std::int32_t value) {
    // The value takes only as many bytes as its hexadecimal text needs.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    int bytesNeeded = 1;
    while (bytesNeeded < 4 && (bits >> (8 * bytesNeeded)) != 0) ++bytesNeeded;
    std::int64_t offset = HexToLong(offsetText);
    for (int i = 0; i < bytesNeeded; ++i, ++offset) {
        bKey[offset] = static_cast<BYTE>(bits >> (8 * i));
    }
}
