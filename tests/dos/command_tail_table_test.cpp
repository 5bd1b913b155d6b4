// The command-tail splitter against a table of tails and the arguments a C
// runtime makes of them.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "command_tail.hpp"

namespace {

struct split_case {
    const char* name;
    std::string tail;  // the bytes after the length byte, as DOS leaves them
    std::vector<std::string> arguments;
};

const split_case cases[] = {
    {"empty tail", "\r", {}},
    {"blanks only", "   \t \r", {}},
    {"one argument", " -e\r", {"-e"}},
    {"blanks and tabs separate", " a\tb  \t c\r", {"a", "b", "c"}},
    {"leading and trailing blanks", "    -e   \r", {"-e"}},
    {"quotes are removed", " \"-e\"\r", {"-e"}},
    {"quotes keep blanks", " \"-e x\" y\r", {"-e x", "y"}},
    {"quotes inside an argument", " a\"b c\"d\r", {"ab cd"}},
    {"empty quotes are an argument", " \"\" x\r", {"", "x"}},
    {"an open quote runs to the end", " \"a b\r", {"a b"}},
    {"a tab inside quotes stays", " \"a\tb\"\r", {"a\tb"}},
    {"no backslash escapes", " a\\\"b c\"\r", {"a\\b c"}},
    {"text after the CR is not read", " a\rb c", {"a"}},
};

int failures = 0;

void check(bool ok, const char* name, const char* what) {
    if (!ok) {
        std::printf("FAIL %s: %s\n", name, what);
        ++failures;
    }
}

void run(const split_case& c) {
    // The length byte counts the text before the CR, as DOS sets it.
    const std::string text = c.tail.substr(0, c.tail.find('\r'));
    std::string psp = std::string(1, static_cast<char>(text.size())) + c.tail;
    ghtitle::dos::argument_vector out;
    ghtitle::dos::split_command_tail(psp.data(), out);

    check(out.count == static_cast<int>(c.arguments.size()) + 1, c.name, "argument count");
    check(out.vector[0] != nullptr && out.vector[0][0] == '\0', c.name, "argv[0] is empty");
    check(out.vector[out.count] == nullptr, c.name, "vector ends with a null pointer");
    for (std::size_t i = 0; i < c.arguments.size() && i + 1 < static_cast<std::size_t>(out.count);
         ++i) {
        check(c.arguments[i] == out.vector[i + 1], c.name, ("argument " + c.arguments[i]).c_str());
    }
}

// Only the length byte bounds the text: a tail with no CR at all ends
// after that many bytes, and a length byte beyond the room is cut to it.
void run_length_bounds() {
    std::vector<char> exact{3, 'a', ' ', 'b'};
    ghtitle::dos::argument_vector out;
    ghtitle::dos::split_command_tail(exact.data(), out);
    check(out.count == 3 && std::strcmp(out.vector[2], "b") == 0, "no CR", "ends at the length");

    // DOS counts the text before the CR, but a CR inside the counted bytes
    // ends the tail all the same.
    std::vector<char> early_cr{5, ' ', 'a', '\r', 'b', ' '};
    ghtitle::dos::split_command_tail(early_cr.data(), out);
    check(out.count == 2 && std::strcmp(out.vector[1], "a") == 0, "early CR", "ends at the CR");

    // 127 bytes of "a " pairs: the most arguments a tail can hold.
    std::vector<char> full(1 + 128, ' ');
    full[0] = static_cast<char>(255);
    for (std::size_t i = 1; i <= 127; i += 2) {
        full[i] = 'a';
    }
    full[128] = 'b';  // beyond the room: must not be read
    ghtitle::dos::split_command_tail(full.data(), out);
    check(out.count == 1 + 64, "full tail", "64 arguments");
    check(std::strcmp(out.vector[64], "a") == 0, "full tail",
          "the byte beyond the room is not read");
}

}  // namespace

int main() {
    for (const split_case& c : cases) {
        run(c);
    }
    run_length_bounds();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
