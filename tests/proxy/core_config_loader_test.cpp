// Post-processing of the generated configuration and the configuration files in the core home.

#include "proxy/core_config_loader.h"
#include "proxy/subscription_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Checks the text edits made to a generated configuration before the core reads it, and the saving
// and deleting of the files. postProcessConfig moves the controller from port 9090 to 19090,
// appends dns and tun sections where no line starts with these keys, and sets the tun flag from
// its argument. It edits text and does not rewrite the YAML, so many tests compare whole strings
// or the start of the output. The line searches are held against regular expressions that serve as
// the reference. The file tests work in temporary folders, and no core is started.
TEST(CoreConfigPostProcessTest, ControllerPort)
{
    // The first three inputs differ in quotes and spacing and end in one plain form. The last
    // three must stay as they are: another port, another address, and 90901, which begins with
    // 9090 and would turn into 190901 under a plain text replacement.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("external-controller: \"127.0.0.1:9090\"\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller: '127.0.0.1:9090'\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller:127.0.0.1:9090\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller: 127.0.0.1:9091\n"), QStringLiteral("external-controller: 127.0.0.1:9091\n")},
        {QStringLiteral("external-controller: 0.0.0.0:9090\n"), QStringLiteral("external-controller: 0.0.0.0:9090\n")},
        {QStringLiteral("external-controller: 127.0.0.1:90901\n"), QStringLiteral("external-controller: 127.0.0.1:90901\n")},
    };
    for (const auto& [input, controllerLine] : cases) {
        const QString out = CoreConfigLoader::postProcessConfig(input, false);
        // Only the start is compared, because the default dns and tun sections follow in the
        // output.
        EXPECT_TRUE(out.startsWith(controllerLine)) << out.toStdString();
    }
}

TEST(CoreConfigPostProcessTest, DefaultDnsAndTunBlocksAreAppendedOnce)
{
    LogCapture logs;
    const QString out = CoreConfigLoader::postProcessConfig(QStringLiteral("mixed-port: 6789\n"), false);
    // The line feeds around the key make this count whole section lines only.
    EXPECT_EQ(out.count(QStringLiteral("\ndns:\n")), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("\n\n# DNS 配置（由 Vemra 自动添加）\ndns:\n  enable: true\n  ipv6: false\n  listen: 127.0.0.1:1053\n")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("\n# TUN 配置（由 Vemra 自动添加）\ntun:\n  enable: false\n  device: Vemra\n"
                                            "  stack: gvisor\n  auto-route: true\n  dns-hijack:\n    - any:53\n")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ⚠️ 未找到 DNS 配置，添加默认配置")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 添加完整 TUN 配置 (enable: false)")));

    // Reading the result as YAML shows that the appended text is indented correctly and forms real
    // sections.
    const Json read = SubscriptionService::readPlainYaml(out);
    EXPECT_EQ(read["dns"]["listen"], "127.0.0.1:1053");
    EXPECT_EQ(read["dns"]["fallback"].size(), 2u);
    EXPECT_EQ(read["tun"]["enable"], false);
    // Applying it again changes nothing more.
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(out, false), out);
}

TEST(CoreConfigPostProcessTest, ExistingTunSection)
{
    // Both texts have a dns section, so nothing is appended and the whole output can be compared.
    const QString withoutHijack = QStringLiteral("dns:\n  enable: true\ntun:\n  enable: false\n  stack: system\n");
    // dns-hijack goes directly below the enable line, and the keys after it, here stack, keep
    // their place and value.
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(withoutHijack, true),
              QStringLiteral("dns:\n  enable: true\ntun:\n  enable: true\n  dns-hijack:\n    - any:53\n  stack: system\n"));
    const QString withHijack =
        QStringLiteral("dns:\n  enable: true\ntun:\n  enable: true\n  dns-hijack:\n    - 8.8.8.8:53\n");
    // An existing dns-hijack list is kept, even with another address; only the flag changes.
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(withHijack, false),
              QStringLiteral("dns:\n  enable: true\ntun:\n  enable: false\n  dns-hijack:\n    - 8.8.8.8:53\n"));
}

