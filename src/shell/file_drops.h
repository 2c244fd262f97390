#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "services/bridge.h"

namespace vorn {

// Gives the page's drop zones the dropped files: WebKitGTK hands a page's drop event no
// files, so the shell keeps the URIs of the latest drop and the page script re-dispatches
// the drop with real File objects.
void installFileDrops(WebKitWebView* view, Bridge& bridge);

// Lets go of the latest drop's files: the page that could read them is gone (a new page, or its
// process ended), and each of them holds a descriptor.
void releaseDroppedFiles();

// The page-side part, put into every page after the bridge script.
std::string fileDropScript();

}  // namespace vorn
