import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Pennawick

// Both themes side by side with the controls they style.
Item {
    id: root
    width: 1000
    height: 420

    component Sample: AppThemeScope {
        id: scope
        width: 500
        height: 420
        property alias button: button
        property alias field: field
        property alias filledField: filledField
        property alias switchOn: switchOn
        property alias switchOff: switchOff
        property alias divider: divider
        property alias body: body
        property alias title: title

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 56
                color: scope.theme.appBarBackground
                Text {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    text: scope.darkMode ? "Dark theme" : "Light theme"
                    font.family: scope.theme.fontFamily
                    font.pixelSize: scope.theme.appBarTitleSize
                    font.weight: scope.theme.appBarTitleWeight
                    color: scope.theme.appBarForeground
                }
            }
            Label {
                id: body
                text: "Body text in the theme's text colour"
                font: scope.theme.textStyle("bodyMedium")
                color: scope.theme.textStyleColor("bodyMedium")
            }
            AppTextField {
                id: field
                Layout.fillWidth: true
                label: "Router address"
            }
            AppTextField {
                id: filledField
                Layout.fillWidth: true
                label: "Amount"
                text: "100"
            }
            RowLayout {
                spacing: 16
                AppRaisedButton { id: button; text: "Save" }
                AppSwitch { id: switchOn; checked: true; text: "On" }
                AppSwitch { id: switchOff; checked: false; text: "Off" }
            }
            AppDivider { id: divider; Layout.fillWidth: true }
            Item { Layout.fillHeight: true }
        }
    }

    Sample { id: light; darkMode: false }
    Sample { id: dark; x: 500; darkMode: true }

    TestCase {
        name: "Theme"
        when: windowShown

        function test_a_screenshots() {
            waitForRendering(root)
            verify(screenshots.save(light, "theme-light"))
            verify(screenshots.save(dark, "theme-dark"))
        }

        function test_colours_of_the_table_data() {
            return [
                { tag: "light", dark: false, page: "#f8fafc", text: "#0f172a", button: "#2563eb", fill: "#f8fafc",
                  border: "#e2e8f0", focus: "#2563eb", divider: "#e2e8f0", appBar: "#ffffff" },
                { tag: "dark", dark: true, page: "#0b1120", text: "#f8fafc", button: "#60a5fa", fill: "#0b1120",
                  border: "#334155", focus: "#60a5fa", divider: "#334155", appBar: "#111827" },
            ]
        }
        function test_colours_of_the_table(data) {
            const s = data.dark ? dark : light
            compare(s.color, data.page)
            compare(s.body.color, data.text)
            compare(s.title.color, data.text)
            compare(s.theme.appBarBackground, data.appBar)
            compare(findChild(s.button, "background").color, data.button)
            compare(findChild(s.button, "label").color, "#ffffff")
            const bg = findChild(s.field, "background")
            compare(bg.color, data.fill)
            compare(bg.border.color, data.border)
            compare(bg.border.width, 1)
            compare(bg.radius, 8)
            s.field.forceActiveFocus()
            compare(bg.border.color, data.focus)
            compare(bg.border.width, 2)
            s.field.focus = false
            compare(findChild(s.switchOn, "thumb").color, data.button)
            compare(findChild(s.switchOff, "thumb").color, "#9e9e9e")
            const track = findChild(s.switchOn, "track").color
            fuzzyCompare(track.a, 0.3, 0.01)
            compare(s.divider.color, data.divider)
            compare(s.divider.height, 1)
        }

        function test_text_uses_inter() {
            compare(light.body.font.family, "Inter")
            compare(light.button.font.family, "Inter")
            compare(light.button.font.pixelSize, 15)
            compare(light.button.font.weight, 600)
            compare(light.title.font.pixelSize, 20)
            compare(light.title.font.weight, 700)
            compare(light.field.font.family, "Inter")
        }

        function test_label_floats_with_content_or_focus() {
            const empty = findChild(light.field, "label")
            const filled = findChild(light.filledField, "label")
            verify(filled.y < 0)
            verify(empty.y > 0)
            light.field.forceActiveFocus()
            tryVerify(() => empty.y < 0)
            light.field.focus = false
            tryVerify(() => empty.y > 0)
        }

        // However the focus comes and goes, the label comes to rest either floated (small, on the
        // top edge) or inside the field at the field's own size, centred.
        function test_the_label_comes_to_rest_at_the_size_of_its_place_data() {
            return [
                { tag: "focus in, then out", steps: [true, false], gapMs: 400 },
                { tag: "out while floating up", steps: [true, false], gapMs: 40 },
                { tag: "in, out, in within a moment", steps: [true, false, true], gapMs: 30 },
                { tag: "in, out, in, out within a moment", steps: [true, false, true, false], gapMs: 30 },
            ]
        }
        function test_the_label_comes_to_rest_at_the_size_of_its_place(data) {
            const field = light.field
            const label = findChild(field, "label")
            field.focus = false
            for (const focused of data.steps) {
                if (focused)
                    field.forceActiveFocus()
                else
                    field.focus = false
                wait(data.gapMs)
            }
            const floated = data.steps[data.steps.length - 1]
            const size = floated ? 12 : field.font.pixelSize
            tryCompare(label.font, "pixelSize", size)
            const restY = () => floated ? -label.height / 2 : (field.height - label.height) / 2
            tryVerify(() => Math.abs(label.y - restY()) < 0.5, 2000,
                      "the label rests at " + label.y + ", not " + restY())
            field.focus = false
        }

        function test_switching_dark_mode_changes_every_colour_at_once() {
            light.darkMode = true
            compare(light.color, "#0b1120")
            compare(light.body.color, "#f8fafc")
            compare(findChild(light.button, "background").color, "#60a5fa")
            compare(findChild(light.field, "background").color, "#0b1120")
            compare(light.divider.color, "#334155")
            light.darkMode = false
            compare(light.color, "#f8fafc")
            compare(findChild(light.button, "background").color, "#2563eb")
        }

        function test_themes_differ_only_in_brightness_dependent_values() {
            compare(AppTheme.lightTheme.dark, false)
            compare(AppTheme.darkTheme.dark, true)
            compare(AppTheme.lightTheme.cornerRadius, AppTheme.darkTheme.cornerRadius)
            compare(AppTheme.darkTheme.onError, "#000000")
            compare(AppTheme.lightTheme.error, "#b00020")
            compare(AppTheme.darkTheme.error, "#cf6679")
            compare(AppTheme.lightTheme.surfaceContainerHighest, "#eff6ff")
            compare(AppTheme.darkTheme.cardColor, "#172033")
            compare(AppTheme.applicationColor, "#0b1120")
        }
    }
}
