#include "core/scan_controller.h"
