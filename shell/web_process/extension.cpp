// Loaded by WebKit into the page's process. WebKitGTK 4.1 gives the program no
// call that collects the page's script heap or hands the page's free memory
// back, and the rows of a closed history otherwise wait there for a full
// collection that an idle page may not start, and their pages for WebKit's own
// scavenger, which keeps a good part of them.
#include "shell/web_process/page_messages.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <string_view>

namespace {

using Collect = void (*)(JSContextRef);

// JSGarbageCollect only hints that a graph was let go: a page left idle after
// it still held the rows 20 s later. JavaScriptCore's synchronous collection
// is exported but not declared in its headers, so it is looked up, and the
// hint stays for an engine without it.
Collect collector() {
    static const Collect found = [] {
        void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
        return symbol ? reinterpret_cast<Collect>(symbol) : &JSGarbageCollect;
    }();
    return found;
}

// WebKit's own low-memory release, the one its memory pressure runs, exported
// by JavaScriptCore's library but in no installed header:
// WTF::MemoryPressureHandler::singleton() and its
// releaseMemory(Critical, Synchronous), both enums bools underneath. Its light
// form drops WebKit's caches and hands the allocators' free pages back; the
// critical one also drops the compiled code, which the next open then pays
// for, so it is not used.
struct PressureHandler {
    void* (*singleton)() = nullptr;
    void (*release)(void* handler, bool critical, bool synchronous) = nullptr;
};

const PressureHandler& pressure_handler() {
    static const PressureHandler found = [] {
        PressureHandler handler;
        handler.singleton = reinterpret_cast<void* (*)()>(
            dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
        handler.release = reinterpret_cast<void (*)(void*, bool, bool)>(
            dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
        return handler;
    }();
    return found;
}

void release_memory(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    collector()(context);
    const auto& handler = pressure_handler();
    if (handler.singleton && handler.release) handler.release(handler.singleton(), false, true);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::string_view(webkit_user_message_get_name(message)) != shell::release_memory_message) return FALSE;
    release_memory(page);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
