// SPDX-License-Identifier: MIT
// Runs the title sequence on the build machine against a platform that only
// records, and writes what GHTITLE.COM replays as a nasm include: the switch
// that skips the wait, and the texts in the order of the run, CR LF applied,
// with the prompt and the notice marked.
//
// The .COM holds no copy of the order, the switch or the decision, only this
// record, so any run it could not replay faithfully fails the build here.
// Which of its two runs a list of arguments makes is asked of it with
// --arguments, so that the tests hold the decision to their table of cases.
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

run record(const std::vector<std::string>& arguments, int fail_at = -1) {
    recorded.clear();
    failing_write = fail_at;
    writes_seen = 0;
    std::vector<const char*> argv{""};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const int status = ghtitle::title_sequence(static_cast<int>(argv.size() - 1), argv.data());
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

// Bytes as nasm data, printable runs quoted.
std::string byte_data(const std::string& bytes) {
    std::string out = "    db ";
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

// One text as the .COM writes it: its length, then its bytes.
std::string text_data(const std::string& bytes) {
    return "    dw " + std::to_string(bytes.size()) + "\n" + byte_data(bytes);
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
    // With --arguments it writes nothing, and says what the run of the
    // arguments after it is: the tests hold that to their table of cases.
    const bool deciding = argc >= 2 && std::strcmp(argv[1], "--arguments") == 0;
    if (!deciding && argc != 2) {
        std::fprintf(stderr,
                     "usage: record_run OUTPUT.inc\n"
                     "       record_run --arguments [ARGUMENT...]\n");
        return 2;
    }

    // The shape the .COM replays: the opening texts, the prompt and the one
    // wait, the notice; with the switch the same without the prompt and the
    // wait.
    const std::string no_wait_switch = ghtitle::no_wait_switch;
    const run waiting = record({});
    const auto& w = waiting.events;
    const std::size_t n = w.size();
    expect(n >= 4 && w[n - 2].is_wait && is_write(w[n - 3]) && is_write(w[n - 1]),
           "a run without the switch must end with a text, the one wait and the notice");
    if (failures != 0) {
        return 1;
    }
    for (std::size_t i = 0; i + 2 < n; ++i) {
        expect(is_write(w[i]), "a run without the switch must wait only once");
    }
    expect(waiting.status == 0, "a run whose writes all succeed must end with status 0");

    std::vector<event> without_wait(w.begin(), w.end() - 3);
    without_wait.push_back(w[n - 1]);
    expect(record({no_wait_switch}).events == without_wait,
           "a run with the switch must be the run without it, less the prompt and the wait");

    // The .COM's own splitter finds the switch only as one whole argument
    // of the command tail, and a tail holds no more than 127 bytes.
    expect(!no_wait_switch.empty() && no_wait_switch.size() < 127 &&
               no_wait_switch.find_first_of(" \t\"\r") == std::string::npos,
           "the switch must be a word of 1 to 126 bytes with no blank, tab, quote or CR");

    // The .COM goes on after a failed write and then ends with status 1.
    for (int k = 0; k < static_cast<int>(n) - 1; ++k) {
        const run r = record({}, k);
        expect(r.events == w && r.status == 1,
               "a failed write " + std::to_string(k + 1) + " must change only the status, to 1");
    }
    if (failures != 0) {
        return 1;
    }

    // The .COM replays one of the two runs, and decides which by the first
    // argument alone, compared byte for byte with the switch.
    if (deciding) {
        const run r = record({argv + 2, argv + argc});
        if (r.events != w && r.events != without_wait) {
            std::fprintf(stderr, "record_run: the arguments make a run the .COM cannot replay\n");
            return 1;
        }
        std::puts(r.events == w ? "waits" : "skips");
        return 0;
    }

    std::string out =
        "; GHTITLE.COM's switch and screen texts, recorded from the title sequence\n"
        "; by record_run: a build output, never edited.  Each text is its length\n"
        "; in a word, then its bytes as DOS receives them, in the order of one run.\n";
    out += "WAIT_READ_SIZE equ " + std::to_string(ghtitle::platform::wait_read_size) +
           "  ; the one read asks for this many bytes\n";
    out += label_for("no_wait_switch", "the first argument that skips the wait");
    out += byte_data(no_wait_switch);
    out += label_for("no_wait_switch_end");
    out += label_for("opening_texts", "every run writes these");
    for (std::size_t i = 0; i + 3 < n; ++i) {
        out += text_data(w[i].bytes);
    }
    out += label_for("wait_prompt", "only a run without the switch writes this,");
    out += text_data(w[n - 3].bytes);
    out += label_for("loading_notice", "then reads once; every run ends with this");
    out += text_data(w[n - 1].bytes);
    out += label_for("texts_end");

    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
