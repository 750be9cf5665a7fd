// Where the benchmarks find the shared fixtures: QRF_SHARED_FIXTURES in the
// environment names another folder than the one beside the source tree (a
// worktree has none beside it). What is not there, each benchmark makes itself.
#pragma once

#include <cstdlib>
#include <string>

namespace qrfbench {

inline std::string sharedFixtures() {
    const char* env = std::getenv("QRF_SHARED_FIXTURES");
    return env && *env ? std::string(env) : std::string(QRF_SHARED_FIXTURES);
}

// The other engine's 200,000-record table (its index big.cdx beside it).
inline std::string sharedBigTable() { return sharedFixtures() + "/peer/big.dbf"; }

}  // namespace qrfbench
