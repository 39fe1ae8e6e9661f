#pragma once

namespace app {

// Registers the QML modules of every area with the QML type system. Call once before an engine loads QML.
void registerQmlModules();

// The root view of the client.
inline constexpr const char kMainQmlUrl[] = "qrc:/Pendrix/Shell/Main.qml";

}  // namespace app
