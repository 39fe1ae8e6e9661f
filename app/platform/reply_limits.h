#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>

class QNetworkReply;

// The bounds of every reply that the module reads from outside, in one place. The caps are far
// above anything a real panel, configuration source or subscription sends, and low enough that a
// broken or hostile server cannot fill the memory: a reply is aborted as soon as its announced
// length or the bytes received pass its cap.
namespace app::ReplyLimits {

inline constexpr qint64 kMiB = 1024 * 1024;

// A panel API reply (both panel families), the card shop and the support chat: real replies stay
// below 1 MB (a long traffic log or ticket list).
inline constexpr qint64 kPanelReplyBytes = 8 * kMiB;
// The application configuration document, a section source or a DNS-over-HTTPS answer: some tens
// of KB in practice.
inline constexpr qint64 kConfigDocumentBytes = 4 * kMiB;
// A subscription document or a rule template: thousands of nodes fit in a few MB.
inline constexpr qint64 kSubscriptionBytes = 32 * kMiB;

// The whole exchange of one panel request (connection, request, every byte of the reply).
inline constexpr std::chrono::milliseconds kPanelRequestDeadline{60000};

// What QML loads from the web through the engine (notice pictures, covers, chat attachments, the
// picture preview): a picture of some hundred KB in practice.
inline constexpr qint64 kQmlReplyBytes = 10 * kMiB;
inline constexpr std::chrono::milliseconds kQmlReplyDeadline{30000};
// The largest picture that is decoded, in MiB of pixels: 64 MiB holds 4096 x 4096 at four bytes a
// pixel. A small file that announces a huge picture is refused before its pixels are allocated.
inline constexpr int kDecodedImageMiB = 64;

// "服务器返回的数据过大（超过 8 MB），已停止接收".
QString tooLargeText(qint64 cap);

// What a guard has read of its reply.
struct ReplyGuardState {
    bool tooLarge = false;
    // The body read so far (taken out of the reply as it arrives).
    QByteArray body;
};

// Bounds the reply: its body is taken out of the reply as it arrives (the reply's own buffer stays
// small), and the reply is aborted once its Content-Length or the bytes received pass the cap. Install
// it right after the request was sent, before the event loop runs; read the body with takeBody.
std::shared_ptr<ReplyGuardState> guardReplySize(QNetworkReply* reply, qint64 cap);

// Bounds a reply that its owner reads only once it has finished (QML's picture loader): the body stays
// in the reply, and the reply is aborted once its Content-Length or the bytes received pass the cap.
// Install it right after the request was sent, before the event loop runs.
std::shared_ptr<ReplyGuardState> guardUnreadReplySize(QNetworkReply* reply, qint64 cap);

// The whole body of a finished reply: what the guard has read and what is still in the reply.
QByteArray takeBody(ReplyGuardState& state, QNetworkReply* reply);

}  // namespace app::ReplyLimits
