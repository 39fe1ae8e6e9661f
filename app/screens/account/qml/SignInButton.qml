import QtQuick
import Pendrix.Ui

// The full-width action button of the sign-in pages; shows a spinner and ignores taps while busy.
GradientButton {
    implicitHeight: 52
}
