import QtQuick
import QtQuick.Controls
import Pennawick

// A page for tests only: the signed-in operator's connections through the state object and a keyed
// list model, as every page lists its records.
AppThemeScope {
    id: page
    property alias list: list
    property alias model: connections

    RecordListModel {
        id: connections
        idProperty: "connectionId"
        records: AppProvider.connections
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        model: connections
        delegate: StandardCard {
            id: card
            required property string name
            required property string connectionId
            required property var settings
            width: ListView.view.width
            Column {
                width: parent.width
                Label { text: card.name; font.bold: true; font.pixelSize: 16 }
                Label { text: card.settings.mikrotikHost + ":" + card.settings.mikrotikPort; opacity: 0.7 }
            }
        }
    }
}
