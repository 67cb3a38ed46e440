#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/http/content_length.hpp"
#include "base/http/transport.hpp"
#include "base/text.hpp"
#include "base/url/url.hpp"

namespace vindora::base::http {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
    const BodyDecision* read_body = nullptr;
    const ChunkSink* sink = nullptr;

    Head head;
    bool saw_location = false;
    bool final_head = false;     // the head of the final answer is complete
    bool body_skipped = false;   // read_body said no
    bool body_refused = false;   // the sink said stop
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t.final_head) return n;  // trailers
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        // A new answer starts: an interim one, a redirect or the final one.
        t.head = Head{};
        t.saw_location = false;
        auto sp = line.find(' ');
        int status = 0;
        if (sp != std::string_view::npos) {
            for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
                if (line[i] < '0' || line[i] > '9') break;
                status = status * 10 + (line[i] - '0');
            }
        }
        t.head.status = status;
        return n;
    }
    if (!line.empty()) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        std::string_view name = trim_ows(line.substr(0, colon));
        std::string_view value = trim_ows(line.substr(colon + 1));
        if (base::equals_ignoring_ascii_case(name, "Location") && !value.empty()) t.saw_location = true;
        t.head.headers.emplace_back(std::string(name), std::string(value));
        return n;
    }

    // End of a head.
    if (t.head.status >= 100 && t.head.status < 200) return n;
    // The transport follows a redirect with a location (or gives up past the limit).
    if (t.head.status >= 300 && t.head.status < 400 && t.saw_location) return n;
    t.final_head = true;
    if (auto cl = t.head.header("Content-Length")) t.head.content_length = parse_content_length(*cl);
    if (*t.read_body && !(*t.read_body)(t.head)) {
        t.body_skipped = true;
        return 0;  // stops the exchange
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t.final_head) return n;  // the body of an answer that is not the final one
    if (!(*t.sink)(std::string_view(data, n))) {
        t.body_refused = true;
        return 0;
    }
    return n;
}

template <class F>
bool set(CURL* c, CURLoption opt, F value) {
    return curl_easy_setopt(c, opt, value) == CURLE_OK;
}

}  // namespace

Outcome<Exchange> exchange(const Request& request, const BodyDecision& read_body, const ChunkSink& sink) {
    if (auto refused = check_request(request)) return *refused;
    // The address goes out as the URL parser serializes it, as the Windows
    // transport sends it: white space around it dropped, tabs and line breaks
    // removed, backslashes as slashes, spaces percent-encoded.
    auto parsed = url::Url::parse(request.url);
    if (!parsed) return make_failure(ErrorKind::request, request.url, "unusable address");
    const std::string address = parsed->href_without_fragment();
    const bool keep_https = request.redirects_keep_https && parsed->scheme() == "https";
    Transfer t;
    t.read_body = &read_body;
    t.sink = &sink;
    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make_failure(ErrorKind::builder, request.url, "cannot create a transfer");
    CURL* c = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [name, value] : request.headers) {
        // "Name;" sends an empty value; "Name:" would remove the header.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (next == nullptr) return make_failure(ErrorKind::builder, request.url, "out of memory");
        list.release();
        list.reset(next);
    }

    bool ok = set(c, CURLOPT_NOSIGNAL, 1L) && set(c, CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(c, CURLOPT_REDIR_PROTOCOLS_STR, keep_https ? "https" : "http,https") &&
              set(c, CURLOPT_FOLLOWLOCATION, 1L) && set(c, CURLOPT_PATH_AS_IS, 1L) &&
              set(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects)) &&
              set(c, CURLOPT_SSL_VERIFYPEER, 1L) && set(c, CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) &&
              set(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) &&
              set(c, CURLOPT_HEADERFUNCTION, on_header) && set(c, CURLOPT_HEADERDATA, &t) &&
              set(c, CURLOPT_WRITEFUNCTION, on_body) && set(c, CURLOPT_WRITEDATA, &t) &&
              set(c, CURLOPT_HTTPGET, 1L) &&
              // Large bodies in larger reads, as the curl tool does: 16 KiB cost a
              // third more processor time.
              set(c, CURLOPT_BUFFERSIZE, 100L * 1024);
    if (ok && list) ok = set(c, CURLOPT_HTTPHEADER, list.get());
    if (ok && request.user_agent) ok = set(c, CURLOPT_USERAGENT, request.user_agent->c_str());
    if (ok && request.proxy) ok = set(c, CURLOPT_PROXY, request.proxy->c_str());
    if (ok && !request.test_ca_file.empty()) ok = set(c, CURLOPT_CAINFO, request.test_ca_file.c_str());
    if (!ok) return make_failure(ErrorKind::builder, request.url, "cannot configure the transfer");
    // The address is handed over last: a rejected one counts as unusable, not as
    // a set-up failure.
    if (!set(c, CURLOPT_URL, address.c_str())) return make_failure(ErrorKind::request, address, "unusable address");

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        if (!t.final_head) return make_failure(ErrorKind::request, address, "no answer");
        return Exchange{std::move(t.head), false};
    }
    if (rc == CURLE_WRITE_ERROR && t.body_skipped) return Exchange{std::move(t.head), true};
    if (rc == CURLE_WRITE_ERROR && t.body_refused) return make_failure(ErrorKind::body, address, "body refused");
    std::string detail = curl_easy_strerror(rc);
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
        char* last = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last);
        return make_failure(ErrorKind::redirect, last != nullptr ? std::string(last) : address, detail);
    }
    if (t.final_head) return make_failure(ErrorKind::body, address, detail);
    return make_failure(ErrorKind::request, address, detail);
}

}  // namespace vindora::base::http
