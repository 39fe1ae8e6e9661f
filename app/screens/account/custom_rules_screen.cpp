/*
 * Edits local routing rules as a draft and manages remote rule lists, with CustomRulesService
 * holding the stored state. Button coroutines call the service, then emit changed() so that the
 * page reads the values again, and end in notifyRulesChanged(), which tells listeners and starts
 * the proxy reload. Each takes a QPointer before its wait and touches members afterwards only if
 * the page still lives. The rule list sheet works on its own snapshot, with filterRules() choosing
 * rows and highlight() marking matches, and has its own signal. _requestClose() ends the editor by
 * answering its dialog.
 */
#include "custom_rules_screen.h"

#include "log/log.h"
#include "proxy/custom_rules_service.h"
#include "proxy_settings_screen.h"
#include "ui/dialog_service.h"
#include "ui/rich_text_limit.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"CustomRulesScreen", message);
}

void copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    ToastService::instance().showSuccess(QStringLiteral("已复制"));
}

}  // namespace

// The draft starts equal to the stored rules, so hasUnsavedEdits() is false until the text or the
// stored rules change.
CustomRulesScreen::CustomRulesScreen(QObject* parent)
    : QObject(parent)
    , _localRulesText(CustomRulesService::instance().localRules())
{
}

QCoro::Task<> CustomRulesScreen::openCustomRules()
{
    // A sheet over the page that opens it, which stays visible (with the window's buttons) beneath it.
    DialogRequest sheet;
    sheet.content = QUrl(QString::fromLatin1(kSheetPage));
    sheet.fullWindow = true;
    sheet.dismissible = false;  // its own barrier asks about unsaved rules first
    co_await DialogService::instance().open(std::move(sheet));
}

QString CustomRulesScreen::sourceLabel(const QString& url, int count)
{
    // Strict parsing makes malformed text invalid, and the label then falls back to the text as
    // given.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
    return QStringLiteral("%1 (%2)").arg(host).arg(count);
}

QStringList CustomRulesScreen::filterRules(const QStringList& rules, const QString& query)
{
    if (query.isEmpty())
        return rules;
    const QString lower = query.toLower();
    QStringList shown;
    for (const QString& rule : rules) {
        if (rule.toLower().contains(lower))
            shown << rule;
    }
    return shown;
}

QString CustomRulesScreen::highlight(const QString& rule, const QString& query)
{
    // This return is also needed for the loop below: an empty query matches at every position
    // without moving from forward, so the loop would not end.
    if (query.isEmpty())
        return rule.toHtmlEscaped();
    // Matches are searched in the lower-case copy but cut out of the original, so a position must
    // mean the same character in both.
    const QString lowerRule = rule.toLower();
    const QString lowerQuery = query.toLower();
    // Lower-casing may change the length of some characters; then the rule is shown plain.
    if (lowerRule.size() != rule.size())
        return rule.toHtmlEscaped();
    QString html;
    qsizetype from = 0;
    // For rule "aXbxc" and query "x" the matches are at 1 and 3: "a" is added plain, "X" marked,
    // "b" plain, "x" marked, and "c" follows after the loop. For "aaa" and "aa" the search resumes
    // at 2, finds nothing more, and the last "a" stays plain.
    for (;;) {
        const qsizetype at = lowerRule.indexOf(lowerQuery, from);
        if (at < 0)
            break;
        // Each piece is escaped after it is cut. Escaping the whole rule first would shift the
        // positions and let a query such as "amp" match inside an entity.
        html += rule.mid(from, at - from).toHtmlEscaped();
        html += QStringLiteral("<span style=\"color:#FBC02D;background-color:#33FFEB3B\">")
            + rule.mid(at, lowerQuery.size()).toHtmlEscaped() + QStringLiteral("</span>");
        from = at + lowerQuery.size();
    }
    html += rule.mid(from).toHtmlEscaped();
    return html;
}

void CustomRulesScreen::setLocalRulesText(const QString& text)
{
    if (_localRulesText == text)
        return;
    _localRulesText = text;
    emit changed();
}

bool CustomRulesScreen::hasUnsavedEdits() const
{
    // Compares with the service at each call, so a successful save needs no separate flag to
    // reset, only a changed() signal.
    return _localRulesText != CustomRulesService::instance().localRules();
}

void CustomRulesScreen::setUrlText(const QString& text)
{
    if (_urlText == text)
        return;
    _urlText = text;
    _urlError.clear();
    emit changed();
}

