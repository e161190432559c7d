import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The Generate destination: the operator's router connections, with add, edit, delete and the way
// into a connection's voucher page.
Item {
    id: page

    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)
    readonly property alias controller: controller
    readonly property alias connectionDialog: detailsDialog
    readonly property alias deleteDialog: deleteConfirm
    property string pendingDeleteId

    objectName: "generateScreen"

    GenerateController {
        id: controller
        page: page
    }

    // Once, after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: controller.refresh()
    }

    function openConnectionDialog(connectionId) {
        detailsDialog.openFor(connectionId ? controller.connection(connectionId) : null)
    }
    function confirmDelete(connectionId, name) {
        page.pendingDeleteId = connectionId
        deleteConfirm.connectionName = name
        deleteConfirm.open()
    }
    function openConnection(connectionId) {
        AppNavigation.push(connectionPage, { connectionId: connectionId })
    }

    Component {
        id: connectionPage
        GenerateConnectionScreen {}
    }

    Flickable {
        id: view
        objectName: "generateView"
        anchors.fill: parent
        topMargin: SharedAppBarRules.expandedHeight
        contentHeight: content.height + 96
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -topMargin - 80) controller.refresh()

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: view.width - 40
            spacing: 16

            ColumnLayout {
                spacing: 4
                Label {
                    text: "Generate"
                    font.pixelSize: 26
                    font.weight: Font.Bold
                }
                Label {
                    text: "MikroTik hotspot voucher generation"
                    opacity: 0.7
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                MetricTile {
                    objectName: "connectionsTile"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "router"
                    label: "Connections"
                    value: String(controller.connectionCount)
                }
                MetricTile {
                    objectName: "configuredTile"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: "check_circle"
                    label: "Configured"
                    value: String(controller.configuredCount)
                }
            }

            StandardCard {
                objectName: "emptyState"
                visible: controller.connectionCount === 0 && !controller.refreshing
                Layout.fillWidth: true
                padding: 28
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    MaterialIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "router"
                        size: 48
                        color: page.theme.primary
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No MikroTik connections"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Add a router to generate hotspot vouchers."
                        opacity: 0.7
                    }
                    AppRaisedButton {
                        objectName: "emptyAddButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 8
                        text: "Add Connection"
                        onClicked: page.openConnectionDialog("")
                    }
                }
            }

            Repeater {
                model: controller.connections
                delegate: StandardCard {
                    id: card
                    required property string connectionId
                    required property string name
                    required property var settings
                    readonly property string host: settings.mikrotikHost.trim()
                    readonly property string user: settings.mikrotikUsername.trim()

                    objectName: "connectionCard"
                    Layout.fillWidth: true
                    tappable: true
                    onTapped: page.openConnection(card.connectionId)

                    RowLayout {
                        width: parent.width
                        spacing: 14
                        Rectangle {
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 12
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: "#2563EB" }
                                GradientStop { position: 1; color: "#06B6D4" }
                            }
                            MaterialIcon { anchors.centerIn: parent; name: "router"; color: "white" }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: card.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                            RowLayout {
                                visible: card.host.length > 0
                                spacing: 6
                                MaterialIcon { name: "public"; size: 16; color: page.theme.textColor; opacity: 0.7 }
                                Label {
                                    objectName: "addressLine"
                                    text: card.host + ":" + card.settings.mikrotikPort
                                    opacity: 0.7
                                }
                            }
                            RowLayout {
                                visible: card.user.length > 0
                                spacing: 6
                                MaterialIcon { name: "person"; size: 16; color: page.theme.textColor; opacity: 0.7 }
                                Label { text: card.user; opacity: 0.7 }
                            }
                        }
                        ToolButton {
                            objectName: "editButton"
                            ToolTip.text: "Edit connection"
                            ToolTip.visible: hovered
                            contentItem: MaterialIcon { name: "edit"; size: 20; color: page.theme.textColor }
                            onClicked: page.openConnectionDialog(card.connectionId)
                        }
                        ToolButton {
                            objectName: "deleteButton"
                            ToolTip.text: "Delete connection"
                            ToolTip.visible: hovered
                            contentItem: MaterialIcon { name: "delete"; size: 20; color: page.theme.error }
                            onClicked: page.confirmDelete(card.connectionId, card.name)
                        }
                        MaterialIcon { name: "chevron_right"; color: page.theme.textColor; opacity: 0.5 }
                    }
                }
            }
        }
    }

    SharedAppBar {
        flickable: view
        actions: [
            ToolButton {
                objectName: "refreshAction"
                enabled: !controller.refreshing
                ToolTip.text: "Refresh connections"
                ToolTip.visible: hovered
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !controller.refreshing
                        name: "refresh"
                        color: page.theme.appBarForeground
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: controller.refreshing
                        running: visible
                        width: 20
                        height: 20
                    }
                }
                onClicked: controller.refresh()
            }
        ]
    }

    IconRaisedButton {
        objectName: "addButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        text: "Add"
        iconName: "add"
        font.pixelSize: 15
        topPadding: 14
        bottomPadding: 14
        Material.elevation: 6
        onClicked: page.openConnectionDialog("")
    }

    ConnectionDetailsDialog {
        id: detailsDialog
        controller: page.controller
    }

    Dialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        property string connectionName
        anchors.centerIn: Overlay.overlay
        Material.theme: page.Material.theme
        Material.accent: page.Material.accent
        width: Math.min(400, parent ? parent.width - 32 : 400)
        modal: true
        Overlay.modal: AppModalDim {}
        title: "Delete connection"
        Label { text: "Delete " + deleteConfirm.connectionName + "?" }
        footer: AppDialogButtonBox {
            Button {
                objectName: "cancelDelete"
                text: "Cancel"
                flat: true
                font.capitalization: Font.MixedCase
                onClicked: deleteConfirm.close()
            }
            IconRaisedButton {
                objectName: "confirmDelete"
                text: "Delete"
                iconName: "delete"
                onClicked: {
                    deleteConfirm.close()
                    controller.deleteConnection(page.pendingDeleteId)
                }
            }
        }
    }
}
