// SPDX-License-Identifier: MIT
// Runs the title sequence on the build machine against a platform that only
// records, and writes what GHTITLE.COM replays as a nasm include: the texts
// in the order of the run, CR LF applied, with the prompt and the wait marked.
//
// The .COM holds no copy of the order or the decision, only this record, so
// any run it could not replay faithfully fails the build here.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.hpp"
#include "platform/text_mode.hpp"
#include "title_sequence.hpp"

namespace {

struct event {
    bool is_wait;
    std::string bytes;  // of a write, as DOS receives them

    bool operator==(const event&) const = default;
};

std::vector<event> recorded;
// The write, counted from 0, that reports a failure; -1 for none.
int failing_write = -1;
int writes_seen = 0;

struct run {
    std::vector<event> events;
    int status;
};

run record(std::vector<const char*> arguments, int fail_at = -1) {
    recorded.clear();
    failing_write = fail_at;
    writes_seen = 0;
    arguments.insert(arguments.begin(), "");
    arguments.push_back(nullptr);
    const int status =
        ghtitle::title_sequence(static_cast<int>(arguments.size() - 1), arguments.data());
    return {recorded, status};
}

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "record_run: %s\n", what.c_str());
        ++failures;
    }
}

bool is_write(const event& e) { return !e.is_wait; }

std::string label_for(const char* name, const char* why = nullptr) {
    if (why == nullptr) {
        return std::string(name) + ":\n";
    }
    return std::string(name) + ":" + std::string(31 - std::strlen(name), ' ') + "; " + why + "\n";
}

// One text as nasm data: its length, then its bytes, printable runs quoted.
std::string text_data(const std::string& bytes) {
    std::string out = "    dw " + std::to_string(bytes.size()) + "\n    db ";
    bool quoted = false;
    bool first = true;
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        const bool printable = c >= 0x20 && c < 0x7f && c != '"';
        if (printable && quoted) {
            out += byte;
            continue;
        }
        if (quoted) {
            out += '"';
            quoted = false;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        if (printable) {
            out += '"';
            out += byte;
            quoted = true;
        } else {
            out += std::to_string(c);
        }
    }
    if (quoted) {
        out += '"';
    }
    return out + "\n";
}

}  // namespace

namespace ghtitle::platform {

bool write_text(screen_text text) {
    text_mode_bytes converted;
    to_text_mode(text, converted);
    recorded.push_back({false, std::string(converted.bytes, converted.size)});
    return writes_seen++ != failing_write;
}

void wait_for_input() { recorded.push_back({true, {}}); }

}  // namespace ghtitle::platform

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_run OUTPUT.inc\n");
        return 2;
    }

    // The shape the .COM replays: the opening texts, the prompt and the one
    // wait, the notice; with -e the same without the prompt and the wait.
    const run waiting = record({});
    const auto& w = waiting.events;
    const std::size_t n = w.size();
    expect(n >= 4 && w[n - 2].is_wait && is_write(w[n - 3]) && is_write(w[n - 1]),
           "a run without -e must end with a text, the one wait and the notice");
    if (failures != 0) {
        return 1;
    }
    for (std::size_t i = 0; i + 2 < n; ++i) {
        expect(is_write(w[i]), "a run without -e must wait only once");
    }
    expect(waiting.status == 0, "a run whose writes all succeed must end with status 0");

    std::vector<event> without_wait(w.begin(), w.end() - 3);
    without_wait.push_back(w[n - 1]);
    expect(record({"-e"}).events == without_wait,
           "a run with -e must be the run without it, less the prompt and the wait");

    // The .COM's own splitter makes the one decision, by the first argument
    // alone and by its exact bytes; the sequence must decide the same.
    struct decision {
        std::vector<const char*> arguments;
        bool waits;
    };
    const decision decisions[] = {
        {{"-e"}, false}, {{"-e", "x"}, false}, {{"-e", "-e"}, false}, {{"-E"}, true},
        {{"-ex"}, true}, {{"e"}, true},        {{"/e"}, true},        {{"-"}, true},
        {{""}, true},    {{"x", "-e"}, true},  {{"-e "}, true},       {{" -e"}, true},
    };
    for (const decision& d : decisions) {
        const run r = record(d.arguments);
        const std::string rule = std::string("the first argument '") + d.arguments[0] + "' must " +
                                 (d.waits ? "wait" : "not wait");
        expect(r.events == (d.waits ? w : without_wait), rule);
    }

    // The .COM goes on after a failed write and then ends with status 1.
    for (int k = 0; k < static_cast<int>(n) - 1; ++k) {
        const run r = record({}, k);
        expect(r.events == w && r.status == 1,
               "a failed write " + std::to_string(k + 1) + " must change only the status, to 1");
    }
    if (failures != 0) {
        return 1;
    }

    std::string out =
        "; GHTITLE.COM's screen texts in the order of one run, recorded from the\n"
        "; title sequence by record_run: a build output, never edited.  Each text is\n"
        "; its length in a word, then its bytes as DOS receives them.\n";
    out += "WAIT_READ_SIZE equ " + std::to_string(ghtitle::platform::wait_read_size) +
           "  ; the one read asks for this many bytes\n";
    out += label_for("run_texts", "every run writes these");
    for (std::size_t i = 0; i + 3 < n; ++i) {
        out += text_data(w[i].bytes);
    }
    out += label_for("run_prompt", "only a run without -e writes this");
    out += text_data(w[n - 3].bytes);
    out += label_for("run_wait", "and then makes its one read");
    out += text_data(w[n - 1].bytes);
    out += label_for("run_end");

    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
