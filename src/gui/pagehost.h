#pragma once
// What a page may ask of the window: the engine-call guard, the dialogs and
// the little state the pages share. No page reaches another page's widgets.
#include <functional>
#include <string>

namespace kestro {
class Session;
}

namespace kestro::gui {

class DialogHost;

class PageHost {
public:
    virtual ~PageHost() = default;
    virtual DialogHost& dialogs() = 0;
    // Runs one engine call on the engine's thread with the pages disabled,
    // the window going on meanwhile; returns after it. False, with
    // "作業中,請稍候" in the status bar, while another call runs.
    virtual bool runEngine(const std::function<void()>& call) = 0;
    virtual bool engineBusy() const = 0;
    // A service pass is under way (its head-office link is the pass's).
    virtual bool passWorking() const = 0;
    // True (the call refused with "請先暫停服務") while the service runs.
    virtual bool refuseWhileServiceRuns() = 0;
    // The data folder as the settings page shows it.
    virtual std::string dataDir() const = 0;
    // What the status bar says now.
    virtual std::string statusText() const = 0;
    // The status page reads ERPLog again (on the engine's thread, as soon as
    // it is free), reconnecting the head office first when asked.
    virtual void refreshStatus(bool reconnect = false) = 0;
};

// A window whose service never started has no head-office connection yet;
// the exports connect as kestro-cli does. False when it cannot: the command
// stops there, before a dialog or a statement meets the closed link, and the
// status bar says why (the "連線" row is on the first page only).
bool reopenHeadOffice(Session& session);

}  // namespace kestro::gui
