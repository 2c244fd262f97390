/*
 * Loads libcurl at run time and defines curl's functions as forwarders to it, so the rest of the
 * program calls curl in the usual way. The first use of any forwarder or of loadCurl runs load()
 * once, which opens the library, resolves each listed function and checks the version. Its result
 * is kept for the life of the process, failures included. Forwarders reach the library through
 * api(), which is null unless every step succeeded; they then return curl's own kind of error, a
 * null or a fixed text, or do nothing.
 */
#include "services/curl_loader.h"

// The definitions below replace curl's checking macros with the functions themselves.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

// The pointer types below come from the headers of the build, so these must describe the same
// interface as the library opened at run time.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8,
              "libcurl 7 and 8 share the soname below");

namespace vorn {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// clang-format off
#define VORN_CURL_FUNCTIONS(X)                                                             \
  X(curl_global_init)                                                                      \
  X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)         \
  X(curl_easy_strerror) X(curl_easy_pause)                                                 \
  X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)                        \
  X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_info_read)                \
  X(curl_multi_poll) X(curl_multi_wakeup) X(curl_multi_strerror) X(curl_version_info)    \
  X(curl_slist_append) X(curl_slist_free_all)                                              \
  X(curl_url) X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_free)
// clang-format on

struct Api {
// Each listed name becomes a pointer of the type curl.h declares for it; the "::" picks the global
// function over the field of the same name. A name added to the list gets its field and its lookup
// from the macros, but its forwarder has to be written by hand.
#define VORN_FIELD(name) decltype(&::name) name = nullptr;
  VORN_CURL_FUNCTIONS(VORN_FIELD)
#undef VORN_FIELD
};

struct Loaded {
  Api api;
  bool ok = false;
  std::string why;
};

Loaded load() {
  Loaded loaded;
  // Kept out of the global scope: nothing else in the process binds to it by chance.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() may return null, and a std::string must not be assigned from null, so the
    // library's name stands in.
    const char* error = dlerror();
    loaded.why = error ? error : kLibrary;
    return loaded;
  }
// Stops at the first missing function. Pointers resolved before it stay set, but ok remains false,
// so api() does not hand them out.
#define VORN_RESOLVE(name)                                                      \
  loaded.api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (loaded.api.name == nullptr) {                                             \
    loaded.why = std::string(kLibrary) + " has no " #name;                      \
    return loaded;                                                              \
  }
  VORN_CURL_FUNCTIONS(VORN_RESOLVE)
#undef VORN_RESOLVE
  const curl_version_info_data* version = loaded.api.curl_version_info(CURLVERSION_NOW);
  // Missing version data is passed on as number 0 and text "?", so the refusal can still be
  // worded.
  if (auto refusal = curlVersionRefusal(version ? version->version_num : 0,
                                        version && version->version ? version->version : "?")) {
    loaded.why = *refusal;
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

// The language makes this initialisation run once even if several threads arrive together; the
// others wait for it. A failed load is not tried again.
const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

// One null check covers all the functions, because ok is set only after every pointer has been
// resolved.
const Api* api() { return loaded().ok ? &loaded().api : nullptr; }

}  // namespace

// curl packs major, minor and patch into one byte each, so 7.84.0 is 0x075400 and 8.5.0 is
// 0x080500, and comparing the integers orders the versions.
std::optional<std::string> curlVersionRefusal(unsigned versionNumber, const std::string& version) {
  if (versionNumber >= kMinimumCurlVersion) return std::nullopt;
  return "libcurl 7.85.0 or newer is needed to keep transfers to https; this system has " + version;
}

// why may be null, and it is written only on failure.
bool loadCurl(std::string* why) {
  if (!loaded().ok && why) *why = "the transfer library could not be loaded: " + loaded().why;
  return loaded().ok;
}

}  // namespace vorn

// The forwarders. Hidden, so that they bind only this program's calls, never the library's own.
// Without the library each answers as curl does for a failed or missing handle.
#define VORN_FORWARD extern "C" __attribute__((visibility("hidden")))
// curl's own signatures put an enum before the variable arguments; its values are int-sized,
// so nothing is promoted.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif
using vorn::api;

