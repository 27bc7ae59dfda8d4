// The SQL Server forms of every statement, parsed by a T-SQL grammar
// (sqlfluff, dialect tsql): no SQL Server runs here, so this is their proof.
// One sqlfluff run over a folder of them: it is slow to start.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "support/sql_catalog.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// Statements sqlfluff cannot parse that are T-SQL all the same, or that the
// server is known to refuse and the program is known to live with.
struct KnownException {
    const char* builder;
    const char* why;
};
const std::vector<KnownException> kKnown = {};

std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = ::pclose(p);
    return out;
}

// File name → whether sqlfluff's parse tree of it holds an unparsable section.
std::map<std::string, bool> unparsableByFile(const std::string& yaml) {
    std::map<std::string, bool> out;
    const std::string marker = "- filepath: ";
    size_t at = yaml.find(marker);
    while (at != std::string::npos) {
        const size_t nameStart = at + marker.size();
        const size_t nameEnd = yaml.find('\n', nameStart);
        const size_t next = yaml.find("\n" + marker, nameEnd);
        std::string name = yaml.substr(nameStart, nameEnd - nameStart);
        if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
        const std::string body = yaml.substr(nameEnd, next == std::string::npos ? std::string::npos : next - nameEnd);
        out[name] = body.find("unparsable:") != std::string::npos;
        at = next == std::string::npos ? next : next + 1;
    }
    return out;
}

TEST(TsqlGrammar, EverySqlServerStatementParses) {
    int status = 0;
    run("sqlfluff version >/dev/null 2>&1", status);
    ASSERT_EQ(status, 0) << "sqlfluff is not installed (scripts/setup installs it)";

    const std::vector<CatalogStatement> statements = sqlCatalogue(sqlServerDialect());
    TempDir dir;
    std::map<std::string, const CatalogStatement*> byFile;
    for (size_t i = 0; i < statements.size(); ++i) {
        char name[160];
        std::snprintf(name, sizeof name, "%03zu_%s.sql", i, statements[i].builder.c_str());
        writeBytes(dir.file(name), statements[i].sql + "\n");
        byFile[name] = &statements[i];
    }
    // A statement no grammar takes: proof that an unparsable one is seen.
    writeBytes(dir.file("999_canary.sql"), "select from where order\n");

    const std::string yaml =
        run("cd '" + dir.path() + "' && sqlfluff parse --dialect tsql --format yaml . 2>&1", status);
    const std::map<std::string, bool> unparsable = unparsableByFile(yaml);
    ASSERT_TRUE(unparsable.count("999_canary.sql")) << yaml.substr(0, 2000);
    EXPECT_TRUE(unparsable.at("999_canary.sql")) << "sqlfluff took the canary: the check would see nothing";

    std::set<std::string> known;
    for (const auto& k : kKnown) known.insert(k.builder);
    std::set<std::string> stillUnparsable;
    for (const auto& [file, st] : byFile) {
        SCOPED_TRACE(file + "  " + st->sql);
        auto it = unparsable.find(file);
        ASSERT_NE(it, unparsable.end()) << "sqlfluff did not report the file";
        if (known.count(st->builder)) {
            if (it->second) stillUnparsable.insert(st->builder);
            continue;
        }
        EXPECT_FALSE(it->second) << "unparsable T-SQL from " << st->builder << " (" << st->label << ")";
    }
    // A known exception that now parses is taken off the table.
    EXPECT_EQ(stillUnparsable, known);
}

}  // namespace
}  // namespace kestro::test
