// Whether the desktop the windows go to can be reached, looked at before the application
// object is made: Qt ends a program whose display it cannot reach with an abort and a text
// that speaks of reinstalling it.
#pragma once

#include <QString>
#include <QStringList>

// The one line that says no display can be reached (none is named, or the named one does
// not answer), or empty when one can. A platform named otherwise than X is left to Qt, and
// so is a Wayland session with no platform named when Qt's Wayland plugin is installed and
// the compositor answers; otherwise the X display is looked at. args: the command line,
// program name first ("-platform" and "-display" as Qt reads them).
QString UnreachableDisplayText(const QStringList& args);
