/*
 * Collects the names of statement builders from every .h and .cpp file under a folder by searching
 * the text, not by compiling it. Group 1 of the pattern is the name, and the set drops names seen
 * more than once, such as a declaration and its definition.
 */
#include "support/builder_scan.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace kestro::test {

std::set<std::string> builderNamesIn(const std::string& folder) {
    // A declaration or definition, not a call: the return type stands before the name.
    static const std::regex builder(
        R"((?:std::string|std::vector<std::string>|std::pair<std::string, std::string>|BatchQuery)\s+)"
        R"((?:[A-Za-z_]\w*::)*([a-z]\w*(?:Sql|Batch))\s*\()");
    std::set<std::string> names;
    // The walk goes down all subfolders; other extensions and anything that is not a regular file
    // are skipped.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), builder), end; it != end; ++it) names.insert((*it)[1]);
    }
    return names;
}

}  // namespace kestro::test
