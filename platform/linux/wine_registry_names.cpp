// Key and value names compared as Wine compares them.
#include "wine_registry_file.h"

#include "text.h"

#include <algorithm>

namespace {

char16_t FoldUnit(char16_t c) { return static_cast<char16_t>(AsciiUpper(c)); }

}  // namespace

RegistryName FoldRegistryName(const RegistryName& name) {
    RegistryName folded(name);
    for (char16_t& c : folded) c = FoldUnit(c);
    return folded;
}

int CompareRegistryNames(const RegistryName& a, const RegistryName& b) {
    // Wine orders keys by their lower-case letters: "_" comes before "l".
    const auto orderOf = [](char16_t folded) {
        return folded >= u'A' && folded <= u'Z' ? static_cast<char16_t>(folded - u'A' + u'a') : folded;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t x = orderOf(FoldUnit(a[i]));
        const char16_t y = orderOf(FoldUnit(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareRegistryPaths(const RegistryName& a, const RegistryName& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        const std::size_t endA = std::min(a.find(u'\\', i), a.size());
        const std::size_t endB = std::min(b.find(u'\\', j), b.size());
        const int order = CompareRegistryNames(a.substr(i, endA - i), b.substr(j, endB - j));
        if (order != 0) return order;
        const bool doneA = endA >= a.size();
        const bool doneB = endB >= b.size();
        if (doneA || doneB) return doneA == doneB ? 0 : (doneA ? -1 : 1);
        i = endA + 1;
        j = endB + 1;
    }
}
