/*
 * Turns a tagged value into its kind's name or into text by visiting the variant it holds. Both
 * methods keep no state and handle each alternative in its own lambda; only doubles take a detour,
 * through DoubleText.
 */
#include "TypedValue.h"

#include "ProgramEnd.h"

#include <array>
#include <charconv>

namespace {

// Pulls the call operators of all the lambdas into one overload set, so an exact type match wins
// and a bool or BYTE is not converted to a wider integer.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Plain decimal digits, never an exponent (100000, not 1e+05), and the
// shortest form that reads back exactly (1.5, 0.1).
std::string DoubleText(double value) {
    if (value == 0) return "0";      // also -0
    // Tiny values need even more room: 5e-324 takes 326 characters.
    std::array<char, 400> buffer{};  // enough for DBL_MAX written out in full
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc()) throw UnplannedFailure("Overflow: a number has no decimal text.");
    // to_chars writes no terminating null, so the end pointer sets the length.
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string TypedValue::KindName() const {
    return std::visit(Overloaded{
                          [](const Empty&) { return "Empty"; },
                          [](const std::string&) { return "String"; },
                          [](std::int16_t) { return "Integer"; },
                          [](std::int32_t) { return "Long"; },
                          [](bool) { return "Boolean"; },
                          [](const Bytes&) { return "Byte()"; },
                          [](double) { return "Double"; },
                          [](BYTE) { return "Byte"; },
                      },
                      value_);
}

std::string TypedValue::AsText() const {
    // Every lambda must return the same type, hence the explicit one on the lambda that only
    // throws. A BYTE of 65 gives "65", not "A".
    return std::visit(
        Overloaded{
            [](const Empty&) { return std::string(); },
            [](const std::string& text) { return text; },
            [](std::int16_t number) { return std::to_string(number); },
            [](std::int32_t number) { return std::to_string(number); },
            [](bool flag) { return std::string(flag ? "True" : "False"); },
            [](const Bytes&) -> std::string { throw UnplannedFailure(MessageId::TypeMismatchByteArray, {}); },
            [](double number) { return DoubleText(number); },
            [](BYTE number) { return std::to_string(number); },
        },
        value_);
}
