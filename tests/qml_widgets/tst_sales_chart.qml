import QtQuick
import QtTest
import Pennawick

// The sales chart with data and without, in both themes; smaller charts for the label rules.
Item {
    id: root
    width: 1000
    height: 560

    // Nine days given out of date order.
    readonly property var nineDays: ({
        "2026-01-09": 1500, "2026-01-01": 250.5, "2026-01-05": 1234.5, "2026-01-03": 980,
        "2026-01-02": 410, "2026-01-07": 760.25, "2026-01-04": 0, "2026-01-08": 1320, "2026-01-06": 640
    })

    function days(n, amount) {
        const out = {}
        for (let i = 0; i < n; ++i)
            out["2026-02-" + String(i + 10)] = amount === undefined ? (i + 1) * 10 : amount
        return out
    }

    component Pane: AppThemeScope {
        id: pane
        width: 500
        height: 560
        property alias chart: chart
        property alias empty: empty

        Column {
            x: 20
            y: 20
            width: 460
            spacing: 20

            SimpleSalesChart {
                id: chart
                width: parent.width
                chartData: root.nineDays
                chartHeight: 250
                emptyMessage: "No sales data for selected range."
            }
            SimpleSalesChart {
                id: empty
                width: parent.width
                chartData: ({})
                emptyMessage: "No sales data for selected range."
            }
        }
    }

    Pane { id: light; darkMode: false }
    Pane { id: dark; x: 500; darkMode: true }

    // For the label and range rules only; drawn below the window's edge.
    AppThemeScope {
        id: rules
        y: root.height + 60
        width: 500
        height: 300
        SimpleSalesChart { id: zeros; width: 460; chartData: root.days(3, 0) }
        SimpleSalesChart { id: single; width: 460; chartData: ({ "2026-03-01": 42 }) }
        SimpleSalesChart { id: seven; width: 460; chartData: root.days(7) }
        SimpleSalesChart { id: eight; width: 460; chartData: root.days(8) }
        SimpleSalesChart { id: changing; width: 460; chartData: root.nineDays }
    }

    TestCase {
        name: "SimpleSalesChart"
        when: windowShown

        function all(item, name) {
            const out = []
            const walk = (it) => {
                for (let i = 0; i < it.children.length; ++i) {
                    const c = it.children[i]
                    if (c.objectName === name)
                        out.push(c)
                    walk(c)
                }
            }
            walk(item)
            return out
        }
        function texts(item, name) { return all(item, name).map(t => t.text) }
        function hoverPoint(chart, index) {
            const area = findChild(chart, "touchArea")
            const span = area.width
            const count = all(chart, "dot").length
            const x = count > 1 ? index / (count - 1) * span : span / 2
            mouseMove(area, Math.min(span - 1, Math.max(1, x)), area.height / 2)
        }

        function test_a_screenshots_data() {
            return [{ tag: "light", pane: light }, { tag: "dark", pane: dark }]
        }
        function test_a_screenshots(data) {
            waitForRendering(data.pane)
            verify(screenshots.save(data.pane, "sales-chart-" + data.tag))
            hoverPoint(data.pane.chart, 5)
            tryVerify(() => findChild(data.pane.chart, "tooltip").visible)
            waitForRendering(data.pane)
            verify(screenshots.save(data.pane.chart, "sales-chart-tooltip-" + data.tag))
            mouseMove(data.pane, 5, 540)
            tryVerify(() => !findChild(data.pane.chart, "tooltip").visible)
        }

        function test_points_in_date_order_data() {
            return [
                { tag: "light", pane: light, primary: "#2563eb", card: "#ffffff" },
                { tag: "dark", pane: dark, primary: "#60a5fa", card: "#172033" },
            ]
        }
        function test_points_in_date_order(data) {
            const chart = data.pane.chart
            verify(findChild(chart, "chartCard").visible)
            verify(!findChild(chart, "emptyCard").visible)
            compare(chart.height, 250)
            const dots = all(chart, "dot")
            compare(dots.length, 9)
            const amounts = [250.5, 410, 980, 0, 1234.5, 640, 760.25, 1320, 1500]
            const plotBottom = dots[3].y + 4
            for (let i = 1; i < 9; ++i) {
                verify(dots[i].x > dots[i - 1].x)
                // Higher amounts sit higher, in proportion to 0..1800.
                const expected = plotBottom - amounts[i] / 1800 * (plotBottom - findChild(chart, "touchArea").y)
                fuzzyCompare(dots[i].y + 4, expected, 0.5)
            }
            for (const d of dots) {
                compare(d.radius, 4)
                compare(d.border.width, 2)
                compare(d.border.color, data.primary)
                compare(d.color, data.card)
            }
            compare(chart.lineSeries.color, data.primary)
            compare(chart.lineSeries.width, 3)
        }

        function test_labels() {
            // Nine points: every other day and the last.
            compare(texts(light.chart, "xLabel"), ["Jan 1", "", "Jan 3", "", "Jan 5", "", "Jan 7", "", "Jan 9"])
            compare(texts(light.chart, "yLabel"), ["0", "450", "900", "1.35K", "1.8K"])
            compare(texts(seven, "xLabel"), ["Feb 10", "Feb 11", "Feb 12", "Feb 13", "Feb 14", "Feb 15", "Feb 16"])
            compare(texts(eight, "xLabel"), ["Feb 10", "", "Feb 12", "", "Feb 14", "", "Feb 16", "Feb 17"])
            const label = all(light.chart, "yLabel")[0]
            compare(label.font.pixelSize, 10)
            compare(Qt.rgba(label.color.r, label.color.g, label.color.b, 1), "#0f172a")
            fuzzyCompare(label.color.a, 0.6, 0.01)
            compare(label.width, 37)
            compare(label.horizontalAlignment, Text.AlignRight)
        }

        function test_all_zero_and_single_entry() {
            compare(texts(zeros, "yLabel"), ["0", "25", "50", "75", "100"])
            const flat = all(zeros, "dot")
            compare(flat[0].y, flat[1].y)
            compare(flat[1].y, flat[2].y)
            const one = all(single, "dot")
            compare(one.length, 1)
            compare(texts(single, "xLabel"), ["Mar 1"])
            const area = findChild(single, "touchArea")
            fuzzyCompare(one[0].x + 4, area.x + area.width / 2, 0.5)
        }

        function test_empty_shows_only_the_message_data() {
            return [{ tag: "light", pane: light }, { tag: "dark", pane: dark }]
        }
        function test_empty_shows_only_the_message(data) {
            const chart = data.pane.empty
            verify(findChild(chart, "emptyCard").visible)
            verify(!findChild(chart, "chartCard").visible)
            const message = findChild(chart, "emptyMessage")
            compare(message.text, "No sales data for selected range.")
            compare(message.font.pixelSize, 14)
            const c = data.pane.theme.textColor
            compare(Qt.rgba(message.color.r, message.color.g, message.color.b, 1), c)
            fuzzyCompare(message.color.a, 0.7, 0.01)
            compare(chart.height, findChild(chart, "emptyCard").height)
            verify(chart.height < 100)
        }

        function test_tooltip_data() {
            return [
                { tag: "light", pane: light, primary: "#2563eb", background: "#eff6ff" },
                { tag: "dark", pane: dark, primary: "#60a5fa", background: "#1e293b" },
            ]
        }
        function test_tooltip(data) {
            const chart = data.pane.chart
            const tooltip = findChild(chart, "tooltip")
            verify(!tooltip.visible)
            hoverPoint(chart, 4)
            tryVerify(() => tooltip.visible)
            compare(findChild(chart, "tooltipDay").text, "Jan 5, 2026")
            compare(findChild(chart, "tooltipAmount").text, "₱1,234.50")
            compare(findChild(chart, "tooltipAmount").color, data.primary)
            compare(tooltip.color, data.background)
            hoverPoint(chart, 8)
            compare(findChild(chart, "tooltipAmount").text, "₱1,500.00")
            compare(findChild(chart, "tooltipDay").text, "Jan 9, 2026")
            mouseMove(data.pane, 5, 540)
            tryVerify(() => !tooltip.visible)
        }

        function test_new_data_and_theme_are_followed() {
            const chart = changing
            chart.chartData = root.days(2, 50)
            compare(all(chart, "dot").length, 2)
            compare(texts(chart, "yLabel"), ["0", "15", "30", "45", "60"])
            rules.darkMode = true
            compare(chart.lineSeries.color, "#60a5fa")
            rules.darkMode = false
            compare(chart.lineSeries.color, "#2563eb")
            chart.chartData = ({})
            verify(findChild(chart, "emptyCard").visible)
            chart.chartData = root.nineDays
            compare(all(chart, "dot").length, 9)
        }
    }
}
