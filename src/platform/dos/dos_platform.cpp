// Standard output and input through DOS handles, in DOS text mode.
#include "platform.hpp"

#include "dos_services.hpp"
#include "platform/text_mode.hpp"

namespace ghtitle::platform {

bool write_text(screen_text text) {
    // AH=40h passes bytes on raw, so the CR of each line ending is added
    // here; the whole text still goes out in one call.
    text_mode_bytes converted;
    to_text_mode(text, converted);
    return dos::write_handle(dos::standard_output, converted.bytes, converted.size);
}

void wait_for_input() {
    char discarded[wait_read_size];
    dos::read_handle(dos::standard_input, discarded, sizeof discarded);
}

}  // namespace ghtitle::platform
