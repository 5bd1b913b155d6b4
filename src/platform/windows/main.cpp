// Start-up on Windows: sets up the console for the run and hands the
// arguments from the C runtime on.
#include "console.hpp"
#include "title_sequence.hpp"

int main(int argc, char** argv) {
    ghtitle::platform::console::begin();
    const int status = ghtitle::title_sequence(argc, argv);
    ghtitle::platform::console::end();
    return status;
}
