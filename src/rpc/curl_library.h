#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace korvane::rpc {

// The libcurl functions the HTTP transport uses. libcurl is loaded on first
// use instead of at program start: with its dependency tree (TLS, Kerberos,
// LDAP, SSH, ...) it would otherwise triple the start-up time of every
// command, although only commands talking to an HTTP node need it.
struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Loads and initialises libcurl once per process.
[[nodiscard]] Result<const CurlLibrary*> LoadCurl();

}  // namespace korvane::rpc
