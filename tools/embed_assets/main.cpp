// Writes a C++ source file that holds data for the program:
//
//   embed_assets --output FILE [--table NAME (--page KEY=PATH [--hashes-from PATH])...]...
//                [--rgba NAME=PNG]... [--text NAME=PATH]...
//
// --table defines `vindora::config::AssetTable NAME()`: each page Brotli-
// compressed, with the SHA-256 hash source of each of its inline scripts
// (--hashes-from takes them from another page instead: tests use it to serve a
// page whose script does not match its listed hash).
// --rgba defines `vindora::config::EmbeddedImage NAME()` with the PNG's pixels
// as 8-bit RGBA. --text defines `std::string_view NAME()` with the file's bytes.
// NAME may be qualified ("vindora::config::setup_assets").

#include <brotli/encode.h>
#include <png.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inline_scripts.hpp"

namespace {

using vindora::tools::inline_scripts;

// hash_path starts equal to path and differs only after --hashes-from.
struct Page {
    std::string key;
    std::string path;
    std::string hash_path;  // the page whose inline scripts are hashed
};

// Holds the pages given by the --page options that follow this table's --table.
struct Table {
    std::string name;
    std::vector<Page> pages;
};

// One NAME=PATH pair from --rgba or --text.
struct Named {
    std::string name;
    std::string path;
};

// The file is read whole in binary mode, so its bytes reach the output unchanged.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> brotli(std::string_view text) {
    // The encoder reports a bound of 0 for input too large to encode. The buffer is sized to the
    // bound and then shrunk to the size the encoder writes back.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    if (size == 0) throw std::runtime_error("input too large to compress");
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// "'sha256-<base64>'", as a content security policy lists a hash.
std::string sha256_source(std::string_view text) {
    // The encoded-length macro counts the terminating NUL, so std::string(b64) stops at the end of
    // the base64 text.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

struct Rgba {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The libpng simplified API is used. Setting RGBA after begin_read makes finish_read convert any
// source format to 4 bytes per pixel, and PNG_IMAGE_SIZE is computed for that format. A row stride
// of 0 means packed rows.
Rgba decode_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read PNG " + path + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGBA;
    Rgba out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        // The message is copied before png_image_free is called on the image.
        std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot decode PNG " + path + ": " + message);
    }
    return out;
}

// Output is a C string literal. Quotes and backslashes are escaped, and bytes below 0x20 or from
// 0x7f up become three-digit octal escapes, for example a newline becomes \012. The fixed width
// keeps a digit that follows from extending the escape.
std::string c_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes twenty values per line, each followed by a comma, which array initializers allow.
void write_bytes(std::ostream& out, const std::string& name, const std::uint8_t* data, std::size_t size) {
    out << "constexpr unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < size; ++i) {
        out << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(data[i]) << ",";
    }
    // An empty file still needs one element; the span below ignores it.
    if (size == 0) out << "0";
    out << "\n};\n";
}

// Splits "a::b::c" into the namespace "a::b" and the name "c".
std::pair<std::string, std::string> split_name(const std::string& qualified) {
    // Accepts ASCII letters, digits and underscores, with no leading digit; keywords are not
    // rejected.
    auto is_ident = [](std::string_view part) {
        if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
        for (char c : part) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
                return false;
            }
        }
        return true;
    };
    // The split is at the last "::". For example, "vindora::config::setup_assets" gives the
    // namespace "vindora::config" and the name "setup_assets". Each namespace segment is then
    // checked, so "a::::b" fails on its empty segment.
    std::size_t cut = qualified.rfind("::");
    std::string ns = cut == std::string::npos ? "" : qualified.substr(0, cut);
    std::string name = cut == std::string::npos ? qualified : qualified.substr(cut + 2);
    std::string rest = ns;
    while (!rest.empty()) {
        std::size_t next = rest.find("::");
        if (!is_ident(rest.substr(0, next))) throw std::runtime_error("not a C++ name: " + qualified);
        rest = next == std::string::npos ? "" : rest.substr(next + 2);
    }
    if (!is_ident(name)) throw std::runtime_error("not a C++ name: " + qualified);
    return {ns, name};
}

void write_function(std::ostream& out, const std::string& qualified, const std::string& type,
                    const std::string& body) {
    auto [ns, name] = split_name(qualified);
    // A nested namespace definition such as "namespace a::b {" needs C++17 in the generated file.
    if (!ns.empty()) out << "namespace " << ns << " {\n";
    out << type << " " << name << "() {\n    return " << body << ";\n}\n";
    if (!ns.empty()) out << "}  // namespace " << ns << "\n";
    out << "\n";
}

