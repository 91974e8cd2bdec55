#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::testkit {

// A record computed by tests/storage/zavro_oracle.py (python3 struct and hashlib), as hex and as bytes.
// The script runs once per test program.
const std::string& zavroOracleHex(const std::string& name);
std::vector<uint8_t> zavroOracleBytes(const std::string& name);

} // namespace Vorel::testkit
