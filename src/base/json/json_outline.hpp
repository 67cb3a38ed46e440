#pragma once
// The outline of a JSON text: every object's members in document order, with
// duplicate names kept, down to a chosen depth. Deeper values, and the items of
// arrays beyond a chosen count, are checked for syntax but kept only as their
// kind, so a deeply nested or long text costs no stack and little memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vindora::base::json {

// A member of an object: a struct of its own rather than a std::pair, which
// some standard libraries refuse to hold a type that is still incomplete.
struct JsonMember;

struct JsonNode {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    // A string's value, a number's text, "true" or "false".
    std::string text;
    // Members of an object within the kept depth.
    std::vector<JsonMember> members;
    // The first items of an array within the kept depth, as many as asked for,
    // and how many items it holds in all.
    std::vector<JsonNode> items;
    std::size_t item_count = 0;

    // "string \"x\"", "number 5", "boolean true", "null", "an array", "an object".
    std::string describe() const;
};

struct JsonMember {
    std::string name;
    JsonNode value;
};

// Reads a whole JSON text (white space around the value allowed, nothing else,
// not even a byte-order mark or a NUL byte). Skipped values may nest to any
// depth: the reader does not recurse. Time and memory are linear in the
// text's size.
// The root has depth 0; nodes deeper than keep_depth are dropped, and of each
// kept array only its first keep_items items are kept. A text with more than
// max_depth arrays and objects open at once is refused.
base::Result<JsonNode> read_json_outline(std::string_view text, std::size_t keep_depth, std::size_t keep_items = 0,
                                         std::size_t max_depth = SIZE_MAX);

}  // namespace vindora::base::json
