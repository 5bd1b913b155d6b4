// SPDX-License-Identifier: MIT
// The order of the screen texts and the one decision: wait for Enter or not.
#include "title_sequence.hpp"

#include <string.h>

#include "platform.hpp"
#include "screen_texts.hpp"

namespace ghtitle {
namespace {

constexpr screen_text opening[] = {
    clear_screen, title_line, spacer_line, version_line, credits_1, credits_2,
    credits_3,    credits_4,  credits_5,   spacer_line,  credits_6, credits_7,
};

// The whole argument, byte for byte: a prefix or a longer one is not it.
bool is_no_wait_switch(const char* argument) { return ::strcmp(argument, no_wait_switch) == 0; }

}  // namespace

int title_sequence(int argc, const char* const* argv) {
    bool all_written = true;
    for (const screen_text& text : opening) {
        all_written &= platform::write_text(text);
    }
    // Arguments after the first are never looked at.
    if (argc < 2 || !is_no_wait_switch(argv[1])) {
        all_written &= platform::write_text(wait_prompt);
        platform::wait_for_input();
    }
    all_written &= platform::write_text(loading_notice);
    return all_written ? 0 : 1;
}

}  // namespace ghtitle
