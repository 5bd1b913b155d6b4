// SPDX-License-Identifier: MIT
// Text mode for systems that end a line with CR LF: DOS and Windows.
#pragma once

#include "screen_texts.hpp"

namespace ghtitle::platform {

// A screen text as a text-mode stream passes it on: every LF as CR LF.
struct text_mode_bytes {
    char bytes[2 * screen_text::longest];
    unsigned short size;
};

inline void to_text_mode(screen_text text, text_mode_bytes& out) {
    unsigned short stored = 0;
    for (unsigned short i = 0; i < text.size; ++i) {
        if (text.bytes[i] == '\n') {
            out.bytes[stored++] = '\r';
        }
        out.bytes[stored++] = text.bytes[i];
    }
    out.size = stored;
}

}  // namespace ghtitle::platform
