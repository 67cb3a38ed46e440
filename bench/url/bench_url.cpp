// Parse-and-serialize throughput of the URL parser beside libcurl's URL API on
// the same inputs: typical server addresses, and 1 MiB inputs that would show
// any work above linear (dot segments of each kind and mixed, percent-encodings,
// a long host of non-ASCII labels, which both turn into punycode).
// Rounds alternate which side goes first; prints the median rates and each
// round's ratio ours/curl as median (min–max) (above 1: ours is faster).

#include <curl/curl.h>
#include <idn2.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/url/url.hpp"
#include "bench_child.hpp"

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

// idna: the host turned into its ASCII form as libcurl does it before it
// connects, with libidn2 (this libcurl's CURLU_PUNYCODE cannot serialize a
// whole URL: it answers CURLUE_OUT_OF_MEMORY).
bool curl_once(CURLU* handle, const std::string& input, bool idna) {
    if (curl_url_set(handle, CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return false;
    if (idna) {
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
        char* ascii = nullptr;
        const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(host),
                                      reinterpret_cast<std::uint8_t**>(&ascii), IDN2_NONTRANSITIONAL);
        curl_free(host);
        if (rc != IDN2_OK) return false;
        const bool set = curl_url_set(handle, CURLUPART_HOST, ascii, 0) == CURLUE_OK;
        idn2_free(ascii);
        if (!set) return false;
    }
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

constexpr int kRounds = 7;

void run(const char* name, const std::vector<std::string>& inputs, bool idna = false) {
    CURLU* handle = curl_url();
    for (const auto& input : inputs) {
        const bool a = ours_once(input);
        const bool b = curl_once(handle, input, idna);
        if (!a) {
            std::printf("%-30s ours refuses it: no figures\n", name);
            curl_url_cleanup(handle);
            return;
        }
        if (!b) {
            const double o = measure(inputs, 0.5, [](const std::string& s) { ours_once(s); });
            std::printf("%-30s ours %11.0f URL/s %8.1f MiB/s | curl refuses it: no ratio\n", name, o,
                        o * static_cast<double>(input.size()) / (1024.0 * 1024.0));
            curl_url_cleanup(handle);
            return;
        }
    }
    std::vector<double> ours, curl;
    auto ours_round = [&] { ours.push_back(measure(inputs, 0.15, [](const std::string& s) { ours_once(s); })); };
    auto curl_round = [&] {
        curl.push_back(measure(inputs, 0.15, [&](const std::string& s) { curl_once(handle, s, idna); }));
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            ours_round();
            curl_round();
        } else {
            curl_round();
            ours_round();
        }
    }
    curl_url_cleanup(handle);
    const double mib = static_cast<double>(total_bytes(inputs)) / static_cast<double>(inputs.size()) / (1024.0 * 1024.0);
    const double o = vindora::bench::median(ours), c = vindora::bench::median(curl);
    std::printf("%-30s ours %11.0f URL/s %8.1f MiB/s | curl %11.0f URL/s %8.1f MiB/s | ours/curl %s\n", name, o,
                o * mib, c, c * mib, vindora::bench::summary(vindora::bench::pair_ratios(ours, curl), "%.2f").c_str());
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
    std::printf("URL parse + serialize, same inputs for both (curl reuses one handle), %d interleaved rounds, "
                "load %.1f\n", kRounds, vindora::bench::load_average());
    run("typical server addresses", typical);
    constexpr std::size_t kMiB = 1024 * 1024;
    run("1 MiB of ./ segments", {"https://host/" + repeat("./", kMiB)});
    run("1 MiB of a/./ segments", {"https://host/" + repeat("a/./", kMiB)});
    run("1 MiB of %2e/ segments", {"https://host/" + repeat("%2e/", kMiB)});
    run("1 MiB of a/../ segments", {"https://host/" + repeat("a/../", kMiB)});
    run("1 MiB of a/b/../../ segments", {"https://host/" + repeat("a/b/../../", kMiB)});
    run("1 MiB of mixed dot segments", {"https://host/" + repeat("app/./files/%2E/x/.%2e/docs/b/../c%41/", kMiB)});
    run("1 MiB of %41 encodings", {"https://host/" + repeat("%41", kMiB)});
    run("1 MiB of plain path", {"https://host/" + repeat("abcdefgh/", kMiB)});
    run("1 MiB query", {"https://host/?" + repeat("k=v&", kMiB)});
    // Labels of non-ASCII letters, which both map to punycode: a name as long
    // as libidn2 takes (255 bytes in ASCII form), and 1 MiB, which only ours takes.
    run("host of 8 non-ASCII labels", {"https://" + repeat("b\xc3\xbc" "cher.", 64) + "example/"}, true);
    run("64 KiB host, non-ASCII labels", {"https://" + repeat("b\xc3\xbc" "cher.", kMiB / 16) + "example/"}, true);
    run("1 MiB host, non-ASCII labels", {"https://" + repeat("b\xc3\xbc" "cher.", kMiB) + "example/"}, true);
    curl_global_cleanup();
    return g_sink == 0 ? 1 : 0;
}
