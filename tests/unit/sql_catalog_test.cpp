// The statement catalogue holds every builder of src/core, in both dialects.
#include <gtest/gtest.h>

#include <set>

#include "support/builder_scan.h"
#include "support/sql_catalog.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// Collects the builder names that one dialect's catalogue lists; every name catalogueFieldNames
// returns is dropped, so such names count neither as a listed builder nor as an unknown entry.
std::set<std::string> catalogued(const std::vector<CatalogStatement>& statements) {
    std::set<std::string> names;
    for (const auto& s : statements) names.insert(s.builder);
    for (const auto& field : catalogueFieldNames()) names.erase(field);
    return names;
}

// Joins names into one space-led string for the failure messages; std::set keeps them sorted, so
// the list reads the same on every run.
std::string listed(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += " " + n;
    return out;
}

TEST(SqlCatalogue, HoldsEveryBuilderOfTheCore) {
    const std::set<std::string> inCore = builderNamesIn(std::string(KESTRO_SOURCE_DIR) + "/src/core");
    // The scan goes by naming alone, so a near-empty result means the naming rule no longer
    // matches, not that the catalogue is complete; the assert stops before two empty sets could
    // pass as equal.
    ASSERT_GT(inCore.size(), 50u) << "the scan found no builders: has the naming changed?";
    for (const Dialect& d : {postgresDialect(), sqlServerDialect()}) {
        SCOPED_TRACE(d.DBType);
        const std::set<std::string> inCatalogue = catalogued(sqlCatalogue(d));
        std::set<std::string> missing, unknown;
        // Set differences in both directions: a core builder with no entry, and an entry with no
        // core builder.
        for (const auto& n : inCore)
            if (!inCatalogue.count(n)) missing.insert(n);
        for (const auto& n : inCatalogue)
            if (!inCore.count(n)) unknown.insert(n);
        EXPECT_TRUE(missing.empty()) << "builders without a catalogue entry (tests/support/sql_catalog.cpp):"
                                     << listed(missing);
        EXPECT_TRUE(unknown.empty()) << "catalogue entries without a builder in src/core:" << listed(unknown);
    }
}

// What the scan takes for a builder and what it leaves.
TEST(SqlCatalogue, TheScanFindsDeclarationsNotCalls) {
    TempDir dir;
    writeBytes(dir.file("a.h"),
               "std::string fooSql(const std::string& x);\n"
               "std::vector<std::string> barIndexSql();\n"
               "std::pair<std::string, std::string> pairSql(bool pg);\n"
               "BatchQuery thingsBatch();\n"
               "static std::string inlineSql() { return \"select 1\"; }\n");
    writeBytes(dir.file("b.cpp"),
               "std::string ns::memberSql(int n) {\n"
               "    std::string sql = fooSql(\"x\");\n"
               "    conn.query(barIndexSql()[0]);\n"
               "    std::string notABuilder(int);\n"
               "    std::string paymentAccountCond(const std::string&);\n"
               "}\n");
    writeBytes(dir.file("c.txt"), "std::string ignoredSql();\n");
    // Only the .h and .cpp files give names, and only from declarations and definitions. Calls,
    // local declarations whose name does not end in Sql or Batch, and the .txt file add nothing. A
    // qualified member definition gives its bare name, memberSql.
    EXPECT_EQ(builderNamesIn(dir.path()),
              (std::set<std::string>{"barIndexSql", "fooSql", "inlineSql", "memberSql", "pairSql", "thingsBatch"}));
}

// The two dialects' catalogues run in step: the same builders, in one order.
TEST(SqlCatalogue, BothDialectsListTheSameStatements) {
    const auto pg = sqlCatalogue(postgresDialect());
    const auto ms = sqlCatalogue(sqlServerDialect());
    ASSERT_EQ(pg.size(), ms.size());
    for (size_t i = 0; i < pg.size(); ++i) {
        // Builder and label are joined so that a mismatch shows both in one message; entries are
        // compared by index, so the two lists must also keep one order.
        EXPECT_EQ(pg[i].builder + "/" + pg[i].label, ms[i].builder + "/" + ms[i].label);
        EXPECT_FALSE(pg[i].sql.empty()) << pg[i].builder;
        EXPECT_FALSE(ms[i].sql.empty()) << ms[i].builder;
    }
}

}  // namespace
}  // namespace kestro::test
