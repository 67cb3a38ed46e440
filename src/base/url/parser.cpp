// The basic URL parser (without state override), byte by byte over UTF-8:
// every code point above U+007E is percent-encoded or handed to the host
// parser, so its bytes never need to be told apart.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/url/host.hpp"
#include "base/url/percent_encode.hpp"
#include "base/url/url.hpp"
#include "base/url/url_record.hpp"

namespace vindora::base::url {
namespace {

// at() returns this for any index outside the input; because bytes are read as unsigned char (0 to
// 255), it can never match a real byte, and each state tests it for end of input.
constexpr int kEof = -1;

// One value per state of the basic URL parser; run() keeps the current one and switches on it once
// per byte.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// These take int so that kEof can be passed in; it is neither a letter nor a digit, and lower()
// returns every non-letter unchanged.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

// Exactly two bytes, a letter and then ":" or "|": "C|" and "c:" both match, "C:/" does not.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The drive letter must end the string or be followed by "/", "\\", "?" or "#": "c:/x" and "c|"
// match, "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// How many dots a path segment stands for: 1 for ".", 2 for "..", in any mix
// of "." and "%2e" (either case); 0 for every other segment.
int dot_segment(std::string_view s) {
    // "%2e%2e" is the longest dot segment at six bytes, so anything longer, or starting with
    // another byte, is rejected without a scan.
    if (s.empty() || s.size() > 6 || (s[0] != '.' && s[0] != '%')) return 0;
    int dots = 0;
    // Each pass reads one dot in either form, so ".%2E" gives 2 and "..." gives 3, which the
    // return turns into 0.
    for (std::size_t i = 0; i < s.size(); ++dots) {
        if (s[i] == '.') {
            ++i;
        } else if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
            i += 3;
        } else {
            return 0;
        }
    }
    return dots <= 2 ? dots : 0;
}

// The result of scan_input; Url::parse copies the input only when breaks is set and checks UTF-8
// only when non_ascii is set.
struct InputScan {
    bool non_ascii = false;
    bool breaks = false;  // a tab, line feed or carriage return
};

// Most inputs need neither copy, so the scan goes eight bytes at a time: a
// word with a byte of the high bit set, or of a value below 0x0E (the breaks
// among them), marks the input; only then are the breaks looked for exactly.
InputScan scan_input(std::string_view s) {
    // ORing every word into high collects the top bit of any byte of 0x80 or above, which marks
    // the input as non-ASCII.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t high = 0;
    std::uint64_t below = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        // memcpy loads eight bytes from any alignment without breaking the aliasing rules.
        std::memcpy(&w, s.data() + i, 8);
        high |= w;
        below |= (w - kOnes * 0x0E) & ~w;  // the high bit set in a byte below 0x0E (exact for "any")
    }
    bool maybe_breaks = (below & kHighs) != 0;
    bool non_ascii = (high & kHighs) != 0;
    // The last zero to seven bytes, or a whole input shorter than eight, are tested one at a time.
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        non_ascii |= c >= 0x80;
        maybe_breaks |= c < 0x0E;
    }
    InputScan scan;
    scan.non_ascii = non_ascii;
    // Bytes below 0x0E also include controls other than tab, line feed and carriage return, so a
    // hit only leads to an exact search. For example, "a\vb" sets maybe_breaks but breaks stays
    // false.
    scan.breaks = maybe_breaks && s.find_first_of("\t\n\r") != std::string_view::npos;
    return scan;
}

// The bytes that end a path segment (with the backslash of special URLs when
// special) and, marked 2, those that the path's percent-encode set holds.
constexpr std::array<unsigned char, 256> make_path_stop(bool special) {
    // Entries are 0 for a byte copied as it is, 2 for a byte in the path encode set, and 1 for a
    // segment end.
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = (detail::kEncodeTable[static_cast<std::size_t>(c)] & detail::encode_set_bit(EncodeSet::path)) != 0 ? 2 : 0;
    // The terminators are written after the encode-set pass, so a terminator that is also in the
    // set still reads as 1.
    table['/'] = table['?'] = table['#'] = 1;
    if (special) table['\\'] = 1;
    return table;
}
// Both tables are built at compile time; find_path_end picks one by url_.special.
constexpr auto kPathStop = make_path_stop(false);
constexpr auto kSpecialPathStop = make_path_stop(true);

// One parse: the input view, the optional base, the cursor p_ and the record that run() fills in
// and hands to Url::from_record.
class Parser {
public:
    // The length is kept signed because p_ can be stepped back to -1 before the loop's increment.
    Parser(std::string_view input, const Url* base) : in_(input), n_(static_cast<std::ptrdiff_t>(input.size())), base_(base) {}

