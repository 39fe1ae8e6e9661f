#pragma once

#include <QString>

#include <functional>

namespace app {

// The platform's share sheet for one text. The desktop has none: its stand-in puts the text on the
// clipboard and says so in a toast. Tests record what would be shared.
class ShareSheet {
public:
    using Handler = std::function<void(const QString& text)>;

    static void share(const QString& text);
    // An empty handler restores the desktop stand-in.
    static void setHandler(Handler handler);
    // What the stand-in shows after copying.
    static QString copiedText() { return QStringLiteral("分享内容已复制到剪贴板"); }
};

}  // namespace app
