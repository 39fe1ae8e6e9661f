#pragma once

#include "panel/user.h"
#include "support/chat_message_list_model.h"
#include "support/chatwoot_client.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// The native chat page of a Chatwoot API inbox: its own Chatwoot client for the user handed to
// customer service, the conversation as a list of chat items, sending what the user types, and the
// emoji panel. While the page is started, customer service counts no unread messages.
class ChatwootChatScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatwootChatScreenModel)
    Q_PROPERTY(ChatMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool isAgentTyping READ isAgentTyping NOTIFY changed)
    Q_PROPERTY(bool showEmojiPicker READ showEmojiPicker NOTIFY changed)
    Q_PROPERTY(bool hasClient READ hasClient NOTIFY changed)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QStringList emojis READ emojis CONSTANT)

public:
    struct Params {
        QString baseUrl;
        QString inboxIdentifier;
        std::optional<User> user;
        std::optional<QString> identityValidationKey;
        QStringList customAttributes;
    };
    using ImagePreviewer = std::function<QCoro::Task<>(QString url)>;

    explicit ChatwootChatScreen(QObject* parent = nullptr);
    ~ChatwootChatScreen() override;

    // The image preview of the main screens; the module start-up sets it.
    static void setImagePreviewer(ImagePreviewer previewer);
    // Tests shorten the wait for the first sign of the server.
    void setConnectTimeout(std::chrono::milliseconds timeout) { _connectTimeout = timeout; }

    // The page is shown: with the configured inbox and the user handed to customer service.
    Q_INVOKABLE void start();
    void start(Params params);
    // The page is closed (also when it is destroyed).
    Q_INVOKABLE void close();
    // The page is what the user sees, or has started to leave (a pop) or to lie under another page.
    // While it is not, a new message is announced as on any other page.
    Q_INVOKABLE void setOnScreen(bool onScreen);

    QCoro::Task<> initClient();
    Q_INVOKABLE void sendMessage();
    QCoro::Task<> send();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void toggleEmojiPicker();
    Q_INVOKABLE void closeEmojiPicker();
    Q_INVOKABLE void appendEmoji(const QString& emoji);
    Q_INVOKABLE void deleteLastCharacter();
    Q_INVOKABLE void clearInput();
    Q_INVOKABLE void openAttachment(const QString& fileType, const QString& url);

    ChatMessageItem parseAttachments(const ChatwootMessage& message) const;
    static QStringList emojiList();
    // The last user-perceived character of the text removed.
    static QString withoutLastCharacter(const QString& text);

    ChatMessageListModel* messages() { return &_messages; }
    bool isConnecting() const { return _isConnecting; }
    bool isAgentTyping() const { return _isAgentTyping; }
    bool showEmojiPicker() const { return _showEmojiPicker; }
    bool hasClient() const { return _client != nullptr; }
    QString inputText() const { return _inputText; }
    void setInputText(const QString& text);
    QStringList emojis() const { return emojiList(); }
    bool isShown() const { return _shown; }
    bool hasMore() const { return _hasMore; }
    bool conversationMissing() const { return _conversationMissing; }
    std::optional<QString> planName() const { return _planName; }
    ChatwootClient* client() const { return _client.get(); }

signals:
    void changed();
    void inputTextChanged();
    // The view moves the list to its end after the next frame, over 300 ms.
    void scrollToBottomRequested();
    // The view gives the input the focus (or takes it away).
    void inputFocusRequested(bool focus);

private:
    ChatwootCallbacks callbacks();
    ChatwootContact contact(bool withHash) const;
    void failAndClose();
    void scrollToBottom() { emit scrollToBottomRequested(); }
    QCoro::Task<> watchConnection(quint64 generation);
    QCoro::Task<> reloadSoon();
    QCoro::Task<> refocusSoon();

    static ImagePreviewer& imagePreviewer();

    Params _params;
    ChatMessageListModel _messages;
    std::unique_ptr<ChatwootClient> _client;
    bool _shown = false;
    bool _isConnecting = true;
    bool _isAgentTyping = false;
    bool _showEmojiPicker = false;
    bool _isLoadingMore = false;
    // A reload of the list after live messages is waiting.
    bool _reloadWaiting = false;
    bool _hasMore = true;
    bool _conversationMissing = false;
    std::optional<QString> _planName;
    std::optional<QString> _identifierHash;
    std::optional<nlohmann::ordered_json> _attributes;
    QString _inputText;
    qint64 _lastEchoId = 0;
    quint64 _generation = 0;
    std::chrono::milliseconds _connectTimeout{15000};
};

}  // namespace app