    Result<Url> run();

private:
    // Negative or past-the-end indexes read as kEof, so a lookahead near either end needs no
    // bounds check.
    int at(std::ptrdiff_t i) const { return i >= 0 && i < n_ ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof; }
    // i must lie between 0 and n_; at n_ the view is empty.
    std::string_view rest_from(std::ptrdiff_t i) const { return in_.substr(static_cast<std::size_t>(i)); }
    bool remaining_starts_with(char c) const { return at(p_ + 1) == c; }
    // A backslash separates like "/" only in special URLs.
    bool slash(int c) const { return c == '/' || (url_.special && c == '\\'); }

    // Every scheme change goes through here so that special, which slash() and the path table
    // depend on, and file_, which drive-letter handling depends on, always match the scheme.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        url_.special = is_special_scheme(url_.scheme);
        file_ = url_.scheme == "file";
    }
    // base_ must be non-null. A base without a port gives -1, the same value the port state stores
    // for a default port.
    void copy_base_authority() {
        url_.username.assign(base_->username());
        url_.password.assign(base_->password());
        url_.has_host = base_->has_host();
        url_.host.assign(base_->hostname());
        url_.port = base_->port() ? *base_->port() : -1;
    }
    // has_query follows the base, so a base with an empty query and a base with no query stay
    // different.
    void copy_base_query() {
        auto q = base_->query();
        url_.has_query = q.has_value();
        url_.query.assign(q ? *q : std::string_view());
    }
    // The query is cleared because the relative and file states may already have copied the base's
    // query. The flag marks a query present even when no byte follows "?".
    void start_query(State& state) {
        url_.has_query = true;
        url_.query.clear();
        state = State::query;
    }
    // The fragment is cleared and marked present, as start_query does for the query.
    void start_fragment(State& state) {
        url_.has_fragment = true;
        url_.fragment.clear();
        state = State::fragment;
    }
    // The path is kept as "/seg/seg" text, so dropping the last segment means cutting at the last
    // "/": "/a/b" becomes "/a" and "/a" becomes "".
    void shorten_path() {
        auto& path = url_.path;
        if (path.empty()) return;
        const auto last = path.rfind('/');
        // In file URLs a lone normalized drive letter such as "/C:" is never removed.
        if (file_ && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
            return;
        }
        path.resize(last);
    }
    // Where the path segment starting at from ends: the next "/", "?", "#"
    // (or "\\" in special URLs), or the end of the input; *clean: whether no
    // byte before it needs percent-encoding.
    std::ptrdiff_t find_path_end(std::ptrdiff_t from, bool* clean) const {
        const auto& stop = url_.special ? kSpecialPathStop : kPathStop;
        const char* data = in_.data();
        std::ptrdiff_t i = from;
        while (i < n_ && stop[static_cast<unsigned char>(data[i])] == 0) ++i;
        *clean = i == n_ || stop[static_cast<unsigned char>(data[i])] == 1;
        if (*clean) return i;
        while (i < n_ && stop[static_cast<unsigned char>(data[i])] != 1) ++i;
        return i;
    }
    // Callers always pass end > begin. A single byte outside the set is pushed directly, and every
    // longer run goes to percent_encode_append.
    void append_run(std::string& out, std::ptrdiff_t begin, std::ptrdiff_t end, EncodeSet set) const {
        const auto run = in_.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        if (run.size() == 1 && !in_encode_set(static_cast<unsigned char>(run[0]), set)) {
            out.push_back(run[0]);
        } else {
            percent_encode_append(out, run, set);
        }
    }
    // The segment seg, which ends before terminator, goes into the path: a dot
    // segment as its steps say, any other one percent-encoded.
    void add_path_segment(std::string_view seg, int terminator, bool clean = false) {
        const int dots = dot_segment(seg);
        if (dots == 2) shorten_path();
        if (dots != 0) {
            if (!slash(terminator)) append_segment("");
            return;
        }
        const bool first = url_.path.empty();
        url_.path.push_back('/');
        // clean comes from find_path_end and means no byte of seg needs encoding.
        if (clean) {
            url_.path.append(seg);
        } else {
            percent_encode_append(url_.path, seg, EncodeSet::path);
        }
        // The path is "/X|" at this point, so index 2 is the drive letter's second byte. A first
        // segment "C|" in a file URL is stored as "C:".
        if (file_ && first && is_windows_drive_letter(std::string_view(url_.path).substr(1))) url_.path[2] = ':';
    }
    // No encoding is done here; callers pass "" or a drive letter already taken from a base path.
    void append_segment(std::string_view segment) {
        url_.path.push_back('/');
        url_.path.append(segment);
    }

    // A view into the caller's text. Url::parse keeps the cleaned copy alive until run() returns.
    std::string_view in_;
    std::ptrdiff_t n_;
    const Url* base_;
    // Current input index; it may be -1 between steps when a state restarts the scan.
    std::ptrdiff_t p_ = 0;
    UrlRecord url_;
    bool file_ = false;
};

