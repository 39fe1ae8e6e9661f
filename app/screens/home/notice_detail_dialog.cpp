/*
 * Holds the state behind the notice dialog and opens the dialog itself. `_sequence` and `_index`
 * are the whole position; the getters derive title, date, picture, body and chips from the current
 * notice, and `next` moves the index and announces the change. `showList` and `showSingle` build a
 * model and pass it to a shared coroutine that waits for the dialog to close. Header picture and
 * links must pass `NoticeContent::isAllowedLink` before they are used.
 */
#include "notice_detail_dialog.h"

#include "log/log.h"
#include "image_preview.h"
#include "notice_content.h"
#include "platform/url_launcher.h"
#include "state/vemra_theme.h"
#include "ui/dialog_service.h"

#include <QColor>
#include <QDateTime>
#include <QUrl>

#include <exception>
#include <memory>

namespace app {

NoticeDetailDialog::NoticeDetailDialog(Notice notice, std::optional<QList<Notice>> notices, ReadCallback onRead,
                                       QObject* parent)
    : QObject(parent)
    , _isSequence(notices.has_value())
    , _onRead(std::move(onRead))
{
    // A missing or empty list falls back to the single notice, so `_sequence` holds at least one
    // entry and `current` can index it from here on.
    _sequence = notices && !notices->isEmpty() ? *notices : QList<Notice>{std::move(notice)};
    if (_onRead)
        _onRead(current());
}

namespace {

// The coroutine owns the model: the dialog gets only a raw pointer, and `model` stays alive in the
// suspended frame until `open` resumes. Passing it by reference would leave the dialog with a
// dangling pointer.
QCoro::Task<> showDialog(std::unique_ptr<NoticeDetailDialog> model, bool dismissible)
{
    DialogRequest request;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Home/NoticeDetailDialog.qml"));
    request.properties = {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}};
    request.dismissible = dismissible;
    // 90 % of the window's width up to 500, at most 80 % of its height, over black at 54 %.
    request.widthShare = 0.9;
    request.maxWidth = 500;
    request.maxHeightShare = 0.8;
    request.barrierColor = QColor(0, 0, 0, 138);
    co_await DialogService::instance().open(std::move(request));
}

}  // namespace

QCoro::Task<> NoticeDetailDialog::showList(QList<Notice> notices, ReadCallback onRead)
{
    if (notices.isEmpty())
        co_return;
    // Copied before the call, because the list is moved in the same argument list and the order of
    // evaluation is not fixed.
    const Notice first = notices.first();
    co_await showDialog(std::make_unique<NoticeDetailDialog>(first, std::move(notices), std::move(onRead)), false);
}

QCoro::Task<> NoticeDetailDialog::showSingle(Notice notice)
{
    // Without a list the model is no sequence: no position in the title and no next notice. The
    // empty callback means nothing is reported as read.
    co_await showDialog(std::make_unique<NoticeDetailDialog>(std::move(notice), std::nullopt, ReadCallback()), true);
}

QString NoticeDetailDialog::title() const
{
    QString text = current().title;
    // The second of three notices gets " (2/3)"; a sequence of one shows the bare title. The
    // suffix is formatted on its own, so a "%1" in the title is left alone.
    if (_isSequence && _sequence.size() >= 2)
        text += QStringLiteral(" (%1/%2)").arg(_index + 1).arg(_sequence.size());
    return text;
}

QString NoticeDetailDialog::dateText() const
{
    // The day depends on the local time zone: a notice from 20:00 UTC carries the next day's date
    // at UTC+8.
    return QDateTime::fromSecsSinceEpoch(current().createdAt).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString NoticeDetailDialog::imageUrl() const
{
    // A missing picture becomes an empty string, which has no host and so fails the link test.
    const QString url = current().imgUrl.value_or(QString()).trimmed();
    return NoticeContent::isAllowedLink(url) ? url : QString();
}

bool NoticeDetailDialog::hasNext() const
{
    return _isSequence && _index < _sequence.size() - 1;
}

QString NoticeDetailDialog::buttonText() const
{
    return hasNext() ? QStringLiteral("下一条") : QStringLiteral("我知道了");
}

bool NoticeDetailDialog::next()
{
    if (!hasNext())
        return false;
    // The index moves before the signal, so the getters read the new notice when the view asks
    // again. On the last notice nothing changes and no signal is sent.
    ++_index;
    emit changed();
    if (_onRead)
        _onRead(current());
    return true;
}

QVariantList NoticeDetailDialog::blocks() const
{
    // The index serves as the cache key; it starts at -1, so the first call always reads the
    // content, and `next` makes the following call read again.
    if (_blocksIndex != _index) {
        _blocks.clear();
        for (const QVariantMap& block : NoticeContent::blocks(current().content, VemraTheme::primary()))
            _blocks << block;
        _blocksIndex = _index;
    }
    return _blocks;
}

QVariantList NoticeDetailDialog::chips() const
{
    QVariantList list;
    for (const QString& tag : current().tags) {
        if (tag.contains(QStringLiteral("弹窗")))
            continue;
        list << QVariantMap{{QStringLiteral("text"), tag},
                            {QStringLiteral("color"), tagColor(tag)},
                            {QStringLiteral("icon"), tagIcon(tag)}};
    }
    return list;
}

QColor NoticeDetailDialog::tagColor(const QString& tag)
{
    // The order of the groups decides for a tag with several words: "重要更新" takes the error colour,
    // not the info one.
    if (tag.contains(QStringLiteral("重要")) || tag.contains(QStringLiteral("紧急")))
        return VemraTheme::error();
    if (tag.contains(QStringLiteral("活动")) || tag.contains(QStringLiteral("优惠")))
        return VemraTheme::role(QStringLiteral("success"));
    if (tag.contains(QStringLiteral("更新")) || tag.contains(QStringLiteral("新功能")))
        return VemraTheme::role(QStringLiteral("info"));
    return VemraTheme::primary();
}

int NoticeDetailDialog::tagIcon(const QString& tag)
{
    // The groups and their order match those in `tagColor`; change both together, or a tag's icon
    // and colour will disagree.
    if (tag.contains(QStringLiteral("重要")) || tag.contains(QStringLiteral("紧急")))
        return 0xE002;  // warning
    if (tag.contains(QStringLiteral("活动")) || tag.contains(QStringLiteral("优惠")))
        return 0xE8F6;  // local_offer
    if (tag.contains(QStringLiteral("更新")) || tag.contains(QStringLiteral("新功能")))
        return 0xE923;  // system_update
    return 0xE892;      // label
}

void NoticeDetailDialog::openImage(const QString& url)
{
    if (!url.isEmpty())
        ImagePreview::show(url);  // runs until the preview closes; nothing waits for it
}

void NoticeDetailDialog::openLink(const QString& url)
{
    try {
        const QUrl target(url.trimmed());
        // The link test comes first, so the launcher is not called for a refused address. Refusal
        // and a failed launch share one log line, with the address cut to 200 characters.
        if (!NoticeContent::isAllowedLink(url) || !UrlLauncher::open(target))
            logLine(u"NoticeDetailDialog", QStringLiteral("无法打开链接: ") + url.left(200));
    } catch (const std::exception& error) {
        logLine(u"NoticeDetailDialog", QStringLiteral("打开链接失败: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace app
