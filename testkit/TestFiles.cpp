/*
 * Gives tests a scratch directory, whole-file input and output, repeatable byte patterns and
 * hexadecimal text.
 */
#include "testkit/TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace Vorel::testkit {

// mkdtemp overwrites the six X characters in place, so it needs a writable string of our own.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "reel-storage-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that does not open gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// With seed 0, byte 250 is 250 and byte 251 is 7: each block of 251 starts 7 higher, modulo 256,
// so neighbouring blocks differ.
std::vector<uint8_t> patternBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i % 251) + seed + (i / 251) * 7);
    return v;
}

std::string hexText(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace Vorel::testkit
