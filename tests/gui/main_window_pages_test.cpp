// The main window in a real WebKitGTK window of this process, on a virtual display, with the real
// App behind it on folders of the test's own: the activation dialog, a restore report with a
// conflict, every page of the sidebar at the wide and the narrow layout, and every settings section,
// each as a screenshot.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/shell/gtk/event_script.hpp"
#include "app/windows/deactivation.hpp"
#include "app/windows/overlay_window.hpp"
#include "tests/gui/main_window_fixture.hpp"

// After gtest: X11 defines None.
#include <gdk/gdkx.h>

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MainWindowPages : public MainWindowTest {
protected:
    static void SetUpTestSuite() { start_suite("pages"); }
    static void TearDownTestSuite() { end_suite(); }

    bool wait_for(std::string_view condition) {
        const std::string script = fmt::format("return String(Boolean({}));", condition);
        return pump_until([&] { return run_in_page(view_, script) == "true"; }, kScriptTimeout);
    }

    // The dialog's body shows all of its content unless the dialog has reached its greatest height
    // (WebKit once left it a sliver where Chromium sized it by its content).
    bool dialog_shows_its_body() {
        return wait_for(
            "(() => { const d = document.querySelector('dialog'); const b = d?.querySelector(':scope > div');"
            " return b && b.clientHeight > 40 && (b.scrollHeight <= b.clientHeight + 1 ||"
            " d.getBoundingClientRect().height >= innerHeight * 0.88 - 2); })()");
    }

    void screenshot(const std::string& name) { screenshot_window(name); }
};

TEST_F(MainWindowPages, TheActivationDialogShowsThePlanOfAGamesProfile) {
    const std::string profiles = call("list_profiles");
    ASSERT_TRUE(profiles.starts_with("200 ")) << profiles;
    const std::string id = run_in_page(
        view_, fmt::format("return {}.find((p) => p.name === 'Maximale Performance').id;", profiles.substr(4)));
    ASSERT_FALSE(id.starts_with("error")) << id;

    // What the prompt's answer sends; the plan is read from the simulated machine.
    ASSERT_TRUE(windows_->emit("main", "review-profile", fmt::format("\"{}\"", id)).has_value());
    EXPECT_TRUE(wait_for("document.querySelector('dialog h2')?.textContent === '„Maximale Performance“ aktivieren'"))
        << page_text();
    EXPECT_TRUE(wait_for("[...document.querySelectorAll('dialog button')].some((b) => "
                         "/Änderungen? ausführen$/.test(b.textContent))"))
        << page_text();
    EXPECT_TRUE(dialog_shows_its_body()) << run_in_page(view_, "const b = document.querySelector('dialog > div'); "
                                                               "return b.clientHeight + ' of ' + b.scrollHeight;");
    screenshot("main-activation.png");
    EXPECT_EQ(errors(), "[]");
}

TEST_F(MainWindowPages, ARestoreReportShowsTheConflictSomeoneElseMade) {
    // A profile that changes only the transparency effects, activated from the page.
    const std::string activated = run_in_page(view_, R"JS(
const call = async (command, args = {}) => {
  const r = await fetch("ipc://localhost/" + command, { method: "POST", body: JSON.stringify(args) });
  if (r.status !== 200) throw new Error(command + ": " + (await r.text()));
  return r.json();
};
const desktop = (await call("list_profiles")).find((p) => p.name === "Desktop");
const profile = await call("save_profile", {
  profile: { ...desktop, id: "", name: "Straße", measures: [{ id: "win.transparency", enabled: true }] },
  consent: false,
});
const plan = await call("plan_profile", { id: profile.id });
const keys = plan.items.filter((i) => i.state === "change" && i.selected).map((i) => i.key);
const report = await call("activate_profile",
  { id: profile.id, fingerprint: plan.fingerprint, selected: keys, trigger: "manual" });
return report.items.map((i) => i.status).join(",");)JS");
    ASSERT_EQ(activated, "applied");
    EXPECT_TRUE(wait_for("document.querySelector('[data-testid=active-profile]')?.textContent.startsWith('Straße')"));

    // Someone else sets a value of their own; then the program restores, as at a game's end.
    Process sim = start_program({VOKT_SIM_PATH, "--dir", (root_ / "sim").string(), "reg", "set",
                                 R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)",
                                 "EnableTransparency", "dword", "2"},
                                {}, root_ / "vokt-sim.txt");
    ASSERT_EQ(sim.wait(30s), 0) << sim.stderr_text();
    std::atomic<bool> restored = false;
    std::thread restore([&] {
        app::restore_with_report(*handle_, *handle_->state());
        restored = true;
    });
    EXPECT_TRUE(pump_until([&] { return restored.load(); }, kScriptTimeout));
    restore.join();

    EXPECT_TRUE(wait_for("document.querySelector('dialog h2')?.textContent === '„Straße“ ist beendet'")) << page_text();
    EXPECT_TRUE(wait_for("document.querySelector('dialog')?.textContent.includes('Deine Entscheidung')"))
        << page_text();
    EXPECT_TRUE(dialog_shows_its_body()) << run_in_page(view_, "const b = document.querySelector('dialog > div'); "
                                                               "return b.clientHeight + ' of ' + b.scrollHeight;");
    screenshot("main-restore-report.png");
    EXPECT_EQ(errors(), "[]");
}

