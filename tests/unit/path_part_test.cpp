// Values from a database that become parts of file and folder names.
#include <gtest/gtest.h>

#include <string>

#include "core/util/error.h"
#include "core/util/fileio.h"

namespace kestro {
namespace {

// pathPartProblem returns "" for a usable value or the reason it is refused. checkPathPart throws
// Error 52, whose text holds the given word, the quoted value and that reason.
TEST(PathPart, OnlyValuesThatStayInTheirFolderPass) {
    struct Case {
        std::string value;
        const char* problem;  // "" when the value may be a name part
        const char* shown;    // the error's text, when refused
    } cases[] = {
        {"S01", "", nullptr},
        {"012-345678", "", nullptr},
        {"台北01", "", nullptr},
        {"A.1", "", nullptr},
        {"", "", nullptr},
        {"../../esc", "holds a path separator", "Bad file name: account '../../esc' holds a path separator"},
        {"/../../esc2", "holds a path separator", "Bad file name: account '/../../esc2' holds a path separator"},
        {"A\\B", "holds a path separator", "Bad file name: account 'A\\B' holds a path separator"},
        {"..", "holds \"..\"", "Bad file name: account '..' holds \"..\""},
        {"S..1", "holds \"..\"", "Bad file name: account 'S..1' holds \"..\""},
        {std::string("S0\0"
                     "1",
                     4),
         "holds a control character", "Bad file name: account 'S0\\x001' holds a control character"},
        {"S0\t1", "holds a control character", "Bad file name: account 'S0\\x091' holds a control character"},
        {"S0\r\n", "holds a control character", "Bad file name: account 'S0\\x0D\\x0A' holds a control character"},
        {"S0\x7F", "holds a control character", "Bad file name: account 'S0\\x7F' holds a control character"},
    };
    // The empty value and names with a single dot pass. Both slash kinds count as separators. When
    // a value holds both a separator and "..", the separator is the reason given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pathPartProblem(c.value), c.problem);
        // Control bytes, NUL and DEL included, appear in the message as \x and two upper-case hex
        // digits.
        if (!c.shown) {
            EXPECT_NO_THROW(checkPathPart("account", c.value));
            continue;
        }
        try {
            checkPathPart("account", c.value);
            // Reached only when checkPathPart returns instead of throwing, which fails the case.
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 52);
            EXPECT_EQ(e.description(), c.shown);
        }
    }
}

}  // namespace
}  // namespace kestro
