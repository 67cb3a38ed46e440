// Installs of a found update on the fake tray: the download from the local
// HTTPS server with its progress texts, the signature check with minisign's
// signatures, the hand-over to a recording launcher, and the failure path.
#include "update/update_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/managed_state.hpp"
#include "update/download_progress.hpp"
#include "update_program.hpp"

namespace vindora::update {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::UpdateProgram;
using test_support::Route;

// The offer's menu text. After each failed install the entry returns to it, and progress() ends
// with it.
constexpr const char* kMenuText = "Auf Version 1.9.0 aktualisieren";

// Builds the update an install is given. The package comes from the test server's path, the
// signature is the base64 of a minisig file, and the time-out is the environment's download
// time-out (5 seconds in UpdateProgram).
facilities::updater::FoundUpdate found_update(const UpdateProgram& p, const std::string& path,
                                              const std::string& signature) {
    facilities::updater::FoundUpdate found;
    found.version = "1.9.0";
    found.current_version = "1.8.0";
    found.download_url = p.server.url(path);
    found.signature = signature;
    found.timeout = p.environment.download_timeout;
    return found;
}

// The entry texts for a download that completes: the downloading text, then one "Lädt … n %" for
// each whole percentage shown, then the installing text and the offer again. An empty list stands
// for bodies whose length gives no percentage.
std::vector<std::string> progress(std::initializer_list<int> percentages) {
    std::vector<std::string> texts = {"Update wird heruntergeladen…"};
    for (int n : percentages) texts.push_back("Lädt … " + std::to_string(n) + " %");
    texts.push_back("Wird installiert…");
    texts.push_back(kMenuText);
    return texts;
}

// Cuts package into consecutive pieces of the given sizes. substr clamps at the end, so sizes that
// add up past the package yield a short or empty last piece; for example, {300, 300, 300, 100}
// covers 1000 bytes exactly.
std::vector<std::string> pieces(const std::string& package, std::initializer_list<std::size_t> sizes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (auto n : sizes) {
        out.push_back(package.substr(at, n));
        at += n;
    }
    return out;
}

// add takes a chunk's size and the announced length. It answers a whole percentage only when that
// percentage differs from the last one shown. With a length of 1000 and chunks of 1, 1 and 8, the
// totals are 0.1 %, 0.2 % and 1.0 %, so the answers are 0, nothing, then 1. With 500 announced,
// 600 bytes is capped at 100 and 1000 bytes repeats it. A missing length or a length of 0 never
// yields a percentage.
TEST(DownloadProgress, AWholePercentageShownOnlyWhenItChanges) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> length;
        std::vector<std::uint64_t> chunks;
        std::vector<std::optional<std::uint64_t>> shown;
    };
    const Row rows[] = {
        {"quarters of 1000", 1000, {300, 300, 300, 100}, {30, 60, 90, 100}},
        {"a small first piece shows 0", 1000, {5, 995}, {0, 100}},
        {"the same percentage again", 1000, {1, 1, 8, 990}, {0, std::nullopt, 1, 100}},
        {"more than announced stays at 100", 500, {300, 300, 400}, {60, 100, std::nullopt}},
        {"no length", std::nullopt, {10, 10}, {std::nullopt, std::nullopt}},
        {"a length of 0", 0, {10}, {std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadProgress p;
        std::vector<std::optional<std::uint64_t>> shown;
        for (auto c : row.chunks) shown.push_back(p.add(c, row.length));
        EXPECT_EQ(shown, row.shown);
    }
    DownloadProgress many;
    int changes = 0;
    // The first one-byte chunk shows 0, and every further 1000 bytes moves to the next whole
    // percentage, so the values 0 to 100 each appear once, 101 in all.
    for (int i = 0; i < 100000; ++i) changes += many.add(1, 100000).has_value();
    EXPECT_EQ(changes, 101) << "0 to 100";
}

// The entry's texts through one download whose signature is then refused
// (a started installer would take the tray with it).
TEST(UpdateInstall, TheEntryShowsTheProgressOfTheBody) {
    const std::string package = testing::nsis_package(1000);
    struct Row {
        const char* name;
        std::function<Route()> answer;
        std::vector<std::string> texts;
    };
    // Each row signs the package with the "other" key, so verification refuses it after a complete
    // download; what the row checks is the progress texts. A Content-Length with letters is no
    // number, and more bytes than announced keep the progress at 100.
    const std::vector<Row> rows = {
        {"Content-Length 1000 in four pieces",
         [&] {
             Route r;
             r.chunks = pieces(package, {300, 300, 300, 100});
             r.chunk_delay_ms = 150;
             return r;
         },
         progress({30, 60, 90, 100})},
        {"no Content-Length",
         [&] {
             Route r;
             r.chunks = pieces(package, {500, 500});
             r.chunk_delay_ms = 100;
             r.no_content_length = true;
             return r;
         },
         progress({})},
        {"a Content-Length with letters (a chunked body)",
         [&] {
             Route r;
             r.chunks = pieces(package, {500, 500});
             r.chunked = true;
             r.headers = {{"Content-Length", "1000abc"}};
             return r;
         },
         progress({})},
        {"more bytes than announced (a chunked body)",
         [&] {
             Route r;
             r.chunks = pieces(package, {300, 300, 400});
             r.chunk_delay_ms = 150;
             r.chunked = true;
             r.headers = {{"Content-Length", "500"}};
             return r;
         },
         progress({60, 100})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateProgram p;
        p.server.route("/pkg", row.answer());
        // No stored address is given, so the failure path that follows opens no page.
        ASSERT_TRUE(p.start(std::nullopt));
        start_update_install(p.app(), found_update(p, "/pkg", testing::signing_keys().sign(package, "other")),
                             kMenuText);
        // The entry becomes enabled again only when the install has ended through its failure
        // path.
        ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
        ASSERT_TRUE(p.settle());
        // The texts are taken from the downloading text onwards, which skips those set while the
        // program started.
        EXPECT_EQ(p.entry_texts("Update wird heruntergeladen…"), row.texts);
        EXPECT_EQ(p.notifications->bodies().back(),
                  "Update fehlgeschlagen: The signature was created with a different key than the one provided. Die "
                  "Download-Seite wird im Browser geöffnet.")
            << "the download itself succeeded";
    }
}

// Each row fails at a different stage. verified says whether the download finished and the
// signature held, so that the entry reached "Wird installiert…".
TEST(UpdateInstall, EveryFailureGivesTheOfferBackNotifiesAndOpensTheDownloadPage) {
    const std::string package = testing::nsis_package(2000);
    struct Row {
        const char* name;
        std::function<Route()> answer;
        std::string signature;
        bool system_launcher;  // this system's: on Linux it starts no installer
        std::string error;
        bool verified;  // got as far as "Wird installiert…"
    };
    // The whole package served in one body, copied by each row that needs no pieces.
    Route whole;
    whole.body = package;
    const std::vector<Row> rows = {
        {"a 404 download", [] { Route r; r.status = 404; r.body = "weg"; return r; },
         testing::signing_keys().sign(package), false,
         "`Download request failed with status: 404 Not Found`", false},
        {"a signature by another key", [&] { return whole; }, testing::signing_keys().sign(package, "other"), false,
         "The signature was created with a different key than the one provided", true},
        {"a signature of another package", [&] { return whole; },
         testing::signing_keys().sign(testing::nsis_package(2001)), false, "The signature verification failed", true},
        {"a body that stops past the time-out",
         [&] {
             Route r;
             r.chunks = pieces(package, {1000, 1000});
             // The 8 seconds between the two pieces exceed the 5-second download time-out, so
             // reading the body fails.
             r.chunk_delay_ms = 8000;
             return r;
         },
         testing::signing_keys().sign(package), false, "error decoding response body", false},
        {"this system's launcher", [&] { return whole; }, testing::signing_keys().sign(package), true,
         "installers can only be started on Windows", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateProgram p;
        // Without the recording launcher the environment has no test launcher, and this row
        // expects the Windows-only start to refuse.
        if (row.system_launcher) p.environment.launcher = nullptr;
        p.server.route("/pkg", row.answer());
        // The address is stored with trailing slashes; the download page opened later must be
        // built without them.
        ASSERT_TRUE(p.start(p.address("/app//")));
        ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));  // the first check found nothing
        ASSERT_TRUE(p.settle());
        // The install is started directly, without a click, after the first check has settled.
        start_update_install(p.app(), found_update(p, "/pkg", row.signature), kMenuText);
        ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
        ASSERT_TRUE(p.settle());

        auto texts = p.entry_texts();
        EXPECT_EQ(texts.back(), kMenuText);
        // Only the rows that got past the signature show the installing text.
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "Wird installiert…") != texts.end(), row.verified);
        EXPECT_FALSE(core::get_update_flow(p.app()).install_running.load());
        EXPECT_TRUE(core::get_pending_update(p.app()).holds_offer()) << "the next click checks and installs again";
        auto bodies = p.notifications->bodies();
        ASSERT_GE(bodies.size(), 2u);
        // The downloading notice comes just before the failure notice, with nothing else between
        // them.
        EXPECT_EQ(bodies[bodies.size() - 2], "Update wird heruntergeladen…");
        EXPECT_EQ(bodies.back(),
                  "Update fehlgeschlagen: " + row.error + ". Die Download-Seite wird im Browser geöffnet.");
        EXPECT_THAT(p.program.opener->opened, ElementsAre(p.address("/app/settings/general/desktop")))
            << "the stored address without its trailing slashes";
        // No row reaches end_process, since every one of them fails before a successful start.
        EXPECT_FALSE(p.launcher->ended());
    }
}

