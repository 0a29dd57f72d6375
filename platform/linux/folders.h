// Folder helpers the backend's file and registry code share.
#pragma once

#include <string>

std::string ParentFolder(const std::string& path);

// Makes a rename or unlink in folder survive a crash. Returns 0 or the errno.
int SyncFolder(const std::string& folder);
