#include "host_plugins.h"

namespace pennawick::host {

namespace {

// The facilities themselves live in the app module (pennawick/platform); the host only announces
// them to the engine under their keys.
void registerDocumentStore(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerConnectivity(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerWebSignIn(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerAuthentication(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerBackendCore(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
// Registered for completeness; the app never calls these two.
void registerGallery(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerPermissions(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }
void registerUrlOpener(PluginRegistry::Registrar registrar) { registrar.markRegistered(); }

}  // namespace

void registerHostPlugins(PluginRegistry& registry) {
    using Entry = void (*)(PluginRegistry::Registrar);
    struct Plugin {
        std::string_view key;
        Entry entry;
    };
    const Plugin plugins[] = {
        {kHostPluginKeys[0], registerDocumentStore}, {kHostPluginKeys[1], registerConnectivity},
        {kHostPluginKeys[2], registerWebSignIn},     {kHostPluginKeys[3], registerAuthentication},
        {kHostPluginKeys[4], registerBackendCore},   {kHostPluginKeys[5], registerGallery},
        {kHostPluginKeys[6], registerPermissions},   {kHostPluginKeys[7], registerUrlOpener},
    };
    for (const Plugin& plugin : plugins) plugin.entry(registry.registrarFor(plugin.key));
}

}  // namespace pennawick::host