TEST(CoreConfigPostProcessTest, SectionsAreFoundOnlyAsTopLevelKeys)
{
    // A proxy name holding "dns:" or "tun:" must not stand in for the sections.
    const QString text = QStringLiteral("proxies:\n  - name: \"tun: dns: x\"\n    type: ss\n");
    // A search for the key anywhere in the text would find it in the proxy's name and append no
    // section, and the reads below would then find none.
    const Json read = SubscriptionService::readPlainYaml(CoreConfigLoader::postProcessConfig(text, true));
    EXPECT_EQ(read["tun"]["enable"], true);
    EXPECT_EQ(read["dns"]["enable"], true);
    EXPECT_EQ(read["proxies"][0]["name"], "tun: dns: x");
}

TEST(PostProcessLineStartTest, SameAnswerAsMultiLineCaret)
{
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("dns:"),
        QStringLiteral("dns: x\ntun:"),
        QStringLiteral("x\ndns:"),
        QStringLiteral("x\rdns:"),
        QStringLiteral("x\r\ndns:"),
        QStringLiteral(" dns:"),
        QStringLiteral("xdns:\n"),
        QStringLiteral("\n"),
        QStringLiteral("a\n\ndns: 1\n"),
        QStringLiteral("dns\n"),
        QStringLiteral("x\n dns:"),
        QStringLiteral("x\ndn"),
        QStringLiteral("x\u2028dns:"),
        QStringLiteral("x\u0085dns:"),
        QStringLiteral("\u010Adns:"),  // a character whose low byte is a line feed
        QStringLiteral("\u0A00dns:"),  // and one whose high byte is
        QStringLiteral("\u4E0A\u0A0Atun:\ndns:"),
        QStringLiteral("name: \"tun: dns: x\"\ntun:"),
        QStringLiteral("中文\n中文\ndns:"),
    };
    for (const QString& prefix : {QStringLiteral("dns:"), QStringLiteral("tun:")}) {
        // The multi-line option lets the caret match at the start of each line and not just at the
        // start of the text.
        const QRegularExpression caret(QStringLiteral("^") + QRegularExpression::escape(prefix),
                                       QRegularExpression::MultilineOption);
        for (const QString& text : texts)
            EXPECT_EQ(CoreConfigLoader::hasLineStartingWith(text, prefix), caret.match(text).hasMatch())
                << prefix.toStdString() << " in " << text.toStdString();
        // The same with the text at every offset of a longer one, so that the line feeds fall on
        // either half of the bytes memchr reads.
        for (const QString& text : texts) {
            for (int lead = 0; lead < 3; ++lead) {
                // The text now begins after a line feed and no longer at position 0: with a lead
                // of 2 it starts at offset 3. A key at its start must therefore be found by the
                // search for line feeds.
                const QString longer = QString(lead, QLatin1Char('y')) + QStringLiteral("\n") + text;
                EXPECT_EQ(CoreConfigLoader::hasLineStartingWith(longer, prefix), caret.match(longer).hasMatch())
                    << prefix.toStdString() << " in " << longer.toStdString();
            }
        }
    }
}

