// A value tagged with its kind, as the registry helpers pass values around.
#pragma once

#include "win32api.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class TypedValue {
public:
    struct Empty {};
    using Bytes = std::vector<BYTE>;
    // Text is in the ANSI code page, as it crosses the registry.
    using Storage = std::variant<Empty, std::string, std::int16_t, std::int32_t, bool, Bytes, double, BYTE>;

    TypedValue() = default;
    TypedValue(Storage value) : value_(std::move(value)) {}  // NOLINT: a value is its storage

    // "Empty", "String", "Integer", "Long", "Boolean", "Byte()", "Double", "Byte".
    std::string KindName() const;
    // Empty gives empty text, a number its decimal text, text itself.
    std::string AsText() const;
    const Storage& storage() const { return value_; }

    bool operator==(const TypedValue&) const = default;

private:
    Storage value_;
};

inline bool operator==(TypedValue::Empty, TypedValue::Empty) { return true; }