// Each entry of the icon's menu as a line: id, text, enabled.
std::vector<std::string> menu_lines(const shell::fake::FakeTray& tray) {
    std::vector<std::string> lines;
    for (const auto& e : tray.menu()) lines.push_back(e.id + "|" + e.text + "|" + (e.enabled ? "on" : "off"));
    return lines;
}

// The user clicks the offer; the installer then does not start (the
// administrator prompt cancelled, a scanner in the way) or its start throws.
// The program is as before the click: the icon with its menu and tooltip, the
// offer back, the slot free for the next click, which installs again.
TEST(UpdateInstall, AnInstallerThatDoesNotStartLeavesTheProgramAsBeforeTheClick) {
    const std::string package = testing::nsis_package(3000);
    struct Row {
        const char* name;
        std::optional<std::string> failure;
        bool throws;
        std::string error;
    };
    const Row rows[] = {
        {"the start fails", "Der Vorgang wurde durch den Benutzer abgebrochen. (os error 1223)", false,
         "Der Vorgang wurde durch den Benutzer abgebrochen. (os error 1223)"},
        {"the start throws", std::nullopt, true, "std::bad_alloc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateProgram p;
        // Configured before any start: either the start returns this failure text, or it throws
        // std::bad_alloc.
        p.launcher->failure = row.failure;
        p.launcher->throw_on_start = row.throws;
        Route document;
        // The release document offers 1.9.0 with the package URL and a trusted signature, so the
        // check made at start-up puts the offer in the menu.
        document.body = testing::release_document("1.9.0", p.server.url("/pkg"), testing::signing_keys().sign(package));
        p.server.route("/app" + std::string(testing::kCheckPath), document);
        p.server.route("/pkg", Route{.body = package});
        ASSERT_TRUE(p.start(p.address("/app")));
        ASSERT_TRUE(p.wait_check_done());
        ASSERT_EQ(p.entry()->text, kMenuText);
        const auto tooltip = p.program.tray()->tooltip();
        // A snapshot taken before the click, which the state after the failed start must match.
        const auto menu_before = menu_lines(*p.program.tray());

        // The click on the offer checks again and then installs.
        p.program.tray()->choose("update");
        // Waits for the one start, for the tray to exist again and for the entry to be enabled
        // again.
        ASSERT_TRUE(p.wait_for([&] { return p.launcher->starts() == 1 && p.program.tray() && p.entry()->enabled; }));
        ASSERT_TRUE(p.settle());

        auto* tray = p.program.tray();
        // A null tray would mean that no icon is there after the failure.
        ASSERT_NE(tray, nullptr) << "the icon is gone";
        EXPECT_EQ(tray->tooltip(), tooltip);
        EXPECT_EQ(menu_lines(*tray), menu_before) << "the same entries, the offer included";
        EXPECT_FALSE(p.launcher->ended());
        EXPECT_FALSE(core::get_update_flow(p.app()).install_running.load());
        EXPECT_TRUE(core::get_pending_update(p.app()).holds_offer());
        EXPECT_EQ(p.notifications->bodies().back(),
                  "Update fehlgeschlagen: " + row.error + ". Die Download-Seite wird im Browser geöffnet.");
        EXPECT_THAT(p.program.opener->opened, ElementsAre(p.address("/app/settings/general/desktop")));

        // The icon answers again: the next click installs, and ends the program.
        p.launcher->failure.reset();
        p.launcher->throw_on_start = false;
        tray->choose("update");
        ASSERT_TRUE(p.wait_for([&] { return p.launcher->ended(); }));
        ASSERT_TRUE(p.settle());
        EXPECT_EQ(p.launcher->starts(), 2);
        // Each click downloads the package afresh, so there are two requests.
        EXPECT_EQ(p.requests("/pkg"), 2u);
        // The successful start removes the tray before the launcher ends the task with
        // ProcessEnded.
        EXPECT_EQ(p.program.tray(), nullptr) << "the clean-up before the start that worked";
    }
}

// A failure thrown anywhere in the install task (here: the verified package's
// hand-over) frees the install slot and takes the failure path; a later
// install then runs.
TEST(UpdateInstall, ATaskThatThrowsTakesTheFailurePathAndFreesTheSlot) {
    const std::string package = testing::nsis_package(1500);
    UpdateProgram p;
    // The throw happens at the hand-over, after the package has been downloaded and verified.
    p.launcher->throw_on_start = true;
    p.server.route("/pkg", Route{.body = package});
    ASSERT_TRUE(p.start(p.address("/app")));
    ASSERT_TRUE(p.wait_check_done());
    start_update_install(p.app(), found_update(p, "/pkg", testing::signing_keys().sign(package)), kMenuText);
    ASSERT_TRUE(p.wait_for([&] { return p.launcher->starts() == 1 && p.program.tray() && p.entry()->enabled; }));
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.entry()->text, kMenuText);
    EXPECT_FALSE(core::get_update_flow(p.app()).install_running.load());
    EXPECT_TRUE(core::get_pending_update(p.app()).holds_offer());
    EXPECT_EQ(p.notifications->bodies().back(),
              "Update fehlgeschlagen: std::bad_alloc. Die Download-Seite wird im Browser geöffnet.");
    EXPECT_EQ(p.program.opener->opened.size(), 1u);

    // The slot is free: a check starts again, and so does an install.
    const auto checked = p.requests("/app" + std::string(testing::kCheckPath));
    p.program.tray()->choose("update");
    ASSERT_TRUE(p.wait_check_done());
    EXPECT_GT(p.requests("/app" + std::string(testing::kCheckPath)), checked);
    p.launcher->throw_on_start = false;
    // With throwing turned off, a direct install succeeds; together with the failed one that makes
    // two downloads.
    start_update_install(p.app(), found_update(p, "/pkg", testing::signing_keys().sign(package)), kMenuText);
    ASSERT_TRUE(p.wait_for([&] { return p.launcher->ended(); }));
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.requests("/pkg"), 2u);
}

