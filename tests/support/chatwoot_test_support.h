#pragma once

#include "fakes/fake_chatwoot_server.h"
#include "support/chatwoot_client.h"

namespace app::test {

// Sends the event connections of every Chatwoot client to the fake server's event port while it lives.
class ChatwootEventsToFake {
public:
    explicit ChatwootEventsToFake(const FakeChatwootServer& server)
    {
        ChatwootClient::setEventUrlResolver([url = server.cableUrl()](const QString&) { return url; });
    }
    ~ChatwootEventsToFake() { ChatwootClient::setEventUrlResolver(nullptr); }
    ChatwootEventsToFake(const ChatwootEventsToFake&) = delete;
    ChatwootEventsToFake& operator=(const ChatwootEventsToFake&) = delete;
};

}  // namespace app::test
