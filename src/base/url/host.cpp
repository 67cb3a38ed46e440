/*
 * Parses and serializes the host part of a URL. parse_host sends a bracketed host to parse_ipv6
 * and an opaque host to parse_opaque_host. Any other host goes through percent_decode and
 * domain_to_ascii, and a domain whose last label looks like a number must then parse as IPv4 and
 * is replaced by its dotted-decimal form. domain_to_ascii only lower-cases plain ASCII names and
 * hands the rest to UTS #46 through uts46_to_ascii, which maps long names in pieces. IPv6
 * addresses are read into pieces 0 to 7 and printed in lower-case hex, with the first longest zero
 * run compressed.
 */
#include "base/url/host.hpp"

#include <optional>
#include <vector>

#include "base/url/percent_encode.hpp"
#include "base/url/uts46.hpp"

namespace vindora::base::url {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers test is_ascii_hex_digit first; any byte that is neither a digit nor a-f falls to the
// upper-case branch.
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The IPv4 number parser. Values beyond 32 bits are clamped: they fail the
// range checks of the IPv4 parser either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // A leading "0x" or "0X" selects hex and a leading "0" selects octal, and the prefix is
    // removed. So "0x" alone reads as 0, "010" is 8, and "09" is refused because 9 is not an octal
    // digit.
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;
    constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16) {
            if (!is_ascii_hex_digit(c)) return std::nullopt;
            digit = static_cast<unsigned>(hex_value(c));
        } else {
            if (!is_ascii_digit(c)) return std::nullopt;
            digit = static_cast<unsigned>(c - '0');
            if (digit >= radix) return std::nullopt;
        }
        value = value * radix + digit;
        // Clamping keeps the arithmetic in range: from at most 2^40, multiplying by 16 and adding
        // 15 stays far below 2^64. 2^40 also exceeds the largest limit parse_ipv4 allows, which is
        // 2^32.
        if (value > kClamp) value = kClamp;
    }
    return value;
}

// The result always has at least one part: "a..b" gives "a", "", "b", and "a." gives "a", "".
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Errors that UTS #46 reports only under CheckHyphens or VerifyDnsLength,
// both off for URLs.
constexpr std::uint32_t kIgnoredIdnaErrors = kUts46EmptyLabel | kUts46LabelTooLong | kUts46DomainNameTooLong |
                                             kUts46LeadingHyphen | kUts46TrailingHyphen | kUts46Hyphen34;

// When uts46_available() is false, and on every later failure, the error is the same "invalid
// domain".
Result<std::string> uts46_whole_to_ascii(std::string_view domain) {
    if (!uts46_available()) return make_error("invalid domain");
    // The cap keeps the first buffer, domain.size()*2+16 bytes, below 0x7FFFFFFF.
    if (domain.size() > 0x7FFFFFFF / 4) return make_error("invalid domain");
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Uts46Answer answer = uts46_name_to_ascii(domain, out);
        // On buffer_overflow, the answer's length gives the needed size, and the second try uses
        // length+1 bytes. If that try overflows too, the loop ends in an error.
        if (answer.status == Uts46Status::buffer_overflow) {
            out.assign(answer.length + 1, '\0');
            continue;
        }
        if (answer.status != Uts46Status::ok) return make_error("invalid domain");
        // Error bits outside kIgnoredIdnaErrors fail the name even when the status is ok.
        if ((answer.errors & ~kIgnoredIdnaErrors) != 0) return make_error("invalid domain");
        // The buffer is larger than needed, so only the bytes written are kept.
        out.resize(answer.length);
        return out;
    }
    return make_error("invalid domain");
}

// Whether the UTF-8 text may hold a right-to-left code point (bidi class R,
// AL or AN): a byte sequence in one of the blocks where they live.
bool may_hold_right_to_left(std::string_view s) {
    // Only lead bytes are tested, and b1 and b2 read as 0 past the end. A false positive only
    // sends the name to whole-name mapping.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const auto b1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        const auto b2 = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
        if (b >= 0xD6 && b <= 0xDF) return true;                     // U+0580..U+07FF
        if (b == 0xE0 && b1 >= 0xA0 && b1 <= 0xA3) return true;      // U+0800..U+08FF
        if (b == 0xEF && b1 >= 0xAC && b1 <= 0xBB) return true;      // U+FB00..U+FEFF
        if (b == 0xF0 && b1 == 0x90 && b2 >= 0xA0) return true;      // U+10800..U+10FFF
        if (b == 0xF0 && b1 == 0x9E && b2 >= 0xA0) return true;      // U+1E800..U+1EFFF
    }
    return false;
}

