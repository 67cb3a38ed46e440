#pragma once
// An opener that only records what it was asked to open, for the tests of
// what the program and pages hand to the default browser.

#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace vindora::test {

struct RecordingOpener final : platform::Opener {
    std::vector<std::string> opened;
    std::optional<std::string> fail;  // when set, every open fails with it (after recording)

    base::Result<void> open(const std::string& target) override {
        opened.push_back(target);
        if (fail) return base::make_error(*fail);
        return base::success();
    }
};

}  // namespace vindora::test
