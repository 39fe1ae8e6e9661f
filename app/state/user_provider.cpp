#include "state/user_provider.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/format_bytes.h"
#include "panel/network_exceptions.h"
#include "panel/sspanel_json.h"
#include "panel/sspanel_metron_shop_api.h"
#include "panel/sspanel_metron_user_api.h"
#include "panel/token_service.h"
#include "ui/date_format.h"

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

namespace app {

namespace {

void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

// The user of the user-info reply with the traffic, token and link of the subscription reply; its
// uuid, plan and expiry unless the user-info reply has none.
User mergeUsers(const User& info, const User& subscribe)
{
    User merged = info;
    merged.transferEnable = subscribe.transferEnable;
    merged.u = subscribe.u;
    merged.d = subscribe.d;
    merged.token = subscribe.token;
    merged.subscribeUrl = subscribe.subscribeUrl;
    if (!merged.uuid)
        merged.uuid = subscribe.uuid;
    if (!merged.planId)
        merged.planId = subscribe.planId;
    if (!merged.expiredAt)
        merged.expiredAt = subscribe.expiredAt;
    return merged;
}

// The common user record of an SSPanel Metron user: only what the screens read of such a panel.
User userFromSspanel(const SSPanelUser& source)
{
    User user;
    user.id = source.id;
    user.email = source.email;
    user.uuid = source.uuid;
    user.transferEnable = source.transferEnable;
    user.u = source.u;
    user.d = source.d;
    if (source.userClass >= 1)
        user.planId = source.userClass;
    if (source.classExpire)
        user.expiredAt = SSPanelJson::parseDateTime(*source.classExpire);
    user.balance = SSPanelJson::centsOf(source.money);
    user.username = source.userName;
    return user;
}

// A shop item's name without its period word; the whole name when nothing else would be left.
QString withoutPeriodSuffix(const QString& name)
{
    static const QStringList suffixes{QStringLiteral("月付"), QStringLiteral("季付"), QStringLiteral("半年"),
                                      QStringLiteral("年付"), QStringLiteral("月"),   QStringLiteral("季"),
                                      QStringLiteral("年")};
    for (const QString& suffix : suffixes) {
        if (name.endsWith(suffix)) {
            const QString rest = name.chopped(suffix.size());
            return rest.isEmpty() ? name : rest;
        }
    }
    return name;
}

QString levelName(qint64 level)
{
    return QStringLiteral("等级 %1").arg(level);
}

}  // namespace

QString enumText(SubscriptionStatus value)
{
    switch (value) {
    case SubscriptionStatus::expired:
        return QStringLiteral("SubscriptionStatus.expired");
    case SubscriptionStatus::trafficExhausted:
        return QStringLiteral("SubscriptionStatus.trafficExhausted");
    case SubscriptionStatus::valid:
        return QStringLiteral("SubscriptionStatus.valid");
    case SubscriptionStatus::none:
        break;
    }
    return QStringLiteral("SubscriptionStatus.none");
}

UserProvider::UserProvider(QObject* parent)
    : QObject(parent)
    , _checkins([this] { notifyListeners(); }, [this] { return fetchUserInfo(); })
{
}

UserProvider::SupportChat& UserProvider::supportChat()
{
    static SupportChat chat;
    return chat;
}

void UserProvider::setSupportChat(SupportChat chat)
{
    supportChat() = std::move(chat);
}

void UserProvider::reset()
{
    _user.reset();
    _isLoading = false;
    _error.reset();
    _commConfig.reset();
    _subscribeInfo.reset();
    _planName.reset();
    _signingOut = false;
    _checkins.setCheckedInToday(false);
    ++_signInEpoch;
}

UserProvider& UserProvider::instance()
{
    static auto* provider = new UserProvider();  // never freed
    return *provider;
}

UserProvider* UserProvider::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

QCoro::Task<> UserProvider::init()
{
    co_await _loadCheckinState();
    bool signedIn = false;
    try {
        signedIn = co_await isLoggedIn();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("读取登录状态失败: ") + exceptionText(error));
    }
    if (signedIn)
        co_await fetchUserInfo();
}

// --- fetch ---