bool has_punycode_label(std::string_view s) {
    // True when some label starts with "xn--", with 'x' and 'n' in either case; a label shorter
    // than four bytes cannot match.
    for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
        if ((i == 0 || s[i - 1] == '.') && ascii_lower(s[i]) == 'x' && ascii_lower(s[i + 1]) == 'n' &&
            s[i + 2] == '-' && s[i + 3] == '-') {
            return true;
        }
    }
    return false;
}

// The mapping splices each label's result into the whole name, which takes
// time that grows with the square of the label count; a long name goes a few
// labels at a time. Labels are mapped one by one but for the rule
// on names with a right-to-left label, so a name that may hold one (also
// through a Punycode label) goes whole.
Result<std::string> uts46_to_ascii(std::string_view domain) {
    constexpr std::size_t kLong = 4096;
    constexpr std::size_t kPiece = 256;
    // Names of up to 4096 bytes, and names the right-to-left rule may concern, are mapped in one
    // call.
    if (domain.size() <= kLong || may_hold_right_to_left(domain) || has_punycode_label(domain)) {
        return uts46_whole_to_ascii(domain);
    }
    std::string out;
    out.reserve(domain.size() * 2);
    while (true) {
        // Up to the last dot within the next piece, or the first one after it.
        auto cut = domain.size() <= kPiece ? std::string_view::npos : domain.rfind('.', kPiece);
        if (cut == std::string_view::npos && domain.size() > kPiece) cut = domain.find('.', kPiece);
        // An empty label maps to itself.
        if (const auto label = domain.substr(0, cut); !label.empty()) {
            auto mapped = uts46_whole_to_ascii(label);
            if (!mapped) return mapped.error();
            out += *mapped;
        }
        // A dot is written for every cut, also after an empty label, so runs of dots are kept.
        if (cut == std::string_view::npos) return out;
        out.push_back('.');
        domain.remove_prefix(cut + 1);
    }
}

// '%' is not forbidden here, so escapes already in the input pass through. Bytes in the C0 control
// encode set are then percent-encoded.
Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return make_error("forbidden host code point");
        }
    }
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    // Adds C0 controls, '%' and DEL to the host list for names that have already been through
    // percent_decode.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    // ASCII without a Punycode label: UTS #46 only lower-cases it.
    bool simple = true;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) {
            simple = false;
            break;
        }
        // A label starting with "xn--" leaves the fast path just as a non-ASCII byte does, so UTS
        // #46 sees its Punycode.
        if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && ascii_lower(domain[i]) == 'x' &&
            ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
            simple = false;
            break;
        }
    }
    std::string result;
    if (simple) {
        result.assign(domain);
        for (char& c : result) c = ascii_lower(c);
    } else {
        auto mapped = uts46_to_ascii(domain);
        if (!mapped) return mapped.error();
        result = std::move(mapped).value();
    }
    // Both paths end here. The result must be non-empty and hold only ASCII bytes that are not
    // forbidden domain code points, so "a b" fails even on the fast path.
    if (result.empty()) return make_error("empty host");
    for (char c : result) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || is_forbidden_domain_code_point(b)) return make_error("forbidden host code point");
    }
    return result;
}

