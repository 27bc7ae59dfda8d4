#pragma once
// The window under test: its dialogs answer from a script, its timers tick
// only when a test calls them, and it ends no process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QString>
#include <QTableWidget>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/settings.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/items/maintenance.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/fmkestro.h"
#include "gui/guioperator.h"
#include "gui/widgets.h"
#include "support/fixtures.h"
#include "support/testenv.h"

namespace kestro::test {

// A control of the window by its object name; the test stops when it is missing.
template <class T = QWidget>
T* child(QObject& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    if (!found) throw std::runtime_error("no control " + name.toStdString());
    return found;
}

class ScriptedDialogs : public gui::DialogHost {
public:
    explicit ScriptedDialogs(Session& s) : gui::DialogHost(s), session(s) {}
    Session& session;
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
    // frmSure's answers to questions (not to OK-only messages); true when none is left.
    std::deque<bool> sureAnswers;
    // Date picker: the days picked ("YYYY/MM/DD") in order, nullopt = closed
    // without a date; the start date each use was given.
    std::deque<std::optional<std::string>> dates;
    std::vector<std::optional<std::string>> dateStarts;
    // One-store dialog: the stores picked in order, nullopt = cancelled.
    std::deque<std::optional<std::string>> stores;
    int storeDialogs = 0;
    // Many-store dialog: the stores ticked; nullopt = cancelled.
    std::optional<std::vector<std::string>> storeGrid;
    // Pick list: it reads its rows from the core as the real one does; the
    // names it listed, and the name picked when listed (nullopt = no pick).
    std::vector<std::string> listed;
    std::optional<std::string> pick;
    // Open-file dialog: the file chosen and the filter shown.
    std::optional<QString> file;
    std::vector<QString> fileFilters;
    // Files handed to the desktop.
    std::vector<QUrl> urls;
    // Logs shown in the log window.
    std::vector<QString> logs;
    std::vector<Report> imports;
    // Runs while the next date, store or file dialog is open, as a timer
    // would under a modal dialog.
    std::function<void()> whileOpen;

    void openDialog() {
        if (auto f = std::exchange(whileOpen, nullptr)) f();
    }

    bool sure(const QString& m, const QString& t, bool okOnly, const Rowset*) override {
        sures.push_back({m, t, okOnly});
        if (okOnly || sureAnswers.empty()) return true;
        bool a = sureAnswers.front();
        sureAnswers.pop_front();
        return a;
    }
    bool pickDate(std::string& day, const std::optional<std::string>& start) override {
        dateStarts.push_back(start);
        openDialog();
        if (dates.empty()) return false;
        auto d = dates.front();
        dates.pop_front();
        if (!d) return false;
        day = *d;
        return true;
    }
    bool selectOneStore(std::string& storeId) override {
        ++storeDialogs;
        openDialog();
        if (stores.empty()) return false;
        auto s = stores.front();
        stores.pop_front();
        if (!s) return false;
        storeId = *s;
        return true;
    }
    bool selectStoreToGrid(QTableWidget* grid) override {
        ++storeDialogs;
        grid->setRowCount(0);
        if (!storeGrid) return false;
        for (const std::string& id : *storeGrid) {
            grid->insertRow(grid->rowCount());
            grid->setItem(grid->rowCount() - 1, 0, new QTableWidgetItem(QString::fromStdString(id)));
        }
        return true;
    }
    bool pickItem(const std::string& filter, std::string& item) override {
        listed.clear();
        for (const Row& r : itemNameRows(session, filter)) listed.push_back(r.text(size_t{0}));
        if (!pick || std::find(listed.begin(), listed.end(), *pick) == listed.end()) return false;
        item = *pick;
        return true;
    }
    bool openFile(QString& path, const QString& filter) override {
        fileFilters.push_back(filter);
        openDialog();
        if (!file) return false;
        path = *file;
        return true;
    }
    void viewLog(const QString& path) override { logs.push_back(path); }
    void importSummary(const Report& imported, const QString&) override { imports.push_back(imported); }
    bool openUrl(const QUrl& url) override {
        urls.push_back(url);
        return true;
    }
    // Whether any dialog of a command was shown.
    bool anyAsked() const {
        return !sures.empty() || !dateStarts.empty() || storeDialogs > 0 || !fileFilters.empty() || !inputs.empty();
    }
    void msg(const QString& m, int seconds) override { msgs.push_back({m, seconds}); }
    bool numKey(QString& input, const QString& head, const QString&) override {
        return answer(input, head, true, false);
    }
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
    explicit WindowFixture(Session& s) : session(s), dialogs(s) {}
    ~WindowFixture() { window.reset(); }

    // A window as the program makes it, loaded and shown at normal size.
    gui::fmKestro& open() {
        window.reset();
        window = std::make_unique<gui::fmKestro>(session, gui::fmKestro::Options{&dialogs, false});
        window->endProcess = [this] { ++ended; };
        window->guiOperator().audible = false;
        window->Form_Load();
        window->showNormal();
        QApplication::processEvents();
        return *window;
    }

    Session& session;
    ScopedEnv userSettings{"XDG_CONFIG_HOME", session.env.progDir + "/config"};  // per-user settings in the folder
    ScriptedDialogs dialogs;
    std::unique_ptr<gui::fmKestro> window;
    int ended = 0;
};

// A window on an empty program folder, no database.
class WindowTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        w_ = std::make_unique<WindowFixture>(session);
    }
    void TearDown() override {
        w_.reset();
        ProgramTest::TearDown();
    }
    gui::fmKestro& open() { return w_->open(); }
    ScriptedDialogs& dialogs() { return w_->dialogs; }
    int ended() const { return w_->ended; }
    // What Kestro.INI holds for the key now.
    std::string param(const std::string& key) { return ReadIni(session.env.IniFile, "PARAM", key); }

private:
    std::unique_ptr<WindowFixture> w_;
};

}  // namespace kestro::test
