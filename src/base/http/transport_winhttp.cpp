/*
 * Runs one GET exchange through WinHTTP and follows redirects itself. exchange checks the request,
 * then WinHttpExchange::run opens one session and builds the extra header block once. It then
 * loops: send connects to the current address, sends the request and reads the answer's head, with
 * every step's time-out taken from one deadline fixed at construction. A 3xx answer with a
 * Location moves the loop to the next address. Any other answer goes to finish, which asks
 * read_body and streams the body to the sink. Handles close themselves: the session lasts the
 * whole chain, and each answer owns its own connection and request handle.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/base64/base64.hpp"
#include "base/http/content_length.hpp"
#include "base/http/transport.hpp"
#include "base/text.hpp"
#include "base/url/percent_encode.hpp"
#include "base/url/url.hpp"

namespace vindora::base::http {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
    // Closes any WinHTTP handle, whether session, connection or request, when its owning Handle
    // goes.
    void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    // The first call, with no buffer, only measures the length in wide characters; the second
    // fills the string. When the conversion fails, n is 0 or less and the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    // Measures the UTF-8 length first and converts in the second call, as wide does.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The transport's own description of a failure, for Error::detail.
std::string describe(DWORD code) {
    // Time-outs share one text. Every certificate failure keeps its numeric code, so the cases
    // stay apart in diagnostics.
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case 10060:  // WSAETIMEDOUT, as some WinHTTP versions pass it on
            return "operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "could not resolve host name";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "connection broken";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "invalid server response";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "server certificate verification failed (WinHTTP error " + std::to_string(code) + ")";
        default: return "WinHTTP error " + std::to_string(code);
    }
}

// Milliseconds left until the deadline, at least 1: WinHTTP reads 0 as "never".
int remaining_ms(Clock::time_point deadline) {
    // With the deadline 250 ms ahead the result is 250. If the deadline passed 30 ms ago, -30 is
    // clamped to 1, so the operation fails almost at once instead of waiting without limit. The
    // upper bound keeps the cast to int in range.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

// Every phase of the next operation gets what is left of the total time-out;
// the wait for the answer's head has a time-out of its own.
bool set_timeouts(HINTERNET handle, Clock::time_point deadline, bool request) {
    // The same remainder goes to resolving, connecting, sending and receiving.
    const int ms = remaining_ms(deadline);
    if (!WinHttpSetTimeouts(handle, ms, ms, ms, ms)) return false;
    DWORD head_ms = static_cast<DWORD>(ms);
    // Only request handles, called with request true, get the separate time-out for the answer's
    // head.
    return !request || WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
}

Handle open_session(const Request& request) {
    const std::wstring agent = request.user_agent ? wide(*request.user_agent) : std::wstring();
    const wchar_t* agent_text = request.user_agent ? agent.c_str() : nullptr;
    // A proxy given by the caller is used for every host, with no bypass list.
    if (request.proxy) {
        const std::wstring proxy = wide(*request.proxy);
        return Handle(WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    }
    // The system's proxy settings, automatic configuration included (Windows 8.1
    // and later); older systems take WinHTTP's own setting.
    Handle session(WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    // If opening with automatic proxy detection fails, the session is opened once more with the
    // default proxy setting.
    if (session) return session;
    return Handle(WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
}

bool same_origin(const url::Url& a, const url::Url& b) {
    // Decides whether the first address's credentials may go with a later hop.
    return a.scheme() == b.scheme() && a.hostname() == b.hostname() && a.port() == b.port();
}

std::string basic_credentials(const url::Url& address) {
    // Both parts are percent-decoded before being joined, so user "a%40b" with password "p" is
    // encoded as "a@b:p". The trailing CRLF lets the line be appended to the header block.
    const std::string pair = url::percent_decode(address.username()) + ":" + url::percent_decode(address.password());
    return "Authorization: Basic " + base64::encode(std::string_view(pair)) + "\r\n";
}

// The head of an answer from WinHTTP's raw header block (status line first).
Head read_head(HINTERNET request, int status) {
    Head head;
    head.status = status;
    DWORD size = 0;
    // Called without a buffer to learn the size in bytes, so failing with
    // ERROR_INSUFFICIENT_BUFFER is the expected result. Any other outcome leaves the head with
    // only its status.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return head;
    // One spare wide character; the resize below trims the string to what was written.
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return head;
    raw.resize(size / sizeof(wchar_t));
    const std::string text = narrow(raw);
    // start always points at a CRLF. Each pass steps past it and takes the line up to the next
    // one. The closing blank line yields an empty line with no colon, and the loop stops once only
    // the final CRLF remains. A last line without CRLF runs to the end, after which start becomes
    // npos.
    std::size_t start = text.find("\r\n");  // past the status line
    while (start != std::string::npos && start + 2 < text.size()) {
        start += 2;
        const std::size_t end = text.find("\r\n", start);
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            head.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                                      std::string(trim_ows(line.substr(colon + 1))));
        start = end;
    }
    // A missing or unparsable Content-Length leaves the length unknown.
    if (auto length = head.header("Content-Length")) head.content_length = parse_content_length(*length);
    return head;
}

// Holds references to the caller's request, decision and sink, so it must not outlive the exchange
// call that makes it.
class WinHttpExchange {
public:
    WinHttpExchange(const Request& request, const BodyDecision& read_body, const ChunkSink& sink)
        : request_(request),
          read_body_(read_body),
          sink_(sink),
          deadline_(Clock::now() + request.timeout) {}

    Outcome<Exchange> run() {
        auto first = url::Url::parse(request_.url);
        if (!first) return make_failure(ErrorKind::request, request_.url, "unusable address");
        session_ = open_session(request_);
        if (!session_) return make_failure(ErrorKind::builder, request_.url, describe(GetLastError()));
        std::string extra;
        bool has_accept = false;
        for (const auto& [name, value] : request_.headers) {
            has_accept = has_accept || equals_ignoring_ascii_case(name, "Accept");
            extra += name + ": " + value + "\r\n";
        }
        if (!has_accept) extra += "Accept: */*\r\n";
        headers_ = std::move(extra);

        url::Url current = *first;
        // redirects counts the hops already followed. With a limit of 2, three requests are sent,
        // and a third redirect answer fails.
        for (int redirects = 0;; ++redirects) {
            auto answer = send(current, *first);
            if (!answer) return answer.error();
            auto location = answer->head.header("Location");
            const int status = answer->head.status;
            // A 3xx without a usable Location is treated as the final answer, as is any status
            // outside 300 to 399.
            if (status < 300 || status > 399 || !location || location->empty())
                return finish(current, answer->handle.get(), std::move(answer->head));
            if (redirects == kMaxRedirects)
                return make_failure(ErrorKind::redirect, current.href(), "maximum redirects followed");
            // The Location is resolved against the current address, so a relative path works.
            auto next = url::Url::parse(*location, &current);
            if (!next || (next->scheme() != "http" && next->scheme() != "https"))
                return make_failure(ErrorKind::request, current.href(), "unusable redirect address");
            // The rule compares each hop with the first address, so once a chain starts on https,
            // no hop may use another scheme.
            if (request_.redirects_keep_https && first->scheme() == "https" && next->scheme() != "https")
                return make_failure(ErrorKind::request, current.href(), "redirect leaves https");
            // The previous answer's connection and request handle close at the end of this
            // iteration.
            current = std::move(next).value();
        }
    }

