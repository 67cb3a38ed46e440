#include "facilities/store/settings_store.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "platform/app_paths.hpp"

namespace vindora::facilities::store {

using platform::app_data_dir;
using platform::write_file_atomically;
namespace run_event = shell::run_event;

namespace detail {

// The stores opened in this run, by file name.
class OpenStores {
public:
    OpenStores(std::string identifier, Runtime& runtime) : identifier_(std::move(identifier)), runtime_(runtime) {}

    base::Result<std::shared_ptr<Store>> open(std::string_view file_name) {
        std::lock_guard lock(mutex_);
        auto it = stores_.find(file_name);
        if (it != stores_.end()) return it->second;
        auto folder = app_data_dir(identifier_);
        if (!folder) return folder.error();
        auto path = *folder / std::string(file_name);
        // What an ended run's unfinished save left beside the file.
        platform::remove_replacement_leftovers(path);
        auto store = Store::open(std::move(path), runtime_);
        stores_.emplace(std::string(file_name), store);
        return store;
    }

    std::vector<std::shared_ptr<Store>> all() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Store>> out;
        for (const auto& [name, store] : stores_) out.push_back(store);
        return out;
    }

private:
    const std::string identifier_;
    Runtime& runtime_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Store>, std::less<>> stores_;
};

}  // namespace detail

namespace {

// What the state registry keeps, so that store_open finds the facility's stores.
struct StoreRegistration {
    static constexpr std::string_view state_name = "vindora_shell::SettingsStore";
    std::shared_ptr<detail::OpenStores> stores;
};

// Reads at most one byte past the bound, so that a longer file is read as
// unreadable without being read whole. An unreadable file reads as nothing.
std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(kMaxStoreFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return {};
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Builds the value as the parser reads it, in one pass: each value goes
// straight into its parent, the innermost open array or object. A repeated
// member name keeps the last value.
class StoreReader {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
    bool string(Json::string_t& v) { return put(std::move(v)); }
    bool binary(Json::binary_t&) { return false; }  // not part of JSON text
    bool key(Json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(root_); }

private:
    template <class V>
    Json* add(V&& value) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(value));
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(Json(std::forward<V>(value)));
            return &parent.back();
        }
        Json& member = parent[key_];
        member = Json(std::forward<V>(value));
        return &member;
    }

    template <class V>
    bool put(V&& value) {
        add(std::forward<V>(value));
        return true;
    }

    bool open(Json container) {
        // The top-level object counts as the first level.
        if (open_.size() >= kMaxStoreDepth) return false;
        open_.push_back(add(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    // The open arrays and objects, outermost first. Only the innermost one
    // grows, so the pointers to the others stay valid.
    std::vector<Json*> open_;
    std::string key_;
};

}  // namespace

Json parse_store_text(std::string_view text) {
    if (text.size() > kMaxStoreFileSize) return Json::object();
    // The JSON reader would skip a byte-order mark; the file format has none.
    if (text.starts_with("\xEF\xBB\xBF")) return Json::object();
    // The reader would take a NUL byte for the end of the text and miss what
    // follows; JSON text holds none.
    if (text.find('\0') != std::string_view::npos) return Json::object();
    StoreReader reader;
    bool ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true,
                              /*ignore_comments=*/false);
    if (!ok) return Json::object();
    Json value = reader.take();
    if (!value.is_object()) return Json::object();
    return value;
}

base::Result<std::string> serialize_store(const Json& members) {
    try {
        return members.dump(2);
    } catch (const Json::exception& e) {
        return base::make_error(base::format("Failed to serialize store. {}", e.what()));
    }
}

std::shared_ptr<Store> Store::open(std::filesystem::path path, Runtime& runtime,
                                   std::chrono::milliseconds autosave_delay) {
    std::shared_ptr<Store> store(new Store(std::move(path), runtime, autosave_delay));
    store->data_ = parse_store_text(read_whole_file(store->path_));
    return store;
}

Store::Store(std::filesystem::path path, Runtime& runtime, std::chrono::milliseconds autosave_delay)
    : path_(std::move(path)), runtime_(runtime), autosave_delay_(autosave_delay) {}

std::optional<Json> Store::get(std::string_view key) const {
    std::lock_guard lock(data_mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void Store::set(std::string key, Json value) {
    {
        std::lock_guard lock(data_mutex_);
        data_[std::move(key)] = std::move(value);
    }
    // A new set starts the wait again, so a burst of sets is written once.
    std::lock_guard lock(timer_mutex_);
    if (timer_id_) runtime_.cancel(*timer_id_);
    auto generation = ++generation_;
    std::weak_ptr<Store> weak = weak_from_this();
    timer_id_ = runtime_.spawn_after(autosave_delay_, [weak, generation] {
        if (auto store = weak.lock()) store->autosave(generation);
    });
}

void Store::autosave(std::uint64_t generation) {
    {
        std::lock_guard lock(timer_mutex_);
        // Cancelled or restarted after this timer had already fired.
        if (generation != generation_) return;
        timer_id_.reset();
    }
    (void)write();
}

void Store::cancel_autosave() {
    std::lock_guard lock(timer_mutex_);
    if (timer_id_) runtime_.cancel(*timer_id_);
    timer_id_.reset();
    ++generation_;
}

base::Result<void> Store::save() {
    cancel_autosave();
    return write();
}

void Store::set_before_replace(BeforeReplace hook) {
    std::lock_guard lock(data_mutex_);
    before_replace_ = std::move(hook);
}

base::Result<void> Store::write() {
    // Held across the write too, so two saves never interleave their files.
    std::lock_guard lock(data_mutex_);
    auto text = serialize_store(data_);
    if (!text) return text.error();

    if (auto made = platform::create_private_folders(path_.parent_path()); !made) return made;

    // A complete new file replaces the old one: a crash, a full disk or a
    // second copy of the program saving at the same time must not cost the
    // stored settings.
    return write_file_atomically(path_, *text, before_replace_);
}

base::Result<std::shared_ptr<Store>> store_open(const ApplicationHandle& app, std::string_view file_name) {
    return app.state<StoreRegistration>().stores->open(file_name);
}

std::optional<Json> store_get(const Store& store, std::string_view key) { return store.get(key); }

void store_set(Store& store, std::string key, Json value) { store.set(std::move(key), std::move(value)); }

base::Result<void> store_save(Store& store) { return store.save(); }

base::Result<void> SettingsStoreFacility::initialize(const ApplicationHandle& app) {
    stores_ = std::make_shared<detail::OpenStores>(app.context().config.identifier, app.runtime());
    app.manage(StoreRegistration{stores_});
    return base::success();
}

void SettingsStoreFacility::on_event(const ApplicationHandle& app, const RunEvent& event) {
    (void)app;
    if (!std::holds_alternative<run_event::Exit>(event) || !stores_) return;
    for (const auto& store : stores_->all()) (void)store->save();
}

}  // namespace vindora::facilities::store
