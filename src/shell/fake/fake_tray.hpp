#pragma once
// An in-memory tray service for tests: keeps every icon with its menu and
// lets a test play the user.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace vindora::shell::fake {

class FakeTrayService;

class FakeTray final : public platform::NativeTray {
public:
    // The operations a test can make fail.
    enum class Op { set_tooltip, update_item };

    FakeTray(FakeTrayService& service, platform::TraySpec spec, platform::TraySink& sink);
    ~FakeTray() override;
    const platform::TraySpec& spec() const { return spec_; }
    const std::string& tooltip() const { return tooltip_; }
    const std::vector<platform::MenuEntry>& menu() const { return spec_.menu; }
    const platform::MenuEntry* entry(const std::string& id) const;
    bool removed() const { return removed_; }
    // What the user does.
    void choose(const std::string& id);  // only enabled items react, as in a real menu
    void icon_event(const platform::TrayIconEvent& event);
    // When set, calls of that operation fail with this text.
    std::map<Op, std::string> fail;
    // Every item change that reached the tray, in order.
    std::vector<platform::MenuEntry> item_updates;

    base::Result<void> set_tooltip(const std::string& text) override;
    base::Result<void> update_item(const platform::MenuEntry& entry) override;

private:
    FakeTrayService& service_;
    platform::TraySpec spec_;
    platform::TraySink& sink_;
    std::string tooltip_;
    bool removed_ = false;
};

class FakeTrayService final : public platform::TrayService {
public:
    FakeTrayService() = default;
    FakeTrayService(const FakeTrayService&) = delete;
    FakeTrayService& operator=(const FakeTrayService&) = delete;

    base::Result<std::unique_ptr<platform::NativeTray>> create_tray(const platform::TraySpec& spec,
                                                                    platform::TraySink& sink) override;
    FakeTray* tray(const std::string& id) const;

    // When set, every icon fails with this text.
    std::optional<std::string> fail_create;

private:
    friend class FakeTray;
    void forget(FakeTray* tray);
    std::vector<FakeTray*> trays_;
};

}  // namespace vindora::shell::fake
