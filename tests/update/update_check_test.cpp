// Update checks of the program on the fake tray against the local HTTPS
// server: every kind of answer, what the tray entry, the flags, the pending
// offer and the notifications show afterwards, and the failure notices.
#include "update/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/managed_state.hpp"
#include "core/server_address.hpp"
#include "support/poison.hpp"
#include "update/check_failure.hpp"
#include "update/update_install.hpp"
#include "update/version_rule.hpp"
#include "update_program.hpp"

namespace vindora::update {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kCheckPath;
using testing::UpdateProgram;
using test_support::Route;

// Entry text after a check that finds nothing newer to offer; the table expects it for a 204
// answer and for a release of the running version.
constexpr const char* kNoUpdate = "Kein Update verfügbar – erneut prüfen";
// Notice body for every check that ends without a usable answer: no connection, a hanging probe,
// an HTML page or JSON that is no release document.
constexpr const char* kUnreachableBody =
    "Der Server war für die Update-Prüfung nicht erreichbar. Die App prüft in vier Stunden erneut – oder über den "
    "Menüeintrag.";

// Expected notice body for a failing status that is not a refusal; status_body(404) names HTTP
// 404. The rows pass the probe's status, so "500, then 200" expects status_body(200).
std::string status_body(int status) {
    return "Der Server hat auf die Update-Anfrage mit HTTP " + std::to_string(status) +
           " geantwortet statt mit Paketdaten.";
}

// One row of the table test: the route served at the check path, then everything observable once
// the check and settling are done.
struct CheckCase {
    // Passed to SCOPED_TRACE so that a failed expectation names its row.
    const char* name;
    // The answers at /app/api-proxy/desktop/update (the check first, then the probe).
    std::function<Route(const UpdateProgram&)> answer;
    // Expected text of the tray entry after the check.
    const char* entry_text;
    // Whether the tray entry is clickable afterwards; every row in the table expects true.
    bool enabled;
    // Notification bodies in the order shown; an empty list means no notice at all.
    std::vector<std::string> notified;
    // Expected value of the update_available flag in the update flow state.
    bool update_available;
    // Whether the pending update state holds an offer afterwards.
    bool offer_pending;
    // Requests counted at the check path: 1 when only the check ran, 2 when a probe followed it.
    std::size_t requests;  // check and probe
};

// Builds a route that answers the first request with status first and body "nicht hier", and the
// next with then; the rows that expect 2 requests rely on this order.
Route status_then(int first, Route then) {
    Route r;
    r.status = first;
    r.body = "nicht hier";
    // then holds a list, so the braces wrap the single moved route in a one-element list.
    r.then = {std::move(then)};
    return r;
}

// A bare answer with the given status, a one-character body and no Content-Type header.
Route with_status(int status) {
    Route r;
    r.status = status;
    r.body = "x";
    return r;
}

// Serves a JSON release document for version whose download points at /pkg on the same server; the
// URL carries the server's port, so it needs the running UpdateProgram.
Route release(const UpdateProgram& p, const std::string& version) {
    Route r;
    r.headers = {{"Content-Type", "application/json"}};
    // The third argument of release_document is the package signature.
    r.body = testing::release_document(version, p.server.url("/pkg"), "c2ln");
    return r;
}

// A route that never answers; as the probe's answer it leads to the "keine Verbindung" texts.
Route hanging() {
    Route r;
    r.hang = true;
    return r;
}

// The running version is 1.8.0, as the query in the next test shows. 1.9.0 is offered and 1.8.0 is
// not. A beta build of another revision is offered and shown by its short hash.
const std::vector<CheckCase> kCheckCases = {
    {"204", [](const UpdateProgram&) { return with_status(204); }, kNoUpdate, true, {}, false, false, 1},
    {"a release",
     [](const UpdateProgram& p) { return release(p, "1.9.0"); },
     "Auf Version 1.9.0 aktualisieren",
     true,
     {"Neue Version 1.9.0 verfügbar – Aktualisieren über das Symbol im Infobereich."},
     true,
     true,
     1},
    {"a beta build of another revision",
     [](const UpdateProgram& p) { return release(p, "v1.8.0-beta.g1234567"); },
     "Auf Beta-Stand 1234567 aktualisieren",
     true,
     {"Neuer Beta-Stand 1234567 verfügbar – Aktualisieren über das Symbol im Infobereich."},
     true,
     true,
     1},
    {"the running version", [](const UpdateProgram& p) { return release(p, "1.8.0"); }, kNoUpdate, true, {}, false,
     false, 1},
    {"404, then 404 to the probe", [](const UpdateProgram&) { return status_then(404, with_status(404)); },
     "Update-Prüfung fehlgeschlagen (HTTP 404) – erneut prüfen", true, {status_body(404)}, false, false, 2},
    {"500, then 200 to the probe", [](const UpdateProgram&) { return status_then(500, with_status(200)); },
     "Update-Prüfung fehlgeschlagen (HTTP 200) – erneut prüfen", true, {status_body(200)}, false, false, 2},
    {"403 twice: a refusal",
     [](const UpdateProgram&) { return status_then(403, with_status(403)); },
     "Update-Prüfung fehlgeschlagen (HTTP 403) – erneut prüfen",
     true,
     {"Der Server hat die Update-Anfrage mit HTTP 403 abgewiesen. Meist steht ein Passwortschutz oder eine "
      "Zugriffsliste am vorgeschalteten Proxy davor, die die App für Updates nicht durchlaufen kann. Anmeldung und "
      "Arbeiten in der App sind davon nicht betroffen."},
     false,
     false,
     2},
    {"404, then no answer to the probe", [](const UpdateProgram&) { return status_then(404, hanging()); },
     "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen", true, {kUnreachableBody}, false, false, 2},
    {"200 with an HTML page: no probe",
     [](const UpdateProgram&) {
         // An HTML page with status 200 counts as no connection and gets no probe, so the row
         // expects 1 request and not an HTTP status failure.
         Route r;
         r.headers = {{"Content-Type", "text/html"}};
         r.body = "<html><body>Anmeldung</body></html>";
         return r;
     },
     "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen", true, {kUnreachableBody}, false, false, 1},
    {"JSON that is no release document",
     [](const UpdateProgram&) {
         // JSON without release fields is likewise treated as no connection, even without a
         // Content-Type header.
         Route r;
         r.body = R"({"status":"ok"})";
         return r;
     },
     "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen", true, {kUnreachableBody}, false, false, 1},
};

// Each row gets a fresh UpdateProgram, so flags, the offer and the remembered notice never carry
// over. settle() lets queued entry and notification updates land before anything is read.
TEST(UpdateCheck, EachAnswerLeadsToItsEntryFlagsAndNotification) {
    for (const auto& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        UpdateProgram p;
        p.server.route("/app" + std::string(kCheckPath), c.answer(p));
        ASSERT_TRUE(p.start(p.address("/app/")));
        ASSERT_TRUE(p.wait_check_done());
        ASSERT_TRUE(p.settle());
        EXPECT_EQ(p.entry()->text, c.entry_text);
        EXPECT_EQ(p.entry()->enabled, c.enabled);
        EXPECT_EQ(p.notifications->bodies(), c.notified);
        // Every notice carries the same title, whatever its body.
        for (const auto& shown : p.notifications->all()) EXPECT_EQ(shown.title, "Vindora-Update");
        EXPECT_EQ(core::get_update_flow(p.app()).update_available.load(), c.update_available);
        EXPECT_EQ(core::get_pending_update(p.app()).holds_offer(), c.offer_pending);
        EXPECT_EQ(p.requests("/app" + std::string(kCheckPath)), c.requests);
    }
}

// A 502 to both the check and the probe yields exactly two requests, so their targets and Accept
// headers can be compared side by side.
TEST(UpdateCheck, TheCheckAndTheProbeAskWithTheBuildsValues) {
    UpdateProgram p;
    p.server.route("/app" + std::string(kCheckPath), status_then(502, with_status(502)));
    // Both trailing slashes are dropped. The base in the query ends in %2Fapp, and the path is
    // /app/api-proxy/…
    ASSERT_TRUE(p.start(p.address("/app//")));
    ASSERT_TRUE(p.wait_check_done());
    auto requests = p.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // target, arch and current come from the build. base is the server address percent-encoded,
    // with ':' as %3A and '/' as %2F.
    std::string query = "/app/api-proxy/desktop/update?target=windows&arch=x86_64&current=1.8.0&base=https%3A%2F%2F127.0.0.1%3A" +
                        std::to_string(p.server.port()) + "%2Fapp";
    EXPECT_EQ(requests[0].target, query);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].target, query) << "the probe asks the same address with literal values";
    // The probe accepts any content type, while the check asks for JSON.
    EXPECT_EQ(requests[1].header("Accept"), "*/*");
}

