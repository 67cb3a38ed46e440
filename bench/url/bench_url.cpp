// Parse-and-serialize throughput of the URL parser beside libcurl's URL API on
// the same inputs: typical server addresses, and 1 MiB inputs that would show
// any work above linear (dot segments, percent-encodings, long hosts).
// Prints both rates and the ratio ours/curl (above 1: ours is faster).

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/url/url.hpp"

namespace {

using vindora::base::url::Url;
using Clock = std::chrono::steady_clock;

volatile std::size_t g_sink = 0;

bool ours_once(const std::string& input) {
    auto url = Url::parse(input);
    if (!url) return false;
    g_sink = g_sink + url->href().size();
    return true;
}

bool curl_once(CURLU* handle, const std::string& input) {
    if (curl_url_set(handle, CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return false;
    char* out = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &out, 0) != CURLUE_OK) return false;
    g_sink = g_sink + std::char_traits<char>::length(out);
    curl_free(out);
    return true;
}

// Runs fn over all inputs until at least min_seconds passed; answers inputs per second.
template <class F>
double measure(const std::vector<std::string>& inputs, double min_seconds, F&& fn) {
    std::size_t rounds = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (const auto& input : inputs) fn(input);
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < min_seconds);
    return static_cast<double>(rounds * inputs.size()) / elapsed;
}

std::size_t total_bytes(const std::vector<std::string>& inputs) {
    std::size_t n = 0;
    for (const auto& s : inputs) n += s.size();
    return n;
}

void run(const char* name, const std::vector<std::string>& inputs, double min_seconds) {
    CURLU* handle = curl_url();
    for (const auto& input : inputs) {
        const bool a = ours_once(input);
        const bool b = curl_once(handle, input);
        if (!a || !b) {
            std::printf("  note: %s refuses %.60s\n", !a ? "ours" : "curl", input.c_str());
        }
    }
    const double ours = measure(inputs, min_seconds, [](const std::string& s) { ours_once(s); });
    const double curl = measure(inputs, min_seconds, [&](const std::string& s) { curl_once(handle, s); });
    curl_url_cleanup(handle);
    const double mib = static_cast<double>(total_bytes(inputs)) / static_cast<double>(inputs.size()) / (1024.0 * 1024.0);
    std::printf("%-28s ours %12.0f URL/s %9.1f MiB/s | curl %12.0f URL/s %9.1f MiB/s | ours/curl %5.2f\n", name,
                ours, ours * mib, curl, curl * mib, ours / curl);
}

std::string repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::vector<std::string> typical = {
        "https://host/",
        "HTTPS://HOST:443",
        "https://cloud.example.org",
        "http://192.168.0.10:3000/app/index.html?x=1#top",
        "https://user:secret@cloud.example.org:8443/index.php/apps/files/?dir=/Documents&fileid=42",
        "https://[2001:db8::5]:3000/",
        "http://example.com/a/b/../c/./d?q=1&r=2",
        "https://host/app?x=1&desktop=1&dv=1.8.0&dc=af78157&dos=windows#top",
    };
    std::printf("URL parse + serialize, same inputs for both (curl reuses one handle)\n");
    run("typical server addresses", typical, 1.0);
    constexpr std::size_t kMiB = 1024 * 1024;
    run("1 MiB of ./ segments", {"https://host/" + repeat("./", kMiB)}, 1.0);
    run("1 MiB of a/../ segments", {"https://host/" + repeat("a/../", kMiB)}, 1.0);
    run("1 MiB of %41 encodings", {"https://host/" + repeat("%41", kMiB)}, 1.0);
    run("1 MiB of plain path", {"https://host/" + repeat("abcdefgh/", kMiB)}, 1.0);
    run("1 MiB query", {"https://host/?" + repeat("k=v&", kMiB)}, 1.0);
    curl_global_cleanup();
    return g_sink == 0 ? 1 : 0;
}
