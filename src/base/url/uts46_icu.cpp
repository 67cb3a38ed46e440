/*
 * Implements the UTS #46 calls of uts46.hpp with ICU linked in. On first use, service() opens one
 * UTS #46 handle with the options the header names and keeps it for the rest of the process, or
 * keeps nullptr if opening fails. Both public functions go through that handle.
 */
#include <unicode/uidna.h>

#include <limits>

#include "base/url/uts46.hpp"

namespace vindora::base::url {
namespace {

// Makes sure the header's error bits are ICU's own values, so info.errors can be returned without
// translation.
static_assert(kUts46EmptyLabel == UIDNA_ERROR_EMPTY_LABEL && kUts46LabelTooLong == UIDNA_ERROR_LABEL_TOO_LONG &&
              kUts46DomainNameTooLong == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG &&
              kUts46LeadingHyphen == UIDNA_ERROR_LEADING_HYPHEN &&
              kUts46TrailingHyphen == UIDNA_ERROR_TRAILING_HYPHEN && kUts46Hyphen34 == UIDNA_ERROR_HYPHEN_3_4);

const UIDNA* service() {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* handle = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                  UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                  UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                              &status);
        return U_SUCCESS(status) ? handle : nullptr;
    }();
    return idna;
}

}  // namespace

bool uts46_available() { return service() != nullptr; }

Uts46Answer uts46_name_to_ascii(std::string_view domain, std::span<char> out) {
    const UIDNA* idna = service();
    // ICU takes int32_t lengths; a larger input or buffer is answered as failed rather than
    // truncated by the cast.
    constexpr std::size_t kMax = std::numeric_limits<int32_t>::max();
    if (idna == nullptr || domain.size() > kMax || out.size() > kMax) return {};
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow, length is the size needed, so the caller can retry with a buffer that large.
    if (status == U_BUFFER_OVERFLOW_ERROR) return {Uts46Status::buffer_overflow, static_cast<std::size_t>(length), 0};
    if (U_FAILURE(status) || length < 0) return {};
    // ok can still carry error bits, because ICU reports label problems in info.errors and not in
    // status.
    return {Uts46Status::ok, static_cast<std::size_t>(length), info.errors};
}

}  // namespace vindora::base::url
