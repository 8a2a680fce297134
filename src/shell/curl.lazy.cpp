// libcurl is loaded on its first use instead of with the program: with its dependencies (OpenSSL,
// GnuTLS, LDAP, SASL, SSH, RTMP, p11-kit) it is a dozen libraries the dynamic loader would otherwise
// map and bind before main() on every start, long before any download or update check needs them.
// The functions the program calls are defined here under their own names and forward to the real
// ones; they stay inside the executable (hidden), so libcurl's own calls never reach them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_header) easy_header = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_strnequal) strnequal = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
};

template <typename F>
bool bind(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

/** The loaded library's functions, or nullptr when it cannot be loaded (every call then fails). */
const Curl* curl() {
  static Curl api;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    ok = bind(lib, "curl_global_init", api.global_init) && bind(lib, "curl_easy_init", api.easy_init) &&
         bind(lib, "curl_easy_setopt", api.easy_setopt) && bind(lib, "curl_easy_perform", api.easy_perform) &&
         bind(lib, "curl_easy_cleanup", api.easy_cleanup) && bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
         bind(lib, "curl_easy_header", api.easy_header) && bind(lib, "curl_easy_strerror", api.easy_strerror) &&
         bind(lib, "curl_free", api.free) && bind(lib, "curl_strnequal", api.strnequal) &&
         bind(lib, "curl_slist_append", api.slist_append) && bind(lib, "curl_slist_free_all", api.slist_free_all) &&
         bind(lib, "curl_url", api.url) && bind(lib, "curl_url_set", api.url_set) &&
         bind(lib, "curl_url_get", api.url_get) && bind(lib, "curl_url_cleanup", api.url_cleanup);
  });
  return ok ? &api : nullptr;
}

}  // namespace

#define MIVO_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

MIVO_HIDDEN CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

MIVO_HIDDEN CURL* curl_easy_init(void) {
  const Curl* c = curl();
  return c ? c->easy_init() : nullptr;
}

MIVO_HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  // The option's number says the type of its one argument, as libcurl itself reads it.
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = c->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = c->easy_setopt(handle, option, va_arg(args, void*));  // data and function pointers
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = c->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

MIVO_HIDDEN CURLcode curl_easy_perform(CURL* handle) {
  const Curl* c = curl();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

MIVO_HIDDEN void curl_easy_cleanup(CURL* handle) {
  if (const Curl* c = curl()) c->easy_cleanup(handle);
}

MIVO_HIDDEN CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);  // always where the answer goes
  va_end(args);
  return c->easy_getinfo(handle, info, out);
}

MIVO_HIDDEN CURLHcode curl_easy_header(CURL* handle, const char* name, size_t index, unsigned int origin, int request,
                                       curl_header** hout) {
  const Curl* c = curl();
  return c ? c->easy_header(handle, name, index, origin, request, hout) : CURLHE_NOT_BUILT_IN;
}

MIVO_HIDDEN const char* curl_easy_strerror(CURLcode code) {
  const Curl* c = curl();
  return c ? c->easy_strerror(code) : "libcurl could not be loaded";
}

MIVO_HIDDEN void curl_free(void* p) {
  if (const Curl* c = curl()) c->free(p);
}

MIVO_HIDDEN int curl_strnequal(const char* a, const char* b, size_t n) {
  const Curl* c = curl();
  return c ? c->strnequal(a, b, n) : 0;
}

MIVO_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl* c = curl();
  return c ? c->slist_append(list, text) : nullptr;
}

MIVO_HIDDEN void curl_slist_free_all(curl_slist* list) {
  if (const Curl* c = curl()) c->slist_free_all(list);
}

MIVO_HIDDEN CURLU* curl_url(void) {
  const Curl* c = curl();
  return c ? c->url() : nullptr;
}

MIVO_HIDDEN CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_set(u, part, content, flags) : CURLUE_BAD_HANDLE;
}

MIVO_HIDDEN CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_get(u, part, out, flags) : CURLUE_BAD_HANDLE;
}

MIVO_HIDDEN void curl_url_cleanup(CURLU* u) {
  if (const Curl* c = curl()) c->url_cleanup(u);
}

}  // extern "C"
