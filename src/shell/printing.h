#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace vorn {

// The page's print requests. WebKit's own handling runs the print dialog modally while the
// page waits for print() to return, so every request is taken over: print() returns at once,
// the dialog opens without a nested loop, and the page hears the outcome on the "print" channel.
void installPrinting(WebKitWebView* view, GtkWindow* window,
                     std::function<void(const nlohmann::json&)> announce);

// The same for the page's print command (print() does nothing while automation drives the
// view, so the interface asks the host directly). The outcome arrives on the channel.
void requestPrint();

}  // namespace vorn
