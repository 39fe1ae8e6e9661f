/*
 * Finds the country a node's name speaks of and gives its code, the path of its flag image, or a
 * URL to that image for QML. assetUrl() asks assetForName(), which asks codeForName(), which walks
 * the country table and takes the first row with a matching name. Results, including "no country",
 * are kept per node name in caches shared by the whole process, so the table is walked once for
 * each name until clearCaches(). Nothing locks the caches, so calls must not overlap on different
 * threads.
 */
#include "ui/flags/country_flag.h"

#include <QHash>
#include <QQmlEngine>
#include <QRegularExpression>

namespace app {
namespace {

// A name of at most three ASCII letters is matched as a separate word only.
bool isShortName(QStringView name)
{
    // The size counts UTF-16 units: a flag emoji has four and stops here. A Chinese name of two
    // characters gets past but fails the letter test below, so both kinds are searched for as
    // plain text.
    if (name.size() > 3)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')))
            return false;
    }
    return true;
}

// In the first two maps the key is the node name, and a key holding an empty optional is a
// remembered miss, unlike a key that is absent. The patterns depend only on the table's short
// names, so there are few of them and they outlive clearCaches().
struct Caches {
    QHash<QString, std::optional<QString>> codes;
    QHash<QString, std::optional<QString>> assets;
    QHash<QString, QRegularExpression> wordPatterns;
    int walks = 0;
};

Caches& caches()
{
    static Caches c;
    return c;
}

// Builds each pattern once, as compiling one for every short name on every walk would be slow.
// "HK" becomes "\bhk\b", which matches "hk 01" but neither "hkg" nor "hk01", since a digit counts
// as part of the word. No escaping is needed because short names are letters only. The reference
// points into the hash, so use it before the next pattern is added.
const QRegularExpression& wordPattern(QStringView shortName)
{
    const QString text = QStringLiteral("\\b") + shortName.toString().toLower() + QStringLiteral("\\b");
    auto& patterns = caches().wordPatterns;
    auto it = patterns.find(text);
    if (it == patterns.end())
        it = patterns.insert(text, QRegularExpression(text, QRegularExpression::CaseInsensitiveOption));
    return *it;
}

// Expects lower to be nodeName in lower case; the caller makes it once per walk. Short names need
// a word of their own, or "IN" would be found in "Berlin". Longer names match anywhere, in lower
// case or exactly as written in the table.
bool matches(QStringView name, const QString& nodeName, const QString& lower)
{
    if (isShortName(name))
        return wordPattern(name).match(lower).hasMatch();
    return lower.contains(name.toString().toLower()) || nodeName.contains(name);
}

}  // namespace

