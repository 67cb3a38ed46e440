#include "base/http/client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/http/content_length.hpp"
#include "base/text.hpp"

namespace vindora::base::http {
namespace {

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        bool ok = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool is_field_value(std::string_view s) {
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n' || b == 0) return false;
    }
    return true;
}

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
    // Whole-body mode.
    std::string* body = nullptr;
    std::size_t max_body = 0;
    // Streaming mode.
    const ChunkSink* sink = nullptr;

    Head head;
    bool saw_location = false;
    bool final_head = false;     // the head of the final answer is complete
    bool body_skipped = false;   // read_body said no
    bool body_refused = false;   // past max_body, or the sink said stop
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
    std::string_view chunk(data, n);
    if (t.sink != nullptr) {
        if (!(*t.sink)(chunk)) {
            t.body_refused = true;
            return 0;
        }
        return n;
    }
    if (n > t.max_body - t.body->size()) {
        t.body_refused = true;
        return 0;
    }
    t.body->append(chunk);
    return n;
}

Error make(ErrorKind kind, const std::string& url, std::string detail = {}) {
    return Error{kind, kind == ErrorKind::request || kind == ErrorKind::redirect ? without_credentials(url) : "",
                 std::move(detail)};
}

template <class F>
bool set(CURL* c, CURLoption opt, F value) {
    return curl_easy_setopt(c, opt, value) == CURLE_OK;
}

Outcome<Head> run(const Request& request, Transfer& t) {
    if (request.timeout.count() <= 0) return make(ErrorKind::builder, request.url, "no time-out");
    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make(ErrorKind::builder, request.url, "cannot create a transfer");
    CURL* c = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !is_field_value(value))
            return make(ErrorKind::builder, request.url, "invalid header");
        // "Name;" sends an empty value; "Name:" would remove the header.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (next == nullptr) return make(ErrorKind::builder, request.url, "out of memory");
        list.release();
        list.reset(next);
    }
    if (request.user_agent && !is_field_value(*request.user_agent))
        return make(ErrorKind::builder, request.url, "invalid user agent");

    bool ok = set(c, CURLOPT_NOSIGNAL, 1L) && set(c, CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") && set(c, CURLOPT_FOLLOWLOCATION, 1L) &&
              set(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects)) &&
              set(c, CURLOPT_SSL_VERIFYPEER, 1L) && set(c, CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) &&
              set(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) &&
              set(c, CURLOPT_HEADERFUNCTION, on_header) && set(c, CURLOPT_HEADERDATA, &t) &&
              set(c, CURLOPT_WRITEFUNCTION, on_body) && set(c, CURLOPT_WRITEDATA, &t) &&
              set(c, CURLOPT_HTTPGET, 1L);
    if (ok && list) ok = set(c, CURLOPT_HTTPHEADER, list.get());
    if (ok && request.user_agent) ok = set(c, CURLOPT_USERAGENT, request.user_agent->c_str());
    if (ok && request.proxy) ok = set(c, CURLOPT_PROXY, request.proxy->c_str());
    if (ok && !request.test_ca_file.empty()) ok = set(c, CURLOPT_CAINFO, request.test_ca_file.c_str());
    if (!ok) return make(ErrorKind::builder, request.url, "cannot configure the transfer");
    // The address is handed over last: a rejected one counts as unusable, not as
    // a set-up failure.
    if (!set(c, CURLOPT_URL, request.url.c_str())) return make(ErrorKind::request, request.url, "unusable address");

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        if (!t.final_head) return make(ErrorKind::request, request.url, "no answer");
        return std::move(t.head);
    }
    if (rc == CURLE_WRITE_ERROR && t.body_skipped) return std::move(t.head);
    if (rc == CURLE_WRITE_ERROR && t.body_refused) return make(ErrorKind::body, request.url, "body refused");
    std::string detail = curl_easy_strerror(rc);
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
        char* last = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last);
        return make(ErrorKind::redirect, last != nullptr ? std::string(last) : request.url, detail);
    }
    if (t.final_head) return make(ErrorKind::body, request.url, detail);
    return make(ErrorKind::request, request.url, detail);
}

}  // namespace

std::optional<std::string_view> Head::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (base::equals_ignoring_ascii_case(n, name)) return std::string_view(v);
    return std::nullopt;
}

Outcome<Response> get(const Request& request, const BodyDecision& read_body) {
    Response response;
    Transfer t;
    t.read_body = &read_body;
    t.body = &response.body;
    t.max_body = request.max_body;
    auto head = run(request, t);
    if (!head) return head.error();
    response.body_read = !t.body_skipped;
    if (!response.body_read) response.body.clear();
    response.head = std::move(head).value();
    return response;
}

Outcome<Head> get_streamed(const Request& request, const BodyDecision& read_body, const ChunkSink& sink) {
    Transfer t;
    t.read_body = &read_body;
    t.sink = &sink;
    static const ChunkSink discard = [](std::string_view) { return true; };
    if (!sink) t.sink = &discard;
    return run(request, t);
}

}  // namespace vindora::base::http
