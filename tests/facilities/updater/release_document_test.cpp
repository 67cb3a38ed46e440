/*
 * Checks how read_release_document turns a JSON outline into a ReleaseDocument: which forms it
 * accepts and normalizes, which error it gives first, the RFC 3339 check used for pub_date, and
 * the outline reader itself. Each body is parsed by read_json_outline to kReleaseDocumentDepth and
 * then read, so a bad JSON text fails before any field is looked at. The cases show the version
 * loses leading lower-case "v"s, "name" may stand for "version", and URLs are normalized. Errors
 * come in document order, type errors before missing fields. The outline keeps member order and
 * duplicate keys and drops nodes below the depth limit.
 */
#include "facilities/updater/release_document.hpp"

#include <gtest/gtest.h>

#include "base/json/json_outline.hpp"

namespace vindora::facilities::updater {
namespace {

using base::json::read_json_outline;

// Parsing and reading are two steps; a parse failure is marked "not JSON:" so it cannot be
// mistaken for a reading error.
base::Result<ReleaseDocument> read(const std::string& body) {
    auto outline = read_json_outline(body, kReleaseDocumentDepth);
    if (!outline) return base::make_error("not JSON: " + outline.message());
    return read_release_document(*outline);
}

// One valid platform entry, reused inside several documents below.
const std::string kEntry = R"({"url":"https://dl.example/app.exe","signature":"c2ln"})";

TEST(ReleaseDocumentReading, AcceptsTheDocumentsTheServerMaySend) {
    struct Case {
        std::string body;
        const char* version;
        bool with_platforms;
        const char* url;  // the top-level url, or the windows-x86_64 entry's
    } cases[] = {
        {R"({"version":"1.9.0","url":"https://dl.example/a.exe","signature":"s"})", "1.9.0", false,
         "https://dl.example/a.exe"},
        {R"({"version":"v1.9.0","url":"https://dl.example/a.exe","signature":"s"})", "1.9.0", false,
         "https://dl.example/a.exe"},
        {R"({"version":"vv1.9.0-beta.g1+b","url":"https://dl.example/a.exe","signature":"s"})",
         "1.9.0-beta.g1+b", false, "https://dl.example/a.exe"},
        {R"({"name":"1.9.0","url":"HTTPS://DL.example:443/a b.exe","signature":"s"})", "1.9.0", false,
         "https://dl.example/a%20b.exe"},
        {R"({"url":"https://dl.example/a.exe","signature":"s","version":"2.0.0","notes":null,"pub_date":null})",
         "2.0.0", false, "https://dl.example/a.exe"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":)" + kEntry + "}}", "1.9.0", true,
         "https://dl.example/app.exe"},
        // With platforms, the top-level url and signature are not needed...
        {R"({"version":"1.9.0","platforms":{"linux-x86_64":)" + kEntry + "}}", "1.9.0", true, nullptr},
        // ...and other keys, nested to any depth, are skipped.
        {R"({"extra":{"a":[[[[{"b":[1,2,{"c":null}]}]]]]},"version":"1.9.0","platforms":{"windows-x86_64":)"
             R"({"url":"https://dl.example/app.exe","signature":"c2ln","size":{"x":[1]}}},"z":1})",
         "1.9.0", true, "https://dl.example/app.exe"},
        {" \n\t" R"({"version":"1.9.0","url":"https://dl.example/a.exe","signature":"s"})" "\r\n", "1.9.0", false,
         "https://dl.example/a.exe"},
    };
    for (const auto& c : cases) {
        auto doc = read(c.body);
        ASSERT_TRUE(doc) << c.body << "\n" << doc.message();
        EXPECT_EQ(doc->version.to_string(), c.version) << c.body;
        EXPECT_EQ(doc->platforms.has_value(), c.with_platforms) << c.body;
        // A null url means the windows-x86_64 entry is absent, so only the version and the
        // presence of platforms are checked.
        if (c.url == nullptr) continue;
        if (c.with_platforms) {
            ASSERT_NE(doc->platform("windows-x86_64"), nullptr) << c.body;
            EXPECT_EQ(doc->platform("windows-x86_64")->url, c.url);
            EXPECT_EQ(doc->platform("windows-x86_64")->signature, "c2ln");
        } else {
            EXPECT_EQ(doc->url, c.url) << c.body;
        }
    }
}

// At the top level a repeated key is an error, but inside platforms the later of two equal keys
// replaces the earlier, so the map holds 2 entries, not 3.
TEST(ReleaseDocumentReading, KeepsNotesDateAndEveryPlatformEntry) {
    auto doc = read(R"({"version":"1.9.0","notes":"Neu: Ä","pub_date":"2026-01-31T12:00:00Z","platforms":{)"
                    R"("windows-x86_64-nsis":{"url":"https://dl.example/n.exe","signature":"n"},)"
                    R"("windows-x86_64":{"url":"https://dl.example/w.exe","signature":"w"},)"
                    R"("windows-x86_64":{"url":"https://dl.example/w2.exe","signature":"w2"}}})");
    ASSERT_TRUE(doc) << doc.message();
    EXPECT_EQ(doc->notes, "Neu: \u00c4");
    EXPECT_EQ(doc->pub_date, "2026-01-31T12:00:00Z");
    ASSERT_EQ(doc->platforms->size(), 2u);
    EXPECT_EQ(doc->platform("windows-x86_64-nsis")->signature, "n");
    EXPECT_EQ(doc->platform("windows-x86_64")->signature, "w2");  // the later of two equal keys
    EXPECT_EQ(doc->platform("windows-x86_64-msi"), nullptr);
}

// The first error wins: "notes":5 before a missing version gives the type error, while
// "pub_date":"yesterday" gives "missing field `version`", so the date value is only checked once
// the required fields are present.
TEST(ReleaseDocumentReading, RefusesWithTheFirstErrorMet) {
    struct Case {
        std::string body;
        std::string error;  // exact, or a prefix when it ends in "*"
    } cases[] = {
        {R"({"version":"V1.9.0","url":"https://dl.example/a.exe","signature":"s"})",
         R"(invalid value: string "V1.9.0", expected a semantic version*)"},
        {R"({"version":"1.9","url":"https://dl.example/a.exe","signature":"s"})",
         R"(invalid value: string "1.9", expected a semantic version*)"},
        {R"({"version":"1.9.0","name":"1.9.0","url":"https://dl.example/a.exe","signature":"s"})",
         "duplicate field `version`"},
        {R"({"name":"1.9.0","version":"1.9.0","url":"https://dl.example/a.exe","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.9.0","version":"1.9.0","url":"https://dl.example/a.exe","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.9.0","url":"https://dl.example/a.exe","url":"https://evil.example/","signature":"s"})",
         "duplicate field `url`"},
        {R"({"version":"1.9.0","url":"https://dl.example/a.exe","signature":"s","notes":"a","notes":"b"})",
         "duplicate field `notes`"},
        {R"({"url":"https://dl.example/a.exe","signature":"s"})", "missing field `version`"},
        {R"({})", "missing field `version`"},
        {R"({"version":5,"url":"https://dl.example/a.exe","signature":"s"})", "invalid type: number 5*"},
        {R"({"version":"1.9.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.9.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.9.0","url":"https://dl.example/a.exe"})",
         "the `signature` field was not set on the updater response"},
        // The top-level url must be absolute even when platforms decides.
        {R"({"version":"1.9.0","url":"/a.exe","platforms":{"windows-x86_64":)" + kEntry + "}}",
         R"(invalid value: string "/a.exe", expected an absolute URL*)"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":{"url":"https://dl.example/a.exe"}}})",
         "missing field `signature`"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":{}}})", "missing field `url`"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":{"url":"a.exe","signature":"s"}}})",
         R"(invalid value: string "a.exe", expected an absolute URL*)"},
        // Every entry is read, also one that would not be used.
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":)" + kEntry + R"(,"linux-x86_64":{"url":1}}})",
         "invalid type: number 1*"},
        {R"({"version":"1.9.0","platforms":{"windows-x86_64":"https://dl.example/a.exe"}})", "invalid type: string*"},
        {R"({"version":"1.9.0","platforms":null,"url":"https://dl.example/a.exe","signature":"s"})",
         "invalid type: null*"},
        {R"({"version":"1.9.0","platforms":[],"url":"https://dl.example/a.exe","signature":"s"})",
         "invalid type: an array*"},
        {R"({"version":"1.9.0","url":null,"signature":"s"})", "invalid type: null*"},
        {R"({"version":"1.9.0","url":"https://dl.example/a.exe","signature":true})", "invalid type: boolean true*"},
        {R"({"version":"1.9.0","notes":5,"url":"https://dl.example/a.exe","signature":"s"})",
         "invalid type: number 5*"},
        {R"({"version":"1.9.0","pub_date":"2026-01-31","url":"https://dl.example/a.exe","signature":"s"})",
         R"(invalid value: string "2026-01-31", expected an RFC 3339 date and time)"},
        // Errors while reading come in document order, before missing fields.
        {R"({"notes":5})", "invalid type: number 5*"},
        {R"({"pub_date":"yesterday"})", "missing field `version`"},
        {R"(["1.9.0"])", "invalid type: an array, expected a release document"},
        {R"("1.9.0")", R"(invalid type: string "1.9.0", expected a release document)"},
        {R"(null)", "invalid type: null, expected a release document"},
    };
    for (const auto& c : cases) {
        auto doc = read(c.body);
        ASSERT_FALSE(doc) << c.body;
        // A trailing "*" marks an expected prefix; the part after it, such as the text naming the
        // expected type, is not compared.
        if (c.error.back() == '*')
            EXPECT_EQ(doc.message().substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << c.body;
        else
            EXPECT_EQ(doc.message(), c.error) << c.body;
    }
}

// Date and time must both be there with a seconds field and an offset of Z or ±HH:MM (lower-case t
// and z allowed, a fraction needs digits); the leap-year rule refuses 1900-02-29, and second 60
// passes at 23:59 but not at 12:30.
TEST(Rfc3339, AcceptsDateAndTimeWithOffsetOnly) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2026-01-31T12:00:00Z", true},
        {"2026-01-31t12:00:00z", true},
        {"2026-01-31T12:00:00.123456789+01:00", true},
        {"2026-01-31T23:59:59-23:59", true},
        {"2024-02-29T00:00:00Z", true},
        {"2016-12-31T23:59:60Z", true},
        {"2026-01-31", false},
        {"2026-01-31T12:00Z", false},
        {"2026-01-31T12:00:00", false},
        {"2026-01-31 12:00:00Z", false},
        {"2026-01-31T12:00:00.Z", false},
        {"2026-01-31T12:00:00+0100", false},
        {"2026-01-31T12:00:00+24:00", false},
        {"2026-13-01T00:00:00Z", false},
        {"2026-00-01T00:00:00Z", false},
        {"2025-02-29T00:00:00Z", false},
        {"1900-02-29T00:00:00Z", false},
        {"2026-04-31T00:00:00Z", false},
        {"2026-01-31T24:00:00Z", false},
        {"2026-01-31T12:60:00Z", false},
        {"2026-01-31T12:30:60Z", false},
        {"2026-01-31T12:00:00Zjunk", false},
        {"26-01-31T12:00:00Z", false},
        {"", false},
    };
    // The text is streamed on failure to show which input gave the wrong verdict.
    for (const auto& c : cases) EXPECT_EQ(is_rfc3339_date_time(c.text), c.ok) << c.text;
}

// The root counts as depth 0: with a limit of 2, "x" at depth 2 keeps its kind but not its
// contents; with a limit of 1, "a" stays an object with no members.
TEST(JsonOutline, KeepsOrderAndDuplicatesAndCutsAtTheDepth) {
    // The two "b" members stay separate and in order, rather than one replacing the other.
    auto root = read_json_outline(R"({"b":1,"a":{"x":[{"deep":true}]},"b":"two"})", 2);
    ASSERT_TRUE(root) << root.message();
    ASSERT_EQ(root->members.size(), 3u);
    EXPECT_EQ(root->members[0].name, "b");
    EXPECT_EQ(root->members[0].value.text, "1");
    EXPECT_EQ(root->members[1].name, "a");
    EXPECT_EQ(root->members[2].value.text, "two");
    const JsonNode& x = root->members[1].value.members.at(0).value;  // depth 2
    EXPECT_EQ(x.kind, JsonNode::Kind::array);

    auto deep = read_json_outline(R"({"a":{"b":{"c":1}}})", 1);
    ASSERT_TRUE(deep);
    const JsonNode& a = deep->members.at(0).value;
    EXPECT_EQ(a.kind, JsonNode::Kind::object);
    EXPECT_TRUE(a.members.empty());  // its members lie below the kept depth
}

// Anything besides one JSON value with optional surrounding whitespace is refused: empty text,
// trailing text, a second value, a trailing comma, a byte that is not valid UTF-8, an unclosed
// array, a missing colon, a cut literal, and a leading byte-order mark.
TEST(JsonOutline, RefusesWhatIsNotOneJsonValue) {
    for (const char* text : {"", "   ", "<html></html>", R"({"version":"1.9.0"}x)", R"({"a":1}{"b":2})",
                             R"({"a":1,})", "{\"a\":\"\xff\"}", "[1,2", R"({"a" 1})", "nul",
                             "\xEF\xBB\xBF{\"version\":\"1.9.0\"}"}) {
        EXPECT_FALSE(read_json_outline(text, 3)) << text;
    }
    // A trailing line end is only whitespace and is accepted.
    EXPECT_TRUE(read_json_outline("{\"a\":1}\n", 3));
}

TEST(JsonOutline, SurvivesVeryDeepNesting) {
    // 200000 nested arrays, far below the kept depth, must still give the root with its two
    // members.
    std::string deep = R"({"version":"1.9.0","x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    auto root = read_json_outline(deep, kReleaseDocumentDepth);
    ASSERT_TRUE(root) << root.message();
    EXPECT_EQ(root->members.size(), 2u);
}

}  // namespace
}  // namespace vindora::facilities::updater
