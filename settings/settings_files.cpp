#include "settings/settings_files.h"
