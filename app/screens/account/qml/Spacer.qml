import QtQuick

// Blank space in a column.
Item {
    width: 1
}
