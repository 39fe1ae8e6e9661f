#pragma once

#include "proxy/clash_proxy_reader.h"

#include <optional>
#include <string_view>

namespace app {

// A quick reader for the shapes in which panels write Clash subscriptions: a map at the top whose
// "proxies" is a block list of flow maps ("- {name: a, type: ss, ...}") or of block maps
// ("- name: a" with the other keys below it), with single-line plain or quoted scalars and nested
// flow or block maps and lists. The other keys of the top level are checked the same way and
// passed over.
//
// It knows only that strict part of YAML, and inside it gives exactly what ClashProxyReader's YAML
// parser gives: the same entries, keys in the same order, scalars typed by the same rules. Whatever
// lies outside that part is declined (no value), and so is every text that YAML itself would refuse
// or read in a way this reader is not sure of: anchors, aliases, tags, block scalars, scalars over
// several lines, flow collections over several lines, tabs, lone carriage returns, control
// characters, invalid UTF-8, document markers and directives, "?" keys, quoted or flow keys,
// repeated keys, odd indentation, and the bounds of the parser. The caller then reads the whole
// text with the parser.
class ClashProxyFastReader
{
public:
    static std::optional<ClashProxyReader::Result> read(std::string_view text);
};

}  // namespace app
