// The photo capture screen: live camera, preview with rotation and an
// optional selection for text recognition, and the recognition text.
import QtQuick 2.12
import QtMultimedia 5.12

Rectangle {
    id: root
    color: "black"
    width: 800
    height: 600

    property bool can_ocr: true
    property bool hide_cancel: false
    property string capturedPath: ""
    property bool isClip: false
    property string ocrText: ""
    property int previewVersion: 0
    readonly property int buttonWidth: 48
    readonly property bool hasCamera: QtMultimedia.availableCameras.length > 0

    signal cameraExited(bool isCancel, bool forOcr, string path, bool isClip, rect clientRect, rect selectedRect)

    state: "PhotoCapture"
    states: [
        State { name: "PhotoCapture" },
        State { name: "PhotoPreview" },
        State { name: "OCRPreview" }
    ]
    onStateChanged: {
        if (state === "PhotoCapture") {
            capturedPath = ""
            previewVersion = previewVersion + 1
            if (cameraLoader.item) cameraLoader.item.start()
        } else if (state === "PhotoPreview") {
            selection.visible = false
            resetSelection()
            isClip = false
        }
    }

    function clientRect() { return Qt.rect(0, 0, preview.width, preview.height) }
    function selectedRect() { return Qt.rect(selection.x, selection.y, selection.width, selection.height) }

    function resetSelection() {
        selection.setGeometry(preview.width / 4, preview.height / 4, preview.width / 2, preview.height / 2)
    }

    // The camera (or a test standing in for it) saved a picture.
    function imageSaved(path) {
        ocr_provider.protectCaptureFile(path)
        state = "PhotoPreview"
        capturedPath = path
        ocr_provider.removeImageTransformation(path)
        ocr_provider.autoCropImage(path)
        reloadPicture()
    }
    function reloadPicture() {
        previewVersion = previewVersion + 1
        picture.source = ""
        picture.source = capturedPath === "" ? "" : ocr_provider.toFileUrlPath(capturedPath)
    }

    function takeAgain() {
        ocr_provider.removeImageFile(capturedPath)
        ocr_provider.clearOCRCache()
        state = "PhotoCapture"
        if (state === "PhotoCapture") capturedPath = ""
    }
    function capture() {
        if (state !== "PhotoCapture") { takeAgain(); return }
        if (cameraLoader.item) cameraLoader.item.imageCapture.captureToLocation(ocr_provider.newCaptureFile("jpg"))
    }
    function runOcr() {
        var clip = isClip
        state = "OCRPreview"
        ocrText = ocr_provider.ocrWaitMessage()
        ocrText = clip ? ocr_provider.ocrImageFileByRectangle(capturedPath, clientRect(), selectedRect())
                       : ocr_provider.ocrImageFile(capturedPath)
    }
    function accept() {
        cameraExited(false, state === "OCRPreview", capturedPath, isClip, clientRect(), selectedRect())
    }
    function cancel() {
        ocr_provider.removeImageFile(capturedPath)
        ocr_provider.clearOCRCache()
        var clip = isClip
        var forOcr = state === "OCRPreview"
        capturedPath = ""
        cameraExited(true, forOcr, "", clip, clientRect(), selectedRect())
    }
    function resetCamera() { takeAgain() }
    function stopCamera() { if (cameraLoader.item) cameraLoader.item.stop() }

    // No camera object at all without a device: only cancel closes the screen.
    Loader {
        id: cameraLoader
        active: root.hasCamera
        sourceComponent: Camera {
            captureMode: Camera.CaptureStillImage
            deviceId: ocr_provider.savedDeviceId()
            focus.focusMode: Camera.FocusContinuous
            imageCapture.onImageSaved: root.imageSaved(path)
        }
    }

    Item {
        id: preview
        objectName: "preview"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: buttons.left }

        VideoOutput {
            anchors.fill: parent
            visible: root.state === "PhotoCapture" && cameraLoader.item !== null
            source: cameraLoader.item
            fillMode: VideoOutput.PreserveAspectFit
        }
        // Without a camera the screen says so instead of staying black.
        Text {
            objectName: "noCamera"
            anchors.centerIn: parent
            visible: root.state === "PhotoCapture" && !root.hasCamera
            text: qsTr("No camera found")
            color: "white"
            font.pointSize: 16
        }
        Image {
            id: picture
            objectName: "picture"
            anchors.fill: parent
            visible: root.state === "PhotoPreview"
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: false
        }
        Rectangle {
            id: selection
            objectName: "selection"
            visible: false
            color: Qt.rgba(0.27, 0.51, 0.71, 0.3)
            border.color: "steelblue"
            border.width: 2
            readonly property int minWidth: 100
            readonly property int minHeight: 32
            function setGeometry(nx, ny, nw, nh) {
                width = Math.max(minWidth, nw)
                height = Math.max(minHeight, nh)
                x = nx
                y = ny
            }
            MouseArea {
                anchors.fill: parent
                drag.target: parent
            }
            Repeater {
                model: [[0, 0], [0.5, 0], [1, 0], [1, 0.5], [1, 1], [0.5, 1], [0, 1], [0, 0.5]]
                Rectangle {
                    width: 24
                    height: 24
                    color: "steelblue"
                    x: modelData[0] * selection.width - 12
                    y: modelData[1] * selection.height - 12
                    MouseArea {
                        anchors.fill: parent
                        property real startX: 0
                        property real startY: 0
                        onPressed: { startX = mouse.x; startY = mouse.y }
                        onPositionChanged: {
                            var dx = mouse.x - startX, dy = mouse.y - startY
                            var l = selection.x, t = selection.y
                            var r = l + selection.width, b = t + selection.height
                            if (modelData[0] === 0) l = Math.min(l + dx, r - selection.minWidth)
                            if (modelData[0] === 1) r = r + dx
                            if (modelData[1] === 0) t = Math.min(t + dy, b - selection.minHeight)
                            if (modelData[1] === 1) b = b + dy
                            selection.setGeometry(l, t, r - l, b - t)
                        }
                    }
                }
            }
        }
    }

    Flickable {
        objectName: "ocrView"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: buttons.left }
        visible: root.state === "OCRPreview"
        contentHeight: ocrLabel.height
        clip: true
        Rectangle { anchors.fill: parent; color: "white" }
        Text {
            id: ocrLabel
            objectName: "ocrText"
            width: parent.width
            text: root.ocrText
            font.family: "SimSun"
            font.pointSize: 20
            wrapMode: Text.WordWrap
        }
    }

    Column {
        id: buttons
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: root.buttonWidth
        spacing: 4

        // An icon of the capture resources ("qrc:///images/"), scaled into
        // the button.
        component CaptureButton: Rectangle {
            width: root.buttonWidth
            height: root.buttonWidth
            color: area.pressed ? "#444444" : "#222222"
            property string icon: ""
            signal clicked()
            Image {
                objectName: "icon"
                anchors.fill: parent
                anchors.margins: 2
                source: parent.icon === "" ? "" : "qrc:///images/" + parent.icon + ".png"
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            MouseArea { id: area; anchors.fill: parent; onClicked: parent.clicked() }
        }

        CaptureButton { objectName: "captureButton"; icon: "camera_capture"; onClicked: root.capture() }
        CaptureButton {
            objectName: "focusButton"; icon: "camera_focus"
            visible: root.state === "PhotoCapture" && cameraLoader.item !== null
            onClicked: cameraLoader.item.searchAndLock()
        }
        CaptureButton {
            objectName: "switchButton"; icon: "camera_switch"
            visible: root.state === "PhotoCapture" && QtMultimedia.availableCameras.length > 1
            onClicked: {
                var list = QtMultimedia.availableCameras
                var index = 0
                for (var i = 0; i < list.length; ++i)
                    if (list[i].deviceId === cameraLoader.item.deviceId) index = (i + 1) % list.length
                cameraLoader.item.deviceId = list[index].deviceId
                ocr_provider.saveDeviceId(list[index].deviceId)
            }
        }
        CaptureButton {
            objectName: "rotateLeftButton"; icon: "camera_rotate_left"
            visible: root.state === "PhotoPreview"
            onClicked: { ocr_provider.rotateImageLeft(root.capturedPath); root.reloadPicture() }
        }
        CaptureButton {
            objectName: "rotateRightButton"; icon: "camera_rotate_right"
            visible: root.state === "PhotoPreview"
            onClicked: { ocr_provider.rotateImageRight(root.capturedPath); root.reloadPicture() }
        }
        CaptureButton {
            objectName: "rectangleButton"; icon: "camera_rectangle"
            visible: root.state === "PhotoPreview" && root.can_ocr
            onClicked: {
                selection.visible = !selection.visible
                root.resetSelection()
                root.isClip = selection.visible
            }
        }
        CaptureButton {
            objectName: "ocrButton"; icon: "camera_ocr"
            visible: root.state === "PhotoPreview" && root.can_ocr
            onClicked: root.runOcr()
        }
        CaptureButton {
            objectName: "okButton"; icon: "camera_save"
            visible: root.state !== "PhotoCapture"
            onClicked: root.accept()
        }
        CaptureButton {
            objectName: "cancelButton"; icon: "camera_cancel"
            visible: !root.hide_cancel
            onClicked: root.cancel()
        }
    }
}
