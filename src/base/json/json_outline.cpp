/*
 * Parses JSON text with nlohmann's SAX interface into a JsonNode outline. The outline keeps values
 * only down to keep_depth and only the first keep_items items of each array, while still counting
 * all items. Nesting past max_depth stops parsing with an error. OutlineBuilder takes the parser's
 * events, keeping a stack of open kept containers and a count of skipped ones, so each close
 * undoes the matching open. read_json_outline rejects a byte-order mark and NUL bytes first, then
 * runs the parser and turns the builder's state into the result.
 */
#include "base/json/json_outline.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace vindora::base::json {
namespace {

using json = nlohmann::json;

class OutlineBuilder {
public:
    OutlineBuilder(std::size_t keep_depth, std::size_t keep_items, std::size_t max_depth)
        : keep_depth_(keep_depth), keep_items_(keep_items), max_depth_(max_depth) {}

    bool null() { return scalar(JsonNode::Kind::null, "null"); }
    bool boolean(bool v) { return scalar(JsonNode::Kind::boolean, v ? "true" : "false"); }
    bool number_integer(json::number_integer_t v) { return scalar(JsonNode::Kind::number, std::to_string(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(JsonNode::Kind::number, std::to_string(v)); }
    // Keeps the number's text as the parser read it, so "1.50" stays "1.50" rather than being
    // printed from a double.
    bool number_float(json::number_float_t, const json::string_t& text) {
        return scalar(JsonNode::Kind::number, text);
    }
    bool string(json::string_t& v) { return scalar(JsonNode::Kind::string, std::move(v)); }
    // Returning false ends the parse.
    bool binary(json::binary_t&) { return false; }  // not part of JSON text
    // The key waits here until the next value's add moves it into a member.
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return open(JsonNode::Kind::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::array); }
    bool end_array() { return close(); }
    // Keeps the parser's message for read_json_outline to report.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    JsonNode take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    // Adds a node at the current place; null when it lies below the kept depth.
    JsonNode* add(JsonNode::Kind kind) {
        // The top-level value always becomes the root, whatever keep_depth is.
        if (depth_ == 0) {
            root_.kind = kind;
            return &root_;
        }
        // Inside a container that is not kept, nothing is added and nothing is counted.
        if (skipping_ > 0) return nullptr;
        JsonNode* parent = open_.back();
        JsonNode* node = nullptr;
        if (parent->kind == JsonNode::Kind::array) {
            // Items are all counted, kept only up to the asked number.
            auto index = parent->item_count++;
            if (depth_ > keep_depth_ || index >= keep_items_) return nullptr;
            node = &parent->items.emplace_back();
        } else {
            if (depth_ > keep_depth_) return nullptr;
            parent->members.push_back(JsonMember{std::move(key_), JsonNode{}});
            node = &parent->members.back().value;
        }
        node->kind = kind;
        return node;
    }

    bool scalar(JsonNode::Kind kind, std::string text) {
        if (JsonNode* node = add(kind)) node->text = std::move(text);
        return true;
    }

    bool open(JsonNode::Kind kind) {
        // Checked before anything is added. With max_depth 2, the third opening bracket in
        // "[[[]]]" sets too_deep and stops the parse.
        if (depth_ >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        JsonNode* node = add(kind);
        ++depth_;
        // A container that is not kept goes on the skip count instead of the stack, so its close
        // pops nothing.
        if (node == nullptr || depth_ > keep_depth_ + 1)
            ++skipping_;
        else
            open_.push_back(node);
        return true;
    }

    bool close() {
        // Undoes exactly what open did: the skip count while skipping, otherwise the stack.
        --depth_;
        if (skipping_ > 0)
            --skipping_;
        else
            open_.pop_back();
        return true;
    }

    std::size_t keep_depth_;
    std::size_t keep_items_;
    std::size_t max_depth_;
    bool too_deep_ = false;
    std::size_t depth_ = 0;     // containers open around the current place
    std::size_t skipping_ = 0;  // of those, how many are not kept
    // The pointers stay valid because only the innermost open container's vector grows, and no
    // container on the stack is stored in it.
    std::vector<JsonNode*> open_;
    std::string key_;
    JsonNode root_;
    std::string error_;
};

}  // namespace

std::string JsonNode::describe() const {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "boolean " + text;
        case Kind::number: return "number " + text;
        case Kind::string: return base::format("string \"{}\"", text);
        case Kind::array: return "an array";
        case Kind::object: return "an object";
    }
    return "a value";
}

base::Result<JsonNode> read_json_outline(std::string_view text, std::size_t keep_depth, std::size_t keep_items,
                                         std::size_t max_depth) {
    // The parser would skip a byte-order mark by itself; JSON text has none.
    if (text.starts_with("\xEF\xBB\xBF")) return base::make_error("a byte-order mark before the JSON text");
    // The parser takes a NUL byte for the end of the text and would not see
    // what follows it; JSON text holds none, not even inside a string.
    if (auto at = text.find('\0'); at != std::string_view::npos) {
        return base::make_error(base::format("a NUL byte at offset {}", at));
    }
    OutlineBuilder builder(keep_depth, keep_items, max_depth);
    // strict is true, so text after the value is an error, and comments are not allowed.
    bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    // Checked first because open's false answer also makes ok false; the depth message is the more
    // exact one.
    if (builder.too_deep()) return base::make_error(base::format("nested deeper than {} levels", max_depth));
    // Falls back to a general text when the parser gave no message.
    if (!ok) return base::make_error(builder.error().empty() ? "invalid JSON" : builder.error());
    return builder.take_root();
}

}  // namespace vindora::base::json
