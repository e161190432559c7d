import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// A calendar picker of one day or of a date range, between the page's first and last selectable
// days. Days are ISO dates ("2026-12-14"). OK emits pickedDay or pickedRange (a half-picked range
// gives its one day); Cancel and a tap outside emit nothing. It sits in the window's overlay, so
// it takes the page's theme.
Dialog {
    id: dialog

    required property AppThemeData theme
    property string firstDay
    property string lastDay
    property bool rangeMode: false
    property color accent: theme.primary
    // The pick so far: the day, or the range (pickEnd empty while half-picked).
    property string pickStart
    property string pickEnd
    // The month shown (month 1..12).
    property int shownYear: 2026
    property int shownMonth: 1
    readonly property alias grid: grid

    signal pickedDay(string day)
    signal pickedRange(string first, string last)

    // The page's bounds as they are when it opens: a page left open over New Year moves on with
    // the program's clock.
    function openWithin(first, last, start, end) {
        firstDay = first
        lastDay = last
        openOn(start, end)
    }
    function openOn(start, end) {
        pickStart = start
        pickEnd = rangeMode ? end : ""
        showMonth(CalendarPickerRules.shownMonthFor(start, firstDay, lastDay))
        open()
    }
    // Months as year × 12 + (month - 1).
    readonly property int shownIndex: shownYear * 12 + shownMonth - 1
    function showMonth(index) {
        shownYear = Math.floor(index / 12)
        shownMonth = index % 12 + 1
    }
    function step(months) { showMonth(shownIndex + months) }
    function tap(day) {
        if (!CalendarPickerRules.selectable(day, firstDay, lastDay))
            return
        if (!rangeMode) {
            pickStart = day
            return
        }
        const next = CalendarPickerRules.afterTap(pickStart, pickEnd, day)
        pickStart = next["start"]
        pickEnd = next["end"]
    }
    function isEnd(day) { return day === pickStart || day === pickEnd }
    function inside(day) {
        return rangeMode && pickEnd !== "" && day > pickStart && day < pickEnd
    }

    objectName: rangeMode ? "rangePicker" : "dayPicker"
    modal: true
    Overlay.modal: AppModalDim {}
    anchors.centerIn: Overlay.overlay
    Material.theme: theme.dark ? Material.Dark : Material.Light
    Material.accent: accent
    Material.background: theme.cardColor
    Material.foreground: theme.textColor
    title: rangeMode ? "Select range" : "Select date"
    padding: 16
    onAccepted: {
        const picked = CalendarPickerRules.confirmed(pickStart, pickEnd)
        if (picked["start"] === "")
            return
        if (rangeMode)
            dialog.pickedRange(picked["start"], picked["end"])
        else
            dialog.pickedDay(picked["start"])
    }

    ColumnLayout {
        spacing: 8
        Label {
            objectName: "pickedText"
            Layout.fillWidth: true
            text: CalendarPickerRules.selectionText(dialog.pickStart, dialog.pickEnd, dialog.rangeMode)
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonth"
                enabled: CalendarPickerRules.hasPreviousMonth(dialog.shownIndex, dialog.firstDay)
                contentItem: MaterialIcon {
                    name: "chevron_left"
                    color: dialog.theme.textColor
                    opacity: parent.enabled ? 1 : 0.3
                }
                onClicked: dialog.step(-1)
            }
            Label {
                objectName: "shownMonth"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: CalendarPickerRules.monthTitle(dialog.shownYear, dialog.shownMonth)
                font.bold: true
            }
            ToolButton {
                objectName: "nextMonth"
                enabled: CalendarPickerRules.hasNextMonth(dialog.shownIndex, dialog.lastDay)
                contentItem: MaterialIcon {
                    name: "chevron_right"
                    color: dialog.theme.textColor
                    opacity: parent.enabled ? 1 : 0.3
                }
                onClicked: dialog.step(1)
            }
        }
        // In the window's locale (the program's en_US: the week starts on Sunday).
        DayOfWeekRow {
            Layout.fillWidth: true
            delegate: Label {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                opacity: 0.7
            }
        }
        MonthGrid {
            id: grid
            objectName: "monthGrid"
            Layout.fillWidth: true
            Layout.preferredWidth: 7 * 40
            month: dialog.shownMonth - 1
            year: dialog.shownYear
            spacing: 0
            delegate: AbstractButton {
                id: cell
                required property var model
                readonly property string day: CalendarPickerRules.iso(model.year, model.month + 1, model.day)
                readonly property bool inMonth: model.month === grid.month
                readonly property bool end: inMonth && dialog.isEnd(day)
                readonly property bool inside: inMonth && dialog.inside(day)
                objectName: "day_" + day
                enabled: inMonth && CalendarPickerRules.selectable(day, dialog.firstDay, dialog.lastDay)
                opacity: inMonth ? (enabled ? 1 : 0.3) : 0
                implicitWidth: 40
                implicitHeight: 36
                onClicked: dialog.tap(day)
                // The days between the two ends on a band of the accent, the ends on its circle.
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: 2
                        visible: cell.inside
                        color: Qt.rgba(dialog.accent.r, dialog.accent.g, dialog.accent.b, 0.22)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        radius: 16
                        visible: cell.end
                        color: dialog.accent
                    }
                }
                contentItem: Label {
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: cell.model.day
                    color: cell.end ? CalendarPickerRules.textOn(dialog.accent) : dialog.theme.textColor
                    font.weight: cell.end ? Font.Bold : Font.Normal
                }
            }
        }
    }

    // Cancel, then OK: in this order whatever the platform's button order.
    footer: DialogButtonBox {
        Button {
            objectName: "pickerCancel"
            text: "Cancel"
            flat: true
            onClicked: dialog.reject()
        }
        Button {
            objectName: "pickerOk"
            text: "OK"
            flat: true
            onClicked: dialog.accept()
        }
    }
}