// An http address is refused locally, and the server never sees a request, neither at start nor on
// a later check.
TEST(UpdateCheck, AnHttpAddressIsRefusedBeforeAnyRequest) {
    UpdateProgram p;
    std::string address = "http://127.0.0.1:" + std::to_string(p.server.port()) + "/app";
    ASSERT_TRUE(p.start(address));
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->text == "Update nur über https möglich"; }));
    // A later check gives the same.
    start_update_check(p.app(), address, false);
    // Right after the call the entry already shows the busy text; the refusal text replaces it
    // asynchronously.
    EXPECT_EQ(p.entry()->text, "Suche nach Updates…");
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->text == "Update nur über https möglich"; }));
    ASSERT_TRUE(p.settle());
    EXPECT_FALSE(p.entry()->enabled) << "retrying cannot help";
    EXPECT_THAT(p.notifications->bodies(), IsEmpty());
    EXPECT_THAT(p.server.requests(), IsEmpty());
}

// The notice memory shows each failure text once and shows a different text at once. A successful
// check clears it, so the same 404 is notified again.
TEST(UpdateCheck, ANoticeIsShownOncePerTextUntilACheckSucceeds) {
    UpdateProgram p;
    p.server.route("/missing" + std::string(kCheckPath), status_then(404, with_status(404)));
    p.server.route("/none" + std::string(kCheckPath), with_status(204));
    ASSERT_TRUE(p.start(std::nullopt));
    // Port 1 on loopback, which the test expects to give no connection.
    const std::string unreachable = "https://127.0.0.1:1/";
    // Runs one check with false as the third argument, then waits and settles. It uses EXPECT so
    // later steps still run if one check stalls.
    auto check = [&](const std::string& address) {
        start_update_check(p.app(), address, false);
        EXPECT_TRUE(p.wait_check_done());
        EXPECT_TRUE(p.settle());
    };
    check(unreachable);
    check(unreachable);
    // entry_texts() records every text the entry showed; back() is the latest.
    EXPECT_EQ(p.entry_texts().back(), "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen");
    EXPECT_THAT(p.notifications->bodies(), ElementsAre(kUnreachableBody)) << "the same text once";
    check(p.address("/missing"));
    EXPECT_THAT(p.notifications->bodies(), ElementsAre(kUnreachableBody, status_body(404)));
    // The 204 at /none is a successful check and empties the notice memory before /missing fails
    // again.
    check(p.address("/none"));
    check(p.address("/missing"));
    EXPECT_THAT(p.notifications->bodies(), ElementsAre(kUnreachableBody, status_body(404), status_body(404)))
        << "a success forgets the last notice";
}

