#pragma once
// The console's real dialogs behind the message boxes, input boxes and the
// bell of the lower layers, and the desktop's rectangle.
namespace rln::console {

// Puts the Qt dialogs, the bell and the desktop provider in place.
void installPresenters();
void removePresenters();

} // namespace rln::console
