#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace app {

// The colours the shared QML components draw with. Each role holds the configured colour text (the
// theme section's key of the same name) and reads as that text parsed, or as its built-in fallback
// when the text is missing or does not parse. The theme state feeds it; until then every role shows
// its fallback. `dark` tells whether the theme in force is dark.
class ShellPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor decorPurple READ decorPurple NOTIFY changed)
    Q_PROPERTY(QColor decorPurpleLight READ decorPurpleLight NOTIFY changed)
    Q_PROPERTY(QColor decorCyan READ decorCyan NOTIFY changed)
    Q_PROPERTY(QColor decorBlue READ decorBlue NOTIFY changed)
    Q_PROPERTY(QColor decorBlueLight READ decorBlueLight NOTIFY changed)
    Q_PROPERTY(QColor decorPink READ decorPink NOTIFY changed)
    Q_PROPERTY(QColor decorPinkLight READ decorPinkLight NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textHint READ textHint NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    // The page background gradient of the brightness in force (three or more colours).
    Q_PROPERTY(QVariantList backgroundGradient READ backgroundGradient NOTIFY changed)

public:
    static ShellPalette* create(QQmlEngine*, QJSEngine*);
    static ShellPalette& instance();

    // Replaces every configured colour text (role → text) and gradient list (role → texts) at once.
    void setRoleTexts(QHash<QString, QString> colours, QHash<QString, QStringList> gradients = {});
    void setDark(bool dark);
    bool dark() const { return _dark; }

    // A role by name: its configured text parsed, else its fallback (black for an unknown role).
    QColor role(const QString& name) const;
    static QColor fallback(const QString& name);
    // The background gradient for a brightness: the configured gradient list when at least two entries
    // parse, else three times the configured background, else the three built-in colours.
    QList<QColor> backgroundGradientFor(bool dark) const;

    QColor primary() const { return role(QStringLiteral("primary")); }
    QColor error() const { return role(QStringLiteral("error")); }
    QColor success() const { return role(QStringLiteral("success")); }
    QColor warning() const { return role(QStringLiteral("warning")); }
    QColor decorPurple() const { return role(QStringLiteral("decorPurple")); }
    QColor decorPurpleLight() const { return role(QStringLiteral("decorPurpleLight")); }
    QColor decorCyan() const { return role(QStringLiteral("decorCyan")); }
    QColor decorBlue() const { return role(QStringLiteral("decorBlue")); }
    QColor decorBlueLight() const { return role(QStringLiteral("decorBlueLight")); }
    QColor decorPink() const { return role(QStringLiteral("decorPink")); }
    QColor decorPinkLight() const { return role(QStringLiteral("decorPinkLight")); }
    QColor background() const { return byBrightness(QStringLiteral("Background")); }
    QColor surface() const { return byBrightness(QStringLiteral("Surface")); }
    QColor surfaceVariant() const { return byBrightness(QStringLiteral("SurfaceVariant")); }
    QColor textPrimary() const { return byBrightness(QStringLiteral("TextPrimary")); }
    QColor textSecondary() const { return byBrightness(QStringLiteral("TextSecondary")); }
    QColor textHint() const { return byBrightness(QStringLiteral("TextHint")); }
    QColor border() const { return byBrightness(QStringLiteral("Border")); }
    QVariantList backgroundGradient() const;

    // The same colour with another opacity (0..1), for QML bindings.
    Q_INVOKABLE static QColor withAlpha(const QColor& colour, qreal opacity);

signals:
    void changed();

private:
    explicit ShellPalette(QObject* parent = nullptr);
    QColor byBrightness(const QString& suffix) const;

    bool _dark = true;
    QHash<QString, QString> _colourTexts;
    QHash<QString, QStringList> _gradientTexts;
};

}  // namespace app
