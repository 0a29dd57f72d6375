// Path and folder helpers the backend's file and registry code share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names between separators, empty ones left out.
std::vector<std::string> PathParts(std::string_view path, std::string_view separators = "/");
// The folder a path's last name lies in: "." for a bare name, "/" in the root.
std::string ParentFolder(const std::string& path);
// The last name of a path; empty when it ends in "/".
std::string_view LastName(std::string_view path);
