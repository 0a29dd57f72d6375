// The readers of the launchers' files on any text: Steam's VDF, Heroic's JSON
// and the Lutris and Bottles YAML. None crashes, and each takes a file only
// when it is whole: the JSON exactly when nlohmann-json accepts it, the YAML
// never when its last line does not end, the VDF as it is and with a line
// break after it alike.
#include "launchers/heroic_json.h"
#include "launchers/launcher_yaml.h"
#include "launchers/steam_vdf.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;

    const bool json = HeroicWinePrefixes(text, why).has_value();
    if (json != (!text.starts_with("\xEF\xBB\xBF") && nlohmann::json::accept(text))) std::abort();

    const auto yaml = YamlValuesNamed(text, "prefix", why);
    if (yaml && !text.empty() && !text.ends_with('\n')) std::abort();
    if (!yaml && why.empty()) std::abort();

    why.clear();
    const auto vdf = SteamLibraries(text, why);
    if (vdf != SteamLibraries(std::string(text) + "\n", why)) std::abort();
    return 0;
}
