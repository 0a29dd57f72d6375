#include "launchers/heroic_json.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace {

using Json = nlohmann::json;

// Looks at each value as the parser meets it: no document is built, so a
// deeply nested file costs no stack and little memory.
class WinePrefixes : public nlohmann::json_sax<Json> {
public:
    std::vector<std::optional<std::string>> found;
    std::string why;

    bool key(string_t& name) override {
        nextIsPrefix_ = name == "winePrefix";
        return true;
    }
    bool string(string_t& value) override {
        if (std::exchange(nextIsPrefix_, false)) found.emplace_back(value);
        return true;
    }
    bool null() override { return Other(); }
    bool boolean(bool) override { return Other(); }
    bool number_integer(number_integer_t) override { return Other(); }
    bool number_unsigned(number_unsigned_t) override { return Other(); }
    bool number_float(number_float_t, const string_t&) override { return Other(); }
    bool binary(binary_t&) override { return Other(); }
    bool start_object(std::size_t) override { return Other(); }
    bool start_array(std::size_t) override { return Other(); }
    bool end_object() override { return true; }
    bool end_array() override { return true; }

    // position counts the bytes read, the end of the text as one more.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        why = position > size_ ? "cut off: the JSON ends early"
                               : "not JSON: wrong at byte " + std::to_string(position - 1);
        return false;
    }

    explicit WinePrefixes(std::size_t size) : size_(size) {}

private:
    bool Other() {
        if (std::exchange(nextIsPrefix_, false)) found.emplace_back(std::nullopt);
        return true;
    }

    std::size_t size_;
    bool nextIsPrefix_ = false;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> HeroicWinePrefixes(std::string_view text,
                                                                          std::string& why) {
    // Heroic writes none; nlohmann-json would pass over it silently.
    if (text.starts_with("\xEF\xBB\xBF")) {
        why = "not JSON: it starts with a byte-order mark";
        return std::nullopt;
    }
    WinePrefixes reader(text.size());
    if (!Json::sax_parse(text, &reader)) {
        why = reader.why;
        return std::nullopt;
    }
    return std::move(reader.found);
}
