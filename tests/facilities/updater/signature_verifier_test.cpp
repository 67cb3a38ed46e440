// Signatures made with Debian's minisign tool when the tests are built; where
// the tool runs (not under Wine), every verdict is compared with `minisign -V`
// on the same files. The same cases run against each implementation of the
// primitives.
#include "facilities/updater/signature_verifier.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "facilities/updater/installer_test_support.hpp"
#include "facilities/updater/signature_primitives.hpp"

#ifndef VINDORA_SIGNATURE_FIXTURES
#error "VINDORA_SIGNATURE_FIXTURES must name the folder of keys and signatures"
#endif
#ifndef VINDORA_MINISIGN
#error "VINDORA_MINISIGN must name the minisign program, or be empty where it cannot run"
#endif

namespace vindora::facilities::updater {
namespace {

// Empty where minisign cannot run; the cross-checks with minisign are then skipped.
constexpr std::string_view kMinisign = VINDORA_MINISIGN;

namespace fs = std::filesystem;
namespace b64 = base::base64;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Output is discarded through the shell so the test log stays clean; only the exit status is used,
// 0 meaning success.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// getline drops each '\n' but keeps a '\r', and a final line end adds no empty line: "a\nb\n" and
// "a\nb" both give {"a","b"}.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// end follows every line, the last included, so split then join always ends the text with a line
// end.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + std::string(end);
    return out;
}

// A base64 line of a minisign file with its bytes changed by edit.
std::string edit_line_bytes(const std::string& line, const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    auto bytes = b64::decode(line);
    EXPECT_TRUE(bytes.ok()) << line;
    edit(*bytes);
    return b64::encode(*bytes);
}

// The three inputs as files: package, signature file text, public-key file text.
struct Inputs {
    std::string package;
    std::string signature;
    std::string key;
};

class SignatureTest : public ::testing::Test {
protected:
    // Runs once for the suite; the static paths are shared by every test in it.
    static void SetUpTestSuite() {
        fixtures_ = VINDORA_SIGNATURE_FIXTURES;
        dir_ = testing::make_scratch_folder("vindora-signature");
    }

    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // By default the key is "a", so a signature by key "b" is checked against the wrong key.
    static Inputs signed_by(const std::string& signature_file, const std::string& key = "a") {
        return {read_file(fixtures_ / "package"), read_file(fixtures_ / signature_file),
                read_file(fixtures_ / (key + ".pub"))};
    }

    // minisign's verdict on the same inputs, written as files.
    static bool minisign_accepts(const Inputs& in) {
        write_file(dir_ / "check.bin", in.package);
        write_file(dir_ / "check.minisig", in.signature);
        write_file(dir_ / "check.pub", in.key);
        return run(std::string(kMinisign) + " -V -q -p " + (dir_ / "check.pub").string() + " -x " + (dir_ / "check.minisig").string() +
                   " -m " + (dir_ / "check.bin").string()) == 0;
    }

    // verify_update_signature takes the signature and key file texts as base64 strings, as the
    // encoding here shows.
    static base::Result<void> verify(const Inputs& in) {
        return verify_update_signature(
            std::span(reinterpret_cast<const std::uint8_t*>(in.package.data()), in.package.size()),
            b64::encode(in.signature), b64::encode(in.key));
    }

