#pragma once
// A throwaway program folder per test, with the environment pointed at it.
#include <map>
#include <optional>
#include <string>

namespace kestro::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An environment variable set (or, with no value, unset) for a scope; the old
// value (or its absence) comes back after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Whole file as bytes ("" when missing).
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// Entry name → contents of a zip archive; empty when it cannot be read.
std::map<std::string, std::string> zipEntries(const std::string& archive);
// Occurrences of needle in text.
size_t countOf(const std::string& text, const std::string& needle);
// CP950 bytes of a UTF-8 text, for writing expected file contents.
std::string big5(const std::string& utf8);
// Text kept in the sources as UTF-8 with LF, as the program writes it: CP950
// with CR LF.
std::string crlfBig5(const std::string& utf8Lf);

}  // namespace kestro::test
