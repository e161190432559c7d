import QtQuick

// The signed-in user's round avatar: the photo from its address, else a white person icon on blue.
Rectangle {
    id: avatar
    property string photo
    property real size: 40

    objectName: "userAvatar"
    width: size
    height: size
    radius: size / 2
    color: "#2563EB"
    clip: true

    MaterialIcon {
        anchors.centerIn: parent
        name: "person"
        size: avatar.size * 0.6
        color: "white"
        visible: photoImage.status !== Image.Ready
    }
    Image {
        id: photoImage
        objectName: "avatarPhoto"
        anchors.fill: parent
        source: avatar.photo
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready
        asynchronous: true
    }
}