    static inline fs::path fixtures_;  // made by make_signature_fixtures.sh
    static inline fs::path dir_;       // the inputs handed to minisign
};

// The empty text means the check is expected to succeed; the others are the exact failure messages
// compared against.
constexpr std::string_view kAccepted = "";
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kFailed = "The signature verification failed";

TEST_F(SignatureTest, AgreesWithMinisignOnEveryVerdict) {
    using Edit = std::function<void(Inputs&)>;
    // Rejoining with "\n" also normalizes line ends and adds one after the last line.
    auto sig_lines = [](Inputs& in, const std::function<void(std::vector<std::string>&)>& edit) {
        auto lines = split_lines(in.signature);
        edit(lines);
        in.signature = join_lines(lines);
    };
    auto key_lines = [](Inputs& in, const std::function<void(std::vector<std::string>&)>& edit) {
        auto lines = split_lines(in.key);
        edit(lines);
        in.key = join_lines(lines);
    };
    struct Case {
        const char* name;
        const char* signature_file;
        Edit edit;
        std::string_view error;
    };
    // Legacy signatures are checked over the whole message, and this build caps that message at
    // kEd25519MaxMessage bytes.
    const std::string legacy_limit_error =
        "this build cannot check a legacy signature over more than " + std::to_string(kEd25519MaxMessage) +
        " bytes; sign the package in minisign's default (prehashed) form";
    // The fixture package may be larger or smaller than the cap, so the expected verdict for the
    // two legacy rows over it depends on this.
    const bool legacy_fits = signed_by("a-legacy.minisig").package.size() <= kEd25519MaxMessage;
    const Case cases[] = {
        {"prehashed signature", "a.minisig", [](Inputs&) {}, kAccepted},
        {"legacy signature over the package itself", "a-legacy.minisig", [](Inputs&) {},
         legacy_fits ? kAccepted : std::string_view(legacy_limit_error)},
        {"legacy signature over a small package", "a-small-legacy.minisig",
         [](Inputs& in) { in.package = read_file(fixtures_ / "small-package"); }, kAccepted},
        {"changed small package, legacy", "a-small-legacy.minisig",
         [](Inputs& in) {
             in.package = read_file(fixtures_ / "small-package");
             // Flipping the lowest bit of one byte changes the message, so the legacy check fails.
             in.package[10] ^= 1;
         },
         kFailed},
        {"CRLF line ends in both files", "a.minisig",
         [](Inputs& in) {
             // Both files rewritten with CRLF must still verify; split_lines leaves the '\r' for
             // join_lines to keep.
             in.signature = join_lines(split_lines(in.signature), "\r\n");
             in.key = join_lines(split_lines(in.key), "\r\n");
         },
         kAccepted},
        {"no line end after the last line", "a.minisig", [](Inputs& in) { in.signature.pop_back(); }, kAccepted},
        {"changed package", "a.minisig", [](Inputs& in) { in.package[500] ^= 1; }, kFailed},
        {"changed package, legacy", "a-legacy.minisig", [](Inputs& in) { in.package.push_back('x'); },
         legacy_fits ? kFailed : std::string_view(legacy_limit_error)},
        {"edited trusted comment", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[2] += "x"; }); }, kFailed},
        {"changed signature bytes", "a.minisig",
         [&](Inputs& in) {
             // Decoded, the signature line starts with two algorithm bytes and an eight-byte key
             // id, so byte 40 lies inside the signature itself.
             sig_lines(in, [](auto& l) { l[1] = edit_line_bytes(l[1], [](auto& b) { b[40] ^= 0x10; }); });
         },
         kFailed},
        {"changed global signature", "a.minisig",
         [&](Inputs& in) {
             // The fourth line is the global signature; changing its first byte fails the check.
             sig_lines(in, [](auto& l) { l[3] = edit_line_bytes(l[3], [](auto& b) { b[0] ^= 0x01; }); });
         },
         kFailed},
        {"signature by another key", "b.minisig", [](Inputs&) {}, kOtherKey},
        {"another key's signature under the trusted key id", "b.minisig",
         [&](Inputs& in) {
             // Copying key a's eight key-id bytes into b's signature makes the ids match, so the
             // check goes on to verification and fails there with kFailed instead of kOtherKey.
             auto key_id = b64::decode(split_lines(in.key)[1]).value();
             sig_lines(in, [&](auto& l) {
                 l[1] = edit_line_bytes(l[1], [&](auto& b) { std::copy(key_id.begin() + 2, key_id.begin() + 10, b.begin() + 2); });
             });
         },
         kFailed},
        {"signature algorithm Ex", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[1] = edit_line_bytes(l[1], [](auto& b) { b[1] = 'x'; }); }); },
         kUnsupported},
        {"key algorithm Ex", "a.minisig",
         [&](Inputs& in) { key_lines(in, [](auto& l) { l[1] = edit_line_bytes(l[1], [](auto& b) { b[1] = 'x'; }); }); },
         kUnsupported},
        {"signature file of one line", "a.minisig", [&](Inputs& in) { sig_lines(in, [](auto& l) { l.resize(1); }); },
         kInvalidEncoding},
        {"signature file of two lines", "a.minisig", [&](Inputs& in) { sig_lines(in, [](auto& l) { l.resize(2); }); },
         kInvalidEncoding},
        {"signature file of three lines", "a.minisig", [&](Inputs& in) { sig_lines(in, [](auto& l) { l.resize(3); }); },
         kInvalidEncoding},
        {"empty signature file", "a.minisig", [](Inputs& in) { in.signature.clear(); }, kInvalidEncoding},
        {"shortened signature line", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[1].resize(l[1].size() - 4); }); }, kInvalidEncoding},
        {"shortened global signature line", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[3].resize(l[3].size() - 4); }); }, kInvalidEncoding},
        {"bad base64 in the signature line", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[1][10] = '!'; }); }, kInvalidEncoding},
        {"bad base64 in the global signature line", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[3][10] = '-'; }); }, kInvalidEncoding},
        {"no trusted-comment prefix", "a.minisig",
         [&](Inputs& in) { sig_lines(in, [](auto& l) { l[2] = "trusted comment:" + l[2].substr(17); }); },
         kInvalidEncoding},
        {"key file of one line", "a.minisig", [&](Inputs& in) { key_lines(in, [](auto& l) { l.resize(1); }); },
         kInvalidEncoding},
        {"shortened key line", "a.minisig",
         [&](Inputs& in) { key_lines(in, [](auto& l) { l[1].resize(l[1].size() - 4); }); }, kInvalidEncoding},
        {"bad base64 in the key line", "a.minisig",
         [&](Inputs& in) { key_lines(in, [](auto& l) { l[1][5] = '*'; }); }, kInvalidEncoding},
        {"broken key and broken signature: the key is reported", "a.minisig",
         [&](Inputs& in) {
             // The key is read before the signature, so a bad key algorithm is reported even
             // though the signature file is empty.
             key_lines(in, [](auto& l) { l[1] = edit_line_bytes(l[1], [](auto& b) { b[0] = 'X'; }); });
             in.signature.clear();
         },
         kUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = signed_by(c.signature_file);
        c.edit(in);
        auto result = verify(in);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << result.message();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), c.error);
        }
        // minisign has no bound on legacy messages.
        if (!kMinisign.empty() && (result.ok() || result.message() != legacy_limit_error)) {
            EXPECT_EQ(minisign_accepts(in), result.ok()) << "minisign disagrees";
        }
    }
}

