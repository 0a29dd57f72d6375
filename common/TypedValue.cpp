#include "TypedValue.h"

#include "ProgramEnd.h"

#include <array>
#include <charconv>

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string DoubleText(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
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
    return std::visit(Overloaded{
                          [](const Empty&) { return std::string(); },
                          [](const std::string& text) { return text; },
                          [](std::int16_t number) { return std::to_string(number); },
                          [](std::int32_t number) { return std::to_string(number); },
                          [](bool flag) { return std::string(flag ? "True" : "False"); },
                          [](const Bytes&) -> std::string {
                              throw UnplannedFailure("Type mismatch: a byte array has no text form.");
                          },
                          [](double number) { return DoubleText(number); },
                          [](BYTE number) { return std::to_string(number); },
                      },
                      value_);
}