// The controller port is put in where the former whole-text replacement put it.
TEST(PostProcessLineStartTest, ControllerPortAsTheWholeTextReplacement)
{
    // Blanks may follow the colon, but no line feed, and quotes must come in matching pairs. The
    // lookahead allows only blanks and a comment up to the end of the line, and leaves them in
    // place.
    const QRegularExpression controller(
        QStringLiteral("external-controller:[ \\t]*(?:127\\.0\\.0\\.1:9090|'127\\.0\\.0\\.1:9090'|"
                       "\"127\\.0\\.0\\.1:9090\")(?=[ \\t]*(?:#[^\\n]*)?$)"),
        QRegularExpression::MultilineOption);
    // There is no caret in the expression, so an entry in mid-line or behind a second key counts
    // as well, and two entries in one text are both replaced. A value on the next line and the key
    // external-controller-tls do not match.
    const std::vector<QString> texts = {
        QStringLiteral("external-controller: 127.0.0.1:9090"),
        QStringLiteral("external-controller: 127.0.0.1:9090 # the app's\ndns:\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090x\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090\t\r\n"),
        QStringLiteral("  external-controller: 0.0.0.0:9090\nexternal-controller: '127.0.0.1:9090'\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090\nexternal-controller:\t\"127.0.0.1:9090\"  \n"),
        QStringLiteral("x: external-controller: 127.0.0.1:9090\n"),
        QStringLiteral("external-controller:external-controller: 127.0.0.1:9090\n"),
        QStringLiteral("external-controller: \n127.0.0.1:9090\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090 #\u4E2D\n- \u010A\n"),
        QStringLiteral("external-controller-tls: 127.0.0.1:9090\n"),
    };
    for (const QString& text : texts) {
        QString expected = text;
        // A comment after the value survives: "9090 # the app's" becomes "19090 # the app's".
        expected.replace(controller, QStringLiteral("external-controller: 127.0.0.1:19090"));
        const QString out = CoreConfigLoader::postProcessConfig(text, false);
        EXPECT_TRUE(out.startsWith(expected)) << text.toStdString() << " -> " << out.toStdString();
    }
}

// The tun section's enable flag and dns-hijack go where the former whole-text expression put them.
TEST(PostProcessLineStartTest, TunFlagAsTheWholeTextExpression)
{
    // The flag counts only on the line directly after "tun:". With another key or an empty line
    // between them there is no match, and the text stays as it is.
    const QRegularExpression enable(QStringLiteral("^tun:[ \\t]*\\n[ \\t]*enable:[ \\t]*(true|false)"),
                                    QRegularExpression::MultilineOption);
    const auto reference = [&](QString text, const QString& flag) {
        const auto match = enable.match(text);
        // The match is replaced from the key to the flag, which also evens out the blanks: "tun:
        // \t\n\t enable:\ttrue" becomes "tun:\n  enable: true".
        if (match.hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("tun:\n  enable: ") + flag);
        if (!text.contains(QLatin1String("dns-hijack:"))) {
            // Matched again because the replacement moves the offsets: turning true into false
            // makes the text one character longer. The insertion goes right behind the flag.
            const auto again = enable.match(text);
            if (again.hasMatch())
                text.insert(again.capturedEnd(), QStringLiteral("\n  dns-hijack:\n    - any:53"));
        }
        return text;
    };
    // Each text has a line that starts with dns: and one that starts with tun:, so no default
    // section is appended and the outputs can be compared in full. In the last text only the first
    // tun section changes.
    const std::vector<QString> texts = {
        QStringLiteral("dns:\ntun:\n  enable: false\n"),
        QStringLiteral("dns:\ntun:  \t\n\t enable:\ttrue"),
        QStringLiteral("dns:\ntun: x\n  enable: true\ntun:\n  enable: false\n  dns-hijack:\n    - a\n"),
        QStringLiteral("dns:\ntun:\n  stack: system\n  enable: true\n"),
        QStringLiteral("dns:\ntun:\n\n  enable: true\n"),
        QStringLiteral("dns:\ntun:"),
        QStringLiteral("dns:\ntun:\n"),
        QStringLiteral("dns:\n tun:\n  enable: true\ntun:\n  enable: trueish\n"),
        QStringLiteral("dns:\ntun:\r\n  enable: true\n"),
        QStringLiteral("tun:\n  enable: false\ndns:\ntun:\n  enable: true\n"),
    };
    for (const QString& text : texts) {
        for (const bool on : {true, false}) {
            const QString out = CoreConfigLoader::postProcessConfig(text, on);
            const QString expected = reference(text, on ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_EQ(out, expected) << text.toStdString();
        }
    }
    // The lines start at 0, 7, 14 and 20. A search from 1 skips the first and finds 7; one from 8
    // passes over xtun: at 14 and finds 20. A start beyond the end of the text gives -1.
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun: a\ntun: b\nxtun:\ntun:", u"tun:", 1), 7);
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun: a\ntun: b\nxtun:\ntun:", u"tun:", 8), 20);
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun:", u"tun:", 5), -1);
}

// A lone surrogate somewhere in the text (not UTF-16) made every whole-text expression fail: the port
// stayed, and a second dns: and tun: section were appended. The port and the flag are put in and the
// sections found.
TEST(PostProcessLineStartTest, TextWithALoneSurrogate)
{
    QString text = QStringLiteral("external-controller: 127.0.0.1:9090\ndns:\n  enable: true\ntun:\n  enable: false\n"
                                  "  dns-hijack:\n    - any:53\nproxies:\n  - name: x");
    // A high surrogate without its partner, added as a single code unit.
    text += QChar(0xD800);
    text += QStringLiteral("\n");
    const QString out = CoreConfigLoader::postProcessConfig(text, true);
    EXPECT_TRUE(out.startsWith(QStringLiteral("external-controller: 127.0.0.1:19090\ndns:\n")));
    // The text already has both sections and a dns-hijack list, so a count of one means that
    // nothing was added.
    EXPECT_EQ(out.count(QStringLiteral("dns:\n")), 1);
    EXPECT_EQ(out.count(QStringLiteral("tun:\n")), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("\ntun:\n  enable: true\n")));
}