// The signature is checked as the pieces arrive: however the body is cut,
// the package that reaches the installer is the one signed, and a signature
// of other bytes holds for no cut.
TEST(UpdateInstall, ThePackageIsVerifiedAsItArrivesHoweverItIsCut) {
    const std::string package = testing::nsis_package(3000);
    std::string changed = package;
    // Flips the lowest bit of the last byte, so a signature of changed cannot hold for package.
    changed[2999] ^= 1;
    const auto& keys = testing::signing_keys();
    struct Row {
        const char* name;
        std::vector<std::string> chunks;
        bool chunked;
        std::string signature;
        bool installs;
    };
    // Prehashed signatures cover the package's digest, while legacy ones (-l) cover the bytes
    // themselves; both kinds must verify however the pieces fall. The uneven cut 1+63+1000+1935+1
    // adds up to 3000.
    const std::vector<Row> rows = {
        {"prehashed, in one piece", {package}, false, keys.sign(package), true},
        {"prehashed, in uneven pieces without a length", pieces(package, {1, 63, 1000, 1935, 1}), true,
         keys.sign(package), true},
        {"legacy, in pieces", pieces(package, {1500, 1500}), false, keys.sign(package, "trusted", true), true},
        {"prehashed, the last byte differs", pieces(package, {1500, 1500}), false, keys.sign(changed), false},
        {"legacy, the last byte differs", pieces(package, {1500, 1500}), true, keys.sign(changed, "trusted", true),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateProgram p;
        Route r;
        r.chunks = row.chunks;
        r.chunked = row.chunked;
        p.server.route("/pkg", r);
        ASSERT_TRUE(p.start(std::nullopt));
        start_update_install(p.app(), found_update(p, "/pkg", row.signature), kMenuText);
        // An install either ends the task through the launcher or is refused, which brings the
        // entry back enabled.
        ASSERT_TRUE(p.wait_for([&] { return p.launcher->ended() || (p.program.tray() && p.entry()->enabled); }));
        ASSERT_TRUE(p.settle());
        EXPECT_EQ(p.launcher->ended(), row.installs);
        if (row.installs) {
            // The bytes the launcher read from the written installer file must be the package
            // itself.
            EXPECT_EQ(p.launcher->installer_bytes(), package);
        } else {
            EXPECT_EQ(p.notifications->bodies().back(),
                      "Update fehlgeschlagen: The signature verification failed. Die Download-Seite wird im Browser "
                      "geöffnet.");
        }
    }
}

TEST(UpdateInstall, WithoutAStoredAddressNoBrowserOpens) {
    UpdateProgram p;
    // The download fails before any signature check.
    p.server.route("/pkg", Route{.status = 404});
    ASSERT_TRUE(p.start(std::nullopt));
    start_update_install(p.app(), found_update(p, "/pkg", "c2ln"), kMenuText);
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
    ASSERT_TRUE(p.settle());
    EXPECT_THAT(p.program.opener->opened, IsEmpty());
    // The downloading notice and the failure notice, with no page opened although the text names
    // one.
    EXPECT_EQ(p.notifications->bodies().size(), 2u) << "the notice still promises the page";
}

TEST(UpdateInstall, ASecondInstallWhileOneRunsDoesNothing) {
    UpdateProgram p;
    Route slow;
    slow.status = 404;
    // The delay keeps the first install running while the second call arrives.
    slow.delay_ms = 1000;
    p.server.route("/pkg", slow);
    ASSERT_TRUE(p.start(std::nullopt));
    start_update_install(p.app(), found_update(p, "/pkg", "c2ln"), kMenuText);
    // Counts the entry updates after the first call; the second call must add none.
    auto updates = p.program.tray()->item_updates.size();
    start_update_install(p.app(), found_update(p, "/pkg", "c2ln"), "Auf Version 2.0.0 aktualisieren");
    EXPECT_EQ(p.program.tray()->item_updates.size(), updates) << "no text change";
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
    ASSERT_TRUE(p.settle());
    // Only the first install made a request.
    EXPECT_EQ(p.requests("/pkg"), 1u);
    EXPECT_EQ(p.entry()->text, kMenuText);
    auto bodies = p.notifications->bodies();
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "Update wird heruntergeladen…"), 1);
}

TEST(UpdateInstall, TheDownloadAsksForThePackageWithTheUpdatersAgent) {
    UpdateProgram p;
    // The 500 fails each download quickly, so every install ends before the next one starts.
    p.server.route("/pkg", Route{.status = 500});
    ASSERT_TRUE(p.start(std::nullopt));
    auto found = found_update(p, "/pkg", "c2ln");
    start_update_install(p.app(), found, kMenuText);
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
    // The second install carries its own Accept header, which takes the place of the default one.
    found.request_headers = {{"accept", "application/x-msdownload"}};
    start_update_install(p.app(), found, kMenuText);
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
    ASSERT_TRUE(p.settle());
    auto requests = p.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Without its own header, the download asks for application/octet-stream.
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_TRUE(requests[0].header("User-Agent")->starts_with("vindora-updater/"));
    EXPECT_EQ(requests[1].header("Accept"), "application/x-msdownload") << "the update's own header wins";
    EXPECT_EQ(p.notifications->bodies().back(),
              "Update fehlgeschlagen: `Download request failed with status: 500 Internal Server Error`. Die "
              "Download-Seite wird im Browser geöffnet.");
}

}  // namespace
}  // namespace vindora::update
