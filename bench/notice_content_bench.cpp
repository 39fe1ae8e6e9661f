// What a notice from outside costs the GUI thread: the body read into blocks (NoticeContent::blocks,
// the rich-text bounds of RichTextLimit::read), and the notice dialog shown with it, from the model to
// its first frame drawn. The cases are the hostile notices that fit the size and depth bounds of rich
// text (each within 64 Ki characters and 32 levels) and, beside them, an ordinary rich notice; a plan
// description in Markdown goes the same road.
//
// Target on the build machine: any case read in well under 100 ms, and shown within 0.5 s.
#include "module/qml_modules.h"
#include "screens/home/notice_content.h"
#include "screens/home/notice_detail_dialog.h"
#include "screens/shop/plan_description.h"
#include "ui/qml_network_factory.h"

#include "fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdlib>
#include <memory>

namespace {

// Levels of `open` + `item` × n spread evenly over them, then the levels closed.
QString nested(const QString& open, const QString& item, const QString& close, int levels, int items)
{
    QString text;
    for (int level = 0; level < levels; ++level) {
        const int here = items / levels + (level == levels - 1 ? items % levels : 0);
        text += open + item.repeated(here);
    }
    return text + close.repeated(levels);
}

QString ordinaryNotice()
{
    return QStringLiteral(
        "# 春节活动\n\n"
        "亲爱的用户，**春节期间**全场套餐 *八五折*，详情见 [活动页](https://example.com/spring)。\n\n"
        "![海报](https://example.com/poster.png)\n\n"
        "## 活动规则\n\n"
        "- 活动时间：2 月 1 日至 2 月 15 日\n- 每个账号限购 `1` 次\n- 余额支付同样享受折扣\n\n"
        "1. 选择套餐\n2. 输入优惠码 **SPRING**\n3. 完成支付\n\n"
        "| 套餐 | 原价 | 活动价 |\n|---|---|---|\n| 月付 | 20 | 17 |\n| 年付 | 200 | 170 |\n\n"
        "> 如有疑问，请联系客服。\n");
}

struct Case {
    const char* name;
    QString content;
};

const QList<Case>& cases()
{
    static const QList<Case> list{
        {"ordinary Markdown notice", ordinaryNotice()},
        {"Markdown *a x 32000", QStringLiteral("*a").repeated(32000)},
        {"Markdown **a x 21000", QStringLiteral("**a").repeated(21000)},
        {"Markdown - a x 16000", QStringLiteral("- a\n").repeated(16000)},
        {"Markdown a x 21333 paragraphs", QStringLiteral("a\n\n").repeated(21333)},
        {"HTML <p>x x 16000", QStringLiteral("<p>x").repeated(16000)},
        {"HTML 31 nested tables, 12700 cells",
         nested(QStringLiteral("<table><tr>"), QStringLiteral("<td>x"), QStringLiteral("</table>"), 31, 12700)},
        {"HTML 31 nested <ol>, 12000 <li>",
         nested(QStringLiteral("<ol>"), QStringLiteral("<li>x"), QStringLiteral("</ol>"), 31, 12000)},
    };
    return list;
}

void readNotice(benchmark::State& state, const QString& content)
{
    for (auto _ : state) {
        const QList<QVariantMap> blocks = app::NoticeContent::blocks(content, QColor(0x4ADE80));
        benchmark::DoNotOptimize(blocks.size());
        state.counters["blocks"] = double(blocks.size());
    }
}

void readPlanDescription(benchmark::State& state, const QString& content)
{
    for (auto _ : state) {
        const QVariantMap view = app::PlanDescription::viewOf(content, QColor(0x4ADE80));
        benchmark::DoNotOptimize(view.size());
    }
}

// The dialog's body in a 400 x 700 window, from the model to the first frame.
void showNotice(benchmark::State& state, const QString& content)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    app::QmlNetworkFactory::install(&engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Pendrix/Home/NoticeDetailDialog.qml")));
    if (!component.isReady()) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    app::Notice notice;
    notice.id = 1;
    notice.title = QStringLiteral("系统公告");
    notice.content = content;
    notice.createdAt = 1767225600;
    for (auto _ : state) {
        app::NoticeDetailDialog model(notice, std::nullopt, {});
        QQuickWindow window;
        window.resize(400, 700);
        std::unique_ptr<QObject> body(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}, {QStringLiteral("availableHeight"), 560}}));
        auto* item = qobject_cast<QQuickItem*>(body.get());
        item->setParentItem(window.contentItem());
        item->setWidth(360);
        window.show();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.width());
        state.PauseTiming();
        body.reset();
        state.ResumeTiming();
    }
}

void registerCases()
{
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark((std::string("NoticeBlocks/") + c.name).c_str(), readNotice, c.content)
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::defaultTime);
        benchmark::RegisterBenchmark((std::string("NoticeDialogShown/") + c.name).c_str(), showNotice, c.content)
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::defaultTime);
    }
    // A plan description is read as Markdown only when a line starts like Markdown: a heading first.
    for (const Case& c : cases()) {
        if (c.content.startsWith(u'<'))
            continue;
        const QString description = QStringLiteral("# 套餐\n") + c.content;
        benchmark::RegisterBenchmark((std::string("PlanDescription/") + c.name).c_str(), readPlanDescription, description)
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::defaultTime);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    app::registerQmlModules();
    registerCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
