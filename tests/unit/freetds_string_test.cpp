// The SQL Server connection string as the FreeTDS ODBC driver reads it: only
// keys its user guide lists ("Connection attributes", freetds.org/userguide/
// OdbcConnAttr.html) besides the driver manager's DRIVER, each once, and
// every value coming back exactly under the ODBC rule (a value holding ';',
// '{' or '}', or edge blanks, in braces with '}' doubled).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/db/connect.h"
#include "core/util/text.h"

namespace kestro {
namespace {

// Keys of the FreeTDS user guide's tables of connection attributes (the
// ones this program could want; ODBC keys are case-insensitive).
const std::set<std::string> kFreeTdsKeys{"DSN",    "UID",      "PWD",         "WSID",          "SERVERNAME",
                                         "SERVER", "PORT",     "TDS_VERSION", "CLIENTCHARSET", "CLIENT_CHARSET",
                                         "APP",    "LANGUAGE", "ADDRESS",     "DATABASE"};

// key=value pairs as ODBC's SQLDriverConnect reads them; ok is false when
// the string does not follow the grammar.
std::vector<std::pair<std::string, std::string>> parseOdbc(const std::string& s, bool& ok) {
    std::vector<std::pair<std::string, std::string>> out;
    ok = true;
    size_t i = 0;
    while (i < s.size()) {
        const size_t eq = s.find('=', i);
        if (eq == std::string::npos) {
            ok = false;
            return out;
        }
        std::string key = s.substr(i, eq - i), value;
        i = eq + 1;
        if (i < s.size() && s[i] == '{') {
            ++i;
            for (;;) {
                if (i >= s.size()) {
                    ok = false;
                    return out;
                }
                if (s[i] == '}') {
                    if (i + 1 < s.size() && s[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
            if (i < s.size() && s[i] != ';') {
                ok = false;
                return out;
            }
        } else {
            const size_t end = s.find(';', i);
            value = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            // An unbraced value cannot carry what the grammar reserves.
            if (value.find_first_of("{}") != std::string::npos) ok = false;
            i = end == std::string::npos ? s.size() : end;
        }
        out.emplace_back(key, value);
        if (i < s.size()) ++i;  // the ';'
    }
    return out;
}

DbSettings sqlServer() {
    DbSettings s;
    s.provider = "SQL";
    s.driver = "FreeTDS";
    s.server = "POS-DB.LOCAL";
    s.port = "1433";
    s.user = "IDSA";
    s.password = "5038";
    return s;
}

TEST(FreeTdsString, TheUsualStringStaysAsWritten) {
    EXPECT_EQ(connectionStringFor(sqlServer(), "HQX"),
              "DRIVER={FreeTDS};DATABASE=HQX;SERVER=POS-DB.LOCAL;PORT=1433;UID=IDSA;PWD=5038;");
    // psqlODBC's own keys (CommLog, Debug, UseDeclareFetch) never go to FreeTDS.
    EXPECT_EQ(driverOptionsFor(sqlServer()), "");
}

TEST(FreeTdsString, OnlyDocumentedKeysEachOnce) {
    bool ok = false;
    auto pairs = parseOdbc(connectionStringFor(sqlServer(), "S01"), ok);
    ASSERT_TRUE(ok);
    std::set<std::string> seen;
    for (const auto& [key, value] : pairs) {
        const std::string k = toUpper(key);
        EXPECT_TRUE(seen.insert(k).second) << key << " twice";
        if (k != "DRIVER") {
            EXPECT_TRUE(kFreeTdsKeys.count(k)) << key << " is not a FreeTDS attribute";
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"DRIVER", "DATABASE", "SERVER", "PORT", "UID", "PWD"}));
}

TEST(FreeTdsString, EveryValueComesBackExactly) {
    struct Case {
        const char* text;
        const char* pwdAsWritten;  // the PWD attribute in the string
    } cases[] = {
        {"plain", "PWD=plain;"}, {"a;b", "PWD={a;b};"},        {"}", "PWD={}}};"},        {"p}q", "PWD={p}}q};"},
        {"{x", "PWD={{x};"},     {"{x}", "PWD={{x}}};"},       {" lead", "PWD={ lead};"}, {"trail ", "PWD={trail };"},
        {"", "PWD=;"},           {"密碼;}", "PWD={密碼;}}};"}, {"a=b", "PWD=a=b;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DbSettings s = sqlServer();
        s.password = c.text;
        s.user = c.text;
        s.server = c.text;
        s.port = c.text;
        const std::string catalog = std::string("S") + c.text;
        const std::string cs = connectionStringFor(s, catalog);
        EXPECT_NE(cs.find(std::string(";") + c.pwdAsWritten), std::string::npos) << cs;
        bool ok = false;
        auto pairs = parseOdbc(cs, ok);
        ASSERT_TRUE(ok) << cs;
        std::map<std::string, std::string> got(pairs.begin(), pairs.end());
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"DRIVER", "FreeTDS"},
                                                           {"DATABASE", catalog},
                                                           {"SERVER", c.text},
                                                           {"PORT", c.text},
                                                           {"UID", c.text},
                                                           {"PWD", c.text}}));
    }
}

}  // namespace
}  // namespace kestro
