#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// A payment method that the SSPanel Metron shop offers; counts only with a type and a name.
struct SSPanelPaymentMethod {
    QString type;
    QString name;
    std::optional<QString> icon;

    bool isValid() const { return !type.isEmpty() && !name.isEmpty(); }
    static SSPanelPaymentMethod fromJson(const Json& object);
    Json toJson() const;
};

// One period of an SSPanel Metron plan. Prices are in yuan.
struct SSPanelShopPeriod {
    QString cycle;
    double price = 0;
    qint64 shopId = 0;
    qint64 bandwidth = 0;
    bool trafficPackageEnabled = false;
    std::optional<double> trafficPackagePrice;

    static SSPanelShopPeriod fromJson(const Json& object);
    Json toJson() const;
};

// One SSPanel Metron plan: the user class it gives, its name and its periods.
struct SSPanelShopClass {
    qint64 classId = 0;
    QString name;
    QList<SSPanelShopPeriod> periods;

    bool isValid() const { return classId > 0 && !name.isEmpty(); }
    static SSPanelShopClass fromJson(const Json& object);
    Json toJson() const;
};

// The registration rules of an SSPanel Metron panel.
struct SSPanelRegisterConfig {
    bool emailVerify = false;
    bool inviteForce = false;
    QStringList emailSuffix;

    bool hasRules() const { return emailVerify || inviteForce || !emailSuffix.isEmpty(); }
    static SSPanelRegisterConfig fromJson(const Json& object);
    Json toJson() const;
};

// "sspanelMetronConfig": what an SSPanel Metron panel cannot tell the client itself.
struct SSPanelConfig {
    QList<SSPanelPaymentMethod> paymentMethods;
    QList<SSPanelShopClass> shop;
    SSPanelRegisterConfig registerConfig;  // "register"

    bool isEmpty() const { return paymentMethods.isEmpty() && shop.isEmpty() && !registerConfig.hasRules(); }

    // The value of the document key: an object naming no remote source is read, every other value
    // gives the default.
    static SSPanelConfig fromSectionValue(const Json& value);
    static SSPanelConfig fromJson(const Json& object);
    // A list of method objects (another element raises); invalid methods are dropped. Any other value
    // gives nothing.
    static QList<SSPanelPaymentMethod> readPaymentMethods(const Json& value);
    static QList<SSPanelShopClass> readShopClasses(const Json& value);
    Json toJson() const;
};

}  // namespace app
