// The Wine registry file reader on arbitrary text: it must answer a file or
// an error, never crash, hang or leak; and what it accepts must write back as
// text it accepts again, unchanged.
#include "wine_registry_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseWineRegistry(text);
    const auto* file = std::get_if<WineRegistryFile>(&parsed);
    if (file == nullptr) return 0;
    const std::string written = SerializeWineRegistry(*file);
    const auto again = ParseWineRegistry(written);
    const auto* reread = std::get_if<WineRegistryFile>(&again);
    if (reread == nullptr || SerializeWineRegistry(*reread) != written) std::abort();
    return 0;
}
