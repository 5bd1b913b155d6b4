// Start-up of GHTITLE.COM: start.S hands over here with the machine set up.
#include "command_tail.hpp"
#include "dos_services.hpp"
#include "title_sequence.hpp"

// Placed at offset 0x80 of the PSP by the linker script.
extern "C" const char psp_command_tail[];

extern "C" [[noreturn]] void ghtitle_start() {
    ghtitle::dos::argument_vector arguments;
    ghtitle::dos::split_command_tail(psp_command_tail, arguments);
    const int status = ghtitle::title_sequence(arguments.count, arguments.vector);
    ghtitle::dos::end_program(static_cast<unsigned char>(status));
}
