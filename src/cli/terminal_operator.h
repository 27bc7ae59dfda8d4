#pragma once
#include "core/app/operator.h"

namespace kestro::cli {

// The terminal face of the Operator seam: rows and status lines go to
// standard output, confirmations are answered OK without blocking.
class TerminalOperator : public Operator {
public:
    void logRow(const std::string& time, const std::string& type, const std::string& message) override;
    void status(const std::string& message, bool flash) override;
    bool confirm(const std::string& message, const std::string& title, bool okOnly) override;
    void notice(const std::string& message, int seconds) override;
    void errorBox(const std::string& text) override;
    void yield() override {}
    void beep() override {}
};

}  // namespace kestro::cli
