#pragma once
#include "core/app/session.h"
// The database steps of the start command: open the session's head office on HQX, create the
// bookkeeping tables when missing, apply the two upgrades. The service timer
// and the window modes belong to the caller.
namespace kestro {

struct StartResult {
    enum Outcome {
        Ready,         // connected, tables present, upgrades applied
        NotConnected,  // the connection failure is already logged and on screen
        NoERPLog,      // ERPLog missing and not created: the service stays stopped
        NoERPItem,     // ERP_Item missing and not created: the program must end
    };
    Outcome outcome = NotConnected;
    bool createdERPLog = false;
    bool createdERPItem = false;
};

// Failing steps are logged under fmKestro_cmdStart_Click and the next runs.
StartResult startDatabase(Session& session);

}  // namespace kestro