// With the lock around the remembered notice text poisoned, the check can neither compare nor
// store, so both identical failures are notified.
TEST(UpdateCheck, APoisonedNoticeLockNotifiesEveryFailure) {
    UpdateProgram p;
    ASSERT_TRUE(p.start(std::nullopt));
    test::poison(core::get_last_check_notice(p.app()).text);
    for (int i = 0; i < 2; ++i) {
        start_update_check(p.app(), "https://127.0.0.1:1/", false);
        ASSERT_TRUE(p.wait_check_done());
        ASSERT_TRUE(p.settle());
    }
    EXPECT_THAT(p.notifications->bodies(), ElementsAre(kUnreachableBody, kUnreachableBody));
}

// A poisoned offer lock means the offer cannot be stored, yet the entry text and the
// update_available flag are still set.
TEST(UpdateCheck, AnOfferInAPoisonedLockIsLostButTheFlagIsSet) {
    UpdateProgram p;
    p.server.route("/app" + std::string(kCheckPath), release(p, "2.0.0"));
    ASSERT_TRUE(p.start(std::nullopt));
    test::poison(core::get_pending_update(p.app()).offer);
    start_update_check(p.app(), p.address("/app"), false);
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.entry()->text, "Auf Version 2.0.0 aktualisieren");
    EXPECT_FALSE(core::get_pending_update(p.app()).holds_offer());
    EXPECT_TRUE(core::get_update_flow(p.app()).update_available.load()) << "the next click installs at once";
}

// While install_running is set, a start leaves the entry and the offer untouched. Once the flag is
// cleared, a start first drops the offer, even with an address that cannot be parsed.
TEST(UpdateCheck, AStartChangesNothingWhileAnInstallRunsAndDropsAPendingOffer) {
    UpdateProgram p;
    p.server.route("/app" + std::string(kCheckPath), release(p, "1.9.0"));
    ASSERT_TRUE(p.start(p.address("/app")));
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_TRUE(p.settle());
    ASSERT_TRUE(core::get_pending_update(p.app()).holds_offer());

    // The flag is set by hand instead of running an install, so only the start's guard is
    // exercised.
    core::get_update_flow(p.app()).install_running = true;
    start_update_check(p.app(), p.address("/app"), false);
    EXPECT_EQ(p.entry()->text, "Auf Version 1.9.0 aktualisieren");
    EXPECT_TRUE(core::get_pending_update(p.app()).holds_offer());
    core::get_update_flow(p.app()).install_running = false;

    // An address that is no URL: the entry waits busy for the next start, no task runs.
    start_update_check(p.app(), "///", false);
    EXPECT_FALSE(core::get_pending_update(p.app()).holds_offer()) << "a new start forgets the offer";
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.entry()->text, "Suche nach Updates…");
    EXPECT_FALSE(p.entry()->enabled);
    // Only the first check reached the server; neither later start sent a request.
    EXPECT_EQ(p.requests("/app" + std::string(kCheckPath)), 1u);
}

