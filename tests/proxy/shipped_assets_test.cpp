// The data files that the module reads are where the built client looks for them: with no asset root
// set, AssetBundle takes "<program folder>/data/<asset>" and then the module's resources, and the rule
// template that every generated configuration starts from is found that way.

#include "config/asset_bundle.h"
#include "proxy/clash_config_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace app::test {
namespace {

class ShippedAssetsTest : public AppTest {
protected:
    void SetUp() override { AssetBundle::setRoot(QString()); }  // the built program's own lookup
    void TearDown() override
    {
        ClashConfigService::instance().reset();
        AssetBundle::setRoot(QString());
    }
};

TEST_F(ShippedAssetsTest, EveryDataAssetIsFoundByTheBuiltProgramsLookup)
{
    QStringList assets;
    for (const char* folder : {"assets/data", "assets/geodata"}) {
        QDirIterator it(sourceDir() + QLatin1Char('/') + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            assets << QDir(sourceDir()).relativeFilePath(it.next());
    }
    ASSERT_TRUE(assets.contains(QStringLiteral("assets/data/r.dat")));
    for (const QString& asset : assets) {
        const bool found = QFileInfo::exists(AssetBundle::root() + QLatin1Char('/') + asset)
            || QFileInfo::exists(QStringLiteral(":/") + asset);
        EXPECT_TRUE(found) << asset.toStdString();
    }
}

TEST_F(ShippedAssetsTest, TheRuleTemplateLoadsWithoutAnAssetRoot)
{
    auto& service = ClashConfigService::instance();
    service.reset();
    service.setTemplateLoader(&ClashConfigService::readTemplateAsset);
    LogCapture logs;
    const nlohmann::ordered_json document = awaitTask(service.loadBuiltinTemplate());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] 内置规则模板加载成功"))) << logs.joined().toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("加载内置规则模板失败")));
    // More than the two groups and two rules of the fallback configuration.
    ASSERT_TRUE(document.contains("proxy-groups"));
    EXPECT_GT(document["proxy-groups"].size(), 2u);
    EXPECT_GT(document["rules"].size(), 2u);
}

}  // namespace
}  // namespace app::test
