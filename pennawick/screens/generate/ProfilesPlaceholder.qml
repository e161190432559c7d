import QtQuick
import Pennawick

// Stands in for the router's hotspot user profiles page until that page is wired in.
PushedPage {
    id: page
    objectName: "profilesPlaceholder"
    title: "Hotspot Profiles"
}
