// Feature gating and the single-setting accessors of the configuration in force.

#include "config/app_config_service.h"

#include "config/panel_feature_table.h"

namespace app {

// Like the other member accessors here, this reads current(), so before the first load the caller
// gets the value from the built-in default instead of an error. The static accessors take the same
// path through instance(). Values are returned by copy, so what a caller holds does not follow a
// later reload and has to be read again. The panel checks below and the first gate of
// isFeatureEnabled() depend on this one field.
PanelType AppConfigService::panelType() const
{
    return current().panelType;
}

// Two gates in order: the table must offer the feature for the configured panel type, and only
// then does the configuration's own switch count. A coupon switch set to true therefore still
// gives false on a panel type whose table entry lacks coupons. Both gates read the same
// configuration object.
bool AppConfigService::isFeatureEnabled(PanelFeature feature)
{
    const AppConfig& config = instance().current();
    if (!panelFeatureTable.offers(config.panelType, feature))
        return false;
    return featureFlag(feature, config);
}

// Looks at the configuration alone and ignores the panel type, so a true here does not mean that
// the panel offers the feature; isFeatureEnabled() combines the two.
bool AppConfigService::featureFlag(PanelFeature feature, const AppConfig& config)
{
    const FeaturesConfig& f = config.features;
    switch (feature) {
    case PanelFeature::deposit:
        // Deposit has no switch of its own: the list of amounts is the switch. An absent list and
        // an empty one both turn it off, since there would be nothing to choose from.
        return f.depositAmounts && !f.depositAmounts->isEmpty();
    case PanelFeature::commissionTransfer:
        return f.commissionTransfer.value_or(false);
    case PanelFeature::telegramBinding:
        // This switch lives in the telegram section, not among the features like the others.
        return config.telegram.binding.value_or(true);
    case PanelFeature::coupon:
        return f.coupon.value_or(true);
    case PanelFeature::couponFetch:
        return f.couponFetch.value_or(true);
    case PanelFeature::giftcard:
        return f.giftcard.value_or(true);
    case PanelFeature::checkin:
        return f.checkin.value_or(true);
    case PanelFeature::luckyCheckin:
        return f.luckyCheckin.value_or(true);
    case PanelFeature::newPeriod:
        return f.newPeriod.value_or(true);
    case PanelFeature::deleteAccount:
        return f.deleteAccount.value_or(true);
    case PanelFeature::autoRenewal:
        return f.autoRenewal.value_or(true);
    case PanelFeature::ticket:
        return f.ticket.value_or(true);
    case PanelFeature::invite:
        return f.invite.value_or(true);
    case PanelFeature::changePassword:
        return f.changePassword.value_or(true);
    }
    // Reached only by a value that has no case above, which then counts as off. A new feature
    // needs its own case, or it stays disabled whatever the configuration says.
    return false;
}

bool AppConfigService::isSSPanelMetron() const
{
    return panelType() == PanelType::sspanelMetron;
}

bool AppConfigService::isQuorrel() const
{
    return panelType() == PanelType::quorrel;
}

bool AppConfigService::isQuorrelOrV2boardRuel() const
{
    // The type is read once for both comparisons, so that an unloaded configuration is logged once
    // and not twice.
    const PanelType type = panelType();
    return type == PanelType::quorrel || type == PanelType::v2boardRuel;
}

bool AppConfigService::isXboard() const
{
    return panelType() == PanelType::xboard;
}

ApiSettings AppConfigService::apiSettings() const
{
    return current().apiSettings;
}

ApiSettings AppConfigService::instanceApiSettings()
{
    return instance().apiSettings();
}

std::optional<QString> AppConfigService::customUserAgent() const
{
    return current().customUserAgent;
}

NoticesConfig AppConfigService::noticesConfig() const
{
    return current().notices;
}

PreProxyConfig AppConfigService::preProxyConfig()
{
    return instance().current().preProxy;
}

// Keeps the configured order. A site marked for the menu but without a URL is dropped, so callers
// can open each returned entry without checking for an empty address.
QList<OfficialWebsite> AppConfigService::menuWebsites() const
{
    QList<OfficialWebsite> result;
    for (const OfficialWebsite& site : current().officialWebsites)
        if (site.showInMenu && !site.url.isEmpty())
            result.append(site);
    return result;
}

bool AppConfigService::hasMenuWebsites() const
{
    return !menuWebsites().isEmpty();
}

std::optional<QString> AppConfigService::telegramGroupUrl() const
{
    return current().telegram.groupUrl;
}

std::optional<QString> AppConfigService::telegramChannelUrl() const
{
    return current().telegram.channelUrl;
}

QList<SSPanelShopClass> AppConfigService::sspanelShopPlans() const
{
    const AppConfig& config = current();
    // The list inside the nested section wins as a whole and is never merged with the top-level
    // one. With 2 plans nested and 5 at the top level the result is those 2; with none nested it
    // is the 5.
    if (!config.sspanelMetronConfig.shop.isEmpty())
        return config.sspanelMetronConfig.shop;
    return config.sspanelMetronShop;
}

QList<SSPanelPaymentMethod> AppConfigService::sspanelPaymentMethods() const
{
    const AppConfig& config = current();
    // Same precedence as for the shop plans, but decided separately: the plans may come from the
    // nested section while the payment methods come from the top-level list.
    if (!config.sspanelMetronConfig.paymentMethods.isEmpty())
        return config.sspanelMetronConfig.paymentMethods;
    return config.sspanelPaymentMethods;
}

QStringList AppConfigService::registerEmailSuffixes() const
{
    return current().sspanelMetronConfig.registerConfig.emailSuffix;
}

bool AppConfigService::hasRegisterEmailSuffixes() const
{
    return !registerEmailSuffixes().isEmpty();
}

bool AppConfigService::registerInviteForce() const
{
    return current().sspanelMetronConfig.registerConfig.inviteForce;
}

bool AppConfigService::registerEmailVerify() const
{
    return current().sspanelMetronConfig.registerConfig.emailVerify;
}

bool AppConfigService::isShopEnabled() const
{
    // An absent setting means the shop is on. The panel type is not consulted, unlike for the
    // features that go through isFeatureEnabled().
    return current().features.shop.enable.value_or(true);
}

bool AppConfigService::isTrafficDetailEnabled() const
{
    return current().features.trafficDetail.value_or(true);
}

bool AppConfigService::isCustomerServiceConfigured() const
{
    return current().customerService.isConfigured();
}

QList<qint64> AppConfigService::depositAmounts()
{
    // An absent list becomes an empty one, which is the same condition under which featureFlag()
    // reports deposit as off.
    return instance().current().features.depositAmounts.value_or(QList<qint64>());
}

bool AppConfigService::isFakaEnabled() const
{
    return current().faka.enabled;
}

QString AppConfigService::fakaBaseUrl() const
{
    return current().faka.baseUrl;
}

std::optional<qint64> AppConfigService::fakaAgentId() const
{
    return current().faka.agentId;
}

std::optional<qint64> AppConfigService::currentFakaAgentId()
{
    return instance().fakaAgentId();
}

QList<ClashRulesConfig> AppConfigService::clashRulesUrls() const
{
    return current().clashRulesUrls;
}

int AppConfigService::delayReductionPercent() const
{
    return current().delayReductionPercent;
}

QStringList AppConfigService::subscriptionParams() const
{
    return current().subscriptionParams;
}

QList<OfficialWebsite> AppConfigService::inviteWebsites() const
{
    QList<OfficialWebsite> result;
    for (const OfficialWebsite& site : current().officialWebsites)
        if (site.isInviteUrl && !site.url.isEmpty())
            result.append(site);
    return result;
}

// Considers the inviteUrls list alone. A website flagged as an invite URL does not count here,
// although inviteLinkTargets() includes it, so a false does not prove that list empty.
bool AppConfigService::hasInviteUrls() const
{
    for (const InviteUrlConfig& entry : current().inviteUrls)
        if (!entry.url.isEmpty())
            return true;
    return false;
}

// Merges two sources into one list: first the inviteUrls entries in their order, then the flagged
// websites not listed yet. With inviteUrls A and an empty entry, and flagged sites A, B and B, the
// result is A, B.
QList<InviteUrlConfig> AppConfigService::inviteLinkTargets() const
{
    const AppConfig config = current();  // one read (and at most one log line) for both lists
    QList<InviteUrlConfig> targets;
    for (const InviteUrlConfig& entry : config.inviteUrls)
        if (!entry.url.isEmpty())
            targets.append(entry);
    for (const OfficialWebsite& site : config.officialWebsites) {
        if (!site.isInviteUrl || site.url.isEmpty())
            continue;
        // The match is on the exact URL text, so a trailing slash makes a different target.
        // Because the search covers the growing result, it also catches a website repeated among
        // the websites themselves; repeats within inviteUrls are kept.
        const bool listed = std::any_of(targets.cbegin(), targets.cend(),
                                        [&](const InviteUrlConfig& target) { return target.url == site.url; });
        // The inviteUrls entry stays, with its own path and parameter, and the website's values
        // are discarded.
        if (listed)
            continue;
        InviteUrlConfig target;
        target.url = site.url;
        target.path = site.registerPath;
        target.param = site.param;
        target.name = site.name;
        targets.append(target);
    }
    return targets;
}

}  // namespace app
