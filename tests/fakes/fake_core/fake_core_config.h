#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace fakecore {

struct Group {
    QString name;
    QString type;  // as written in the configuration: select, url-test, fallback, load-balance, relay
    QStringList members;
    QString now;
};

// A loaded configuration, checked as a strict core checks it.
struct CoreConfig {
    QStringList proxies;
    QList<Group> groups;
    QString mode = QStringLiteral("rule");
    int mixedPort = 0;
    bool allowLan = false;
    QString controllerHost;  // empty: no controller
    int controllerPort = 0;
    QString secret;

    // The configuration of a YAML text, or the error text of the core.
    static CoreConfig parse(const QByteArray& yaml, QString* error);

    Group* group(const QString& name);
    bool knows(const QString& name) const;
};

}  // namespace fakecore
