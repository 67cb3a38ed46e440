#include "facilities/window_state/window_state_file.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json/json_outline.hpp"

namespace vindora::facilities::window_state {

namespace {

using base::json::JsonMember;
using base::json::JsonNode;
using OrderedJson = nlohmann::ordered_json;

constexpr std::array<std::string_view, 10> kFields = {"width",  "height",    "x",       "y",         "prev_x",
                                                      "prev_y", "maximized", "visible", "decorated", "fullscreen"};
// The file, its records and their fields: depth 2. Deeper values (in members
// that are ignored) are only checked for syntax.
constexpr std::size_t kRecordFieldDepth = 2;

// A number's text as the reader gives it: an integer in plain decimal
// digits; fractions and exponents are no integers.
template <class T>
bool read_integer(const JsonNode& value, T& out) {
    if (value.kind != JsonNode::Kind::number) return false;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

bool read_bool(const JsonNode& value, bool& out) {
    if (value.kind != JsonNode::Kind::boolean) return false;
    out = value.text == "true";
    return true;
}

// The field at index i of the table.
bool read_field(std::size_t i, const JsonNode& value, WindowStateRecord& record) {
    switch (i) {
        case 0: return read_integer(value, record.width);
        case 1: return read_integer(value, record.height);
        case 2: return read_integer(value, record.x);
        case 3: return read_integer(value, record.y);
        case 4: return read_integer(value, record.prev_x);
        case 5: return read_integer(value, record.prev_y);
        case 6: return read_bool(value, record.maximized);
        case 7: return read_bool(value, record.visible);
        case 8: return read_bool(value, record.decorated);
        default: return read_bool(value, record.fullscreen);
    }
}

std::optional<WindowStateRecord> read_record(const JsonNode& value) {
    WindowStateRecord record;
    if (value.kind == JsonNode::Kind::array) {
        if (value.item_count != kFields.size()) return std::nullopt;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (!read_field(i, value.items[i], record)) return std::nullopt;
        }
        return record;
    }
    if (value.kind != JsonNode::Kind::object) return std::nullopt;
    // Each field exactly once; other members are ignored.
    std::array<bool, kFields.size()> seen{};
    for (const JsonMember& member : value.members) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (member.name != kFields[i]) continue;
            if (seen[i] || !read_field(i, member.value, record)) return std::nullopt;
            seen[i] = true;
        }
    }
    for (bool found : seen) {
        if (!found) return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<WindowStateCache> parse_window_state_file(std::string_view text) {
    if (text.size() > kMaxWindowStateFileSize) return std::nullopt;
    auto document = base::json::read_json_outline(text, kRecordFieldDepth, kFields.size(), kMaxWindowStateDepth);
    if (!document || document->kind != JsonNode::Kind::object) return std::nullopt;
    // A repeated label: the last record counts, as every record must be whole.
    WindowStateCache cache;
    for (const JsonMember& member : document->members) {
        auto record = read_record(member.value);
        if (!record) return std::nullopt;
        cache.insert_or_assign(member.name, *record);
    }
    return cache;
}

std::string serialize_window_state(const WindowStateCache& cache) {
    OrderedJson document = OrderedJson::object();
    for (const auto& [label, r] : cache) {
        document[label] = OrderedJson{{"width", r.width},         {"height", r.height},       {"x", r.x},
                                      {"y", r.y},                 {"prev_x", r.prev_x},       {"prev_y", r.prev_y},
                                      {"maximized", r.maximized}, {"visible", r.visible},     {"decorated", r.decorated},
                                      {"fullscreen", r.fullscreen}};
    }
    // Labels come from the program, not from outside: valid UTF-8.
    return document.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace vindora::facilities::window_state