// Row order matters, because the first matching row wins: a node named "Japan - Singapore" gives
// "jp". The code in the last column also names the image file, so a new row needs an SVG of that
// name. "LA" stands in the us row for Los Angeles and is left out of the Laos row; as Laos comes
// earlier, adding it there would take those nodes over. A single character such as "港" matches
// wherever it occurs in the name.
const QList<CountryEntry>& CountryFlag::countryTable()
{
    static const QList<CountryEntry> table = {
    {{u"中国", u"China", u"CN", u"大陆", u"🇨🇳"}, u"🇨🇳", u"cn"},
    {{u"香港", u"Hong Kong", u"HK", u"港", u"🇭🇰"}, u"🇭🇰", u"hk"},
    {{u"台湾", u"Taiwan", u"TW", u"台", u"🇹🇼"}, u"��", u"tw"},
    {{u"澳门", u"Macao", u"Macau", u"MO", u"🇲🇴"}, u"🇲🇴", u"mo"},
    {{u"日本", u"Japan", u"JP", u"东京", u"Tokyo", u"🇯🇵"}, u"🇯🇵", u"jp"},
    {{u"韩国", u"Korea", u"KR", u"首尔", u"Seoul", u"南韩", u"🇰🇷"}, u"🇰🇷", u"kr"},
    {{u"新加坡", u"Singapore", u"SG", u"狮城", u"🇸🇬"}, u"🇸🇬", u"sg"},
    {{u"马来西亚", u"Malaysia", u"MY", u"大马", u"🇲🇾"}, u"🇲🇾", u"my"},
    {{u"泰国", u"Thailand", u"TH", u"曼谷", u"Bangkok", u"🇹🇭"}, u"🇹🇭", u"th"},
    {{u"越南", u"Vietnam", u"VN", u"胡志明", u"🇻🇳"}, u"🇻🇳", u"vn"},
    {{u"印度", u"India", u"IN", u"🇮🇳"}, u"🇮🇳", u"in"},
    {{u"印尼", u"Indonesia", u"ID", u"印度尼西亚", u"雅加达", u"🇮🇩"}, u"🇮🇩", u"id"},
    {{u"菲律宾", u"Philippines", u"PH", u"马尼拉", u"🇵🇭"}, u"🇵🇭", u"ph"},
    {{u"柬埔寨", u"Cambodia", u"KH", u"金边", u"🇰🇭"}, u"🇰🇭", u"kh"},
    {{u"缅甸", u"Myanmar", u"MM", u"Burma", u"🇲🇲"}, u"🇲🇲", u"mm"},
    {{u"老挝", u"Laos", u"🇱🇦"}, u"🇱🇦", u"la"},
    {{u"孟加拉", u"Bangladesh", u"BD", u"🇧🇩"}, u"🇧🇩", u"bd"},
    {{u"巴基斯坦", u"Pakistan", u"PK", u"🇵🇰"}, u"🇵🇰", u"pk"},
    {{u"斯里兰卡", u"Sri Lanka", u"LK", u"🇱🇰"}, u"🇱🇰", u"lk"},
    {{u"尼泊尔", u"Nepal", u"NP", u"🇳🇵"}, u"🇳🇵", u"np"},
    {{u"蒙古", u"Mongolia", u"MN", u"🇲🇳"}, u"🇲🇳", u"mn"},
    {{u"阿联酋", u"UAE", u"United Arab Emirates", u"AE", u"迪拜", u"Dubai", u"🇦🇪"}, u"🇦🇪", u"ae"},
    {{u"沙特", u"Saudi", u"Saudi Arabia", u"SA", u"🇸🇦"}, u"🇸🇦", u"sa"},
    {{u"以色列", u"Israel", u"IL", u"🇮🇱"}, u"🇮🇱", u"il"},
    {{u"土耳其", u"Turkey", u"TR", u"Türkiye", u"🇹🇷"}, u"🇹🇷", u"tr"},
    {{u"卡塔尔", u"Qatar", u"QA", u"🇶🇦"}, u"🇶🇦", u"qa"},
    {{u"科威特", u"Kuwait", u"KW", u"🇰🇼"}, u"🇰🇼", u"kw"},
    {{u"巴林", u"Bahrain", u"BH", u"🇧🇭"}, u"🇧🇭", u"bh"},
    {{u"阿曼", u"Oman", u"OM", u"🇴🇲"}, u"🇴🇲", u"om"},
    {{u"伊朗", u"Iran", u"IR", u"🇮🇷"}, u"🇮🇷", u"ir"},
    {{u"伊拉克", u"Iraq", u"IQ", u"🇮🇶"}, u"🇮🇶", u"iq"},
    {{u"哈萨克斯坦", u"Kazakhstan", u"KZ", u"哈萨克", u"🇰🇿"}, u"🇰🇿", u"kz"},
    {{u"乌兹别克斯坦", u"Uzbekistan", u"UZ", u"🇺🇿"}, u"🇺🇿", u"uz"},
    {{u"英国", u"UK", u"United Kingdom", u"GB", u"Britain", u"伦敦", u"London", u"🇬🇧"}, u"🇬🇧", u"gb"},
    {{u"德国", u"Germany", u"DE", u"法兰克福", u"Frankfurt", u"🇩🇪"}, u"🇩🇪", u"de"},
    {{u"法国", u"France", u"FR", u"巴黎", u"Paris", u"🇫🇷"}, u"🇫🇷", u"fr"},
    {{u"荷兰", u"Netherlands", u"NL", u"Holland", u"阿姆斯特丹", u"🇳🇱"}, u"🇳🇱", u"nl"},
    {{u"意大利", u"Italy", u"IT", u"米兰", u"Milan", u"🇮🇹"}, u"🇮🇹", u"it"},
    {{u"西班牙", u"Spain", u"ES", u"马德里", u"Madrid", u"🇪🇸"}, u"🇪🇸", u"es"},
    {{u"葡萄牙", u"Portugal", u"PT", u"🇵🇹"}, u"🇵🇹", u"pt"},
    {{u"瑞士", u"Switzerland", u"CH", u"苏黎世", u"Zurich", u"🇨🇭"}, u"🇨🇭", u"ch"},
    {{u"瑞典", u"Sweden", u"SE", u"斯德哥尔摩", u"🇸🇪"}, u"🇸🇪", u"se"},
    {{u"挪威", u"Norway", u"NO", u"🇳🇴"}, u"🇳🇴", u"no"},
    {{u"芬兰", u"Finland", u"FI", u"赫尔辛基", u"🇫🇮"}, u"🇫🇮", u"fi"},
    {{u"丹麦", u"Denmark", u"DK", u"🇩🇰"}, u"🇩🇰", u"dk"},
    {{u"爱尔兰", u"Ireland", u"IE", u"都柏林", u"Dublin", u"🇮🇪"}, u"🇮🇪", u"ie"},
    {{u"比利时", u"Belgium", u"BE", u"布鲁塞尔", u"🇧🇪"}, u"🇧🇪", u"be"},
    {{u"奥地利", u"Austria", u"AT", u"维也纳", u"🇦🇹"}, u"🇦🇹", u"at"},
    {{u"波兰", u"Poland", u"PL", u"华沙", u"🇵🇱"}, u"🇵🇱", u"pl"},
    {{u"捷克", u"Czech", u"CZ", u"布拉格", u"🇨🇿"}, u"🇨🇿", u"cz"},
    {{u"匈牙利", u"Hungary", u"HU", u"布达佩斯", u"🇭🇺"}, u"🇭🇺", u"hu"},
    {{u"乌克兰", u"Ukraine", u"UA", u"基辅", u"🇺🇦"}, u"🇺🇦", u"ua"},
    {{u"俄罗斯", u"Russia", u"RU", u"莫斯科", u"Moscow", u"🇷🇺"}, u"🇷🇺", u"ru"},
    {{u"罗马尼亚", u"Romania", u"RO", u"🇷🇴"}, u"🇷🇴", u"ro"},
    {{u"保加利亚", u"Bulgaria", u"BG", u"🇧🇬"}, u"🇧🇬", u"bg"},
    {{u"希腊", u"Greece", u"GR", u"雅典", u"🇬🇷"}, u"🇬🇷", u"gr"},
    {{u"塞尔维亚", u"Serbia", u"RS", u"🇷🇸"}, u"🇷🇸", u"rs"},
    {{u"克罗地亚", u"Croatia", u"HR", u"🇭🇷"}, u"🇭🇷", u"hr"},
    {{u"斯洛伐克", u"Slovakia", u"SK", u"🇸🇰"}, u"🇸🇰", u"sk"},
    {{u"斯洛文尼亚", u"Slovenia", u"SI", u"🇸🇮"}, u"🇸🇮", u"si"},
    {{u"爱沙尼亚", u"Estonia", u"EE", u"🇪🇪"}, u"🇪🇪", u"ee"},
    {{u"拉脱维亚", u"Latvia", u"LV", u"🇱🇻"}, u"🇱🇻", u"lv"},
    {{u"立陶宛", u"Lithuania", u"LT", u"🇱🇹"}, u"🇱🇹", u"lt"},
    {{u"卢森堡", u"Luxembourg", u"LU", u"🇱🇺"}, u"🇱🇺", u"lu"},
    {{u"冰岛", u"Iceland", u"IS", u"🇮🇸"}, u"🇮🇸", u"is"},
    {{u"摩尔多瓦", u"Moldova", u"MD", u"🇲🇩"}, u"🇲🇩", u"md"},
    {{u"美国", u"USA", u"US", u"United States", u"America", u"洛杉矶", u"Los Angeles", u"LA", u"纽约", u"New York", u"旧金山", u"San Francisco", u"西雅图", u"Seattle", u"芝加哥", u"Chicago", u"达拉斯", u"Dallas", u"圣何塞", u"San Jose", u"硅谷", u"Silicon Valley", u"凤凰城", u"Phoenix", u"亚特兰大", u"Atlanta", u"迈阿密", u"Miami", u"华盛顿", u"Washington", u"🇺🇸"}, u"🇺🇸", u"us"},
    {{u"加拿大", u"Canada", u"CA", u"多伦多", u"Toronto", u"温哥华", u"Vancouver", u"蒙特利尔", u"🇨🇦"}, u"🇨🇦", u"ca"},
    {{u"墨西哥", u"Mexico", u"MX", u"🇲🇽"}, u"🇲🇽", u"mx"},
    {{u"巴西", u"Brazil", u"BR", u"圣保罗", u"🇧🇷"}, u"🇧🇷", u"br"},
    {{u"阿根廷", u"Argentina", u"AR", u"布宜诺斯艾利斯", u"🇦🇷"}, u"🇦🇷", u"ar"},
    {{u"智利", u"Chile", u"CL", u"🇨🇱"}, u"🇨🇱", u"cl"},
    {{u"秘鲁", u"Peru", u"PE", u"🇵🇪"}, u"🇵🇪", u"pe"},
    {{u"哥伦比亚", u"Colombia", u"CO", u"🇨🇴"}, u"🇨🇴", u"co"},
    {{u"委内瑞拉", u"Venezuela", u"VE", u"🇻🇪"}, u"🇻🇪", u"ve"},
    {{u"澳大利亚", u"Australia", u"AU", u"悉尼", u"Sydney", u"墨尔本", u"Melbourne", u"🇦🇺"}, u"🇦🇺", u"au"},
    {{u"新西兰", u"New Zealand", u"NZ", u"奥克兰", u"Auckland", u"🇳🇿"}, u"🇳🇿", u"nz"},
    {{u"南非", u"South Africa", u"ZA", u"约翰内斯堡", u"🇿🇦"}, u"🇿🇦", u"za"},
    {{u"埃及", u"Egypt", u"EG", u"开罗", u"🇪🇬"}, u"🇪🇬", u"eg"},
    {{u"尼日利亚", u"Nigeria", u"NG", u"🇳🇬"}, u"🇳🇬", u"ng"},
    {{u"肯尼亚", u"Kenya", u"KE", u"🇰🇪"}, u"🇰🇪", u"ke"},
    {{u"摩洛哥", u"Morocco", u"MA", u"🇲🇦"}, u"🇲🇦", u"ma"},
    };
    return table;
}

