import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The calendar picker of a day and of a range, as the dashboard and the vendo details page use it:
// taps, the bounds, what OK and Cancel give, and its look in both themes.
Item {
    id: root
    width: 900
    height: 700

    AppThemeScope {
        id: scope
        anchors.fill: parent
        darkMode: false

        CalendarPicker {
            id: dayPicker
            theme: scope.theme
            firstDay: "2024-01-01"
            lastDay: "2027-01-01"
        }
        CalendarPicker {
            id: rangePicker
            theme: scope.theme
            rangeMode: true
            firstDay: "2024-01-01"
            lastDay: "2027-01-01"
        }
    }

    SignalSpy { id: days; target: dayPicker; signalName: "pickedDay" }
    SignalSpy { id: ranges; target: rangePicker; signalName: "pickedRange" }

    TestCase {
        name: "CalendarPicker"
        when: windowShown

        function cell(picker, day) {
            const found = findChild(picker.grid, "day_" + day)
            verify(found, "no cell " + day)
            return found
        }
        function openOn(picker, start, end) {
            picker.openOn(start, end)
            tryCompare(picker, "opened", true)
        }
        function close(picker) {
            picker.close()
            tryCompare(picker, "visible", false)
        }
        function init() {
            days.clear()
            ranges.clear()
            scope.darkMode = false
        }

        function test_a_day_is_picked_on_its_month() {
            openOn(dayPicker, "2026-12-14", "")
            compare(dayPicker.title, "Select date")
            compare(findChild(dayPicker, "shownMonth").text, "December 2026")
            compare(findChild(dayPicker, "pickedText").text, "Dec 14, 2026")
            verify(cell(dayPicker, "2026-12-14").end)
            mouseClick(cell(dayPicker, "2026-12-03"))
            compare(dayPicker.pickStart, "2026-12-03")
            compare(findChild(dayPicker, "pickedText").text, "Dec 3, 2026")
            mouseClick(findChild(dayPicker, "pickerOk"))
            tryCompare(dayPicker, "visible", false)
            compare(days.count, 1)
            compare(days.signalArguments[0][0], "2026-12-03")
        }

        function test_cancel_and_a_tap_outside_give_nothing() {
            openOn(dayPicker, "2026-12-14", "")
            mouseClick(cell(dayPicker, "2026-12-03"))
            mouseClick(findChild(dayPicker, "pickerCancel"))
            tryCompare(dayPicker, "visible", false)
            openOn(rangePicker, "2026-12-08", "2026-12-14")
            mouseClick(root, 5, root.height - 5)
            tryCompare(rangePicker, "visible", false)
            compare(days.count, 0)
            compare(ranges.count, 0)
        }

        function test_a_range_takes_two_taps_in_either_order() {
            openOn(rangePicker, "2026-12-08", "2026-12-14")
            compare(rangePicker.title, "Select range")
            compare(findChild(rangePicker, "pickedText").text, "Dec 8, 2026 - Dec 14, 2026")
            // The ends on the accent's circle, the days between on its band.
            verify(cell(rangePicker, "2026-12-08").end)
            verify(cell(rangePicker, "2026-12-10").inside)
            verify(!cell(rangePicker, "2026-12-15").inside)
            // A whole range starts anew; the second tap may lie before the first.
            mouseClick(cell(rangePicker, "2026-12-20"))
            compare(rangePicker.pickEnd, "")
            compare(findChild(rangePicker, "pickedText").text, "Dec 20, 2026 - …")
            verify(!cell(rangePicker, "2026-12-10").inside)
            mouseClick(cell(rangePicker, "2026-12-16"))
            compare(rangePicker.pickStart, "2026-12-16")
            compare(rangePicker.pickEnd, "2026-12-20")
            // Across a month: the next month's days.
            mouseClick(findChild(rangePicker, "nextMonth"))
            compare(findChild(rangePicker, "shownMonth").text, "January 2027")
            mouseClick(findChild(rangePicker, "pickerOk"))
            tryCompare(rangePicker, "visible", false)
            compare(ranges.count, 1)
            compare(ranges.signalArguments[0][0], "2026-12-16")
            compare(ranges.signalArguments[0][1], "2026-12-20")
        }

        function test_a_half_picked_range_is_its_one_day() {
            openOn(rangePicker, "2026-12-08", "2026-12-14")
            mouseClick(cell(rangePicker, "2026-12-11"))
            mouseClick(findChild(rangePicker, "pickerOk"))
            tryCompare(rangePicker, "visible", false)
            compare(ranges.count, 1)
            compare(ranges.signalArguments[0][0], "2026-12-11")
            compare(ranges.signalArguments[0][1], "2026-12-11")
        }

        function test_only_days_within_the_bounds_are_picked() {
            openOn(rangePicker, "2024-01-03", "2024-01-05")
            verify(!findChild(rangePicker, "previousMonth").enabled)
            verify(findChild(rangePicker, "nextMonth").enabled)
            verify(cell(rangePicker, "2024-01-01").enabled)
            rangePicker.shownYear = 2027
            rangePicker.shownMonth = 1
            verify(!findChild(rangePicker, "nextMonth").enabled)
            verify(cell(rangePicker, "2027-01-01").enabled)
            const beyond = cell(rangePicker, "2027-01-02")
            verify(!beyond.enabled)
            mouseClick(beyond)
            compare(rangePicker.pickStart, "2024-01-03")
            rangePicker.tap("2027-01-05")
            compare(rangePicker.pickStart, "2024-01-03")
            close(rangePicker)
            // Opened on a day beyond the bounds, it shows the nearest month it may pick in.
            openOn(dayPicker, "2031-05-05", "")
            compare(findChild(dayPicker, "shownMonth").text, "January 2027")
            close(dayPicker)
        }

        function test_the_page_theme_in_both_themes() {
            for (const dark of [false, true]) {
                scope.darkMode = dark
                openOn(rangePicker, "2026-12-08", "2026-12-14")
                verify(Qt.colorEqual(rangePicker.background.color, scope.theme.cardColor))
                // The ends' numbers stand out on the accent.
                const endLabel = cell(rangePicker, "2026-12-08").contentItem
                verify(Qt.colorEqual(endLabel.color, CalendarPickerRules.textOn(rangePicker.accent)))
                verify(Qt.colorEqual(cell(rangePicker, "2026-12-10").contentItem.color, scope.theme.textColor))
                waitForRendering(scope)
                verify(screenshots.save(scope, "calendar-range-picker-" + (dark ? "dark" : "light")))
                close(rangePicker)
                openOn(dayPicker, "2026-12-14", "")
                waitForRendering(scope)
                verify(screenshots.save(scope, "calendar-day-picker-" + (dark ? "dark" : "light")))
                close(dayPicker)
            }
        }
    }
}
