// waitFor: lets a test run its event loop until something has happened, with a
// bound, so a test that fails never hangs.
#pragma once

#include <functional>

// Runs the event loop until condition() holds or timeoutMs has passed; returns
// condition().
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// Runs the event loop for ms milliseconds.
void runEventLoopFor(int ms);
