#include "proxy/proxy_node.h"

namespace app {

ProxyNode::ProxyNode(QString id, QString name, QString type, QString server, int port, QString uuid,
                     QString cipher, nlohmann::ordered_json additionalParams,
                     nlohmann::ordered_json clashEntry)
    : _id(std::move(id))
    , _name(std::move(name))
    , _type(std::move(type))
    , _server(std::move(server))
    , _port(port)
    , _uuid(std::move(uuid))
    , _cipher(std::move(cipher))
    , _additionalParams(additionalParams.is_object() ? std::move(additionalParams)
                                                     : nlohmann::ordered_json::object())
    , _clashEntry(clashEntry.is_object() ? std::move(clashEntry) : nlohmann::ordered_json())
{
}

ProxyNode::~ProxyNode()
{
    // nlohmann's destructor moves the members of a map onto a stack of its own before it frees them,
    // which costs an allocation and a move each. The options map is flat: its members are freed in
    // place first, so that the map is empty when that destructor runs.
    if (_additionalParams.is_object())
        _additionalParams.get_ref<nlohmann::ordered_json::object_t&>().clear();
}

nlohmann::ordered_json ProxyNode::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = _id.toStdString();
    json["name"] = _name.toStdString();
    json["type"] = _type.toStdString();
    json["server"] = _server.toStdString();
    json["port"] = _port;
    json["uuid"] = _uuid.toStdString();
    json["cipher"] = _cipher.toStdString();
    json["additionalParams"] = _additionalParams;
    return json;
}

}  // namespace app
