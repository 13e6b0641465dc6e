#include "core/response_recording.h"
