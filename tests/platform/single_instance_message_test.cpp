// The text a second start sends and the running copy's reading of it: the
// same function on both systems.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace vindora::platform {
namespace {

using namespace std::string_literals;

TEST(SecondStartMessage, IsTheFolderABarAndTheArgumentsJoinedWithBarsThenANul) {
    // Bars are written as they are, with no escaping. The empty last argument still leaves its bar
    // before the NUL.
    EXPECT_EQ(encode_second_start("C:\\Users\\ada", {"C:\\vindora.exe", "--x", ""}),
              "C:\\Users\\ada|C:\\vindora.exe|--x|\0"s);
    // Even with no folder and no arguments, the separating bar is written, giving "|" and a NUL.
    EXPECT_EQ(encode_second_start("", {}), "|\0"s);
    // A single argument follows the folder with no trailing bar.
    EXPECT_EQ(encode_second_start("/home/ada", {"vindora-desktop"}), "/home/ada|vindora-desktop\0"s);
}

// Decoding stops at the first NUL or at the end of the bytes. It then replaces invalid UTF-8 with
// U+FFFD (EF BF BD) and splits at every bar: the first piece is the folder and the rest are
// arguments. A bar inside a folder or argument therefore cannot survive a round trip.
TEST(SecondStartMessage, IsReadUpToTheFirstNulReplacingInvalidUtf8AndSplitAtEveryBar) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string cwd;
        std::vector<std::string> args;
    } cases[] = {
        {"round trip", encode_second_start("/home/ada", {"/usr/bin/vindora", "Grüße"}), "/home/ada",
         {"/usr/bin/vindora", "Grüße"}},
        {"a bar inside an argument splits it", encode_second_start("/w", {"prog", "a|b"}), "/w", {"prog", "a", "b"}},
        {"a bar in the folder: the first piece is the folder", "C:\\a|b|prog\0"s, "C:\\a", {"b", "prog"}},
        {"empty pieces count, also at the end", "|a||\0"s, "", {"a", "", ""}},
        {"no bar: only a folder", "/only\0"s, "/only", {}},
        {"nothing", ""s, "", {}},
        {"no NUL: all the bytes", "/w|prog"s, "/w", {"prog"}},
        {"bytes after the NUL are not read", "/w|prog\0|more"s, "/w", {"prog"}},
        {"a lone continuation byte", "/w|a\x80z\0"s, "/w", {"a\xEF\xBF\xBDz"}},
        {"a cut-off sequence is one replacement", "/w|\xE2\x82|x\0"s, "/w", {"\xEF\xBF\xBD", "x"}},
        {"an overlong form: each byte replaced", "/w|\xC0\xAF\0"s, "/w", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"a surrogate: each byte replaced", "/w|\xED\xA0\x80\0"s, "/w", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"past U+10FFFF", "\xF4\x90\x80\x80|x"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", {"x"}},
        {"a four-byte character stays", "/w|\xF0\x9F\x98\x80\0"s, "/w", {"\xF0\x9F\x98\x80"}},
    };
    // The counts of replacements show how much is replaced. A cut-off E2 82 gives one replacement,
    // an overlong C0 AF gives two, the surrogate ED A0 80 gives three, and F4 90 80 80 gives four.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = decode_second_start(c.bytes);
        EXPECT_EQ(start.cwd, c.cwd);
        EXPECT_EQ(start.args, c.args);
        // Whatever the input, the decoded folder is valid UTF-8.
        EXPECT_TRUE(base::is_valid_utf8(start.cwd));
    }
}

TEST(SecondStartMessage, TellsValidUtf8) {
    EXPECT_TRUE(base::is_valid_utf8("plain /home/ada Grüße \xF0\x9F\x98\x80"));
    // These are rejected in turn: a lone continuation byte, a lead byte without its continuation,
    // overlong two- and three-byte forms, a surrogate, and a lead byte past the Unicode range.
    for (const std::string& bad : {"\x80"s, "\xC3"s, "\xC0\x80"s, "\xE0\x80\x80"s, "\xED\xBF\xBF"s, "\xF5\x80\x80\x80"s}) {
        EXPECT_FALSE(base::is_valid_utf8(bad)) << bad.size();
    }
}

}  // namespace
}  // namespace vindora::platform
