// Trelvo's own icon, built into the program (the PNGs of packaging/icons/ at
// every size the package installs), for the windows and the About box.
#pragma once

#include <QIcon>

QIcon programIcon();
