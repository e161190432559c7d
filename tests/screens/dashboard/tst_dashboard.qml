import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// The dashboard on seeded vendos and sales: its figures, charts and leaderboard, the layout steps,
// a new refresh token, a failed load, the month dialog, and screenshots in both themes.
Item {
    id: root
    width: 1320
    height: 2700

    Component {
        id: pageComponent
        AppThemeScope {
            id: scope
            property alias page: page
            DashboardScreen {
                id: page
                anchors.fill: parent
            }
        }
    }

    TestCase {
        id: test
        name: "Dashboard"
        when: windowShown

        property var scope: null
        readonly property var page: scope ? scope.page : null

        function iso(d) {
            return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-"
                + String(d.getDate()).padStart(2, "0")
        }
        function daysAgo(n, hour) {
            const d = new Date()
            return new Date(d.getFullYear(), d.getMonth(), d.getDate() - n, hour, 0, 0)
        }

        function initTestCase() {
            const alpha = testEnv.seedVendo("Lobby Vendo", "AAAAA")
            const beta = testEnv.seedVendo("Canteen Vendo", "BBBBB")
            const gamma = testEnv.seedVendo("Library Vendo", "CCCCC")
            const delta = testEnv.seedVendo("Gym Vendo", "DDDDD")
            testEnv.seedVendo("Idle Vendo", "EEEEE")
            testEnv.seedSale(alpha, 120, daysAgo(0, 9))
            testEnv.seedSale(alpha, 80, daysAgo(0, 10))
            testEnv.seedSale(beta, 150, daysAgo(0, 11))
            testEnv.seedSale(beta, 40, daysAgo(2, 9))
            testEnv.seedSale(gamma, 60, daysAgo(3, 9))
            testEnv.seedSale(alpha, 230, daysAgo(5, 9))
            testEnv.seedSale(delta, 25, daysAgo(6, 9))
            testEnv.reload()
        }

        function open(width, height, dark) {
            if (scope) scope.destroy()
            scope = pageComponent.createObject(root, {width: width, height: height, darkMode: dark})
            verify(scope)
            tryVerify(() => page.controller.selectedDay !== "" && !page.controller.isLoading, 5000)
            // The charts animate their changes over 150 ms.
            wait(300)
            wait(50)
        }
        function cleanup() {
            testEnv.resetClock()
            testEnv.failStore(false)
            if (scope) scope.destroy()
            scope = null
        }
        function find(name) {
            const item = findChild(page, name)
            verify(item, name)
            return item
        }
        function textOf(cardName, part) { return findChild(find(cardName), part).text }

        function test_1_figures_charts_and_leaderboard() {
            open(1320, 2700, true)
            compare(textOf("heroToday", "heroLabel"), "Today")
            compare(textOf("heroToday", "heroValue"), "₱350.00")
            compare(textOf("heroRange", "heroValue"), "₱705.00")
            compare(textOf("heroRange", "heroSubtitle"), page.controller.rangeLabel)
            compare(textOf("metricTransactions", "metricValue"), "7")
            compare(textOf("metricAverage", "metricValue"), "₱101")
            compare(textOf("metricTopVendos", "metricValue"), "4")
            compare(textOf("metricProjected", "metricValue"), "₱3.02K")
            compare(textOf("metricTotalVendos", "metricValue"), "5")
            compare(find("rangeButtonLabel").text, page.controller.rangeLabel)
            // Leaderboard: Lobby first; the fourth row in #7DD3FC.
            const rows = find("leaderboardRows")
            compare(rows.count, 4)
            compare(findChild(rows.itemAt(0), "leaderName").text, "Lobby Vendo")
            compare(findChild(rows.itemAt(0), "leaderTotal").text, "₱430.00")
            compare(findChild(rows.itemAt(3), "leaderBar").color, Qt.color("#7DD3FC"))
            verify(!find("leaderboardEmpty").visible)
            // Pie: four sections; Gym's 4% carries no title.
            const pie = find("pieChart")
            compare(pie.pieSeries.count, 4)
            compare(pie.pieSeries.at(0).label, "61%")
            compare(pie.pieSeries.at(3).label, "")
            compare(find("pieTotal").text, "₱705")
            // Trend: seven points, today last.
            const trend = find("trendChart")
            compare(trend.lineSeries.count, 7)
            compare(trend.lineSeries.at(6).y, 350)
            verify(screenshots.save(scope, "dashboard-1320-dark"))
        }

        function test_2_layout_steps_by_width_in_both_themes() {
            const widths = [1320, 1040, 880, 700, 420]
            for (const w of widths) {
                for (const dark of [true, false]) {
                    open(w, 2700, dark)
                    const available = page.available
                    const hero = find("heroCards")
                    const metric = find("metricCards")
                    compare(hero.columns, available >= 820 ? 3 : 1, "hero at " + w)
                    compare(metric.columns, available >= 1220 ? 5 : available >= 900 ? 3 : available >= 560 ? 2 : 1)
                    const trendBlock = find("trendBlock")
                    const pieBlock = find("pieBlock")
                    if (available >= 980) {
                        compare(trendBlock.y, pieBlock.y)
                        verify(trendBlock.x < pieBlock.x)
                    } else {
                        verify(pieBlock.y < trendBlock.y, "pie first at " + w)
                    }
                    if (dark || w === 1320 || w === 420)
                        verify(screenshots.save(scope, "dashboard-" + w + (dark ? "-dark" : "-light")))
                }
            }
        }

        function test_3_a_new_refresh_token_reloads_and_keeps_the_windows() {
            open(1320, 2700, true)
            const yesterday = iso(daysAgo(1, 12))
            page.controller.pickSalesDate(yesterday)
            tryVerify(() => !page.controller.isLoading)
            compare(textOf("heroToday", "heroLabel"), "Today")
            compare(textOf("heroToday", "heroValue"), "₱0.00")
            const spy = createTemporaryObject(signalSpy, test, {target: page.controller, signalName: "loadingChanged"})
            page.refreshToken = page.refreshToken + 1
            tryCompare(spy, "count", 2)
            compare(page.controller.selectedDay, yesterday)
            compare(textOf("heroToday", "heroValue"), "₱0.00")
        }

        function test_4_a_failed_load_shows_the_banner_over_the_last_figures() {
            open(1320, 2700, true)
            testEnv.failStore(true)
            const refresh = find("refreshButton")
            mouseClick(refresh)
            tryVerify(() => !page.controller.isLoading)
            const banner = find("dashboardBanner")
            verify(banner.visible)
            compare(find("dashboardBannerText").text, "Dashboard totals are temporarily unavailable.")
            compare(textOf("heroRange", "heroValue"), "₱705.00")
            verify(refresh.enabled)
            wait(50)
            verify(screenshots.save(scope, "dashboard-banner"))
        }

        function test_5_loading_shows_the_placeholder() {
            testEnv.holdStore()
            scope = pageComponent.createObject(root, {width: 1000, height: 1400, darkMode: true})
            tryVerify(() => page.controller.isLoading && page.controller.selectedDay !== "")
            verify(find("dashboardLoading").visible)
            verify(!find("dashboardFigures").visible)
            verify(!find("refreshButton").enabled)
            wait(50)
            verify(screenshots.save(scope, "dashboard-loading"))
            testEnv.releaseStore()
            tryVerify(() => !page.controller.isLoading)
            verify(!find("dashboardLoading").visible)
        }

        function test_6_month_dialog_keeps_the_month_in_another_year() {
            open(1320, 2700, true)
            const month = page.controller.selectedMonthNumber
            const year = page.controller.selectedMonthYear
            mouseClick(find("heroMonth"))
            const dialog = page.monthDialog
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Choose Month")
            wait(50)
            verify(screenshots.save(scope, "dashboard-month-dialog"))
            // Cancel stands before Apply.
            const cancel = findChild(dialog.footer, "monthCancel")
            const apply = findChild(dialog.footer, "monthApply")
            compare(cancel.text, "Cancel")
            compare(apply.text, "Apply")
            verify(cancel.mapToItem(null, 0, 0).x < apply.mapToItem(null, 0, 0).x)
            dialog.year = year - 1
            mouseClick(apply)
            tryVerify(() => !page.controller.isLoading)
            compare(page.controller.selectedMonthYear, year - 1)
            compare(page.controller.selectedMonthNumber, month)
        }

        // The Year drop-down and the chips stay inside the dialog, and the dialog inside the window.
        function test_6b_the_month_dialog_fits_wide_and_narrow_windows() {
            for (const w of [1320, 420]) {
                // The dialog sits in the window's overlay: the window takes the width.
                root.width = w
                tryVerify(() => Overlay.overlay && Overlay.overlay.width === w)
                open(w, 900, false)
                mouseClick(find("heroMonth"))
                const dialog = page.monthDialog
                tryVerify(() => dialog.opened)
                const box = dialog.background.mapToItem(null, 0, 0)
                const boxRight = box.x + dialog.background.width
                verify(box.x >= 0 && boxRight <= w, "dialog from " + box.x + " to " + boxRight + " in " + w)
                if (w > 420 + 100)
                    fuzzyCompare(dialog.availableWidth, 420, 1)
                const year = findChild(dialog.contentItem, "monthYear")
                const at = year.mapToItem(null, 0, 0)
                verify(at.x >= box.x && at.x + year.width <= boxRight,
                       "Year from " + at.x + " to " + (at.x + year.width) + ", dialog to " + boxRight)
                const chip = findChild(dialog.contentItem, "monthChip_Dec")
                const chipAt = chip.mapToItem(null, 0, 0)
                verify(chipAt.x + chip.width <= boxRight)
                wait(50)
                verify(screenshots.save(scope, "dashboard-month-dialog-" + w))
                mouseClick(findChild(dialog.footer, "monthCancel"))
                tryVerify(() => !dialog.visible)
            }
            root.width = 1320
        }

        function test_7_cancelling_a_picker_starts_no_load() {
            open(1320, 2700, true)
            const spy = createTemporaryObject(signalSpy, test, {target: page.controller, signalName: "loadingChanged"})
            mouseClick(find("heroToday"))
            tryVerify(() => page.dayPicker.opened)
            wait(50)
            verify(screenshots.save(scope, "dashboard-day-picker"))
            page.dayPicker.reject()
            tryVerify(() => !page.dayPicker.visible)
            mouseClick(find("rangeButton"))
            tryVerify(() => page.rangePicker.opened)
            page.rangePicker.reject()
            wait(50)
            compare(spy.count, 0)
        }

        // A page left open over New Year: each picker takes its bounds from the program's clock
        // when it opens, not from the day the page was built.
        function test_8_the_pickers_take_their_bounds_when_they_open() {
            open(1320, 2700, false)
            const year = new Date().getFullYear() + 1
            testEnv.moveClockTo(new Date(year, 0, 1, 0, 30))
            mouseClick(find("heroToday"))
            tryVerify(() => page.dayPicker.opened)
            compare(page.dayPicker.firstDay, (year - 2) + "-01-01")
            compare(page.dayPicker.lastDay, (year + 1) + "-01-01")
            page.dayPicker.reject()
            tryVerify(() => !page.dayPicker.visible)
            mouseClick(find("rangeButton"))
            tryVerify(() => page.rangePicker.opened)
            compare(page.rangePicker.firstDay, (year - 2) + "-01-01")
            compare(page.rangePicker.lastDay, (year + 1) + "-01-01")
            page.rangePicker.reject()
            tryVerify(() => !page.rangePicker.visible)
            mouseClick(find("heroMonth"))
            tryVerify(() => page.monthDialog.opened)
            compare(page.monthDialog.years, [year - 2, year - 1, year, year + 1])
            page.monthDialog.reject()
            tryVerify(() => !page.monthDialog.visible)
        }

        // The dialogs are built after the page's first frame; one asked for before it is built then.
        function test_9_a_picker_asked_for_before_the_first_frame_opens() {
            scope = pageComponent.createObject(root, {width: 1320, height: 2700, darkMode: true})
            verify(scope)
            // No event has been handled since the page was made: no frame of it has been shown.
            compare(page.rangePicker, null)
            page.openRangePicker()
            verify(page.rangePicker)
            tryVerify(() => page.rangePicker.opened)
            compare(page.rangePicker.lastDay, page.controller.lastSelectableDay)
            page.rangePicker.reject()
            tryVerify(() => !page.rangePicker.visible)
            tryVerify(() => !page.controller.isLoading, 5000)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
