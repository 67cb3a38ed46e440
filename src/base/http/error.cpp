#include "base/http/error.hpp"

#include "base/text.hpp"

namespace vindora::base::http {

std::string Error::text() const {
    switch (kind) {
        case ErrorKind::builder: return "builder error";
        case ErrorKind::request: return format("error sending request for url ({})", url);
        case ErrorKind::redirect: return format("error following redirect for url ({})", url);
        case ErrorKind::body: return "error decoding response body";
    }
    return "error sending request";
}

}  // namespace vindora::base::http
