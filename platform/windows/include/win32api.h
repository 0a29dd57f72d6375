// The Windows services the core calls: the real API.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h must come first.
#include <aclapi.h>
#include <cderr.h>
#include <commdlg.h>

// The game is a 32-bit program: a 64-bit build asks for the registry view the
// game's installer wrote to. A 32-bit build has that view already.
#ifdef _WIN64
inline constexpr REGSAM kThirtyTwoBitRegistryView = KEY_WOW64_32KEY;
#else
inline constexpr REGSAM kThirtyTwoBitRegistryView = 0;
#endif
