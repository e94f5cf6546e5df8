#include "rpc/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace korvane::rpc {
namespace {

template <typename F>
bool Bind(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  return function != nullptr;
}

Result<CurlLibrary> Load() {
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail(std::string("cannot load the HTTP client library: ") + (why ? why : "unknown"));
  }
  CurlLibrary lib{};
  CURLcode (*global_init)(long) = nullptr;
  if (!Bind(handle, "curl_global_init", global_init) ||
      !Bind(handle, "curl_easy_init", lib.easy_init) ||
      !Bind(handle, "curl_easy_setopt", lib.easy_setopt) ||
      !Bind(handle, "curl_easy_perform", lib.easy_perform) ||
      !Bind(handle, "curl_easy_getinfo", lib.easy_getinfo) ||
      !Bind(handle, "curl_easy_cleanup", lib.easy_cleanup) ||
      !Bind(handle, "curl_easy_strerror", lib.easy_strerror) ||
      !Bind(handle, "curl_slist_append", lib.slist_append) ||
      !Bind(handle, "curl_slist_free_all", lib.slist_free_all)) {
    return Fail("the HTTP client library lacks a function this program needs");
  }
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot initialise the HTTP client library");
  }
  // The library stays loaded for the life of the process.
  return lib;
}

}  // namespace

Result<const CurlLibrary*> LoadCurl() {
  static const Result<CurlLibrary> library = Load();
  if (!library) return std::unexpected(library.error());
  return &*library;
}

}  // namespace korvane::rpc
