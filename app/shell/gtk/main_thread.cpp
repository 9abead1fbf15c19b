#include "app/shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pelvaro::app {

namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

} // namespace pelvaro::app
