#pragma once
// The Operator seam on the main window's widgets.
#include "core/app/operator.h"

namespace kestro::gui {

class fmKestro;

class GuiOperator : public Operator {
public:
    explicit GuiOperator(fmKestro& window) : window_(window) {}

    void logRow(const std::string& time, const std::string& type, const std::string& message) override;
    void status(const std::string& message, bool flash) override;
    bool confirm(const std::string& message, const std::string& title, bool okOnly) override;
    void notice(const std::string& message, int seconds) override;
    void errorBox(const std::string& text) override;
    void yield() override;
    // The window goes on meanwhile: clicks, the clock, the quit question.
    void wait(double seconds) override;
    void beep() override;
    void progress(int n, int total, const std::string& day) override;
    void atWork(int done, int total, const std::vector<std::string>& stores) override;

    int beeps = 0;
    bool audible = true;

private:
    fmKestro& window_;
};

}  // namespace kestro::gui
