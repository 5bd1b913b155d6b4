// SPDX-License-Identifier: MIT
// The Windows console around the run: escape sequences on for its length,
// and the break key's ordering against the one read.
#pragma once

namespace ghtitle::platform::console {

// Lets the console interpret the screen's escape sequences, when standard
// output is one, and starts listening for the break key.
void begin();

// Puts the console's output mode back as it was before begin().
void end();

// After a read from the console that brought nothing: true when the break
// key was pressed, whose default handling is then ending the process.
bool break_key_pressed();

}  // namespace ghtitle::platform::console
