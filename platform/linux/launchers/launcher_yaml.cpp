/*
 * Walks libyaml's events once and collects the scalars that stand as values of a given key,
 * without building a document. A stack with one entry for each open mapping or sequence tells keys
 * from values: starts and scalars consult its top, and the end of a node flips it. Results leave
 * only at the end of the stream, so an error discards what was gathered; a parser error is worded
 * from the parser's own state.
 */
#include "launchers/launcher_yaml.h"

#include <yaml.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Deeper than any launcher writes. libyaml slows with each open [ or { (a
// 1 MiB file of them would take minutes), so the reading stops here.
constexpr std::size_t kDeepest = 256;

struct ParserDeleter {
    void operator()(yaml_parser_t* parser) const {
        yaml_parser_delete(parser);
        delete parser;
    }
};

// Frees what libyaml allocated for one event at the end of each loop pass. It cannot be copied, as
// two copies would free the same buffers.
struct Event : yaml_event_t {
    Event() : yaml_event_t() {}
    ~Event() { yaml_event_delete(this); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

std::string Why(const yaml_parser_t& parser, std::string_view text) {
    const std::string problem = parser.problem != nullptr ? parser.problem : "unreadable";
    const std::string context = parser.context != nullptr ? parser.context : "";
    // libyaml counts characters, not bytes, except in the bytes it cannot read.
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    // Both sides must use the same unit. An "é" and a line break are 3 bytes but 2 characters, so
    // an end mark at index 2 would seem to lie inside the text if held against the byte size.
    const bool atEnd = parser.error == YAML_READER_ERROR ? parser.problem_offset >= text.size()
                                                         : parser.problem_mark.index >= characters;
    if (!atEnd) return "not YAML: " + problem + " at line " + std::to_string(parser.problem_mark.line + 1);
    if (context == "while scanning a quoted scalar") return "cut off: a quoted text does not end";
    if (context.starts_with("while parsing a flow")) return "cut off: a [ or { is not closed";
    return "cut off: " + problem;
}

// Where the parser is: in each open mapping, whether a key comes next and
// whether the last key was the one looked for.
struct Collection {
    bool mapping;
    bool atKey = true;
    bool keyMatches = false;
};

bool AtKey(const std::vector<Collection>& open) {
    return !open.empty() && open.back().mapping && open.back().atKey;
}

// A node of the innermost mapping has ended: a key, or the value after it.
void NodeEnded(std::vector<Collection>& open) {
    if (!open.empty() && open.back().mapping) open.back().atKey = !open.back().atKey;
}

std::string_view ScalarText(const yaml_event_t& scalar) {
    return {reinterpret_cast<const char*>(scalar.data.scalar.value), scalar.data.scalar.length};
}

// A quoted "null" or "" is real text; only the plain style can mean null.
bool IsNull(const yaml_event_t& scalar) {
    const std::string_view text = ScalarText(scalar);
    return scalar.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

}  // namespace

std::optional<std::vector<std::string>> YamlValuesNamed(std::string_view text, std::string_view key,
                                                        std::string& why) {
    if (!text.empty() && !text.ends_with('\n')) {
        why = "cut off: its last line does not end";
        return std::nullopt;
    }
    const std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t());
    if (yaml_parser_initialize(parser.get()) == 0) throw std::bad_alloc();
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    std::vector<std::string> values;
    std::vector<Collection> open;
    for (;;) {
        Event event;
        if (yaml_parser_parse(parser.get(), &event) == 0) {
            why = Why(*parser, text);
            return std::nullopt;
        }
        switch (event.type) {
            case YAML_MAPPING_START_EVENT:
            case YAML_SEQUENCE_START_EVENT:
                // Checked before the push: 256 open collections are accepted, the next is refused.
                if (open.size() == kDeepest) {
                    why =
                        "not YAML a launcher writes: nested more than " + std::to_string(kDeepest) + " deep";
                    return std::nullopt;
                }
                // A collection used as a key is not the name looked for; without this, its value
                // would be judged by the key before it.
                if (AtKey(open)) open.back().keyMatches = false;
                open.push_back({event.type == YAML_MAPPING_START_EVENT});
                break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT:
                open.pop_back();
                NodeEnded(open);
                break;
            case YAML_ALIAS_EVENT:
                // An alias is one whole node, so it flips the state too. It is not followed: as a
                // value it adds nothing.
                if (AtKey(open)) open.back().keyMatches = false;
                NodeEnded(open);
                break;
            case YAML_SCALAR_EVENT:
                // With key "prefix", the line "game: {prefix: /a}" goes: game does not match, the
                // brace opens a level, prefix matches, /a is kept, and the closing brace puts the
                // outer mapping back at a key.
                if (AtKey(open)) {
                    open.back().keyMatches = ScalarText(event) == key;
                } else if (!open.empty() && open.back().mapping && open.back().keyMatches && !IsNull(event)) {
                    values.emplace_back(ScalarText(event));
                }
                NodeEnded(open);
                break;
            case YAML_STREAM_END_EVENT:
                return values;
            default:
                break;
        }
    }
}