VORN_FORWARD CURLcode curl_global_init(long flags) {
  return api() ? api()->curl_global_init(flags) : CURLE_FAILED_INIT;
}

VORN_FORWARD CURL* curl_easy_init() { return api() ? api()->curl_easy_init() : nullptr; }

VORN_FORWARD void curl_easy_cleanup(CURL* handle) {
  if (api()) api()->curl_easy_cleanup(handle);
}

// One argument follows the option, of the type the option's number range says (as curl reads
// it): a long, an object or function pointer, or a curl_off_t.
VORN_FORWARD CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  // Returns before va_start, so no va_end is owed on this path.
  if (!api()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  // The tests run upwards through curl's ranges, so an upper bound is enough for each:
  // CURLOPT_TIMEOUT (13) reads a long, CURLOPT_URL (10002) an object pointer,
  // CURLOPT_WRITEFUNCTION (20011) a function pointer. va_arg must name the type that was really
  // passed, so callers have to write 1L and not 1 for a long option.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = api()->curl_easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = api()->curl_easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = api()->curl_easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = api()->curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    // Blob options take a pointer to a curl_blob struct, so they are read like object pointers.
    code = api()->curl_easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every piece of information is written through a pointer.
VORN_FORWARD CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  // Nothing is written through the caller's pointer in this case, so its variable keeps its
  // earlier value.
  if (!api()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode code = api()->curl_easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

VORN_FORWARD const char* curl_easy_strerror(CURLcode code) {
  // This text is a literal, so like curl's own messages it must not be freed.
  return api() ? api()->curl_easy_strerror(code) : "the transfer library could not be loaded";
}

VORN_FORWARD CURLcode curl_easy_pause(CURL* handle, int bitmask) {
  return api() ? api()->curl_easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

VORN_FORWARD CURLM* curl_multi_init() { return api() ? api()->curl_multi_init() : nullptr; }

VORN_FORWARD CURLMcode curl_multi_cleanup(CURLM* multi) {
  return api() ? api()->curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

VORN_FORWARD CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return api() ? api()->curl_multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

VORN_FORWARD CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return api() ? api()->curl_multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

VORN_FORWARD CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  // Without the library running is not written; callers must look at the code before using the
  // count.
  return api() ? api()->curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

VORN_FORWARD CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  // A null also means that no message is left, so a loop draining messages simply ends.
  return api() ? api()->curl_multi_info_read(multi, queued) : nullptr;
}

VORN_FORWARD CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count,
                                       int timeoutMs, int* ready) {
  // The error comes back at once without waiting for timeoutMs, so a loop that ignored it would
  // spin.
  return api() ? api()->curl_multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

VORN_FORWARD CURLMcode curl_multi_wakeup(CURLM* multi) {
  return api() ? api()->curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

VORN_FORWARD const char* curl_multi_strerror(CURLMcode code) {
  return api() ? api()->curl_multi_strerror(code) : "the transfer library could not be loaded";
}

VORN_FORWARD curl_version_info_data* curl_version_info(CURLversion age) {
  return api() ? api()->curl_version_info(age) : nullptr;
}

VORN_FORWARD curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return api() ? api()->curl_slist_append(list, text) : nullptr;
}

VORN_FORWARD void curl_slist_free_all(curl_slist* list) {
  if (api()) api()->curl_slist_free_all(list);
}

VORN_FORWARD CURLU* curl_url() { return api() ? api()->curl_url() : nullptr; }

VORN_FORWARD void curl_url_cleanup(CURLU* url) {
  if (api()) api()->curl_url_cleanup(url);
}

VORN_FORWARD CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text,
                                    unsigned int flags) {
  return api() ? api()->curl_url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

VORN_FORWARD CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  // Text returned here belongs to the caller, who releases it with curl_free; without the library
  // the text pointer is not written.
  return api() ? api()->curl_url_get(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

// Memory that curl allocated must go back through curl's own function, as its allocator need not
// be the program's.
VORN_FORWARD void curl_free(void* p) {
  if (api()) api()->curl_free(p);
}