QCoro::Task<> UserProvider::fetchUserInfo()
{
    ulog(QStringLiteral("fetchUserInfo 开始..."));
    _isLoading = true;
    _error.reset();
    notifyListeners();

    const quint64 epoch = _signInEpoch;
    try {
        if (AppConfigService::instance().isSSPanelMetron()) {
            co_await _fetchSSPanelMetronUserInfo();
        } else {
            UserApi& api = ApiRegistry::instance().userApi();
            // Tasks start at once: the three requests are on their way together.
            QCoro::Task<ApiResult<User>> infoTask = api.getUserInfo();
            QCoro::Task<ApiResult<UserSubscribe>> subscribeTask = api.getSubscribe();
            QCoro::Task<ApiResult<UserCommConfig>> settingsTask = api.getCommConfig();
            const ApiResult<User> info = co_await std::move(infoTask);
            const ApiResult<UserSubscribe> subscribe = co_await std::move(subscribeTask);
            const ApiResult<UserCommConfig> settings = co_await std::move(settingsTask);

            if (epoch != _signInEpoch) {
                ulog(QStringLiteral("登录状态已变化，忽略本次用户信息"));
            } else if (!info.success || !info.data) {
                _error = info.message.value_or(QStringLiteral("获取用户信息失败"));
                if (info.code && (*info.code == 401 || *info.code == 403))
                    co_await expireSession();
            } else {
                const bool subscribed = subscribe.success && subscribe.data;
                _user = subscribed ? mergeUsers(*info.data, subscribe.data->user) : *info.data;
                _error.reset();

                if (settings.success && settings.data) {
                    _commConfig = settings.data;
                    ulog(QStringLiteral("用户配置: isTelegram=") + flag(settings.data->isTelegram));
                }
                if (subscribed) {
                    const SubscribeInfo& subscribeInfo = subscribe.data->subscribe;
                    _subscribeInfo = subscribeInfo;
                    ulog(QStringLiteral("订阅配置: allowNewPeriod=") + flag(subscribeInfo.allowNewPeriod));
                    if (subscribeInfo.plan) {
                        _planName = subscribeInfo.plan->name;
                        ulog(QStringLiteral("从订阅信息获取套餐名称: %1 (可能已下架)").arg(subscribeInfo.plan->name));
                    }
                }

                const std::optional<qint64> planId = _user->planId;
                if (!_planName && planId && *planId >= 1) {
                    const ApiResult<QList<Plan>> plans = co_await ApiRegistry::instance().planApi().fetchPlans();
                    if (plans.success && plans.data) {
                        for (const Plan& plan : *plans.data) {
                            if (plan.id == *planId) {
                                _planName = plan.name;
                                ulog(QStringLiteral("从商店列表获取套餐名称: ") + plan.name);
                                break;
                            }
                        }
                    } else {
                        ulog(QStringLiteral("获取套餐列表失败: ") + plans.message.value_or(QString()));
                    }
                } else if (!planId || *planId == 0) {
                    _planName.reset();
                }

                if (_user && epoch == _signInEpoch)
                    startCustomerService(*_user);
            }
        }
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        _error = QStringLiteral("获取用户信息失败: ") + text;
        ulog(QStringLiteral("fetchUserInfo error: ") + text);
    }

    _isLoading = false;
    ulog(QStringLiteral("fetchUserInfo 完成"));
    notifyListeners();
}

void UserProvider::startCustomerService(const User& user)
{
    ulog(QStringLiteral("开始初始化 CustomerService..."));
    // Not awaited: the unread counter starts on its own and only its outcome is logged.
    SupportChat::Start start = supportChat().start;
    if (!start)
        return;
    [](SupportChat::Start start, User forUser) -> QCoro::Task<> {
        try {
            co_await start(std::move(forUser));
            ulog(QStringLiteral("CustomerService 初始化完成"));
        } catch (const std::exception& error) {
            ulog(QStringLiteral("CustomerService 初始化失败: ") + exceptionText(error));
        }
    }(std::move(start), user);
}

QCoro::Task<> UserProvider::_fetchSSPanelMetronUserInfo()
{
    try {
        ulog(QStringLiteral("_fetchSSPanelMetronUserInfo SSPanel 模式"));
        const quint64 epoch = _signInEpoch;
        const SSPanelResult<SSPanelUser> result = co_await SSPanelMetronUserApi().getUserInfo();
        if (epoch != _signInEpoch) {
            ulog(QStringLiteral("登录状态已变化，忽略本次用户信息"));
        } else if (!result.success || !result.data) {
            const QString message = result.message.value_or(QStringLiteral("获取用户信息失败"));
            _error = message;
            ulog(QStringLiteral("SSPanel 获取用户信息失败: ") + message);
        } else {
            const SSPanelUser& source = *result.data;
            _user = userFromSspanel(source);
            if (!source.isAbleToCheckin)
                _checkins.setCheckedInToday(true);
            const qint64 level = source.userClass;
            if (level < 1)
                _planName.reset();
            else
                co_await resolveSSPanelPlanName(level);
            ulog(QStringLiteral("SSPanel 用户信息获取成功: %1, 等级: %2, 套餐名: %3")
                     .arg(source.email)
                     .arg(level)
                     .arg(orNull(_planName)));
        }
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        _error = QStringLiteral("获取用户信息失败: ") + text;
        ulog(QStringLiteral("_fetchSSPanelMetronUserInfo error: ") + text);
    }
    _isLoading = false;
    notifyListeners();
}

