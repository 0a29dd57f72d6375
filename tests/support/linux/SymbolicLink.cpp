/*
 * Creates the link through the standard library, which throws on failure.
 */
#include "SymbolicLink.h"

void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::filesystem::create_symlink(target, link);
}
