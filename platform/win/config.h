// Where the programs keep their settings: the configuration root.
//
// Default $XDG_CONFIG_HOME/korvanta (or ~/.config/korvanta); KV_CONFIG_ROOT overrides it, so tests
// point it at a temporary folder. The registry and INI files with relative names live below it.
#pragma once

#include <string>

namespace kv {
// The configuration root, created on first use.
std::string ConfigRoot();
// Tests: use this folder from now on (empty: back to the environment and the default).
void SetConfigRootForTesting(const std::string& dir);
}  // namespace kv
