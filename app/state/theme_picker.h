#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The theme picker sheet's part that outlives a tap: opening the custom colour page and taking its
// answer. The sheet steps aside while the page shows (overlays sit above the pages); the page closes
// with the chosen colour as its result, which is applied, and the user is back on the page that opened
// the sheet. A page left without a colour changes nothing and brings the same sheet back.
class ThemePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The sheet this picker belongs to (its dialog id).
    Q_PROPERTY(int dialogId MEMBER _dialogId NOTIFY dialogIdChanged)

public:
    // The page "自定义主题颜色": takes `initialColor`, closes with the chosen colour.
    static inline const QString colorPage = QStringLiteral("qrc:/Pendrix/Account/ThemeColorScreenView.qml");

    explicit ThemePicker(QObject* parent = nullptr);

    // The colour the custom colour page starts from: the own colour, else the primary in force.
    static QColor initialCustomColor();

    // Opens the custom colour page (not awaited by the view).
    Q_INVOKABLE void openCustomColorPage();
    static QCoro::Task<> pickCustomColor(int sheetId);
    // Closes the sheet without a change.
    Q_INVOKABLE void close();

signals:
    void dialogIdChanged();

private:
    int _dialogId = 0;
};

}  // namespace app
