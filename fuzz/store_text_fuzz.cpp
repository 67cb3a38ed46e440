// The reader of config.json and the other settings files. Properties: it
// always answers an object, and what it answers is written and read back
// unchanged.

#include <cstddef>
#include <cstdint>

#include "facilities/store/settings_store.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace store = vindora::facilities::store;
    using vindora::fuzz::require;
    const auto members = store::parse_store_text(vindora::fuzz::as_text(data, size));
    require(members.is_object(), "the reader answers an object");
    auto written = store::serialize_store(members);
    if (!written) return 0;  // strings that are not UTF-8 are refused by the writer
    require(store::parse_store_text(*written) == members, "a written store reads back unchanged", *written);
    return 0;
}
