// The YAML files of Lutris (games/*.yml) and Bottles (bottle.yml), read
// through libyaml.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of every value named key, at any depth, that is a scalar and not
// null. A file that is not YAML to its end gives nothing at all, and why. It
// counts as cut off when its last line has no line break (YAML writers always
// end with one) or it ends inside a quoted text or a [ or { collection.
std::optional<std::vector<std::string>> YamlValuesNamed(std::string_view text, std::string_view key,
                                                        std::string& why);
