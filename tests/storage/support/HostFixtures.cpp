/*
 * Supplies the storage tests with a host kept in memory, a disk that maps section names to windows
 * of one host, and helpers for temporary files, patterned bytes and Python scripts. Hosts made for
 * a disk share one HostState, which holds the bytes, logs each transfer and decides which ones
 * fail. A test can therefore inspect or steer that state from outside while the disk is in use.
 */
#include "support/HostFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace Vorel::test {

size_t HostState::reads() const {
    size_t n = 0;
    for (const auto& c : calls)
        n += c.write ? 0 : 1;
    return n;
}

size_t HostState::writes() const {
    return calls.size() - reads();
}

bool VectorHost::open(IDisk&, std::string_view, uint64_t) {
    open_ = !state_->refuseOpen;
    return open_;
}

uint32_t VectorHost::allowance(uint32_t n) {
    // Reads and writes share this counter, and the value before the increment is the transfer's
    // number. failAt hits a single transfer, while a non-negative failFrom hits that one and all
    // later ones. A hit moves nothing, or half with shorten: 4,096 becomes 2,048.
    const long k = state_->transfers++;
    if (k == state_->failAt || (state_->failFrom >= 0 && k >= state_->failFrom))
        return state_->shorten ? n / 2 : 0;
    return n;
}

uint32_t VectorHost::readAt(void* buffer, uint64_t offset, uint32_t n) {
    // Logged with the requested size before any check, so refused and shortened reads appear in
    // calls and also use up a transfer number.
    state_->calls.push_back({false, offset, n});
    const uint32_t allowed = allowance(n);
    if (!open_ || offset > state_->bytes.size())
        return 0;
    // The offset check above keeps this subtraction from wrapping. With 100 bytes held, 20 asked
    // for at offset 90 give 10, and offset 100 gives 0.
    const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(allowed, state_->bytes.size() - offset));
    std::memcpy(buffer, state_->bytes.data() + offset, avail);
    return avail;
}

uint32_t VectorHost::writeAt(const void* buffer, uint64_t offset, uint32_t n) {
    state_->calls.push_back({true, offset, n});
    const uint32_t allowed = allowance(n);
    if (!open_ || offset > state_->bytes.size())
        return 0;
    // Like the real host here: the array never grows.
    const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(allowed, state_->bytes.size() - offset));
    std::memcpy(state_->bytes.data() + offset, buffer, avail);
    return avail;
}

// The factory captures the shared pointer by value, so the state lives as long as the factory
// needs it.
TableDisk::TableDisk(std::shared_ptr<HostState> state)
    : manager_(std::make_unique<PFileManagerShareOneFile>(
          [state] { return std::unique_ptr<CoreFileHandler>(std::make_unique<VectorHost>(state)); })) {
    path_ = "vector-host";
    setManager(manager_.get());
}

TableDisk::TableDisk(const std::string& path) : manager_(std::make_unique<PFileManagerShareOneFile>()) {
    path_ = path;
    setManager(manager_.get());
}

TableDisk::~TableDisk() {
    // Closing happens in the body because manager_ is destroyed right after it.
    if (isOpened())
        close();
}

bool TableDisk::locate(std::string_view name, uint32_t& size, uint64_t& base) {
    // An unknown name leaves size and base untouched.
    auto it = windows_.find(name);
    if (it == windows_.end())
        return false;
    size = it->second.first;
    base = it->second.second;
    return true;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "reel-storage-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the writable string.
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> patternBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The period of 251 does not divide power-of-two block sizes, so misplaced blocks show up.
    // With seed 0, index 250 holds 250 and index 251 holds 7.
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i % 251) + seed + (i / 251) * 7);
    return v;
}

std::string runPython(const std::string& script, const std::vector<std::string>& args) {
    TempDir dir;
    const auto scriptPath = dir.file("oracle.py");
    // The temporary stream closes at the end of this statement, so the script is flushed before
    // Python starts.
    std::ofstream(scriptPath) << script;
    std::string cmd = "python3 '" + scriptPath.string() + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "popen failed";
        return out;
    }
    std::array<char, 4096> buf{};
    size_t got = 0;
    // Output is drained to its end before pclose, otherwise a script with much output could block
    // on a full pipe.
    while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), got);
    const int status = ::pclose(p);
    // WEXITSTATUS is meaningful only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 failed: " << out;
    return out;
}

} // namespace Vorel::test
