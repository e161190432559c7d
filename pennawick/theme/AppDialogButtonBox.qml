import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A dialog's buttons, kept off the dialog's edges: the Material box leaves 8 at the sides and 2
// below, so a raised button sat flush against the dialog's bottom right corner.
DialogButtonBox {
    leftPadding: 16
    rightPadding: 16
    topPadding: 4
    bottomPadding: 12
}
