/*
 * Keeps the user's theme choices and combines them with the configuration's theme section into the
 * section that VemraTheme draws from. init() only reads the stored choices into fields;
 * applyThemeConfig() brings in the section and applies it, so init() has to finish first for a
 * stored choice to show at once. Picking a preset or colour changes the fields, applies, starts
 * the store writes and then notifies, so listeners that read colors() find the new values.
 * _themeConfig stays the untouched base of each derivation, which lets a choice be undone without
 * loading the configuration again.
 */
#include "state/theme_provider.h"

#include "config/secure_storage.h"
#include "log/log.h"
#include "state/vemra_theme.h"
#include "ui/color_parser.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace app {
namespace {

const QString kThemeModeKey = QStringLiteral("theme_mode");
const QString kSelectedPresetKey = QStringLiteral("selected_theme_preset");
const QString kCustomColorKey = QStringLiteral("custom_theme_color");
// Stands in the preset key for "the user's own colour"; the colour itself is under
// kCustomColorKey. A configured preset with this id could not be found by currentPreset().
const QString kCustom = QStringLiteral("custom");

void log(const QString& message)
{
    logLine(u"ThemeProvider", message);
}

QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

// One storage change: a write (value set) or a delete.
struct StoreStep {
    QString key;
    std::optional<QString> value;
};

// Runs the steps one after the other; nobody waits for it, and its outcome stays with the store.
QCoro::Task<> storeInOrder(QList<StoreStep> steps)
{
    // The list is a by-value parameter, so it lives in the coroutine frame after the caller has
    // returned; a reference would dangle at the first suspension.
    for (const StoreStep& step : steps) {
        if (step.value)
            co_await secureWrite(step.key, *step.value);
        else
            co_await secureDelete(step.key);
    }
}

void startStoring(QList<StoreStep> steps)
{
    storeInOrder(std::move(steps));  // not awaited: the in-memory state is what counts for this process
}

// Gradients and the customer service icon are not set here and keep the defaults of ThemePreset.
// The texts are read as UTF-8 because the names are Chinese.
ThemePreset preset(const char* id, const char* name, const char* primary, const char* dark, const char* light)
{
    ThemePreset p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.primary = QString::fromUtf8(primary);
    p.darkBackground = QString::fromUtf8(dark);
    p.lightBackground = QString::fromUtf8(light);
    return p;
}

}  // namespace

ThemeProvider::ThemeProvider(QObject* parent)
    : QObject(parent)
{
}

// Touches neither the secure store nor VemraTheme. With _initialized false again, the next init()
// reads the store anew.
void ThemeProvider::reset()
{
    _themeMode.reset();
    _initialized = false;
    _themeConfig = {};
    _selectedPreset.reset();
    _customColor.reset();
}

ThemeProvider& ThemeProvider::instance()
{
    static auto* provider = new ThemeProvider();  // never freed
    return *provider;
}

ThemeProvider* ThemeProvider::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would own the singleton it gets here and delete it on its own
    // teardown, while C++ code still uses instance().
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

// These texts are also the stored form of the mode: init() compares the stored value with them, so
// a changed text would make saved choices unrecognised.
QString ThemeProvider::themeModeText(ThemeMode mode)
{
    switch (mode) {
    case Light:
        return QStringLiteral("ThemeMode.light");
    case Dark:
        return QStringLiteral("ThemeMode.dark");
    case System:
        break;
    }
    return QStringLiteral("ThemeMode.system");
}

QList<ThemePreset> ThemeProvider::builtInPresets()
{
    return {
        preset("green", "翡翠绿", "#4ADE80", "#0F0F1A", "#F8FAFC"),
        preset("blue", "天际蓝", "#3B82F6", "#0A1628", "#F0F7FF"),
        preset("purple", "星空紫", "#8B5CF6", "#1A0F28", "#F5F3FF"),
        preset("orange", "落日橙", "#F59E0B", "#1A1408", "#FFFBEB"),
        preset("pink", "樱花粉", "#EC4899", "#1A0F14", "#FDF2F8"),
    };
}

