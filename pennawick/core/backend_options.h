#pragma once
// The backend options of the installation ("firebase.*" settings); none is built into the code.
// The backend clients take them from the recorded default app (BackendApps), never from the
// settings themselves.
#include <QString>

namespace pennawick {

class InstallSettings;

struct BackendOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString databaseURL;
    QString storageBucket;

    static BackendOptions fromSettings(const InstallSettings& settings);
    bool operator==(const BackendOptions&) const = default;
};

// The name the default app is registered under, and that the sign-in keeps its session under.
inline constexpr char kDefaultBackendAppName[] = "[DEFAULT]";

}  // namespace pennawick
