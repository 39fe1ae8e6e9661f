#pragma once

#include "config/theme_config.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace app {

// The theme choices: the mode (follow the system, light, dark), the configuration's theme section as
// last applied, the preset the user picked and the user's own primary colour. It decides which section
// VemraTheme holds, keeps the choices in the secure store and notifies after every change, so that the
// root application and every screen that draws theme colours rebuild.
class ThemeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(ThemeMode themeMode READ effectiveThemeMode NOTIFY changed)
    Q_PROPERTY(bool allowCustomization READ allowCustomization NOTIFY changed)
    Q_PROPERTY(bool isAdvanced READ isAdvanced NOTIFY changed)
    // [{id, name, primary, color}] of the presets on offer; color is the parsed primary (fallback
    // FF4ADE80).
    Q_PROPERTY(QVariantList presets READ presetList NOTIFY changed)
    // The id of currentPreset, "" when none.
    Q_PROPERTY(QString currentPresetId READ currentPresetId NOTIFY changed)
    Q_PROPERTY(bool isCustomSelected READ isCustomSelected NOTIFY changed)
    Q_PROPERTY(bool configColorsSelected READ configColorsSelected NOTIFY changed)
    // Invalid while no own colour is set.
    Q_PROPERTY(QColor customColor READ customColorOrInvalid NOTIFY changed)
    // Role name → colour of every colour role of the section in force (VemraTheme), for the views.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)

public:
    enum ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    static ThemeProvider* create(QQmlEngine*, QJSEngine*);
    static ThemeProvider& instance();

    // "ThemeMode.system", "ThemeMode.light", "ThemeMode.dark".
    static QString themeModeText(ThemeMode mode);
    // The five presets offered when the configuration lists none.
    static QList<ThemePreset> builtInPresets();

    // Loads the stored choices, once.
    QCoro::Task<> init();
    void applyThemeConfig(ThemeConfig config);
    void selectPreset(ThemePreset preset);
    Q_INVOKABLE void selectCustomColor(const QColor& colour);
    Q_INVOKABLE void resetToConfigColors();
    void setThemeMode(ThemeMode mode);
    Q_INVOKABLE void cycleThemeMode();
    // The preset on offer with this id (nothing happens for an unknown id).
    Q_INVOKABLE void selectPresetById(const QString& id);

    std::optional<ThemeMode> themeMode() const { return _themeMode; }
    ThemeMode effectiveThemeMode() const { return _themeMode.value_or(System); }
    const ThemeConfig& themeConfig() const { return _themeConfig; }
    const std::optional<QString>& selectedPreset() const { return _selectedPreset; }
    const std::optional<QColor>& customColor() const { return _customColor; }
    bool allowCustomization() const { return _themeConfig.allowCustomization; }
    bool isAdvanced() const { return _themeConfig.isAdvanced(); }
    QList<ThemePreset> presets() const;
    std::optional<ThemePreset> currentPreset() const;
    bool isCustomSelected() const;
    QString currentPresetId() const;
    bool configColorsSelected() const { return !_selectedPreset && !_customColor; }

    // Back to the state before init(), telling no one (tests).
    void reset();

signals:
    void changed();

protected:
    // One per process: the QML engine and the start-up share instance(); tests make their own.
    explicit ThemeProvider(QObject* parent = nullptr);

private:
    void applyTheme();
    void notifyListeners() { emit changed(); }
    QVariantList presetList() const;
    QVariantMap colors() const;
    QColor customColorOrInvalid() const { return _customColor.value_or(QColor()); }

    std::optional<ThemeMode> _themeMode;
    bool _initialized = false;
    ThemeConfig _themeConfig;
    std::optional<QString> _selectedPreset;
    std::optional<QColor> _customColor;
};

}  // namespace app