QCoro::Task<> ThemeProvider::init()
{
    if (_initialized)
        co_return;
    // The object may be destroyed while a read is suspended, so each co_await is followed by a
    // check of this pointer before a member is touched.
    QPointer self(this);

    const std::optional<QString> mode = co_await secureRead(kThemeModeKey);
    if (!self)
        co_return;
    // A missing or unknown text matches no candidate and leaves _themeMode unset, which
    // effectiveThemeMode() reports as System.
    for (ThemeMode candidate : {Dark, Light, System}) {
        if (mode && *mode == themeModeText(candidate))
            _themeMode = candidate;
    }

    _selectedPreset = co_await secureRead(kSelectedPresetKey);
    if (!self)
        co_return;

    const std::optional<QString> colour = co_await secureRead(kCustomColorKey);
    if (!self)
        co_return;
    if (colour && !colour->isEmpty()) {
        bool ok = false;
        // The colour is stored as the decimal ARGB number: #FF4ADE80 is "4283096704". That exceeds
        // a signed 32-bit integer, hence the 64-bit parse before the cut to 32 bits. Text that is
        // no number leaves the colour unset.
        const qlonglong value = colour->toLongLong(&ok);
        if (ok)
            _customColor = QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(value)));
    }

    _initialized = true;
    log(QStringLiteral("初始化完成: mode=%1, preset=%2, hasCustomColor=%3")
            .arg(_themeMode ? themeModeText(*_themeMode) : QStringLiteral("null"), orNull(_selectedPreset),
                 _customColor ? QStringLiteral("true") : QStringLiteral("false")));
    notifyListeners();
}

// A configured list replaces the built-in one completely; the two are not merged.
QList<ThemePreset> ThemeProvider::presets() const
{
    return _themeConfig.presets.isEmpty() ? builtInPresets() : _themeConfig.presets;
}

// The stored id is looked up in the presets on offer now. An id that the configuration no longer
// lists gives no preset, and applyTheme() then uses the section as configured.
std::optional<ThemePreset> ThemeProvider::currentPreset() const
{
    if (!_selectedPreset || *_selectedPreset == kCustom)
        return std::nullopt;
    for (const ThemePreset& candidate : presets()) {
        if (candidate.id == *_selectedPreset)
            return candidate;
    }
    return std::nullopt;
}

bool ThemeProvider::isCustomSelected() const
{
    // Both parts are needed: the marker can be in the store while the colour is missing or
    // unreadable, and then there is nothing to apply. An empty _selectedPreset compares unequal to
    // kCustom.
    return _selectedPreset == kCustom && _customColor.has_value();
}

// Order of precedence: the own colour, then the chosen preset, then the plain section. It doesn't
// notify; the callers do that once their other steps are done.
void ThemeProvider::applyTheme()
{
    if (_selectedPreset == kCustom && _customColor) {
        // Eight hex digits padded with zeros, alpha first, so an alpha of 0x0F keeps its leading
        // zero: "#0F4ADE80".
        const QString text = QStringLiteral("#%1")
                                 .arg(static_cast<quint32>(_customColor->rgba()), 8, 16, QLatin1Char('0'))
                                 .toUpper();
        log(QStringLiteral("应用自定义颜色: %1").arg(text));
        // Works on a copy, so only the primary differs from the configuration and its backgrounds
        // remain. Writing to _themeConfig would lose the configured primary for
        // resetToConfigColors().
        ThemeConfig config = _themeConfig;
        config.primary = text;
        VemraTheme::apply(std::move(config));
        return;
    }
    const std::optional<ThemePreset> chosen = currentPreset();
    if (!chosen) {
        log(QStringLiteral("无预设，使用原始配置: primary=%1").arg(orNull(_themeConfig.primary)));
        VemraTheme::apply(_themeConfig);
        return;
    }
    VemraTheme::apply(_themeConfig.copyWith(chosen->primary, chosen->darkBackground, chosen->darkBackgroundGradient,
                                            chosen->lightBackground, chosen->lightBackgroundGradient,
                                            chosen->customerServiceIcon));
    log(QStringLiteral("应用预设: %1, primary=%2").arg(chosen->id, chosen->primary));
}