QVariantList CustomRulesScreen::remoteSources() const
{
    const CustomRulesService& service = CustomRulesService::instance();
    QVariantList sources;
    for (const QString& url : service.remoteUrls()) {
        // The count is the size of the cached list, so the label follows a refresh once changed()
        // is emitted.
        const int count = static_cast<int>(service.cachedRules(url).size());
        sources << QVariantMap{{QStringLiteral("url"), url},
                               {QStringLiteral("label"), sourceLabel(url, count)},
                               {QStringLiteral("count"), count}};
    }
    return sources;
}

void CustomRulesScreen::setRuleListQuery(const QString& query)
{
    if (_ruleListQuery == query)
        return;
    _ruleListQuery = query;
    emit ruleListChanged();
}

QStringList CustomRulesScreen::ruleListRows() const
{
    QStringList rows;
    // The filter sees the full rule and the cut comes after it, so a row can be listed without a
    // mark when its match lies in the removed part. Cutting before highlight() keeps tags and
    // entities whole.
    for (const QString& rule : filterRules(_ruleListRules, _ruleListQuery))
        rows << highlight(RichTextLimit::cut(rule), _ruleListQuery);  // a row is rich text: a long rule is cut
    return rows;
}

QString CustomRulesScreen::ruleListCount() const
{
    // With five rules of which two match, this gives "2/5".
    return QStringLiteral("%1/%2").arg(filterRules(_ruleListRules, _ruleListQuery).size()).arg(_ruleListRules.size());
}

QString CustomRulesScreen::ruleListEmptyText() const
{
    return _ruleListQuery.isEmpty() ? QStringLiteral("暂无规则") : QStringLiteral("无匹配结果");
}

void CustomRulesScreen::openRuleList(const QString& url)
{
    // The sheet keeps the list it was opened with; a refresh does not change it.
    _ruleListUrl = url;
    _ruleListRules = CustomRulesService::instance().cachedRules(url);
    // An old search must not filter the newly opened list.
    _ruleListQuery.clear();
    _ruleListOpen = true;
    emit ruleListChanged();
}

void CustomRulesScreen::closeRuleList()
{
    _ruleListOpen = false;
    emit ruleListChanged();
}

void CustomRulesScreen::copyRuleListUrl()
{
    copyText(_ruleListUrl);
}

void CustomRulesScreen::copyAllRules()
{
    // Copies the whole snapshot, whatever the search currently shows.
    if (_ruleListRules.isEmpty())
        return;
    copyText(_ruleListRules.join(QLatin1Char('\n')));
}

void CustomRulesScreen::notifyRulesChanged()
{
    emit rulesChanged();
    ProxySettingsScreen::reloadForRules();  // runs on its own
}

