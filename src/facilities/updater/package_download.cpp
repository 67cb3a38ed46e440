#include "facilities/updater/package_download.hpp"

#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "base/text.hpp"
#include "platform/memory_hint.hpp"

namespace vindora::facilities::updater {
namespace {

bool has_header(const std::vector<base::http::Header>& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (base::equals_ignoring_ascii_case(n, name)) return true;
    return false;
}

}  // namespace

base::Result<std::vector<std::uint8_t>, UpdaterError> download_package(const FoundUpdate& update,
                                                                      const ChunkProgress& on_chunk,
                                                                      const std::string& test_ca_file,
                                                                      std::uint64_t max_size,
                                                                      PackageVerifier* verifier) {
    base::http::Request request;
    request.url = update.download_url;
    // Without a time-out the client refuses to start: a builder error.
    request.timeout = update.timeout.value_or(std::chrono::milliseconds(0));
    request.headers = update.request_headers;
    if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
    request.user_agent = updater_user_agent();
    request.proxy = update.proxy;
    request.test_ca_file = test_ca_file;
    // A package asked for over https is not taken off it by a redirect.
    request.redirects_keep_https = true;

    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> length;
    auto head = base::http::get_streamed(
        request,
        [&](const base::http::Head& h) {
            if (h.status < 200 || h.status > 299) return false;
            length = h.content_length;
            // One allocation for an announced size within the bound; the
            // buffer still grows past it when the server sends more.
            if (length && *length <= max_size) {
                package.reserve(static_cast<std::size_t>(*length));
                // A page fault for each 4 KiB of a fresh buffer cost more than
                // the copy into it.
                platform::expect_filling(package.data(), package.capacity());
            }
            return true;
        },
        [&](std::string_view chunk) {
            if (chunk.size() > max_size - package.size()) return false;
            if (on_chunk) on_chunk(chunk.size(), length);
            // Same element type on both sides: one block copy, not a byte loop.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
            package.insert(package.end(), bytes, bytes + chunk.size());
            // Hashed while it is still in the cache, and verification then
            // costs nothing after the last byte.
            if (verifier != nullptr) verifier->add(std::span(bytes, chunk.size()));
            return true;
        });
    if (!head) return updater_error(UpdaterErrorKind::http_client, head.error().text());
    if (head->status < 200 || head->status > 299) {
        return updater_error(UpdaterErrorKind::download,
                             base::format("`Download request failed with status: {}`",
                                          base::http::status_text(head->status)));
    }
    return package;
}

}  // namespace vindora::facilities::updater
