#include "platform/bounded_json.h"

namespace app::BoundedJson::detail {

void throwTooDeep(int maxDepth)
{
    throw ParseError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
}

void throwSyntax(const std::exception& error)
{
    // nlohmann's texts quote the last bytes read ("last read: '...'"): only the position is kept.
    if (const auto* parseError = dynamic_cast<const nlohmann::detail::parse_error*>(&error))
        throw ParseError("invalid JSON at byte " + std::to_string(parseError->byte));
    throw ParseError("invalid JSON");
}

}  // namespace app::BoundedJson::detail
