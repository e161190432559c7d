import QtQuick

// The dimmer behind a modal pop-up: it darkens the page in both themes (the Material style's dimmer
// of the dark theme is a light grey that lightens a dark page).
Rectangle {
    objectName: "modalDim"
    color: "#8A000000"
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