private:
    // connection is declared before handle, so the request handle is closed first and its
    // connection after it.
    struct Answer {
        Handle connection;
        Handle handle;
        Head head;
    };

    Outcome<Answer> send(const url::Url& address, const url::Url& first) {
        const auto failed = [&](DWORD code) { return make_failure(ErrorKind::request, address.href(), describe(code)); };
        const bool secure = address.scheme() == "https";
        if (!secure && address.scheme() != "http")
            return make_failure(ErrorKind::request, address.href(), "unsupported protocol");
        // Checked before any work, so a chain that has used up its time fails without opening
        // another connection.
        if (Clock::now() >= deadline_) return failed(ERROR_WINHTTP_TIMEOUT);
        std::string_view host = address.hostname();
        // WinHttpConnect takes an IPv6 literal without brackets: "[::1]" becomes "::1".
        if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        const auto port = static_cast<INTERNET_PORT>(address.port().value_or(secure ? 443 : 80));
        Answer answer;
        // Applies the remaining time to the connect step.
        if (!set_timeouts(session_.get(), deadline_, false)) return failed(GetLastError());
        answer.connection.reset(WinHttpConnect(session_.get(), wide(host).c_str(), port, 0));
        if (!answer.connection) return failed(GetLastError());
        // Only the path and query are sent; the fragment never is.
        const std::wstring target = wide(std::string(address.pathname()) + address.search());
        answer.handle.reset(WinHttpOpenRequest(answer.connection.get(), L"GET", target.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               secure ? WINHTTP_FLAG_SECURE : 0));
        HINTERNET request = answer.handle.get();
        if (request == nullptr) return failed(GetLastError());
        // Redirects are followed here, so that the limit, the total time-out and
        // the credentials' origin rule hold for the whole chain.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        // The high level sends no automatic logon credentials to any server.
        DWORD no_auto_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
            !WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &no_auto_logon, sizeof no_auto_logon))
            return make_failure(ErrorKind::builder, address.href(), describe(GetLastError()));
        std::string headers = headers_;
        // The address's credentials, or the first address's on its own origin.
        if (address.includes_credentials()) {
            headers += basic_credentials(address);
        } else if (first.includes_credentials() && same_origin(address, first)) {
            headers += basic_credentials(first);
        }
        const std::wstring header_text = wide(headers);
        // Time-outs are set again before sending and before receiving, so each step gets what is
        // left, not the whole amount.
        if (!set_timeouts(request, deadline_, true)) return failed(GetLastError());
        if (!WinHttpSendRequest(request, header_text.c_str(), static_cast<DWORD>(header_text.size()),
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return failed(GetLastError());
        if (!set_timeouts(request, deadline_, true)) return failed(GetLastError());
        if (!WinHttpReceiveResponse(request, nullptr)) return failed(GetLastError());
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return failed(GetLastError());
        // The numeric status is queried on its own and passed in; read_head skips the status line.
        answer.head = read_head(request, static_cast<int>(status));
        return answer;
    }

    Outcome<Exchange> finish(const url::Url& address, HINTERNET request, Head head) {
        // An empty decision reads the body; a false answer skips it without reading.
        if (read_body_ && !read_body_(head)) return Exchange{std::move(head), true};
        const auto broken = [&](std::string detail) {
            return make_failure(ErrorKind::body, address.href(), std::move(detail));
        };
        // One 64 KiB buffer is reused for every read.
        std::string buffer(64 * 1024, '\0');
        std::uint64_t received = 0;
        while (true) {
            // Checked before each wait, so a body arriving slowly in small pieces still stops at
            // the total time-out.
            if (Clock::now() >= deadline_) return broken(describe(ERROR_WINHTTP_TIMEOUT));
            if (!set_timeouts(request, deadline_, true)) return broken(describe(GetLastError()));
            // What has arrived, so that each piece reaches the sink when it comes.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available)) return broken(describe(GetLastError()));
            // Zero bytes available means the body has ended.
            if (available == 0) break;
            if (Clock::now() >= deadline_) return broken(describe(ERROR_WINHTTP_TIMEOUT));
            DWORD read = 0;
            // Reads at most what is reported and what the buffer holds.
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(available, buffer.size()));
            if (!WinHttpReadData(request, buffer.data(), wanted, &read)) return broken(describe(GetLastError()));
            if (read == 0) break;
            received += read;
            // A sink that refuses a piece ends the exchange as a body error.
            if (!sink_(std::string_view(buffer.data(), read))) return broken("body refused");
        }
        // A body shorter than its Content-Length broke off.
        if (head.content_length && received < *head.content_length) return broken("body shorter than its length");
        return Exchange{std::move(head), false};
    }

    const Request& request_;
    const BodyDecision& read_body_;
    const ChunkSink& sink_;
    // Fixed once at construction, so all hops of the chain share one total time-out.
    const Clock::time_point deadline_;
    // Kept across hops; each hop opens its own connection from it.
    Handle session_;
    std::string headers_;
};

}  // namespace

Outcome<Exchange> exchange(const Request& request, const BodyDecision& read_body, const ChunkSink& sink) {
    // check_request runs first, so a request no transport may send fails before any handle is
    // opened. A CA file is refused because verification here uses only the system's store.
    if (auto refused = check_request(request)) return *refused;
    // Certificates are verified against the system's store only.
    if (!request.test_ca_file.empty())
        return make_failure(ErrorKind::builder, request.url, "no certificate file on this system");
    return WinHttpExchange(request, read_body, sink).run();
}

}  // namespace vindora::base::http
