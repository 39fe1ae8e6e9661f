/*
 * Runs one chat page from start to close. start keeps the parameters and launches initClient,
 * which prepares the contact, creates the client and asks for the messages; from then on the
 * client's callbacks fill the message list and end the connecting state. Coroutines can still be
 * waiting when the page is closed, started again or destroyed, so they hold a QPointer to it and
 * look at _shown, and where a restart matters at _generation, which close raises. Failures that
 * end the page go through failAndClose.
 */
#include "support/chatwoot_chat_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/bounded_get.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "support/customer_service.h"
#include "support/customer_service_plan.h"
#include "support/customer_service_user.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

void clog(const QString& message)
{
    logLine(u"Chatwoot", message);
}

bool isWebLink(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

// The function-local static is built on first use, so the previewer can be set before a page
// exists. All pages share it.
ChatwootChatScreen::ImagePreviewer& ChatwootChatScreen::imagePreviewer()
{
    static ImagePreviewer previewer;
    return previewer;
}

void ChatwootChatScreen::setImagePreviewer(ImagePreviewer previewer)
{
    imagePreviewer() = std::move(previewer);
}

ChatwootChatScreen::ChatwootChatScreen(QObject* parent)
    : QObject(parent)
    , _messages(this)
{
    // A burst of live messages is drawn as one insert, followed by one scroll.
    connect(&_messages, &ChatMessageListModel::batchAppended, this, [this] {
        // close leaves the list and its batch timer alone, so a batch can still land after the
        // page is closed; it then causes no scroll.
        if (_shown)
            scrollToBottom();
    });
}

ChatwootChatScreen::~ChatwootChatScreen()
{
    close();
}

QStringList ChatwootChatScreen::emojiList()
{
    // The space that ends the first literal matters: without it the last emoji of that line and
    // the first of the next would become one entry.
    static const QStringList list = QStringLiteral(
        "😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😗 😚 😙 🥲 😋 😛 😜 🤪 😝 🤑 🤗 🤭 🤫 🤔 🤐 "
        "🤨 😐 😑 😶 😏 😒 🙄 😬 🤥 😌 😔 😪 🤤 😴 😷 🤒 👍 👎 👏 🙌 🤝 🙏 ❤️ 💯 ✅ ❌ ⭐ 🔥 💪 👀 🎉 🎊")
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return list;
}

// Takes the configuration and the user as they are at this moment; later changes do not reach a
// page already started. A missing address or inbox becomes an empty string.
void ChatwootChatScreen::start()
{
    const ChatwootConfig config = AppConfigService::instance().config().customerService.chatwoot;
    Params params;
    params.baseUrl = config.baseUrl.value_or(QString());
    params.inboxIdentifier = config.inboxIdentifier.value_or(QString());
    params.user = CustomerService::instance().currentUser();
    params.identityValidationKey = config.identityValidationKey;
    params.customAttributes = config.customAttributes;
    start(std::move(params));
}

void ChatwootChatScreen::start(Params params)
{
    // A second start while the page is shown is ignored, so it cannot replace the parameters or
    // create a second client.
    if (_shown)
        return;
    _params = std::move(params);
    _shown = true;
    clog(QStringLiteral("初始化原生聊天页面"));
    clog(QStringLiteral("customAttributes 配置: ") + _params.customAttributes.join(QStringLiteral(", ")));
    // The log tells whether a key is configured, not the key itself.
    const bool hasKey = _params.identityValidationKey && !_params.identityValidationKey->isEmpty();
    clog(QStringLiteral("identityValidationKey: ") + (hasKey ? QStringLiteral("已配置") : QStringLiteral("未配置")));
    // Set before initClient, which runs at once up to its first wait.
    CustomerService::instance().setChatOpen(true);
    initClient();  // not awaited: the page shows the connecting view meanwhile
}

void ChatwootChatScreen::close()
{
    if (!_shown)
        return;
    // Cleared before dispose, so that a callback arriving during it finds the page not live and
    // does nothing.
    _shown = false;
    // _shown alone cannot reveal a restart. An initClient begun at generation 0 that wakes after a
    // close and a new start sees _shown true again, but finds generation 1 and gives up.
    ++_generation;
    CustomerService::instance().setChatOpen(false);
    if (_client) {
        _client->dispose();
        // A callback of the client may be running: it goes once that has returned.
        _client.release()->deleteLater();
    }
}

void ChatwootChatScreen::setOnScreen(bool onScreen)
{
    // Ignored once the page is closed, so a late signal from the view cannot mark the chat as open
    // again.
    if (_shown)
        CustomerService::instance().setChatOpen(onScreen);
}

// _params.user must be set: it is read without a check here, and initClient tests it before both
// calls. Without the hash the contact is otherwise the same, which the second attempt relies on.
ChatwootContact ChatwootChatScreen::contact(bool withHash) const
{
    const User& user = *_params.user;
    ChatwootContact contact;
    contact.identifier = user.email;
    contact.identifierHash = withHash ? _identifierHash : std::nullopt;
    contact.name = customerServiceUserName(user);
    contact.email = user.email;
    contact.customAttributes = _attributes;
    return contact;
}

QCoro::Task<> ChatwootChatScreen::initClient()
{
    QPointer self(this);
    const quint64 generation = _generation;
    try {
        clog(QStringLiteral("测试 API 连通性..."));
        // The probe has its own try block because its result is only logged. A failure here must
        // not reach the outer handler, which would close the page.
        try {
            const BoundedGetReply reply =
                co_await boundedGet(_params.baseUrl + QStringLiteral("/api"), std::chrono::seconds(10), 64 * 1024);
            clog(QStringLiteral("API 测试响应: ") + QString::number(reply.status));
        } catch (const std::exception& error) {
            clog(QStringLiteral("⚠️ API 连通性测试失败: ") + QString::fromUtf8(error.what()));
        }
        // self is tested first, since the members may be read only while the page exists.
        if (!self || !_shown || generation != _generation)
            co_return;

        if (_params.user && _params.user->planId && *_params.user->planId > 0) {
            _planName = co_await customerServicePlanName(*_params.user->planId, QStringLiteral("Chatwoot"),
                                                         QStringLiteral("获取套餐列表失败: "));
            if (!self || !_shown || generation != _generation)
                co_return;
        }
        if (_params.user) {
            // The hash and attributes are made after the plan lookup, because the attributes take
            // the plan name. They are kept in members so that contact can build both variants from
            // them.
            _identifierHash = chatwootIdentifierHash(_params.user->email, _params.identityValidationKey);
            clog(QStringLiteral("身份验证哈希: ") + (_identifierHash ? QStringLiteral("已生成") : QStringLiteral("未生成")));
            _attributes = chatwootContactAttributes(_params.user, _params.customAttributes, _planName);
            clog(QStringLiteral("自定义属性: [REDACTED]"));
        }
        clog(QStringLiteral("服务器: ") + _params.baseUrl + QStringLiteral("，收件箱: ") + _params.inboxIdentifier
             + QStringLiteral("，身份验证: ") + (_identifierHash ? QStringLiteral("是") : QStringLiteral("否")));

        ChatwootClient::Params params;
        params.baseUrl = _params.baseUrl;
        params.inboxIdentifier = _params.inboxIdentifier;
        if (_params.user)
            params.contact = contact(true);
        params.persistence = true;
        params.callbacks = callbacks();
        std::unique_ptr<ChatwootClient> created;
        // The error text is carried out of the handler because C++ does not allow co_await inside
        // a catch block; the second attempt therefore runs after it.
        std::optional<QString> firstFailure;
        try {
            // Only a ChatwootError leads to the second attempt. Other exceptions go to the outer
            // handler and end the page.
            created = co_await ChatwootClient::create(params);
        } catch (const ChatwootError& error) {
            firstFailure = error.text();
        }
        if (firstFailure) {
            if (!self || !_shown || generation != _generation)
                co_return;
            clog(QStringLiteral("创建失败: ") + *firstFailure);
            clog(QStringLiteral("不带身份验证哈希重试创建..."));
            // The second attempt leaves out the identity hash and turns persistence off; if it
            // fails as well, the page closes.
            if (_params.user)
                params.contact = contact(false);
            params.persistence = false;
            std::optional<QString> secondFailure;
            try {
                created = co_await ChatwootClient::create(params);
            } catch (const ChatwootError& second) {
                secondFailure = second.text();
            }
            if (!self || !_shown || generation != _generation)
                co_return;
            if (secondFailure) {
                clog(QStringLiteral("创建失败: ") + *secondFailure);
                failAndClose();
                co_return;
            }
        }
        // If the page was closed during creation, the new client is still owned by the local
        // pointer and is destroyed on return.
        if (!self || !_shown || generation != _generation)
            co_return;
        // The client is stored before the messages are requested, and changed tells the view that
        // hasClient is now true.
        _client = std::move(created);
        emit changed();
        _client->loadMessages();        // not awaited: the callbacks fill the page
        watchConnection(generation);    // not awaited: closes the page when the server stays silent
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        clog(QStringLiteral("初始化失败: ") + QString::fromUtf8(error.what()));
        // An exception from an earlier run is logged, but it must not close a page that has been
        // started again since.
        if (_shown && generation == _generation)
            failAndClose();
    }
}

// Closes the page if it is still connecting after the timeout. A welcome, a retrieved message list
// or a 404 error clears _isConnecting before that and makes this wait end without effect.
QCoro::Task<> ChatwootChatScreen::watchConnection(quint64 generation)
{
    QPointer self(this);
    co_await Clock::instance().sleep(_connectTimeout);
    if (!self || !_shown || generation != _generation || !_isConnecting)
        co_return;
    clog(QStringLiteral("⚠️ 连接超时（15秒），SDK 未响应"));
    failAndClose();
}

void ChatwootChatScreen::failAndClose()
{
    // Several failures can arrive for one page, such as an error callback and the timeout. close
    // clears _shown, so the toast and the pop happen once.
    if (!_shown)
        return;
    ToastService::instance().show(kNetworkProblem);
    _isConnecting = false;
    emit changed();
    close();
    // The pop comes last, so nothing after it touches the page.
    NavigationService::instance().pop();
}

ChatwootCallbacks ChatwootChatScreen::callbacks()
{
    // The client may call back after the page is closed or destroyed, so the callbacks capture a
    // QPointer and begin with the live check.
    QPointer self(this);
    const auto live = [self] { return self && self->_shown; };
    ChatwootCallbacks callbacks;
    callbacks.onWelcome = [self, live] {
        if (!live())
            return;
        self->_isConnecting = false;
        emit self->changed();
    };
    callbacks.onTypingStarted = [self, live] {
        if (!live())
            return;
        self->_isAgentTyping = true;
        emit self->changed();
    };
    callbacks.onTypingStopped = [self, live] {
        if (!live())
            return;
        self->_isAgentTyping = false;
        emit self->changed();
    };
    callbacks.onStoredMessagesRetrieved = [self, live](QList<ChatwootMessage> stored) {
        // Stored messages only fill an empty list; they must not overwrite rows that are already
        // shown.
        if (!live() || self->_messages.count() > 0)
            return;
        QList<ChatMessageItem> items;
        for (const ChatwootMessage& message : stored)
            items.append(self->parseAttachments(message));
        self->_messages.setItems(std::move(items));
        self->scrollToBottom();
    };
    callbacks.onMessagesRetrieved = [self, live](QList<ChatwootMessage> list) {
        if (!live())
            return;
        // An empty answer leaves the rows as they are but still ends the connecting state below.
        if (!list.isEmpty()) {
            // items() does not include the waiting messages, and setItems would drop them, so they
            // are moved into the list first.
            self->_messages.flushBatch();
            QList<ChatMessageItem> pending;
            for (const ChatMessageItem& item : self->_messages.items()) {
                // Rows without an id are not confirmed yet, and the server's list may lack them.
                if (!item.id)
                    pending.append(item);
            }
            QList<ChatMessageItem> items;
            for (const ChatwootMessage& message : list)
                items.append(self->parseAttachments(message));
            for (const ChatMessageItem& item : pending) {
                // A pending row is dropped if the list already holds its echo id. With pending
                // echoes 1700 and 1701 and a list that contains 1700, only 1701 is added, at the
                // end. A row without an echo id matches nothing and is kept.
                const bool present = std::any_of(items.begin(), items.end(), [&](const ChatMessageItem& other) {
                    return other.echoId && other.echoId == item.echoId;
                });
                if (!present)
                    items.append(item);
            }
            self->_messages.setItems(std::move(items));
        }
        self->_isConnecting = false;
        emit self->changed();
        self->scrollToBottom();
    };
    callbacks.onMessagesReceived = [self, live](QList<ChatwootMessage> messages) {
        if (!live())
            return;
        for (const ChatwootMessage& message : messages)
            self->_messages.appendBatched(self->parseAttachments(message));
        // One reload follows a burst of live messages, not one per message.
        if (self->_reloadWaiting)
            return;
        clog(QStringLiteral("SDK 实时消息附件bug，延迟刷新消息列表..."));
        self->reloadSoon();
    };
    callbacks.onMessageDelivered = [self, live](ChatwootMessage message, QString echoId) {
        if (!live())
            return;
        // Flushed first, since setItems below would drop the waiting messages.
        self->_messages.flushBatch();
        QList<ChatMessageItem> items = self->_messages.items();
        // The local copy is found by its echo id and replaced by the confirmed message, which goes
        // to the end. Rows without an echo id never equal the given one, so they stay.
        items.removeIf([&](const ChatMessageItem& item) { return item.echoId == echoId; });
        items.append(self->parseAttachments(message));
        self->_messages.setItems(std::move(items));
        self->scrollToBottom();
    };
    callbacks.onError = [self, live](QString error) {
        if (!live())
            return;
        clog(QStringLiteral("错误: ") + error);
        // A 404 is recognised by its digits in the error text and taken to mean that no
        // conversation exists yet. The page stays open with an empty list, and the next send
        // creates a new client. Other errors close the page.
        if (error.contains(QLatin1String("404"))) {
            clog(QStringLiteral("404 错误（服务器无对话，等待用户发送消息创建新对话）"));
            self->_conversationMissing = true;
            self->_messages.clear();
            self->_isConnecting = false;
            emit self->changed();
            return;
        }
        self->failAndClose();
    };
    return callbacks;
}

QCoro::Task<> ChatwootChatScreen::reloadSoon()
{
    QPointer self(this);
    const quint64 generation = _generation;
    _reloadWaiting = true;
    co_await Clock::instance().sleep(std::chrono::milliseconds(500));
    if (!self)
        co_return;
    // Cleared before the checks that follow. If the page were closed and started again during the
    // wait, a flag left set would stop live messages from causing a reload.
    _reloadWaiting = false;
    // The client can be gone while the page is still shown, because send drops it when it sets up
    // a new one.
    if (!_shown || generation != _generation || !_client)
        co_return;
    _client->loadMessages();  // not awaited
}

ChatMessageItem ChatwootChatScreen::parseAttachments(const ChatwootMessage& message) const
{
    ChatMessageItem item;
    item.id = message.id;
    item.content = message.content;
    item.isFromUser = !message.isFromAgent();
    const QDateTime created = QDateTime::fromString(message.createdAt, Qt::ISODateWithMs);
    // A time that does not parse is replaced by the current time, so the row still has a time
    // label and a date.
    item.createdAt = created.isValid() ? created.toLocalTime() : Clock::instance().now().toLocalTime();
    for (const ChatwootAttachment& attachment : message.attachments) {
        clog(QStringLiteral("附件: fileType=") + attachment.fileType);
        // Attachments that are neither image nor file, or have no address, are left out; the
        // message itself is still shown.
        if (attachment.dataUrl.isEmpty()
            || (attachment.fileType != QLatin1String("image") && attachment.fileType != QLatin1String("file")))
            continue;
        // Only web links are shown and opened.
        if (!isWebLink(attachment.dataUrl))
            continue;
        item.attachments.append({attachment.fileType, attachment.dataUrl, attachment.fileName});
    }
    if (!message.attachments.isEmpty())
        clog(QStringLiteral("解析到 ") + QString::number(item.attachments.size()) + QStringLiteral(" 个附件"));
    return item;
}

void ChatwootChatScreen::sendMessage()
{
    send();  // not awaited: sends do not wait for each other
}

QCoro::Task<> ChatwootChatScreen::send()
{
    QPointer self(this);
    const QString text = _inputText.trimmed();
    // Without a client the text stays in the input, so the user can send it later.
    if (text.isEmpty() || !_client)
        co_return;
    // Echo ids must differ, because confirmations are matched by them. The id is the time in
    // milliseconds or one more than the last: two sends at 5000 give 5000 and 5001, and a clock
    // set back to 4000 then gives 5002.
    const qint64 echo = std::max(Clock::instance().nowMs(), _lastEchoId + 1);
    _lastEchoId = echo;
    const QString echoId = QString::number(echo);
    ChatMessageItem local;
    local.content = text;
    local.isFromUser = true;
    local.echoId = echoId;
    local.createdAt = Clock::instance().now().toLocalTime();
    // The row appears before the server has answered; it has an echo id but no id until it is
    // confirmed.
    _messages.append(std::move(local));
    setInputText(QString());
    scrollToBottom();
    if (_conversationMissing) {
        clog(QStringLiteral("对话不存在，重新初始化客户端以创建新对话..."));
        // Cleared before the wait, so the flag describes the new client from here on. A send made
        // meanwhile finds no client and returns early with its text kept.
        _conversationMissing = false;
        _client->clearStored();
        _client->dispose();
        _client.reset();
        emit changed();
        // Awaited here, unlike in start, because the message can only go out through the new
        // client.
        co_await initClient();
        if (!self || !_shown)
            co_return;
        // The page can be shown without a client here, for example if it was closed and started
        // again during the wait and the new run has not finished.
        if (!_client) {
            clog(QStringLiteral("客户端重新初始化失败"));
            co_return;
        }
        clog(QStringLiteral("客户端重新初始化完成，准备发送消息"));
    }
    _client->sendMessage(text, echoId);  // not awaited: the confirmation comes as a callback
}

void ChatwootChatScreen::loadMore()
{
    if (_isLoadingMore || !_hasMore || _messages.count() == 0)
        return;
    _isLoadingMore = true;
    std::optional<qint64> smallest;
    for (const ChatMessageItem& item : _messages.items()) {
        if (item.id && (!smallest || *item.id < *smallest))
            smallest = item.id;
    }
    // This happens when no row is confirmed yet. _hasMore stays true, so a later call can try
    // again.
    if (!smallest) {
        clog(QStringLiteral("无法获取最早消息 ID，跳过加载更多"));
        _isLoadingMore = false;
        return;
    }
    clog(QStringLiteral("开始加载更多历史消息，beforeId: ") + QString::number(*smallest));
    clog(QStringLiteral("官方 SDK 暂不支持分页，已加载当前可用的所有消息"));
    _hasMore = false;
    _isLoadingMore = false;
}

void ChatwootChatScreen::toggleEmojiPicker()
{
    if (_showEmojiPicker) {
        _showEmojiPicker = false;
        emit changed();
        emit inputFocusRequested(true);
        return;
    }
    // Opening takes the focus away first, shows the panel, and lets refocusSoon give the focus
    // back 100 ms later.
    emit inputFocusRequested(false);
    _showEmojiPicker = true;
    emit changed();
    refocusSoon();  // not awaited
}

QCoro::Task<> ChatwootChatScreen::refocusSoon()
{
    QPointer self(this);
    co_await Clock::instance().sleep(std::chrono::milliseconds(100));
    // If the panel was closed within the 100 ms, the focus is left alone.
    if (self && self->_shown && self->_showEmojiPicker)
        emit self->inputFocusRequested(true);
}

// Unlike the toggle, this closes the panel without asking for the input focus.
void ChatwootChatScreen::closeEmojiPicker()
{
    if (!_showEmojiPicker)
        return;
    _showEmojiPicker = false;
    emit changed();
}

void ChatwootChatScreen::appendEmoji(const QString& emoji)
{
    setInputText(_inputText + emoji);
}

QString ChatwootChatScreen::withoutLastCharacter(const QString& text)
{
    if (text.isEmpty())
        return text;
    // QString counts UTF-16 units, and an emoji often takes several, so cutting one unit could
    // leave half a character. For "a😀", three units long, the boundary before the end is 1 and "a"
    // remains.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return text.left(previous < 0 ? 0 : previous);
}

void ChatwootChatScreen::deleteLastCharacter()
{
    if (_inputText.isEmpty())
        return;
    setInputText(withoutLastCharacter(_inputText));
}

void ChatwootChatScreen::clearInput()
{
    setInputText(QString());
}

void ChatwootChatScreen::setInputText(const QString& text)
{
    // Setting the same text again emits nothing, which keeps a two-way binding with the view from
    // looping.
    if (text == _inputText)
        return;
    _inputText = text;
    emit inputTextChanged();
}

void ChatwootChatScreen::openAttachment(const QString& fileType, const QString& url)
{
    // The address comes from the caller, so it is checked again here and not only in
    // parseAttachments.
    if (!isWebLink(url))
        return;
    if (fileType == QLatin1String("image")) {
        // Calling an empty std::function would throw, so an image does nothing when no previewer
        // is set; it is not handed to the launcher instead.
        if (const ImagePreviewer& previewer = imagePreviewer())
            previewer(url);  // not awaited: the preview closes on its own
        return;
    }
    UrlLauncher::open(QUrl(url));
}

}  // namespace app
