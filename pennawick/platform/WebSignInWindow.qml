// The Google sign-in window: shows the authorisation page and hands every navigation to the
// session, which stops the one to the handler address and reads the tokens from it.
import QtQuick
import QtQuick.Window
import QtWebEngine
import Pennawick

Window {
    id: root
    required property WebSignInSession session
    required property url startUrl

    width: 520
    height: 680
    title: "Sign in with Google"
    onClosing: root.session.windowClosed()

    WebEngineView {
        id: view
        objectName: "signInView"
        anchors.fill: parent
        url: root.startUrl
        onNavigationRequested: function(request) {
            if (request.isMainFrame && root.session.offerNavigation(request.url))
                request.reject()
        }
        // A same-page change of the fragment is no navigation request.
        onUrlChanged: {
            if (root.session && root.session.offerNavigation(view.url))
                view.stop()
        }
    }
}
