import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// Notices over a page in each theme: stacking, closing, timing, taps and width.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: windowComponent

        ApplicationWindow {
            id: win
            property bool darkMode: false
            property int pageClicks: 0
            property alias page: page
            width: 800
            height: 560
            visible: true

            AppThemeScope {
                id: page
                objectName: "page"
                anchors.fill: parent
                darkMode: win.darkMode
                readonly property Item overlayItem: Overlay.overlay

                MouseArea {
                    anchors.fill: parent
                    onClicked: win.pageClicks++
                }
                Label {
                    x: 24
                    y: 24
                    text: "Vendos"
                    font: page.theme.textStyle("headlineSmall")
                }
                StandardCard {
                    x: 24
                    y: 72
                    width: 420
                    Label { text: "A page stays usable under the notices." }
                }
            }
        }
    }

    Component {
        id: looseItem
        Item {}
    }

    TestCase {
        id: test
        name: "Notifications"
        when: windowShown

        property var win: null
        readonly property var samples: [
            { variant: AppNotificationVariant.Info, text: "Transactions are temporarily unavailable.", color: "#334155" },
            { variant: AppNotificationVariant.Success, text: "Vendo saved", color: "#15803d" },
            { variant: AppNotificationVariant.Error, text: "Failed to generate voucher", color: "#b91c1c" },
            { variant: AppNotificationVariant.Delete, text: "Vendo deleted", color: "#991b1b" },
            { variant: AppNotificationVariant.Copy, text: "Voucher code copied", color: "#2563eb" },
            { variant: AppNotificationVariant.Download, text: "Script saved to: /home/operator/Downloads/login-script.txt", color: "#0f766e" },
        ]

        function init() {
            win = createTemporaryObject(windowComponent, root)
            verify(win)
            waitForRendering(win.page)
        }

        function cleanup() {
            // The stack is program-wide: close what is left so the next test starts empty.
            for (const n of notices().reverse())
                mouseClick(findChild(n, "closeButton"))
            tryCompare(AppNotification, "count", 0)
        }

        // Notices on screen, oldest (lowest) first.
        function notices() {
            const overlay = win.page.overlayItem
            const out = []
            for (let i = 0; i < overlay.children.length; ++i) {
                const c = overlay.children[i]
                if (c.objectName === "appNotification" && c.visible)
                    out.push(c)
            }
            return out.sort((a, b) => a.slot - b.slot)
        }
        function bottomOf(n) { return win.height - (n.y + n.height) }
        function show(text, variant) { AppNotification.show(win.page, text, variant === undefined ? AppNotificationVariant.Info : variant) }

        function test_variants_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_variants(data) {
            win.darkMode = data.dark
            for (const s of samples)
                show(s.text, s.variant)
            const shown = notices()
            compare(shown.length, 6)
            const icons = {}
            for (let k = 0; k < 6; ++k) {
                const n = shown[k]
                compare(findChild(n, "message").text, samples[k].text)
                compare(findChild(n, "message").color, "#ffffff")
                compare(findChild(n, "box").color, samples[k].color)
                icons[findChild(n, "icon").name] = true
                compare(bottomOf(n), 18 + 71 * k)
                compare(win.width - (n.x + n.width), 18)
                compare(n.width, 320)
            }
            compare(Object.keys(icons).length, 6)
            waitForRendering(win.page)
            verify(screenshots.save(win.page, "notifications-" + data.tag))
        }

        function test_closing_top_keeps_others_and_closing_bottom_moves_them_down() {
            show("first"); show("second"); show("third")
            let shown = notices()
            mouseClick(findChild(shown[2], "closeButton"))
            shown = notices()
            compare(shown.length, 2)
            compare(bottomOf(shown[0]), 18)
            compare(bottomOf(shown[1]), 89)
            mouseClick(findChild(shown[0], "closeButton"))
            shown = notices()
            compare(shown.length, 1)
            compare(findChild(shown[0], "message").text, "second")
            compare(bottomOf(shown[0]), 18)
        }

        function test_each_goes_after_three_seconds() {
            show("older")
            wait(1000)
            show("newer")
            compare(bottomOf(notices()[1]), 89)
            wait(1500)
            compare(notices().length, 2)
            tryVerify(() => notices().length === 1, 1000)
            const left = notices()[0]
            compare(findChild(left, "message").text, "newer")
            compare(bottomOf(left), 18)
            tryVerify(() => notices().length === 0, 1500)
            compare(AppNotification.count, 0)
        }

        function test_only_the_close_icon_reacts_and_the_page_stays_usable() {
            show("Vendo saved", AppNotificationVariant.Success)
            const n = notices()[0]
            mouseClick(n, 40, n.height / 2)
            compare(win.pageClicks, 0)
            compare(notices().length, 1)
            mouseClick(win.page, 100, 300)
            compare(win.pageClicks, 1)
        }

        function test_narrow_windows_get_narrower_notices() {
            win.width = 360
            show("narrow")
            tryCompare(notices()[0], "width", 324)
            win.width = 380
            tryCompare(notices()[0], "width", 320)
        }

        function test_long_messages_wrap_and_keep_the_slot_spacing() {
            show("short")
            const longText = "Failed to save hotspot profile: the router answered with a trap while the profile was being written, check the API user rights"
            show(longText, AppNotificationVariant.Error)
            const shown = notices()
            const message = findChild(shown[1], "message")
            tryVerify(() => message.lineCount > 1)
            tryVerify(() => shown[1].height > shown[0].height)
            compare(bottomOf(shown[1]), 89)
            verify(message.width <= shown[1].width)
        }

        function test_without_a_window_nothing_is_shown() {
            const loose = looseItem.createObject(null)
            AppNotification.show(loose, "lost", AppNotificationVariant.Error)
            AppNotification.show(null, "lost", AppNotificationVariant.Error)
            compare(AppNotification.count, 0)
            loose.destroy()
        }
    }
}
