#pragma once
// The console's real dialogs behind the message boxes, input boxes and the
// bell of the lower layers, and the desktop's rectangle.
namespace rln::console {

// Puts the Qt dialogs, the bell and the desktop provider in place. Without
// dialogs (a start with no screen) the boxes and input boxes keep the
// default: traced and answered with their default, as nobody could answer.
void installPresenters(bool dialogs = true);
void removePresenters();

} // namespace rln::console
