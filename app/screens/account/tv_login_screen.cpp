/*
 * Drives the sign-in by QR code: start() brings up the local server, asks it for a payload,
 * registers the callback for a successful sign-in and only then shows the code. A timer then
 * renews the payload through refreshQr(). The text, the modules and the side length of the code
 * are replaced together in setQrData(), and its callers emit changed afterwards.
 */
#include "tv_login_screen.h"

#include "log/log.h"
#include "panel/tv_auth_service.h"
#include "ui/navigation_service.h"

#include <QPointer>

#include <qrencode.h>

#include <memory>

namespace app {

TvLoginScreen::TvLoginScreen(QObject* parent)
    : QObject(parent)
{
    _refreshTimer.setInterval(kRefreshMs);
    connect(&_refreshTimer, &QTimer::timeout, this, &TvLoginScreen::refreshQr);
}

TvLoginScreen::~TvLoginScreen()
{
    _refreshTimer.stop();
    // The authorisation callback stays set; called after the page is gone it only logs.
    TvAuthService::instance().stopServer();
}

QString TvLoginScreen::encodeModules(const QString& text, int* size)
{
    *size = 0;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the symbol size that fits the text. The unique_ptr
    // releases the result with QRcode_free on every return.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                    &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    QString modules;
    modules.reserve(width * width);
    // Only the lowest bit of a module byte tells dark from light; the others describe its role in
    // the symbol.
    for (int i = 0; i < width * width; ++i)
        modules.append((code->data[i] & 1) ? QLatin1Char('1') : QLatin1Char('0'));
    *size = width;
    return modules;
}

void TvLoginScreen::setQrData(const QString& data)
{
    _qrData = data;
    _qrModules = encodeModules(data, &_qrSize);
}

void TvLoginScreen::retry()
{
    start();  // runs on its own
}

QCoro::Task<> TvLoginScreen::start()
{
    QPointer<TvLoginScreen> self(this);
    _isLoading = true;
    _errorText.clear();
    emit changed();

    TvAuthService& service = TvAuthService::instance();
    const bool running = co_await service.startServer();
    // The page may have been closed while the server was starting, so no member is touched before
    // this test.
    if (!self)
        co_return;
    if (!running) {
        _isLoading = false;
        _errorText = QStringLiteral("无法启动授权服务");
        emit changed();
        co_return;
    }
    const std::optional<QString> payload = service.buildQrPayload();
    if (!payload) {
        _isLoading = false;
        _errorText = QStringLiteral("无法获取网络地址\n请确保设备已连接局域网");
        emit changed();
        co_return;
    }
    // The callback can outlive the page, so it captures the QPointer and not this.
    service.onAuthorized = [self](QString, QString, std::optional<QString> email) {
        logLine(u"TvLoginScreen", QStringLiteral("✅ 授权成功: ") + email.value_or(QString()));
        if (self)
            NavigationService::instance().replaceTop(QStringLiteral("/main"));
    };
    setQrData(*payload);
    _isLoading = false;
    emit changed();
    // On a retry this restarts a running timer, giving the new code its full interval.
    _refreshTimer.start();
}

void TvLoginScreen::refreshQr()
{
    const std::optional<QString> payload = TvAuthService::instance().buildQrPayload();
    if (!payload)
        return;
    setQrData(*payload);
    emit changed();
}

}  // namespace app
