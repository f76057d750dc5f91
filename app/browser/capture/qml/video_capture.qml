// The video capture screen: record a clip, watch it, confirm or cancel.
import QtQuick 2.12
import QtMultimedia 5.12

Rectangle {
    id: root
    color: "black"
    width: 800
    height: 600

    property bool can_ocr: false
    property string videoPath: ""
    // The recorder's state as the buttons see it; a camera reports it, a
    // test may drive it through recorderStarted/recorderStopped.
    property bool recording: false
    property bool recorderReady: cameraLoader.item !== null
                                 && cameraLoader.item.videoRecorder.recorderStatus >= CameraRecorder.LoadedStatus
    readonly property int buttonWidth: 48
    readonly property bool hasCamera: QtMultimedia.availableCameras.length > 0

    signal cameraExited(bool isCancel, string path)

    state: "VideoCapture"
    states: [
        State { name: "VideoCapture" },
        State { name: "VideoPreview" }
    ]
    onStateChanged: {
        if (state === "VideoCapture") {
            player.stop()
            if (cameraLoader.item) cameraLoader.item.start()
        } else {
            if (cameraLoader.item) cameraLoader.item.stop()
            player.source = ocr_provider.toFileUrlPath(videoPath)
            player.play()
        }
    }

    function startRecording() {
        if (!cameraLoader.item) return
        var path = ocr_provider.newCaptureFile("mp4")
        cameraLoader.item.videoRecorder.outputLocation = ocr_provider.toFileUrlPath(path)
        cameraLoader.item.videoRecorder.record()
    }
    function stopRecording() { if (cameraLoader.item) cameraLoader.item.videoRecorder.stop() }
    function recorderStarted() { recording = true }
    // The recorder finished a clip at path.
    function recorderStopped(path) {
        recording = false
        if (path !== "" && path !== videoPath) {
            ocr_provider.removeImageFile(videoPath)
            ocr_provider.protectCaptureFile(path)
            videoPath = path
        }
    }
    function accept() { cameraExited(false, videoPath) }
    function cancel() {
        stopRecording()
        ocr_provider.removeImageFile(videoPath)
        videoPath = ""
        cameraExited(true, "")
    }
    function resetCamera() {
        ocr_provider.removeImageFile(videoPath)
        videoPath = ""
        ocr_provider.clearOCRCache()
        state = "VideoCapture"
    }
    function stopCamera() {
        player.stop()
        if (cameraLoader.item) cameraLoader.item.stop()
    }

    Loader {
        id: cameraLoader
        active: root.hasCamera
        sourceComponent: Camera {
            captureMode: Camera.CaptureVideo
            deviceId: ocr_provider.savedDeviceId()
            videoRecorder.resolution: Qt.size(640, 480)
            videoRecorder.frameRate: 30
            videoRecorder.onRecorderStateChanged: {
                if (videoRecorder.recorderState === CameraRecorder.RecordingState) root.recorderStarted()
                else root.recorderStopped(ocr_provider.localPath(videoRecorder.actualLocation))
            }
        }
    }

    VideoOutput {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: buttons.left }
        visible: root.state === "VideoCapture" && cameraLoader.item !== null
        source: cameraLoader.item
        fillMode: VideoOutput.PreserveAspectFit
    }
    // Without a camera the screen says so instead of staying black.
    Text {
        objectName: "noCamera"
        anchors.centerIn: parent
        visible: root.state === "VideoCapture" && !root.hasCamera
        text: qsTr("No camera found")
        color: "white"
        font.pointSize: 16
    }
    MediaPlayer { id: player }
    VideoOutput {
        objectName: "playback"
        anchors.fill: parent
        visible: root.state === "VideoPreview"
        source: player
        MouseArea { anchors.fill: parent; onClicked: root.state = "VideoCapture" }
    }

    Column {
        id: buttons
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: root.buttonWidth
        spacing: 4
        visible: root.state === "VideoCapture"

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

        CaptureButton {
            objectName: "focusButton"; icon: "camera_focus"
            visible: cameraLoader.item !== null && cameraLoader.item.cameraState === Camera.ActiveState
            onClicked: cameraLoader.item.searchAndLock()
        }
        CaptureButton {
            objectName: "recordButton"; icon: "record_start"
            visible: root.recorderReady && !root.recording
            onClicked: root.startRecording()
        }
        CaptureButton {
            objectName: "stopButton"; icon: "record_stop"
            visible: root.recording
            onClicked: root.stopRecording()
        }
        CaptureButton {
            objectName: "viewButton"; icon: "record_play"
            visible: root.videoPath !== "" && !root.recording
            onClicked: root.state = "VideoPreview"
        }
        CaptureButton {
            objectName: "switchButton"; icon: "camera_switch"
            visible: !root.recording && QtMultimedia.availableCameras.length > 1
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
            objectName: "okButton"; icon: "camera_save"
            visible: root.videoPath !== "" && !root.recording
            onClicked: root.accept()
        }
        CaptureButton {
            objectName: "cancelButton"; icon: "camera_cancel"
            onClicked: root.cancel()
        }
    }
}
