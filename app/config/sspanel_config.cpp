/*
 * Reads and writes the payment methods, plans and registration rules kept for an SSPanel Metron
 * panel. Control runs downwards from fromSectionValue through fromJson to the list readers, which
 * call the element types' own fromJson. Two kinds of bad input are treated differently: a list
 * element that is not an object raises and ends the whole read, while an object lacking its
 * required fields is built first and then dropped by isValid. toJson walks the same tree back.
 */
#include "config/sspanel_config.h"

namespace app {
namespace {

// Called on a list element before its fromJson, which looks keys up by name and so expects an
// object. The name in what tells the reader of the error which list was wrong.
void requireObject(const Json& element, std::string_view what)
{
    if (!element.is_object())
        ConfigJson::fail(what, "an object");
}

}  // namespace

// A missing type or name becomes empty text here, not an error; readPaymentMethods then drops the
// method through isValid.
SSPanelPaymentMethod SSPanelPaymentMethod::fromJson(const Json& object)
{
    SSPanelPaymentMethod method;
    method.type = ConfigJson::text(object, "type", QString(), "sspanel.paymentMethod.type");
    method.name = ConfigJson::text(object, "name", QString(), "sspanel.paymentMethod.name");
    method.icon = ConfigJson::optText(object, "icon", "sspanel.paymentMethod.icon");
    return method;
}

Json SSPanelPaymentMethod::toJson() const
{
    Json out = Json::object();
    out["type"] = ConfigJson::toStd(type);
    out["name"] = ConfigJson::toStd(name);
    if (icon)
        out["icon"] = ConfigJson::toStd(*icon);
    return out;
}

SSPanelShopPeriod SSPanelShopPeriod::fromJson(const Json& object)
{
    SSPanelShopPeriod period;
    period.cycle = ConfigJson::text(object, "cycle", QString(), "sspanel.period.cycle");
    // Missing numbers fall back to 0. Only trafficPackagePrice below stays unset when missing, so
    // a price of 0 can be told from no price.
    period.price = ConfigJson::optReal(ConfigJson::member(object, "price"), "sspanel.period.price").value_or(0);
    period.shopId = ConfigJson::optTruncated(ConfigJson::member(object, "shopId"), "sspanel.period.shopId").value_or(0);
    period.bandwidth = ConfigJson::optTruncated(ConfigJson::member(object, "bandwidth"), "sspanel.period.bandwidth").value_or(0);
    period.trafficPackageEnabled =
        ConfigJson::boolean(object, "trafficPackageEnabled", false, "sspanel.period.trafficPackageEnabled");
    period.trafficPackagePrice =
        ConfigJson::optReal(ConfigJson::member(object, "trafficPackagePrice"), "sspanel.period.trafficPackagePrice");
    return period;
}

Json SSPanelShopPeriod::toJson() const
{
    Json out = Json::object();
    out["cycle"] = ConfigJson::toStd(cycle);
    out["price"] = price;
    out["shopId"] = shopId;
    out["bandwidth"] = bandwidth;
    out["trafficPackageEnabled"] = trafficPackageEnabled;
    if (trafficPackagePrice)
        out["trafficPackagePrice"] = *trafficPackagePrice;
    return out;
}

SSPanelShopClass SSPanelShopClass::fromJson(const Json& object)
{
    SSPanelShopClass shopClass;
    // The id comes from "classId" when that is a number, else from "id". With {"classId": "3",
    // "id": 5} the text is passed over and the result is 5. With {"classId": 0, "id": 5} the
    // number 0 wins, and isValid later rejects the plan, as it does when neither key holds a
    // number.
    const Json& classId = ConfigJson::member(object, "classId");
    const Json& id = ConfigJson::member(object, "id");
    if (classId.is_number())
        shopClass.classId = ConfigJson::truncated(classId, "sspanel.shop.classId");
    else if (id.is_number())
        shopClass.classId = ConfigJson::truncated(id, "sspanel.shop.id");
    shopClass.name = ConfigJson::text(object, "name", QString(), "sspanel.shop.name");
    const Json& periods = ConfigJson::member(object, "periods");
    // Anything but a list leaves the plan without periods. Such a plan is still kept, since
    // isValid looks only at the id and the name.
    if (periods.is_array()) {
        for (const Json& element : periods) {
            requireObject(element, "sspanel.shop.periods");
            shopClass.periods.append(SSPanelShopPeriod::fromJson(element));
        }
    }
    return shopClass;
}

Json SSPanelShopClass::toJson() const
{
    Json out = Json::object();
    // Written as "classId" even when the value was read from "id"; fromJson tries this key first.
    out["classId"] = classId;
    out["name"] = ConfigJson::toStd(name);
    // Starting from an explicit array makes a plan without periods come out as [] and not as null.
    Json list = Json::array();
    for (const SSPanelShopPeriod& period : periods)
        list.push_back(period.toJson());
    out["periods"] = std::move(list);
    return out;
}

SSPanelRegisterConfig SSPanelRegisterConfig::fromJson(const Json& object)
{
    SSPanelRegisterConfig config;
    config.emailVerify = ConfigJson::boolean(object, "emailVerify", false, "sspanel.register.emailVerify");
    config.inviteForce = ConfigJson::boolean(object, "inviteForce", false, "sspanel.register.inviteForce");
    const Json& suffixes = ConfigJson::member(object, "emailSuffix");
    // A value that is not a list means no suffix restriction, but one element that is not text
    // raises.
    if (suffixes.is_array()) {
        for (const Json& element : suffixes) {
            if (!element.is_string())
                ConfigJson::fail("sspanel.register.emailSuffix", "texts");
            config.emailSuffix.append(ConfigJson::toQString(element.get_ref<const std::string&>()));
        }
    }
    return config;
}

Json SSPanelRegisterConfig::toJson() const
{
    Json out = Json::object();
    out["emailVerify"] = emailVerify;
    out["inviteForce"] = inviteForce;
    if (!emailSuffix.isEmpty())
        out["emailSuffix"] = ConfigJson::textList(emailSuffix);
    return out;
}

// A section that names a remote source by "url" or "dns" gives the default even when it also holds
// paymentMethods or shop, because the check comes before any reading.
SSPanelConfig SSPanelConfig::fromSectionValue(const Json& value)
{
    if (!value.is_object() || ConfigJson::hasKey(value, "url") || ConfigJson::hasKey(value, "dns"))
        return SSPanelConfig();
    return fromJson(value);
}

SSPanelConfig SSPanelConfig::fromJson(const Json& object)
{
    SSPanelConfig config;
    config.paymentMethods = readPaymentMethods(ConfigJson::member(object, "paymentMethods"));
    config.shop = readShopClasses(ConfigJson::member(object, "shop"));
    // A "register" value that is not an object is ignored, which leaves both switches false and
    // the suffix list empty.
    const Json& registerValue = ConfigJson::member(object, "register");
    if (registerValue.is_object())
        config.registerConfig = SSPanelRegisterConfig::fromJson(registerValue);
    return config;
}

QList<SSPanelPaymentMethod> SSPanelConfig::readPaymentMethods(const Json& value)
{
    QList<SSPanelPaymentMethod> methods;
    if (!value.is_array())
        return methods;
    for (const Json& element : value) {
        requireObject(element, "sspanel.paymentMethods");
        SSPanelPaymentMethod method = SSPanelPaymentMethod::fromJson(element);
        // The check follows the conversion, so a field that raises in fromJson ends the read even
        // for a method that would have been dropped here.
        if (method.isValid())
            methods.append(method);
    }
    return methods;
}

QList<SSPanelShopClass> SSPanelConfig::readShopClasses(const Json& value)
{
    QList<SSPanelShopClass> classes;
    if (!value.is_array())
        return classes;
    // The order of the document is kept, and plans sharing a classId are all kept.
    for (const Json& element : value) {
        requireObject(element, "sspanel.shop");
        SSPanelShopClass shopClass = SSPanelShopClass::fromJson(element);
        if (shopClass.isValid())
            classes.append(shopClass);
    }
    return classes;
}

// The three keys are present even when empty, and neither "url" nor "dns" is among them, so
// fromSectionValue accepts this output as an inline section.
Json SSPanelConfig::toJson() const
{
    Json out = Json::object();
    Json methods = Json::array();
    for (const SSPanelPaymentMethod& method : paymentMethods)
        methods.push_back(method.toJson());
    out["paymentMethods"] = std::move(methods);
    Json classes = Json::array();
    for (const SSPanelShopClass& shopClass : shop)
        classes.push_back(shopClass.toJson());
    out["shop"] = std::move(classes);
    out["register"] = registerConfig.toJson();
    return out;
}

}  // namespace app