void CustomRulesScreen::showFailure(const QString& text, const std::exception& error)
{
    // The exception's detail goes to the log only; the user sees the fixed text.
    log(text + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    ToastService::instance().show(text);
}

QCoro::Task<> CustomRulesScreen::_saveLocalRules()
{
    // The copy is what gets stored. Text typed during the wait stays in the draft and still counts
    // as unsaved afterwards.
    const QString text = _localRulesText;
    if (text == CustomRulesService::instance().localRules()) {
        ToastService::instance().show(QStringLiteral("规则未变化"));
        co_return;
    }
    QPointer<CustomRulesScreen> self(this);
    try {
        co_await CustomRulesService::instance().setLocalRules(text);
    } catch (const std::exception& error) {
        if (self)
            showFailure(QStringLiteral("保存失败，请稍后重试"), error);
        co_return;
    }
    if (!self)
        co_return;
    emit changed();
    ToastService::instance().showSuccess(QStringLiteral("本地规则已保存"));
    notifyRulesChanged();
}

QCoro::Task<> CustomRulesScreen::_clearLocalRules()
{
    QPointer<CustomRulesScreen> self(this);
    const bool confirmed = co_await DialogService::instance().confirm(
        QStringLiteral("清除全部"), QStringLiteral("确定清除全部本地规则吗？远程规则不受影响。"),
        QStringLiteral("清除"), QStringLiteral("取消"));
    // self is tested first, because the page may have gone while the question was open.
    if (!self || !confirmed)
        co_return;
    try {
        co_await CustomRulesService::instance().setLocalRules(QString());
    } catch (const std::exception& error) {
        if (self)
            showFailure(QStringLiteral("清除失败，请稍后重试"), error);
        co_return;
    }
    if (!self)
        co_return;
    // The draft is emptied only after the service has succeeded, so a failure leaves the typed
    // text in place.
    _localRulesText.clear();
    emit changed();
    ToastService::instance().showSuccess(QStringLiteral("本地规则已清除"));
    notifyRulesChanged();
}

QCoro::Task<> CustomRulesScreen::_addRemoteRuleUrl()
{
    if (_isAddingUrl)
        co_return;
    const QString url = _urlText.trimmed();
    if (url.isEmpty()) {
        _urlError = QStringLiteral("请输入 URL");
        emit changed();
        co_return;
    }
    // The comparison is case-sensitive, so a scheme in capitals is refused too.
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        _urlError = QStringLiteral("URL 必须以 http:// 或 https:// 开头");
        emit changed();
        co_return;
    }
    QPointer<CustomRulesScreen> self(this);
    _isAddingUrl = true;
    _urlError.clear();
    emit changed();
    // Stays at -1 if the call throws, so an exception and a negative result share the error below.
    // Zero counts as success and shows "+0".
    int count = -1;
    try {
        count = co_await CustomRulesService::instance().addRemoteUrl(url);
    } catch (const std::exception& error) {
        log(QStringLiteral("添加远程规则失败: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    _isAddingUrl = false;
    if (count < 0) {
        _urlError = QStringLiteral("加载失败，请检查 URL 是否可访问");
        emit changed();
        co_return;
    }
    // Cleared only on success; after a failure the URL stays in the field for another try.
    _urlText.clear();
    emit changed();
    ToastService::instance().showSuccess(QStringLiteral("+%1 条规则").arg(count));
    notifyRulesChanged();
}

// The URL is taken by value: the coroutine keeps its own copy, while a reference could dangle once
// the caller returns during the wait.
QCoro::Task<> CustomRulesScreen::_removeRemoteRuleUrl(QString url)
{
    QPointer<CustomRulesScreen> self(this);
    try {
        co_await CustomRulesService::instance().removeRemoteUrl(url);
    } catch (const std::exception& error) {
        if (self)
            showFailure(QStringLiteral("移除失败，请稍后重试"), error);
        co_return;
    }
    if (!self)
        co_return;
    emit changed();
    ToastService::instance().showSuccess(QStringLiteral("已移除"));
    notifyRulesChanged();
}

QCoro::Task<> CustomRulesScreen::_refreshRemoteRules()
{
    if (_isRefreshing)
        co_return;
    CustomRulesService& service = CustomRulesService::instance();
    if (service.remoteUrls().isEmpty()) {
        ToastService::instance().show(QStringLiteral("没有远程规则需要刷新"));
        co_return;
    }
    QPointer<CustomRulesScreen> self(this);
    _isRefreshing = true;
    emit changed();
    int failed = 0;
    try {
        failed = co_await service.refreshRemoteRules();
    } catch (const std::exception& error) {
        // The flag must be reset on this path too, or later refreshes would return at the first
        // check.
        if (self) {
            _isRefreshing = false;
            emit changed();
            showFailure(QStringLiteral("刷新失败，请稍后重试"), error);
        }
        co_return;
    }
    if (!self)
        co_return;
    _isRefreshing = false;
    emit changed();
    // A partial failure still goes on to notifyRulesChanged(), because other sources may have
    // brought new rules. With two failures the toast names 2.
    if (failed > 0)
        ToastService::instance().show(QStringLiteral("%1 个远程源刷新失败，已保留原有规则").arg(failed));
    else
        ToastService::instance().showSuccess(QStringLiteral("刷新成功"));
    notifyRulesChanged();
}

QCoro::Task<bool> CustomRulesScreen::_requestClose()
{
    QPointer<CustomRulesScreen> self(this);
    if (hasUnsavedEdits()) {
        const bool discard = co_await DialogService::instance().confirm(
            QStringLiteral("放弃修改"), QStringLiteral("本地规则尚未保存，关闭后修改将丢失。"), QStringLiteral("放弃"),
            QStringLiteral("继续编辑"));
        if (!self || !discard)
            co_return false;
    }
    // Answers the layer named by _dialogId, so the page must have set that id before closing is
    // requested.
    DialogService::instance().answer(_dialogId, true);
    co_return true;
}

}  // namespace app
