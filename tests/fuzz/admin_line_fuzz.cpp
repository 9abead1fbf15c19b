// The line reader of the admin helper's pipe on any bytes and any limit: it gives the bytes up to
// the first line feed, the limit or the end, never more, and refuses what is not UTF-8. A line
// written with write_line reads back as it was. The first two bytes pick the limit.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/system/helper/admin_protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

struct Ends {
    std::unique_ptr<platform::PipeStream> writer;
    std::unique_ptr<platform::PipeStream> reader;
};

Ends connected() {
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    return {std::make_unique<platform::PipeStream>(fds[0]), std::make_unique<platform::PipeStream>(fds[1])};
}

// The bytes the other end sent, then the end of the pipe.
std::unique_ptr<platform::PipeStream> pipe_holding(std::string_view bytes) {
    auto ends = connected();
    require(ends.writer->write_all(bytes).has_value(), "the socket took less than was sent");
    ends.writer.reset();
    return std::move(ends.reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::uint16_t picked;
    std::memcpy(&picked, data, 2);
    std::size_t limit = std::size_t{picked} + 1;
    auto bytes = fuzz::as_text(data + 2, size - 2);

    auto pipe = pipe_holding(bytes);
    auto line = system::read_line(*pipe, limit);
    auto newline = bytes.find('\n');
    auto expected = bytes.substr(0, std::min(newline == bytes.npos ? bytes.size() : newline + 1, limit));
    if (!line) {
        require(!base::is_valid_utf8(expected), "a UTF-8 line was refused");
        require(line.error().kind() == base::CoreErrorKind::io, "a refused line is no file error");
        fuzz::require_readable(line.error());
        return 0;
    }
    require(*line == expected, "the line is not the bytes up to the line feed, the limit or the end");

    // what the reader gave, without its line feed, written and read back
    std::string_view record = *line;
    if (record.ends_with('\n'))
        record.remove_suffix(1);
    auto ends = connected();
    require(system::write_line(*ends.writer, record).has_value(), "a line could not be written");
    ends.writer.reset();
    auto again = system::read_line(*ends.reader);
    require(again.has_value() && *again == std::string(record) + "\n", "a written line reads back as another");
    return 0;
}
