// SPDX-License-Identifier: MIT
// Every byte the title screen puts on the console, one constant per text.
#pragma once

namespace ghtitle {

// A screen text goes out whole and byte for byte.  A short holds any
// length a text may have: none is longer than `longest`.
struct screen_text {
    // A text is a line or two; the bound lets a platform convert one on the
    // stack and still pass it on in a single write.
    static constexpr unsigned short longest = 255;

    const char* bytes;
    unsigned short size;

    template <unsigned short N>
    consteval screen_text(const char (&literal)[N]) : bytes{literal}, size{N - 1} {
        static_assert(N - 1 <= longest);
    }
};

// The texts hold line feeds only: a platform whose text mode ends lines
// differently converts them on the way out.  ESC is written as \x1b; each
// one is followed by '[', which is not a hex digit, so no escape runs on.
// Each text's byte count is checked beside it, so that a blank lost or
// gained fails the build.
inline constexpr screen_text clear_screen = "\x1b[2J\n";
static_assert(clear_screen.size == 5);

inline constexpr screen_text title_line =
    "                      \x1b[4m GRIMSTONEHOLD I -- DUSKVIGIL \x1b[m\n";
static_assert(title_line.size == 60);

inline constexpr screen_text spacer_line = " \n";
static_assert(spacer_line.size == 2);

inline constexpr screen_text version_line = "                                Version 1.4\n\n";
static_assert(version_line.size == 45);

inline constexpr screen_text credits_1 =
    "       Written entirely in C, GH-I took about 12 months to complete.\n";
static_assert(credits_1.size == 69);

inline constexpr screen_text credits_2 =
    "            GH-I was compiled using the Microsoft C Compiler\n";
static_assert(credits_2.size == 61);

inline constexpr screen_text credits_3 =
    "        and  incorporates Aspen Scientific's CURSES Package for the\n";
static_assert(credits_3.size == 68);

inline constexpr screen_text credits_4 =
    "        screen displays, and Essential Software's C Library for the\n";
static_assert(credits_4.size == 68);

inline constexpr screen_text credits_5 =
    "             sound and various string and keyboard functions.\n";
static_assert(credits_5.size == 62);

inline constexpr screen_text credits_6 =
    "        Both of these packages are outstanding, and I would heartily \n";
static_assert(credits_6.size == 70);

inline constexpr screen_text credits_7 = "                           recommend them. \n\n";
static_assert(credits_7.size == 45);

inline constexpr screen_text wait_prompt =
    "                     ( PRESS <CR> TO LOAD MAIN PROGRAM )\n\n";
static_assert(wait_prompt.size == 58);

inline constexpr screen_text loading_notice =
    "                    \x1b[7m\x1b[5m LOADING MAIN PROGRAM ... PLEASE WAIT \x1b[m";
static_assert(loading_notice.size == 69);

}  // namespace ghtitle
