#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <string_view>

namespace app {

// Reads the "proxies" list of a Clash YAML document with a real YAML parser (libyaml's event
// parser), straight into plain maps: nothing else of the document is built, so a subscription of
// ten thousand proxies is read in a few tens of milliseconds.
//
// Every entry is kept whole, nested maps and lists included, with its keys in document order.
// Scalars are typed as YAML's core schema types them: a plain 443 is a number, a plain true a
// boolean, a plain ~ or null is null, anything quoted or written as a block is text with its
// escapes resolved. Plain integers written with a leading zero ("0123") stay text, so that a
// password or name of digits keeps its zeros. Anchors, aliases and merge keys ("<<") are honoured.
//
// What is read is bounded: the nesting depth, the length of one scalar, and what the reading makes:
// the number of values and the bytes of their texts (keys included). An alias counts everything
// that its anchor holds, in values and in bytes, each time it is used, so that a small document
// whose aliases copy a large value again and again (or aliases of aliases, the "billion laughs")
// stops at the bound before the copies are made. Such a document is refused whole ("YAML 内容过多"):
// no entry of it is kept. A document that breaks another bound (depth, one scalar's length), or is
// no YAML at all, ends the reading there; the entries completed before that point are kept and the
// error is reported.
//
// The reader is a pure function of its text (no Qt object, no process-wide service, no log), so
// that it may run on a worker thread.
class ClashProxyReader
{
public:
    struct Result
    {
        // The items of the "proxies" list that are maps, in document order.
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        // Items of the list that are no maps (skipped).
        int skippedItems = 0;
        // The document is a map with a "proxies" list.
        bool hasProxiesList = false;
        // The document's top level is a map.
        bool isMap = false;
        // Why the reading stopped early (a syntax error with its line, or a bound); empty when the
        // whole document was read.
        QString error;
        // The document makes more than the bounds allow ("YAML 内容过多"): no entries are given.
        bool refused = false;
    };

    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxValues = 1'000'000;
    static constexpr size_t kMaxScalarBytes = 1 << 20;
    // The bytes of all texts made, as much as the largest document that is downloaded holds
    // (ReplyLimits::kSubscriptionBytes): an expanded document costs no more than a plain one can.
    static constexpr size_t kMaxBytes = size_t(32) << 20;

    // The "proxies" list of a UTF-8 YAML text (its first document). Texts of the usual shapes go
    // the quick way (ClashProxyFastReader), which gives the parser's result exactly or declines;
    // every other text is read with the parser.
    static Result read(std::string_view text);

    // The same, always with the parser.
    static Result readWithParser(std::string_view text);

    // A whole YAML document (the text's first) as a plain tree, read the same way and within the same
    // bounds: maps with text keys in document order, lists, and scalars typed as above. An empty text
    // gives null. Throws std::runtime_error with the reason (a syntax error with its line, or a bound).
    static nlohmann::ordered_json readDocument(std::string_view text);

    // A plain (unquoted, untagged) scalar typed by the core schema as described above.
    static nlohmann::ordered_json plainScalar(std::string_view text);
};

}  // namespace app
