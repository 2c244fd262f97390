#pragma once

#include <string>

namespace vorn {

// The transfer library (libcurl) and the TLS stack under it are loaded when first called, not
// with the program: linked in, their relocations cost every start about 15 ms before main, for
// transfers that begin only once the page has drawn. The curl functions this program calls are
// defined in curl_loader.cpp and forward to the loaded library.

// Loads the library now, if it is not loaded yet; false, with the reason, when it cannot be.
bool loadCurl(std::string* why = nullptr);

}  // namespace vorn
