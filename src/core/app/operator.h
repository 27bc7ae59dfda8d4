#pragma once
// The one way the engine talks to a person. The desktop program implements it
// with widgets, kestro-cli with the terminal.
#include <string>
#include <vector>

namespace kestro {

class Operator {
public:
    virtual ~Operator() = default;
    // A row of the on-screen log (time, type word, message).
    virtual void logRow(const std::string& time, const std::string& type, const std::string& message) = 0;
    // The one-line status bar; flash = the brief flood flash.
    virtual void status(const std::string& message, bool flash) = 0;
    // A confirmation; okOnly shows a single OK button. True = OK.
    virtual bool confirm(const std::string& message, const std::string& title, bool okOnly) = 0;
    // A pop-up that closes itself after the given seconds.
    virtual void notice(const std::string& message, int seconds) = 0;
    // The modal error box of an error-log entry.
    virtual void errorBox(const std::string& text) = 0;
    // Lets pending window messages run.
    virtual void yield() = 0;
    virtual void beep() = 0;
    // Waits the seconds (a retry's pause); the window goes on meanwhile.
    virtual void wait(double seconds);
    // A pass or a re-export has reached its n-th of total stores and works on
    // day ("YYYY/MM/DD"). The host ends the display when the call returns.
    virtual void progress(int n, int total, const std::string& day) { (void)n, (void)total, (void)day; }
    // A pass with several workers: done of total stores finished, and the
    // stores at work now, each "STORE YYYY/MM/DD" (the day when begun).
    virtual void atWork(int done, int total, const std::vector<std::string>& stores) {
        (void)stores;
        progress(done, total, "");
    }
};

// An operator that shows nothing and answers OK; the default until a program
// installs its own.
class SilentOperator : public Operator {
public:
    void logRow(const std::string&, const std::string&, const std::string&) override {}
    void status(const std::string&, bool) override {}
    bool confirm(const std::string&, const std::string&, bool) override { return true; }
    void notice(const std::string&, int) override {}
    void errorBox(const std::string&) override {}
    void yield() override {}
    void beep() override {}
};

}  // namespace kestro
