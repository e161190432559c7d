import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The page shown while nobody is signed in: the program, one action (Google sign-in) and the last
// failure's text. It never navigates: the window's home switch replaces it once a user is set.
Item {
    id: page

    readonly property bool dark: Material.theme === Material.Dark
    readonly property AppThemeData theme: AppTheme.forDarkMode(dark)
    readonly property bool busy: AppProvider.isLoading
    readonly property string errorText: AppProvider.errorMessage
    readonly property color muted: dark ? "#94A3B8" : "#64748B"

    objectName: "loginScreen"

    LoginController { id: controller; page: page }

    // Wraps its children into lines like a Flow, each line centred.
    component CentredFlow: Item {
        id: flow
        property real spacing: 0
        function relayout() {
            const items = []
            for (let i = 0; i < children.length; ++i) {
                if (children[i].visible && children[i].width > 0)
                    items.push(children[i])
            }
            let y = 0
            let start = 0
            while (start < items.length) {
                let end = start
                let lineWidth = items[start].width
                let lineHeight = items[start].height
                while (end + 1 < items.length && lineWidth + spacing + items[end + 1].width <= width) {
                    ++end
                    lineWidth += spacing + items[end].width
                    lineHeight = Math.max(lineHeight, items[end].height)
                }
                let x = (width - lineWidth) / 2
                for (let j = start; j <= end; ++j) {
                    items[j].x = x
                    items[j].y = y + (lineHeight - items[j].height) / 2
                    x += items[j].width + spacing
                }
                y += lineHeight + (end + 1 < items.length ? spacing : 0)
                start = end + 1
            }
            implicitHeight = y
        }
        onWidthChanged: relayout()
        onChildrenChanged: relayout()
    }

    // A diagonal gradient over the whole window, corner to corner: a plain rectangle's gradient,
    // turned to the diagonal and wide enough to cover the window (no shape to compile and draw
    // before the first frame).
    Item {
        objectName: "loginBackground"
        anchors.fill: parent
        clip: true
        Rectangle {
            readonly property real diagonal: Math.max(1, Math.sqrt(page.width * page.width + page.height * page.height))
            anchors.centerIn: parent
            width: diagonal
            height: 2 * page.width * page.height / diagonal + 2
            rotation: Math.atan2(page.height, page.width) * 180 / Math.PI
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: page.dark ? "#0B1120" : "#F8FAFC" }
                GradientStop { position: 0.55; color: page.dark ? "#111C33" : "#EEF2F7" }
                GradientStop { position: 1; color: page.dark ? "#1E293B" : "#E2E8F0" }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "loginScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 48, 420)
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 0

            // The logo with a soft blue glow.
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 120
                implicitHeight: 120
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        anchors.centerIn: parent
                        width: 120 + (index + 1) * 10
                        height: width
                        radius: 28 + (index + 1) * 5
                        color: Qt.rgba(0.15, 0.39, 0.92, 0.09 - index * 0.02)
                    }
                }
                Image {
                    objectName: "logo"
                    anchors.fill: parent
                    source: controller.logoUrl
                    sourceSize.width: 240
                    sourceSize.height: 240
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
            }
            Label {
                objectName: "headline"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 28
                text: "Pennawick"
                font.pixelSize: 34
                font.weight: Font.ExtraBold
                color: page.theme.textColor
            }
            Label {
                objectName: "subtitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                horizontalAlignment: Text.AlignHCenter
                text: "Generate MikroTik hotspot vouchers\nwith a single tap"
                font.pixelSize: 16
                lineHeight: 1.2
                color: page.muted
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
                spacing: 10
                Repeater {
                    model: [{ label: "Fast", icon: "bolt" }, { label: "Seamless", icon: "check_circle" }]
                    Rectangle {
                        required property var modelData
                        objectName: "badge"
                        height: 30
                        radius: 15
                        width: badgeRow.implicitWidth + 24
                        color: Qt.rgba(0.15, 0.39, 0.92, page.dark ? 0.18 : 0.10)
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: modelData.icon; size: 16; color: "#3B82F6"; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: modelData.label; font.pixelSize: 13; font.weight: Font.DemiBold; color: page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }

            // The sign-in button.
            Rectangle {
                id: signInButton
                objectName: "signInButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 32
                Layout.preferredWidth: Math.min(340, column.width)
                implicitHeight: 54
                radius: 14
                color: page.theme.cardColor
                border.color: page.theme.cardBorder
                border.width: 1

                BusyIndicator {
                    objectName: "signInSpinner"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    running: page.busy
                    visible: page.busy
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 12
                    visible: !page.busy
                    Item {
                        width: 22
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        Image {
                            id: googleLogo
                            objectName: "googleLogo"
                            anchors.fill: parent
                            source: controller.googleLogoSource
                            fillMode: Image.PreserveAspectFit
                            visible: status === Image.Ready
                            asynchronous: true
                        }
                        Label {
                            objectName: "googleFallback"
                            anchors.centerIn: parent
                            visible: googleLogo.status !== Image.Ready
                            text: "G"
                            font.pixelSize: 20
                            font.weight: Font.Black
                            color: "#2563EB"
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Sign in with Google"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.theme.textColor
                    }
                }
                MouseArea {
                    objectName: "signInTap"
                    anchors.fill: parent
                    enabled: !page.busy
                    cursorShape: Qt.PointingHandCursor
                    onClicked: controller.signIn()
                }
            }

            Rectangle {
                objectName: "noteBox"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                Layout.preferredWidth: Math.min(340, column.width)
                implicitHeight: note.implicitHeight + 24
                radius: 10
                color: page.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03)
                border.color: page.theme.cardBorder
                border.width: 1
                Label {
                    id: note
                    anchors.centerIn: parent
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Phone sign-in is only available on Android and iPhone. On this device, use Google Sign-In."
                    font.pixelSize: 12
                    color: page.muted
                }
            }

            Rectangle {
                objectName: "errorBox"
                visible: page.errorText !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                Layout.preferredWidth: Math.min(340, column.width)
                implicitHeight: errorRow.implicitHeight + 24
                radius: 10
                color: "#FEE2E2"
                border.color: "#EF4444"
                border.width: 1
                RowLayout {
                    id: errorRow
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 8
                    MaterialIcon { name: "error_outline"; size: 20; color: "#DC2626"; Layout.alignment: Qt.AlignTop }
                    Label {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: page.errorText
                        wrapMode: Text.Wrap
                        color: "#DC2626"
                        font.pixelSize: 13
                    }
                }
            }

            CentredFlow {
                id: chips
                objectName: "featureChips"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                spacing: 8
                Repeater {
                    model: [{ label: "Auto Generate", icon: "qr_code" }, { label: "History", icon: "history" },
                        { label: "Dark Mode", icon: "dark_mode" }]
                    Rectangle {
                        required property var modelData
                        objectName: "featureChip"
                        height: 32
                        radius: 16
                        width: chipRow.implicitWidth + 24
                        onWidthChanged: chips.relayout()
                        color: "transparent"
                        border.color: page.theme.cardBorder
                        border.width: 1
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: modelData.icon; size: 16; color: page.muted; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: modelData.label; font.pixelSize: 12; color: page.theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
        }
    }
}