std::pair<std::string, std::string> split_pair(const std::string& arg) {
    std::size_t eq = arg.find('=');
    // Rejects a missing '=', an empty name or an empty path. The split is at the first '=', so a
    // path may itself contain '='.
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
        throw std::runtime_error("expected NAME=PATH, got " + arg);
    }
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int run(int argc, char** argv) {
    std::string output;
    std::vector<Table> tables;
    std::vector<Named> images;
    std::vector<Named> texts;
    // Every option takes exactly one value. Order matters: --page attaches to the latest --table,
    // and --hashes-from to that table's latest page.
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("missing value after " + opt);
        std::string value = argv[++i];
        if (opt == "--output") {
            output = value;
        } else if (opt == "--table") {
            tables.push_back({value, {}});
        } else if (opt == "--page") {
            if (tables.empty()) throw std::runtime_error("--page before --table");
            auto [key, path] = split_pair(value);
            // split_pair guarantees a non-empty key, so key[0] exists.
            if (key[0] != '/') throw std::runtime_error("asset keys begin with '/': " + key);
            tables.back().pages.push_back({key, path, path});
        } else if (opt == "--hashes-from") {
            if (tables.empty() || tables.back().pages.empty()) throw std::runtime_error("--hashes-from before --page");
            tables.back().pages.back().hash_path = value;
        } else if (opt == "--rgba") {
            auto [name, path] = split_pair(value);
            images.push_back({name, path});
        } else if (opt == "--text") {
            auto [name, path] = split_pair(value);
            texts.push_back({name, path});
        } else {
            throw std::runtime_error("unknown option " + opt);
        }
    }
    if (output.empty()) throw std::runtime_error("no --output given");
    // libsodium must be initialized before sha256_source hashes anything.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");

    std::ostringstream defs;
    std::ostringstream funcs;
    int counter = 0;
    // One counter serves tables, images and texts, so every generated array name is unique. For
    // one table with two pages the names are page_0, page_1, entries_2 and hashes_3. entries_
    // takes a number even when no array is written.
    auto fresh = [&counter](const char* stem) { return std::string(stem) + std::to_string(counter++); };

    for (const auto& table : tables) {
        std::vector<std::string> entries;
        std::vector<std::string> hashes;
        for (const auto& page : table.pages) {
            std::string html = read_file(page.path);
            std::vector<std::uint8_t> packed = brotli(html);
            std::string bytes = fresh("page_");
            write_bytes(defs, bytes, packed.data(), packed.size());
            entries.push_back("{" + c_string(page.key) + ", {" + bytes + ", " + std::to_string(packed.size()) +
                              "}}");
            // The page already read is reused when the hashes come from the page itself.
            std::string hashed = page.hash_path == page.path ? html : read_file(page.hash_path);
            // Each inline script of the hashed page gives one row pairing the page's key,
            // "script-src" and that script's hash source.
            for (std::string_view script : inline_scripts(hashed)) {
                hashes.push_back("{" + c_string(page.key) + ", \"script-src\", " +
                                 c_string(sha256_source(script)) + "}");
            }
        }
        std::string entry_array = fresh("entries_");
        // The table has three members: the entries, a member always written as {}, and the hashes.
        // An empty list is written as {} because a zero-length array cannot be defined.
        std::string body = "vindora::config::AssetTable{";
        if (entries.empty()) {
            body += "{}, ";
        } else {
            defs << "constexpr vindora::config::AssetEntry " << entry_array << "[] = {\n";
            for (const auto& e : entries) defs << "    " << e << ",\n";
            defs << "};\n";
            body += entry_array + ", ";
        }
        body += "{}, ";
        if (hashes.empty()) {
            body += "{}}";
        } else {
            std::string hash_array = fresh("hashes_");
            defs << "constexpr vindora::config::AssetHash " << hash_array << "[] = {\n";
            for (const auto& h : hashes) defs << "    " << h << ",\n";
            defs << "};\n";
            body += hash_array + "}";
        }
        write_function(funcs, table.name, "vindora::config::AssetTable", body);
    }

    for (const auto& image : images) {
        // Decoding or reading errors throw, and main reports them.
        Rgba rgba = decode_png(image.path);
        std::string bytes = fresh("rgba_");
        write_bytes(defs, bytes, rgba.pixels.data(), rgba.pixels.size());
        write_function(funcs, image.name, "vindora::config::EmbeddedImage",
                       "vindora::config::EmbeddedImage{{" + bytes + ", " + std::to_string(rgba.pixels.size()) +
                           "}, " + std::to_string(rgba.width) + ", " + std::to_string(rgba.height) + "}");
    }

    for (const auto& text : texts) {
        std::string content = read_file(text.path);
        std::string bytes = fresh("text_");
        // Text bytes go through write_bytes like any other data, and the function then views them
        // as chars with their exact size, so embedded NULs are kept.
        write_bytes(defs, bytes, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        write_function(funcs, text.name, "std::string_view",
                       "std::string_view{reinterpret_cast<const char*>(" + bytes + "), " +
                           std::to_string(content.size()) + "}");
    }

    std::ostringstream file;
    // The data arrays sit in an unnamed namespace, giving them internal linkage, while the
    // functions are defined in the namespaces their names give.
    file << "// Generated by embed_assets at build time; not to be edited.\n"
         << "#include <string_view>\n\n#include \"config/embedded.hpp\"\n\n"
         << "namespace {\n\n"
         << defs.str() << "\n}  // namespace\n\n"
         << funcs.str();

    // Write only on change, so that dependents are not rebuilt for nothing.
    std::string text = file.str();
    {
        // If the existing output already holds exactly this text, the file is left untouched and
        // keeps its timestamp.
        std::ifstream old(output, std::ios::binary);
        if (old && std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()) == text) {
            return 0;
        }
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream is closed first, so a failed open, write or flush shows in its state.
    if (!out) throw std::runtime_error("cannot write " + output);
    return 0;
}

}  // namespace

// Any std::exception from run is printed with the tool's name as prefix, and the exit status is 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
}
