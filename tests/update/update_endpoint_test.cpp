/*
 * Tests how update_endpoint_url builds the update-check address from a stored address and how
 * update_probe_url fills it. The endpoint is the address with its trailing slashes trimmed, then
 * the check path, then four form-encoded query pairs. Three of the pairs hold placeholder values,
 * and the last, base, holds the trimmed text exactly as stored. update_probe_url puts literal
 * values in place of the placeholders, and when the address does not parse it falls back to the
 * trimmed text with the path appended.
 */
#include "update/update_endpoint.hpp"

#include <gtest/gtest.h>

namespace vindora::update {
namespace {

// The three pairs that come before base in every endpoint, with each value still a form-encoded
// placeholder; the probe cases further down show the same three keys carrying literal values
// instead.
const std::string kPlaceholders =
    "target=%7B%7Btarget%7D%7D&arch=%7B%7Barch%7D%7D&current=%7B%7Bcurrent_version%7D%7D";

TEST(UpdateEndpoint, TrimsAppendsAndCarriesTheFourPairs) {
    struct Case {
        const char* address;
        std::string endpoint;
    } cases[] = {
        {"https://host/app//",
         "https://host/app/api-proxy/desktop/update?" + kPlaceholders + "&base=https%3A%2F%2Fhost%2Fapp"},
        {"https://host", "https://host/api-proxy/desktop/update?" + kPlaceholders + "&base=https%3A%2F%2Fhost"},
        {"https://host/", "https://host/api-proxy/desktop/update?" + kPlaceholders + "&base=https%3A%2F%2Fhost"},
        {"https://host///", "https://host/api-proxy/desktop/update?" + kPlaceholders + "&base=https%3A%2F%2Fhost"},
        {"https://host/app/", "https://host/app/api-proxy/desktop/update?" + kPlaceholders +
                                  "&base=https%3A%2F%2Fhost%2Fapp"},
        // The parser lower-cases the host and drops the default port; base keeps the text as stored.
        {"HTTPS://Vindora.Example.COM:443/",
         "https://vindora.example.com/api-proxy/desktop/update?" + kPlaceholders +
             "&base=HTTPS%3A%2F%2FVindora.Example.COM%3A443"},
        {"https://host:8443/a b", "https://host:8443/a%20b/api-proxy/desktop/update?" + kPlaceholders +
                                      "&base=https%3A%2F%2Fhost%3A8443%2Fa+b"},
        {"https://host/x/../y/", "https://host/y/api-proxy/desktop/update?" + kPlaceholders +
                                     "&base=https%3A%2F%2Fhost%2Fx%2F..%2Fy"},
        // An address with a query: the suffix lands in the query, the pairs follow with "&".
        {"https://host/?a=1", "https://host/?a=1/api-proxy/desktop/update&" + kPlaceholders +
                                  "&base=https%3A%2F%2Fhost%2F%3Fa%3D1"},
        {"http://host", "http://host/api-proxy/desktop/update?" + kPlaceholders + "&base=http%3A%2F%2Fhost"},
    };
    for (const auto& c : cases) {
        auto url = update_endpoint_url(c.address);
        // ASSERT rather than EXPECT, so that a failed parse stops before url-> is dereferenced;
        // the result's message says why the parse failed.
        ASSERT_TRUE(url) << c.address << ": " << url.message();
        EXPECT_EQ(url->href(), c.endpoint) << c.address;
    }
}

TEST(UpdateEndpoint, FailsForAnAddressThatDoesNotParse) {
    // "/" and "///" trim to an empty text. The others lack a scheme, have a space in the host, use
    // a port above 65535, or leave a bracket unclosed.
    for (const char* address : {"", "/", "///", "not an address", "https://exa mple", "https://host:99999", "https://[::1"}) {
        EXPECT_FALSE(update_endpoint_url(address)) << address;
    }
}

TEST(UpdateProbeUrl, FillsTheLiteralsOrFallsBackToTheBareText) {
    struct Case {
        const char* address;
        const char* probe;
    } cases[] = {
        {"https://host/app//",
         "https://host/app/api-proxy/desktop/update?target=windows&arch=x86_64&current=1.8.0&base="
         "https%3A%2F%2Fhost%2Fapp"},
        {"https://Host.Example/",
         "https://host.example/api-proxy/desktop/update?target=windows&arch=x86_64&current=1.8.0&base="
         "https%3A%2F%2FHost.Example"},
        {"not an address//", "not an address/api-proxy/desktop/update"},
        {"///", "/api-proxy/desktop/update"},
        {"", "/api-proxy/desktop/update"},
    };
    // The probe is a plain string. When the address fails to parse, only the trimmed text and the
    // path remain, so "///" and "" both give the bare path.
    for (const auto& c : cases) EXPECT_EQ(update_probe_url(c.address, "windows", "x86_64", "1.8.0"), c.probe);

    // The literals are form-encoded like any value.
    EXPECT_EQ(update_probe_url("https://host", "a b", "x&y", "1.8.0+5"),
              "https://host/api-proxy/desktop/update?target=a+b&arch=x%26y&current=1.8.0%2B5&base="
              "https%3A%2F%2Fhost");
}

}  // namespace
}  // namespace vindora::update
