// The re-check thread of the program's setup step, with its sleeps released
// one pass at a time by the test.
#include "update/update_recheck.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/managed_state.hpp"
#include "update/update_check.hpp"
#include "update_program.hpp"

namespace vindora::update {
namespace {

using testing::kCheckPath;
using testing::UpdateProgram;
using test_support::Route;

// With no address given to start, no pass has anywhere to send a check, so the server sees no
// request and the menu entry keeps its no-update text; every sleep length the gate was asked for
// must be the same.
TEST(UpdateRecheck, WithoutAnAddressNoPassChecks) {
    UpdateProgram p;
    ASSERT_TRUE(p.start(std::nullopt));
    ASSERT_TRUE(p.recheck_sleeping());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.run_recheck_pass());
    ASSERT_TRUE(p.settle());
    EXPECT_TRUE(p.server.requests().empty());
    EXPECT_EQ(p.entry()->text, "Kein Update verfügbar – erneut prüfen");
    for (auto asked : p.gate->asked()) EXPECT_EQ(asked, std::chrono::seconds(14400)) << "four hours";
}

// The sequence starts with a normal pass that checks, then a pass with install_running set, then a
// pass while a received offer is still held; the request count tells which passes actually
// checked.
TEST(UpdateRecheck, ChecksAfterEachSleepUnlessAnInstallRunsOrAnOfferWaits) {
    UpdateProgram p;
    const std::string path = "/app" + std::string(kCheckPath);
    Route none;
    none.status = 204;
    // A reply with status 204 on the check path, used here as the answer that offers nothing.
    p.server.route(path, none);
    ASSERT_TRUE(p.start(p.address("/app")));
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_TRUE(p.recheck_sleeping());
    EXPECT_EQ(p.requests(path), 1u) << "the setup step's check; the thread sleeps first";

    ASSERT_TRUE(p.run_recheck_pass());
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.requests(path), 2u);

    // The flag is set only around this one pass and cleared right after, so later passes are not
    // affected by it.
    core::get_update_flow(p.app()).install_running = true;
    ASSERT_TRUE(p.run_recheck_pass());
    core::get_update_flow(p.app()).install_running = false;
    EXPECT_EQ(p.requests(path), 2u) << "skipped while an install runs";

    Route offer;
    offer.body = testing::release_document("1.9.0", p.server.url("/pkg"), "c2ln");
    p.server.route(path, offer);
    // A check started directly rather than by the thread, against a route that now returns a 1.9.0
    // release; it raises the count to 3 and leaves an offer pending for the next pass.
    start_update_check(p.app(), p.address("/app"), false);
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_EQ(p.entry()->text, "Auf Version 1.9.0 aktualisieren");
    ASSERT_TRUE(p.run_recheck_pass());
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.requests(path), 3u) << "skipped while an offer waits";
    EXPECT_TRUE(core::get_pending_update(p.app()).holds_offer());

    // One sleep is asked before the first pass and one after each of the three released passes.
    EXPECT_EQ(p.gate->asked().size(), 4u);
}

}  // namespace
}  // namespace vindora::update