bool ends_in_a_number(std::string_view domain) {
    // Only the last label counts (the one before a final dot): no need to
    // split a long name whole.
    if (domain.empty()) return false;
    // A final dot is ignored, so "1.2.3.4." counts too.
    if (domain.back() == '.') domain.remove_suffix(1);
    const auto dot = domain.rfind('.');
    const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!last.empty()) {
        // An all-digit label counts even when it is not a valid number. "a.09" counts, and
        // parse_ipv4 then refuses it, so the host fails instead of staying a domain.
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    // Otherwise a label such as "0x1f" still counts, because parse_ipv4_number accepts it; "0xg"
    // does not.
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    // One trailing empty part is dropped, so "1.2.3.4." has four parts. An empty input stays as a
    // single empty part and fails below.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return make_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    numbers.reserve(parts.size());
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return make_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return make_error("invalid IPv4 address");
    }
    // Each number but the last fills one byte, and the last fills the bytes left, so it must be
    // below 256^(5-count): two numbers allow up to 2^24 and one allows up to 2^32. "127.1" gives
    // 127<<24 plus 1, which prints as 127.0.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return make_error("invalid IPv4 address");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

Result<Ipv6Address> parse_ipv6(std::string_view input) {
    const Error invalid = make_error("invalid IPv6 address");
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
    // A leading colon must be part of "::". The "::" stands for at least one zero piece, so
    // piece_index moves past one piece, and compress marks where the pieces read later start.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid;
        p += 2;
        compress = ++piece_index;
    }
    while (p < n) {
        if (piece_index == 8) return invalid;
        // A "::" in the middle: the first colon was used up after the previous piece, so this is
        // the second. A second "::" fails.
        if (input[p] == ':') {
            if (compress) return invalid;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read. A fifth digit is then neither ':' nor '.' and fails
        // below.
        while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(input[p]));
            ++p;
            ++length;
        }
        if (p < n && input[p] == '.') {
            if (length == 0) return invalid;
            // Digits before a '.' start an embedded IPv4 address. The parser rewinds and reads
            // four decimal numbers that fill two pieces, so the address must start at piece 6 or
            // earlier.
            p -= length;
            if (piece_index > 6) return invalid;
            int numbers_seen = 0;
            while (p < n) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return invalid;
                    }
                }
                if (!is_ascii_digit(at(p))) return invalid;
                while (p < n && is_ascii_digit(input[p])) {
                    const auto number = static_cast<unsigned>(input[p] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return invalid;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return invalid;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return invalid;
            break;
        }
        if (p < n && input[p] == ':') {
            ++p;
            // A single trailing colon fails.
            if (p == n) return invalid;
        } else if (p < n) {
            return invalid;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // The pieces written after compress move to the end, last piece first. For "1::2", 1 is at
        // index 0, compress is 2 and 2 is at index 2. The swap puts 2 at index 7, which gives
        // 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return invalid;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Octets are written from the most significant, so 0x7F000001 prints as 127.0.0.1.
        out.append(std::to_string((address >> shift) & 0xFF));
        if (shift != 0) out.push_back('.');
    }
    return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of at least two zero pieces is compressed.
    std::optional<std::size_t> compress;
    // best starts at 1, so only runs of two or more zero pieces are compressed, and '>' keeps the
    // first of equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(39);
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        // The compressed run prints as "::" at the start, or as ":" after the previous piece's
        // separator, and its remaining zero pieces are skipped. [1,0,0,2,0,0,0,3] gives
        // "1:0:0:2::3", and all zeros give "::".
        if (compress == i) {
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        const unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (v >> shift) & 0xF;
            // Leading zero digits are dropped, but shift 0 always prints, so a zero piece prints
            // as "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    // The brackets are kept around the canonical IPv6 text.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return make_error("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return address.error();
        std::string out("[");
        out.append(serialize_ipv6(*address));
        out.push_back(']');
        return out;
    }
    // Opaque hosts are handled before the empty test, so an empty opaque host gets no "empty host"
    // error.
    if (is_opaque) return parse_opaque_host(input);
    if (input.empty()) return make_error("empty host");
    // domain_to_ascii and its forbidden-code-point check work on percent_decode's output, not on
    // the raw input.
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return ascii.error();
    // A name that ends in a number must be a valid IPv4 address: "example.1" passes this test and
    // then fails in parse_ipv4.
    if (ends_in_a_number(*ascii)) {
        auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4) return ipv4.error();
        return serialize_ipv4(*ipv4);
    }
    return std::move(ascii).value();
}

}  // namespace vindora::base::url
