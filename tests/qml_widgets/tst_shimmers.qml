import QtQuick
import QtTest
import Pennawick

// The three placeholder layouts under the shine, in both themes.
Item {
    id: root
    width: 1240
    height: 800

    component Pane: AppThemeScope {
        id: pane
        width: 620
        height: 800
        property alias dashboardView: dashboardView
        property alias listView: listView
        property alias scriptView: scriptView
        property alias dashboard: dashboard
        property alias vendos: vendos
        property alias script: script

        // Drawn at their real widths and scaled down to fit one pane.
        Item {
            id: dashboardView
            x: 20
            y: 20
            width: 1120 * 0.5
            height: dashboard.height * 0.5
            SharedShimmer {
                id: dashboard
                width: 1120
                scale: 0.5
                transformOrigin: Item.TopLeft
                DashboardShimmer {}
            }
        }
        Item {
            id: listView
            x: 20
            y: dashboardView.y + dashboardView.height + 16
            width: 243
            height: vendos.height * 0.45
            SharedShimmer {
                id: vendos
                width: 540
                scale: 0.45
                transformOrigin: Item.TopLeft
                VendosShimmer {}
            }
        }
        Item {
            id: scriptView
            x: 283
            y: listView.y
            width: 243
            height: script.height * 0.45
            SharedShimmer {
                id: script
                width: 540
                scale: 0.45
                transformOrigin: Item.TopLeft
                child: ScriptShimmer {}
            }
        }
    }

    Pane { id: light; darkMode: false }
    Pane { id: dark; x: 620; darkMode: true }

    // Unscaled layouts for the geometry checks.
    AppThemeScope {
        id: sizes
        visible: false
        width: 1120
        height: 400
        SharedShimmer { id: dash719; width: 719; DashboardShimmer {} }
        SharedShimmer { id: dash720; width: 720; DashboardShimmer {} }
        SharedShimmer { id: dash1120; width: 1120; DashboardShimmer {} }
        SharedShimmer { id: list; width: 500; VendosShimmer {} }
        SharedShimmer { id: scriptOnly; width: 500; ScriptShimmer {} }
    }

    TestCase {
        name: "Shimmers"
        when: windowShown

        function boxes(item, name) {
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

        function test_a_screenshots_data() {
            return [{ tag: "light" }, { tag: "dark" }]
        }
        function test_a_screenshots(data) {
            const pane = data.tag === "light" ? light : dark
            // Stopped part way, so the pictures show the shine.
            const shimmers = [pane.dashboard, pane.vendos, pane.script]
            for (const s of shimmers) {
                s.running = false
                s.phase = 0.4
            }
            waitForRendering(pane)
            verify(screenshots.save(pane, "shimmers-" + data.tag))
            verify(screenshots.save(pane.dashboardView, "shimmer-dashboard-" + data.tag))
            verify(screenshots.save(pane.listView, "shimmer-vendos-" + data.tag))
            verify(screenshots.save(pane.scriptView, "shimmer-script-" + data.tag))
            for (const s of shimmers)
                s.running = true
        }

        function test_dashboard_columns_data() {
            return [
                { tag: "719", shimmer: dash719, columns: 1 },
                { tag: "720", shimmer: dash720, columns: 2 },
                { tag: "1120", shimmer: dash1120, columns: 3 },
            ]
        }
        function test_dashboard_columns(data) {
            const w = data.shimmer.width
            const n = data.columns
            const tileWidth = (w - (n - 1) * 12) / n
            const tiles = boxes(data.shimmer, "dashboardTile")
            compare(tiles.length, 6)
            for (let i = 0; i < 6; ++i) {
                fuzzyCompare(tiles[i].width, tileWidth, 0.001)
                compare(tiles[i].height, 132)
                compare(tiles[i].radius, 8)
                fuzzyCompare(tiles[i].x, (i % n) * (tileWidth + 12), 0.001)
                compare(tiles[i].y, Math.floor(i / n) * 144)
            }
            const rows = Math.ceil(6 / n)
            const charts = boxes(data.shimmer, "dashboardChart")
            compare(charts.length, 2)
            compare(charts[0].y, rows * 144 - 12 + 22)
            compare(charts[0].height, 330)
            if (n === 1) {
                compare(charts[0].width, w)
                compare(charts[1].width, w)
                compare(charts[1].x, 0)
                compare(charts[1].y, charts[0].y + 342)
            } else {
                fuzzyCompare(charts[0].width, (w - 12) * 0.58, 0.001)
                fuzzyCompare(charts[1].width, (w - 12) * 0.42, 0.001)
                fuzzyCompare(charts[1].x, charts[0].width + 12, 0.001)
                compare(charts[1].y, charts[0].y)
            }
            const listBox = boxes(data.shimmer, "dashboardList")[0]
            compare(listBox.width, w)
            compare(listBox.height, 300)
            compare(listBox.y, charts[1].y + 330 + 20)
            compare(data.shimmer.implicitHeight, listBox.y + 300)
        }

        function test_vendos_and_script_layouts() {
            const tiles = boxes(list, "vendoTile")
            compare(tiles.length, 5)
            for (let i = 0; i < 5; ++i) {
                compare(tiles[i].width, 500)
                compare(tiles[i].height, 110)
                compare(tiles[i].radius, 16)
                compare(tiles[i].y, i * 122)
            }
            compare(list.implicitHeight, 5 * 122)
            const box = boxes(scriptOnly, "shimmerBox")
            compare(box.length, 1)
            compare(box[0].width, 500)
            compare(box[0].height, 200)
            compare(box[0].radius, 16)
        }

        function test_shine_colours_data() {
            return [
                { tag: "light", pane: light, base: "#e0e0e0", highlight: "#f5f5f5" },
                { tag: "dark", pane: dark, base: "#424242", highlight: "#616161" },
            ]
        }
        function test_shine_colours(data) {
            const shimmer = data.pane.vendos
            const tile = boxes(shimmer, "vendoTile")[0]
            const shine = findChild(tile, "shine")
            shimmer.running = false
            // At the start of a pass the shine is still left of every box: only the base shows.
            shimmer.phase = 0
            compare(tile.color, data.base)
            verify(!shine.visible)
            // Half way it lies over the middle of a full-width box, at full strength there.
            shimmer.phase = 0.5
            verify(shine.visible)
            fuzzyCompare((tile.band[0] + tile.band[1]) / 2, tile.width / 2, 0.001)
            const peak = tile.bandStops[4]
            compare(peak.position, 0.5)
            compare(peak.color, data.highlight)
            fuzzyCompare(tile.bandStops[0].color.a, 0, 0.001)
            fuzzyCompare(tile.bandStops[8].color.a, 0, 0.001)
            compare(tile.color, data.base)
            waitForRendering(data.pane)
            verify(screenshots.save(data.pane.listView, "shimmer-vendos-midpass-" + data.tag))
            shimmer.running = true
        }

        function test_shine_keeps_sweeping() {
            const shimmer = light.dashboard
            verify(shimmer.running)
            const seen = {}
            for (let i = 0; i < 8; ++i) {
                seen[Math.floor(shimmer.phase * 4)] = true
                wait(200)
            }
            // Over 1.6 s the shine passes through every quarter of its sweep.
            compare(Object.keys(seen).length, 4)
        }
    }
}
