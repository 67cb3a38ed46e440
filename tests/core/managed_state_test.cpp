#include "core/managed_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/fatal.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/test_context.hpp"
#include "support/poison.hpp"

namespace vindora::core {
namespace {

class ManagedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = shell::Builder().build(shell::testing::test_context(), backend, trays);
        ASSERT_TRUE(built.ok()) << built.message();
        app.emplace(std::move(built).value());
    }
    shell::ApplicationHandle handle() const { return app->handle(); }
    TrayItems tray_items(const std::string& status_text) const {
        auto status = handle().make_menu_item("connected", status_text, false);
        auto update = handle().make_menu_item("update", "Nach Updates suchen", true);
        return TrayItems{*status, *update};
    }

    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
};

TEST_F(ManagedStateTest, LookUpsBeforeRegistrationStopWithTheTypeName) {
    struct Case {
        const char* message;
        std::function<void()> look_up;
    } cases[] = {
        {"state() called before manage() for vindora_desktop_lib::UpdateFlow", [&] { (void)get_update_flow(handle()); }},
        {"state() called before manage() for vindora_desktop_lib::PendingUpdate",
         [&] { (void)get_pending_update(handle()); }},
        {"state() called before manage() for vindora_desktop_lib::LastCheckNotice",
         [&] { (void)get_last_check_notice(handle()); }},
        {"state() called before manage() for vindora_desktop_lib::TrayItems", [&] { (void)get_tray_items(handle()); }},
    };
    for (const auto& c : cases) {
        try {
            c.look_up();
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const base::Panic& panic) {
            EXPECT_STREQ(panic.what(), c.message);
        }
    }
}

TEST_F(ManagedStateTest, RegistrationGivesInitialValuesAndKeepsTheFirst) {
    register_managed_state(handle(), tray_items("Verbunden mit a"));
    auto& flow = get_update_flow(handle());
    EXPECT_FALSE(flow.install_running.load());
    EXPECT_FALSE(flow.update_available.load());
    EXPECT_FALSE(get_pending_update(handle()).holds_offer());
    EXPECT_EQ(*get_last_check_notice(handle()).text.lock(), "");
    EXPECT_EQ(get_tray_items(handle()).status_item.id(), "connected");
    EXPECT_EQ(get_tray_items(handle()).update_item.id(), "update");

    // A second registration is discarded; the references stay valid.
    flow.update_available = true;
    ASSERT_TRUE(get_last_check_notice(handle()).remember_if_new("x"));
    register_managed_state(handle(), tray_items("Verbunden mit b"));
    EXPECT_EQ(&get_update_flow(handle()), &flow);
    EXPECT_TRUE(get_update_flow(handle()).update_available.load());
    EXPECT_EQ(*get_last_check_notice(handle()).text.lock(), "x");
    EXPECT_EQ(get_tray_items(handle()).status_item.text(), "Verbunden mit a");
}

using test::poison;

// Offers whose release the test can observe: each shares ownership of a token.
struct Offers {
    std::shared_ptr<int> old_token = std::make_shared<int>(1);
    std::shared_ptr<int> new_token = std::make_shared<int>(2);
    UpdateOffer make(const std::shared_ptr<int>& token, std::string text) const {
        return {std::shared_ptr<const facilities::updater::FoundUpdate>(token, nullptr), std::move(text)};
    }
};

std::optional<std::string> content(PendingUpdate& pending) {
    auto guard = pending.offer.lock();
    if (!guard->has_value()) return std::nullopt;
    return (*guard)->menu_text;
}

TEST(PendingUpdate, EachOperationCleanAndWithAPoisonedLock) {
    struct Case {
        const char* name;
        bool poisoned;
        std::function<bool(PendingUpdate&, const Offers&)> run;  // answers what the operation answers
        bool answer;
        std::optional<std::string> after;
        bool old_offer_released;
    } cases[] = {
        {"clear", false, [](PendingUpdate& p, const Offers&) { p.clear(); return false; }, false, std::nullopt, true},
        {"clear poisoned", true, [](PendingUpdate& p, const Offers&) { p.clear(); return false; }, false, "old", false},
        {"replace", false, [](PendingUpdate& p, const Offers& o) { p.replace(o.make(o.new_token, "new")); return false; },
         false, "new", true},
        {"replace poisoned", true,
         [](PendingUpdate& p, const Offers& o) { p.replace(o.make(o.new_token, "new")); return false; }, false, "old", false},
        {"take", false, [](PendingUpdate& p, const Offers&) { return p.take(); }, true, std::nullopt, true},
        {"take poisoned", true, [](PendingUpdate& p, const Offers&) { return p.take(); }, false, "old", false},
        {"holds_offer", false, [](PendingUpdate& p, const Offers&) { return p.holds_offer(); }, true, "old", false},
        {"holds_offer poisoned", true, [](PendingUpdate& p, const Offers&) { return p.holds_offer(); }, false, "old",
         false},
        {"put_back", false,
         [](PendingUpdate& p, const Offers& o) { p.put_back(o.make(o.new_token, "new")); return false; }, false, "new",
         true},
        {"put_back poisoned", true,
         [](PendingUpdate& p, const Offers& o) { p.put_back(o.make(o.new_token, "new")); return false; }, false, "old",
         false},
    };
    for (const auto& c : cases) {
        Offers offers;
        PendingUpdate pending;
        pending.replace(offers.make(offers.old_token, "old"));
        if (c.poisoned) poison(pending.offer);
        EXPECT_EQ(c.run(pending, offers), c.answer) << c.name;
        EXPECT_EQ(content(pending), c.after) << c.name;
        EXPECT_EQ(offers.old_token.use_count() == 1, c.old_offer_released) << c.name;
        // An offer the lock refused is dropped, not kept anywhere.
        if (c.poisoned) {
            EXPECT_EQ(offers.new_token.use_count(), 1) << c.name;
        }
    }
}

TEST(PendingUpdate, TakeOnAnEmptyValueFindsNothing) {
    PendingUpdate pending;
    EXPECT_FALSE(pending.take());
    EXPECT_FALSE(pending.holds_offer());
}

TEST(LastCheckNotice, NotifiesOnlyForANewBodyUnlessTheLockIsPoisoned) {
    LastCheckNotice notice;
    EXPECT_TRUE(notice.remember_if_new("Fehler A."));
    EXPECT_FALSE(notice.remember_if_new("Fehler A."));
    EXPECT_TRUE(notice.remember_if_new("Fehler B."));
    notice.clear();
    EXPECT_EQ(*notice.text.lock(), "");
    EXPECT_TRUE(notice.remember_if_new("Fehler B."));

    poison(notice.text);
    // Every failure notifies, nothing is stored, and clearing changes nothing.
    EXPECT_TRUE(notice.remember_if_new("Fehler B."));
    EXPECT_TRUE(notice.remember_if_new("Fehler C."));
    EXPECT_TRUE(notice.remember_if_new("Fehler C."));
    notice.clear();
    EXPECT_EQ(*notice.text.lock(), "Fehler B.");
}

}  // namespace
}  // namespace vindora::core
