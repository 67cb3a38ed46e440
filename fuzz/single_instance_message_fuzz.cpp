// The running copy's reading of a later start's message. Properties: any
// bytes give valid UTF-8 pieces without "|", one per "|" before the first NUL
// and one more; and what the writer writes from a folder and arguments
// without "|" or NUL (the program path always first) decodes back to them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/single_instance.hpp"

namespace {

using vindora::fuzz::require;

void check_pieces(std::string_view bytes, const vindora::platform::SecondStart& start) {
    const auto read = bytes.substr(0, bytes.find('\0'));
    require(start.args.size() == static_cast<std::size_t>(std::count(read.begin(), read.end(), '|')),
            "one argument per bar");
    require(vindora::base::is_valid_utf8(start.cwd) && start.cwd.find('|') == std::string::npos,
            "the folder is valid UTF-8 without a bar", start.cwd);
    for (const auto& arg : start.args) {
        require(vindora::base::is_valid_utf8(arg) && arg.find('|') == std::string::npos,
                "an argument is valid UTF-8 without a bar", arg);
    }
}

// Valid UTF-8 without "|" (NUL bytes are gone already: they split the input).
std::string clean(std::string_view piece) {
    std::string text = vindora::base::replace_invalid_utf8(piece);
    text.erase(std::remove(text.begin(), text.end(), '|'), text.end());
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace platform = vindora::platform;
    const auto bytes = vindora::fuzz::as_text(data, size);
    check_pieces(bytes, platform::decode_second_start(bytes));

    // The input split at its NUL bytes: the folder, then the arguments.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto nul = bytes.find('\0', start);
        pieces.push_back(clean(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start)));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    const std::string cwd = pieces.front();
    std::vector<std::string> args(pieces.begin() + 1, pieces.end());
    if (args.empty()) args.emplace_back();
    const auto message = platform::encode_second_start(cwd, args);
    const auto decoded = platform::decode_second_start(message);
    require(decoded.cwd == cwd, "the folder decodes back", message);
    require(decoded.args == args, "the arguments decode back", message);
    return 0;
}
