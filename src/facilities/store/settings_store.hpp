#pragma once
// The settings store facility: persistent key-value stores, one JSON file per
// store in the application's data folder. A store is read once per run, when
// first opened, and lives until the end; a set schedules an automatic save, an
// explicit save writes at once, and the exit writes every open store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/app.hpp"
#include "shell/facility.hpp"
#include "shell/runtime.hpp"

namespace vindora::facilities::store {

using Json = nlohmann::json;
using shell::ApplicationHandle;
using shell::Facility;
using shell::RunEvent;
using shell::Runtime;

inline constexpr std::string_view kSettingsStoreFacilityName = "store";
inline constexpr std::chrono::milliseconds kStoreAutosaveDelay{100};

// The deepest nesting of arrays and objects a file may hold, the top-level
// object counted: copies and writes of a value recurse once per level.
inline constexpr std::size_t kMaxStoreDepth = 128;

// The largest file that is read. The program's own file holds one address
// (well under a kilobyte); a bigger one came from elsewhere. The bound keeps
// the read on the main thread at the start within a few milliseconds.
inline constexpr std::size_t kMaxStoreFileSize = 256 * 1024;

// The reader: one JSON object with only space, tab, line feed or carriage
// return around it, read in one pass (linear in the text's size). Anything
// else (a byte-order mark, another top-level value, trailing characters, a
// NUL byte, malformed JSON, nesting deeper than kMaxStoreDepth, a text over
// kMaxStoreFileSize) gives an empty object.
Json parse_store_text(std::string_view text);

// The written form: two spaces per level, one member per line, no final line
// break, "{}" when empty.
base::Result<std::string> serialize_store(const Json& members);

class Store : public std::enable_shared_from_this<Store> {
public:
    // Reads the file now; a missing, unreadable or malformed file gives an
    // empty store and stays as it is until the next save.
    static std::shared_ptr<Store> open(std::filesystem::path path, Runtime& runtime,
                                       std::chrono::milliseconds autosave_delay = kStoreAutosaveDelay);

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::optional<Json> get(std::string_view key) const;
    // Replaces or adds the member and (re)starts the wait of the automatic save.
    void set(std::string key, Json value);
    // Cancels a pending automatic save and writes now. The file is replaced
    // only by a complete new one, so a failed write leaves the old file.
    base::Result<void> save();

    // Runs between writing the new file and putting it in place; an error
    // ends the save there. For tests.
    using BeforeReplace = std::function<base::Result<void>(const std::filesystem::path& written)>;
    void set_before_replace(BeforeReplace hook);

private:
    Store(std::filesystem::path path, Runtime& runtime, std::chrono::milliseconds autosave_delay);
    void autosave(std::uint64_t generation);
    void cancel_autosave();
    base::Result<void> write();

    const std::filesystem::path path_;
    Runtime& runtime_;
    const std::chrono::milliseconds autosave_delay_;

    mutable std::mutex data_mutex_;  // guards data_ and before_replace_; held for one operation
    Json data_ = Json::object();
    BeforeReplace before_replace_;

    std::mutex timer_mutex_;  // guards the pending automatic save
    std::optional<std::uint64_t> timer_id_;
    std::uint64_t generation_ = 0;
};

// The store for file_name in the application's data folder: the same store
// for every open of a run. Fails with "unknown path" when there is no data
// folder. The facility must be registered.
base::Result<std::shared_ptr<Store>> store_open(const ApplicationHandle& app, std::string_view file_name);
std::optional<Json> store_get(const Store& store, std::string_view key);
void store_set(Store& store, std::string key, Json value);
base::Result<void> store_save(Store& store);

namespace detail {
class OpenStores;
}

class SettingsStoreFacility final : public Facility {
public:
    std::string_view name() const override { return kSettingsStoreFacilityName; }
    base::Result<void> initialize(const ApplicationHandle& app) override;
    // At the exit every open store is written once more; failures are not shown.
    void on_event(const ApplicationHandle& app, const RunEvent& event) override;

private:
    std::shared_ptr<detail::OpenStores> stores_;
};

}  // namespace vindora::facilities::store
