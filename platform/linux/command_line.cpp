#include "pelvaro/platform/processes.hpp"

namespace pelvaro::platform {

// Blanks separate arguments; double quotes group; backslashes escape a quote only when they
// stand right before it (2n backslashes give n and a quote, 2n+1 give n and a literal quote).
std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            std::size_t run = 0;
            while (i < text.size() && text[i] == '\\') {
                ++run;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(run / 2, '\\');
                if (run % 2 == 1) {
                    current.push_back('"');
                } else {
                    quoted = !quoted;
                }
            } else {
                current.append(run, '\\');
                --i;
            }
            in_argument = true;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
            continue;
        }
        if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument)
                args.push_back(std::move(current));
            current.clear();
            in_argument = false;
            continue;
        }
        current.push_back(c);
        in_argument = true;
    }
    if (in_argument)
        args.push_back(std::move(current));
    return args;
}

} // namespace pelvaro::platform
