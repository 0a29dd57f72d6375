// A file read through stdio, closed when it goes out of scope.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
inline Stream OpenToRead(const std::string& path) { return Stream(std::fopen(path.c_str(), "re")); }
