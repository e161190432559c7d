import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// A calendar date picker for one day or a date range, within the controller's selectable bounds.
// Days are ISO dates ("2026-12-14"). OK emits pickedDay or pickedRange; Cancel emits nothing.
Dialog {
    id: dialog

    required property DashboardController controller
    property bool rangeMode: false
    // What is being picked: the day, or the range so far (pickEnd empty while half-picked).
    property string pickStart
    property string pickEnd
    // The month shown.
    property int shownYear: 2026
    property int shownMonth: 0

    signal pickedDay(string day)
    signal pickedRange(string first, string last)

    function iso(y, m, d) {
        return y + "-" + (m < 10 ? "0" : "") + m + "-" + (d < 10 ? "0" : "") + d
    }
    function openOn(start, end) {
        pickStart = start
        pickEnd = rangeMode ? end : ""
        shownYear = parseInt(start.substring(0, 4))
        shownMonth = parseInt(start.substring(5, 7)) - 1
        open()
    }
    function chosen(day) {
        if (!rangeMode || pickEnd === "") return day === pickStart
        return day >= pickStart && day <= pickEnd
    }
    function step(months) {
        const total = shownYear * 12 + shownMonth + months
        shownYear = Math.floor(total / 12)
        shownMonth = total % 12
    }
    function tap(day) {
        if (!controller.selectable(day)) return
        if (!rangeMode) {
            pickStart = day
            return
        }
        const next = controller.rangeAfterTap(pickStart, pickEnd, day)
        pickStart = next.start
        pickEnd = next.end
    }

    objectName: rangeMode ? "rangePicker" : "dayPicker"
    modal: true
    Overlay.modal: AppModalDim {}
    anchors.centerIn: Overlay.overlay
    Material.accent: "#0EA5E9"
    title: rangeMode ? "Select range" : "Select date"
    standardButtons: Dialog.Cancel | Dialog.Ok
    onAccepted: {
        if (!rangeMode)
            dialog.pickedDay(pickStart)
        else if (pickEnd !== "")
            dialog.pickedRange(pickStart, pickEnd)
        else
            dialog.pickedRange(pickStart, pickStart)
    }

    ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonth"
                text: "‹"
                font.pixelSize: 20
                enabled: dialog.iso(dialog.shownYear, dialog.shownMonth + 1, 1) > dialog.controller.firstSelectableDay
                onClicked: dialog.step(-1)
            }
            Label {
                objectName: "shownMonth"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: dialog.controller.monthTitle(dialog.shownYear, dialog.shownMonth + 1)
                font.bold: true
            }
            ToolButton {
                objectName: "nextMonth"
                text: "›"
                font.pixelSize: 20
                enabled: dialog.iso(dialog.shownYear, dialog.shownMonth + 1, 31) < dialog.controller.lastSelectableDay
                onClicked: dialog.step(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
        }
        MonthGrid {
            id: grid
            objectName: "monthGrid"
            Layout.fillWidth: true
            Layout.preferredWidth: 300
            month: dialog.shownMonth
            year: dialog.shownYear
            delegate: AbstractButton {
                id: cell
                required property var model
                readonly property string day: dialog.iso(model.year, model.month + 1, model.day)
                readonly property bool inMonth: model.month === grid.month
                readonly property bool chosen: inMonth && dialog.chosen(day)
                objectName: "day_" + day
                enabled: inMonth && dialog.controller.selectable(day)
                opacity: inMonth ? (enabled ? 1 : 0.3) : 0
                implicitWidth: 36
                implicitHeight: 36
                onClicked: dialog.tap(day)
                background: Rectangle {
                    radius: height / 2
                    color: cell.chosen ? cell.Material.accent : "transparent"
                }
                contentItem: Label {
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: cell.model.day
                    color: cell.chosen ? cell.Material.background : cell.Material.foreground
                }
            }
        }
    }
}
