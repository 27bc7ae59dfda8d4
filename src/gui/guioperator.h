#pragma once
// The Operator seam on the main window's widgets. The engine calls it from
// its own thread: what it shows is queued to the window's thread, and a
// question crosses there and waits for the operator's answer.
#include <QString>
#include <atomic>
#include <functional>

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
    // Nothing to do: the window has a thread of its own.
    void yield() override;
    void wait(double seconds) override;
    void beep() override;
    void progress(int n, int total, const std::string& day) override;
    void atWork(int done, int total, const std::vector<std::string>& stores) override;

    std::atomic<int> beeps{0};
    bool audible = true;

private:
    bool onWindowThread() const;
    void show(std::function<void()> call);
    void acknowledge(const QString& message, const QString& title);
    bool ask(const QString& message, const QString& title, bool okOnly);
    fmKestro& window_;
};

}  // namespace kestro::gui
