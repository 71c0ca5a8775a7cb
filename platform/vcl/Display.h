// Whether the desktop the windows go to can be reached, looked at before the application
// object is made: Qt ends a program whose display it cannot reach with an abort and a text
// that speaks of reinstalling it.
#pragma once

#include <QString>
#include <QStringList>

// The one line that says no display can be reached (none is named, or the named one does
// not answer), or empty when one can. Only the X display is looked at: a platform named
// otherwise, or a Wayland session with no platform named, is left to Qt. args: the
// command line, program name first ("-platform" and "-display" as Qt reads them).
QString UnreachableDisplayText(const QStringList& args);
