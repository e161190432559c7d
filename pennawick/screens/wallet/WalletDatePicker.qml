import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The history's day picker: one month at a time between firstDate and lastDate; "OK" hands the
// chosen day to picked(), "Cancel" changes nothing.
Dialog {
    id: picker
    property date firstDate
    property date lastDate
    property date chosen: new Date()
    property int shownYear: chosen.getFullYear()
    property int shownMonth: chosen.getMonth()
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)
    signal picked(date day)

    function dayValue(d) { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function inRange(d) { return dayValue(d) >= dayValue(firstDate) && dayValue(d) <= dayValue(lastDate) }
    // The page's bounds as they are when it opens: a page left open over New Year moves on with
    // the program's clock.
    function openWithin(first, last, day) {
        firstDate = first
        lastDate = last
        openAt(day)
    }
    function openAt(day) {
        chosen = new Date(day.getFullYear(), day.getMonth(), day.getDate())
        shownYear = chosen.getFullYear()
        shownMonth = chosen.getMonth()
        open()
    }
    function stepMonth(by) {
        const m = new Date(shownYear, shownMonth + by, 1)
        const last = new Date(m.getFullYear(), m.getMonth() + 1, 0)
        if (dayValue(last) < dayValue(firstDate) || dayValue(m) > dayValue(lastDate))
            return
        shownYear = m.getFullYear()
        shownMonth = m.getMonth()
    }

    objectName: "datePicker"
    // Declared in the page, so it takes the page's theme.
    anchors.centerIn: parent
    width: 320
    modal: true
    Overlay.modal: AppModalDim {}
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    title: chosen.toLocaleDateString(Qt.locale("en_US"), "ddd, MMM d")
    background: Rectangle {
        radius: 12
        color: picker.theme.cardColor
        border.width: 1
        border.color: picker.theme.cardBorder
    }
    header: Label {
        text: picker.title
        leftPadding: 24
        topPadding: 20
        font.pixelSize: 20
        font.bold: true
        color: picker.theme.textColor
    }

    ColumnLayout {
        width: parent.width
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonth"
                onClicked: picker.stepMonth(-1)
                contentItem: MaterialIcon { name: "chevron_left"; color: picker.theme.textColor }
            }
            Label {
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Qt.locale("en_US").standaloneMonthName(picker.shownMonth, Locale.LongFormat) + " " + picker.shownYear
                font.bold: true
                color: picker.theme.textColor
            }
            ToolButton {
                objectName: "nextMonth"
                onClicked: picker.stepMonth(1)
                contentItem: MaterialIcon { name: "chevron_right"; color: picker.theme.textColor }
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: Qt.locale("en_US") // qmllint disable type
            delegate: Label {
                required property string shortName
                text: shortName.charAt(0)
                horizontalAlignment: Text.AlignHCenter
                color: picker.theme.textColor
                opacity: 0.7
            }
        }
        MonthGrid {
            id: grid
            objectName: "monthGrid"
            Layout.fillWidth: true
            locale: Qt.locale("en_US") // qmllint disable type
            year: picker.shownYear
            month: picker.shownMonth
            delegate: Label {
                id: cell
                required property int day
                required property int month
                required property int year
                readonly property date cellDate: new Date(year, month, day)
                readonly property bool selectable: month === grid.month && picker.inRange(cellDate)
                readonly property bool isChosen: picker.dayValue(cellDate) === picker.dayValue(picker.chosen)
                objectName: "day_" + year + "_" + (month + 1) + "_" + day
                text: day
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                topPadding: 8
                bottomPadding: 8
                opacity: selectable ? 1 : 0.3
                color: isChosen ? picker.theme.onPrimary : picker.theme.textColor
                background: Rectangle {
                    visible: cell.isChosen
                    radius: height / 2
                    color: picker.theme.primary
                }
                TapHandler {
                    enabled: cell.selectable
                    onTapped: picker.chosen = cell.cellDate
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "pickerCancel"
            Layout.bottomMargin: 8
            font.capitalization: Font.MixedCase
            Material.foreground: picker.theme.primary
            text: "Cancel"
            flat: true
            onClicked: picker.close()
        }
        Button {
            objectName: "pickerOk"
            font.capitalization: Font.MixedCase
            Material.foreground: picker.theme.primary
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            text: "OK"
            flat: true
            onClicked: {
                picker.picked(picker.chosen)
                picker.close()
            }
        }
    }
}
