// A guard for rewriting the exporters: the bytes of everything a service pass
// and the customer order export write for a seeded chain are held against a
// recorded list of SHA-256 sums, so that a rewrite that changes one byte of
// one file says which file. KESTRO_FREEZE_RECORD=1 records the list instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/orders/orders.h"
#include "core/export/service/pass.h"
#include "core/export/service/start.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

const char* kRecorded = "frozen/outputs.txt";

// SHA-256 (FIPS 180-4) in the test itself: no temporary files, no tools.
std::string sha256(const std::string& bytes) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    std::string m = bytes;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    m += char(0x80);
    while (m.size() % 64 != 56) m += char(0);
    for (int i = 7; i >= 0; --i) m += char((bits >> (i * 8)) & 0xff);

    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[off + 4 * i])) << 24 | uint32_t(uint8_t(m[off + 4 * i + 1])) << 16 |
                   uint32_t(uint8_t(m[off + 4 * i + 2])) << 8 | uint32_t(uint8_t(m[off + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint32_t v : h)
        for (int i = 7; i >= 0; --i) out += hex[(v >> (i * 4)) & 0xf];
    return out;
}

TEST(FrozenBytesSha256, KnownVectors) {
    EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// key → bytes of every file under the data folder (each zip entry apart, as
// "<kind folder>/<archive>:<entry>") and ItemErr.csv.
std::map<std::string, std::string> outputs(const std::string& programDir, const std::string& data) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), data).generic_string();
        if (e.path().extension() == ".zip") {
            auto entries = zipEntries(e.path().string());
            EXPECT_FALSE(entries.empty()) << rel << " has no entries or cannot be read";
            for (const auto& [name, bytes] : entries) out[rel + ":" + name] = bytes;
        } else {
            // Not handed off: kept so that the comparison says so.
            out[rel] = readBytes(e.path().string());
        }
    }
    const std::string itemErr = programDir + "/ItemErr.csv";
    if (fs::exists(itemErr)) out["ItemErr.csv"] = readBytes(itemErr);
    return out;
}

std::map<std::string, std::string> readRecorded(const std::string& path) {
    std::map<std::string, std::string> sums;
    std::istringstream in(readBytes(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0) {
            ADD_FAILURE() << path << ": not a \"<sha256>  <key>\" line: " << line;
            continue;
        }
        sums[line.substr(66)] = line.substr(0, 64);
    }
    return sums;
}

class FrozenBytes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // The pass saves LastCheckTime as a per-user setting: keep it in the folder.
        pf.keepUserSettingsHere();
        // The day after the seeded business days 2016-05-04..06, so that the
        // automatic order mode (ship dates from yesterday on) finds orders.
        session.setClock([] { return at(2016, 5, 7, 5, 0, 0); });
        data = pf.makeDataFolder();
    }

    // Seeds the chain; the catalogs carry a prefix of their own per run so
    // that runs never share a database.
    void seedChain() {
        stores = test::seedChain(hqx, pf.path() + "/seed",
                                 "--stores 3 --days 3 --checks 30 --start 2016-05-04 --seed 20160504", prefix);
    }

    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::string prefix = PgDatabase::uniqueName("frz");
    std::vector<std::unique_ptr<PgDatabase>> stores;
    std::string data;
};

// With one worker, and with several stores at once: the same bytes.
TEST_P(FrozenBytes, EveryExportedFileIsAsRecorded) {
    pf.setParam("PassWorkers", std::to_string(GetParam()));
    seedChain();
    ASSERT_EQ(stores.size(), 3u);
    // Every store has a store number, so no file name can carry a catalog name.
    EXPECT_EQ(hqx.scalar("select count(*) from store s where not exists (select 1 from xxcode c "
                         "where c.codetype = 'StoreNo' and c.code = s.storeid and coalesce(c.dscp, '') <> '')"),
              "0");

    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);

    Report pass = ServiceWorking(session);
    EXPECT_TRUE(pass.ok()) << passSummary(pass);
    EXPECT_EQ(pf.log().find("本次轉檔同時處理 4 家分店") != std::string::npos, GetParam() == 4);
    EXPECT_EQ(pass.count("stores"), 3);
    EXPECT_EQ(pass.count("store-days"), 9);

    // Later than the pass's archive, and one archive per order run.
    Report automatic = GenPOFile(session, {"160507051000.zip", OrderRequest::Mode::Automatic, {}});
    EXPECT_TRUE(automatic.ok());
    EXPECT_GT(automatic.count("orders"), 0);
    Report byDate = GenPOFile(session, {"160507052000.zip", OrderRequest::Mode::OrderDate, "2016/05/05"});
    EXPECT_TRUE(byDate.ok());
    EXPECT_GT(byDate.count("orders"), 0);
    SaveItemErr(session);
    // A run that logged a fault is not one to freeze.
    EXPECT_EQ(pf.err(), "");

    auto files = outputs(pf.path(), data);
    ASSERT_FALSE(files.empty());
    for (const auto& [key, bytes] : files) {
        EXPECT_EQ(key.find(prefix), std::string::npos) << key;
        EXPECT_EQ(bytes.find(prefix), std::string::npos) << key << " carries the catalog name";
    }

    // Several workers meet the unmatched names in another order: the same
    // lines, in the order they were met.
    if (files.count("ItemErr.csv")) {
        std::istringstream lines(files["ItemErr.csv"]);
        std::vector<std::string> sorted;
        for (std::string line; std::getline(lines, line);) sorted.push_back(line);
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const auto& line : sorted) joined += line + "\n";
        files["ItemErr.csv (lines sorted)"] = joined;
        if (GetParam() > 1) files.erase("ItemErr.csv");
    }
    std::map<std::string, std::string> sums;
    for (const auto& [key, bytes] : files) sums[key] = sha256(bytes);

    const std::string recorded = fixture(kRecorded);
    const char* record = std::getenv("KESTRO_FREEZE_RECORD");
    if (record && std::string(record) == "1" && GetParam() == 1) {
        fs::create_directories(fs::path(recorded).parent_path());
        std::string text;
        for (const auto& [key, sum] : sums) text += sum + "  " + key + "\n";
        writeBytes(recorded, text);
        GTEST_SKIP() << "KESTRO_FREEZE_RECORD=1: recorded " << sums.size() << " outputs to " << recorded
                     << "; nothing compared";
    }

    ASSERT_TRUE(fs::exists(recorded)) << recorded << " is missing: record it with KESTRO_FREEZE_RECORD=1";
    auto expected = readRecorded(recorded);
    std::vector<std::string> differ, missing, extra;
    if (GetParam() > 1) expected.erase("ItemErr.csv");
    for (const auto& [key, sum] : expected) {
        auto it = sums.find(key);
        if (it == sums.end())
            missing.push_back(key);
        else if (it->second != sum)
            differ.push_back(key);
    }
    for (const auto& [key, sum] : sums)
        if (!expected.count(key)) extra.push_back(key);

    auto list = [](const std::vector<std::string>& keys) {
        std::string s;
        for (const auto& k : keys) s += "\n  " + k;
        return s;
    };
    EXPECT_TRUE(differ.empty()) << differ.size() << " output(s) differ from " << kRecorded << ":" << list(differ);
    EXPECT_TRUE(missing.empty()) << missing.size() << " recorded output(s) were not written:" << list(missing);
    EXPECT_TRUE(extra.empty()) << extra.size() << " output(s) are not in " << kRecorded << ":" << list(extra);
}

INSTANTIATE_TEST_SUITE_P(PassWorkers, FrozenBytes, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "Workers"; });

}  // namespace
}  // namespace kestro::test
