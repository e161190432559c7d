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
        Button { id: pageButton; x: 40; y: 40; text: "Tap"; property int taps: 0; onClicked: taps++ }
    }

    TestCase {
        name: "NoticeClickThrough"
        when: windowShown

        function test_the_page_takes_taps_while_a_notice_shows() {
            AppNotification.show(root, "Saved", 1)
            tryCompare(AppNotification, "count", 1)
            mouseClick(pageButton)
            compare(pageButton.taps, 1)
        }
    }
}
