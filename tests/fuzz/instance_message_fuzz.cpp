// The message a second start hands to the running instance, from any bytes: a message that reads
// holds UTF-8 texts only and is written as a text that reads to the same message.

#include <algorithm>

#include "app/shell/gtk/instance_guard.hpp"
#include "core/base/text.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = app::decode_instance_message(fuzz::as_text(data, size));
    if (!message)
        return 0;
    require(std::ranges::all_of(message->arguments, [](const std::string& a) { return base::is_valid_utf8(a); }) &&
                base::is_valid_utf8(message->working_dir),
            "a message text that is not UTF-8");

    auto text = app::encode_instance_message(*message);
    auto again = app::decode_instance_message(text);
    require(again.has_value(), "a written message does not read back");
    require(*again == *message, "a written message reads back as another");
    require(app::encode_instance_message(*again) == text, "writing again changes the text");
    return 0;
}