// buffer holds, in turn, the scheme, the authority text, the host, the port digits or the file
// host. The flags below stay set across '@' signs and '[' bytes.
Result<Url> Parser::run() {
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    std::uint32_t port_value = 0;

    // A state that does --p_ has the next state see the same byte. Each state sees kEof at p_ ==
    // n_, and the loop stops only when a state leaves p_ there.
    for (p_ = 0;; ++p_) {
        const int c = at(p_);
        switch (state) {
            case State::scheme_start:
                if (is_alpha(c)) {
                    buffer.push_back(lower(c));
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    // --p_ lets no_scheme look at the same byte again.
                    --p_;
                }
                break;

            case State::scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(lower(c));
                } else if (c == ':') {
                    set_scheme(std::move(buffer));
                    buffer.clear();
                    // "file" is tested before the general special branch because file URLs have
                    // their own states.
                    if (url_.scheme == "file") {
                        state = State::file;
                    } else if (url_.special && base_ != nullptr && base_->scheme() == url_.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (url_.special) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state = State::path_or_authority;
                        ++p_;
                    } else {
                        // Any other non-special scheme, as in "mailto:x", takes the rest as an
                        // opaque path.
                        url_.opaque_path = true;
                        url_.path.clear();
                        state = State::opaque_path;
                    }
                } else {
                    // A byte that cannot belong to a scheme, including kEof in "foo" with no
                    // colon, restarts the parse at byte 0 in no_scheme: the loop's increment turns
                    // -1 into 0.
                    buffer.clear();
                    state = State::no_scheme;
                    p_ = -1;
                }
                break;

            case State::no_scheme:
                // Only a fragment, such as "#f", can be resolved against a base with an opaque
                // path.
                if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
                    return make_error("missing scheme");
                }
                if (base_->has_opaque_path() && c == '#') {
                    set_scheme(std::string(base_->scheme()));
                    url_.opaque_path = true;
                    url_.path.assign(base_->pathname());
                    copy_base_query();
                    start_fragment(state);
                } else if (base_->scheme() != "file") {
                    state = State::relative;
                    --p_;
                } else {
                    state = State::file;
                    --p_;
                }
                break;

            case State::special_relative_or_authority:
                // After a same-scheme "http:", "//" starts an authority; anything else is read
                // relative to the base.
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state = State::relative;
                    --p_;
                }
                break;

            case State::path_or_authority:
                // After "scheme:/" a second slash means an authority follows.
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p_;
                }
                break;

            case State::relative:
                // From here on, the base must be non-null, since no_scheme checked it before
                // reaching this state.
                set_scheme(std::string(base_->scheme()));
                if (c == '/') {
                    state = State::relative_slash;
                } else if (url_.special && c == '\\') {
                    state = State::relative_slash;
                } else {
                    // With no leading slash, the base's authority, path and query carry over; "?x"
                    // and "#x" then replace the query or the fragment.
                    copy_base_authority();
                    url_.path.assign(base_->pathname());
                    copy_base_query();
                    if (c == '?') {
                        start_query(state);
                    } else if (c == '#') {
                        start_fragment(state);
                    } else if (c != kEof) {
                        url_.has_query = false;
                        url_.query.clear();
                        shorten_path();
                        state = State::path;
                        --p_;
                    }
                }
                break;

            case State::relative_slash:
                if (url_.special && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    copy_base_authority();
                    state = State::path;
                    --p_;
                }
                break;

            case State::special_authority_slashes:
                // Both branches go to the same state: "//" is consumed here, and anything else is
                // read again there.
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state = State::special_authority_ignore_slashes;
                    --p_;
                }
                break;

            case State::special_authority_ignore_slashes:
                // Any number of slashes and backslashes is skipped before the authority.
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p_;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // A second '@' shows that the earlier one was part of the userinfo, so it is
                    // kept as "%40": "a@b@h" gives the username "a%40b".
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    std::size_t start = 0;
                    for (std::size_t i = 0; i < buffer.size(); ++i) {
                        // Only the first ':' ever splits username from password, even across '@'
                        // signs: "u:p:q@h" gives the password "p:q" (encoded).
                        if (buffer[i] == ':' && !password_token_seen) {
                            percent_encode_append(url_.username, std::string_view(buffer).substr(start, i - start),
                                                  EncodeSet::userinfo);
                            password_token_seen = true;
                            start = i + 1;
                        }
                    }
                    percent_encode_append(password_token_seen ? url_.password : url_.username,
                                          std::string_view(buffer).substr(start), EncodeSet::userinfo);
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
                    // Text like "u@" followed by "/" has no host after the userinfo.
                    if (at_sign_seen && buffer.empty()) return make_error("missing host");
                    p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::host:
                // A ':' inside "[...]" belongs to an IPv6 literal, not to a port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return make_error("missing host");
                    // Non-special schemes get an opaque host.
                    auto host = parse_host(buffer, !url_.special);
                    if (!host) return host.error();
                    url_.has_host = true;
                    url_.host = std::move(host).value();
                    buffer.clear();
                    state = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
                    --p_;
                    // Only special URLs need a non-empty host here; non-special ones pass an empty
                    // buffer on to parse_host.
                    if (url_.special && buffer.empty()) return make_error("missing host");
                    auto host = parse_host(buffer, !url_.special);
                    if (!host) return host.error();
                    url_.has_host = true;
                    url_.host = std::move(host).value();
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::port:
                if (is_digit(c)) {
                    // The check after each digit keeps port_value at 65535 or below, so it cannot
                    // overflow. buffer only records that a digit was seen.
                    port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
                    if (port_value > 65535) return make_error("port out of range");
                    buffer.push_back(static_cast<char>(c));
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
                    // With no digits, as in "h:/", url_.port is left as it was. A port equal to
                    // the scheme's default is stored as -1.
                    if (!buffer.empty()) {
                        const int port = static_cast<int>(port_value);
                        url_.port = port == default_port(url_.scheme) ? -1 : port;
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p_;
                } else {
                    return make_error("invalid port");
                }
                break;

            case State::file:
                set_scheme("file");
                // A file URL always has a host; it starts empty and is replaced only from the base
                // or from file_host.
                url_.has_host = true;
                url_.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base_ != nullptr && base_->scheme() == "file") {
                    url_.has_host = base_->has_host();
                    url_.host.assign(base_->hostname());
                    url_.path.assign(base_->pathname());
                    copy_base_query();
                    if (c == '?') {
                        start_query(state);
                    } else if (c == '#') {
                        start_fragment(state);
                    } else if (c != kEof) {
                        url_.has_query = false;
                        url_.query.clear();
                        // Input that starts with a drive letter replaces the base path instead of
                        // being resolved against its last segment.
                        if (!starts_with_windows_drive_letter(rest_from(p_))) {
                            shorten_path();
                        } else {
                            url_.path.clear();
                        }
                        state = State::path;
                        --p_;
                    }
                } else {
                    state = State::path;
                    --p_;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base_ != nullptr && base_->scheme() == "file") {
                        url_.has_host = base_->has_host();
                        url_.host.assign(base_->hostname());
                        if (!starts_with_windows_drive_letter(rest_from(p_))) {
                            // The base's drive letter is kept unless the input has its own. For
                            // base path "/C:/a", end is 3 and first is "C:"; with no second slash,
                            // first is the rest of the path.
                            const auto base_path = base_->pathname();
                            const auto end = base_path.find('/', 1);
                            if (!base_path.empty()) {
                                const auto first = base_path.substr(1, end == std::string_view::npos ? end : end - 1);
                                if (is_normalized_windows_drive_letter(first)) append_segment(first);
                            }
                        }
                    }
                    state = State::path;
                    --p_;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p_;
                    if (is_windows_drive_letter(buffer)) {
                        // The buffer stays: the path state takes it as the first segment.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url_.has_host = true;
                        url_.host.clear();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return host.error();
                        url_.has_host = true;
                        // "localhost" is stored as an empty host.
                        url_.host = *host == "localhost" ? std::string() : std::move(host).value();
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::path_start:
                if (url_.special) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p_;
                } else if (c == '?') {
                    start_query(state);
                } else if (c == '#') {
                    start_fragment(state);
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p_;
                }
                break;

            case State::path:
                // A drive letter that the file host state left in the buffer
                // is a whole segment, ended by c.
                if (!buffer.empty()) {
                    add_path_segment(buffer, c);
                    buffer.clear();
                    if (c == '?') {
                        start_query(state);
                        break;
                    }
                    if (c == '#') {
                        start_fragment(state);
                        break;
                    }
                    if (c == kEof) break;
                    // The terminator was a slash; step past it to the next segment.
                    ++p_;
                }
                // Segment after segment, straight from the input, up to the
                // query, the fragment or the end.
                for (;;) {
                    // "./" and "../", the dot segments that most paths hold,
                    // without the search for their end.
                    if (at(p_) == '.' && slash(at(p_ + 1))) {
                        p_ += 2;
                        continue;
                    }
                    // These fast paths only run at a segment start, so "a./" is an ordinary
                    // segment. A "." or ".." followed by the end, "?" or "#" goes through
                    // add_path_segment, which adds the trailing "/".
                    if (at(p_) == '.' && at(p_ + 1) == '.' && slash(at(p_ + 2))) {
                        shorten_path();
                        p_ += 3;
                        continue;
                    }
                    bool clean = false;
                    const auto end = find_path_end(p_, &clean);
                    const int ch = at(end);
                    add_path_segment(in_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(end - p_)), ch,
                                     clean);
                    // p_ points at the terminator; the query or fragment states start at the byte
                    // after it because of the loop's increment.
                    p_ = end;
                    if (ch == '?') {
                        start_query(state);
                        break;
                    }
                    if (ch == '#') {
                        start_fragment(state);
                        break;
                    }
                    if (ch == kEof) break;
                    ++p_;
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    start_query(state);
                } else if (c == '#') {
                    start_fragment(state);
                } else if (c == ' ' && (at(p_ + 1) == '?' || at(p_ + 1) == '#')) {
                    // A space right before the query or fragment is encoded, so
                    // that the path does not lose it when those are removed.
                    url_.path.append("%20");
                } else if (c != kEof) {
                    // The run stops at "?", "#" or a space, so each space goes through the check
                    // above.
                    std::ptrdiff_t end = p_ + 1;
                    while (end < n_ && in_[static_cast<std::size_t>(end)] != '?' &&
                           in_[static_cast<std::size_t>(end)] != '#' && in_[static_cast<std::size_t>(end)] != ' ') {
                        ++end;
                    }
                    append_run(url_.path, p_, end, EncodeSet::c0_control);
                    // end - 1 so that the loop's increment lands on the stop byte.
                    p_ = end - 1;
                }
                break;

            case State::query:
                if (c == '#') {
                    start_fragment(state);
                } else if (c != kEof) {
                    // Everything up to the first '#' goes into the query as one run; special URLs
                    // use their own encode set.
                    const auto hash = in_.find('#', static_cast<std::size_t>(p_));
                    const auto end = hash == std::string_view::npos ? n_ : static_cast<std::ptrdiff_t>(hash);
                    append_run(url_.query, p_, end, url_.special ? EncodeSet::special_query : EncodeSet::query);
                    p_ = end - 1;
                }
                break;

            case State::fragment:
                if (c != kEof) {
                    // The fragment takes all the remaining input in one run.
                    append_run(url_.fragment, p_, n_, EncodeSet::fragment);
                    p_ = n_ - 1;
                }
                break;
        }
        // Reached only after a state has handled kEof without stepping back.
        if (p_ >= n_) break;
    }
    return Url::from_record(url_);
}

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
    // Leading and trailing C0 controls and spaces go; tabs and line breaks
    // anywhere inside go too.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // The length cap is checked before any scan or copy.
    if (input.size() > 0x3FFFFFFF) return make_error("input too long");

    std::string cleaned;
    const auto scan = scan_input(input);
    // The input is copied only when a tab or line break is really present.
    const bool needs_copy = scan.breaks;
    const bool non_ascii = scan.non_ascii;
    if (needs_copy) {
        cleaned.reserve(input.size());
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
        }
        // From here, input views cleaned, which stays alive until the parse returns.
        input = cleaned;
    }
    // Input known to be ASCII skips the UTF-8 check; invalid sequences are replaced before the
    // byte-wise parse.
    if (non_ascii && !is_valid_utf8(input)) {
        cleaned = replace_invalid_utf8(input);
        input = cleaned;
    }

    Parser parser(input, base);
    auto result = parser.run();
    // The serialized result is capped separately, since percent-encoding can make it longer than
    // the input.
    if (result && result->href().size() > 0xFFFFFFF0u) return make_error("input too long");
    return result;
}

}  // namespace vindora::base::url