QCoro::Task<> UserProvider::resolveSSPanelPlanName(qint64 level)
{
    try {
        for (const SSPanelShopClass& shopClass : AppConfigService::instance().sspanelShopPlans()) {
            if (shopClass.classId == level) {
                _planName = shopClass.name;
                ulog(QStringLiteral("从 OSS 配置匹配到套餐名: %1 (id=%2)").arg(shopClass.name).arg(level));
                co_return;
            }
        }
        const SSPanelResult<QList<SSPanelShopItem>> shops = co_await SSPanelMetronShopApi().getShops();
        if (shops.success && shops.data) {
            for (const SSPanelShopItem& item : *shops.data) {
                if (item.shopClass && *item.shopClass == level) {
                    const QString name = withoutPeriodSuffix(item.name);
                    _planName = name;
                    ulog(QStringLiteral("从 API 匹配到套餐名: %1 (原名: %2)").arg(name, item.name));
                    co_return;
                }
            }
        }
        _planName = levelName(level);
        ulog(QStringLiteral("未匹配到商店套餐，使用默认名称: ") + *_planName);
    } catch (const std::exception& error) {
        _planName = levelName(level);
        ulog(QStringLiteral("获取套餐名称失败: ") + exceptionText(error));
    }
}

QCoro::Task<> UserProvider::forgetSignIn()
{
    try {
        co_await TokenService::instance().clear();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("清除登录凭据失败: ") + exceptionText(error));
    }
    ++_signInEpoch;
    if (const SupportChat& chat = supportChat(); chat.end)
        chat.end();
    _user.reset();
    _checkins.setCheckedInToday(false);
}

QCoro::Task<> UserProvider::expireSession()
{
    co_await forgetSignIn();
    notifyListeners();
}

// --- getters ---

bool UserProvider::canUseProxy() const
{
    return _user && _user->isServiceActive();
}

std::optional<QString> UserProvider::proxyBlockReason() const
{
    if (!_user)
        return std::nullopt;
    return _user->statusMessage();
}

bool UserProvider::isQuorrel() const
{
    return AppConfigService::instance().isQuorrel();
}

bool UserProvider::canBindTelegram() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::telegramBinding) && _commConfig && _commConfig->isTelegram;
}

bool UserProvider::canStartNewPeriod() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::newPeriod) && _subscribeInfo
        && _subscribeInfo->allowNewPeriod;
}

QString UserProvider::balanceText() const
{
    if (!_user || !_user->balance)
        return QStringLiteral("¥0");
    const qint64 cents = *_user->balance;
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = cents < 0 ? -cents : cents;
    QString amount = QString::number(magnitude / 100);
    if (magnitude % 100 != 0)
        amount += QStringLiteral(".%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("¥") + sign + amount;
}

QString UserProvider::expiryText() const
{
    if (!_user || !_user->expiredAt || *_user->expiredAt == 0)
        return QStringLiteral("无期限");
    return formatUnixDate(*_user->expiredAt, false);
}

double UserProvider::usageRatio() const
{
    if (!_user || _user->transferEnable < 1)
        return 0.0;
    const double ratio = static_cast<double>(_user->usedTransfer()) / static_cast<double>(_user->transferEnable);
    return std::min(ratio, 1.0);
}

QString UserProvider::remainingText() const
{
    return _user ? formatBytes(_user->remainingTraffic()) : QStringLiteral("0 B");
}

QString UserProvider::usedText() const
{
    return _user ? formatBytes(_user->usedTransfer()) : QStringLiteral("0 B");
}

SubscriptionStatus UserProvider::subscriptionStatus() const
{
    if (!_user || !_user->planId || *_user->planId == 0)
        return SubscriptionStatus::none;
    if (_user->isExpired())
        return SubscriptionStatus::expired;
    if (_user->transferEnable < 1 || _user->remainingTraffic() > 0)
        return SubscriptionStatus::valid;
    return SubscriptionStatus::trafficExhausted;
}

QString UserProvider::subscriptionStatusName() const
{
    return enumText(subscriptionStatus()).section(QLatin1Char('.'), 1);
}

QString UserProvider::displayName() const
{
    if (!_user)
        return QStringLiteral("未登录");
    if (_user->username && !_user->username->isEmpty())
        return *_user->username;
    return _user->email.section(QLatin1Char('@'), 0, 0);
}

}  // namespace app
