#pragma once
// Pictures of the modal dialogs filled with demo data, without a database.
#include <QString>

#include "core/app/session.h"

namespace kestro::gui {

// Writes storedisp.png, fgdate.png and combo.png into folder (made when
// missing); false when a picture could not be written.
bool saveDialogScreenshots(Session& session, const QString& folder);

}  // namespace kestro::gui
