#pragma once
// The window under test: its dialogs answer from a script, its timers tick
// only when a test calls them, and it ends no process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/env.h"
#include "core/app/session.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/fmkestro.h"
#include "gui/guioperator.h"
#include "support/fixtures.h"
#include "support/testenv.h"

namespace kestro::test {

class ScriptedDialogs : public gui::DialogHost {
public:
    struct Sure {
        QString message, title;
        bool okOnly;
    };
    struct Input {
        QString head;
        bool numeric;
        bool masked;
    };
    std::vector<Sure> sures;
    std::vector<std::pair<QString, int>> msgs;
    std::vector<Input> inputs;
    std::vector<QString> errorBoxes;
    // Keypad answers in order; nullopt = the operator left without confirming.
    std::deque<std::optional<QString>> answers;
    std::optional<QString> folder;  // the folder browser's pick

    bool sure(const QString& m, const QString& t, bool okOnly, const Rowset*) override {
        sures.push_back({m, t, okOnly});
        return true;
    }
    void msg(const QString& m, int seconds) override { msgs.push_back({m, seconds}); }
    bool numKey(QString& input, const QString& head, const QString&) override { return answer(input, head, true, false); }
    bool aNumKey(QString& input, const QString& head, const QString&, bool masked) override {
        return answer(input, head, false, masked);
    }
    bool selectDir(QString& f) override {
        if (!folder) return false;
        f = *folder;
        return true;
    }
    void errorBox(const QString& text) override { errorBoxes.push_back(text); }

private:
    bool answer(QString& input, const QString& head, bool numeric, bool masked) {
        inputs.push_back({head, numeric, masked});
        if (answers.empty()) return false;
        auto a = answers.front();
        answers.pop_front();
        if (!a) return false;
        input = *a;
        return true;
    }
};

// A program folder (Kestro.INI in it), per-user settings inside it, and a
// window made on demand.
class WindowFixture {
public:
    WindowFixture() {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (env().progDir + "/config").c_str(), 1);
    }
    ~WindowFixture() {
        window.reset();
        if (oldConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    // A window as the program makes it, loaded and shown at normal size.
    gui::fmKestro& open() {
        window.reset();
        window = std::make_unique<gui::fmKestro>(gui::fmKestro::Options{&dialogs, false});
        window->endProcess = [this] { ++ended; };
        window->guiOperator().audible = false;
        window->Form_Load();
        window->showNormal();
        QApplication::processEvents();
        return *window;
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<gui::fmKestro> window;
    int ended = 0;

private:
    std::optional<std::string> oldConfig_;
};

// A window on an empty program folder, no database.
class WindowTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        w_ = std::make_unique<WindowFixture>();
    }
    void TearDown() override {
        w_.reset();
        ProgramTest::TearDown();
    }
    gui::fmKestro& open() { return w_->open(); }
    ScriptedDialogs& dialogs() { return w_->dialogs; }
    int ended() const { return w_->ended; }
    std::string param(const std::string& key) const { return readParam(key); }

private:
    std::unique_ptr<WindowFixture> w_;
};

}  // namespace kestro::test
