#include "core/location.h"
