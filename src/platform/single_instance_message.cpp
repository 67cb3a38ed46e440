/*
 * Packs a second start's working folder and arguments into one NUL-terminated text joined by '|',
 * and splits such text back. A '|' inside the folder or any argument becomes a split point when
 * decoding.
 */
#include "platform/single_instance.hpp"

#include <iterator>

#include "base/utf8.hpp"

namespace vindora::platform {

// For example, folder "C:\w" with arguments "a" and "b" gives "C:\w|a|b" followed by a NUL.
std::string encode_second_start(std::string_view cwd, const std::vector<std::string>& args) {
    std::string text(cwd);
    text.push_back('|');
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text.push_back('|');
        text += args[i];
    }
    text.push_back('\0');
    return text;
}

SecondStart decode_second_start(std::string_view bytes) {
    // Only bytes before the first NUL count, so the encoder's terminator and anything after it are
    // dropped.
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string text = base::replace_invalid_utf8(bytes);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Each pass pushes one piece, even an empty one ("a||b" gives "a", "", "b"), so pieces is
    // never empty when front() is read.
    for (;;) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    SecondStart start_info;
    start_info.cwd = std::move(pieces.front());
    start_info.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return start_info;
}

}  // namespace vindora::platform
