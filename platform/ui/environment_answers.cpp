/*
 * Turns one environment variable into scripted dialog answers and prints dialogs as single lines.
 * The variable is copied on first use into a function-local static. That static also holds the
 * read position, so answers are used up across all callers.
 */
#include "platform/ui/environment_answers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::ui {
namespace {

struct Answers {
    bool set = false;
    std::string list;
    size_t next = 0;
};

Answers& answers() {
    static Answers instance = [] {
        Answers a;
        const char* text = std::getenv("MAROVIN_ANSWERS");
        a.set = text != nullptr;
        a.list = text != nullptr ? text : "";
        return a;
    }();
    return instance;
}

}  // namespace

bool answersFromEnvironment() {
    return answers().set;
}

bool nextEnvironmentAnswer() {
    Answers& a = answers();
    if (a.next >= a.list.size()) {
        return false;
    }
    size_t comma = a.list.find(',', a.next);
    if (comma == std::string::npos) {
        comma = a.list.size();
    }
    const std::string_view word = std::string_view(a.list).substr(a.next, comma - a.next);
    // Steps past the comma. For "ok,cancel" the position goes 0, 3, 10; 10 is beyond the size of
    // 9, so later calls return false.
    a.next = comma + 1;
    return word == "ok";
}

void printShownDialog(std::string_view caption, std::string_view text) {
    std::string line = "[dialog] ";
    line.append(caption);
    line.append(" | ");
    for (size_t i = 0; i < text.size(); ++i) {
        // A "\r\n" pair yields one separator; a lone '\r' is copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line.append(" / ");
            ++i;
        } else if (text[i] == '\n') {
            line.append(" / ");
        } else {
            line.push_back(text[i]);
        }
    }
    line.push_back('\n');
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace platform::ui
