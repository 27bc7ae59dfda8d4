#pragma once
// An Operator that remembers what the engine showed, for assertions.
#include <ostream>
#include <string>
#include <vector>

#include "core/app/operator.h"

namespace kestro::test {

class RecordingOperator : public Operator {
public:
    struct LogRow {
        std::string type, message;
        bool operator==(const LogRow&) const = default;
        friend void PrintTo(const LogRow& r, std::ostream* os) { *os << r.type << ": " << r.message; }
    };
    struct Confirm {
        std::string message, title;
        bool okOnly;
        bool operator==(const Confirm&) const = default;
        friend void PrintTo(const Confirm& c, std::ostream* os) {
            *os << "[" << c.title << "] " << c.message << (c.okOnly ? " (OK)" : "");
        }
    };

    std::vector<LogRow> rows;
    std::vector<std::string> statuses;
    std::vector<Confirm> confirms;
    std::vector<std::string> notices;
    std::vector<std::string> errorBoxes;
    int yields = 0;
    int beeps = 0;
    bool answer = true;  // what confirm() returns

    void logRow(const std::string&, const std::string& type, const std::string& message) override {
        rows.push_back({type, message});
    }
    void status(const std::string& message, bool) override { statuses.push_back(message); }
    bool confirm(const std::string& message, const std::string& title, bool okOnly) override {
        confirms.push_back({message, title, okOnly});
        return answer;
    }
    void notice(const std::string& message, int) override { notices.push_back(message); }
    void errorBox(const std::string& text) override { errorBoxes.push_back(text); }
    void yield() override { ++yields; }
    void beep() override { ++beeps; }
};

}  // namespace kestro::test
