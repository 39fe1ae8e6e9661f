#pragma once

#include "platform/reply_limits.h"

#include <QQmlNetworkAccessManagerFactory>

#include <chrono>

class QQmlEngine;

namespace app {

// The network managers of the QML engine: everything an Image (or any other QML element) loads from
// the web goes through them. Only http, https and the module's own data: pictures are fetched; any
// other scheme fails at once. Each reply is cut off past ReplyLimits::kQmlReplyBytes and when its
// whole exchange passes ReplyLimits::kQmlReplyDeadline; redirects stay on http(s), at most five, never
// from https to http. The engine's picture loader calls create() from its own thread.
class QmlNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit QmlNetworkFactory(qint64 maxBytes = ReplyLimits::kQmlReplyBytes,
                               std::chrono::milliseconds deadline = ReplyLimits::kQmlReplyDeadline);

    QNetworkAccessManager* create(QObject* parent) override;

    // Makes this factory the engine's, and gives the engine the pictures from the web that the shared
    // RemoteImage component shows (RemoteImageProvider, "image://remote/..."), fetched through it.
    // The factory outlives the engine.
    void attach(QQmlEngine* engine);

    // Attaches the one factory to the engine and caps the size of every decoded picture
    // (ReplyLimits::kDecodedImageMiB), before the engine loads anything.
    static void install(QQmlEngine* engine);

private:
    const qint64 _maxBytes;
    const std::chrono::milliseconds _deadline;
};

}  // namespace app
