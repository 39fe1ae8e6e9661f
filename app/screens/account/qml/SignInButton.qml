import QtQuick
import Pendrix.Shell

// The full-width action button of the sign-in pages; shows a spinner and ignores taps while busy.
GradientButton {
    implicitHeight: 52
}
