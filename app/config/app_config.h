#pragma once

#include "config/api_settings.h"
#include "config/campus_network_config.h"
#include "config/clash_rules_config.h"
#include "config/config_json.h"
#include "config/config_parse_errors.h"
#include "config/config_source.h"
#include "config/customer_service_config.h"
#include "config/faka_config.h"
#include "config/features_config.h"
#include "config/invite_url_config.h"
#include "config/notices_config.h"
#include "config/official_website.h"
#include "config/panel_type.h"
#include "config/pre_proxy_config.h"
#include "config/sspanel_config.h"
#include "config/telegram_config.h"
#include "config/theme_config.h"
#include "config/update_info.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

struct ConfigParseResult;

// The sections that can be replaced after loading (see AppConfig::copyWith); an unset one is kept.
struct AppConfigReplacement {
    std::optional<ThemeConfig> theme;
    std::optional<UpdateInfo> updateInfo;
    std::optional<SSPanelConfig> sspanelMetronConfig;
    std::optional<CampusNetworkConfig> campusNetwork;
};

// The whole application configuration: the in-memory form of the configuration document. A record
// is never changed once built; a new configuration is read whole or copied with replaced sections.
struct AppConfig {
    ApiSettings apiSettings;
    PanelType panelType = PanelType::v2board;
    FeaturesConfig features;
    TelegramConfig telegram;
    std::optional<bool> enableCheckin;
    std::optional<bool> enableCoupon;
    std::optional<bool> enableGiftcard;
    std::optional<ConfigSource<UpdateInfo>> updateInfoSource;
    UpdateInfo updateInfo;
    QList<OfficialWebsite> officialWebsites;
    CustomerServiceConfig customerService;
    QList<ClashRulesConfig> clashRulesUrls;
    int delayReductionPercent = 0;
    std::optional<QString> customUserAgent;
    QList<InviteUrlConfig> inviteUrls;
    FakaConfig faka;
    PreProxyConfig preProxy;
    QStringList subscriptionParams;
    std::optional<ConfigSource<SSPanelConfig>> sspanelMetronConfigSource;
    SSPanelConfig sspanelMetronConfig;
    QList<SSPanelPaymentMethod> sspanelPaymentMethods;
    QList<SSPanelShopClass> sspanelMetronShop;
    NoticesConfig notices;
    std::optional<ConfigSource<ThemeConfig>> themeSource;
    ThemeConfig theme;
    std::optional<ConfigSource<CampusNetworkConfig>> campusNetworkSource;
    CampusNetworkConfig campusNetwork;

    // The built-in default configuration, used until a document is loaded and when none can be.
    static const AppConfig& builtinDefault();
    // The placeholder panel API URL of the built-in default.
    static QString placeholderApiUrl();

    // Reads the decoded document: every section on its own, so that a malformed section only falls
    // back to its default and is reported in the result. Raises ConfigReadError only when one of
    // "enableCheckin", "enableCoupon", "enableGiftcard" or "customUserAgent" has a wrong type (or
    // the document is not an object): the whole document is then unreadable.
    static ConfigParseResult fromJson(const Json& document);
    // The written document (its compact text is the input of the configuration fingerprint).
    Json toJson() const;
    // A copy with the given sections replaced.
    AppConfig copyWith(AppConfigReplacement replacement) const;
    QString toString() const;
};

// The outcome of reading one document.
struct ConfigParseResult {
    AppConfig config;
    int failedSectionCount = 0;
    // The keys of the failed sections in reading order.
    QStringList failedSectionNames;

    QString toString() const;
};

// "delayReductionPercent": an integer, a real or a numeric text (truncated), clamped to 0..100;
// anything else 0. A text that is not finite ("NaN", "Infinity") raises.
int readDelayReductionPercent(const Json& value);
// "subscriptionParams": a list of texts or one "&"-joined text; pieces without "=" are dropped.
QStringList readSubscriptionParams(const Json& value);

}  // namespace app
