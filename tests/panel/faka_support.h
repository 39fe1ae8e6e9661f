#pragma once

#include "fakes/fake_card_shop.h"
#include "panel/faka_api.h"
#include "v2board_test_support.h"

namespace app::test {

// The card shop on loopback beside a V2Board-style panel, the configuration naming both; the shop
// client starts without a session.
class FakaTest : public V2boardPanelTest {
protected:
    void SetUp() override
    {
        V2boardPanelTest::SetUp();
        ASSERT_NE(shop.start(), 0);
        useShop(shop.baseUrl());
        FakaApi::instance().resetSession();
    }

    void TearDown() override
    {
        FakaApi::instance().resetSession();
        V2boardPanelTest::TearDown();
    }

    void useShop(const QString& baseUrl, std::optional<qint64> agentId = std::nullopt)
    {
        AppConfig config = configWith({panel.apiUrl()}, preProxyConfig(false, false));
        config.panelType = PanelType::quorrel;
        config.faka.enabled = true;
        config.faka.baseUrl = baseUrl;
        config.faka.agentId = agentId;
        useConfig(config);
    }

    FakeCardShop shop;
};

}  // namespace app::test
