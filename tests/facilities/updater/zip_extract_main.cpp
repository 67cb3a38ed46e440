// zip_extract ARCHIVE FOLDER LIMIT: extracts with the ZIP reader this program
// is linked with and prints "ok" or the error, for the comparison of readers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "facilities/updater/installer.hpp"
#include "facilities/updater/installer_test_support.hpp"

int main(int argc, char** argv) {
    using namespace vindora::facilities::updater;
    if (argc != 4) {
        std::fputs("usage: zip_extract ARCHIVE FOLDER LIMIT\n", stderr);
        return 2;
    }
    auto archive = testing::read_all(argv[1]);
    auto result = extract_archive(testing::bytes_of(archive), argv[2], std::strtoull(argv[3], nullptr, 10));
    std::puts(result.ok() ? "ok" : result.message().c_str());
    return 0;
}
