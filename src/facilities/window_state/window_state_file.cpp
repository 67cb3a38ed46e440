#include "facilities/window_state/window_state_file.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace vindora::facilities::window_state {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::array<std::string_view, 10> kFields = {"width",  "height",    "x",       "y",         "prev_x",
                                                      "prev_y", "maximized", "visible", "decorated", "fullscreen"};
// Deeper values (in members that are ignored) are not worth building.
constexpr int kMaxDepth = 64;

template <class T>
bool read_integer(const Json& value, T& out) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        out = static_cast<T>(v);
        return true;
    }
    return false;
}

bool read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

// The field at index i of the table.
bool read_field(std::size_t i, const Json& value, WindowStateRecord& record) {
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

std::optional<WindowStateRecord> read_record(const Json& value) {
    WindowStateRecord record;
    if (value.is_array()) {
        if (value.size() != kFields.size()) return std::nullopt;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (!read_field(i, value[i], record)) return std::nullopt;
        }
        return record;
    }
    if (!value.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto it = value.find(kFields[i]);
        if (it == value.end() || !read_field(i, *it, record)) return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<WindowStateCache> parse_window_state_file(std::string_view text) {
    // The reader keeps the last of repeated members; a repeated field makes
    // the record (and so the file) count as none, so repeats are found while
    // parsing. Depth 2 is inside a record object.
    bool refused = false;
    std::vector<std::set<std::string>> seen;  // keys per open object
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (depth >= kMaxDepth) refused = true;
                if (event == Json::parse_event_t::object_start) seen.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case Json::parse_event_t::key:
                if (depth == 2 && !seen.empty()) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    bool field = false;
                    for (auto name : kFields) field = field || name == key;
                    if (field && !seen.back().insert(key).second) refused = true;
                }
                break;
            default:
                break;
        }
        return !refused;
    };
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto document = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (refused || document.is_discarded() || !document.is_object()) return std::nullopt;
    WindowStateCache cache;
    for (const auto& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record) return std::nullopt;
        cache.insert_or_assign(label, *record);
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
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vindora::facilities::window_state
