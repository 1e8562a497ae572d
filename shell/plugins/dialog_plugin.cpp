// The dialog plugin ("plugin:dialog|open", "save", "message"): GTK's native
// file chooser and message dialogs, modal to the window that asked.
#include "shell/plugins/dialog_plugin.hpp"

#include <gtk/gtk.h>

namespace shell::detail {
namespace {

// Missing or malformed options become an empty object, so the callers can look up keys without
// checking the type first.
nlohmann::json options_of(const PluginCall& call) {
    if (!call.args.is_object()) return nlohmann::json::object();
    auto options = call.args.value("options", nlohmann::json::object());
    return options.is_object() ? options : nlohmann::json::object();
}

// A value of the wrong type counts as absent, and both cases give an empty string.
std::string text_option(const nlohmann::json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_option(const nlohmann::json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Owns both the heap-allocated responder pointer and the dialog reference made in `choose`, and
// releases them after answering.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* responder = static_cast<std::shared_ptr<Responder>*>(data);
    Json answer;  // null: cancelled
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The caller owns the list and each string in it, so every name is freed once copied into
        // the JSON array, and the list nodes after the loop.
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        Json paths = Json::array();
        for (GSList* item = files; item; item = item->next) {
            paths.push_back(static_cast<const char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
        // The shape follows the chooser's mode, not the number of files: with multiple selection
        // one file still answers as an array, otherwise the answer is a plain string.
        if (gtk_file_chooser_get_select_multiple(chooser)) answer = paths;
        else if (!paths.empty()) answer = paths.front();
    }
    (*responder)->resolve(std::move(answer));
    delete responder;
    g_object_unref(dialog);
}

// Shows the chooser and returns at once; the page gets its answer later, from
// `on_chooser_response`.
void choose(PluginCall& call, bool save) {
    const auto options = options_of(call);
    // Saving takes precedence, so a "directory" flag sent with "save" has no effect.
    const bool directory = !save && flag_option(options, "directory");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text_option(options, "title");
    if (title.empty()) title = save ? "Save" : directory ? "Open folder" : "Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), call.window, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!save) gtk_file_chooser_set_select_multiple(chooser, flag_option(options, "multiple"));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string start = text_option(options, "defaultPath");
    // An existing folder becomes the starting folder. Any other text is a suggested file name when
    // saving, such as "notes.txt", and the file to preselect when opening.
    if (!start.empty()) {
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
        else if (save) gtk_file_chooser_set_current_name(chooser, start.c_str());
        else gtk_file_chooser_set_filename(chooser, start.c_str());
    }
    // The handler runs after `choose` has returned, so it gets its own heap copy of the shared
    // pointer, which keeps the responder alive until then.
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response),
                     new std::shared_ptr<Responder>(call.responder));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// {message, title?, kind?: "info" | "warning" | "error"}; answers true once dismissed with OK.
void message(PluginCall& call) {
    // Unlike the choosers, this command reads its fields from the top level of the arguments, not
    // from "options".
    const auto& args = call.args;
    const std::string text = args.is_object() ? args.value("message", std::string()) : std::string();
    const std::string title = args.is_object() ? args.value("title", std::string()) : std::string();
    const std::string kind = args.is_object() ? args.value("kind", std::string("info")) : std::string("info");
    // An unrecognised kind falls back to the info style.
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // The text is passed through "%s" because this parameter is a printf format; a message such as
    // "50% done" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(call.window,
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Closing the dialog without pressing OK gives a different response code, so the page receives
    // false.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                         auto* responder = static_cast<std::shared_ptr<Responder>*>(data);
                         (*responder)->resolve(response == GTK_RESPONSE_OK);
                         delete responder;
                         // GTK leaves a message dialog open after its response, so it has to be
                         // destroyed here.
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     new std::shared_ptr<Responder>(call.responder));
    gtk_widget_show(dialog);
}

}  // namespace

// True means the call was taken over, not that it has been answered yet.
bool handle_dialog_plugin(PluginCall& call) {
    if (call.command == "open") choose(call, false);
    else if (call.command == "save") choose(call, true);
    else if (call.command == "message") message(call);
    else return false;
    return true;
}

}  // namespace shell::detail
