// The program asked to end from outside: TERM (kill, a logout), HUP (its terminal closed)
// or INT (Ctrl+C in its terminal). Such a signal is turned into a call on the GUI thread,
// from its event loop, so the program can end as it ends by its own menu.
#pragma once

#include <functional>

// From now on TERM, HUP and INT (those not ignored when the program started) call `onEnd`
// (which must not throw) once, the first time one comes; a second one while that end is
// under way (a box nobody answers) ends the program at once, as the signal does by
// default. Needs the application object.
void InstallEndSignals(std::function<void()> onEnd);
// Puts back what the signals did before.
void RemoveEndSignals();
