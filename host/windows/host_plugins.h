#pragma once
// The platform facilities that the host registers with the engine, in their fixed order.
#include "host_view.h"

#include <array>
#include <string_view>

namespace pennawick::host {

inline constexpr std::array<std::string_view, 8> kHostPluginKeys = {
    "document_store", "connectivity", "web_sign_in", "authentication",
    "backend_core",   "gallery",      "permissions", "url_opener",
};

void registerHostPlugins(PluginRegistry& registry);

}  // namespace pennawick::host
