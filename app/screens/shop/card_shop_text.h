#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// Texts from the card shop that the pages show.
namespace CardShopText {

// A commodity description as rich text that cannot reach out: only simple formatting tags are kept,
// without any attribute; links become underlined text, images, scripts, styles and frames go.
QString inertDescription(const QString& html);

// An image address given by the shop (a path below the shop or a full address) as an http(s) URL
// text, or "" for none or any other kind of address.
QString coverUrl(const QString& pathOrUrl);

// A captcha picture for an Image element ("data:" URL), "" for none.
QString imageDataUrl(const QByteArray& bytes);

}  // namespace CardShopText

}  // namespace app
