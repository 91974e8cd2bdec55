/*
 * Runs the Python oracle script once on first use, keeps the name and hex pairs it prints in a map
 * for the life of the process, and serves lookups as hex text or bytes.
 */
#include "support/ZavroOracle.h"

#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <fstream>
#include <map>
#include <sstream>

namespace Vorel::testkit {

const std::string& zavroOracleHex(const std::string& name) {
    static const std::map<std::string, std::string> records = [] {
        std::map<std::string, std::string> m;
        std::ifstream script(std::string(REEL_SOURCE_DIR) + "/tests/storage/zavro_oracle.py");
        std::stringstream text;
        text << script.rdbuf();
        std::istringstream lines(runPython(text.str()));
        std::string key, value;
        while (lines >> key >> value)
            m[key] = value;
        return m;
    }();
    // A name the script did not print yields this empty string, so zavroOracleBytes returns an
    // empty vector for it instead of throwing.
    static const std::string none;
    auto it = records.find(name);
    return it == records.end() ? none : it->second;
}

std::vector<uint8_t> zavroOracleBytes(const std::string& name) {
    const std::string& h = zavroOracleHex(name);
    std::vector<uint8_t> out(h.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    return out;
}

} // namespace Vorel::testkit