// An advanced section without customisation overrides the user's choices. Otherwise an existing
// choice wins; only a section that is not advanced fills a missing one with its default preset.
void ThemeProvider::applyThemeConfig(ThemeConfig config)
{
    _themeConfig = std::move(config);
    if (_themeConfig.isAdvanced() && !_themeConfig.allowCustomization) {
        log(QStringLiteral("高级模式 + 禁用自定义：忽略缓存，使用配置文件颜色"));
        _selectedPreset.reset();  // in memory only: the stored choices return when customisation does
        _customColor.reset();
        VemraTheme::apply(_themeConfig);
    } else {
        if (_themeConfig.isAdvanced()) {
            if (!_selectedPreset)
                log(QStringLiteral("高级模式：使用 colors 配置作为默认"));
        } else if (!_selectedPreset && _themeConfig.defaultPresetId) {
            // Set in memory only, since the store holds what the user picked. After a restart
            // without a pick, the default of the configuration then in force applies.
            _selectedPreset = _themeConfig.defaultPresetId;
            log(QStringLiteral("简单模式：应用默认预设: %1").arg(*_selectedPreset));
        }
        applyTheme();
        log(QStringLiteral("主题配置已更新: allowUserCustom=%1, presets=%2, selectedPreset=%3")
                .arg(_themeConfig.allowCustomization ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(_themeConfig.presets.size())
                .arg(orNull(_selectedPreset)));
    }
    notifyListeners();
}

void ThemeProvider::selectPreset(ThemePreset chosen)
{
    _selectedPreset = chosen.id;
    _customColor.reset();
    applyTheme();
    // The colour key is deleted with the same list, so that the next start doesn't load an own
    // colour beside a preset.
    startStoring({{kSelectedPresetKey, chosen.id}, {kCustomColorKey, std::nullopt}});
    log(QStringLiteral("用户选择预设: %1 (%2)").arg(chosen.name, chosen.id));
    notifyListeners();
}

void ThemeProvider::selectPresetById(const QString& id)
{
    for (const ThemePreset& candidate : presets()) {
        if (candidate.id == id) {
            selectPreset(candidate);
            return;
        }
    }
}

void ThemeProvider::selectCustomColor(const QColor& colour)
{
    _selectedPreset = kCustom;
    _customColor = colour;
    applyTheme();
    const quint32 argb = colour.rgba();
    startStoring({{kSelectedPresetKey, kCustom}, {kCustomColorKey, QString::number(argb)}});
    log(QStringLiteral("用户选择自定义颜色: %1").arg(QString::number(argb, 16)));
    notifyListeners();
}

void ThemeProvider::resetToConfigColors()
{
    _selectedPreset.reset();
    _customColor.reset();
    startStoring({{kSelectedPresetKey, std::nullopt}, {kCustomColorKey, std::nullopt}});
    // With both choices empty the plain section is what applyTheme() would choose, so it is
    // applied directly.
    VemraTheme::apply(_themeConfig);
    log(QStringLiteral("重置为系统配色 (colors 配置)"));
    notifyListeners();
}

// The mode has no part in the section, so VemraTheme is left alone. System is written like the
// other modes, not deleted.
void ThemeProvider::setThemeMode(ThemeMode mode)
{
    _themeMode = mode;
    notifyListeners();
    startStoring({{kThemeModeKey, themeModeText(mode)}});
}

// The round is System, Dark, Light, System. An unset mode counts as System, so the first call
// gives Dark.
void ThemeProvider::cycleThemeMode()
{
    switch (effectiveThemeMode()) {
    case System:
        setThemeMode(Dark);
        break;
    case Dark:
        setThemeMode(Light);
        break;
    case Light:
        setThemeMode(System);
        break;
    }
}

QVariantList ThemeProvider::presetList() const
{
    QVariantList list;
    for (const ThemePreset& p : presets())
        list.append(QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name},
                                {QStringLiteral("primary"), p.primary},
                                {QStringLiteral("color"), parseHexColor(p.primary).value_or(QColor::fromRgba(0xFF4ADE80))}});
    return list;
}

QVariantMap ThemeProvider::colors() const
{
    QVariantMap map;
    for (const QString& name : VemraTheme::colourRoleNames())
        map.insert(name, VemraTheme::role(name));
    return map;
}

// The own colour also gives "", as do the configured colours; isCustomSelected() tells the two
// apart.
QString ThemeProvider::currentPresetId() const
{
    const std::optional<ThemePreset> chosen = currentPreset();
    return chosen ? chosen->id : QString();
}

}  // namespace app
