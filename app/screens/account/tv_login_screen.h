#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace app {

// The TV login page: starts the local authorisation server, shows a QR code that tells a phone where
// to reach it (with the one-time pairing secret), renews the code every 60 seconds, and moves on to
// the main frame once a phone has signed this client in. Closing the page stops the server.
class TvLoginScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvLoginScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString qrData READ qrData NOTIFY changed)
    // The code's modules for the view: `qrSize` rows of `qrSize` characters, "1" dark, "0" light.
    Q_PROPERTY(int qrSize READ qrSize NOTIFY changed)
    Q_PROPERTY(QString qrModules READ qrModules NOTIFY changed)

public:
    static constexpr int kRefreshMs = 60 * 1000;

    explicit TvLoginScreen(QObject* parent = nullptr);
    ~TvLoginScreen() override;

    bool isLoading() const { return _isLoading; }
    QString errorText() const { return _errorText; }
    QString qrData() const { return _qrData; }
    int qrSize() const { return _qrSize; }
    QString qrModules() const { return _qrModules; }
    bool isRefreshing() const { return _refreshTimer.isActive(); }
    int refreshInterval() const { return _refreshTimer.interval(); }

    // Prepares the server and the code; also the action of "重试".
    Q_INVOKABLE void retry();
    QCoro::Task<> start();
    // Renews the payload; a failure keeps the old code.
    Q_INVOKABLE void refreshQr();

    // The QR modules of a text ("" when it cannot be encoded), with its side length.
    static QString encodeModules(const QString& text, int* size);

signals:
    void changed();

private:
    void setQrData(const QString& data);

    bool _isLoading = true;
    QString _errorText;
    QString _qrData;
    int _qrSize = 0;
    QString _qrModules;
    QTimer _refreshTimer;
};

}  // namespace app
