import QtQuick
import QtQuick.Controls
import QtTest
import Pennawick

// A notice covers only its own box: the page stays usable while notices are shown.
Item {
    id: root
    width: 800
    height: 500

    AppThemeScope {
        anchors.fill: parent
        MouseArea {
            id: pageArea
            property int clicks: 0
            anchors.fill: parent
            onClicked: clicks++
        }
        Button { id: pageButton; x: 40; y: 40; text: "Tap"; property int taps: 0; onClicked: taps++ }
    }

    TestCase {
        name: "NoticeClickThrough"
        when: windowShown

        function shownNotice() {
            const items = Overlay.overlay.children
            for (let i = 0; i < items.length; ++i)
                if (items[i].objectName === "appNotification" && items[i].visible)
                    return items[i]
            return null
        }

        function test_the_page_takes_taps_while_a_notice_shows() {
            tryCompare(AppNotification, "count", 0, 5000)
            AppNotification.show(root, "Saved", 1)
            tryCompare(AppNotification, "count", 1)
            mouseClick(pageButton)
            compare(pageButton.taps, 1)
        }

        // Just outside each edge of the box the page takes the click; inside it, away from the close
        // icon, nothing reaches the page.
        function test_only_the_box_itself_is_covered() {
            tryCompare(AppNotification, "count", 0, 5000)
            AppNotification.show(root, "Vendo key copied to clipboard.", 1)
            tryCompare(AppNotification, "count", 1)
            const notice = shownNotice()
            verify(notice)
            const at = notice.mapToItem(root, 0, 0)
            const w = notice.width, h = notice.height
            const outside = [[at.x - 3, at.y + h / 2], [at.x + w + 3, at.y + h / 2],
                             [at.x + w / 2, at.y - 3], [at.x + w / 2, at.y + h + 3]]
            for (const p of outside) {
                const before = pageArea.clicks
                mouseClick(root, p[0], p[1])
                compare(pageArea.clicks, before + 1, "a click at " + p)
            }
            const before = pageArea.clicks
            mouseClick(root, at.x + 20, at.y + h / 2)
            compare(pageArea.clicks, before)
            compare(AppNotification.count, 1)
        }
    }
}
