// Our ZIP reader over zlib against libzip: the archives, whole or cut short,
// give the same outcome and the same files with both. Copies with one byte
// changed may be judged apart (libzip, for one, does not check the local
// header's signature), but where both readers accept one they write the same
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "facilities/updater/installer_test_support.hpp"

#if !defined(VINDORA_TEST_ARCHIVES) || !defined(VINDORA_ZIP_EXTRACT_LIBZIP) || !defined(VINDORA_ZIP_EXTRACT_ZLIB)
#error "the test archives and both extract programs must be named"
#endif

namespace vindora::facilities::updater {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::string verdict;                         // "ok", the error's kind, or the whole error
    std::map<std::string, std::string> files;  // relative path: contents ("/" for a folder)
};

std::string run_and_read(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Archive errors are compared by kind: the two readers word their causes apart.
std::string verdict_of(std::string line) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    for (const char* kind : {"invalid Zip archive: ", "unsupported Zip archive: "}) {
        if (line.rfind(kind, 0) == 0 && line.find("larger than the limit") == std::string::npos) return kind;
    }
    return line;
}

Outcome extract(const char* program, const fs::path& archive, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    Outcome outcome;
    outcome.verdict = verdict_of(run_and_read(std::string(program) + " '" + archive.string() + "' '" +
                                              folder.string() + "' 1048576"));
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        auto relative = e.path().lexically_relative(folder).generic_string();
        outcome.files[relative] = e.is_directory() ? "/" : testing::read_all(e.path());
    }
    return outcome;
}

TEST(ZipReaderComparison, AgreesWithLibzipOnEveryArchiveAndItsDamagedCopies) {
    auto scratch = testing::make_scratch_folder("vindora-zip-comparison");
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(VINDORA_TEST_ARCHIVES)) archives.push_back(e.path());
    std::sort(archives.begin(), archives.end());
    ASSERT_GT(archives.size(), 20u);

    // Each comparison starts two programs; a few workers share the archives so
    // the run stays short under the sanitizers too.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> compared{0};
    std::atomic<std::size_t> judged_apart{0};
    auto compare_some = [&](const fs::path& own) {
        fs::create_directories(own);
        for (std::size_t i = next++; i < archives.size(); i = next++) {
            const auto& original = archives[i];
            auto bytes = testing::read_all(original);
            // The archive itself, cut short in three places, and sixteen copies with
            // one byte changed, spread over headers, data and directory.
            std::vector<std::pair<std::string, std::string>> variants = {{"as written", bytes}};
            // Not cut to nothing: libzip reads no bytes as an empty archive, and
            // such a package is refused by its kind before any reader sees it.
            for (std::size_t cut : {bytes.size() / 3, bytes.size() - 1, bytes.size() - 22 + 1}) {
                variants.push_back({"cut at " + std::to_string(cut), bytes.substr(0, cut)});
            }
            for (std::size_t k = 0; k < 16 && !bytes.empty(); ++k) {
                std::size_t at = k * bytes.size() / 16;
                auto changed = bytes;
                changed[at] = static_cast<char>(changed[at] ^ 0x5A);
                variants.push_back({"byte " + std::to_string(at) + " changed", changed});
            }
            for (const auto& [what, data] : variants) {
                SCOPED_TRACE(original.filename().string() + ", " + what);
                auto path = own / "input.zip";
                {
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    out.write(data.data(), static_cast<std::streamsize>(data.size()));
                }
                auto libzip = extract(VINDORA_ZIP_EXTRACT_LIBZIP, path, own / "libzip");
                auto ours = extract(VINDORA_ZIP_EXTRACT_ZLIB, path, own / "zlib");
                bool changed = what.rfind("byte ", 0) == 0;
                if (!changed) {
                    EXPECT_EQ(ours.verdict, libzip.verdict);
                }
                if (what == "as written" || (ours.verdict == "ok" && libzip.verdict == "ok")) {
                    EXPECT_EQ(ours.files, libzip.files);
                }
                if (changed && ours.verdict != libzip.verdict) ++judged_apart;
                ++compared;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) workers.emplace_back(compare_some, scratch / ("worker" + std::to_string(w)));
    for (auto& worker : workers) worker.join();
    EXPECT_GT(compared.load(), 400u);
    std::printf("%zu of %zu archives judged apart, all with one byte changed\n", judged_apart.load(),
                compared.load());
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace vindora::facilities::updater
