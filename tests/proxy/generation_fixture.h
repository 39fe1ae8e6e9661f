#pragma once

#include "config_check.h"

#include "proxy/clash_config_service.h"
#include "proxy/proxy_node.h"

#include "common/test_support.h"

#include <QStringList>

namespace app::test {

// The configuration generator with a rule template of the test's own, and the settings and custom
// rules the test sets. Every configuration the test writes is validated against the core's schema
// when it ends without a failure.
class GenerationFixture : public AppTest {
protected:
    explicit GenerationFixture(const char* ruleTemplate)
        : _ruleTemplate(ruleTemplate)
    {
    }

    void SetUp() override
    {
        auto& service = ClashConfigService::instance();
        service.reset();
        service.setSettingsProvider([this] { return settings; });
        service.setCustomRulesProvider([this] { return customRules; });
        service.setTemplateLoader([text = _ruleTemplate]() -> QCoro::Task<QString> { co_return QString::fromUtf8(text); });
        service.setMixedPortProvider([] { return 7890; });
    }

    void TearDown() override
    {
        if (!HasFailure())
            schema.validate();
        auto& service = ClashConfigService::instance();
        service.setSettingsProvider([] { return GenerationSettings{}; });
        service.setCustomRulesProvider([] { return QStringList{}; });
        service.setTemplateLoader(&ClashConfigService::readTemplateAsset);
        service.reset();
    }

    QString generate(QList<ProxyNode> nodes, QString cached = {})
    {
        return awaitTask(ClashConfigService::instance().generateForSubscription(std::move(nodes), std::move(cached)));
    }

    GenerationSettings settings;
    QStringList customRules;
    config_check::SchemaCheck schema{folders.temporary()};

private:
    const char* _ruleTemplate;
};

}  // namespace app::test
