import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pennawick

// The dashboard's day and range pickers and its "Choose Month" dialog, on an item that fills the
// page (their parent: the month dialog fits its width).
Item {
    id: holder

    required property DashboardController controller
    readonly property alias dayPicker: dayPicker
    readonly property alias rangePicker: rangePicker
    readonly property alias monthDialog: monthDialog
    readonly property AppThemeData theme: AppTheme.forDarkMode(Material.theme === Material.Dark)

    CalendarPicker {
        id: dayPicker
        theme: holder.theme
        accent: "#0EA5E9"
        onPickedDay: (day) => holder.controller.pickSalesDate(day)
    }
    CalendarPicker {
        id: rangePicker
        theme: holder.theme
        accent: "#0EA5E9"
        rangeMode: true
        onPickedRange: (first, last) => holder.controller.pickRange(first, last)
    }

    // "Choose Month": a year and twelve month chips; Apply gives day 1 of that month.
    Dialog {
        id: monthDialog
        objectName: "monthDialog"
        property int year: 2026
        property int month: 1
        // Taken when it opens, as the pickers' bounds are.
        property var years: []
        function openOn(y, m) {
            years = holder.controller.yearChoices
            year = y
            month = m
            open()
        }
        modal: true
        Overlay.modal: AppModalDim {}
        anchors.centerIn: Overlay.overlay
        Material.accent: "#0EA5E9"
        title: "Choose Month"
        // The content is 420 wide, narrower only when the window is.
        width: Math.min(420 + leftPadding + rightPadding, (parent ? parent.width : 420) - 32)
        onAccepted: holder.controller.pickSalesMonth(year, month)

        ColumnLayout {
            width: parent.width
            spacing: 12
            Label { text: "Year" }
            ComboBox {
                objectName: "monthYear"
                Layout.fillWidth: true
                model: monthDialog.years
                currentIndex: monthDialog.years.length > 0 ? monthDialog.year - monthDialog.years[0] : -1
                onActivated: (index) => monthDialog.year = monthDialog.years[index]
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: holder.controller.monthNames
                    Button {
                        required property int index
                        required property string modelData
                        id: chip
                        objectName: "monthChip_" + modelData
                        text: modelData
                        font.capitalization: Font.MixedCase
                        checkable: true
                        checked: monthDialog.month === index + 1
                        highlighted: checked
                        // The chosen chip's fill is a light sky blue in either theme: dark text on it.
                        contentItem: Label {
                            objectName: "chipText"
                            text: chip.text
                            font: chip.font
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            color: chip.checked ? "#0B1120" : chip.Material.foreground
                        }
                        onClicked: {
                            monthDialog.month = index + 1
                            checked = Qt.binding(() => monthDialog.month === index + 1)
                        }
                    }
                }
            }
        }
        // Cancel, then Apply: in this order whatever the platform's button order.
        footer: AppDialogButtonBox {
            Button {
                objectName: "monthCancel"
                text: "Cancel"
                flat: true
                onClicked: monthDialog.reject()
            }
            Button {
                objectName: "monthApply"
                text: "Apply"
                flat: true
                onClicked: monthDialog.accept()
            }
        }
    }
}
