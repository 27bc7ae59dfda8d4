#pragma once
// Pictures of the window for a look without a desktop (scripts/screenshot):
// each page, the window in service mode and each dialog, as PNG files.
#include <QString>

namespace kestro::gui {

class fmKestro;

// Saves the pictures into the folder and returns the exit status (0 = all saved).
int saveScreenshots(fmKestro& window, const QString& folder);

}  // namespace kestro::gui
