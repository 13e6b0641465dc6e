#include "intake/url_intake.h"
