/*
 * An Operator for tests that appends each call's arguments to public vectors, in call order, for
 * assertions. answer sets what confirm returns. failRows and failStatus make logRow and status
 * throw before anything is recorded, so a failing window leaves no trace.
 */
#pragma once
// An Operator that remembers what the engine showed, for assertions.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/operator.h"

namespace kestro::test {

class RecordingOperator : public Operator {
public:
    struct LogRow {
        std::string type, message;
        bool operator==(const LogRow&) const = default;
        // PrintTo lets gtest show a row readably when an EXPECT_EQ on rows fails.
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
    // Same index as rows: times[i] belongs to rows[i].
    std::vector<std::string> times;  // the first cell of each row
    std::vector<std::string> statuses;
    // Same index as statuses.
    std::vector<bool> flashes;  // one per status
    std::vector<Confirm> confirms;
    std::vector<std::string> notices;
    std::vector<std::string> errorBoxes;
    // "n/total day" of each progress report.
    std::vector<std::string> progressed;
    int yields = 0;
    int beeps = 0;
    bool answer = true;  // what confirm() returns
    // A broken window: the grid or the status bar throws.
    bool failRows = false;
    bool failStatus = false;

    void logRow(const std::string& time, const std::string& type, const std::string& message) override {
        if (failRows) throw std::runtime_error("grid gone");
        rows.push_back({type, message});
        times.push_back(time);
    }
    void status(const std::string& message, bool flash) override {
        if (failStatus) throw std::runtime_error("status bar gone");
        statuses.push_back(message);
        flashes.push_back(flash);
    }
    bool confirm(const std::string& message, const std::string& title, bool okOnly) override {
        confirms.push_back({message, title, okOnly});
        return answer;
    }
    // The second argument is ignored.
    void notice(const std::string& message, int) override { notices.push_back(message); }
    void errorBox(const std::string& text) override { errorBoxes.push_back(text); }
    void yield() override { ++yields; }
    void beep() override { ++beeps; }
    void progress(int n, int total, const std::string& day) override {
        // progress(2, 5, "2016/05/06") is stored as "2/5 2016/05/06".
        progressed.push_back(std::to_string(n) + "/" + std::to_string(total) + " " + day);
    }
};

}  // namespace kestro::test
