/*
 * Carries out a batch of changes through a helper process started with administrator rights.
 * run_elevated hands the batch to exchange, which opens a named pipe, starts the helper with the
 * pipe id and this process's id, waits for it to connect and swaps one request line for one
 * response line. Pipe first, process second, identity check third, data last: each step relies on
 * the one before. A failure anywhere in that chain ends as one text, which run_elevated repeats
 * for each item, so callers can match results to items by position.
 */
#include "core/system/helper/admin_helper.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <unistd.h>

#include "core/base/uuid.hpp"
#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

// Pause between two looks at the pipe. With the 20 second connect limit that makes about 400
// attempts at most.
constexpr auto kExitPoll = std::chrono::milliseconds(50);

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

// A version 4 UUID in text form has 36 characters, four of them hyphens; dropping those leaves the
// 32 hexadecimal digits the pipe name ends in.
std::string new_pipe_id() {
    std::string id;
    for (char c : base::new_uuid_v4())
        if (c != '-')
            id.push_back(c);
    return id;
}

// The exchange itself; any failure is the answer for every item.
Result<std::vector<std::optional<std::string>>>
exchange(std::string_view helper_path, const std::vector<HelperItem>& batch, const base::Clock& clock) {
    // The overload with an error code does not throw; a path that is missing or cannot be examined
    // gives false and so the same message.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::machine().environment().native_path(helper_path), ec))
        return fail_message("Der Admin-Helfer fehlt. Bitte Pelvaro neu installieren.");

    constexpr std::string_view kNotPrepared = "Die Verbindung zum Admin-Helfer konnte nicht vorbereitet werden.";
    // a refused pipe folder would otherwise fail every admin change with no hint why
    if (auto folder = platform::prepare_pipe_folder(); !folder)
        return fail_message(fmt::format("{} {}", kNotPrepared, folder.error()));
    auto pipe_id = new_pipe_id();
    // The pipe has to exist before the helper starts, because the helper gets only its id and
    // could otherwise look for it too early.
    auto listener = platform::PipeListener::create(helper_pipe_name(pipe_id));
    if (!listener)
        return fail_message(kNotPrepared);

    // Neither the id nor the process number contains a space, so the text splits into exactly two
    // arguments.
    auto helper = TRY(spawn_elevated(helper_path, fmt::format("{} {}", pipe_id, getpid())));
    const auto deadline = clock.mono_now() + kHelperConnectTimeout;

    std::unique_ptr<platform::PipeStream> pipe;
    while (true) {
        auto accepted = (*listener)->try_accept();
        // A failed accept is handled like "nobody yet": the loop goes on until the deadline passes
        // or the helper ends.
        if (accepted && *accepted) {
            pipe = std::move(*accepted);
            break;
        }
        if (clock.mono_now() > deadline)
            return fail_message("Der Admin-Helfer hat sich nicht gemeldet.");
        // the step goes by the clock, so that the deadline runs on a test's clock too; a helper that
        // ended is still seen within one step
        clock.sleep_for(kExitPoll);
        if (helper->wait_exited(std::chrono::milliseconds(0)))
            return fail_message("Der Admin-Helfer hat sich nicht gemeldet.");
    }

    // the helper is not reaped yet, so its id cannot belong to anyone else
    auto client = pipe->peer_pid();
    if (!client)
        return base::fail(windows_error(client.error()));
    // The pipe can be opened by whoever knows its name, so the ids are compared before the request
    // is written; on a mismatch the batch is never sent.
    if (*client != static_cast<std::uint32_t>(helper->pid()))
        return fail_message("Ein fremdes Programm hat sich als Admin-Helfer gemeldet. Abgebrochen.");
    if (auto blocking = pipe->set_blocking(); !blocking)
        return base::fail(windows_error(blocking.error()));

    TRY(write_line(*pipe, request_line(build_helper_items(batch))));
    auto line = TRY(read_line(*pipe));
    return check_helper_reply(parse_response(line));
}

} // namespace

Result<std::unique_ptr<platform::ProcessWatch>> spawn_elevated(std::string_view program, std::string_view parameters) {
    auto pid = platform::machine().elevation().spawn_elevated(program, platform::split_command_line(parameters));
    if (!pid) {
        // The number is compared only when it is a plain Win32 code; the same number in an HRESULT
        // would mean something else. A declined prompt thus gets its own text.
        if (!pid.error().is_hresult && pid.error().code == platform::win32::cancelled)
            return fail_message("Die Adminabfrage wurde abgelehnt.");
        return fail_message("Das Programm konnte nicht mit Adminrechten gestartet werden.");
    }
    return std::make_unique<platform::ProcessWatch>(*pid);
}

Result<void> start_elevated(std::string_view program, std::string_view parameters) {
    TRY(spawn_elevated(program, parameters)); // the watch lets the process go at once
    return {};
}

std::vector<HelperItem> build_helper_items(const std::vector<HelperItem>& batch) {
    return batch;
}

// Replaces the parser's detailed error with one message. A helper that quits without answering
// leaves an empty line, which is no valid JSON and therefore ends up here.
Result<std::vector<std::optional<std::string>>>
check_helper_reply(Result<std::vector<std::optional<std::string>>> parsed) {
    if (!parsed)
        return fail_message("Der Admin-Helfer wurde unerwartet beendet.");
    return parsed;
}

std::vector<Result<void>> run_elevated(std::string_view helper_path, const std::vector<HelperItem>& batch,
                                       const base::Clock& clock) {
    std::vector<Result<void>> results;
    // Nothing to do must not bring up an elevation prompt.
    if (batch.empty())
        return results;
    auto reply = exchange(helper_path, batch, clock);
    if (!reply) {
        auto text = base::format_core_error(reply.error());
        for (std::size_t i = 0; i < batch.size(); ++i)
            results.push_back(base::fail(base::message_error(text)));
        return results;
    }
    // Results carry no ids and belong to items by position alone, so with a differing count none
    // of them can be assigned.
    if (reply->size() != batch.size()) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            results.push_back(fail_message("Unvollständige Antwort des Admin-Helfers."));
        return results;
    }
    // Null means the item succeeded, text is its error: [null,"x"] becomes a success followed by a
    // failure with the message x.
    for (const auto& result : *reply) {
        if (result)
            results.push_back(base::fail(base::message_error(*result)));
        else
            results.push_back({});
    }
    return results;
}

} // namespace pelvaro::system