// Base64 errors are reported with the decoder's own text, and the key is decoded first: in the
// last case the key's "-" is reported, not the signature's "!".
TEST_F(SignatureTest, ReportsKeyAndSignatureTextsThatAreNotBase64OrNotUtf8) {
    Inputs in = signed_by("a.minisig");
    auto package = std::span(reinterpret_cast<const std::uint8_t*>(in.package.data()), in.package.size());
    const std::string good_sig = b64::encode(in.signature);
    const std::string good_key = b64::encode(in.key);
    // Valid base64 whose decoded bytes are not UTF-8 gets the "could not be decoded" message
    // instead of a base64 error.
    const std::string not_utf8 = b64::encode(std::string_view("untrusted comment: \xff\xfe\n"));
    auto undecodable = [](const std::string& text) {
        return "The signature " + text +
               " could not be decoded, please check if it is a valid base64 string. The signature must be the "
               "contents of the `.sig` file generated by the packaging tool, as a string.";
    };
    struct Case {
        const char* name;
        std::string signature, key, error;
    };
    const Case cases[] = {
        {"key with a line end in its base64", good_sig, good_key + "\n",
         "Invalid symbol 10, offset " + std::to_string(good_key.size()) + "."},
        {"signature in the URL-safe alphabet", "ab-d", good_key, "Invalid symbol 45, offset 2."},
        {"signature cut short", good_sig.substr(0, good_sig.size() - 1), good_key, "Invalid padding"},
        {"signature of odd length", "abcde", good_key, "Invalid input length: 5"},
        {"signature with unused bits set", "ab==", good_key, "Invalid last symbol 98, offset 1."},
        {"key that is not UTF-8", good_sig, not_utf8, undecodable(not_utf8)},
        {"signature that is not UTF-8", not_utf8, good_key, undecodable(not_utf8)},
        {"the raw signature file instead of its base64", in.signature, good_key, "Invalid symbol 32, offset 9."},
        {"broken key beside a broken signature", "!!!!", "ab-d", "Invalid symbol 45, offset 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = verify_update_signature(package, c.signature, c.key);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.error);
    }
    // The same package with the well-formed texts verifies, so the failures above come from the
    // texts alone.
    EXPECT_TRUE(verify_update_signature(package, good_sig, good_key).ok());
}

// The digest over pieces is the digest of the whole, for any cut, and the
// known value of RFC 7693's example.
TEST(Blake2b512Stream, GivesTheDigestOfTheWholeForAnyCut) {
    auto bytes = [](std::string_view s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    auto hex = [](const Blake2b512Digest& d) {
        std::string out;
        // Each byte becomes two lower-case hex digits, high half first.
        for (auto b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
        return out;
    };
    Blake2b512Stream abc;
    abc.update(bytes("a"));
    // An empty update must leave the state unchanged.
    abc.update(bytes(""));
    abc.update(bytes("bc"));
    EXPECT_EQ(hex(abc.finish()),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc95"
              "18d38aa8dbf1925ab92386edd4009923");

    std::string data(300000, '\0');
    // Multiplying by 7919 and shifting gives varied byte values, so misplaced or repeated bytes
    // would change the digest.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    const auto whole = blake2b_512(bytes(data));
    // Cuts inside and on BLAKE2b's 128-byte blocks.
    for (std::size_t piece : {1u, 127u, 128u, 129u, 4096u, 65537u, 300000u}) {
        SCOPED_TRACE(piece);
        Blake2b512Stream stream;
        // substr clips the last piece, so for example pieces of 65537 end with a piece of 37856
        // bytes.
        for (std::size_t at = 0; at < data.size(); at += piece) stream.update(bytes(std::string_view(data).substr(at, piece)));
        EXPECT_EQ(stream.finish(), whole);
    }
    Blake2b512Stream empty;
    // A stream with no updates must give the digest of the empty input.
    EXPECT_EQ(empty.finish(), blake2b_512({}));
}

// The check over pieces gives the verdict of the check over the whole.
TEST_F(SignatureTest, ThePackageInPiecesGetsTheVerdictOfTheWhole) {
    struct Case {
        const char* name;
        const char* signature_file;
        const char* package_file;
        std::function<void(std::string&)> edit;
        std::string_view error;
    };
    // Each case runs with the digest on the caller's thread and on its own, and in pieces of 1,
    // 100 and 16384 bytes and the whole package.
    const Case cases[] = {
        {"prehashed", "a.minisig", "package", [](std::string&) {}, kAccepted},
        {"legacy", "a-small-legacy.minisig", "small-package", [](std::string&) {}, kAccepted},
        {"prehashed, a changed last byte", "a.minisig", "package", [](std::string& p) { p.back() ^= 1; }, kFailed},
        {"prehashed, one byte more", "a.minisig", "package", [](std::string& p) { p.push_back('x'); }, kFailed},
        {"legacy, a changed first byte", "a-small-legacy.minisig", "small-package", [](std::string& p) { p[0] ^= 1; },
         kFailed},
        {"another key", "b.minisig", "package", [](std::string&) {}, kOtherKey},
    };
    const std::string key = b64::encode(read_file(fixtures_ / "a.pub"));
    for (const auto& c : cases) {
        std::string package = read_file(fixtures_ / c.package_file);
        c.edit(package);
        const auto all = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
        for (bool own_thread : {false, true})
        for (std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{16384}, package.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) +
                         (own_thread ? ", digest on its own thread" : ""));
            // A fresh verifier for each combination, since a verifier is fed once and finished
            // once.
            PackageVerifier verifier(b64::encode(read_file(fixtures_ / c.signature_file)), key, own_thread);
            // std::min clips the last piece so the subspan never runs past the end.
            for (std::size_t at = 0; at < all.size(); at += piece) verifier.add(all.subspan(at, std::min(piece, all.size() - at)));
            auto result = verifier.finish(all);
            if (c.error.empty()) {
                EXPECT_TRUE(result.ok()) << result.message();
            } else {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.message(), c.error);
            }
        }
    }
    // Past a few blocks of the own thread, and dropped unfinished.
    {
        // A large input fed to a verifier with its own digest thread and then destroyed without
        // finish; the block scope ends its life here, and the test only passes if that returns.
        std::string big(5 * 1024 * 1024 + 3, 'x');
        PackageVerifier dropped(b64::encode(read_file(fixtures_ / "a.minisig")), key, true);
        dropped.add(std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()));
    }
    // The pieces are what is signed: the block given at the end is not read
    // again for a prehashed signature, and bytes not added do not count.
    std::string package = read_file(fixtures_ / "package");
    const auto all = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    PackageVerifier short_one(b64::encode(read_file(fixtures_ / "a.minisig")), key);
    // All but the last byte are added while finish gets the whole package, so the prehashed check
    // fails: only added bytes count.
    short_one.add(all.first(all.size() - 1));
    auto result = short_one.finish(all);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), kFailed);
}

}  // namespace
}  // namespace vindora::facilities::updater
