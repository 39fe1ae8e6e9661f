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

}  // namespace subscription_fixtures