TEST(CoreConfigFilesTest, SaveAndDelete)
{
    TempFolders folders;
    LogCapture logs;
    // The core home is removed first, so saving has to create the folder as well.
    QDir(folders.coreHome()).removeRecursively();
    CoreConfigLoader::saveConfigFile(QStringLiteral("mixed-port: 6789\nproxies: []\n# 中文\n"));
    const QString path = folders.coreHome() + QStringLiteral("/config.yaml");
    EXPECT_EQ(CoreConfigLoader::configFilePath(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("mixed-port: 6789\nproxies: []\n# 中文\n"));
    file.close();
    EXPECT_TRUE(logs.contains(QStringLiteral("配置文件已保存到: ") + path));

    // A configuration without proxies is only warned about; the call does not throw.
    CoreConfigLoader::saveConfigFile(QStringLiteral("mixed-port: 1\n"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ⚠️ 配置中未找到 proxies: 部分！")));

    QFile preProxy(CoreConfigLoader::preProxyConfigFilePath());
    ASSERT_TRUE(preProxy.open(QIODevice::WriteOnly));
    preProxy.close();
    // Only the path of the main configuration is passed, yet the pre-proxy file goes with it.
    CoreConfigLoader::deleteConfigFiles(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(CoreConfigLoader::preProxyConfigFilePath()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 🗑️ 已删除前置代理配置文件")));
    CoreConfigLoader::deleteConfigFiles(path);  // nothing left: no error
    EXPECT_FALSE(logs.contains(QStringLiteral("清理配置文件失败")));
}

TEST(CoreConfigFilesTest, SaveFailureIsRaised)
{
    TempFolders folders;
    LogCapture logs;
    // The core home is a file: the configuration cannot be written.
    QDir(folders.coreHome()).removeRecursively();
    QFile blocker(folders.coreHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure is both logged and thrown, so a caller can stop before starting a core without
    // its configuration.
    EXPECT_THROW(CoreConfigLoader::saveConfigFile(QStringLiteral("proxies: []\n")), std::exception);
    EXPECT_TRUE(logs.contains(QStringLiteral("保存配置文件失败: ")));
}

}  // namespace
}  // namespace app::test
