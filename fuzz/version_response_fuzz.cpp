// The server's version answer, read as the probe reads it. Properties: a
// refusal is the probe's own sentence, and an accepted version reads back
// the same from each of the two shapes written around it.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/server_probe.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace core = vindora::core;
    using vindora::fuzz::require;
    auto read = core::read_version_response(vindora::fuzz::as_text(data, size));
    if (!read) {
        require(read.message() == core::kNoServerText, "a refusal is the probe's sentence", read.message());
        return 0;
    }
    const std::string quoted = nlohmann::json(*read).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const std::string& shape : {"{\"version\":" + quoted + "}", "[" + quoted + "]"}) {
        auto again = core::read_version_response(shape);
        require(again && *again == *read, "an accepted version reads back the same", shape);
    }
    return 0;
}