TEST_F(MainWindowPages, EveryPageOfTheSidebarShowsAtBothLayouts) {
    // The labels of the sidebar's page buttons, in its order.
    const std::string labels =
        run_in_page(view_, "return [...document.querySelectorAll('nav[aria-label=Bereiche] button[aria-label]')]"
                           ".map((b) => b.getAttribute('aria-label')).join('\\n');");
    std::vector<std::string> pages;
    for (std::size_t start = 0; start < labels.size();) {
        const std::size_t end = std::min(labels.find('\n', start), labels.size());
        pages.push_back(labels.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GE(pages.size(), 8u) << labels;
    // The recorder hears what the page reports.
    ASSERT_EQ(run_in_page(view_, "console.error('Probe'); const seen = JSON.stringify(window.__errors); "
                                 "window.__errors = []; return seen;"),
              R"(["Probe"])");

    // Wide with labels in the sidebar, and one pixel below the breakpoint with icons only.
    for (const int width : {1280, 1023}) {
        ASSERT_TRUE(windows_->set_size("main", static_cast<std::uint32_t>(width), 820).has_value());
        ASSERT_TRUE(wait_for(fmt::format("window.innerWidth === {} && window.innerHeight === 820", width)))
            << run_in_page(view_, "return window.innerWidth + 'x' + window.innerHeight;");
        EXPECT_TRUE(wait_for(fmt::format("document.querySelector('nav[aria-label=Bereiche]').offsetWidth === {}",
                                         width >= 1024 ? 232 : 68)));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string& label = pages[i];
            SCOPED_TRACE(fmt::format("{} at {} px", label, width));
            const std::string button =
                fmt::format("document.querySelector('nav[aria-label=Bereiche] button[aria-label=\"{}\"]')", label);
            ASSERT_EQ(run_in_page(view_, fmt::format("{}.click(); return 'ok';", button)), "ok");
            EXPECT_TRUE(wait_for(fmt::format("{}.getAttribute('aria-current') === 'page' && "
                                             "document.querySelector('[data-testid=page-area] h1')",
                                             button)))
                << page_text();
            settle(600ms); // the page's first reads
            EXPECT_EQ(run_in_page(view_, "return String(document.body.innerText.includes("
                                         "'Pelvaro konnte nicht geladen werden'));"),
                      "false")
                << page_text();
            EXPECT_EQ(errors(), "[]");
            std::string file = label;
            for (char& c : file)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            screenshot(fmt::format("page-{}-{:02}-{}.png", width, i + 1, file));
        }
    }
}

TEST_F(MainWindowPages, EverySettingsSectionShows) {
    const std::string settings = "document.querySelector('nav[aria-label=Bereiche] button[aria-label=Einstellungen]')";
    ASSERT_EQ(run_in_page(view_, fmt::format("{}.click(); return 'ok';", settings)), "ok");
    const std::string buttons = "[...document.querySelectorAll('nav[aria-label=Einstellungsbereiche] button')]";
    ASSERT_TRUE(wait_for(fmt::format("{}.length === 13", buttons))) << page_text();
    for (int i = 0; i < 13; ++i) {
        const std::string label = run_in_page(view_, fmt::format("return {}[{}].textContent;", buttons, i));
        SCOPED_TRACE(label);
        ASSERT_EQ(run_in_page(view_, fmt::format("{}[{}].click(); return 'ok';", buttons, i)), "ok");
        EXPECT_TRUE(wait_for(fmt::format("{}[{}].getAttribute('aria-current') === 'page'", buttons, i))) << page_text();
        settle(400ms); // the section's first reads
        EXPECT_EQ(errors(), "[]");
        screenshot(fmt::format("settings-{:02}.png", i + 1));
    }
}

// The automation loop asks on every tick whether the main window shows; the answer never waits for
// a turn of the main loop, which this test holds while it asks.
TEST_F(MainWindowPages, AnotherThreadSeesWhetherAWindowShowsWithoutATurnOfTheMainLoop) {
    auto ask = [&](const std::string& label) {
        auto answer = std::async(std::launch::async, [&] {
            return std::pair{windows_->exists(label), windows_->shown(label)};
        });
        if (answer.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the answer for " << label << " waited for the main loop";
            pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10s);
        }
        return answer.get();
    };
    EXPECT_EQ(ask("main"), std::pair(true, true));
    ASSERT_TRUE(windows_->hide("main").has_value());
    EXPECT_EQ(ask("main"), std::pair(true, false));
    ASSERT_TRUE(windows_->show("main").has_value());
    EXPECT_EQ(ask("main"), std::pair(true, true));
    EXPECT_EQ(ask("overlay"), std::pair(false, false));
}

TEST_F(MainWindowPages, TheOverlayShowsAsLargeAsItsPageMeasuresIt) {
    // Switched on as the tray or the hotkey does; its page reports its size while it is hidden.
    ASSERT_TRUE(app::toggle_overlay(*handle_).has_value());
    WebKitWebView* overlay = windows_->view_of("overlay");
    ASSERT_NE(overlay, nullptr);
    const Window id = gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(overlay))));
    XWindowAttributes attributes{};
    ASSERT_TRUE(pump_until(
        [&] {
            XGetWindowAttributes(display_->x(), id, &attributes);
            return attributes.map_state == IsViewable;
        },
        kLoadTimeout));
    const std::string measured = run_in_page(overlay, R"JS(
const r = document.querySelector("[data-testid=overlay-box]").getBoundingClientRect();
return Math.ceil(r.width) + "x" + Math.ceil(r.height);)JS");
    EXPECT_TRUE(pump_until(
        [&] {
            XGetWindowAttributes(display_->x(), id, &attributes);
            return fmt::format("{}x{}", attributes.width, attributes.height) == measured;
        },
        kScriptTimeout))
        << attributes.width << "x" << attributes.height << " for " << measured;
    // The default place: the top left corner, 16 px in.
    EXPECT_EQ(attributes.x, 16);
    EXPECT_EQ(attributes.y, 16);

    ASSERT_TRUE(app::toggle_overlay(*handle_).has_value());
    EXPECT_FALSE(windows_->exists("overlay"));
}

} // namespace
} // namespace pelvaro::gui
