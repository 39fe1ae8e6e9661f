#pragma once

// The Clash YAML subscriptions of the parsing benchmark, shared with the tests that check that
// they take the quick reading road.
#include <QByteArray>

namespace subscription_fixtures {

// Proxies as a panel writes them: one flow mapping per line, plus the information entries.
inline QByteArray inlineYamlBody(int count)
{
    static const char* const regions[] = {"香港", "日本", "新加坡", "美国", "台湾", "韩国"};
    QByteArray yaml = "mixed-port: 7890\nallow-lan: false\nmode: rule\nproxies:\n"
                      "  - { name: '剩余流量：512.00 GB', type: ss, server: info.example.com, port: 443, cipher: aes-128-gcm, password: x }\n"
                      "  - { name: '套餐到期：2030-01-01', type: ss, server: info.example.com, port: 443, cipher: aes-128-gcm, password: x }\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray(regions[i % 6]) + " " + QByteArray::number(i);
        const QByteArray host = "node" + QByteArray::number(i) + ".example.com";
        switch (i % 4) {
        case 0:
            yaml += "  - { name: '" + name + "', type: ss, server: " + host
                + ", port: 8388, cipher: aes-256-gcm, password: 'pw" + QByteArray::number(i) + "', udp: true }\n";
            break;
        case 1:
            yaml += "  - { name: '" + name + "', type: vmess, server: " + host
                + ", port: 443, uuid: b831381d-6324-4d53-ad4f-8cda48b30811, alterId: 0, cipher: auto, udp: true, tls: true, skip-cert-verify: false, servername: "
                + host + ", network: ws, ws-opts: { path: /ray, headers: { Host: " + host + " } } }\n";
            break;
        case 2:
            yaml += "  - { name: '" + name + "', type: trojan, server: " + host
                + ", port: 443, password: pw" + QByteArray::number(i) + ", udp: true, sni: " + host
                + ", skip-cert-verify: false }\n";
            break;
        default:
            yaml += "  - { name: '" + name + "', type: hysteria2, server: " + host
                + ", port: 443, password: pw" + QByteArray::number(i)
                + ", obfs: salamander, obfs-password: secret, sni: " + host + ", skip-cert-verify: false }\n";
            break;
        }
    }
    yaml += "proxy-groups:\n  - { name: Proxy, type: select, proxies: [auto] }\nrules:\n  - 'MATCH,Proxy'\n";
    return yaml;
}

// The same proxies in block form, the first key on the dash line ("- name: ...").
inline QByteArray blockYamlBody(int count)
{
    QByteArray yaml = "mixed-port: 7890\nproxies:\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray host = "node" + QByteArray::number(i) + ".example.com";
        yaml += "- name: '节点 " + QByteArray::number(i) + "'\n  type: vmess\n  server: " + host
            + "\n  port: 443\n  uuid: b831381d-6324-4d53-ad4f-8cda48b30811\n  alterId: 0\n  cipher: auto\n"
              "  udp: true\n  tls: true\n  network: ws\n  ws-opts:\n    path: /ray\n    headers:\n      Host: "
            + host + "\n";
    }
    yaml += "proxy-groups:\n- name: Proxy\n  type: select\n  proxies:\n  - DIRECT\n";
    return yaml;
}

// A hostile subscription of about 1 MB: one anchor on a scalar of 1,000,000 bytes and one entry that
// refers to it `uses` times; read naively it expands to `uses` MB.
inline QByteArray aliasBombBody(int uses = 3000)
{
    QByteArray yaml = "pad: &big " + QByteArray(1000000, 'x') + "\nproxies:\n"
                      "  - {name: bomb, type: ss, server: b.example, port: 443, cipher: aes-256-gcm, password: p, pad: [";
    for (int i = 0; i < uses; ++i)
        yaml += i == 0 ? "*big" : ", *big";
    yaml += "]}\n";
    return yaml;
}

// Aliases of aliases (the "billion laughs"): `levels` anchored lists, each of ten aliases of the one
// before, the first of ten short texts, and one entry that refers to the last; a few hundred bytes
// that expand to 10^levels values.
inline QByteArray laughsBody(int levels = 9)
{
    QByteArray yaml = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int level = 1; level <= levels; ++level) {
        const QByteArray previous = "*l" + QByteArray::number(level - 1);
        yaml += "l" + QByteArray::number(level) + ": &l" + QByteArray::number(level) + " [" + previous;
        for (int i = 1; i < 10; ++i)
            yaml += ", " + previous;
        yaml += "]\n";
    }
    yaml += "proxies:\n  - {name: laughs, type: ss, server: l.example, port: 443, cipher: aes-256-gcm, password: p, "
            "pad: *l" + QByteArray::number(levels) + "}\n";
    return yaml;
}

}  // namespace subscription_fixtures