// Gives the two-letter code of the first matching row, or nothing. "Tokyo 01" passes the rows
// before Japan, matches "Tokyo" there and gives "jp".
std::optional<QString> CountryFlag::codeForName(const QString& nodeName)
{
    Caches& c = caches();
    // A remembered miss returns here too, so names without a country do not walk the table again.
    if (const auto it = c.codes.constFind(nodeName); it != c.codes.cend())
        return *it;
    ++c.walks;
    const QString lower = nodeName.toLower();
    std::optional<QString> code;
    for (const CountryEntry& entry : countryTable()) {
        for (const QStringView name : entry.names) {
            if (matches(name, nodeName, lower)) {
                code = entry.code.toString();
                break;
            }
        }
        // The inner break leaves only this row's names; this one keeps a later row from replacing
        // the code.
        if (code)
            break;
    }
    c.codes.insert(nodeName, code);
    return code;
}

// Keeps finished paths in a cache of its own, so a repeated name costs one lookup. "jp" gives
// "assets/images/icon/svg/country/jp.svg"; whether that file exists is not checked.
std::optional<QString> CountryFlag::assetForName(const QString& nodeName)
{
    Caches& c = caches();
    if (const auto it = c.assets.constFind(nodeName); it != c.assets.cend())
        return *it;
    std::optional<QString> path;
    if (const auto code = codeForName(nodeName))
        path = QStringLiteral("assets/images/icon/svg/country/%1.svg").arg(*code);
    c.assets.insert(nodeName, path);
    return path;
}

// Both maps go together: a path left behind would answer for its name without codeForName() being
// asked. The walk counter keeps its value.
void CountryFlag::clearCaches()
{
    caches().codes.clear();
    caches().assets.clear();
}

// A running total for the process that nothing sets back, so compare two readings to see whether a
// lookup used the cache.
int CountryFlag::tableWalks()
{
    return caches().walks;
}

CountryFlagLookup::CountryFlagLookup(QObject* parent)
    : QObject(parent)
{
}

CountryFlagLookup* CountryFlagLookup::instance()
{
    static auto* lookup = new CountryFlagLookup();  // never freed
    return lookup;
}

CountryFlagLookup* CountryFlagLookup::create(QQmlEngine*, QJSEngine*)
{
    // The object is shared and lives on after any one engine, so the engine must not delete it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

QUrl CountryFlagLookup::assetUrl(const QString& nodeName) const
{
    const auto path = CountryFlag::assetForName(nodeName);
    // The path has no leading slash, so the prefix supplies it; a name without a country gives an
    // empty URL.
    return path ? QUrl(QStringLiteral("qrc:/") + *path) : QUrl();
}

}  // namespace app
