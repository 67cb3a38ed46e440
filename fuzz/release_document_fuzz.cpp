// The update endpoint's answer, read as the check reads it: the JSON outline,
// then the release document, with every date-time and platform key looked at.

#include <cstddef>
#include <cstdint>

#include "base/json/json_outline.hpp"
#include "facilities/updater/release_document.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vindora::facilities::updater;
    const auto text = vindora::fuzz::as_text(data, size);
    (void)is_rfc3339_date_time(text);
    auto outline = vindora::base::json::read_json_outline(text, kReleaseDocumentDepth);
    if (!outline) return 0;
    (void)outline->describe();
    auto document = read_release_document(*outline);
    if (!document) return 0;
    if (document->platforms) {
        for (const auto& [key, entry] : *document->platforms) {
            vindora::fuzz::require(document->platform(key) != nullptr, "every listed platform is found", key);
        }
    }
    (void)document->platform("windows-x86_64");
    return 0;
}
