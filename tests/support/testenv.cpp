/*
 * Helpers shared by the test suites: a temporary folder that is removed with its contents at scope
 * exit, an environment variable set for one scope and then restored, whole-file binary reads and
 * writes, a zip archive's entries read into a map, a count of non-overlapping occurrences, and
 * expected text converted through toAnsi.
 */
#include "support/testenv.h"

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/util/codec.h"

namespace kestro::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so after it succeeds tmpl holds
    // the name of the folder it created.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing, so a folder that cannot be
    // removed is left behind without an error.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is read before any change so the destructor can restore it; old_ stays empty
    // when the variable was unset, and the destructor then unsets it again.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::map<std::string, std::string> zipEntries(const std::string& archive) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // The map is keyed by entry name; if an entry cannot be opened, its value stays st.size
        // NUL characters.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[st.name] = data;
    }
    zip_discard(za);
    return out;
}

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // The search resumes after the end of each match, so matches never overlap: countOf("aaaa",
    // "aa") is 2.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

std::string big5(const std::string& utf8) { return toAnsi(utf8); }

std::string crlfBig5(const std::string& utf8Lf) {
    std::string crlf;
    // Each LF gets a CR in front of it before the encoding step; a CR already there is kept, so
    // "a\r\nb" becomes "a\r\r\nb".
    for (char ch : utf8Lf) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return big5(crlf);
}

}  // namespace kestro::test