// The check's answer is delayed 800 ms and the install starts meanwhile. The download waits 2500
// ms and then fails with 404, so the entry is enabled again at the end.
TEST(UpdateCheck, AnInstallThatStartsDuringTheCheckKeepsItsText) {
    UpdateProgram p;
    Route slow = release(p, "1.9.0");
    slow.delay_ms = 800;
    p.server.route("/app" + std::string(kCheckPath), slow);
    Route download;
    download.delay_ms = 2500;
    download.status = 404;
    p.server.route("/pkg", download);
    ASSERT_TRUE(p.start(p.address("/app")));
    // Waits until the server has counted the check request, so the check is surely in flight when
    // the install starts.
    ASSERT_TRUE(p.wait_for([&] { return p.requests("/app" + std::string(kCheckPath)) == 1; }));

    facilities::updater::FoundUpdate found;
    found.version = "1.9.0";
    found.download_url = p.server.url("/pkg");
    // Ten seconds exceed the 2.5 s delay, so the download ends by its 404 and not by a timeout.
    found.timeout = std::chrono::seconds(10);
    start_update_install(p.app(), found, "Auf Version 1.9.0 aktualisieren");
    // The check's answer arrives while the download waits; its outcome is dropped.
    p.wait_for([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(p.entry()->text, "Update wird heruntergeladen…");
    EXPECT_FALSE(core::get_update_flow(p.app()).update_available.load());
    EXPECT_THAT(p.notifications->bodies(), ElementsAre("Update wird heruntergeladen…")) << "no offer";
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
}

// Full path from offer to launch: check, click, second check, download, signature verification and
// installer start.
TEST(UpdateCheck, OfferThenClickChecksAgainAndInstallsWithoutASecondOffer) {
    UpdateProgram p;
    std::string package = testing::nsis_package(4096);
    Route document;
    // The package is signed with the test signing keys, so the release document's signature
    // matches the downloaded bytes.
    document.body = testing::release_document("1.9.0", p.server.url("/pkg"), testing::signing_keys().sign(package));
    p.server.route("/app" + std::string(kCheckPath), document);
    Route download;
    download.body = package;
    p.server.route("/pkg", download);
    ASSERT_TRUE(p.start(p.address("/app")));
    ASSERT_TRUE(p.wait_check_done());
    ASSERT_TRUE(p.settle());
    ASSERT_EQ(p.entry()->text, "Auf Version 1.9.0 aktualisieren");

    // Choosing "update" checks again, as the count of 2 shows, and installs without showing the
    // offer a second time.
    p.program.tray()->choose("update");
    // The launcher records when the launch ends; everything after this is read from its record.
    ASSERT_TRUE(p.wait_for([&] { return p.launcher->ended(); }));
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.requests("/app" + std::string(kCheckPath)), 2u) << "the click checks again";
    EXPECT_THAT(p.notifications->bodies(),
                ElementsAre("Neue Version 1.9.0 verfügbar – Aktualisieren über das Symbol im Infobereich.",
                            "Update wird heruntergeladen…"));
    EXPECT_TRUE(core::get_update_flow(p.app()).install_running.load()) << "stays set until the process ends";
    EXPECT_EQ(p.program.tray(), nullptr) << "the clean-up before exit removed the tray";
    EXPECT_TRUE(p.launcher->program().ends_with("/Vindora-1.9.0-installer.exe")) << p.launcher->program();
    EXPECT_EQ(p.launcher->parameters(), "/P /UPDATE /R /ARGS");
    EXPECT_EQ(p.launcher->installer_bytes(), package) << "the verified package, as downloaded";
}

// The setup page stores an address: a check of the new server starts, except
// while an install runs, which keeps the entry and the slot to itself.
TEST(UpdateCheck, SavingAnAddressOnTheSetupPageChecksThatServerUnlessAnInstallRuns) {
    UpdateProgram p;
    // Designated initializers must follow declaration order, so status is declared before delay_ms
    // in Route.
    p.server.route("/a" + std::string(kCheckPath), Route{.status = 204});
    p.server.route("/b" + std::string(kCheckPath), Route{.status = 204});
    p.server.route("/pkg", Route{.status = 404, .delay_ms = 1500});
    ASSERT_TRUE(p.start(std::nullopt));
    ASSERT_TRUE(p.settle());
    // Invokes the window's save_server_url command and waits for its answer; success is an ok
    // answer with a null value.
    auto save = [&](const std::string& address) {
        auto answer = p.program.window()->invoke("save_server_url", shell::Json{{"url", address}});
        EXPECT_TRUE(p.wait_for([&] { return answer->answered; }));
        return answer->ok && answer->value.is_null();
    };

    ASSERT_TRUE(save(p.address("/a")));
    ASSERT_TRUE(p.wait_check_done());
    EXPECT_EQ(p.requests("/a" + std::string(kCheckPath)), 1u);
    EXPECT_EQ(p.entry()->text, kNoUpdate);

    // Back on the setup page while a download runs.
    p.program.tray()->choose("change_server");
    ASSERT_TRUE(p.settle());
    facilities::updater::FoundUpdate found;
    found.version = "1.9.0";
    found.current_version = "1.8.0";
    found.download_url = p.server.url("/pkg");
    // The download timeout comes from the test environment and not from a literal.
    found.timeout = p.environment.download_timeout;
    start_update_install(p.app(), found, "Auf Version 1.9.0 aktualisieren");
    // Saved during the download: the address is stored, but no check starts and the entry keeps
    // the install's text.
    ASSERT_TRUE(save(p.address("/b")));
    EXPECT_EQ(p.entry()->text, "Update wird heruntergeladen…") << "the install keeps the entry";
    EXPECT_FALSE(p.entry()->enabled);
    ASSERT_TRUE(p.wait_for([&] { return p.entry()->enabled; }));
    ASSERT_TRUE(p.settle());
    EXPECT_EQ(p.requests("/b" + std::string(kCheckPath)), 0u) << "no check while the install ran";
    EXPECT_EQ(core::load_server_url(p.app()), p.address("/b")) << "stored all the same";
    // After the failed download the entry returns to the offer text that was passed to
    // start_update_install.
    EXPECT_EQ(p.entry()->text, "Auf Version 1.9.0 aktualisieren");
}

// A version that is not semver is shown verbatim. A beta string with a g-prefixed hash is shown as
// a beta by that hash.
TEST(UpdateCheck, AVersionThatDoesNotParseIsOfferedAsReported) {
    auto current = base::semver::Version::parse("1.8.0");
    ASSERT_TRUE(current);
    auto texts = found_update_offer_texts(*current, "2026.1");
    EXPECT_EQ(texts.menu_text, "Auf Version 2026.1 aktualisieren");
    EXPECT_EQ(texts.notification_text,
              "Neue Version 2026.1 verfügbar – Aktualisieren über das Symbol im Infobereich.");
    EXPECT_EQ(found_update_offer_texts(*current, "1.8.0-beta.g1234567").menu_text,
              "Auf Beta-Stand 1234567 aktualisieren");
}

// 401 and 403 are refusals with a longer body; every other status, 200 included, gets the plain
// status body; no status means no connection.
TEST(UpdateCheck, FailureTextsByStatus) {
    struct Row {
        std::optional<std::uint16_t> status;
        const char* entry;
        bool refusal;
    };
    const Row rows[] = {
        {401, "Update-Prüfung fehlgeschlagen (HTTP 401) – erneut prüfen", true},
        {403, "Update-Prüfung fehlgeschlagen (HTTP 403) – erneut prüfen", true},
        {400, "Update-Prüfung fehlgeschlagen (HTTP 400) – erneut prüfen", false},
        {402, "Update-Prüfung fehlgeschlagen (HTTP 402) – erneut prüfen", false},
        {200, "Update-Prüfung fehlgeschlagen (HTTP 200) – erneut prüfen", false},
        {std::nullopt, "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen", false},
    };
    for (const auto& row : rows) {
        auto texts = check_failure_texts(row.status);
        EXPECT_EQ(texts.entry_text, row.entry);
        // No status is tested first, since refusal only matters for rows that carry a status.
        if (!row.status) {
            EXPECT_EQ(texts.body, kUnreachableBody);
        } else if (row.refusal) {
            EXPECT_TRUE(texts.body.starts_with("Der Server hat die Update-Anfrage mit HTTP " +
                                               std::to_string(*row.status) + " abgewiesen."))
                << texts.body;
        } else {
            EXPECT_EQ(texts.body, status_body(*row.status));
        }
    }
}

}  // namespace
}  // namespace vindora::update
