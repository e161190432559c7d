import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Pennawick

// Plain, tappable, elevated and coloured cards in both themes.
Item {
    id: root
    width: 1000
    height: 460

    component Pane: AppThemeScope {
        id: pane
        width: 500
        height: 460
        property alias plain: plain
        property alias tappableCard: tappableCard
        property alias elevatedCard: elevatedCard
        property alias coloured: coloured
        property alias spaced: spaced
        property int taps: 0
        property int backgroundTaps: 0

        MouseArea {
            anchors.fill: parent
            onClicked: pane.backgroundTaps++
        }

        Column {
            x: 24
            y: 24
            width: 452
            spacing: 16

            StandardCard {
                id: plain
                width: parent.width
                Label { objectName: "text"; text: "A plain card: padding 16, no reaction to taps" }
            }
            StandardCard {
                id: tappableCard
                width: parent.width
                tappable: true
                onTapped: pane.taps++
                Label { text: "A tappable card (" + pane.taps + " taps)" }
            }
            StandardCard {
                id: elevatedCard
                width: parent.width
                elevated: true
                Column {
                    width: parent.width
                    spacing: 4
                    Label { text: "₱1,234.50"; font.pixelSize: 22; font.weight: Font.ExtraBold }
                    Label { text: "An elevated card with a soft shadow"; opacity: 0.7 }
                }
            }
            StandardCard {
                id: coloured
                width: parent.width
                color: pane.theme.surfaceContainerHighest
                Label { text: "A card with its own fill" }
            }
            StandardCard {
                id: spaced
                width: parent.width
                leftPadding: 0
                topPadding: 24
                rightPadding: 16
                bottomPadding: 16
                bottomMargin: 12
                Rectangle { objectName: "block"; width: parent.width; height: 40; color: pane.theme.primary; opacity: 0.3 }
            }
        }
    }

    Pane { id: light; darkMode: false }
    Pane { id: dark; x: 500; darkMode: true }

    TestCase {
        name: "StandardCard"
        when: windowShown

        function test_a_screenshots() {
            waitForRendering(root)
            verify(screenshots.save(light, "standard-card-light"))
            verify(screenshots.save(dark, "standard-card-dark"))
        }

        function test_look_data() {
            return [
                { tag: "light", pane: light, fill: "#ffffff", border: "#e2e8f0", shadow: "#0d9e9e9e" },
                { tag: "dark", pane: dark, fill: "#172033", border: "#334155", shadow: "#0d000000" },
            ]
        }
        function test_look(data) {
            const box = findChild(data.pane.plain, "box")
            compare(box.color, data.fill)
            compare(box.border.color, data.border)
            fuzzyCompare(box.border.width, 0.9, 0.0001)
            compare(box.radius, 8)
            verify(!findChild(data.pane.plain, "shadow").visible)
            const shadow = findChild(data.pane.elevatedCard, "shadow")
            verify(shadow.visible)
            compare(shadow.color, data.shadow)
            compare(shadow.offsetY, 6)
            compare(shadow.blurRadius, 14)
            compare(findChild(data.pane.coloured, "box").color, data.pane.theme.surfaceContainerHighest)
        }

        function test_padding_and_margin() {
            const card = light.plain
            const text = findChild(card, "text")
            const at = text.mapToItem(card, 0, 0)
            compare(at.x, 16)
            compare(at.y, 16)
            compare(card.height, text.height + 32)
            const spaced = light.spaced
            const block = findChild(spaced, "block")
            const p = block.mapToItem(spaced, 0, 0)
            compare(p.x, 0)
            compare(p.y, 24)
            compare(block.width, spaced.width - 16)
            compare(spaced.height, 24 + 40 + 16 + 12)
            // The margin lies outside the box.
            compare(findChild(spaced, "box").height, 24 + 40 + 16)
        }

        function test_taps_data() {
            return [{ tag: "light", pane: light }, { tag: "dark", pane: dark }]
        }
        function test_taps(data) {
            const pane = data.pane
            pane.taps = 0
            pane.backgroundTaps = 0
            mouseClick(pane.tappableCard)
            compare(pane.taps, 1)
            compare(pane.backgroundTaps, 0)
            verify(findChild(pane.tappableCard, "ripple").visible)
            // Without tappable the card does not react; the tap goes to what lies below.
            mouseClick(pane.plain)
            compare(pane.taps, 1)
            compare(pane.backgroundTaps, 1)
            verify(!findChild(pane.plain, "ripple").visible)
        }

        function test_default_fill_follows_the_theme() {
            const box = findChild(light.plain, "box")
            light.darkMode = true
            compare(box.color, "#172033")
            compare(box.border.color, "#334155")
            light.darkMode = false
            compare(box.color, "#ffffff")
        }
    }
}
