/*
 * Shows GTK's native file choosers and turns what the user does into DialogChoice values. The
 * public methods pass their arguments by reference into call_on_main, which works because the
 * caller waits until the chooser has closed. A single open and a save share one helper, a multiple
 * open has its own. In both, every accepted file goes through local_choice, so one without a local
 * path becomes a message instead of a path.
 */
#include "app/shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <fmt/core.h>

#include "app/shell/gtk/file_patterns.hpp"
#include "app/shell/gtk/main_thread.hpp"

namespace pelvaro::app {

namespace {

constexpr std::string_view kNotLocal = "Die gewählte Datei liegt nicht auf diesem Rechner.";

// g_file_get_path gives null for a file without a local path, such as one on some network mounts;
// a null file is answered the same way. The path string belongs to the caller, hence the g_free,
// which accepts null.
DialogChoice local_choice(GFile* file) {
    char* path = file ? g_file_get_path(file) : nullptr;
    auto choice = path ? DialogChoice::chosen(path) : DialogChoice::not_local(std::string(kNotLocal));
    g_free(path);
    return choice;
}

DialogChoice run_chooser(GtkFileChooserAction action, const FileFilter& filter, std::string_view default_name) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    // For the name "Einstellungen" and the extension "ini" the user reads "Einstellungen (*.ini)",
    // while the pattern that really matches is the any-case one.
    gtk_file_filter_set_name(gtk_filter, fmt::format("{} (*.{})", filter.name, filter.extension).c_str());
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(filter.extension).c_str());
    gtk_file_chooser_add_filter(files, gtk_filter); // takes the filter
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        // The view need not end in a null byte, so GTK gets a std::string copy that lives until
        // the call returns.
        gtk_file_chooser_set_current_name(files, std::string(default_name).c_str());
    }

    // Stays the answer for every response other than accept, including a closed dialog.
    DialogChoice choice = DialogChoice::cancelled();
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(files);
        choice = local_choice(file);
        if (file)
            g_object_unref(file);
    }
    g_object_unref(chooser);
    return choice;
}

// Cancelling gives an empty list. Otherwise there is one choice per selected file, so a file that
// is not local does not spoil the others.
std::vector<DialogChoice> run_multi_chooser(const OpenFilesRequest& request) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, TRUE);
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string patterns;
    for (const auto& extension : request.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
        // The extensions "ini" and "cfg" add up to "*.ini, *.cfg".
        patterns += fmt::format("{}*.{}", patterns.empty() ? "" : ", ", extension);
    }
    gtk_file_filter_set_name(gtk_filter, fmt::format("{} ({})", request.filter_name, patterns).c_str());
    gtk_file_chooser_add_filter(files, gtk_filter); // takes the filter
    if (request.start_folder)
        gtk_file_chooser_set_current_folder(files, request.start_folder->c_str());

    std::vector<DialogChoice> choices;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        GSList* chosen = gtk_file_chooser_get_files(files);
        for (GSList* item = chosen; item != nullptr; item = item->next)
            choices.push_back(local_choice(G_FILE(item->data)));
        // The list and a reference to each file in it are ours, so both are released together.
        g_slist_free_full(chosen, g_object_unref);
    }
    g_object_unref(chooser);
    return choices;
}

} // namespace

std::vector<DialogChoice> GtkDialogs::open_files(const OpenFilesRequest& request) {
    return call_on_main([&] { return run_multi_chooser(request); });
}

DialogChoice GtkDialogs::open_file(const FileFilter& filter) {
    return call_on_main([&] { return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, filter, {}); });
}

DialogChoice GtkDialogs::save_file(const FileFilter& filter, std::string_view default_name) {
    return call_on_main([&] { return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, filter, default_name); });
}

} // namespace pelvaro::app
